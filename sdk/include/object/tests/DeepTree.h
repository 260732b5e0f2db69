// Camera descriptions whose categories are no ordinary tree, for the tests
// of the walks over a module's features: one long chain of categories, and
// the nine-line description whose only category lists itself. The tests
// open such cameras on their own thread: no walk may need a stack that
// grows with the depth of the description.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

namespace objtest {

inline const char* descriptionHeader()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Chain\" "
           "VendorName=\"Velmarinth\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
           "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
           "ProductGuid=\"0\" VersionGuid=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
}

// Writes a description whose "Root" lists "C0", each "C<i>" lists
// "C<i + 1>", and the last one lists the integer "Gain" (value 3).
inline void writeCategoryChain(const std::string& path, int levels)
{
    std::ofstream out(path);
    out << descriptionHeader() << "<Category Name=\"Root\"><pFeature>C0</pFeature></Category>\n";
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

// Writes a description whose only category, "Root", lists itself.
inline void writeSelfListingCategory(const std::string& path)
{
    std::ofstream out(path);
    out << descriptionHeader()
        << "<Category Name=\"Root\">\n<pFeature>Root</pFeature>\n</Category>\n<Port Name=\"Device\"/>\n"
           "</RegisterDescription>\n";
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace objtest
