#pragma once
// Features whose values are secrets, such as the maintenance access code (a
// setting of the deployment, never part of the code): no log record holds
// such a value, nor a text that may repeat it, such as the node map's
// description of a refused write. Their records name the feature and the
// failure only.

#include "kyrTypes.h"

#include <string>
#include <string_view>

namespace KYR {

// Whether `name` means a node of the list: the features whose values are
// secrets and the registers that the camera's description names behind
// them. A name means such a node as the node map takes it (plain or with
// "Std::" or "Cust::" in front) and also as a user may mistype it: in
// another case, with blanks around it, or with a broken namespace ("Std:").
bool isSecretFeature(const char* name);

// `name` as isSecretFeature compares it: without blanks around it and
// without namespaces in front, in lower case.
std::string comparableName(std::string_view name);

// The names of the nodes on the list, as a camera's description gives them.
const std::string_view* secretNodeNames(size_t& count);

// `label` and the value, for a record of a write of the feature `name`;
// empty for a secret.
std::string valueForLog(const char* name, const char* label, const std::string& value);

// The failure's own description, or for a secret the text of its code only.
std::string failureForLog(const char* name, const std::string& description, kyrErr code);

// The same for a write already known to carry a secret (`secret`) or not.
std::string shownValue(bool secret, const char* label, const std::string& value);
std::string shownFailure(bool secret, const std::string& description, kyrErr code);

} // namespace KYR
