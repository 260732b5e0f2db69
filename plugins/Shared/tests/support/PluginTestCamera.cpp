/*
 * Brings up one simulated camera for a test: it writes a JSON configuration to a temporary file,
 * names that file in the environment, starts the SDK, discovers devices and opens the one with the
 * requested serial number. The destructor takes these steps back in reverse order. Feature lookups
 * go to the opened camera's feature manager, while writeLog bypasses the SDK and calls a function
 * exported by the producer library already loaded in the process.
 */
#include "PluginTestCamera.h"

#include "kyr.h"
#include "object/Camera.h"
#include "object/FeatureManager.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The camera object of the tests: no data streams of its own.
class TestCamera : public KYR::Camera {
public:
    using KYR::Camera::Camera;
    // Asking this camera for a stream ends in an exception instead of a null pointer that would
    // fail later.
    KYR::DataStreamInterface* createDataStream(unsigned) override
    {
        throw KYR::RuntimeError("The plug-in test camera makes no data streams");
    }
};

// Quotes the text and puts a backslash before quotes and backslashes, so a"b becomes "a\"b". Other
// characters pass unchanged, so the options must not contain control characters such as line
// breaks.
std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

struct PluginTestCamera::Impl {
    std::string configFile;
    // Tells the destructor whether a kyrClose is due.
    bool initialized = false;
    std::unique_ptr<TestCamera> camera;
    std::shared_ptr<KYR::FeatureManagerInterface> manager;
    std::string serial;
};

PluginTestCamera::PluginTestCamera() : PluginTestCamera(Options()) {}

PluginTestCamera::PluginTestCamera(const Options& options) : m_impl(std::make_unique<Impl>())
{
    m_impl->serial = options.serial;
    // The object is left without its closing brace so that the optional parts can be appended.
    // That is why extraDeviceJson has to begin with its own comma.
    std::string device = "{\"vendor\":" + jsonText(options.vendor) + ",\"model\":" + jsonText(options.model) +
                         ",\"serial\":" + jsonText(options.serial);
    if (!options.description.empty()) {
        device += ",\"description\":" + jsonText(options.description);
    }
    device += options.extraDeviceJson + "}";
    const std::string json =
        "{\"tl\":{\"id\":\"KYRSim.cti\"},\"interfaces\":[{\"devices\":[" + device + "]}]}";

    // The process id keeps test processes running in parallel from overwriting each other's
    // configuration.
    m_impl->configFile = "/tmp/kyr_plugin_sim_" + std::to_string(getpid()) + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the SDK starts.
    std::ofstream(m_impl->configFile) << json;
    // The final 1 replaces a value inherited from the environment.
    setenv("KYRSIM_CONFIG", m_impl->configFile.c_str(), 1);

    if (KYR::kyrInit(KYR::KYR_LOG_WARNING, nullptr, nullptr) != KYR::KYR_SUCCESS) {
        throw std::runtime_error("kyrInit failed");
    }
    m_impl->initialized = true;
    auto discovery = std::make_unique<KYR::kyrDiscoveryInfo>();
    const KYR::kyrErr err = KYR::kyrDiscoverDevices(discovery.get(), 500, nullptr, nullptr, false);
    if (err != KYR::KYR_SUCCESS) {
        throw std::runtime_error("kyrDiscoverDevices failed: " + std::to_string(err));
    }
    for (uint32_t i = 0; i < discovery->deviceCount; ++i) {
        // Matching by serial number picks the right device even if discovery reports several; with
        // no match camera stays null and the check below throws.
        if (options.serial == discovery->devices[i].serialNumber) {
            m_impl->camera = std::make_unique<TestCamera>(discovery->devices[i]);
            break;
        }
    }
    if (!m_impl->camera) {
        throw std::runtime_error("the simulated camera " + options.serial + " was not discovered");
    }
    m_impl->camera->open(KYR::KYR_ACCESS_EXCLUSIVE, 1000);
    m_impl->manager = m_impl->camera->getFeatureManager();
    if (!m_impl->manager) {
        throw std::runtime_error("the simulated camera has no feature manager");
    }
}

PluginTestCamera::~PluginTestCamera()
{
    // The order matters: the manager reference goes first, then the camera is closed and
    // destroyed, and only then is the SDK shut down beneath them.
    m_impl->manager.reset();
    if (m_impl->camera) {
        // An exception escaping a destructor would terminate the process, so a failed close is
        // swallowed and the remaining clean-up still runs.
        try {
            m_impl->camera->close();
        } catch (const std::exception&) {
        }
        m_impl->camera.reset();
    }
    if (m_impl->initialized) {
        KYR::kyrClose();
    }
    std::remove(m_impl->configFile.c_str());
}

std::vector<std::shared_ptr<KYR::Feature>> PluginTestCamera::features() const { return m_impl->manager->getFeatures(); }

std::shared_ptr<KYR::Feature> PluginTestCamera::feature(const std::string& name) const
{
    auto feature = m_impl->manager->getFeature(name.c_str());
    // Turning null into an exception lets callers dereference the result directly, as
    // RecordingTestCamera does.
    if (!feature) {
        throw std::runtime_error("the simulated camera has no feature " + name);
    }
    return feature;
}

KYR::Camera& PluginTestCamera::camera() { return *m_impl->camera; }

std::vector<std::string> PluginTestCamera::writeLog() const
{
    const char* folder = std::getenv("GENICAM_GENTL64_PATH");
    const std::string path = std::string(folder ? folder : ".") + "/KYRSim.cti";
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the log comes
    // from the instance in use and not from a freshly loaded one.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        throw std::runtime_error("the simulated producer is not loaded from " + path);
    }
    using WriteLog = int (*)(const char*, char*, size_t*);
    auto writeLog = reinterpret_cast<WriteLog>(dlsym(library, "KYRSim_WriteLog"));
    // This gives back only the reference taken just above. The earlier one keeps the library
    // mapped, so the function pointer stays usable.
    dlclose(library);
    if (writeLog == nullptr) {
        throw std::runtime_error("the simulated producer has no KYRSim_WriteLog");
    }
    // The buffer holds 1 << 20 = 1048576 bytes, and its size is passed by pointer along with it.
    size_t size = 1 << 20;
    std::string text(size, '\0');
    if (writeLog(m_impl->serial.c_str(), &text[0], &size) != 0) {
        throw std::runtime_error("no write log for " + m_impl->serial);
    }
    std::vector<std::string> lines;
    std::string line;
    // Rebuilding the string from c_str() cuts it at the first zero byte, so the unused rest of the
    // buffer is not parsed.
    for (char c : std::string(text.c_str())) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no line break: "a=1\nb=2" gives two entries, and "a=1\n" gives
    // one.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::string PluginTestCamera::dataFile(const std::string& name)
{
    const char* folder = std::getenv("KYR_TEST_SOURCE_DIR");
    // Without the environment variable the path is relative to the working directory.
    return std::string(folder ? folder : ".") + "/tests/data/" + name;
}

std::string PluginTestCamera::frameworkDataFile(const std::string& name)
{
    return std::string(PLUGIN_SHARED_TEST_DATA) + "/" + name;
}
