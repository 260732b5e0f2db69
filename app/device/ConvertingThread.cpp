#include "device/ConvertingThread.h"

#include "device/FrameContainers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

namespace QLV {

namespace {
// How much nicer than the rest of the program the converting thread runs.
constexpr int kConverterNiceness = 5;
} // namespace

ConvertingThread::ConvertingThread(Handlers handlers) : m_handlers(std::move(handlers)) {}

ConvertingThread::~ConvertingThread()
{
    stop();
}

void ConvertingThread::start()
{
    if (running()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this] { run(); });
}

void ConvertingThread::stop()
{
    if (running()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    KYR::Frame* left = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left = std::exchange(m_pending, nullptr);
        m_unannounced = 0;
    }
    if (left != nullptr) {
        m_handlers.release(left);
    }
}

void ConvertingThread::offer(KYR::Frame* frame)
{
    KYR::Frame* replaced = nullptr;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        replaced = std::exchange(m_pending, frame);
        ++m_unannounced;
        wake = m_waiting;
    }
    if (wake) {
        m_wake.notify_one();
    }
    if (replaced != nullptr) {
        m_handlers.release(replaced);
        m_handlers.replaced(1);
    }
}

void ConvertingThread::run()
{
    // Conversions give way to the grab thread and to the rest of the program
    // when the processor is short: a frame the conversion does not reach is
    // only not shown.
    errno = 0;
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, self, std::min(nice + kConverterNiceness, 19));
    }
    BufferEventDataSnapshot copy; // its storage is used again from frame to frame
    for (;;) {
        KYR::Frame* frame = nullptr;
        uint64_t announce = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_pending == nullptr && m_unannounced == 0 && !m_stop) {
                m_waiting = true;
                m_wake.wait(lock);
                m_waiting = false;
            }
            if (m_pending == nullptr && m_unannounced == 0) {
                return; // stopped, and everything received has been announced
            }
            frame = std::exchange(m_pending, nullptr);
            announce = std::exchange(m_unannounced, 0);
        }
        if (frame != nullptr) {
            convert(frame, copy);
        }
        // Once per received frame, also for those that were not converted:
        // the frame counters and rate read-outs of the consumers count them.
        m_handlers.announce(announce);
    }
}

void ConvertingThread::convert(KYR::Frame* frame, BufferEventDataSnapshot& copy)
{
    std::shared_ptr<KYR::RawFrame> input;
    try {
        copy.save(frame);
        input = copy.load();
    } catch (const std::exception&) {
        input.reset(); // no memory for a copy: converted in place
    }
    if (input) {
        m_handlers.release(frame);
        frame = nullptr;
        m_handlers.convert(input.get());
    } else {
        m_handlers.convert(frame);
        m_handlers.release(frame);
    }
}

} // namespace QLV
