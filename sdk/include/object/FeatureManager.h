// The feature manager of a module: every feature of the module as a flat
// list in reading order and as a tree from the node "Root", re-read whenever
// the module's handle changes, with typed reads and writes by name that turn
// SDK failures into exceptions.
#pragma once

#include "object/Exceptions.h"
#include "object/Feature.h"
#include "object/ModuleInterface.h"

#include "core/SafeString.h"
#include "kyrFeatures.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace KYR {

// One node of a module's feature tree. Each node owns its children and
// shares its feature with the manager's list; the parent link does not keep
// the parent alive.
class FeatureTreeNode {
public:
    FeatureTreeNode(std::shared_ptr<Feature> nodeFeature, std::weak_ptr<FeatureTreeNode> parentNode)
        : feature(std::move(nodeFeature)), parent(std::move(parentNode))
    {
    }

    // Frees the subtree level by level, so that a very deep tree does not
    // take one nested destructor call per level. A node that somebody else
    // still holds keeps its children.
    ~FeatureTreeNode()
    {
        std::vector<std::shared_ptr<FeatureTreeNode>> pending;
        pending.swap(children);
        while (!pending.empty()) {
            std::shared_ptr<FeatureTreeNode> node = std::move(pending.back());
            pending.pop_back();
            if (node && node.use_count() == 1) {
                for (auto& child : node->children) {
                    pending.push_back(std::move(child));
                }
                node->children.clear();
            }
        }
    }

    // The number of ancestors that still exist.
    int depth() const
    {
        int count = 0;
        for (auto node = parent.lock(); node; node = node->parent.lock()) {
            ++count;
        }
        return count;
    }

    // True when the node's feature and every ancestor that still exists are
    // available; a failed query counts as not available. Asks from the node
    // upwards and stops at the first one that is not available.
    bool isVisible() const
    {
        const FeatureTreeNode* node = this;
        std::shared_ptr<FeatureTreeNode> held;
        while (true) {
            bool available = false;
            if (!node->feature || node->feature->IsAvailable(available) != KYR_SUCCESS || !available) {
                return false;
            }
            held = node->parent.lock();
            if (!held) {
                return true;
            }
            node = held.get();
        }
    }

    std::shared_ptr<Feature> feature;
    std::weak_ptr<FeatureTreeNode> parent;
    std::vector<std::shared_ptr<FeatureTreeNode>> children;
};

class FeatureManagerInterface {
public:
    virtual ~FeatureManagerInterface() = default;

    virtual std::vector<std::shared_ptr<Feature>> getFeatures() const = 0;
    virtual std::shared_ptr<FeatureTreeNode> getFeatureTreeRoot() const = 0;
    virtual void getValue(const char* name, kyrFeatureParameter& record) const = 0;
    virtual void setValue(const char* name, long value) = 0;
    virtual void setValue(const char* name, double value) = 0;
    virtual void setValue(const char* name, const std::string& value) = 0;
    virtual void setValue(const char* name, bool value) = 0;
    virtual void getValue(const char* name, long& value) const = 0;
    virtual void getValue(const char* name, double& value) const = 0;
    virtual void getValue(const char* name, std::string& value) const = 0;
    virtual void getValue(const char* name, bool& value) const = 0;
    virtual void execute(const char* name) const = 0;
    virtual std::shared_ptr<Feature> getFeature(const char* name) const = 0;
};

class FeatureManager : public FeatureManagerInterface {
public:
    FeatureManager() = default;
    ~FeatureManager() override = default;

    FeatureManager(const FeatureManager&) = delete;
    FeatureManager& operator=(const FeatureManager&) = delete;

    // Re-reads every feature of the module for its current handle and level.
    // A read whose "Root" cannot be described leaves the list empty and keeps
    // the previous tree. A module without a handle (closed) has no features:
    // list and tree go, and with them the features' invalidation callbacks,
    // while the module that they were registered on is still open.
    void update(const ModuleInterface& module)
    {
        std::vector<std::shared_ptr<Feature>> previous;
        std::shared_ptr<FeatureTreeNode> previousRoot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            previous.swap(m_features);
            m_byName.clear();
            if (module.nativeHandle() == KYR_EMPTY_HANDLE) {
                previousRoot.swap(m_root);
            } else {
                readAllFeatures(module.nativeHandle(), module.type());
            }
        }
        // The old feature objects (and their SDK callbacks) go here, outside
        // the lock, unless somebody else still holds them.
    }

    // The tree walk from "Root". Expects the caller to hold the mutex (update
    // does); does not empty the list.
    void readAllFeatures(kyrHandle handle, kyrModuleLevel level);

    std::vector<std::shared_ptr<Feature>> getFeatures() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_features;
    }

    std::shared_ptr<FeatureTreeNode> getFeatureTreeRoot() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_root;
    }

    std::shared_ptr<Feature> getFeature(const char* name) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return findUnlocked(name);
    }

    std::shared_ptr<Feature> getFeatureThrowingIfNotExists(const char* name) const
    {
        std::shared_ptr<Feature> feature = getFeature(name);
        if (!feature) {
            throw NotFoundException(std::string("Feature with name \")") + (name ? name : "") + "\" was not found!");
        }
        return feature;
    }

    void getValue(const char* name, kyrFeatureParameter& record) const override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->FillIn(record));
    }
    void setValue(const char* name, long value) override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->SetValue(value));
    }
    void setValue(const char* name, double value) override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->SetValue(value));
    }
    void setValue(const char* name, const std::string& value) override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->SetValue(value));
    }
    void setValue(const char* name, bool value) override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->SetValue(value));
    }
    void getValue(const char* name, long& value) const override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->GetValue(value));
    }
    void getValue(const char* name, double& value) const override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->GetValue(value));
    }
    void getValue(const char* name, std::string& value) const override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->GetValue(value));
    }
    void getValue(const char* name, bool& value) const override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->GetValue(value));
    }
    void execute(const char* name) const override
    {
        kyrThrowOnErr(getFeatureThrowingIfNotExists(name)->RunCommand());
    }

private:
    static constexpr size_t kChildNameSize = 255;

    // The first feature of the list with that name. Every name that the list
    // holds is in the index, entered when its first feature was appended.
    std::shared_ptr<Feature> findUnlocked(const char* name) const
    {
        if (name == nullptr) {
            return nullptr;
        }
        const auto found = m_byName.find(name);
        return found != m_byName.end() ? found->second : nullptr;
    }

    // Describes one node and appends it to the list and below `parent` (or
    // makes it the root). Null when the node cannot be described; `isFeature`
    // tells whether its children are to be read. `record` is scratch space.
    std::shared_ptr<FeatureTreeNode> describe(kyrHandle handle, kyrModuleLevel level, const char* name,
                                              const std::shared_ptr<FeatureTreeNode>& parent, bool& isFeature,
                                              kyrFeatureParameter* record)
    {
        std::memset(record, 0, sizeof(kyrFeatureParameter));
        if (kyrGetFeatureParameter(handle, name, record, level) != KYR_SUCCESS) {
            return nullptr;
        }
        if (!record->isFeature) {
            boundedCopy(record->name, name);
        }
        isFeature = record->isFeature;
        auto feature = std::make_shared<BaseFeature>(handle, level, *record);
        auto node = std::make_shared<FeatureTreeNode>(feature, parent);
        m_features.push_back(feature);
        std::string featureName;
        if (feature->GetName(featureName) == KYR_SUCCESS) {
            m_byName.emplace(std::move(featureName), feature);
        }
        if (parent) {
            parent->children.push_back(node);
        } else {
            m_root = node;
        }
        return node;
    }

    std::vector<std::shared_ptr<Feature>> m_features;
    std::unordered_map<std::string, std::shared_ptr<Feature>> m_byName;
    std::shared_ptr<FeatureTreeNode> m_root;
    mutable std::mutex m_mutex;
};

// Depth first, a node before its children and each child's subtree before
// the next child is asked for, with an explicit stack of the nodes whose
// children are being read, so that the depth of the tree costs no stack.
inline void FeatureManager::readAllFeatures(kyrHandle handle, kyrModuleLevel level)
{
    struct Open {
        std::shared_ptr<FeatureTreeNode> node;
        std::string name;
        uint32_t next;
    };
    bool isFeature = false;
    auto record = std::make_unique<kyrFeatureParameter>();
    std::shared_ptr<FeatureTreeNode> root = describe(handle, level, "Root", nullptr, isFeature, record.get());
    if (!root || !isFeature) {
        return;
    }
    std::vector<Open> open;
    open.push_back({std::move(root), "Root", 0});
    char childName[kChildNameSize];
    while (!open.empty()) {
        Open& top = open.back();
        std::memset(childName, 0, sizeof(childName));
        kyrFeatureType childType = KYR_UNKNOWN_TYPE;
        if (kyrIterateFeatureTree(handle, top.name.c_str(), top.next++, childName, sizeof(childName), &childType,
                                  level) != KYR_SUCCESS) {
            open.pop_back();
            continue;
        }
        if (childType == KYR_UNKNOWN_TYPE || findUnlocked(childName)) {
            continue;
        }
        std::shared_ptr<FeatureTreeNode> child = describe(handle, level, childName, top.node, isFeature, record.get());
        if (child && isFeature) {
            open.push_back({std::move(child), childName, 0});
        }
    }
}

} // namespace KYR
