// The device link heartbeat: one background task per watched device reads
// the camera's "DeviceLinkHeartbeatTimeout" every period and reports the
// outcome to the caller's function object. A camera whose description has
// no such feature (or has it not available) is asked for its
// "DeviceVendorName" instead, past the node map's cache, so that the read
// still reaches the device.
//
// Each task has a stop signal of its own: a second launch for a device ends
// the task it replaces without waiting for it, kyrStopHeartbeat ends every
// task (a pause is cut short), and a later launch starts clean. At unload
// the remaining tasks are told to stop and are waited for only briefly.
#pragma once

#include "kyrDiscovery.h"

#include <atomic>
#include <cstddef>
#include <future>
#include <map>

namespace KYR {

// Set by kyrStopHeartbeat, cleared by kyrLaunchDeviceHeartbeat.
KYR_API extern std::atomic<bool> s_kyrHeartbeatStopped;

// The future of the last task launched for each device handle; a later
// launch for the same handle replaces the future (the replaced task is told
// to stop and is reaped later, without waiting for it). Once the task has
// ended and its device handle is no longer open, the entry is erased at the
// next launch or stop.
KYR_API extern std::map<kyrHandle, std::future<void>> s_kyrHeartbeatFutures;

// Number of heartbeat tasks whose thread still runs (for tests and shutdown).
KYR_API size_t heartbeatTasksRunning();

} // namespace KYR
