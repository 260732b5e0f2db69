/*
 * Builds an index by name of the features reachable in a node map and routes callback
 * registrations to them. The constructor walks the node graph from three start nodes and then
 * starts the poll thread; the destructor stops that thread before it drops the index. Registering
 * or unregistering looks the feature up first and holds the poll thread's lock around the change.
 * A name that is not in the index yields an empty pointer on lookup and is silently accepted on
 * registration.
 */
#include "gentl/FeatureList.h"

#include "core/Log.h"

#include <unordered_set>
#include <vector>

namespace GenTLCpp {

namespace {

// A node without the selector interface counts as selected by nothing.
size_t selectingCount(GenApi::INode* node)
{
    GenApi::ISelector* selector = dynamic_cast<GenApi::ISelector*>(node);
    if (selector == nullptr) {
        return 0;
    }
    GenApi::FeatureList_t selecting;
    selector->GetSelectingFeatures(selecting);
    return selecting.size();
}

GenApi::INode* nodeOf(GenApi::IValue* value)
{
    return value != nullptr ? value->GetNode() : nullptr;
}

} // namespace

FeatureList::FeatureList(const NodeMapRef& nodeMap, const std::string& name)
    : name_(name), nodeMap_(nodeMap), pollThread_(nodeMap, kPollPeriodMs)
{
    // Without a node map the index stays empty, yet the poll thread is started all the same. A
    // start node that does not exist arrives as null and adds nothing. When two walks reach the
    // same name, the later Feature replaces the earlier one; no callback can be registered on it
    // yet.
    if (nodeMap_) {
        for (const std::string& start : {std::string("Root"), std::string("TLParamsLocked"), name_}) {
            addFeaturesToList(nodeMap_->GetNode(start.c_str()), 0, 0, 0, start);
        }
    }
    pollThread_.start();
}

FeatureList::~FeatureList()
{
    // Polling ends first, so that no poll runs while the features are being destroyed.
    pollThread_.stop();
    clear();
}

void FeatureList::addFeaturesToList(GenApi::INode* node, int depth, int parentDepth, int how,
                                    const std::string& startName)
{
    // Depth first, in the order of the description, with a stack of our own
    // so that a chain of any length cannot exhaust the thread's stack. A node
    // met again below itself closes a cycle: it is reported once and left out
    // there. A node met again at the same depth and in the same way adds and
    // walks exactly what it did the first time, so it is not walked again;
    // that keeps descriptions that share categories many times over linear.
    struct Visit {
        GenApi::INode* node;
        int depth;
        GenApi::FeatureList_t children;
        int childHow;
        size_t next;
    };
    struct Key {
        GenApi::INode* node;
        int depth;
        int how;
        bool operator==(const Key& other) const
        {
            return node == other.node && depth == other.depth && how == other.how;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<const void*>()(k.node) ^ (std::hash<int>()(k.depth) * 31u) ^ static_cast<size_t>(k.how);
        }
    };
    std::vector<Visit> path;
    std::unordered_set<GenApi::INode*> onPath;
    std::unordered_set<Key, KeyHash> walked;

    auto enter = [&](GenApi::INode* current, int currentDepth, int currentParentDepth, int currentHow) {
        if (current == nullptr) {
            return;
        }
        if (onPath.count(current) != 0) {
            reportCycle(current);
            return;
        }
        if (!walked.insert(Key{current, currentDepth, currentHow}).second) {
            return;
        }
        // A walk from "Root" drops a non-feature node together with what lies below it on this
        // route; walks with another start name do not filter.
        if (startName == "Root" && !current->IsFeature()) {
            return;
        }
        const size_t selecting = selectingCount(current);
        // The way in is 0 for a start node, 1 below a category and 2 below a selector. A node that
        // has selecting features is not added when a category lists it, though its children are
        // still walked. Below a selector at depth 2, a node with 1 selecting feature is added and
        // one with 2 is not.
        const bool add =
            currentHow == 2 ? selecting != static_cast<size_t>(currentParentDepth) : selecting == 0;
        if (add) {
            auto feature = std::make_shared<Feature>(current);
            features_[feature->getNameString().c_str()] = feature;
        }
        Visit visit{current, currentDepth, {}, 1, 0};
        if (current->GetPrincipalInterfaceType() == GenApi::intfICategory) {
            if (auto* category = dynamic_cast<GenApi::ICategory*>(current)) {
                category->GetFeatures(visit.children);
            }
        } else if (auto* selector = dynamic_cast<GenApi::ISelector*>(current)) {
            if (selector->IsSelector()) {
                selector->GetSelectedFeatures(visit.children);
                visit.childHow = 2;
            }
        }
        if (visit.children.empty()) {
            return;
        }
        // Nodes without children have returned by now, so this insert is matched by the erase that
        // follows once the children are used up.
        onPath.insert(current);
        path.push_back(std::move(visit));
    };

    enter(node, depth, parentDepth, how);
    while (!path.empty()) {
        Visit& top = path.back();
        if (top.next == top.children.size()) {
            onPath.erase(top.node);
            path.pop_back();
            continue;
        }
        // The position advances and the depths are passed by value, because the push_back in enter
        // can move the Visits and leave top dangling.
        GenApi::INode* child = nodeOf(top.children[top.next++]);
        enter(child, top.depth + 1, top.depth, top.childHow);
    }
}

void FeatureList::reportCycle(GenApi::INode* node)
{
    const std::string name = node->GetName(false).c_str();
    // The set is a member, so the walks from all three start nodes share it.
    if (!cycleReported_.insert(name).second) {
        return;
    }
    KYR_LOG(warning) << "Feature list " << name_ << ": the node " << name
                     << " is listed below itself (a cycle in the device description); that branch is left out.";
}

std::shared_ptr<Feature> FeatureList::getFeatureByName(const std::string& name) const
{
    auto it = features_.find(name);
    return it != features_.end() ? it->second : std::shared_ptr<Feature>();
}

int FeatureList::registerInvalidateCB(const std::string& name, void* userPointer, FeatureCallback function)
{
    std::shared_ptr<Feature> feature = getFeatureByName(name);
    if (feature) {
        pollThread_.lock();
        // A registration that throws must still release the lock, or whoever waits for it next
        // would block for good.
        try {
            feature->RegisterInvalidateCB(userPointer, function);
        } catch (...) {
            pollThread_.unlock();
            throw;
        }
        pollThread_.unlock();
    }
    return 0;
}

int FeatureList::unregisterInvalidateCB(const std::string& name)
{
    std::shared_ptr<Feature> feature = getFeatureByName(name);
    if (feature) {
        pollThread_.lock();
        feature->UnRegisterInvalidateCB();
        pollThread_.unlock();
    }
    return 0;
}

void FeatureList::clear()
{
    // A Feature that a caller still holds through its shared_ptr outlives this.
    features_.clear();
}

} // namespace GenTLCpp
