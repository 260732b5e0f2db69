// Small helpers of the reference library: printf-style formatting into
// strings, narrow/wide conversion, the library's own folder and a handful of
// POSIX stand-ins with familiar Windows names. Everything here lives in the
// namespace refgen and is never exported from libRefGen.so, so none of these
// names can collide with another library's (safeclib has C functions called
// memcpy_s, strcpy_s and strerror_s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace refgen {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif

// Formats args with the printf rules of format; the text is stored in out and
// returned. There is no length limit.
template <typename... Args>
std::string string_format(std::string& out, const std::string& format, Args... args)
{
    int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (n < 0) {
        out.clear();
        return out;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), format.c_str(), args...);
    out.assign(buf.data(), static_cast<size_t>(n));
    return out;
}

// Wide counterpart of string_format. swprintf cannot report the length it
// would need, so the buffer starts at 300 characters and grows until the text
// fits (up to 1 Mi characters; a longer or malformed text gives "").
template <typename... Args>
std::wstring wstring_format(std::wstring& out, const std::wstring& format, Args... args)
{
    std::vector<wchar_t> buf(300);
    for (;;) {
        int n = std::swprintf(buf.data(), buf.size(), format.c_str(), args...);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return out;
        }
        if (buf.size() >= (size_t(1) << 20)) {
            out.clear();
            return out;
        }
        buf.resize(buf.size() * 4);
    }
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Progress output: wide texts are printed with "%ls", narrow ones through
// std::cout; both end up on standard output in call order.
void printWide(const std::wstring& text);
void printNarrow(const std::string& text);

template <typename... Args>
void printWideF(const std::wstring& format, Args... args)
{
    std::wstring s;
    printWide(wstring_format(s, format, args...));
}

// New strings owned by the caller: low 8 bits of each wide character, and
// each byte taken as a signed char.
std::string* wstring2string(const std::wstring* s);
std::wstring* string2wstring(const std::string* s);

// Appends the folder (without the file name) of the binary that contains this
// function, as the dynamic loader reports it.
void getSOPath(std::string& out);

// ---- POSIX stand-ins with Windows names (bounded where Windows' are) ----
struct LARGE_INTEGER {
    int64_t QuadPart;
};
struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

int WaitForSingleObject(std::mutex& mutex, int timeout);
int ReleaseMutex(std::mutex& mutex);
// Copies only when the data fit: 0 on success, non-zero (and nothing copied;
// an empty string for strcpy_s when dstSize > 0) otherwise.
int memcpy_s(void* dst, size_t dstSize, const void* src, size_t count);
int strcpy_s(char* dst, size_t dstSize, const char* src);
FILE* strerror_s(const char* text, int, int);
void OutputDebugStringA(const char* s);
void OutputDebugStringW(const wchar_t* s);
int QueryPerformanceCounter(LARGE_INTEGER* value);    // milliseconds of the monotonic clock
int QueryPerformanceFrequency(LARGE_INTEGER* value);  // fixed 1000000
long GetCurrentThreadId();
[[noreturn]] void ExitThread(int code);
long GetCurrentProcessId();
void* LoadLibrary(const char* path, int flags);
void* LoadLibrary(const char* path);
void* LoadLibraryEx(const std::string* path, int, int flags);
void* LoadLibraryExW(const std::wstring* path, int, int flags);
int FreeLibrary(void* handle);
void* GetProcAddress(void* handle, const char* name);
inline const char* TEXT(const char* s) { return s; }
inline const char* _T(const char* s) { return s; }
int fopen_s(FILE** file, const char* path, const char* mode);
// Decimal digits of value in a per-thread buffer that the next call reuses.
const wchar_t* itow(unsigned long value);
long getMillisec();
void GetLocalTime(SYSTEMTIME* time);
unsigned long getAvailableMEMORYinMB();

}  // namespace refgen
