/*
 * Decides by name whether a feature's value is secret and shapes log texts accordingly. Names are
 * reduced to a comparable form, without outer blanks, leading namespaces or upper case, and then
 * matched against one fixed list. valueForLog and failureForLog look the name up and pass the
 * answer to shownValue and shownFailure, which callers that already know it can use directly.
 */
#include "core/SecretValues.h"

#include "kyrLibrary.h"

#include <cctype>

namespace KYR {

namespace {

// The one list of nodes whose values are secrets: the maintenance access
// code and the register behind it.
constexpr std::string_view kSecretNodes[] = {"MaintenanceAccessCode", "MaintenanceAccessCodeReg"};

bool isBlank(char c)
{
    // The cast matters: isspace is undefined for a negative char, which bytes above 127 are where
    // char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// `text` without a leading namespace ("Std" or "Cust" in any case, then one
// or more colons, blanks around them allowed); false when none leads.
bool dropNamespace(std::string_view& text)
{
    for (std::string_view space : {std::string_view("std"), std::string_view("cust")}) {
        // At least one character must follow the namespace, since a colon is needed.
        if (text.size() <= space.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < space.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(text[i])) == space[i];
        }
        if (!same) {
            continue;
        }
        std::string_view rest = trimmed(text.substr(space.size()));
        // Without a colon the letters belong to the name itself: "StdDev" stays whole, while "Std
        // : Dev" becomes "Dev".
        if (rest.empty() || rest.front() != ':') {
            continue;
        }
        while (!rest.empty() && rest.front() == ':') {
            rest.remove_prefix(1);
        }
        text = trimmed(rest);
        return true;
    }
    return false;
}

} // namespace

std::string comparableName(std::string_view name)
{
    std::string_view rest = trimmed(name);
    // Repeats for stacked namespaces: "Cust::std:Gain" becomes "std:Gain", then "Gain", and the
    // result is "gain". The loop ends because each success shortens the text.
    while (dropNamespace(rest)) {
    }
    std::string lower(rest);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool isSecretFeature(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    const std::string comparable = comparableName(name);
    for (std::string_view secret : kSecretNodes) {
        // The list entry goes through the same reduction, so the list can keep its mixed-case
        // spelling.
        if (comparable == comparableName(secret)) {
            return true;
        }
    }
    return false;
}

const std::string_view* secretNodeNames(size_t& count)
{
    count = sizeof(kSecretNodes) / sizeof(kSecretNodes[0]);
    return kSecretNodes;
}

std::string shownValue(bool secret, const char* label, const std::string& value)
{
    // For a secret the label goes too, so the record gets an empty text.
    return secret ? std::string() : label + value;
}

std::string shownFailure(bool secret, const std::string& description, kyrErr code)
{
    // The description may repeat the refused value; errForLog builds its text from the code alone.
    return secret ? errForLog(code) : description;
}

std::string valueForLog(const char* name, const char* label, const std::string& value)
{
    return shownValue(isSecretFeature(name), label, value);
}

std::string failureForLog(const char* name, const std::string& description, kyrErr code)
{
    return shownFailure(isSecretFeature(name), description, code);
}

} // namespace KYR
