// Test fixture: one simulated camera opened through the SDK, a private HOME
// folder, the log records of the SDK, and the producer's test hooks.
#pragma once

#include "kyr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fttest {

// Writes bytes to a file; returns its path.
std::string writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);
bool fileExists(const std::string& path);
// Deterministic content of n bytes.
std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1);

// A folder that is removed with its content at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

class SimCamera : public ::testing::Test {
protected:
    // Extra JSON members of the device record (e.g. "\"fileAccessBufferSize\": 4"),
    // and the model name. Set them before open().
    std::string deviceJson;
    std::string model = "VLS-4K-Mono";
    std::string tlId;

    void SetUp() override;
    void TearDown() override;
    // Initialises the SDK and opens the first device; fails the test on error.
    void open();

    // Producer hooks.
    int setSwitch(const char* name, int64_t value);
    int setLinkDown(bool down);
    std::vector<uint8_t> deviceFile(const std::string& name);
    void setDeviceFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::vector<std::string> writeLog();
    void clearWriteLogMark() { m_logMark = writeLogRaw().size(); }
    std::vector<std::string> writeLogSinceMark();
    std::string feature(const char* name);

    // Log records of the SDK so far; `contains` tells whether any has text.
    std::vector<std::string> logs();
    bool logged(const std::string& text);

    KYR::kyrHandle device = 0;
    TempDir temp;

private:
    std::vector<std::string> writeLogRaw();
    void* m_producer = nullptr;
    size_t m_logMark = 0;
};

} // namespace fttest

namespace fttest {

// One frame of the camera's first data stream, copied (the copy owns its
// data). Returns false when no frame came.
bool grabFrame(KYR::kyrHandle device, KYR::kyrNewBufferEventData& frame);

} // namespace fttest
