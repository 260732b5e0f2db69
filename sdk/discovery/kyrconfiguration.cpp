// The settings file and the data-stream hook that applies it.
#include "discovery/kyrconfiguration.h"

#include "discovery/DeviceConfiguration.h"
#include "discovery/FeatureAccess.h"

#include "core/Log.h"
#include "core/RegularFile.h"
#include "core/SecretValues.h"

#include <cstring>
#include <sstream>

namespace KYR {

namespace {
// A settings file names a few features with their values.
constexpr uint64_t kLargestSettingsFile = 64 * 1024;
} // namespace

// An early return or a caught exception leaves m_valid false, which getBaseData answers with an
// empty map, so callers need no error check of their own.
KYRConfiguration::KYRConfiguration(const std::string& path)
{
    try {
        // Anything but a regular file (a FIFO, a device, a link to either)
        // counts as missing; opening it never blocks. So does a file larger
        // than settings ever are, which is not read.
        std::string text;
        std::string why;
        uint64_t size = 0;
        if (!readRegularFile(path.c_str(), text, why, kLargestSettingsFile, &size)) {
            // The reported size tells an oversized file from the other failures: 65537 bytes
            // exceed the limit of 65536 and give a warning, while the remaining failures return
            // without a record here.
            if (size > kLargestSettingsFile) {
                KLOG_WARNING << "The settings file " << path << " holds " << size << " bytes, more than the "
                             << kLargestSettingsFile << " a settings file may; it is not read.";
            }
            return;
        }
        // Iterative parsing: deeply nested input cannot exhaust the stack.
        m_document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
        // Only the syntax is judged here; a file holding just [1, 2] still counts as valid, which
        // is why getBaseData tests the root's type itself.
        m_valid = !m_document.HasParseError();
    } catch (...) {
        m_valid = false;
    }
}

// Walks root, "KYR" and the section in turn. Each level must be an object before FindMember or
// MemberBegin may be called on it, since rapidjson asserts that. A null section or a level that is
// absent or of another type gives an empty map.
ConfigOptions KYRConfiguration::getBaseData(const char* section) const
{
    ConfigOptions options;
    if (!m_valid || section == nullptr || !m_document.IsObject()) {
        return options;
    }
    auto root = m_document.FindMember("KYR");
    if (root == m_document.MemberEnd() || !root->value.IsObject()) {
        return options;
    }
    auto part = root->value.FindMember(section);
    if (part == root->value.MemberEnd() || !part->value.IsObject()) {
        return options;
    }
    for (auto it = part->value.MemberBegin(); it != part->value.MemberEnd(); ++it) {
        // Taking the length along keeps names whole that contain an escaped zero character.
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        const rapidjson::Value& v = it->value;
        // The stored type follows the way the value is written: 10 becomes an int, 10.0 a double.
        // Null, arrays, objects and integers beyond 32 bits, such as 3000000000, match no branch
        // and are left out. If a name occurs twice, the later usable value wins.
        if (v.IsBool()) {
            options[name] = v.GetBool();
        } else if (v.IsInt()) {
            options[name] = v.GetInt();
        } else if (v.IsDouble()) {
            options[name] = v.GetDouble();
        } else if (v.IsString()) {
            options[name] = std::string(v.GetString(), v.GetStringLength());
        }
    }
    return options;
}

std::string optionText(const ConfigOption& option)
{
    std::ostringstream text;
    if (const bool* b = std::get_if<bool>(&option)) {
        text << (*b ? 1 : 0);
    } else if (const int* i = std::get_if<int>(&option)) {
        text << *i;
    } else if (const double* d = std::get_if<double>(&option)) {
        // The stream's default precision shows six significant digits, so 1234567.5 reads
        // 1.23457e+06; the setters receive the double itself, not this text.
        text << *d;
    } else {
        text << std::get<std::string>(option);
    }
    return text.str();
}

// Every return gives KYR_SUCCESS: settings that cannot be read or applied are at most logged and
// do not make the opening of the stream fail.
kyrErr afterDataStreamOpen(kyrHandle device, kyrHandle stream)
{
    try {
        char serial[512];
        std::memset(serial, 0, sizeof(serial));
        size_t length = sizeof(serial);
        if (feature::getString(device, "DeviceSerialNumber", serial, &length, KYR_REMOTE_DEVICE_MODULE) !=
            KYR_SUCCESS) {
            return KYR_SUCCESS;
        }
        // Guarantees a terminator inside the array before it is read as a C string.
        serial[sizeof(serial) - 1] = '\0';
        // A serial number shorter than four characters is taken whole and then matches none of the
        // prefixes.
        const std::string prefix = std::string(serial).substr(0, 4);
        if (prefix != "4104" && prefix != "4114" && prefix != "4134") {
            return KYR_SUCCESS;
        }
        // The file is read anew on each call that gets this far, relative to the process's working
        // directory, so an edit takes effect with the next matching stream. The options are a copy
        // and outlive the temporary configuration object.
        const ConfigOptions options = KYRConfiguration("./kyrconfig.json").getDataStreamOptions();
        if (options.empty()) {
            KLOG_WARNING << "JSON file for configuring Quorenta OMBRISK not found! " << "\n";
            return KYR_SUCCESS;
        }
        KLOG_INFO << "JSON file for Quorenta OMBRISK found and loaded! " << "\n";
        // The map yields the features sorted by name, not in file order, which matters when one
        // feature's setting depends on another. A setter's error code is logged and the loop goes
        // on.
        for (const auto& entry : options) {
            const std::string& name = entry.first;
            const ConfigOption& value = entry.second;
            kyrErr err = KYR_SUCCESS;
            if (const bool* b = std::get_if<bool>(&value)) {
                err = feature::setBool(stream, name.c_str(), *b, KYR_STREAM_MODULE);
            } else if (const int* i = std::get_if<int>(&value)) {
                err = feature::setInt(stream, name.c_str(), static_cast<int64_t>(*i), KYR_STREAM_MODULE);
            } else if (const double* d = std::get_if<double>(&value)) {
                err = feature::setFloat(stream, name.c_str(), *d, KYR_STREAM_MODULE);
            } else {
                err = feature::setString(stream, name.c_str(), std::get<std::string>(value).c_str(),
                                         KYR_STREAM_MODULE);
            }
            const std::string shown = valueForLog(name.c_str(), " to ", optionText(value));
            if (err == KYR_SUCCESS) {
                KLOG_INFO << "Succeeded to set " << name << shown << " for quorenta ombrisk camera";
            } else {
                KLOG_WARNING << "Failed to set " << name << shown
                             << " for quorenta ombrisk camera. Error: " << static_cast<int32_t>(err);
            }
        }
    } catch (const std::exception& e) {
        // An exception ends the loop, so features already set keep their new values and the rest
        // are not tried.
        KLOG_WARNING << "Applying the stream settings failed. Error: " << e.what();
    }
    return KYR_SUCCESS;
}

} // namespace KYR
