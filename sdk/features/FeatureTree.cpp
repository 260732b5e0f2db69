// The feature tree walk, invalidation callbacks and the feature-caching switch.
#include "features/FeatureAccess.h"
#include "features/Guarded.h"

#include "core/GlobalState.h"
#include "core/Log.h"
#include "core/SafeString.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"

namespace KYR {

namespace {

// The index-th child of a node: its reading children first, then either
// the features it selects (a selector) or all its entries (an enumeration).
// Null when the index lies beyond them or names an empty slot or a
// selected node that is not a feature.
GenApi::INode* childAt(const GenApi::CNodePtr& node, uint32_t index)
{
    GenApi::NodeList_t children;
    // The lists are fetched anew on each call, so an index keeps its meaning only while the node's
    // children stay the same.
    node->GetChildren(children, GenApi::ctReadingChildren);
    if (index < children.size()) {
        return children[index];
    }
    // This cannot wrap, since index is at least children.size() here. With 3 reading children,
    // index 4 gives rest 1, the second selected feature or enumeration entry.
    const size_t rest = index - children.size();
    GenApi::CSelectorPtr selector(node);
    // The selector test comes first and each path in it returns, so an enumeration that is also a
    // selector yields its selected features and not its entries.
    if (selector.IsValid() && selector->IsSelector()) {
        GenApi::FeatureList_t selected;
        selector->GetSelectedFeatures(selected);
        // The range test has to stand before the element access, because rest may lie past the end
        // of the list.
        if (rest >= selected.size() || selected[rest] == nullptr) {
            return nullptr;
        }
        GenApi::INode* child = selected[rest]->GetNode();
        return child != nullptr && child->IsFeature() ? child : nullptr;
    }
    GenApi::CEnumerationPtr enumeration(node);
    if (!enumeration.IsValid()) {
        return nullptr;
    }
    GenApi::NodeList_t entries;
    enumeration->GetEntries(entries);
    return rest < entries.size() ? entries[rest] : nullptr;
}

} // namespace

extern "C" {

// A caller walks one level by raising index from 0 and descends by passing a returned name as
// nodeName. KYR_ERR_NOT_FOUND covers an unknown node, an index past the end and a slot that
// childAt answers with null, so it does not prove that the last child was reached.
kyrErr kyrIterateFeatureTree(kyrHandle handle, const char* nodeName, uint32_t index, char* name, size_t nameSize,
                             kyrFeatureType* type, kyrModuleLevel level)
{
    // Tested ahead of the arguments, so a null pointer passed before initialisation still yields
    // KYR_ERR_NOT_INITIALIZED.
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (name == nullptr || nodeName == nullptr || type == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    return guarded("Failed to iterate feature tree!", [&] {
        // GenICam and GenTL errors are caught here for their own log text; any other exception
        // passes on to guarded.
        try {
            GenApi::CNodePtr node;
            const kyrErr err = genGetNode(handle, nodeName, node, level);
            // The node decides, not err: a code that comes along with a valid node is kept and
            // returned at the end, after name and type have been filled in.
            if (!node.IsValid()) {
                KLOG_WARNING << "Failed to get feature node for parameter: " << nodeName << ". Node was empty.";
                return KYR_ERR_NOT_FOUND;
            }
            GenApi::INode* child = childAt(node, index);
            if (child == nullptr) {
                return KYR_ERR_NOT_FOUND;
            }
            // A name that does not fit leaves the caller's buffer empty.
            boundedCopy(name, nameSize, child->GetName(false).c_str());
            *type = to_kyrFeatureType(child->GetPrincipalInterfaceType());
            return err;
        } catch (const GenICam::GenericException& e) {
            KLOG_ERROR << "Failed to iterate feature tree! Error: " << e.GetDescription();
            return KYR_ERR_UNKNOWN;
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to get data for feature with name: " << nodeName << " Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    });
}

kyrErr kyrRegisterInvalidateCB(kyrHandle handle, const char* name, CB_OBJECT object,
                               CB_FEATURE_INVALIDATED_PFN function, kyrModuleLevel level)
{
    return guarded("Could not register invalidation callback!", [&] {
        // The shared pointer keeps the list alive until this call is done, even if its module lets
        // go of it meanwhile.
        std::shared_ptr<GenTLCpp::FeatureList> list;
        const kyrErr err = getFeatureListForModule(handle, level, list);
        if (err != KYR_SUCCESS) {
            KLOG_WARNING << "Could not register invalidation callback for feature: " << textForLog(name);
            return err;
        }
        // Tested apart from err, because the pointer is dereferenced below and a success code
        // alone does not show that it was set.
        if (!list) {
            KLOG_WARNING << "Could not register invalidation callback! Failed to get featureList for module. "
                            "Received null ptr.";
            return KYR_ERR_NOT_FOUND;
        }
        // An unknown name registers nothing; the list answers 0 all the same.
        list->registerInvalidateCB(name != nullptr ? name : "", object, function);
        return KYR_SUCCESS;
    });
}

kyrErr kyrUnRegisterInvalidateCB(kyrHandle handle, const char* name, kyrModuleLevel level)
{
    return guarded("Could not unregister invalidation callback!", [&] {
        std::shared_ptr<GenTLCpp::FeatureList> list;
        const kyrErr err = getFeatureListForModule(handle, level, list);
        if (err != KYR_SUCCESS) {
            KLOG_WARNING << "Could not unregister invalidation callback from feature: " << textForLog(name);
            return err;
        }
        if (!list) {
            KLOG_WARNING << "Could not unregister invalidation callback! Failed to get featureList for module. "
                            "Received null ptr.";
            return KYR_ERR_NOT_FOUND;
        }
        // Handle and level must lead to the list the callback was registered on, as no other list
        // is asked. A null name goes in as an empty one.
        list->unregisterInvalidateCB(name != nullptr ? name : "");
        return KYR_SUCCESS;
    });
}

kyrErr kyrSetFeatureCachingDisabled(bool disabled)
{
    // The switch sits in the shared GlobalState and takes no handle, so it is not tied to one
    // module. Neither this function nor its getter tests g_isInitialized.
    GlobalState::getInstance()->setFeatureCachingDisabled(disabled);
    return KYR_SUCCESS;
}

kyrErr kyrIsFeatureCachingDisabled(bool* disabled)
{
    if (disabled == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    *disabled = GlobalState::getInstance()->isFeatureCachingDisabled();
    return KYR_SUCCESS;
}

} // extern "C"

} // namespace KYR
