// The interface modules that device opens opened, known without keeping
// them alive. A closed device's interface stays open in the producer for as
// long as anything still holds the device (another thread that was using it
// when it was closed, a stream of it): the producer then refuses to open the
// interface again, and the next open of a device on it reuses this module.
#pragma once

#include "gentl/TLInterface.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace KYR {

class OpenedInterfaces {
public:
    static OpenedInterfaces& instance()
    {
        static OpenedInterfaces opened;
        return opened;
    }

    void remember(const std::shared_ptr<GenTLCpp::TLInterface>& iface)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetGone();
        interfaces_.push_back(iface);
    }

    // Those still alive, in the order they were opened.
    std::vector<std::shared_ptr<GenTLCpp::TLInterface>> alive()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetGone();
        std::vector<std::shared_ptr<GenTLCpp::TLInterface>> result;
        for (const auto& weak : interfaces_) {
            if (auto iface = weak.lock()) {
                result.push_back(std::move(iface));
            }
        }
        return result;
    }

private:
    OpenedInterfaces() = default;

    void forgetGone()
    {
        auto gone = [](const std::weak_ptr<GenTLCpp::TLInterface>& weak) { return weak.expired(); };
        interfaces_.erase(std::remove_if(interfaces_.begin(), interfaces_.end(), gone), interfaces_.end());
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<GenTLCpp::TLInterface>> interfaces_;
};

} // namespace KYR
