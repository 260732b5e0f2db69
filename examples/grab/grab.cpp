// grab: a program of one's own on the installed KYR SDK. It opens the first
// camera that the GenTL producers on GENICAM_GENTL64_PATH offer, grabs ten
// frames, prints the size and frame id of each, and closes the camera.
#include "kyr.h"

#include <cstdio>
#include <memory>

using namespace KYR;

namespace {

constexpr uint64_t DISCOVERY_TIMEOUT_MS = 400;
constexpr uint64_t OPEN_TIMEOUT_MS = 400;
constexpr uint64_t FRAME_TIMEOUT_MS = 2000;
constexpr uint32_t BUFFER_COUNT = 4;
constexpr int FRAME_COUNT = 10;

// Prints what failed and why; false when `err` is a failure.
bool succeeded(kyrErr err, const char* what)
{
    if (err == KYR_SUCCESS) {
        return true;
    }
    char text[512] = {};
    kyrGetErrorDescription(err, text, sizeof(text));
    std::fprintf(stderr, "%s failed: %s (%d)\n", what, text, static_cast<int>(err));
    return false;
}

// Grabs the frames from an open camera's first data stream.
bool grabFrames(kyrHandle device)
{
    kyrHandle stream = KYR_EMPTY_HANDLE;
    if (!succeeded(kyrCreateDataStream(device, 0, &stream, BUFFER_COUNT, 0), "Opening the data stream")) {
        return false;
    }
    kyrHandle event = KYR_EMPTY_HANDLE;
    bool ok = succeeded(kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_REMOTE_DEVICE_MODULE),
                        "Registering for new images");
    if (ok) {
        ok = succeeded(kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS), "Starting the acquisition");
        for (int i = 0; ok && i < FRAME_COUNT; ++i) {
            kyrNewBufferEventData* frame = nullptr;
            ok = succeeded(kyrGetNextImage(event, &frame, FRAME_TIMEOUT_MS), "Waiting for a frame");
            if (ok) {
                std::printf("frame %llu: %u x %u, %llu bytes\n", static_cast<unsigned long long>(frame->frameId),
                            frame->imageInfo.width, frame->imageInfo.height,
                            static_cast<unsigned long long>(frame->imageDataSize));
                ok = succeeded(kyrReleaseImage(frame->moduleHandle, frame), "Releasing the frame");
            }
        }
        kyrStopAcquisition(device);
        kyrUnregisterEvent(event);
    }
    return succeeded(kyrCloseDataStream(stream), "Closing the data stream") && ok;
}

} // namespace

int main()
{
    if (!succeeded(kyrInit(KYR_LOG_ERROR, nullptr, nullptr), "Initialising the SDK")) {
        return 1;
    }
    // The discovery record is large; keep it off the stack.
    auto discovery = std::make_unique<kyrDiscoveryInfo>();
    bool ok = succeeded(kyrDiscoverDevices(discovery.get(), DISCOVERY_TIMEOUT_MS, nullptr, "", false),
                        "Discovering cameras");
    if (ok && discovery->deviceCount == 0) {
        std::fprintf(stderr, "No camera found: is its producer folder on GENICAM_GENTL64_PATH?\n");
        ok = false;
    }
    const kyrDeviceInfo& camera = discovery->devices[0];
    kyrHandle device = KYR_EMPTY_HANDLE;
    ok = ok && succeeded(kyrOpenDevice(camera.deviceId, camera.interfaceId, &device, OPEN_TIMEOUT_MS,
                                       KYR_ACCESS_EXCLUSIVE),
                         "Opening the camera");
    if (ok) {
        std::printf("camera: %s\n", camera.displayName);
        ok = grabFrames(device);
        ok = succeeded(kyrCloseDevice(device), "Closing the camera") && ok;
    }
    kyrClose();
    return ok ? 0 : 1;
}
