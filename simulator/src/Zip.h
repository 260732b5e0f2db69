#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kyrsim {
// A zip archive, built in memory, holding one entry.
std::vector<uint8_t> zipOneFile(const std::string &entryName, const std::string &content);
}
