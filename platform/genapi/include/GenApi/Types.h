// Enumerations, lists and handle types of the node-map interface.
#pragma once

#include <Base/GCBase.h>

#include <cstdint>
#include <vector>

namespace GenApi_3_4 {

using GenICam_3_4::gcstring;
using GenICam_3_4::gcstring_vector;
using GenICam_3_4::int64_autovector_t;
using GenICam_3_4::double_autovector_t;

// The enumerator order is also the index into the name table in Base.cpp, so a value added or
// moved here needs the same change there. The last two are markers rather than real access modes.
enum EAccessMode {
    NI,                     // not implemented
    NA,                     // not available
    WO,                     // write only
    RO,                     // read only
    RW,                     // read and write
    _UndefinedAccesMode,
    _CycleDetectAccesMode
};

// The jump to 99 rules out indexing a table with the undefined value, which is why its ToString
// uses a switch.
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };

enum ECachingMode { NoCache, WriteThrough, WriteAround, _UndefinedCachingMode };

// Values from Linear to MACAddress index a name table in Base.cpp; the undefined value has to stay
// behind them, outside the table.
enum ERepresentation {
    Linear,
    Logarithmic,
    Boolean,
    PureNumber,
    HexNumber,
    IPV4Address,
    MACAddress,
    _UndefinedRepresentation
};

enum EEndianess { BigEndian, LittleEndian, _UndefinedEndian };

enum ENameSpace { Custom, Standard, _UndefinedNameSpace };

enum EStandardNameSpace { None, IIDC, GEV, CL, USB, _UndefinedStandardNameSpace };

// Yes and No equal true and false as integers, but _UndefinedYesNo is 2 and converts to true, so
// compare with Yes explicitly.
enum EYesNo { Yes = 1, No = 0, _UndefinedYesNo = 2 };

enum ESlope { Increasing, Decreasing, Varying, Automatic, _UndefinedESlope };

enum EDisplayNotation { fnAutomatic, fnFixed, fnScientific, _UndefinedEDisplayNotation };

enum EIncMode { noIncrement, fixedIncrement, listIncrement };

enum ESign { Signed, Unsigned, _UndefinedSign };

// Indexes a name table in Base.cpp, with intfIPort as the upper bound of its range check; a new
// value after it needs a new bound too.
enum EInterfaceType {
    intfIValue = 0,
    intfIBase,
    intfIInteger,
    intfIBoolean,
    intfICommand,
    intfIFloat,
    intfIString,
    intfIRegister,
    intfICategory,
    intfIEnumeration,
    intfIEnumEntry,
    intfIPort
};

enum ELinkType {
    ctParentNodes,
    ctReadingChildren,
    ctWritingChildren,
    ctInvalidatingChildren,
    ctDependingNodes,
    ctTerminalNodes,
    ctValueChildren
};

// Callback objects compare their type with ==, not as bit flags: a combined value of 3 would match
// neither kind.
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };

enum EContentType { ContentType_Auto = 0, ContentType_Xml, ContentType_ZippedXml };

enum ECacheUsage_t { CacheUsage_Automatic = 0, CacheUsage_ForceWrite, CacheUsage_ForceRead, CacheUsage_Ignore };

struct INode;
struct IValue;
struct IEnumEntry;

using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;
using NodeList_t = node_vector;
using FeatureList_t = value_vector;
using StringList_t = gcstring_vector;

// Handle of a registered node callback (0 means none).
using CallbackHandleType = intptr_t;

// Text forms of the enumerations, as they appear in device descriptions.
struct EAccessModeClass {
    static gcstring ToString(EAccessMode Value);
    // Returns false for unknown text and then leaves *pValue as it was. pValue may be null when
    // only the validity of the text matters.
    static bool FromString(const gcstring& ValueStr, EAccessMode* pValue);
};
struct EVisibilityClass {
    static gcstring ToString(EVisibility Value);
    static bool FromString(const gcstring& ValueStr, EVisibility* pValue);
};
struct ERepresentationClass {
    static gcstring ToString(ERepresentation Value);
    static bool FromString(const gcstring& ValueStr, ERepresentation* pValue);
};
struct ECachingModeClass {
    static gcstring ToString(ECachingMode Value);
    static bool FromString(const gcstring& ValueStr, ECachingMode* pValue);
};
struct EInterfaceTypeClass {
    static gcstring ToString(EInterfaceType Value);
};

inline bool IsReadable(EAccessMode m) { return m == RO || m == RW; }
inline bool IsWritable(EAccessMode m) { return m == WO || m == RW; }
// Excludes NI alone, so the two marker values count as implemented, and as available in
// IsAvailable, though neither readable nor writable.
inline bool IsImplemented(EAccessMode m) { return m != NI; }
inline bool IsAvailable(EAccessMode m) { return m != NI && m != NA; }

} // namespace GenApi_3_4

namespace GenApi = GenApi_3_4;

#ifndef GENAPI_NAMESPACE
#define GENAPI_NAMESPACE GenApi_3_4
#endif
