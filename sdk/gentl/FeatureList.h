#pragma once
// The features of a module's node map by name, with the poll thread that
// keeps the node map's polled nodes fresh.

#include "gentl/Feature.h"
#include "gentl/PollThread.h"
#include "gentl/TLModule.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace GenTLCpp {

class FeatureList {
public:
    static constexpr uint32_t kPollPeriodMs = 100;

    // Indexes the features reachable from "Root", "TLParamsLocked" and the
    // node named `name`, then starts polling every 100 ms.
    FeatureList(const NodeMapRef& nodeMap, const std::string& name);
    ~FeatureList();
    FeatureList(const FeatureList&) = delete;
    FeatureList& operator=(const FeatureList&) = delete;

    std::shared_ptr<Feature> getFeatureByName(const std::string& name) const;
    GenApi::INodeMap* getNodeMap() const { return nodeMap_.get(); }
    const NodeMapRef& getNodeMapRef() const { return nodeMap_; }
    const std::string& getName() const { return name_; }
    size_t size() const { return features_.size(); }

    // Both answer 0, also for unknown names.
    int registerInvalidateCB(const std::string& name, void* userPointer, FeatureCallback function);
    int unregisterInvalidateCB(const std::string& name);
    void clear();
    // Ends the polling for good (the index stays usable); returns once no
    // poll runs any more. Called before the producer closes the module.
    void stopPolling() { pollThread_.stop(); }

private:
    void addFeaturesToList(GenApi::INode* node, int depth, int parentDepth, int how, const std::string& startName);
    // One warning per node that closes a cycle, however often it is met.
    void reportCycle(GenApi::INode* node);

    std::unordered_map<std::string, std::shared_ptr<Feature>> features_;
    std::string name_;
    std::unordered_set<std::string> cycleReported_;
    NodeMapRef nodeMap_;
    PollThread pollThread_;
};

} // namespace GenTLCpp
