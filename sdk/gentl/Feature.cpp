/*
 * Wraps one GenApi node: relays its change notifications to a single registered callback and
 * serves four descriptive text properties from a cache. Registering stores the callback and its
 * user pointer, then hooks Invalidate to the node, which forwards the node's name to them. The
 * property getters share one lookup routine, guarded by a different mutex from the callback pair.
 */
#include "gentl/Feature.h"

#include <algorithm>
#include <cstring>

namespace GenTLCpp {

namespace {
constexpr size_t kMaxPropertyLength = 255;
}

Feature::Feature(GenApi::INode* node) : node_(node)
{
    if (node != nullptr) {
        name_ = node->GetName(false);
    }
}

Feature::~Feature()
{
    // A handle of 0 means nothing is registered. Deregistering here keeps the node from calling
    // into a destroyed object.
    if (callbackHandle_ != 0) {
        GenApi::Deregister(callbackHandle_);
        callbackHandle_ = 0;
    }
}

void Feature::RegisterInvalidateCB(void* userPointer, FeatureCallback function)
{
    if (callbackHandle_ != 0) {
        GenApi::Deregister(callbackHandle_);
        callbackHandle_ = 0;
    }
    {
        // The pair is stored before the node is hooked, so the first notification already finds
        // it. With an invalid node it is stored, but the handle stays 0.
        std::lock_guard<std::mutex> lock(callbackMutex_);
        userPointer_ = userPointer;
        function_ = function;
    }
    if (node_.IsValid()) {
        callbackHandle_ = GenApi::Register(static_cast<GenApi::INode*>(node_), *this, &Feature::Invalidate,
                                           GenApi::cbPostOutsideLock);
    }
}

void Feature::UnRegisterInvalidateCB()
{
    if (callbackHandle_ != 0) {
        GenApi::Deregister(callbackHandle_);
    }
    callbackHandle_ = 0;
    std::lock_guard<std::mutex> lock(callbackMutex_);
    userPointer_ = nullptr;
    function_ = nullptr;
}

void Feature::EnableInvalidateCB(bool enable)
{
    enabled_ = enable;
}

void Feature::Invalidate(GenApi::INode* node)
{
    if (node == nullptr || !enabled_) {
        return;
    }
    FeatureCallback function;
    void* userPointer;
    {
        // Both values are copied under the lock and called after its release, so the callback can
        // itself register or unregister without deadlocking on this mutex.
        std::lock_guard<std::mutex> lock(callbackMutex_);
        function = function_;
        userPointer = userPointer_;
    }
    if (userPointer == nullptr || function == nullptr) {
        return;
    }
    const GenICam::gcstring name = node->GetName(false);
    function(name.c_str(), userPointer);
}

// A property of the description does not change: once asked, its text (or
// its absence) is kept, so that describing a feature again does not list
// the node's properties again.
std::string Feature::cachedProperty(std::string& cache, unsigned bit, const char* propertyName)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if ((lookedUp_ & bit) != 0) {
        return cache;
    }
    if (!node_.IsValid()) {
        return std::string();
    }
    try {
        GenICam::gcstring_vector names;
        node_->GetPropertyNames(names);
        if (std::find(names.begin(), names.end(), GenICam::gcstring(propertyName)) != names.end()) {
            GenICam::gcstring value;
            GenICam::gcstring attribute;
            if (node_->GetProperty(propertyName, value, attribute)) {
                cache = std::string(value.c_str()).substr(0, kMaxPropertyLength);
            }
        }
        // Set for an absent property too, so its empty text counts as an answer. An invalid node
        // or an exception leaves the bit clear, and the next call tries again.
        lookedUp_ |= bit;
        return cache;
    } catch (const GenICam::GenericException&) {
        return std::string();
    }
}

// Each getter needs its own bit: with lookedUp_ at 5, notation (2) is still looked up, which makes
// it 7.
std::string Feature::getDisplayPrecision() { return cachedProperty(displayPrecision_, 1u, "DisplayPrecision"); }
std::string Feature::getDisplayNotation() { return cachedProperty(displayNotation_, 2u, "DisplayNotation"); }
std::string Feature::getRepresentation() { return cachedProperty(representation_, 4u, "Representation"); }
std::string Feature::getUnit() { return cachedProperty(unit_, 8u, "Unit"); }

void Feature::getName(char* destination) const
{
    if (destination == nullptr) {
        return;
    }
    std::memcpy(destination, name_.c_str(), name_.size());
}

} // namespace GenTLCpp
