// The settings file ./kyrconfig.json: GenApi feature values per module kind,
// in sections "TL", "Interface", "Device", "DataStream" and "Buffer" of the
// root member "KYR". Only the "DataStream" section is applied (to the new
// streams of cameras whose serial number starts with 4104, 4114 or 4134).
#pragma once

#include <rapidjson/document.h>

#include <map>
#include <string>
#include <variant>

namespace KYR {

using ConfigOption = std::variant<bool, int, double, std::string>;
using ConfigOptions = std::map<std::string, ConfigOption>;

class KYRConfiguration {
public:
    // Reads and parses the file; a missing, unreadable or malformed file,
    // and anything that is not a regular file, leaves no options. Never
    // blocks, never throws and writes no record.
    explicit KYRConfiguration(const std::string& path);

    ConfigOptions getBaseData(const char* section) const;
    ConfigOptions getTLOptions() const { return getBaseData("TL"); }
    ConfigOptions getInterfaceOptions() const { return getBaseData("Interface"); }
    ConfigOptions getDeviceOptions() const { return getBaseData("Device"); }
    ConfigOptions getDataStreamOptions() const { return getBaseData("DataStream"); }
    ConfigOptions getBufferOptions() const { return getBaseData("Buffer"); }

private:
    rapidjson::Document m_document;
    bool m_valid = false;
};

// The option's value as the log records show it.
std::string optionText(const ConfigOption& option);

} // namespace KYR
