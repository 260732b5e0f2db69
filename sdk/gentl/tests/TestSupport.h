/*
 * Gives a test a loaded fixture producer together with the control functions exported by the same
 * library. LoadedFixture turns a variant name into a path, loads that producer, resolves the hooks
 * from its native handle and then clears the counters, so a test starts from a known state. The
 * hooks are plain pointers into the library and must not be called once it is unloaded. The two
 * capture classes are independent of this: they redirect output from construction and undo that in
 * their destructors.
 */
#pragma once
// Helpers of the GenTL consumer-layer tests: fixture producers and their
// hooks, capture of standard error and of the "TLProxy" log category.

#include "fixture/FixtureHooks.h"

#include "gentl/GenTLProducer.h"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gentltest {

inline std::string fixturePath(const std::string& variant)
{
    return std::string(GENTL_FIXTURE_DIR) + "/fixture_" + variant + ".cti";
}

// The hooks of a loaded fixture producer.
struct Hooks {
    // Resolves every hook up front, so a fixture library lacking one fails here, by name, and not
    // in the middle of a test.
    explicit Hooks(void* library)
    {
        bind(reset, library, "fx_reset");
        bind(count, library, "fx_count");
        bind(setFault, library, "fx_setFault");
        bind(setLastError, library, "fx_setLastError");
        bind(setUrls, library, "fx_setUrls");
        bind(writeMemory, library, "fx_writeMemory");
        bind(readMemory, library, "fx_readMemory");
        bind(setPortName, library, "fx_setPortName");
        bind(setBigEndian, library, "fx_setBigEndian");
        bind(setInterfaceCount, library, "fx_setInterfaceCount");
        bind(fireEvent, library, "fx_fireEvent");
    }
    // The pointer type is deduced from the field and dlsym checks no signature, so each field's
    // type has to match the exported function.
    template <typename T>
    static void bind(T& entry, void* library, const char* name)
    {
        entry = reinterpret_cast<T>(dlsym(library, name));
        if (entry == nullptr) {
            throw std::runtime_error(std::string("fixture hook missing: ") + name);
        }
    }
    PfxReset reset;
    PfxCount count;
    PfxSetFault setFault;
    PfxSetLastError setLastError;
    PfxSetUrls setUrls;
    PfxWriteMemory writeMemory;
    PfxReadMemory readMemory;
    PfxSetPortName setPortName;
    PfxSetBigEndian setBigEndian;
    PfxSetInterfaceCount setInterfaceCount;
    PfxFireEvent fireEvent;
};

// Collects what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        // Flushes first, so text written before the capture does not end up in the temporary file.
        std::fflush(stderr);
        file_ = std::tmpfile();
        // Keeps the real standard error under a second descriptor. Redirecting descriptor 2 itself
        // also catches output from loaded libraries.
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    // Ends the capture before reading: what is written to standard error afterwards is no longer
    // collected. Calling it again returns the same text, because the file is rewound.
    std::string text()
    {
        restore();
        std::string result;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) {
            result.append(buffer, n);
        }
        return result;
    }

private:
    void restore()
    {
        // saved_ of -1 marks the redirection as undone, so text() followed by the destructor
        // restores once. The flush must come before the descriptor is switched back, or buffered
        // text would miss the file.
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// Records the messages of the "TLProxy" category while it is attached.
class LogCapture : public log4cpp::AppenderSkeleton {
public:
    LogCapture() : log4cpp::AppenderSkeleton("gentl-test-capture")
    {
        log4cpp::Category::getInstance("TLProxy").addAppender(*this);
    }
    // The category keeps a pointer to this object, so it has to be removed before the object goes.
    ~LogCapture() override { log4cpp::Category::getInstance("TLProxy").removeAppender(this); }
    void close() override {}
    bool requiresLayout() const override { return false; }
    // The caller hands over ownership, and no layout is used here, so it is deleted at once.
    void setLayout(log4cpp::Layout* layout) override { delete layout; }
    std::vector<std::string> messages()
    {
        // Returns a copy taken under the lock, since other threads may be logging meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    size_t countOf(const std::string& message)
    {
        size_t n = 0;
        for (const auto& m : messages()) {
            n += m == message ? 1 : 0;
        }
        return n;
    }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(event.message);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

} // namespace gentltest

namespace gentltest {

// A loaded fixture producer with its hooks, counters reset.
struct LoadedFixture {
    explicit LoadedFixture(const std::string& variant = "full")
        : producer(GenTLCpp::GenTLProducer::load(fixturePath(variant))),
          hooks(producer->getNativeProducerHandle())
    {
        // Runs after the load, so calls made while loading do not count towards a test's
        // expectations.
        hooks.reset();
    }
    // Must stay declared before hooks, whose initialiser takes the native handle from it.
    std::shared_ptr<GenTLCpp::GenTLProducer> producer;
    Hooks hooks;
};

} // namespace gentltest
