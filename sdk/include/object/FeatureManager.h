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
    // available; a failed query counts as not available.
    bool isVisible() const
    {
        bool available = false;
        if (!feature || feature->IsAvailable(available) != KYR_SUCCESS || !available) {
            return false;
        }
        auto up = parent.lock();
        return !up || up->isVisible();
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
    // the previous tree.
    void update(const ModuleInterface& module)
    {
        std::vector<std::shared_ptr<Feature>> previous;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            previous.swap(m_features);
            readAllFeatures(module.nativeHandle(), module.type());
        }
        // The old feature objects (and their SDK callbacks) go here, outside
        // the lock, unless somebody else still holds them.
    }

    // The tree walk from "Root". Expects the caller to hold the mutex (update
    // does); does not empty the list.
    void readAllFeatures(kyrHandle handle, kyrModuleLevel level) { visit(handle, level, "Root", nullptr); }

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

    std::shared_ptr<Feature> findUnlocked(const char* name) const
    {
        if (name == nullptr) {
            return nullptr;
        }
        std::string featureName;
        for (const auto& feature : m_features) {
            if (feature->GetName(featureName) == KYR_SUCCESS && featureName == name) {
                return feature;
            }
        }
        return nullptr;
    }

    // Visits one node and then, when it is a feature, its children, depth
    // first. A node that cannot be described is left out with its subtree.
    void visit(kyrHandle handle, kyrModuleLevel level, const char* name, const std::shared_ptr<FeatureTreeNode>& parent)
    {
        auto record = std::make_unique<kyrFeatureParameter>();
        std::memset(record.get(), 0, sizeof(kyrFeatureParameter));
        if (kyrGetFeatureParameter(handle, name, record.get(), level) != KYR_SUCCESS) {
            return;
        }
        if (!record->isFeature) {
            boundedCopy(record->name, name);
        }
        auto feature = std::make_shared<BaseFeature>(handle, level, *record);
        auto node = std::make_shared<FeatureTreeNode>(feature, parent);
        m_features.push_back(feature);
        if (parent) {
            parent->children.push_back(node);
        } else {
            m_root = node;
        }
        if (!record->isFeature) {
            return;
        }
        const std::string nodeName(name);
        record.reset();
        char childName[kChildNameSize];
        for (uint32_t index = 0;; ++index) {
            std::memset(childName, 0, sizeof(childName));
            kyrFeatureType childType = KYR_UNKNOWN_TYPE;
            if (kyrIterateFeatureTree(handle, nodeName.c_str(), index, childName, sizeof(childName), &childType,
                                      level) != KYR_SUCCESS) {
                break;
            }
            if (childType == KYR_UNKNOWN_TYPE || findUnlocked(childName)) {
                continue;
            }
            visit(handle, level, childName, node);
        }
    }

    std::vector<std::shared_ptr<Feature>> m_features;
    std::shared_ptr<FeatureTreeNode> m_root;
    mutable std::mutex m_mutex;
};

} // namespace KYR
