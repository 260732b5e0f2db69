/*
 * Runs the tests against a simulated camera instead of real hardware. A test sets its options,
 * then open() turns them into a JSON config, starts the library and opens the first device found.
 * open() also gets a handle to the simulator library already loaded in the process, through which
 * the other members look up KYRSim_ functions to change or inspect the camera, so it has to come
 * first. Log lines arrive through a callback in one list shared by the whole process and cleared
 * before each test.
 */
#include "SimCamera.h"

#include "KYRSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fttest {

namespace {

// Guards g_logs, so that logSink can append from another thread while a test reads.
std::mutex g_logMutex;
std::vector<std::string> g_logs;

void logSink(KYR::kyrLogLevel, const char* text, KYR::kyrLogUserData*)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logs.emplace_back(text != nullptr ? text : "");
}

} // namespace

// Returning the path lets a call be nested in another. The stream closes on return, so the data is
// flushed before the caller uses the file.
std::string writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// An xorshift generator: the same seed always gives the same bytes, so a test can rebuild the
// expected content instead of storing it. A longer pattern begins with the shorter one of the same
// seed.
std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678u ^ (seed * 0x9E3779B9u);
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 8);
    }
    return v;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/kyr_ft_XXXXXX";
    const char* made = mkdtemp(tmpl);
    m_path = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// HOME points into the test's own directory, so files kept under it do not carry over between
// tests.
void SimCamera::SetUp()
{
    setenv("HOME", temp.path().c_str(), 1);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logs.clear();
}

void SimCamera::TearDown()
{
    KYR::kyrClose();
}

// The ASSERT macros leave only this function, so after a failure the test body still goes on
// unless it checks for that.
void SimCamera::open()
{
    std::ostringstream cfg;
    // The separating comma is written only when deviceJson has content, since a trailing comma
    // would be invalid JSON. The tl object goes beside interfaces at the top level, before the
    // last brace.
    cfg << "{\"interfaces\": [{\"id\": \"IF0\", \"devices\": [{\"id\": \"DEV0\", \"serial\": \"VS21000001\", "
        << "\"model\": \"" << model << "\"" << (deviceJson.empty() ? "" : ", ") << deviceJson << "}]}]";
    if (!tlId.empty()) {
        cfg << ", \"tl\": {\"id\": \"" << tlId << "\"}";
    }
    cfg << "}";
    const std::string cfgPath = temp.file("sim.json");
    // The temporary stream closes at the end of this statement, so the config is complete on disk
    // before kyrInit runs.
    std::ofstream(cfgPath) << cfg.str();
    setenv("KYRSIM_CONFIG", cfgPath.c_str(), 1);

    ASSERT_EQ(KYR::kyrInit(KYR::KYR_LOG_DEBUG, logSink, nullptr), KYR::KYR_SUCCESS);
    static KYR::kyrDiscoveryInfo info; // large record
    // The record is static and outlives a test, so entries from an earlier discovery must be
    // wiped.
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(KYR::kyrDiscoverDevices(&info, 2000, nullptr, nullptr, false), KYR::KYR_SUCCESS);
    ASSERT_GE(info.deviceCount, 1u);
    const KYR::kyrDeviceInfo& d = info.devices[0];
    ASSERT_EQ(KYR::kyrOpenDevice(d.deviceId, d.interfaceId, &device, 5000, KYR::KYR_ACCESS_EXCLUSIVE),
              KYR::KYR_SUCCESS);
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the switches act on
    // the copy that serves the open device.
    m_producer = dlopen(d.producerPath, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(m_producer, nullptr) << d.producerPath;
}

int SimCamera::setSwitch(const char* name, int64_t value)
{
    auto fn = reinterpret_cast<int (*)(const char*, int64_t)>(dlsym(m_producer, "KYRSim_SetSwitch"));
    return fn != nullptr ? fn(name, value) : -1;
}

int SimCamera::setLinkDown(bool down)
{
    auto fn = reinterpret_cast<int (*)(const char*, int)>(dlsym(m_producer, "KYRSim_SetLinkDown"));
    return fn != nullptr ? fn(nullptr, down ? 1 : 0) : -1;
}

// The first call passes no buffer and only asks for the size; the second fills the data, which is
// then cut to the size it reports. A failure is recorded without stopping the test, because fatal
// asserts need a void function.
std::vector<uint8_t> SimCamera::deviceFile(const std::string& name)
{
    auto fn = reinterpret_cast<int (*)(const char*, const char*, void*, size_t*)>(dlsym(m_producer, "KYRSim_GetFile"));
    size_t size = 0;
    if (fn == nullptr || fn(nullptr, name.c_str(), nullptr, &size) != 0) {
        ADD_FAILURE() << "no device file " << name;
        return {};
    }
    std::vector<uint8_t> data(size);
    fn(nullptr, name.c_str(), data.data(), &size);
    data.resize(size);
    return data;
}

void SimCamera::setDeviceFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    auto fn = reinterpret_cast<int (*)(const char*, const char*, const void*, size_t)>(
        dlsym(m_producer, "KYRSim_SetFile"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(nullptr, name.c_str(), bytes.data(), bytes.size()), 0);
}

std::vector<std::string> SimCamera::writeLogRaw()
{
    auto fn = reinterpret_cast<int (*)(const char*, char*, size_t*)>(dlsym(m_producer, "KYRSim_WriteLog"));
    if (fn == nullptr) {
        return {};
    }
    size_t size = 0;
    fn(nullptr, nullptr, &size);
    // One spare byte keeps a terminator after the text. Reading through c_str() below stops at the
    // first zero, so padding never becomes a line.
    std::string text(size + 1, '\0');
    size = text.size();
    fn(nullptr, &text[0], &size);
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> SimCamera::writeLog()
{
    return writeLogRaw();
}

// The mark is a count of lines: with a mark of 3 and five lines, the last two are returned. A mark
// at or past the end gives an empty list.
std::vector<std::string> SimCamera::writeLogSinceMark()
{
    auto all = writeLogRaw();
    if (m_logMark >= all.size()) {
        return {};
    }
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(m_logMark), all.end());
}

std::string SimCamera::feature(const char* name)
{
    auto fn = reinterpret_cast<int (*)(const char*, const char*, char*, size_t)>(dlsym(m_producer, "KYRSim_GetFeature"));
    char text[256] = {};
    if (fn == nullptr || fn(nullptr, name, text, sizeof(text)) != 0) {
        return "<none>";
    }
    return text;
}

// Returns a copy made under the lock, so callers can loop over it while new lines arrive.
std::vector<std::string> SimCamera::logs()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_logs;
}

bool SimCamera::logged(const std::string& text)
{
    for (const auto& l : logs()) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace fttest

namespace fttest {

// Each step is undone at its own level, in reverse order, so a failure halfway still stops and
// closes whatever was started.
bool grabFrame(KYR::kyrHandle device, KYR::kyrNewBufferEventData& frame)
{
    using namespace KYR;
    kyrHandle stream = 0;
    kyrHandle event = 0;
    if (kyrCreateDataStream(device, 0, &stream, 4, 0) != KYR_SUCCESS) {
        return false;
    }
    bool got = false;
    if (kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS) {
        if (kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS) == KYR_SUCCESS) {
            kyrNewBufferEventData* image = nullptr;
            if (kyrGetNextImage(event, &image, 5000) == KYR_SUCCESS && image != nullptr) {
                // The record must be copied before the image is released. Only the fields are
                // copied, not the pixels behind imageData.
                frame = *image;
                got = frame.imageData != nullptr;
                kyrReleaseImage(stream, image);
            }
            kyrStopAcquisition(device);
        }
        kyrUnregisterEvent(event);
    }
    kyrCloseDataStream(stream);
    return got;
}

} // namespace fttest
