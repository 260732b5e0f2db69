#include "core/SecretValues.h"

#include "kyrLibrary.h"

#include <cstring>

namespace KYR {

bool isSecretFeature(const char* name)
{
    return name != nullptr && std::strcmp(name, "MaintenanceAccessCode") == 0;
}

std::string valueForLog(const char* name, const char* label, const std::string& value)
{
    return isSecretFeature(name) ? std::string() : label + value;
}

std::string failureForLog(const char* name, const std::string& description, kyrErr code)
{
    return isSecretFeature(name) ? errForLog(code) : description;
}

} // namespace KYR
