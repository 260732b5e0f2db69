// Parsed device description shared by a factory and the node maps built from it.
#pragma once

#include <GenApi/Interfaces.h>

#include <pugixml.hpp>

#include <memory>
#include <string>

namespace GenApi_3_4 {
namespace detail {

struct ParsedDescription {
    std::string text;          // the XML text, kept for error positions
    pugi::xml_document doc;    // parsed from text
};

// Parses XML text; raises GenericException with the position of the first
// error on malformed input.
std::shared_ptr<const ParsedDescription> parseDescription(std::string text);

// Builds the node map of a parsed description; raises GenericException on
// inconsistent descriptions.
INodeMap* buildNodeMap(std::shared_ptr<const ParsedDescription> description, const gcstring& deviceName,
                       bool suppressStrings = false);

// Line number (1-based) of a byte offset in the text.
size_t lineOfOffset(const std::string& text, ptrdiff_t offset);

} // namespace detail
} // namespace GenApi_3_4
