/*
 * Loads test data and builds node maps from description text: the path from dataPath suits
 * readFile, and makeMap takes the XML itself, not a path.
 */
#pragma once

#include <GenApi/GenApi.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

inline std::string readFile(const std::string& path)
{
    /* A file that cannot be opened gives an empty string, not an error. */
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string dataPath(const std::string& name)
{
    const char* dir = std::getenv("KYR_TEST_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/data/" + name;
}

inline std::unique_ptr<GenApi::INodeMap> makeMap(const std::string& xml,
                                                 GenApi::ECacheUsage_t usage = GenApi::CacheUsage_Automatic)
{
    GenApi::CNodeMapFactory factory(xml, usage, false);
    return std::unique_ptr<GenApi::INodeMap>(factory.CreateNodeMap("Device", true));
}
