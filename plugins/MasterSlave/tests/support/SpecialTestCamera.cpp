/*
 * Builds a test camera from a description file plus serial and product numbers, with helpers for
 * features that depend on a selector and for filtering the recorded writes. Separately, a log
 * capture hooks its own sink into the logger "main" on construction and takes it out on
 * destruction. Records logged in between collect in the sink, and readers work on copies of them.
 */
#include "SpecialTestCamera.h"

#include "kyrLibrary.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

// A helper function, because the base class needs the filled options in the constructor's
// initializer list.
PluginTestCamera::Options cameraOptions(const std::string& serialNumber)
{
    PluginTestCamera::Options options;
    options.description = SPECIAL_TEST_CAMERA_XML;
    options.serial = serialNumber;
    return options;
}

} // namespace

QString exceptionText(KYR::kyrErr code) { return QString::fromStdString(KYR::errForLog(code)); }

// ------------------------------------------------------------------ SpecialTestCamera

SpecialTestCamera::SpecialTestCamera(const std::string& serialNumber, const std::string& productNumber)
    : RecordingTestCamera(cameraOptions(serialNumber), serialNumber, productNumber)
{
}

void SpecialTestCamera::setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                                 const std::string& value)
{
    // Read before the selector moves, since the old entry is lost afterwards. The write to the
    // name goes to whichever entry is selected at that moment, so it has to sit between the two
    // selector writes.
    const std::string previous = text(selector);
    set(selector, entry);
    set(name, value);
    set(selector, previous);
}

void SpecialTestCamera::setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                                 double value)
{
    const std::string previous = text(selector);
    set(selector, entry);
    set(name, value);
    set(selector, previous);
}

std::vector<std::string> SpecialTestCamera::writesOf(const std::set<std::string>& names) const
{
    std::vector<std::string> found;
    for (const auto& write : writes()) {
        // A write is cut at its first "=" or "(", so "Gain=2" is matched as "Gain". Without either
        // character the whole text is the name.
        const auto end = write.find_first_of("=(");
        if (names.count(write.substr(0, end)) != 0) {
            found.push_back(write);
        }
    }
    return found;
}

// ------------------------------------------------------------------ ProcessLogCapture

struct ProcessLogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
    std::vector<Record> snapshot()
    {
        // The same mutex that base_sink holds around sink_it_, so the copy cannot overlap with a
        // record being added from another thread.
        std::lock_guard<std::mutex> lock(mutex_);
        return records;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        // The payload is a view that is valid during this call, hence the copy. The function name
        // is null when the log call carries no source location.
        records.push_back(Record{static_cast<int>(message.level),
                                 message.source.funcname != nullptr ? message.source.funcname : "",
                                 std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Record> records;
};

ProcessLogCapture::ProcessLogCapture() : m_sink(std::make_shared<Sink>())
{
    auto logger = spdlog::get("main");
    if (!logger) {
        logger = std::make_shared<spdlog::logger>("main");
        spdlog::register_logger(logger);
    }
    logger->set_level(spdlog::level::trace);
    logger->sinks().push_back(m_sink);
}

ProcessLogCapture::~ProcessLogCapture()
{
    if (auto logger = spdlog::get("main")) {
        auto& sinks = logger->sinks();
        // Takes out this capture's sink alone, compared by pointer; the logger stays registered
        // with its other sinks.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
}

std::vector<ProcessLogCapture::Record> ProcessLogCapture::records() const
{
    return m_sink->snapshot();
}

int ProcessLogCapture::count(int level, const std::string& message) const
{
    int n = 0;
    for (const Record& record : records()) {
        if (record.level == level && record.message == message) {
            ++n;
        }
    }
    return n;
}
