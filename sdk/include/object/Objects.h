// The object layer of the camera SDK in one include.
#pragma once

#include "object/Camera.h"
#include "object/DataStream.h"
#include "object/Exceptions.h"
#include "object/Feature.h"
#include "object/FeatureManager.h"
#include "object/Frame.h"
#include "object/Module.h"
#include "object/ModuleInterface.h"
