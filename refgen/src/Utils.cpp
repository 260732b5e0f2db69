/*
 * Puts Windows-style calls for locks, clocks, threads and dynamic libraries on top of POSIX and
 * the C library, next to progress printing and string conversion. Most functions forward to a
 * single system call and translate its result. The library loaders all end in the two-argument
 * LoadLibrary, wide paths being narrowed first, and GetLocalTime takes its milliseconds from
 * getMillisec. Apart from the standard streams, the only lasting state is the per-thread buffer of
 * itow.
 */
#include "Utils.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <iostream>
#include <stdexcept>

namespace refgen {

void printWide(const std::wstring& text)
{
    // Wide text goes through stdio and narrow text through std::cout; flushing on both sides of
    // each print keeps their order even if the two buffer separately.
    std::fflush(nullptr);
    std::printf("%ls", text.c_str());
    std::fflush(stdout);
}

void printNarrow(const std::string& text)
{
    std::fflush(stdout);
    std::cout << text << std::flush;
}

std::string* wstring2string(const std::wstring* s)
{
    auto* out = new std::string;
    if (s) {
        out->reserve(s->size());
        // Characters above 255 lose their upper bits: U+20AC becomes the byte 0xAC.
        for (wchar_t c : *s) out->push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFF));
    }
    return out;
}

std::wstring* string2wstring(const std::string* s)
{
    auto* out = new std::wstring;
    if (s) {
        out->reserve(s->size());
        // Byte 0xE4 turns into -28, not 228; wstring2string masks it back to 0xE4, so a round trip
        // keeps every byte.
        for (char c : *s) out->push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
    }
    return out;
}

void getSOPath(std::string& out)
{
    Dl_info info{};
    // On failure out stays as it was. On success the folder is appended without its final slash.
    if (dladdr(reinterpret_cast<void*>(&getSOPath), &info) == 0 || !info.dli_fname) return;
    std::string file(info.dli_fname);
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return;
    out.append(file, 0, slash);
}

// The timeout is ignored: the call blocks until the mutex is free and then returns 0.
int WaitForSingleObject(std::mutex& mutex, int)
{
    mutex.lock();
    return 0;
}

int ReleaseMutex(std::mutex& mutex)
{
    mutex.unlock();
    return 0;
}

int memcpy_s(void* dst, size_t dstSize, const void* src, size_t count)
{
    // An empty copy succeeds even with null pointers, so this test must precede the null check.
    if (count == 0) return 0;
    if (!dst || !src || count > dstSize) return 1;
    // memmove allows source and destination to overlap.
    std::memmove(dst, src, count);
    return 0;
}

int strcpy_s(char* dst, size_t dstSize, const char* src)
{
    if (!dst || dstSize == 0) return 1;
    if (!src) {
        dst[0] = '\0';
        return 1;
    }
    size_t len = std::strlen(src);
    // The terminator counts, so a buffer of 8 takes at most 7 characters.
    if (len + 1 > dstSize) {
        dst[0] = '\0';
        return 1;
    }
    std::memcpy(dst, src, len + 1);
    return 0;
}

FILE* strerror_s(const char* text, int, int)
{
    // Saved first, because the output calls below may change errno.
    int err = errno;
    std::fprintf(stderr, "Error: %d | %s\n", err, text ? text : "");
    std::fflush(stderr);
    return stderr;
}

void OutputDebugStringA(const char* s)
{
    if (!s) {
        std::cout.setstate(std::ios::failbit);
        return;
    }
    std::cout << s;
}

void OutputDebugStringW(const wchar_t* s)
{
    if (!s) {
        std::wcout.setstate(std::ios::failbit);
        return;
    }
    std::wcout << s;
}

int QueryPerformanceCounter(LARGE_INTEGER* value)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (value) value->QuadPart = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return 0;
}

int QueryPerformanceFrequency(LARGE_INTEGER* value)
{
    if (value) value->QuadPart = 1000000;
    return 0;
}

long GetCurrentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

void ExitThread(int)
{
    pthread_exit(nullptr);
}

long GetCurrentProcessId()
{
    return static_cast<long>(getpid());
}

void* LoadLibrary(const char* path, int)
{
    // The flags have no effect; symbols are always bound lazily.
    void* handle = dlopen(path, RTLD_LAZY);
    if (!handle) {
        const char* err = dlerror();
        std::cerr << "Cannot load library: " << (err ? err : "") << std::endl;
    }
    return handle;
}

void* LoadLibrary(const char* path)
{
    return LoadLibrary(path, 1);
}

void* LoadLibraryEx(const std::string* path, int, int flags)
{
    return LoadLibrary(path ? path->c_str() : nullptr, flags);
}

void* LoadLibraryExW(const std::wstring* path, int, int flags)
{
    // The converted path is owned here and must outlive the load call.
    std::string* narrow = wstring2string(path);
    void* handle = LoadLibrary(narrow->c_str(), flags);
    delete narrow;
    return handle;
}

int FreeLibrary(void* handle)
{
    return handle ? dlclose(handle) : -1;
}

void* GetProcAddress(void* handle, const char* name)
{
    // Clears an older error, so that the message read below belongs to this lookup.
    dlerror();
    void* sym = dlsym(handle, name);
    if (!sym) {
        const char* err = dlerror();
        std::cerr << "Cannot load symbol superfunctionx: " << (err ? err : "") << std::endl;
    }
    return sym;
}

int fopen_s(FILE** file, const char* path, const char* mode)
{
    if (!file) return EINVAL;
    *file = (path && mode) ? std::fopen(path, mode) : nullptr;
    if (*file) return 0;
    // Ensures a non-zero result even if errno was left at 0.
    return errno ? errno : EINVAL;
}

const wchar_t* itow(unsigned long value)
{
    thread_local wchar_t buffer[32];
    wchar_t tmp[32];
    int n = 0;
    // Digits arrive lowest first, so 407 is collected as 7, 0, 4 and then reversed. The do loop
    // makes 0 print as "0".
    do {
        tmp[n++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i) buffer[i] = tmp[n - 1 - i];
    buffer[n] = L'\0';
    return buffer;
}

long getMillisec()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm local{};
    if (!localtime_r(&secs, &local))
        throw std::runtime_error("could not convert calendar time to local time");
    // Milliseconds since local midnight: 01:02:03.456 gives 3723456.
    return ((long(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000L + tv.tv_usec / 1000;
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time) return;
    long ms = getMillisec();
    time_t now = ::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    time->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->wDay = static_cast<uint16_t>(local.tm_mday);
    time->wHour = static_cast<uint16_t>(local.tm_hour);
    time->wMinute = static_cast<uint16_t>(local.tm_min);
    time->wSecond = static_cast<uint16_t>(local.tm_sec);
    time->wMilliseconds = static_cast<uint16_t>(ms % 1000);
}

unsigned long getAvailableMEMORYinMB()
{
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages < 0 || size < 0) return 0;
    // Widened before multiplying, so the byte count does not overflow a 32-bit long.
    return static_cast<unsigned long>((static_cast<unsigned long long>(pages) * size) / 1048576ULL);
}

}  // namespace refgen
