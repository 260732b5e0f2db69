#include "gentl/FeatureList.h"

namespace GenTLCpp {

namespace {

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
    if (nodeMap_) {
        for (const std::string& start : {std::string("Root"), std::string("TLParamsLocked"), name_}) {
            addFeaturesToList(nodeMap_->GetNode(start.c_str()), 0, 0, 0, start);
        }
    }
    pollThread_.start();
}

FeatureList::~FeatureList()
{
    pollThread_.stop();
    clear();
}

void FeatureList::addFeaturesToList(GenApi::INode* node, int depth, int parentDepth, int how,
                                    const std::string& startName)
{
    if (node == nullptr) {
        return;
    }
    if (startName == "Root" && !node->IsFeature()) {
        return;
    }
    const size_t selecting = selectingCount(node);
    const bool add = how == 2 ? selecting != static_cast<size_t>(parentDepth) : selecting == 0;
    if (add) {
        auto feature = std::make_shared<Feature>(node);
        features_[feature->getNameString().c_str()] = feature;
    }
    if (node->GetPrincipalInterfaceType() == GenApi::intfICategory) {
        GenApi::ICategory* category = dynamic_cast<GenApi::ICategory*>(node);
        if (category != nullptr) {
            GenApi::FeatureList_t children;
            category->GetFeatures(children);
            for (GenApi::IValue* child : children) {
                addFeaturesToList(nodeOf(child), depth + 1, depth, 1, startName);
            }
        }
    } else {
        GenApi::ISelector* selector = dynamic_cast<GenApi::ISelector*>(node);
        if (selector != nullptr && selector->IsSelector()) {
            GenApi::FeatureList_t selected;
            selector->GetSelectedFeatures(selected);
            for (GenApi::IValue* child : selected) {
                addFeaturesToList(nodeOf(child), depth + 1, depth, 2, startName);
            }
        }
    }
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
    features_.clear();
}

} // namespace GenTLCpp
