// Very deep feature trees for the tests of the walks over a module's
// features: a camera description whose categories form one long chain, and a
// way to open and close such a camera on a thread of its own.
#pragma once

#include <pthread.h>

#include <exception>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace objtest {

// Writes a description whose "Root" lists "C0", each "C<i>" lists
// "C<i + 1>", and the last one lists the integer "Gain" (value 3).
inline void writeCategoryChain(const std::string& path, int levels)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Chain\" "
           "VendorName=\"Velmarinth\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
           "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
           "ProductGuid=\"0\" VersionGuid=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "<Category Name=\"Root\"><pFeature>C0</pFeature></Category>\n";
    for (int level = 0; level < levels; ++level) {
        out << "<Category Name=\"C" << level << "\"><pFeature>";
        if (level + 1 < levels) {
            out << "C" << level + 1;
        } else {
            out << "Gain";
        }
        out << "</pFeature></Category>\n";
    }
    out << "<Integer Name=\"Gain\"><Value>3</Value><Min>0</Min><Max>10</Max></Integer>\n"
           "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Runs `work` to its end on a thread with a 1 GiB stack (address space; only
// the pages used are taken). A test that opens or closes a camera there
// checks only what its own thread does with the camera, whatever depth the
// SDK's open and close may need.
inline void runOnLargeStack(const std::function<void()>& work)
{
    struct Call {
        const std::function<void()>* work;
        std::exception_ptr error;
    } call{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(1) << 30);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* c = static_cast<Call*>(argument);
            try {
                (*c->work)();
            } catch (...) {
                c->error = std::current_exception();
            }
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        throw std::runtime_error("no thread with a large stack");
    }
    pthread_join(thread, nullptr);
    if (call.error) {
        std::rethrow_exception(call.error);
    }
}

} // namespace objtest
