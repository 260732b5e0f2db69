// A tiny reader of ini-style files: finds one key of one section in a single
// pass over the file. There is no comment syntax, no quoting and no
// escaping; once the section header has been met, every later line of the
// file is searched (also lines under later headers).
#pragma once

#include <cctype>
#include <fstream>
#include <string>

namespace KYR {

namespace detail {

inline std::string iniLower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline std::string iniTrim(const std::string& text)
{
    static const char* const blanks = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace detail

// Looks up `key` in `section` of the file at `path`.
// Returns 0 with the value in `value` when found, 1 when the file cannot be
// opened, 2 when the section header was never met and 3 when the section was
// met but no line supplied the key. On a non-zero result `value` carries no
// meaning.
inline int getini(const std::string& path, const std::string& section, const std::string& key, std::string& value)
{
    const std::string header = "[" + detail::iniLower(section) + "]";
    const std::string wantedKey = detail::iniTrim(detail::iniLower(key));

    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return 1;

    bool inSection = false;
    std::string line;
    while (std::getline(file, line)) {
        if (!inSection) {
            if (detail::iniTrim(detail::iniLower(line)) == header)
                inSection = true;
            continue;
        }
        const std::string trimmed = detail::iniTrim(line);
        const std::string::size_type eq = trimmed.find('=');
        if (trimmed.empty() || eq == std::string::npos) {
            value.clear();
            continue;
        }
        if (detail::iniTrim(detail::iniLower(trimmed.substr(0, eq))) != wantedKey) {
            value.clear();
            continue;
        }
        const std::string::size_type start = trimmed.find_first_not_of(" \t\n\r", eq + 1);
        if (start == std::string::npos) {
            value.clear();
            continue;
        }
        value = trimmed.substr(start);
        if (!value.empty())
            return 0;
    }
    return inSection ? 3 : 2;
}

} // namespace KYR
