#pragma once
// Base class of every GenTL module wrapper (system, interface, device, data
// stream, buffer, event): keeps the module's port handle, makes its port,
// reads its description and builds its node map and feature list.

#include "gentl/CloseState.h"
#include "gentl/FirstUse.h"

#include <GenTL.h>
#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenTLCpp {

class ConcretePort;
class Event;
class FeatureList;
class Port;

enum ModuleType {
    ModuleType_System = 0,
    ModuleType_Interface = 1,
    ModuleType_Device = 2,
    ModuleType_DataStream = 3,
    ModuleType_Buffer = 4,
    ModuleType_Event = 5,
};

// "Transportlayer", "Interface", "Device", "Data stream", "Buffer", "Event",
// "Unknown" for any other value.
std::string getModuleName(int type);

// Descriptions larger than this are refused instead of being allocated;
// real descriptions are a few hundred KiB at most.
constexpr uint64_t kMaxDescriptionSize = 256ull * 1024 * 1024;

// A node map owned jointly by its feature list and whoever asked for it; it
// also keeps the port it is connected to alive.
using NodeMapRef = std::shared_ptr<GenApi::INodeMap>;

class BaseModule {
public:
    explicit BaseModule(void* portHandle);
    virtual ~BaseModule();
    BaseModule(const BaseModule&) = delete;
    BaseModule& operator=(const BaseModule&) = delete;

    // Releases the module's GenTL handle (onClose: the close is claimed, the
    // polling of the module's node maps stops and the port calls under way
    // end before the producer's close is called), then drops its feature
    // list and its port.
    virtual void close();
    virtual void onClose() = 0;
    virtual bool isClosed() const = 0;
    virtual bool isOpen() const = 0;
    virtual bool checkValid() = 0;
    virtual ModuleType type() const = 0;
    virtual std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) = 0;
    virtual void* getPortHandle() const;
    virtual void* getNativeProducerHandle() const = 0;
    virtual NodeMapRef createNodeMap();
    virtual NodeMapRef createNodeMap(Port* port);
    virtual NodeMapRef createNodeMap(Port* port, const char* name);
    virtual std::shared_ptr<ConcretePort> createPort(bool force);
    virtual NodeMapRef getNodeMap();
    virtual std::shared_ptr<FeatureList> createFeatureList(const NodeMapRef& nodeMap, const char* name);
    virtual std::shared_ptr<FeatureList> createFeatureList(const char* name);
    virtual std::shared_ptr<BaseModule> _shared_from_this() = 0;

    // The module's feature list, made on first use by whichever thread asks
    // first (the others wait for it); empty (and traced) when no node map
    // could be connected; a later call tries again.
    std::shared_ptr<FeatureList> getFeatureList();
    std::string getModuleName() const;
    // Looks a node of the module's node map up; false (with a trace line)
    // for a null name, a missing node map or an unknown name.
    bool getBaseNode(const char* name, GenApi::INode*& node);

    // The module above this one (empty for the system module).
    virtual std::shared_ptr<BaseModule> parentModule() const = 0;
    // The close states that a port of this module obeys: the module's own,
    // then those of the modules above it, up to the producer's.
    virtual void collectCloseStates(std::vector<std::shared_ptr<CloseState>>& states) const;
    const std::shared_ptr<CloseState>& closeState() const { return closeState_; }

protected:
    // The steps of a close that this thread has claimed: the polling of the
    // module's node maps stops, the port calls of other threads that are
    // under way end, then `producerClose` runs; the close has ended once it
    // returns (also when it throws).
    template <class ProducerClose>
    void closeClaimed(ProducerClose&& producerClose)
    {
        struct Ended {
            CloseState& state;
            ~Ended() { state.markClosed(); }
        } ended{*closeState_};
        stopPolling();
        closeState_->waitForCalls();
        producerClose();
    }
    // Stops the poll thread of the module's feature list (if it has one);
    // the list itself stays for whoever holds it.
    virtual void stopPolling();
    // A close that finds the module's close claimed by another thread:
    // returns once that close has ended. On a poll thread at once: the
    // closing thread may be waiting for that very thread to end its poll.
    void awaitClose();

    // Any thread may ask for these at any time.
    FirstUse<FeatureList> featureList_;
    FirstUse<ConcretePort> port_;
    void* portHandle_;
    const std::shared_ptr<CloseState> closeState_ = std::make_shared<CloseState>();
};

template <class T>
class BaseModuleReflected : public BaseModule, public std::enable_shared_from_this<T> {
public:
    using BaseModule::BaseModule;
    std::shared_ptr<BaseModule> _shared_from_this() override
    {
        return std::static_pointer_cast<BaseModule>(this->shared_from_this());
    }
};

// Reads the description text that the port announces through its URLs:
// the first LOCAL URL (any letter case of "Local:") that yields a non-empty
// text, unzipped when its file name ends in ".zip". Throws
// std::runtime_error "Unable to retrieve XML." when no URL yields a text and
// "Unable to retrieve XML. Error during unzip operation!" for a broken zip.
GenICam::gcstring RetrieveXml(Port* port);

// Builds a node map from description text and connects it to the port
// under portName; empty when the kit gives no map or refuses the connection.
// Errors of the kit pass to the caller. The map keeps the port alive.
NodeMapRef buildNodeMap(const GenICam::gcstring& xml, Port* port, const std::string& portName);

// Reads one LOCAL URL through the port (no trace switching); empty text for
// a URL of another scheme. Shared by RetrieveXml and the data stream.
std::string readLocalUrl(Port* port, const std::string& url);

} // namespace GenTLCpp
