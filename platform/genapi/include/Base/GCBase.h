// Umbrella header of the GenICam base layer.
#pragma once

#include <Base/GCString.h>
#include <Base/GCException.h>
#include <Base/GCUtilities.h>
