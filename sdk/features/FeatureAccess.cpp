// Node lookup and typed feature access.
#include "features/FeatureAccess.h"
#include "features/Guarded.h"

#include "core/GlobalState.h"
#include "core/HandleMap.h"
#include "core/Log.h"
#include "core/SafeString.h"
#include "core/SecretValues.h"
#include "features/SecretNodes.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "gentl/Feature.h"
#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/LookupEpoch.h"
#include "gentl/TLDevice.h"
#include "gentl/TLModule.h"

#include <algorithm>
#include <sstream>

namespace KYR {

// Declared ahead of its definition because genGetTyped, in the unnamed namespace below, calls it
// while its body needs the lease helpers that come later. The definition must stay in the same
// enclosing namespace, outside the unnamed one, or calls would be ambiguous.
kyrErr findNode(kyrHandle handle, const char* name, GenApi::INode*& node, kyrModuleLevel level);

namespace {

// A node lives as long as its node map. Another thread may close the device
// (and drop its map) between a lookup and the use of the node, so the map of
// the last lookup stays leased to the looking-up thread until its next
// lookup. A node of a closed device then fails cleanly on its port.
//
// The lease also remembers which handle and level led to the map, and the
// lookup epoch seen before that lookup: while no handle has been let go of
// and no feature list replaced or dropped since, the same handle and level
// lead to the same map, and the next lookup on them asks the map for the
// node at once, without the handle table, the module and their locks (which
// every thread reading a feature would otherwise contend for).
struct NodeMapLease {
    // Handle and level form the key of the remembered map. They mean something only while epoch is
    // not 0, so a fresh thread's default values never count as a match.
    kyrHandle handle = KYR_EMPTY_HANDLE;
    kyrModuleLevel level = KYR_UNKNOWN_MODULE;
    uint64_t epoch = 0; // 0: nothing remembered
    GenTLCpp::NodeMapRef map;
};
// One lease per thread, so it is read and replaced without a lock. A thread that makes no further
// lookup keeps its last map alive until the thread ends. A new lookup that reaches a module
// replaces the map, so a node pointer from an earlier lookup must not be used after it.
thread_local NodeMapLease t_nodeMapLease;

// Gets the plain node behind a typed pointer for the secret check, which takes an INode. The
// validity test comes first because dereferencing an empty GenApi pointer throws, and this helper
// also runs inside catch blocks.
template <class Ptr> GenApi::INode* nodeOf(const Ptr& node)
{
    return node.IsValid() ? node->GetNode() : nullptr;
}

// Asked anew for each read rather than stored. The answer is handed to GetValue as its
// ignore-cache argument, so true makes the read go past the cached value.
bool cachingDisabled()
{
    return GlobalState::getInstance()->isFeatureCachingDisabled();
}

// Takes the IValue base so that one helper serves integer, boolean and float pointers. A null
// value or a value without a node gives an empty name, which lets the error records be written
// without another failure.
std::string nodeNameOf(GenApi::IValue* value)
{
    GenApi::INode* node = value != nullptr ? value->GetNode() : nullptr;
    return node != nullptr ? std::string(node->GetName(false).c_str()) : std::string();
}

// Value texts of the write records.
std::string valueText(bool value) { return value ? "1" : "0"; }
std::string valueText(int64_t value) { return std::to_string(value); }
// This overload is needed even though its body is short: without it a text pointer would convert
// to bool, and each non-null text would be recorded as "1".
std::string valueText(const char* value) { return textForLog(value); }
// The stream's default format keeps six significant digits and small numbers stay visible:
// 0.0000001 becomes "1e-07", where std::to_string would give "0.000000". The text serves the log
// alone; the node receives the unrounded double.
std::string valueText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Finds the node once and narrows it to the requested interface. The caller's pointer is assigned
// only at the very end, so after any failure it is empty, and callers may test either the result
// or IsValid().
template <class Ptr>
kyrErr genGetTyped(kyrHandle handle, const char* name, Ptr& node, kyrModuleLevel level)
{
    node.Release();
    GenApi::INode* base = nullptr;
    const kyrErr err = findNode(handle, name, base, level);
    // A lookup error is passed on as it is; a success without a node is turned into
    // KYR_ERR_NOT_FOUND, so that KYR_SUCCESS from here means a usable pointer.
    if (err != KYR_SUCCESS || base == nullptr) {
        return err != KYR_SUCCESS ? err : KYR_ERR_NOT_FOUND;
    }
    // The constructor does the interface cast. A node of another kind, such as a float asked for
    // as an integer, leaves the pointer invalid and ends in KYR_ERR_INVALID_PARAMETER, distinct
    // from an unknown name. The record may print name directly, since findNode has already refused
    // a null one.
    Ptr typed(base);
    if (!typed.IsValid()) {
        KLOG_ERROR << "Node for parameter was found but of different type than requested! Parameter: " << name
                   << " - GenApi node type (int): " << static_cast<int>(base->GetPrincipalInterfaceType());
        return KYR_ERR_INVALID_PARAMETER;
    }
    node = typed;
    return KYR_SUCCESS;
}

// Shared body of the typed reads.
template <class Ptr, class T>
kyrErr readValue(kyrHandle handle, const char* name, T* out, kyrModuleLevel level)
{
    Ptr node;
    // The lookup's result is not kept: whatever the reason for an empty node, including a type
    // mismatch or an uninitialized library, the caller of a typed read gets KYR_ERR_NOT_FOUND. The
    // name can still be null at this point, hence textForLog in the record.
    genGetNode(handle, name, node, level);
    if (!node.IsValid()) {
        KLOG_WARNING << "Failed to get parameter! Parameter: " << textForLog(name)
                     << " Error: Feature node was not found!";
        return KYR_ERR_NOT_FOUND;
    }
    // Fetched before the try so that the same setting applies to the one read below. On a failed
    // read *out keeps its old content, because GetValue throws before the assignment takes place.
    const bool ignoreCache = cachingDisabled();
    try {
        // The read asks the access mode itself: a cached value comes without
        // the node map's lock (readers of one map do not wait for each
        // other), anything else under it. Only a refused read asks the
        // access mode again, to tell a node that cannot be read from another
        // refusal.
        try {
            *out = node->GetValue(false, ignoreCache);
            return KYR_SUCCESS;
        } catch (const GenICam::AccessException&) {
            // A write-only node falls through to the KYR_ERR_NO_ACCESS return below. If the node
            // is readable, the refusal had another cause, and the rethrow leaves the inner try and
            // lands in the GenericException handler of the outer one, giving KYR_ERR_UNKNOWN.
            if (GenApi::IsReadable(node->GetAccessMode())) {
                throw;
            }
        }
        KLOG_WARNING << "Failed to get parameter! Parameter: " << name << " Error: Feature node was not readable!";
        return KYR_ERR_NO_ACCESS;
    } catch (const GenICam::GenericException& e) {
        KLOG_WARNING << "Failed to get parameter! Parameter: " << name << " Error: " << e.GetDescription();
        return KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        // Transport errors keep their meaning by being mapped to a library code, whereas GenICam
        // exceptions carry no such code and are all reported as KYR_ERR_UNKNOWN.
        KLOG_WARNING << "Failed to get parameter! Parameter: " << name << " Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    }
}

// Shared body of the typed writes.
template <class Ptr, class T, class V>
kyrErr writeValue(kyrHandle handle, const char* name, T value, const V& nodeValue, kyrModuleLevel level)
{
    // The value arrives twice: value is what the records show, nodeValue is what the node
    // receives. For texts the two differ in type, and a null text can be recorded as given while
    // an empty string is written.
    Ptr node;
    genGetNode(handle, name, node, level);
    if (!node.IsValid()) {
        // There is no node to judge here, so the secret check has the name and the leased map to
        // go by. The check runs on the failing paths alone; a successful write does not pay for
        // it.
        const bool secret = isSecretWrite(name, nullptr);
        KLOG_WARNING << "Failed to set parameter! Parameter: " << textForLog(name)
                     << shownValue(secret, ", Value: ", valueText(value)) << " Error: Feature node was not found!";
        return KYR_ERR_NOT_FOUND;
    }
    try {
        // The access mode is asked before writing, so that a locked or read-only node gives
        // KYR_ERR_NO_ACCESS and a warning. A refusal raised by SetValue itself ends in the
        // handlers below with another code.
        if (!GenApi::IsWritable(node->GetAccessMode())) {
            const bool secret = isSecretWrite(name, nodeOf(node));
            KLOG_WARNING << "Failed to set parameter! Parameter: " << name
                         << shownValue(secret, ", Value: ", valueText(value)) << " Error: Feature node was not writable!";
            return KYR_ERR_NO_ACCESS;
        }
        // No clamping and no rounding: the node map's verification decides.
        node->SetValue(nodeValue, true);
        return KYR_SUCCESS;
    } catch (const GenICam::GenericException& e) {
        // One secret decision covers both the value and the failure text, because the description
        // of an exception can quote the rejected value. Printing e.GetDescription() directly would
        // bypass shownValue.
        const bool secret = isSecretWrite(name, nodeOf(node));
        KLOG_ERROR << "Failed to set parameter! Parameter: " << name << shownValue(secret, ", Value: ", valueText(value))
                   << " Error: " << shownFailure(secret, e.GetDescription(), KYR_ERR_UNKNOWN);
        return KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        // Mapped once, since the code is both the return value and what shownFailure is given
        // along with the secret flag.
        const kyrErr code = gcErrToKYRErr(e.errorCode);
        const bool secret = isSecretWrite(name, nodeOf(node));
        KLOG_ERROR << "Failed to set parameter! Parameter: " << name << shownValue(secret, ", Value: ", valueText(value))
                   << " Error: " << shownFailure(secret, e.what(), code);
        return code;
    }
}

} // namespace

// ---------------------------------------------------------------- lookup

namespace {
// The node from the map the last lookup on this handle and level found, if
// nothing may have changed since; null otherwise (and for an unknown name,
// whose records the full lookup writes).
GenApi::INode* rememberedNode(kyrHandle handle, const char* name, kyrModuleLevel level)
{
    // Read without a lock, as the lease belongs to the calling thread. All three of handle, level
    // and epoch must match: a camera handle used for its remote device map and then for a local
    // module leads to different maps under the same handle.
    const NodeMapLease& lease = t_nodeMapLease;
    if (lease.epoch == 0 || lease.handle != handle || lease.level != level ||
        lease.epoch != GenTLCpp::LookupEpoch::current()) {
        return nullptr;
    }
    // The map can be dereferenced unchecked because lease() stores an epoch other than 0 only
    // together with a map. Dropping that rule there would make this line fail on a module without
    // a node map.
    return lease.map->GetNode(name);
}

// Replaces the calling thread's lease and so releases its hold on the previous map. The epoch must
// be the one read before the lookup began. An empty map is stored with epoch 0, which makes the
// next lookup take the full way.
void lease(kyrHandle handle, kyrModuleLevel level, uint64_t epoch, GenTLCpp::NodeMapRef map)
{
    NodeMapLease& lease = t_nodeMapLease;
    lease.handle = handle;
    lease.level = level;
    // Must come before the move in the next step: afterwards map is empty, the test would give 0,
    // and no lookup would ever be remembered.
    lease.epoch = map ? epoch : 0;
    lease.map = std::move(map);
}
} // namespace

// Judges the write against the map leased to this thread, so it belongs after the lookup of the
// same feature, on the same thread and before a lookup on another handle or level. The node may be
// null when none was found.
bool isSecretWrite(const char* name, GenApi::INode* node)
{
    return writeCarriesSecret(t_nodeMapLease.map.get(), name, node);
}

// getBaseNode with the node as it is found: the typed lookups narrow it to
// their interface with one cast.
kyrErr findNode(kyrHandle handle, const char* name, GenApi::INode*& node, kyrModuleLevel level)
{
    // Cleared before the first check, so each failing return leaves null behind. getBaseNode
    // relies on this when it tests the pointer and not the code.
    node = nullptr;
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    // Both are refused before the lease is consulted; the fast path and the log records further
    // down use name without testing it again.
    if (handle == KYR_EMPTY_HANDLE || name == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        // The short way. A null answer is no verdict: it can mean a stale lease or an unknown
        // name, and in both cases the full lookup decides and writes the records.
        if (GenApi::INode* remembered = rememberedNode(handle, name, level)) {
            node = remembered;
            return KYR_SUCCESS;
        }
    } catch (const GenICam::GenericException&) {
        // The full lookup below reports it.
    }
    // Read before the module is looked up, not after. Suppose it reads 7 and another thread drops
    // a feature list during the lookup, moving the epoch to 8: the lease is stored with 7, fails
    // the comparison next time and is renewed. Read afterwards, 8 would be stored with a map that
    // may already be outdated.
    const uint64_t epoch = GenTLCpp::LookupEpoch::current();
    if (level == KYR_REMOTE_DEVICE_MODULE) {
        // The camera: only a device handle reaches it, no walk.
        try {
            // The handle must resolve to a device here; for a handle of another kind or an unknown
            // one, the handle map's own error is returned and the existing lease stays as it was.
            std::shared_ptr<GenTLCpp::Device> device;
            const kyrErr err = HandleMap::getInstance()->getObj(handle, device);
            if (err != KYR_SUCCESS) {
                return err;
            }
            GenTLCpp::NodeMapRef map = device->getRemoteNodeMap();
            // Leased before the node is taken from it. The local device and map references end
            // with this function, and the lease is what keeps the returned node alive. It is
            // called for an empty map too, so that the old lease does not linger.
            lease(handle, level, epoch, map);
            if (!map) {
                KLOG_WARNING << "Node map for module was empty, feature node requested: " << name;
                return KYR_ERR_NOT_FOUND;
            }
            GenApi::INode* found = map->GetNode(name);
            if (found == nullptr) {
                KLOG_WARNING << "Node for parameter was not found! Parameter: " << name;
                return KYR_ERR_NOT_FOUND;
            }
            node = found;
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to get node for parameter! Error: " << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to get node for parameter! Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to get node for parameter! Error: " << e.what();
            return KYR_ERR_UNKNOWN;
        }
    }
    try {
        // Other levels are resolved from the given handle to the module of the asked level, so the
        // handle need not be that module's own. No such module gives KYR_ERR_NOT_FOUND.
        std::shared_ptr<GenTLCpp::BaseModule> module = getModuleByLevelRecursive(handle, level);
        if (!module) {
            return KYR_ERR_NOT_FOUND;
        }
        // The map is leased ahead of getBaseNode, because the module reference held here is let go
        // on return while the caller goes on using the node.
        lease(handle, level, epoch, module->getNodeMap());
        GenApi::INode* found = nullptr;
        // An unknown name on this path ends as KYR_ERR_UNKNOWN, while the remote device branch
        // above answers KYR_ERR_NOT_FOUND. Code that compares results has to allow for the
        // difference.
        if (!module->getBaseNode(name, found) || found == nullptr) {
            KLOG_ERROR << "Failed to get base node for parameter!";
            return KYR_ERR_UNKNOWN;
        }
        node = found;
        return KYR_SUCCESS;
    } catch (const GenTLCpp::ClosedException& e) {
        // A closed module gets a result of its own, KYR_ERR_NOT_OPENED, so callers can tell it
        // from a failing node or transport.
        KLOG_ERROR << "Failed to get node for parameter! Custom Error: " << e.what();
        return KYR_ERR_NOT_OPENED;
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get node for parameter! Error: " << e.GetDescription();
        return KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get node for parameter! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        // For example a module description that cannot be read.
        KLOG_ERROR << "Failed to get node for parameter! Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

// Wraps findNode's plain pointer for callers that want the general node interface. The wrapper
// does not own the node: its lifetime still hangs on the calling thread's lease.
kyrErr getBaseNode(kyrHandle handle, const char* name, GenApi::CNodePtr& node, kyrModuleLevel level)
{
    node.Release();
    GenApi::INode* found = nullptr;
    const kyrErr err = findNode(handle, name, found, level);
    // On failure the wrapper stays released, as found is then null, and the lookup's code is
    // returned unchanged.
    if (found != nullptr) {
        node = found;
    }
    return err;
}

// The pointer type of the third argument picks the overload. This one accepts a node of any kind,
// since nothing has to be narrowed.
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CNodePtr& node, kyrModuleLevel level)
{
    return getBaseNode(handle, name, node, level);
}
// This and the following overloads differ in the interface they demand. If the node exists but
// does not offer it, genGetTyped leaves the pointer empty and returns KYR_ERR_INVALID_PARAMETER.
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CIntegerPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CFloatPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CStringPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CRegisterPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CEnumerationPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CBooleanPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}
kyrErr genGetNode(kyrHandle handle, const char* name, GenApi::CCommandPtr& node, kyrModuleLevel level)
{
    return genGetTyped(handle, name, node, level);
}

// False covers two cases, a node of another kind and a failed lookup. Callers then take the
// ordinary typed path, which looks the name up again and produces the proper error. That second
// lookup can usually use the lease left by this one.
bool isEnumerationFeature(kyrHandle handle, const char* name, GenApi::CEnumerationPtr& node, kyrModuleLevel level)
{
    node.Release();
    GenApi::INode* base = nullptr;
    if (findNode(handle, name, base, level) != KYR_SUCCESS || base == nullptr) {
        return false;
    }
    // The main interface type is compared before any cast, so nodes that are not enumerations are
    // turned away without the type mismatch error that genGetTyped would log.
    if (base->GetPrincipalInterfaceType() != GenApi::intfIEnumeration) {
        return false;
    }
    node = base;
    return node.IsValid();
}

// ---------------------------------------------------------------- values

kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, bool* value, kyrModuleLevel level)
{
    // The typed reads pair the C++ type with its GenApi interface and leave the rest to readValue.
    // The value pointer is not tested on this way, so it must not be null; the exported getters
    // check it first.
    return readValue<GenApi::CBooleanPtr>(handle, name, value, level);
}
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, int64_t* value, kyrModuleLevel level)
{
    return readValue<GenApi::CIntegerPtr>(handle, name, value, level);
}
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, double* value, kyrModuleLevel level)
{
    return readValue<GenApi::CFloatPtr>(handle, name, value, level);
}
kyrErr getNodeAndGetValue(kyrHandle handle, const char* name, GenICam::gcstring* value, kyrModuleLevel level)
{
    return readValue<GenApi::CStringPtr>(handle, name, value, level);
}

kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, bool value, kyrModuleLevel level)
{
    // The value is passed twice, once for the log records and once for the node. For numbers and
    // flags both are the same.
    return writeValue<GenApi::CBooleanPtr>(handle, name, value, value, level);
}
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, int64_t value, kyrModuleLevel level)
{
    return writeValue<GenApi::CIntegerPtr>(handle, name, value, value, level);
}
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, double value, kyrModuleLevel level)
{
    return writeValue<GenApi::CFloatPtr>(handle, name, value, value, level);
}
kyrErr getNodeAndSetValue(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level)
{
    // A null text is written as an empty one.
    return writeValue<GenApi::CStringPtr>(handle, name, value, GenICam::gcstring(value != nullptr ? value : ""),
                                          level);
}

// ---------------------------------------------------------------- feature lists

kyrErr getFeatureListForModule(kyrHandle handle, kyrModuleLevel level, std::shared_ptr<GenTLCpp::FeatureList>& list)
{
    // Emptied first, so a caller never keeps the list of an earlier call after a failure.
    list.reset();
    try {
        // Same split as in findNode: the remote device's list hangs on the device object itself,
        // while the other levels go through the module walk. The thread's node map lease is not
        // touched by this function.
        if (level == KYR_REMOTE_DEVICE_MODULE) {
            std::shared_ptr<GenTLCpp::Device> device;
            const kyrErr err = HandleMap::getInstance()->getObj(handle, device);
            if (err != KYR_SUCCESS) {
                return err;
            }
            // The list is handed over without a test, so success here does not promise a list.
            // getFeatureFromModule therefore tests the pointer.
            list = device->getRemoteFeatureList();
            return KYR_SUCCESS;
        }
        std::shared_ptr<GenTLCpp::BaseModule> module = getModuleByLevelRecursive(handle, level);
        if (!module) {
            return KYR_ERR_NOT_FOUND;
        }
        list = module->getFeatureList();
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        // Unlike the node lookup, failures raised as exceptions are not told apart here: the
        // record has the details and the caller gets KYR_ERR_NOT_FOUND.
        KLOG_ERROR << "Exception during request of feature tree from module! Error: " << e.what();
        list.reset();
        return KYR_ERR_NOT_FOUND;
    }
}

kyrErr getFeatureFromModule(kyrHandle handle, const char* name, kyrModuleLevel level,
                            std::shared_ptr<GenTLCpp::Feature>& feature)
{
    feature.reset();
    std::shared_ptr<GenTLCpp::FeatureList> list;
    const kyrErr err = getFeatureListForModule(handle, level, list);
    // Tests the list instead of err, which also catches a success without a list. An invalid
    // handle therefore comes out as KYR_ERR_NOT_FOUND and not with its original code.
    if (!list) {
        KLOG_WARNING << "Failed to get featureList for the Module";
        return KYR_ERR_NOT_FOUND;
    }
    // A null name is accepted, and an unknown one is not an error either: in both cases feature
    // stays empty and KYR_SUCCESS is returned. Callers have to test feature itself before using
    // it.
    if (name != nullptr) {
        // The feature shares ownership of its list, so that the list (and
        // the node map behind the feature) outlives every holder of the
        // feature, even when another thread replaces the module's list.
        if (std::shared_ptr<GenTLCpp::Feature> found = list->getFeatureByName(name)) {
            feature = std::shared_ptr<GenTLCpp::Feature>(list, found.get());
        }
    }
    return err;
}

// ---------------------------------------------------------------- description readers

namespace {

// Common body of the getFeatureVal functions, which already hold a node. No lookup takes place and
// the lease is not renewed, so the caller has to keep the node's map alive. On failure value is
// left as it was.
template <class Ptr, class T>
kyrErr readForDescription(const Ptr& node, T& value)
{
    if (!node.IsValid()) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        value = static_cast<T>(node->GetValue(false, cachingDisabled()));
        return KYR_SUCCESS;
    } catch (const GenTLCpp::AccessDeniedException& e) {
        // A denied access is a warning with its own code, while the handlers below record errors.
        // Those return KYR_ERR_UNKNOWN even for transport errors, which readValue would map to a
        // specific code.
        KLOG_WARNING << "Access to feature denied, could not get value! Feature name: " << nodeNameOf(node)
                     << " Error: " << e.what();
        return KYR_ERR_NO_ACCESS;
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get feature value! Feature name: " << nodeNameOf(node) << " Error: "
                   << e.GetDescription();
        return KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get feature value! Feature name: " << nodeNameOf(node) << " Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

// Takes the query as a callable instead of a ready number, so that GetMin, GetMax or GetInc runs
// inside the try, and only once the node is known to be valid. Evaluated at the call site, an
// exception would escape.
template <class F>
kyrErr readLimit(const GenApi::CFloatPtr& node, double& value, const char* what, F&& read)
{
    if (!node.IsValid()) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        value = read();
        return KYR_SUCCESS;
    } catch (const GenICam::GenericException& e) {
        // Both handlers only write the record and then leave through the common return below, so
        // value keeps its former content.
        KLOG_ERROR << what << e.GetDescription();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << what << e.what();
    }
    return KYR_ERR_UNKNOWN;
}

} // namespace

kyrErr getFeatureVal(const GenApi::CIntegerPtr& node, int64_t& value)
{
    return readForDescription(node, value);
}

// Presents a flag as an integer, 1 for true and 0 for false.
kyrErr getFeatureVal(const GenApi::CBooleanPtr& node, int64_t& value)
{
    if (!node.IsValid()) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // Read into a local first, so the caller's value changes on success alone.
    bool flag = false;
    const kyrErr err = readForDescription(node, flag);
    if (err == KYR_SUCCESS) {
        value = flag ? 1 : 0;
    }
    return err;
}

kyrErr getFeatureVal(const GenApi::CFloatPtr& node, double& value)
{
    return readForDescription(node, value);
}

kyrErr getFeatureMin(const GenApi::CFloatPtr& node, double& value)
{
    return readLimit(node, value, "Failed to get feature minimum! Error: ", [&] { return node->GetMin(); });
}

kyrErr getFeatureMax(const GenApi::CFloatPtr& node, double& value)
{
    return readLimit(node, value, "Failed to get feature maximum! Error: ", [&] { return node->GetMax(); });
}

kyrErr getFeatureInc(const GenApi::CFloatPtr& node, double& value)
{
    // A float feature need not have an increment. That case is a success with 0.0, so callers must
    // not divide by the result before testing it.
    return readLimit(node, value, "Failed to get feature increment! Error: ",
                     [&] { return node->HasInc() ? node->GetInc() : 0.0; });
}

// Pass null for values to learn the count alone. The incoming count is not read as a capacity: the
// array must have room for the whole list, and one of KYR_MAX_VALID_VALUES entries is always
// enough.
kyrErr getValidValueSet(const GenApi::CIntegerPtr& node, uint64_t& count, int64_t* values)
{
    if (!node.IsValid()) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    GenICam::int64_autovector_t list;
    try {
        list = node->GetListOfValidValues(true);
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << "Failed to get feature list of valid values! Error: " << e.GetDescription();
        return KYR_ERR_UNKNOWN;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get feature list of valid values! Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
    // This test has to stay ahead of the copy, as it is the one bound on how much is written to
    // the caller's array. A list of exactly KYR_MAX_VALID_VALUES entries still passes.
    if (list.size() > KYR_MAX_VALID_VALUES) {
        KLOG_ERROR << "Failed to map feature valid value set, the size provided is too large, and is not supported!";
        // This refusal sets count to 0, whereas the earlier error returns leave it untouched.
        count = 0;
        return KYR_ERR_NOT_IMPLEMENTED;
    }
    if (values != nullptr) {
        std::copy(list.begin(), list.end(), values);
    }
    count = list.size();
    return KYR_SUCCESS;
}

// ---------------------------------------------------------------- exported functions

extern "C" {

kyrErr kyrGetFeatureBool(kyrHandle handle, const char* name, bool* value, kyrModuleLevel level)
{
    return guarded("Failed to get boolean parameter!", [&] {
        // Tested here because the read behind it writes straight through the pointer. Handle, name
        // and library state are left to findNode, whose refusals the typed read reports as
        // KYR_ERR_NOT_FOUND.
        if (value == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        return getNodeAndGetValue(handle, name, value, level);
    });
}

kyrErr kyrSetFeatureBool(kyrHandle handle, const char* name, bool value, kyrModuleLevel level)
{
    return guarded("Failed to set boolean parameter!",
                   [&] { return getNodeAndSetValue(handle, name, value, level); });
}

// Reads integer features and, beyond that, enumerations, for which the number of the current entry
// is returned. The kind is found out first, since an enumeration goes through its entry rather
// than the integer interface.
kyrErr kyrGetFeatureInt(kyrHandle handle, const char* name, int64_t* value, kyrModuleLevel level)
{
    return guarded("Failed to get integer parameter!", [&] {
        if (value == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenApi::CEnumerationPtr enumeration;
        if (!isEnumerationFeature(handle, name, enumeration, level)) {
            return getNodeAndGetValue(handle, name, value, level);
        }
        try {
            GenApi::IEnumEntry* entry = enumeration->GetCurrentEntry(false, false);
            // The current value may belong to none of the entries: with entries 0 and 1 and a
            // current value of 5 there is nothing to name, and the result is KYR_ERR_NOT_FOUND
            // with *value unchanged.
            if (entry == nullptr) {
                KLOG_ERROR << "Current value for enum feature " << name << " not found!";
                return KYR_ERR_NOT_FOUND;
            }
            *value = entry->GetValue();
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to get enum value as integer! Parameter: " << name << ", Error: "
                       << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to get enum value as integer! Parameter: " << name << ", Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    });
}

kyrErr kyrSetFeatureInt(kyrHandle handle, const char* name, int64_t value, kyrModuleLevel level)
{
    return guarded("Failed to set integer parameter!",
                   [&] { return getNodeAndSetValue(handle, name, value, level); });
}

kyrErr kyrGetFeatureFloat(kyrHandle handle, const char* name, double* value, kyrModuleLevel level)
{
    return guarded("Failed to get float parameter!", [&] {
        if (value == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        return getNodeAndGetValue(handle, name, value, level);
    });
}

kyrErr kyrSetFeatureFloat(kyrHandle handle, const char* name, double value, kyrModuleLevel level)
{
    return guarded("Failed to set float parameter!",
                   [&] { return getNodeAndSetValue(handle, name, value, level); });
}

// Usually called twice: first with a null buffer to learn the size, then with a buffer of that
// size. The feature is read on both calls, so its text may have changed in between.
kyrErr kyrGetFeatureString(kyrHandle handle, const char* name, char* buffer, size_t* length, kyrModuleLevel level)
{
    return guarded("Failed to get string parameter!", [&] {
        // Only length is required; a null buffer is the size query. The test stands before the
        // read, so a bad call does not reach the device.
        if (length == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenICam::gcstring text;
        GenApi::CEnumerationPtr enumeration;
        if (isEnumerationFeature(handle, name, enumeration, level)) {
            try {
                GenApi::IEnumEntry* entry = enumeration->GetCurrentEntry(false, false);
                if (entry == nullptr) {
                    KLOG_ERROR << "Current value for enum feature " << name << " not found!";
                    return KYR_ERR_NOT_FOUND;
                }
                // An enumeration yields the name of its current entry, the same kind of text that
                // kyrSetFeatureString looks up, so a value read here can be written back.
                text = entry->GetSymbolic();
            } catch (const GenICam::GenericException& e) {
                KLOG_ERROR << "Failed to get enum value as string! Parameter: " << name << ", Error: "
                           << e.GetDescription();
                return KYR_ERR_UNKNOWN;
            } catch (const GenTLCpp::GenTLException& e) {
                KLOG_ERROR << "Failed to get enum value as string! Parameter: " << name << ", Error: " << e.what();
                return gcErrToKYRErr(e.errorCode);
            }
        } else {
            const kyrErr err = getNodeAndGetValue(handle, name, &text, level);
            if (err != KYR_SUCCESS) {
                return err;
            }
        }
        // Either a zero length or a null buffer asks for the size, including the terminating null:
        // "Mono8" has five characters and reports 6. When text is copied instead, *length stays as
        // the caller set it.
        if (*length == 0 || buffer == nullptr) {
            *length = text.size() + 1;
            return KYR_SUCCESS;
        }
        // A caller buffer beyond the bounded copy's limit is used up to that
        // limit instead of being left untouched.
        boundedCopy(buffer, std::min(*length, KYR_MAX_BOUNDED_COPY), text.c_str());
        return KYR_SUCCESS;
    });
}

kyrErr kyrSetFeatureString(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level)
{
    return guarded("Failed to set string parameter!", [&] {
        GenApi::CEnumerationPtr enumeration;
        // Plain string features take the general write path. An enumeration is set through its
        // entry, because its text has to be one of the known entry names.
        if (!isEnumerationFeature(handle, name, enumeration, level)) {
            return getNodeAndSetValue(handle, name, value, level);
        }
        try {
            GenApi::IEnumEntry* entry =
                value != nullptr ? enumeration->GetEntryByName(GenICam::gcstring(value)) : nullptr;
            // A null value counts as no entry and is refused with KYR_ERR_NOT_FOUND, unlike a
            // string feature, where null is written as an empty text.
            if (entry == nullptr) {
                const bool secret = isSecretWrite(name, nodeOf(enumeration));
                KLOG_ERROR << "Failed to set enumeration parameter to entry! Parameter: " << name
                           << shownValue(secret, ", Entry value: ", textForLog(value)) << " Error: Enum entry not found!";
                return KYR_ERR_NOT_FOUND;
            }
            // The name serves only to find the entry; what is written is its integer value, with
            // the node map's verification on. Access is not asked beforehand, so a refused write
            // arrives in the handlers below.
            enumeration->SetIntValue(entry->GetValue(), true);
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            const bool secret = isSecretWrite(name, nodeOf(enumeration));
            KLOG_ERROR << "Failed to set parameter! Parameter: " << name
                       << shownValue(secret, ", Value: ", textForLog(value))
                       << " Error: " << shownFailure(secret, e.GetDescription(), KYR_ERR_UNKNOWN);
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            const kyrErr code = gcErrToKYRErr(e.errorCode);
            const bool secret = isSecretWrite(name, nodeOf(enumeration));
            KLOG_ERROR << "Failed to set parameter! Parameter: " << name
                       << shownValue(secret, ", Value: ", textForLog(value)) << " Error: " << shownFailure(secret, e.what(), code);
            return code;
        }
    });
}

// With a null buffer or a zero *length it reports the register's length in bytes, with no
// terminator added, as the content is raw bytes. Otherwise *length is the number of bytes asked
// for.
kyrErr kyrGetFeatureReg(kyrHandle handle, const char* name, char* buffer, size_t* length, kyrModuleLevel level)
{
    return guarded("Failed to get register parameter!", [&] {
        if (name == nullptr || length == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenApi::CRegisterPtr reg;
        const kyrErr err = genGetNode(handle, name, reg, level);
        // Returns the lookup's own code, so an uninitialized library or a node of another type can
        // be told apart here, which the typed value reads do not allow.
        if (err != KYR_SUCCESS) {
            return err;
        }
        try {
            if (buffer != nullptr && *length != 0) {
                // The buffer is plain char at this interface and bytes in GenApi; the cast changes
                // the view, not the data. No text handling applies, so zero bytes pass through.
                reg->Get(reinterpret_cast<uint8_t*>(buffer), static_cast<int64_t>(*length), false, false);
            } else {
                *length = static_cast<size_t>(reg->GetLength());
            }
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to get register parameter! Parameter: " << name << ", Error: "
                       << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to get register parameter! Parameter: " << name << ", Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    });
}

kyrErr kyrSetFeatureReg(kyrHandle handle, const char* name, const char* data, size_t length, kyrModuleLevel level)
{
    return guarded("Failed to set register parameter!", [&] {
        // An empty write is refused along with the null pointers, before the node is looked up.
        if (name == nullptr || length == 0 || data == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenApi::CRegisterPtr reg;
        const kyrErr err = genGetNode(handle, name, reg, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        try {
            // Written with verification on, so a length or access the node does not accept comes
            // back as an exception rather than being adjusted here.
            reg->Set(reinterpret_cast<const uint8_t*>(data), static_cast<int64_t>(length), true);
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            // The data never appears in the record. The failure text still goes through the secret
            // check, since it can describe what was written.
            KLOG_ERROR << "Failed to set register parameter! Parameter: " << name << ", Error: "
                       << shownFailure(isSecretWrite(name, nodeOf(reg)), e.GetDescription(), KYR_ERR_UNKNOWN);
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            const kyrErr code = gcErrToKYRErr(e.errorCode);
            KLOG_ERROR << "Failed to set register parameter! Parameter: " << name << ", Error: "
                       << shownFailure(isSecretWrite(name, nodeOf(reg)), e.what(), code);
            return code;
        }
    });
}

kyrErr kyrExecuteCommand(kyrHandle handle, const char* name, kyrModuleLevel level)
{
    return guarded("Failed to execute command parameter!", [&] {
        GenApi::CCommandPtr command;
        // The result is dropped in favour of the validity test: an unknown name, a node that is no
        // command and an uninitialized library all end in KYR_ERR_NOT_FOUND.
        genGetNode(handle, name, command, level);
        if (!command.IsValid()) {
            KLOG_ERROR << "Failed to execute command parameter! Parameter: " << textForLog(name)
                       << " Error: Bad node for device!";
            return KYR_ERR_NOT_FOUND;
        }
        try {
            // Returns at once; kyrIsCommandActive tells when it has finished.
            command->Execute(true);
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to execute command parameter! Parameter: " << name << " Error: "
                       << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to execute command parameter! Parameter: " << name << " Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    });
}

kyrErr kyrIsCommandActive(kyrHandle handle, const char* name, bool* active, kyrModuleLevel level)
{
    return guarded("Failed to get command state!", [&] {
        if (active == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenApi::CCommandPtr command;
        // In contrast to kyrExecuteCommand the lookup's code is kept, recorded and returned, so a
        // caller polling a command can see why the state is unavailable. *active is then left as
        // it was.
        const kyrErr err = genGetNode(handle, name, command, level);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Failed to get command state! Parameter: " << textForLog(name) << " " << errForLog(err);
            return err;
        }
        // The node tells whether the command is done, so the answer is negated: done gives false,
        // still running gives true.
        try {
            *active = !command->IsDone(true);
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to get command state! Parameter: " << name << " Error: " << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to get command state! Parameter: " << name << " Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    });
}

kyrErr kyrGetFeatureAccessMode(kyrHandle handle, const char* name, kyrAccessMode* mode, kyrModuleLevel level)
{
    // Checked here in addition to findNode, because the lookup's result is not looked at below and
    // the caller would otherwise get KYR_ERR_UNKNOWN for an uninitialized library.
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return guarded("Failed to get feature access mode!", [&] {
        if (name == nullptr || mode == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        GenApi::CNodePtr node;
        // The code is ignored on purpose of the step below: an empty pointer throws a GenICam
        // exception when used, so an unknown name is reported as KYR_ERR_UNKNOWN and *mode stays
        // unchanged. A node that exists but is not accessible is a success, with its state in
        // *mode.
        genGetNode(handle, name, node, level);
        try {
            // Without a node the pointer itself reports the failure.
            const GenApi::EAccessMode access = node->GetAccessMode();
            *mode = to_kyrAccessMode(access);
            return KYR_SUCCESS;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Caught GeniCam exception. Failed to get feature parameter! Error: " << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Caught GenTL exception. Failed to get feature parameter! Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    });
}

} // extern "C"

} // namespace KYR
