#pragma once
// The control hooks of the injecting producer (KYRInject.h) for tests: binds
// them on the KYRInject.cti that the process has loaded (through the SDK, or
// through GenTLCpp::GenTLProducer), and clears its faults when it goes, so
// that nothing slows the test's own teardown.

#include "KYRInject.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace inject {

class Injector {
public:
    // `file`: the loaded injecting producer.
    explicit Injector(const std::string& file)
    {
        library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library_ == nullptr) {
            throw std::runtime_error("the injecting producer is not loaded: " + file);
        }
        bind(setFault_, "KYRInject_SetFault");
        bind(reset_, "KYRInject_Reset");
        bind(counters_, "KYRInject_GetCounters");
        bind(running_, "KYRInject_Running");
        reset_();
    }
    ~Injector()
    {
        reset_();
        dlclose(library_);
    }
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    void setFault(const std::string& name, int64_t value, uint64_t count = 0) const
    {
        if (setFault_(name.c_str(), value, count) != 0) {
            throw std::runtime_error("the injecting producer knows no fault " + name);
        }
    }
    void reset() const { reset_(); }
    KYRInjectCounters counters() const
    {
        KYRInjectCounters c{};
        counters_(&c);
        return c;
    }
    uint64_t running(const std::string& function) const { return running_(function.c_str()); }

private:
    template <class T> void bind(T& entry, const char* name)
    {
        entry = reinterpret_cast<T>(dlsym(library_, name));
        if (entry == nullptr) {
            throw std::runtime_error(std::string("injecting producer hook missing: ") + name);
        }
    }

    void* library_ = nullptr;
    PKYRInject_SetFault setFault_ = nullptr;
    PKYRInject_Reset reset_ = nullptr;
    PKYRInject_GetCounters counters_ = nullptr;
    PKYRInject_Running running_ = nullptr;
};

} // namespace inject
