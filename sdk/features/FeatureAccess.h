// Internal road from (handle, feature name, module level) to a GenApi node,
// and the typed readers and writers built on it. The exported kyr* feature
// functions are thin wrappers over these; the SDK's own hooks, the legacy and
// acquisition functions use them directly.
#pragma once

#include "kyrTypes.h"

#include <GenApi/GenApi.h>

#include <memory>
#include <string>

namespace GenTLCpp {
class Feature;
class FeatureList;
} // namespace GenTLCpp

namespace KYR {

// ---------------------------------------------------------------- lookup

// The untyped node of a name. Level 3 takes the handle as a device handle and
// looks in the remote device's node map; every other level walks up from the
// handle's module to the module of that level and looks in its own map.
// -100 not initialised, -105 handle 0 or null name, -104 unknown handle /
// unreachable level (and unknown name at level 3), -200 unknown name at the
// other levels, -102 closed module, gcErrToKYRErr of a GenTL error.
kyrErr getBaseNode(kyrHandle handle, const char* name, GenApi::CNodePtr& node, kyrModuleLevel level);

// The node narrowed to one GenApi interface; -105 (with an error record)
// when the node has another interface. The pointer is empty on any failure.
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CNodePtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CIntegerPtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CFloatPtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CStringPtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CRegisterPtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CEnumerationPtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CBooleanPtr& node, kyrModuleLevel level);
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CCommandPtr& node, kyrModuleLevel level);

// True when the name resolves to an enumeration node; the pointer is then set.
bool isEnumerationFeature(kyrHandle handle, const char* name, GenApi::CEnumerationPtr& node, kyrModuleLevel level);

// Whether a write of the feature `name` that this thread has just looked up
// carries a secret (see writeCarriesSecret: the node map is the one of the
// lookup); `node` is what the name resolved to, null when nothing. For the
// records of the write.
bool isSecretWrite(const char* name, GenApi::INode* node);

// ---------------------------------------------------------------- values

// Typed reads: -104 when no node of the type is found, -112 when it is not
// readable, -200 / gcErrToKYRErr when the node map or the producer fails.
// Reads bypass the node map's cache while feature caching is disabled.
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, bool* value, kyrModuleLevel level);
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, int64_t* value, kyrModuleLevel level);
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, double* value, kyrModuleLevel level);
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, GenICam::gcstring* value, kyrModuleLevel level);

// Typed writes with verification: the value goes to the node map unchanged
// (no clamping, no rounding); -112 when the node is not writable.
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, bool value, kyrModuleLevel level);
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, int64_t value, kyrModuleLevel level);
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, double value, kyrModuleLevel level);
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level);

// ---------------------------------------------------------------- feature lists

// The feature list of the addressed module (level 3: the remote device's).
kyrErr getFeatureListForModule(kyrHandle handle, kyrModuleLevel level, std::shared_ptr<GenTLCpp::FeatureList>& list);
// One feature of that list; the pointer stays empty for an unknown name
// while the result is still the list's (0): test the pointer.
kyrErr getFeatureFromModule(kyrHandle handle, const char* name, kyrModuleLevel level,
                            std::shared_ptr<GenTLCpp::Feature>& feature);

// ---------------------------------------------------------------- description readers

kyrErr getFeatureVal(const GenApi::CIntegerPtr& node, int64_t& value);
kyrErr getFeatureVal(const GenApi::CBooleanPtr& node, int64_t& value);
kyrErr getFeatureVal(const GenApi::CFloatPtr& node, double& value);
kyrErr getFeatureMin(const GenApi::CFloatPtr& node, double& value);
kyrErr getFeatureMax(const GenApi::CFloatPtr& node, double& value);
kyrErr getFeatureInc(const GenApi::CFloatPtr& node, double& value);
// At most KYR_MAX_VALID_VALUES values; more give -116 and a count of 0.
kyrErr getValidValueSet(const GenApi::CIntegerPtr& node, uint64_t& count, int64_t* values);

// ---------------------------------------------------------------- conversions

kyrFeatureType to_kyrFeatureType(GenApi::EInterfaceType type);
kyrFeatureVisibility to_kyrVisibility(GenApi::EVisibility visibility);
kyrAccessMode to_kyrAccessMode(GenApi::EAccessMode mode);
kyrDisplayNotation to_kyrDisplayNotation(const std::string& text);
kyrRepresentation to_kyrRepresentation(const std::string& text);

// ---------------------------------------------------------------- descriptions and entries

// Fills the record from a node (the record is not cleared first).
kyrErr nodeToFeatureParameter(kyrFeatureParameter* record, const GenApi::CNodePtr& node, kyrHandle handle,
                              kyrModuleLevel level);
kyrErr enumEntryNodeToFeatureParameter(kyrHandle handle, const GenApi::CEnumEntryPtr& entry, const char* featureName,
                                       kyrFeatureParameter* record, int8_t index, kyrModuleLevel level);
// The available entries of a named enumeration.
kyrErr getEnumEntriesForFeature(kyrHandle handle, const char* name, GenApi::NodeList_t& entries, kyrModuleLevel level);
// Removes, in place, null entries and entries that are not available (unless
// keepUnavailable), then null and not implemented ones (unless keepUnimplemented).
void filterEnumEntries(GenApi::NodeList_t& entries, bool keepUnavailable, bool keepUnimplemented);
// Position of the entry in the list, 0xFFFFFFFF when absent.
uint32_t getEnumEntryIndex(const GenApi::CEnumEntryPtr& entry, const GenApi::NodeList_t& entries);

// Texts for log records: a null text prints as "(null)".
inline const char* textForLog(const char* text)
{
    return text != nullptr ? text : "(null)";
}

} // namespace KYR
