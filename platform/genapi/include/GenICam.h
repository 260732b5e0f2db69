// Everything of the GenICam stand-in: base layer, logging and node maps.
#pragma once

#include <Base/GCBase.h>
#include <GenApi/GenApi.h>
#include <Log/CLog.h>
