#pragma once
// Features whose values are secrets, such as the maintenance access code (a
// setting of the deployment, never part of the code): no log record holds
// such a value, nor a text that may repeat it, such as the node map's
// description of a refused write. Their records name the feature and the
// failure only.

#include "kyrTypes.h"

#include <string>

namespace KYR {

// Whether `name` reaches a feature of the list, written as the node map
// takes it: plain or with "Std::" or "Cust::" in front.
bool isSecretFeature(const char* name);

// `label` and the value, for a record of a write of the feature `name`;
// empty for a secret.
std::string valueForLog(const char* name, const char* label, const std::string& value);

// The failure's own description, or for a secret the text of its code only.
std::string failureForLog(const char* name, const std::string& description, kyrErr code);

} // namespace KYR
