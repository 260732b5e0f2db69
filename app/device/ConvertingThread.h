// The thread that converts a Bayer stream's frames beside its grab thread,
// with the hand-over between the two.
#pragma once

#include "object/Frame.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace QLV {

class BufferEventDataSnapshot;

// The grab thread leaves each raw frame, buffer and all, as the one pending
// frame and goes on at once: it copies no pixel and never waits for a
// conversion; a pending frame that a newer one replaces goes back
// unconverted. The converting thread takes the newest pending frame, copies
// its bytes and hands its buffer back before it converts the copy, and then
// announces every frame received since its last round. So a Bayer stream
// holds at most two of the camera's buffers: the pending frame's and, while
// its bytes are copied, that of the frame just taken.
class ConvertingThread {
public:
    struct Handlers {
        // Hands a raw frame's buffer back and deletes the frame.
        std::function<void(KYR::Frame*)> release;
        // Converts a frame; handles its own failures (it must not throw).
        std::function<void(KYR::Frame*)> convert;
        // Calls the listeners once for each of so many received frames.
        std::function<void(uint64_t)> announce;
        // Counts frames that a newer one replaced before their conversion.
        std::function<void(uint64_t)> replaced;
    };

    explicit ConvertingThread(Handlers handlers);
    ~ConvertingThread();
    ConvertingThread(const ConvertingThread&) = delete;
    ConvertingThread& operator=(const ConvertingThread&) = delete;

    void start();
    // Converts the pending frame and announces what was received, then ends
    // the thread; a frame still pending without a thread goes back.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // On the grab thread: leaves `frame` (owned from here on) as the pending
    // frame.
    void offer(KYR::Frame* frame);

private:
    void run();
    // Copies the frame into `copy`, hands its buffer back and converts the
    // copy (the frame itself, handed back after, when no copy can be made).
    void convert(KYR::Frame* frame, BufferEventDataSnapshot& copy);

    Handlers m_handlers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    KYR::Frame* m_pending = nullptr; // owned
    uint64_t m_unannounced = 0;
    bool m_waiting = false; // the converting thread waits for work
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace QLV
