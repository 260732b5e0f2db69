// A client that leaves the SDK as untidy as a program may: it opens what its
// argument names and returns from main with the status 7 without closing
// anything.
//   loaded  discovery only: producers loaded, nothing opened
//   device  a device open
//   stream  a device with a data stream and its buffers
//   grab    the same with the acquisition running and an event registered
//   reload  a device open on producers loaded anew after a kyrClose
#include "kyr.h"

#include <string>

using namespace KYR;

namespace {

constexpr int kDone = 7;

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "device";
    if (kyrInit(KYR_LOG_NONE, nullptr, nullptr) != KYR_SUCCESS) {
        return 90;
    }
    kyrDiscoveryInfo info;
    if (what == "reload") {
        if (kyrDiscoverDevices(&info, 100, nullptr, nullptr, false) != KYR_SUCCESS || kyrClose() != KYR_SUCCESS ||
            kyrInit(KYR_LOG_NONE, nullptr, nullptr) != KYR_SUCCESS) {
            return 95;
        }
    }
    if (kyrDiscoverDevices(&info, 100, nullptr, nullptr, false) != KYR_SUCCESS || info.deviceCount == 0) {
        return 91;
    }
    if (what == "loaded") {
        return kDone;
    }
    kyrHandle device = KYR_EMPTY_HANDLE;
    if (kyrOpenDevice(info.devices[0].deviceId, info.devices[0].interfaceId, &device, 400, KYR_ACCESS_EXCLUSIVE) !=
        KYR_SUCCESS) {
        return 92;
    }
    if (what == "device" || what == "reload") {
        return kDone;
    }
    kyrHandle stream = KYR_EMPTY_HANDLE;
    if (kyrCreateDataStream(device, 0, &stream, 4, 0) != KYR_SUCCESS) {
        return 93;
    }
    if (what == "grab") {
        kyrHandle event = KYR_EMPTY_HANDLE;
        if (kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_STREAM_MODULE) != KYR_SUCCESS ||
            kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS) != KYR_SUCCESS) {
            return 94;
        }
    }
    return kDone;
}
