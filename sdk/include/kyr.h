// The camera SDK's flat interface.
#pragma once

#include "kyrTypes.h"
#include "kyrLibrary.h"
#if __has_include("kyrDiscovery.h")
#include "kyrDiscovery.h"
#endif
#if __has_include("kyrFeatures.h")
#include "kyrFeatures.h"
#endif
#if __has_include("kyrAcquisition.h")
#include "kyrAcquisition.h"
#endif
#if __has_include("kyrFileTransfer.h")
#include "kyrFileTransfer.h"
#endif
#if __has_include("kyrCalibration.h")
#include "kyrCalibration.h"
#endif
#if __has_include("kyrRecording.h")
#include "kyrRecording.h"
#endif
#if __has_include("kyrLegacy.h")
#include "kyrLegacy.h"
#endif
