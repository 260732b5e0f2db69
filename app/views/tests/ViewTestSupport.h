// Helpers of the view tests: the application object, a copy of the process
// log, frames made from plain bytes, and a probe of the GUI thread's queue.
#pragma once

#include "core/Log.h"
#include "object/Frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ViewTest {

// The one application object of a test process.
inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "views_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Collects the messages of the process log while it lives (the logger is
// made at verbose level when the process has none yet).
class LogCapture {
public:
    LogCapture()
    {
        KYR::Logger::getInstance().initLogging(0, KYR::Severity::verbose, std::string());
        m_logger = KYR::Logger::processLogger();
        m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text);
        m_sink->set_pattern("%l|%v");
        m_logger->sinks().push_back(m_sink);
    }
    ~LogCapture()
    {
        auto& sinks = m_logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    std::string text()
    {
        m_sink->flush();
        return m_text.str();
    }
    // Whether a record of `level` ("error", "info", ...) contains `part`.
    bool has(const std::string& level, const std::string& part)
    {
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, level.size() + 1, level + "|") == 0 && line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

// A frame that owns a copy of `bytes` with the given description.
inline BaseImageContainerPtr makeFrame(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height,
                                       uint32_t bytesPerLine, uint32_t channels, uint32_t format,
                                       uint64_t frameId = 0)
{
    auto record = std::make_unique<KYR::kyrNewBufferEventData>();
    if (!bytes.empty()) {
        record->imageData = new uint8_t[bytes.size()];
        std::memcpy(record->imageData, bytes.data(), bytes.size());
    }
    record->imageDataSize = bytes.size();
    record->frameId = frameId;
    record->timestampMs = frameId * 10;
    record->imageInfo = {width, height, bytesPerLine, channels, format};
    return std::make_shared<KYR::OwningRawFrame>(std::move(record));
}

// How many events the GUI thread delivers before one posted now: a bound
// on the events that wait in its queue.
class QueueProbe : public QObject {
public:
    QueueProbe() { qApp->installEventFilter(this); }
    ~QueueProbe() override { qApp->removeEventFilter(this); }

    // -1 when the probe has not come through within a minute.
    int eventsAhead()
    {
        m_seen = 0;
        m_arrived = false;
        QCoreApplication::postEvent(this, new QEvent(kProbe));
        QElapsedTimer timer;
        timer.start();
        while (!m_arrived) {
            if (timer.elapsed() > 60000) {
                return -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return m_seen;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != this) {
            ++m_seen;
        }
        return QObject::eventFilter(watched, event);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == kProbe) {
            m_arrived = true;
            return true;
        }
        return QObject::event(event);
    }

private:
    static constexpr QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 19);
    int m_seen = 0;
    bool m_arrived = false;
};

} // namespace ViewTest
