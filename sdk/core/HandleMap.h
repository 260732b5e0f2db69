// Handles of the SDK's objects. Callers never hold a module: every opened
// transport layer, interface, device, data stream, buffer and registered
// event is named by a kyrHandle. The map owns shared references to the
// modules and records which handles hang below which, one level deep.
#pragma once

#include "kyrTypes.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace GenTLCpp {
class BaseModule;
class TransportLayer;
class TLInterface;
class Device;
class DataStream;
class Buffer;
class Event;
} // namespace GenTLCpp

namespace KYR {

enum HandleObjType : int32_t {
    HandleObj_TransportLayer = 0,
    HandleObj_Interface = 1,
    HandleObj_Device = 2,
    HandleObj_DataStream = 3,
    HandleObj_Buffer = 4,
    HandleObj_Event = 5,
};

// Kind under which a module type is listed.
template <class T> struct HandleKind;
template <> struct HandleKind<GenTLCpp::TransportLayer> { static constexpr HandleObjType value = HandleObj_TransportLayer; };
template <> struct HandleKind<GenTLCpp::TLInterface> { static constexpr HandleObjType value = HandleObj_Interface; };
template <> struct HandleKind<GenTLCpp::Device> { static constexpr HandleObjType value = HandleObj_Device; };
template <> struct HandleKind<GenTLCpp::DataStream> { static constexpr HandleObjType value = HandleObj_DataStream; };
template <> struct HandleKind<GenTLCpp::Buffer> { static constexpr HandleObjType value = HandleObj_Buffer; };
template <> struct HandleKind<GenTLCpp::Event> { static constexpr HandleObjType value = HandleObj_Event; };

class HandleMap {
public:
    static HandleMap* getInstance();

    // Draws a new handle; handles are never reused, not even after resetAll.
    static kyrHandle nextHandle();

    kyrErr store(const std::shared_ptr<GenTLCpp::BaseModule>& module, HandleObjType kind, kyrHandle& out);

    // Stores a data stream or event under a device handle, or a buffer under
    // a data-stream handle.
    template <class T>
    kyrErr storeForDevice(kyrHandle parent, const std::shared_ptr<T>& module, kyrHandle& out)
    {
        return storeUnder(parent, std::static_pointer_cast<GenTLCpp::BaseModule>(module), HandleKind<T>::value, out);
    }

    kyrErr storeAllTLInterfaceHandles(const std::shared_ptr<GenTLCpp::TransportLayer>& tl,
                                      const std::shared_ptr<GenTLCpp::TLInterface>& iface, kyrHandle& out);
    kyrErr storeAllDeviceHandles(const std::shared_ptr<GenTLCpp::TransportLayer>& tl,
                                 const std::shared_ptr<GenTLCpp::TLInterface>& iface,
                                 const std::shared_ptr<GenTLCpp::Device>& device, kyrHandle& out);

    // Instantiated for BaseModule, TransportLayer, TLInterface, Device,
    // DataStream, Buffer and Event.
    template <class T> kyrErr getObj(kyrHandle handle, std::shared_ptr<T>& out);
    // Instantiated for TransportLayer, TLInterface, DataStream, Buffer and Event.
    template <class T> kyrErr getAllObjs(kyrHandle handle, std::vector<std::shared_ptr<T>>& out);
    kyrErr getAllObjHandles(kyrHandle handle, HandleObjType kind, std::vector<kyrHandle>& out);
    // Every module stored under a kind, in ascending handle order.
    template <class T> std::vector<std::shared_ptr<T>> getAllObjsByType();

    // Handle of the device a data stream belongs to.
    template <class T> kyrErr getParentHandle(kyrHandle handle, kyrHandle& parent);
    // Finds the buffer a producer buffer handle belongs to. Buffers whose
    // stream has gone (their device was closed) are skipped, so one closed
    // camera never stops another camera's image delivery.
    kyrErr getBufferFromGenTLHandle(void* producerBuffer, std::shared_ptr<GenTLCpp::Buffer>& out);

    // Handle under which a module is stored, KYR_EMPTY_HANDLE if none.
    kyrHandle findHandleOf(const GenTLCpp::BaseModule* module) const;

    kyrErr removeObj(kyrHandle handle);
    void resetAll();
    bool findHandle(kyrHandle handle) const;

private:
    HandleMap() = default;
    using ChildLists = std::map<HandleObjType, std::vector<kyrHandle>>;

    kyrErr storeUnder(kyrHandle parent, const std::shared_ptr<GenTLCpp::BaseModule>& module, HandleObjType kind,
                      kyrHandle& out);
    bool isListed(const GenTLCpp::BaseModule* module, HandleObjType kind) const;
    kyrHandle insert(const std::shared_ptr<GenTLCpp::BaseModule>& module, HandleObjType kind);

    mutable std::recursive_mutex m_mutex;
    std::map<kyrHandle, std::shared_ptr<GenTLCpp::BaseModule>> m_objects;
    std::map<kyrHandle, ChildLists> m_children;
};

// The module of the requested level, walking up from the given module:
// buffer -> data stream -> device -> interface -> transport layer. A device
// answers both level 3 and level 4. Null when there is none.
std::shared_ptr<GenTLCpp::BaseModule> getModuleByLevelRecursive(const std::shared_ptr<GenTLCpp::BaseModule>& module,
                                                                kyrModuleLevel level);
std::shared_ptr<GenTLCpp::BaseModule> getModuleByLevelRecursive(kyrHandle handle, kyrModuleLevel level);

} // namespace KYR
