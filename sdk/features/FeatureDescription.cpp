// Feature descriptions (kyrFeatureParameter) and the enumeration functions.
#include "features/FeatureAccess.h"
#include "features/Guarded.h"

#include "core/GlobalState.h"
#include "core/Log.h"
#include "core/SafeString.h"
#include "core/SecretValues.h"
#include "kyrDiscovery.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "gentl/Feature.h"
#include "gentl/GenTLException.h"

#include <cstdlib>
#include <cstring>

namespace KYR {

// ---------------------------------------------------------------- conversions

kyrFeatureType to_kyrFeatureType(GenApi::EInterfaceType type)
{
    // GenApi codes 2 to 10: integer, boolean, command, float, string,
    // register, category, enumeration, entry. Value, base and port give 0.
    static constexpr kyrFeatureType TABLE[] = {KYR_INT_TYPE,      KYR_BOOLEAN_TYPE, KYR_COMMAND,
                                               KYR_FLOAT_TYPE,    KYR_STRING_TYPE,  KYR_REGISTER,
                                               KYR_CATEGORY,      KYR_ENUMERATION_TYPE, KYR_ENUMENTRY_TYPE};
    // The table position is the GenApi code minus 2, so its order must follow the interface codes
    // exactly. Float, for example, has code 5 and reads TABLE[3], and an enumeration has code 9
    // and reads TABLE[7]. The range test keeps codes 0 and 1 from giving a negative position.
    const int code = static_cast<int>(type);
    if (code >= 2 && code <= 10) {
        return TABLE[code - 2];
    }
    return KYR_UNKNOWN_TYPE;
}

// Beginner has no case of its own: it shares the default with GenApi's undefined visibility, so a
// node without a usable visibility is shown to everyone rather than hidden.
kyrFeatureVisibility to_kyrVisibility(GenApi::EVisibility visibility)
{
    switch (visibility) {
    case GenApi::Expert: return KYR_VISIBILITY_EXPERT;
    case GenApi::Guru: return KYR_VISIBILITY_GURU;
    case GenApi::Invisible: return KYR_VISIBILITY_INVISIBLE;
    default: return KYR_VISIBILITY_BEGINNER;
    }
}

kyrAccessMode to_kyrAccessMode(GenApi::EAccessMode mode)
{
    switch (mode) {
    // Not implemented and not available are merged here, so a caller cannot tell from the record
    // whether the feature may appear later. The default takes GenApi's internal markers, such as
    // the undefined mode.
    case GenApi::NI:
    case GenApi::NA: return KYR_ACCESSMODE_NOT_AVAILABLE;
    case GenApi::WO: return KYR_ACCESSMODE_WRITE_ONLY;
    case GenApi::RO: return KYR_ACCESSMODE_READ_ONLY;
    case GenApi::RW: return KYR_ACCESSMODE_READ_WRITE;
    default: return KYR_ACCESSMODE_UNKNOWN;
    }
}

kyrDisplayNotation to_kyrDisplayNotation(const std::string& text)
{
    // The comparison is exact and case sensitive. Any other text, "fixed" in lower case included,
    // ends as automatic and is not reported as an error.
    if (text == "Fixed") {
        return KYR_NOTATION_FIXED;
    }
    if (text == "Scientific") {
        return KYR_NOTATION_SCIENTIFIC;
    }
    return KYR_NOTATION_AUTOMATIC;
}

kyrRepresentation to_kyrRepresentation(const std::string& text)
{
    // The position in this array is cast straight to kyrRepresentation, so the order must match
    // the numeric values of that enumeration. "HexNumber", for example, is found at i = 4 and
    // returns the constant with value 4. An insertion in the middle would shift the later ones.
    static const char* const NAMES[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                        "HexNumber", "IPV4Address", "MACAddress"};
    for (size_t i = 0; i < sizeof(NAMES) / sizeof(NAMES[0]); ++i) {
        if (text == NAMES[i]) {
            return static_cast<kyrRepresentation>(i);
        }
    }
    return KYR_REPRESENTATION_LINEAR;
}

// ---------------------------------------------------------------- entry lists

void filterEnumEntries(GenApi::NodeList_t& entries, bool keepUnavailable, bool keepUnimplemented)
{
    // The survivors are collected in a second list and keep their order, so positions close up.
    // With modes RO, NA, NI, the flags false/false keep the first entry, true/false keep the first
    // two, and true/true keep all three.
    GenApi::NodeList_t kept;
    kept.reserve(entries.size());
    for (GenApi::INode* entry : entries) {
        // An empty slot goes with the first test that is made; a caller that
        // keeps everything gets the list unchanged.
        if (!keepUnavailable && (entry == nullptr || !GenApi::IsAvailable(entry->GetAccessMode()))) {
            continue;
        }
        // This test matters when unavailable entries are kept: a not implemented entry also counts
        // as unavailable, so with keepUnavailable false it has already gone above.
        if (!keepUnimplemented && (entry == nullptr || !GenApi::IsImplemented(entry->GetAccessMode()))) {
            continue;
        }
        kept.push_back(entry);
    }
    entries.swap(kept);
}

// Finds the entry by pointer identity, not by name or value, so the list must come from the same
// node map as the entry. An empty entry pointer matches the first empty slot of the list.
uint32_t getEnumEntryIndex(const GenApi::CEnumEntryPtr& entry, const GenApi::NodeList_t& entries)
{
    GenApi::IEnumEntry* wanted = entry.IsValid() ? static_cast<GenApi::IEnumEntry*>(entry) : nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        GenApi::INode* slot = entries[i];
        // The list holds INode pointers while the entry is an IEnumEntry, so the slot is cast to
        // the same interface before the addresses are compared. A slot of another kind casts to
        // null, and the test on wanted keeps that null from matching an empty entry pointer.
        GenApi::IEnumEntry* asEntry = slot != nullptr ? dynamic_cast<GenApi::IEnumEntry*>(slot) : nullptr;
        if (slot == nullptr ? wanted == nullptr : asEntry == wanted && wanted != nullptr) {
            return static_cast<uint32_t>(i);
        }
    }
    return 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- descriptions

namespace {

// Reads the limits, the increment and the value separately, so one failing read still leaves the
// others in the record. The result is chosen at the end: the error of the value goes first, and a
// failed limit or increment gives KYR_ERR_UNKNOWN only when the value itself was read.
void describeInteger(kyrFeatureParameter* record, const GenApi::CNodePtr& node, kyrErr& result)
{
    GenApi::CIntegerPtr integer(node);
    if (!integer.IsValid()) {
        // With an empty pointer nothing can be read; the call is made for its error code, so that
        // this case reports the same as a failed value read elsewhere.
        result = getFeatureVal(integer, record->valueInt);
        return;
    }
    bool limitFailed = false;
    try {
        record->minimumInt = integer->GetMin();
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get feature minimum! Error: " << e.GetDescription();
        limitFailed = true;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get feature minimum! Error: " << e.what();
        limitFailed = true;
    }
    try {
        record->maximumInt = integer->GetMax();
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get feature maximum! Error: " << e.GetDescription();
        limitFailed = true;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get feature maximum! Error: " << e.what();
        limitFailed = true;
    }
    bool incrementFailed = false;
    try {
        record->incrementInt = integer->GetInc();
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get feature increment! Error: " << e.GetDescription();
        incrementFailed = true;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get feature increment! Error: " << e.what();
        incrementFailed = true;
    }
    // The value is read even after a failed limit or increment, because its error is the one
    // reported first and because the record should still carry the value when it can be had.
    const kyrErr valueErr = getFeatureVal(integer, record->valueInt);
    if (incrementFailed) {
        result = valueErr != KYR_SUCCESS ? valueErr : KYR_ERR_UNKNOWN;
        return;
    }
    if (valueErr != KYR_SUCCESS) {
        result = valueErr;
    } else if (limitFailed) {
        result = KYR_ERR_UNKNOWN;
    } else {
        // The valid value set is asked for only when every earlier read has worked, and its own
        // error then becomes the result. Otherwise the count and the values in the record stay as
        // they were.
        result = getValidValueSet(integer, record->validValueCount, record->validValues);
    }
}

// All four reads are made whatever the earlier ones return, so the record gets as much as
// possible. On success the result is left alone, which relies on the caller having set it to
// KYR_SUCCESS.
void describeFloat(kyrFeatureParameter* record, const GenApi::CNodePtr& node, kyrErr& result)
{
    GenApi::CFloatPtr number(node);
    const kyrErr minErr = getFeatureMin(number, record->minimumFloat);
    const kyrErr maxErr = getFeatureMax(number, record->maximumFloat);
    const kyrErr incErr = getFeatureInc(number, record->incrementFloat);
    const kyrErr valueErr = getFeatureVal(number, record->valueFloat);
    // The order of this list is the order of importance: if both the value and the minimum fail,
    // the code of the value is returned. A failed minimum shows only when the other three reads
    // succeeded.
    for (kyrErr err : {valueErr, incErr, maxErr, minErr}) {
        if (err != KYR_SUCCESS) {
            result = err;
            return;
        }
    }
}

void describeString(kyrFeatureParameter* record, const GenApi::CNodePtr& node, kyrErr& result)
{
    GenApi::CStringPtr text(node);
    try {
        // The two false arguments switch off verification and allow the node map's cache, so a
        // description does not force a fresh read from the device.
        boundedCopy(record->valueString, text->GetValue(false, false).c_str());
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get feature value! Error: " << e.GetDescription();
        result = KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get feature value! Error: " << e.what();
        result = gcErrToKYRErr(e.errorCode);
    }
    // The length is read in its own try block, so it is still filled in when the text could not be
    // read. If both fail, KYR_ERR_UNKNOWN from here replaces the more precise code set above.
    try {
        record->maximumStringLength = text->GetMaxLength();
    } catch (const GenICam::GenericException& e) {
        KLOG_WARNING << "Failed to get max string length! Error: " << e.GetDescription();
        result = KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Failed to get max string length! Error: " << e.what();
        result = KYR_ERR_UNKNOWN;
    }
}

// Works in two independent steps, first the integer value, then the entry count and the current
// entry's name. A later failure replaces an earlier code, but a later success does not clear it.
void describeEnumeration(kyrFeatureParameter* record, const GenApi::CNodePtr& node, kyrErr& result)
{
    GenApi::CEnumerationPtr enumeration(node);
    if (record->accessMode != KYR_ACCESSMODE_WRITE_ONLY) {
        try {
            record->valueInt = enumeration->GetIntValue(false, false);
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to get feature value! Error: " << e.GetDescription();
            result = KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to get feature value! Error: " << e.what();
            result = gcErrToKYRErr(e.errorCode);
        }
    }
    try {
        GenApi::NodeList_t entries;
        enumeration->GetEntries(entries);
        filterEnumEntries(entries, false, false);
        // The count covers the available entries and is stored before the current entry is asked
        // for, so it stays in the record when that step fails. It is counted as
        // kyrGetFeatureEnumEntryCount does it.
        record->enumCounter = static_cast<uint32_t>(entries.size());
        GenApi::IEnumEntry* current = enumeration->GetCurrentEntry(false, false);
        if (current != nullptr) {
            boundedCopy(record->valueString, current->GetSymbolic().c_str());
        } else {
            KLOG_ERROR << "Could not get current enum entry for enumeration! Possibly an error in the XML feature node.";
            result = KYR_ERR_INVALID_PARAMETER;
        }
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get current enum feature entry! Error: " << e.GetDescription();
        result = KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get current enum feature entry! Error: " << e.what();
        result = gcErrToKYRErr(e.errorCode);
    }
}

// Adds the display hints from the module's feature list, which is separate from the GenApi node.
// They are extras: a failed lookup or unknown name ends quietly without touching the result. The
// lookup uses record->name, so the name must be filled in before. An empty text leaves its field
// as the caller had it.
void describeDisplay(kyrFeatureParameter* record, kyrHandle handle, kyrModuleLevel level)
{
    std::shared_ptr<GenTLCpp::Feature> feature;
    if (getFeatureFromModule(handle, record->name, level, feature) != KYR_SUCCESS || !feature) {
        return;
    }
    const std::string notation = feature->getDisplayNotation();
    if (!notation.empty()) {
        record->displayNotation = to_kyrDisplayNotation(notation);
    }
    // The text is parsed as a decimal number and cut to one byte: "6" gives 6, "-1" becomes 0xFF
    // and so -1 again, while "300" would give 44. A text without digits gives 0.
    const std::string precision = feature->getDisplayPrecision();
    if (!precision.empty()) {
        // Low 8 bits, as the record holds one byte.
        record->displayPrecision = static_cast<int8_t>(std::strtol(precision.c_str(), nullptr, 10) & 0xFF);
    }
    const std::string unit = feature->getUnit();
    if (!unit.empty()) {
        boundedCopy(record->valueUnit, unit.c_str());
    }
    const std::string representation = feature->getRepresentation();
    if (!representation.empty()) {
        record->representation = to_kyrRepresentation(representation);
    }
}

} // namespace

// Fills the record in three stages: the common part for every node, the value part by interface
// type, and the display hints. Failed value reads are logged and turned into a result code while
// the rest is still filled in; exceptions from the common part pass to the caller.
kyrErr nodeToFeatureParameter(kyrFeatureParameter* record, const GenApi::CNodePtr& node, kyrHandle handle,
                              kyrModuleLevel level)
{
    if (record == nullptr || !node.IsValid()) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    const GenApi::EInterfaceType principal = node->GetPrincipalInterfaceType();
    record->isFeature = node->IsFeature();
    record->type = to_kyrFeatureType(principal);
    record->visibility = to_kyrVisibility(node->GetVisibility());
    record->accessMode = to_kyrAccessMode(node->GetAccessMode());
    const GenICam::gcstring name = node->GetName(false);
    boundedCopy(record->name, name.c_str());
    const GenICam::gcstring displayName = node->GetDisplayName();
    // A node without a display name is shown under its feature name, so the field is not left
    // blank for a named node.
    boundedCopy(record->displayName, displayName.empty() ? name.c_str() : displayName.c_str());
    boundedCopy(record->tooltip, node->GetToolTip().c_str());
    kyrIsModuleLittleEndian(handle, level, &record->isLittleEndian);

    // Not available now, or not a feature at all (ports, internal
    // registers): the common part only.
    if (record->accessMode < KYR_ACCESSMODE_READ_ONLY) {
        // The test depends on the numeric order of the kyrAccessMode constants, so renumbering
        // them would change which nodes stop here. Stopping is a success, because a feature that
        // is unavailable now still has a valid description.
        return KYR_SUCCESS;
    }
    // Enumeration entries are let through even if they are not marked as features, since
    // enumEntryNodeToFeatureParameter relies on this function to fill in their value and symbolic
    // name.
    if (!record->isFeature && record->type != KYR_ENUMENTRY_TYPE) {
        return KYR_SUCCESS;
    }

    kyrErr result = KYR_SUCCESS;
    // Values of write-only nodes cannot be read, so the whole switch is skipped for them and the
    // result stays KYR_SUCCESS. Categories and commands reach the default and have no value part.
    if (record->accessMode != KYR_ACCESSMODE_WRITE_ONLY) {
        switch (principal) {
        case GenApi::intfIInteger: describeInteger(record, node, result); break;
        case GenApi::intfIBoolean: {
            GenApi::CBooleanPtr flag(node);
            // The record has no field of its own for a boolean here; the int64_t overload of
            // getFeatureVal puts it in valueInt.
            result = getFeatureVal(flag, record->valueInt);
            break;
        }
        case GenApi::intfIFloat: describeFloat(record, node, result); break;
        case GenApi::intfIString: describeString(record, node, result); break;
        case GenApi::intfIEnumEntry:
            try {
                GenApi::CEnumEntryPtr entry(node);
                record->valueInt = entry->GetValue();
                boundedCopy(record->valueString, entry->GetSymbolic().c_str());
            } catch (const GenICam::GenericException& e) {
                KLOG_ERROR << "Failed to get feature value! Error: " << e.GetDescription();
                result = KYR_ERR_UNKNOWN;
            }
            break;
        case GenApi::intfIRegister:
            try {
                GenApi::CRegisterPtr reg(node);
                record->featureRegAddress = reg->GetAddress();
                record->featureRegLength = reg->GetLength();
            } catch (const GenICam::GenericException& e) {
                KLOG_ERROR << "Failed to get feature value! Error: " << e.GetDescription();
                result = KYR_ERR_UNKNOWN;
            }
            break;
        default: break;
        }
    }
    // Enumerations are handled outside the switch so that write-only ones also get their entry
    // count; describeEnumeration skips the integer value for those itself.
    if (principal == GenApi::intfIEnumeration) {
        describeEnumeration(record, node, result);
    }
    // The hints are added even when a value read failed, and the earlier result is returned
    // unchanged.
    describeDisplay(record, handle, level);
    return result;
}

kyrErr enumEntryNodeToFeatureParameter(kyrHandle handle, const GenApi::CEnumEntryPtr& entry, const char* featureName,
                                       kyrFeatureParameter* record, int8_t index, kyrModuleLevel level)
{
    if (!entry.IsValid()) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    GenApi::CNodePtr node(entry->GetNode());
    // Tested before anything is written, so for an unavailable entry the record stays as the
    // caller passed it.
    if (!GenApi::IsAvailable(entry->GetAccessMode())) {
        KLOG_DEBUG << "Enum entry not available! Feature: " << textForLog(featureName)
                   << " Enum name: " << node->GetName(false).c_str();
        return KYR_ERR_NOT_FOUND;
    }
    const kyrErr result = nodeToFeatureParameter(record, node, handle, level);
    // The index is written after the description, whatever that returned, because
    // nodeToFeatureParameter does not set it. The record must therefore not be null; the exported
    // callers check this first.
    record->enumIndex = index;
    return result;
}

kyrErr getEnumEntriesForFeature(kyrHandle handle, const char* name, GenApi::NodeList_t& entries, kyrModuleLevel level)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (name == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        GenApi::CEnumerationPtr enumeration;
        const kyrErr err = genGetNode(handle, name, enumeration, level);
        // The pointer decides, not the code: whatever the reason for an empty pointer, the caller
        // gets KYR_ERR_NOT_FOUND. Until this point the caller's list has not been changed.
        if (!enumeration.IsValid()) {
            KLOG_WARNING << "Failed to get feature node for parameter: " << name << ". Node was empty.";
            return KYR_ERR_NOT_FOUND;
        }
        entries.clear();
        enumeration->GetEntries(entries);
        filterEnumEntries(entries, false, false);
        return err;
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get enumeration entry value! Error: " << e.GetDescription();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "GenTL exception has been thrown: " << e.what();
    } catch (...) {
        KLOG_ERROR << "Unknown exception has been thrown";
    }
    // Reached after any of the three handlers. GenTL errors are not converted to their own code
    // here, unlike in kyrGetFeatureParameter.
    return KYR_ERR_UNKNOWN;
}

// ---------------------------------------------------------------- exported functions

extern "C" {

kyrErr kyrGetFeatureParameter(kyrHandle handle, const char* name, kyrFeatureParameter* parameter, kyrModuleLevel level)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (name == nullptr || parameter == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // nodeToFeatureParameter and describeDisplay leave fields untouched when they have nothing to
    // say, so the zeros written here are what the caller sees for them. Clearing before the lookup
    // also gives a zeroed record when the name is not found.
    std::memset(parameter, 0, sizeof(*parameter));
    try {
        GenApi::CNodePtr node;
        const kyrErr err = genGetNode(handle, name, node, level);
        if (!node.IsValid()) {
            return err != KYR_SUCCESS ? err : KYR_ERR_NOT_FOUND;
        }
        parameter->isFeature = node->IsFeature();
        return nodeToFeatureParameter(parameter, node, handle, level);
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Caught GenTL exception. Failed to get feature parameter! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Caught GeniCam exception. Failed to get feature parameter! Error: " << e.GetDescription();
        return KYR_ERR_UNKNOWN;
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to get feature parameter! Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        return KYR_ERR_UNKNOWN;
    }
}

kyrErr kyrSetFeatureEnum(kyrHandle handle, const char* name, const char* entry, kyrModuleLevel level)
{
    return guarded("Failed to set enumeration parameter!", [&] {
        GenApi::CEnumerationPtr enumeration;
        if (!isEnumerationFeature(handle, name, enumeration, level)) {
            return KYR_ERR_NOT_FOUND;
        }
        try {
            // The entry is given by symbolic name and written by its integer value. A null name
            // skips the search and is reported like an unknown one, with "(null)" in the log.
            GenApi::IEnumEntry* found =
                entry != nullptr ? enumeration->GetEntryByName(GenICam::gcstring(entry)) : nullptr;
            if (found == nullptr) {
                // isSecretWrite judges by the lookup this thread made last, so no other feature
                // lookup may come between isEnumerationFeature and this call.
                const bool secret = isSecretWrite(name, enumeration->GetNode());
                KLOG_ERROR << "Failed to set enumeration parameter to entry! Parameter: " << name
                           << shownValue(secret, ", Entry value: ", textForLog(entry)) << " Error: Enum entry not found!";
                return KYR_ERR_NOT_FOUND;
            }
            // The true argument turns on GenApi's verification, so a node that is not writable
            // raises an exception, which the handlers below turn into a result code.
            enumeration->SetIntValue(found->GetValue(), true);
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            const bool secret = isSecretWrite(name, enumeration->GetNode());
            // The exception text is filtered along with the value, as GenApi messages can quote
            // the value that was refused.
            KLOG_ERROR << "Failed to set parameter! Parameter: " << name
                       << shownValue(secret, ", Value: ", textForLog(entry))
                       << " Error: " << shownFailure(secret, e.GetDescription(), KYR_ERR_UNKNOWN);
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            const kyrErr code = gcErrToKYRErr(e.errorCode);
            const bool secret = isSecretWrite(name, enumeration->GetNode());
            KLOG_ERROR << "Failed to set parameter! Parameter: " << name
                       << shownValue(secret, ", Value: ", textForLog(entry)) << " Error: " << shownFailure(secret, e.what(), code);
            return code;
        }
    });
}

kyrErr kyrGetFeatureEnum(kyrHandle handle, const char* name, kyrFeatureParameter* parameter, kyrModuleLevel level)
{
    return guarded("Failed to get enumeration feature value!", [&] {
        if (parameter == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenApi::CEnumerationPtr enumeration;
        const kyrErr err = genGetNode(handle, name, enumeration, level);
        if (!enumeration.IsValid()) {
            return err != KYR_SUCCESS ? err : KYR_ERR_NOT_FOUND;
        }
        try {
            // With feature caching disabled the current entry is read past the node map's cache,
            // so a change made by the device itself is seen.
            const bool ignoreCache = GlobalState::getInstance()->isFeatureCachingDisabled();
            GenApi::CEnumEntryPtr current(enumeration->GetCurrentEntry(false, ignoreCache));
            if (!current.IsValid()) {
                return KYR_ERR_NOT_FOUND;
            }
            GenApi::NodeList_t all;
            enumeration->GetEntries(all);
            const uint32_t position = getEnumEntryIndex(current, all);
            return enumEntryNodeToFeatureParameter(handle, current, name, parameter, static_cast<int8_t>(position),
                                                   level);
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to get enumeration feature value! Parameter: " << name << " Error: "
                       << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        }
    });
}

kyrErr kyrGetFeatureEnumEntryByName(kyrHandle handle, const char* name, const char* entry,
                                    kyrFeatureParameter* parameter, kyrModuleLevel level)
{
    return guarded("Failed getting enum entry!", [&] {
        if (entry == nullptr || parameter == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        std::memset(parameter, 0, sizeof(*parameter));
        GenApi::NodeList_t entries;
        const kyrErr err = getEnumEntriesForFeature(handle, name, entries, level);
        // A null name has already been refused by getEnumEntriesForFeature, so the log records
        // further down can print it without textForLog.
        if (err != KYR_SUCCESS) {
            return err;
        }
        try {
            // The index counts the available entries only. If A and C are available and B is not,
            // C gets index 1, which is also the index under which kyrGetFeatureEnumEntryByIndex
            // finds it while availability stays the same.
            for (size_t i = 0; i < entries.size(); ++i) {
                GenApi::INode* node = entries[i];
                if (node == nullptr || node->GetPrincipalInterfaceType() != GenApi::intfIEnumEntry) {
                    continue;
                }
                GenApi::CEnumEntryPtr candidate(node);
                // The symbolic name must match exactly, upper and lower case included.
                if (candidate.IsValid() && candidate->GetSymbolic() == entry) {
                    return enumEntryNodeToFeatureParameter(handle, candidate, name, parameter,
                                                           static_cast<int8_t>(i), level);
                }
            }
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed getting enum entry! Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed getting enum entry! Error: " << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        }
        KLOG_ERROR << "Enum entry not found for provided name! Feature: " << name << " Enum name: " << entry;
        return KYR_ERR_NOT_FOUND;
    });
}

kyrErr kyrGetFeatureEnumEntryByIndex(kyrHandle handle, const char* name, int32_t index, kyrFeatureParameter* parameter,
                                     kyrModuleLevel level)
{
    return guarded("Failed getting enum entry!", [&] {
        if (parameter == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        std::memset(parameter, 0, sizeof(*parameter));
        GenApi::NodeList_t entries;
        const kyrErr err = getEnumEntriesForFeature(handle, name, entries, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // Valid indexes run from 0 to the number of available entries minus 1. With three entries,
        // 2 is accepted, while 3 and -1 give KYR_ERR_INVALID_PARAMETER; an unknown name in the
        // function above gives KYR_ERR_NOT_FOUND instead.
        if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
            GenApi::CEnumEntryPtr candidate(entries[static_cast<size_t>(index)]);
            return enumEntryNodeToFeatureParameter(handle, candidate, name, parameter, static_cast<int8_t>(index),
                                                   level);
        }
        KLOG_ERROR << "Enum entry not found for provided index! Feature: " << name << " Enum index: " << index;
        return KYR_ERR_INVALID_PARAMETER;
    });
}

// Counts the available entries, which gives the upper bound for kyrGetFeatureEnumEntryByIndex. The
// count is set to 0 before the lookup, so a caller that ignores the error code loops over nothing.
kyrErr kyrGetFeatureEnumEntryCount(kyrHandle handle, const char* name, uint32_t* count, kyrModuleLevel level)
{
    return guarded("Failed to count enum entries!", [&] {
        if (count == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        *count = 0;
        GenApi::NodeList_t entries;
        const kyrErr err = getEnumEntriesForFeature(handle, name, entries, level);
        if (err == KYR_SUCCESS) {
            *count = static_cast<uint32_t>(entries.size());
        }
        return err;
    });
}

} // extern "C"

} // namespace KYR
