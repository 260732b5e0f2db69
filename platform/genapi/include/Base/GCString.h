// Text type of the GenICam base layer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GenICam_3_4 {

// gcstring is a std::string with the conversions the GenICam interfaces
// offer (implicit const char*, construction from C strings and std::string).
class gcstring : public std::string {
public:
    gcstring() = default;
    gcstring(const char* s) : std::string(s ? s : "") {}
    gcstring(const char* s, size_t n) : std::string(s ? s : "", s ? n : 0) {}
    gcstring(size_t n, char c) : std::string(n, c) {}
    gcstring(const std::string& s) : std::string(s) {}
    gcstring(std::string&& s) : std::string(std::move(s)) {}
    gcstring(const gcstring&) = default;
    gcstring(gcstring&&) = default;
    gcstring& operator=(const gcstring&) = default;
    gcstring& operator=(gcstring&&) = default;
    gcstring& operator=(const char* s) { std::string::operator=(s ? s : ""); return *this; }
    gcstring& operator=(const std::string& s) { std::string::operator=(s); return *this; }

    operator const char*() const { return c_str(); }

    static constexpr size_t _npos = std::string::npos;
};

using gcstring_vector = std::vector<gcstring>;
using int64_autovector_t = std::vector<int64_t>;
using double_autovector_t = std::vector<double>;

} // namespace GenICam_3_4

namespace GenICam = GenICam_3_4;

#ifndef GENICAM_NAMESPACE
#define GENICAM_NAMESPACE GenICam_3_4
#endif
