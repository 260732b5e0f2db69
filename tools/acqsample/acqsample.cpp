// acqsample: grabs images from a camera event-driven and by polling.
#include "ConsoleSelection.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

using namespace KYR;

namespace {

constexpr uint32_t BUFFER_COUNT = 5;
constexpr uint64_t EVENT_WAIT_MS = 30000;
// Upper limit for one poll. With POLL_COUNT = 10, the polling loop spends at most about 10 × 100
// ms = 1 s waiting for images.
constexpr uint64_t POLL_WAIT_MS = 100;
constexpr int POLL_COUNT = 10;
constexpr auto EVENT_RUN_TIME = std::chrono::seconds(10);

// Takes the module handle from the image itself, so both acquisition paths can call this without
// passing their stream. Read whatever is needed from the image first, as both callers do with
// frameId. A failed release is only printed and the caller carries on.
void releaseImage(const kyrNewBufferEventData* image)
{
    if (kyrReleaseImage(image->moduleHandle, image) != KYR_SUCCESS) {
        std::cout << "Failed releasing image!" << std::endl;
    }
}

// Waits for new-buffer events on its own thread until stopped.
class EventFetcher {
public:
    explicit EventFetcher(kyrHandle event) : m_event(event), m_thread([this] { run(); }) {}
    ~EventFetcher() { stop(); }

    // Can be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call returns at once.
    void stop()
    {
        if (!m_thread.joinable()) {
            return;
        }
        // Cleared before the kill, so that a wait ended by it finds the flag false and the loop
        // exits. In the opposite order the thread could re-enter a wait of up to 30 s, and the
        // join would block on it.
        m_running = false;
        kyrEventKill(m_event);
        m_thread.join();
    }

private:
    void run()
    {
        while (m_running) {
            kyrEventData* data = nullptr;
            if (kyrWaitForEvent(m_event, EVENT_WAIT_MS, &data) != KYR_SUCCESS || data == nullptr) {
                // A timeout or failed wait carries no image; going back to the loop condition also
                // lets a stop request take effect here.
                continue;
            }
            // The cast relies on the event having been registered as KYR_EVT_NEWIMAGEDATA in
            // openStreamAndEvent.
            auto* image = reinterpret_cast<kyrNewBufferEventData*>(data);
            std::cout << "[INFO] - " << "Image " << image->frameId << std::endl;
            releaseImage(image);
        }
    }

    kyrHandle m_event;
    std::atomic<bool> m_running{true};
    // Must stay the last member: members are initialised in declaration order, and run() reads
    // m_event and m_running as soon as the thread starts.
    std::thread m_thread;
};

// On success the caller owns both handles and must unregister the event, then close the stream. On
// failure nothing is left open for the caller to clean up.
kyrErr openStreamAndEvent(kyrHandle device, kyrHandle& stream, kyrHandle& event)
{
    kyrErr err = kyrCreateDataStream(device, 0, &stream, BUFFER_COUNT, 0);
    if (err != KYR_SUCCESS) {
        return err;
    }
    err = kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_REMOTE_DEVICE_MODULE);
    if (err != KYR_SUCCESS) {
        // Undoes the first step; err still holds the registration error that is returned.
        kyrCloseDataStream(stream);
    }
    return err;
}

kyrErr startAcquisition(kyrHandle device)
{
    kyrHandle stream = KYR_EMPTY_HANDLE;
    kyrHandle event = KYR_EMPTY_HANDLE;
    const kyrErr err = openStreamAndEvent(device, stream, event);
    if (err != KYR_SUCCESS) {
        return err;
    }
    {
        // Created before acquisition starts so a consumer exists from the first image. The
        // enclosing block ends its life before the event it waits on is unregistered.
        EventFetcher fetcher(event);
        if (kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS) != KYR_SUCCESS) {
            std::cout << "Error starting acquisition." << std::endl;
        } else {
            // sleep_until goes on after an interruption until the time has passed.
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + EVENT_RUN_TIME);
            kyrStopAcquisition(device);
        }
        std::cout << "Event based acquisition is stopped!." << std::endl;
        fetcher.stop();
    }
    kyrUnregisterEvent(event);
    return kyrCloseDataStream(stream);
}

kyrErr startAcquisitionGetNextImg(kyrHandle device)
{
    kyrHandle stream = KYR_EMPTY_HANDLE;
    kyrHandle event = KYR_EMPTY_HANDLE;
    const kyrErr err = openStreamAndEvent(device, stream, event);
    if (err != KYR_SUCCESS) {
        return err;
    }
    if (kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS) != KYR_SUCCESS) {
        std::cout << "Error starting acquisition." << std::endl;
    } else {
        for (int i = 0; i < POLL_COUNT; ++i) {
            kyrNewBufferEventData* image = nullptr;
            // Polls on the calling thread with the same kind of event handle, so no EventFetcher
            // may run on it. An empty poll still uses up one of the ten rounds, so fewer than ten
            // images may be printed.
            if (kyrGetNextImage(event, &image, POLL_WAIT_MS) == KYR_SUCCESS && image != nullptr) {
                std::cout << "Got image No: " << image->frameId << std::endl;
                releaseImage(image);
            } else {
                std::cout << "No Image received" << std::endl;
            }
        }
        kyrStopAcquisition(device);
    }
    std::cout << "Acquisition by calling the kyrGetNextImage function is stopped!." << std::endl;
    kyrUnregisterEvent(event);
    return kyrCloseDataStream(stream);
}

} // namespace

int main()
{
    kyrErr err = kyrInit(KYR_LOG_VERBOSE, nullptr, nullptr);
    if (err != KYR_SUCCESS) {
        std::cout << "Failed to init library!" << std::endl;
        return err;
    }
    kyrHandle device = KYR_EMPTY_HANDLE;
    err = KYRTools::openRequiredCamera(device, KYRTools::SelectionOptions{});
    if (err != KYR_SUCCESS) {
        return err;
    }

    // Sizes are set before any stream is opened. A rejected value is only reported, and the run
    // continues without it.
    if (kyrSetFeatureInt(device, "Width", 512, KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS) {
        std::cout << "Width set to " << 512 << std::endl;
    } else {
        std::cout << "Failed set Width feature!" << std::endl;
    }
    if (kyrSetFeatureInt(device, "Height", 512, KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS) {
        std::cout << "Height set to " << 512 << std::endl;
    } else {
        std::cout << "Failed to set Height feature!" << std::endl;
    }

    std::cout << std::endl << "Event based acquisition begins:" << std::endl;
    // The parentheses are needed because << binds tighter than ?:. This call closes its stream
    // before returning, so the polling run below can open stream 0 again.
    std::cout << (startAcquisition(device) == KYR_SUCCESS ? "Event based acquisition succeeds."
                                                          : "Event based acquisition fails.")
              << std::endl
              << std::endl;

    std::cout << "Acquisition directly by calling the kyrGetNextImage function begins: " << std::endl;
    std::cout << (startAcquisitionGetNextImg(device) == KYR_SUCCESS
                      ? "Acquisition directly by calling the kyrGetNextImage function succeeds."
                      : "Acquisition directly by calling the kyrGetNextImage function fails.")
              << std::endl;

    // Torn down in reverse order of opening: streams are already closed by the two runs, then the
    // device, then the library.
    kyrCloseDevice(device);
    kyrClose();
    return 0;
}
