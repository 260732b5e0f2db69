#pragma once
// One feature of a module's node map: its node, four cached display
// properties and at most one invalidation callback.

#include <GenApi/GenApi.h>

#include <mutex>
#include <string>

namespace GenTLCpp {

using FeatureCallback = void (*)(const char* featureName, void* userPointer);

class Feature {
public:
    explicit Feature(GenApi::INode* node);
    virtual ~Feature();
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    GenApi::CNodePtr getNodePtr() const { return node_; }
    const GenICam::gcstring& getNameString() const { return name_; }

    // Replaces an earlier registration; the callback fires (with the node's
    // name and the user pointer) whenever GenApi reports the node invalidated,
    // unless the user pointer is null.
    void RegisterInvalidateCB(void* userPointer, FeatureCallback function);
    void UnRegisterInvalidateCB();
    void EnableInvalidateCB(bool enable);
    // Target of the GenApi callback.
    void Invalidate(GenApi::INode* node);

    // Texts of the node properties, cut to 255 characters; empty when the
    // node has no such property.
    std::string getDisplayPrecision();
    std::string getDisplayNotation();
    std::string getRepresentation();
    std::string getUnit();

    // Copies the name's characters (no terminating zero) into destination.
    void getName(char* destination) const;

private:
    std::string cachedProperty(std::string& cache, unsigned bit, const char* propertyName);

    GenApi::CNodePtr node_;
    void* userPointer_ = nullptr;
    GenApi::CallbackHandleType callbackHandle_ = 0;
    bool enabled_ = true;
    GenICam::gcstring name_;
    std::string displayPrecision_;
    std::string displayNotation_;
    std::string representation_;
    std::string unit_;
    unsigned lookedUp_ = 0; // the properties above already asked for, one bit each
    FeatureCallback function_ = nullptr;
    std::recursive_mutex mutex_;
    // Guards the callback target against a concurrent (un)registration.
    std::mutex callbackMutex_;
};

} // namespace GenTLCpp
