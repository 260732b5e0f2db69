#include "core/SecretValues.h"

#include "kyrLibrary.h"

#include <string_view>

namespace KYR {

namespace {

// The one list of features whose values are secrets.
constexpr std::string_view kSecretFeatures[] = {"MaintenanceAccessCode"};

bool onTheList(std::string_view name)
{
    for (std::string_view secret : kSecretFeatures) {
        if (name == secret) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isSecretFeature(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    // As the node map finds a node: by the name as it stands, and failing
    // that by the name without its leading "Std::" or "Cust::", as often as
    // one leads.
    std::string_view rest(name);
    for (;;) {
        if (onTheList(rest)) {
            return true;
        }
        if (rest.substr(0, 5) == "Std::") {
            rest.remove_prefix(5);
        } else if (rest.substr(0, 6) == "Cust::") {
            rest.remove_prefix(6);
        } else {
            return false;
        }
    }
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
