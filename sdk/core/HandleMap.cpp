/*
 * Maps numeric handles to shared references of GenTL modules and keeps, per handle, lists of
 * related handles by kind. A stored module gets an object entry and a list that names itself;
 * storeUnder also adds it to its parent's list, and interfaces and devices get extra handles for
 * the modules above them. removeObj takes a handle together with the handles in its lists, and
 * resetAll empties both maps. One recursive mutex guards both maps, because locked methods call
 * each other. The free functions walk from a module to its ancestors and ask for a port's byte
 * order.
 */
#include "core/HandleMap.h"

#include "core/Conversions.h"
#include "core/Log.h"
#include "kyrDiscovery.h"
#include "kyrLibrary.h"

#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLEvent.h"
#include "gentl/TLInterface.h"
#include "gentl/TLPort.h"
#include "gentl/TransportLayer.h"
#include "gentl/GenTLException.h"
#include "gentl/LookupEpoch.h"

#include <algorithm>

namespace KYR {

namespace {
std::atomic<uint64_t> s_handleCounter{0};
}

HandleMap* HandleMap::getInstance()
{
    static HandleMap instance;
    return &instance;
}

kyrHandle HandleMap::nextHandle()
{
    // Increments before returning, so the first handle is 1. The counter is atomic and needs no
    // map lock, and resetAll leaves it alone.
    return ++s_handleCounter;
}

// Compares module addresses in the lists of one kind, including the extra handles made for the
// ancestors of a device or interface. Takes no lock itself: the caller holds m_mutex.
bool HandleMap::isListed(const GenTLCpp::BaseModule* module, HandleObjType kind) const
{
    for (const auto& entry : m_children) {
        auto list = entry.second.find(kind);
        if (list == entry.second.end()) {
            continue;
        }
        for (kyrHandle h : list->second) {
            auto obj = m_objects.find(h);
            // A list can name a handle whose object is gone: removing a device drops its streams'
            // objects but leaves the streams' own lists in place.
            if (obj != m_objects.end() && obj->second.get() == module) {
                return true;
            }
        }
    }
    return false;
}

// The caller holds m_mutex and has already ruled out null and duplicates.
kyrHandle HandleMap::insert(const std::shared_ptr<GenTLCpp::BaseModule>& module, HandleObjType kind)
{
    const kyrHandle handle = nextHandle();
    m_objects[handle] = module;
    // The self-entry marks a handle under which a module was stored: getAllObjsByType counts by
    // it, and findHandle and findHandleOf search the keys it creates.
    m_children[handle][kind].push_back(handle);
    return handle;
}

// Refuses null and a module already listed under the same kind, and then leaves out untouched.
kyrErr HandleMap::store(const std::shared_ptr<GenTLCpp::BaseModule>& module, HandleObjType kind, kyrHandle& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!module || isListed(module.get(), kind)) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    out = insert(module, kind);
    return KYR_SUCCESS;
}

// Gives the module its own entry, then lists it under the parent. With device 7 and a new stream
// 10, the data-stream lists of both 10 and 7 hold 10 afterwards.
kyrErr HandleMap::storeUnder(kyrHandle parent, const std::shared_ptr<GenTLCpp::BaseModule>& module,
                             HandleObjType kind, kyrHandle& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    kyrHandle handle = KYR_EMPTY_HANDLE;
    const kyrErr err = store(module, kind, handle);
    if (err != KYR_SUCCESS) {
        return err;
    }
    // parent has to be a stored handle, since operator[] creates an entry for an unknown one. The
    // line follows store so that a refused module never reaches the parent's list.
    m_children[parent][kind].push_back(handle);
    out = handle;
    return KYR_SUCCESS;
}

// Stores the interface and draws a second handle for its transport layer, for example 5 for the
// interface and 6 for the layer. The layer is not checked for being listed, as it may already have
// a handle of its own.
kyrErr HandleMap::storeAllTLInterfaceHandles(const std::shared_ptr<GenTLCpp::TransportLayer>& tl,
                                             const std::shared_ptr<GenTLCpp::TLInterface>& iface, kyrHandle& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!tl || !iface || isListed(iface.get(), HandleObj_Interface)) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    const kyrHandle ifHandle = insert(iface, HandleObj_Interface);
    const kyrHandle tlHandle = nextHandle();
    // The extra handle gets an object but no lists of its own. Its reference keeps the transport
    // layer alive until the interface's handle is removed.
    m_objects[tlHandle] = tl;
    m_children[ifHandle][HandleObj_TransportLayer].push_back(tlHandle);
    out = ifHandle;
    return KYR_SUCCESS;
}

// Works like storeAllTLInterfaceHandles, with two ancestors: if 6 was the last handle, the device
// gets 7, its transport layer 8 and its interface 9. getAllObjHandles(7, HandleObj_Interface) then
// yields 9, not the handle under which the interface itself was stored.
kyrErr HandleMap::storeAllDeviceHandles(const std::shared_ptr<GenTLCpp::TransportLayer>& tl,
                                        const std::shared_ptr<GenTLCpp::TLInterface>& iface,
                                        const std::shared_ptr<GenTLCpp::Device>& device, kyrHandle& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!tl || !iface || !device || isListed(device.get(), HandleObj_Device)) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    const kyrHandle devHandle = insert(device, HandleObj_Device);
    const kyrHandle tlHandle = nextHandle();
    m_objects[tlHandle] = tl;
    m_children[devHandle][HandleObj_TransportLayer].push_back(tlHandle);
    const kyrHandle ifHandle = nextHandle();
    m_objects[ifHandle] = iface;
    m_children[devHandle][HandleObj_Interface].push_back(ifHandle);
    out = devHandle;
    return KYR_SUCCESS;
}

// For BaseModule a known handle is enough; otherwise the module must also be a T. An unknown
// handle leaves out as it was, a wrong type sets it to null, and both return KYR_ERR_NOT_FOUND.
template <class T> kyrErr HandleMap::getObj(kyrHandle handle, std::shared_ptr<T>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_objects.find(handle);
    if (it == m_objects.end()) {
        return KYR_ERR_NOT_FOUND;
    }
    if constexpr (std::is_same<T, GenTLCpp::BaseModule>::value) {
        out = it->second;
        return KYR_SUCCESS;
    } else {
        out = std::dynamic_pointer_cast<T>(it->second);
        return out ? KYR_SUCCESS : KYR_ERR_NOT_FOUND;
    }
}

// Appends to out without clearing it. A missing list gives KYR_ERR_NOT_FOUND, while a list emptied
// by removeObj gives KYR_SUCCESS and adds nothing. As a stored handle lists itself, asking a
// stream's handle for DataStream returns that stream.
template <class T> kyrErr HandleMap::getAllObjs(kyrHandle handle, std::vector<std::shared_ptr<T>>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto lists = m_children.find(handle);
    if (lists == m_children.end()) {
        return KYR_ERR_NOT_FOUND;
    }
    auto list = lists->second.find(HandleKind<T>::value);
    if (list == lists->second.end()) {
        return KYR_ERR_NOT_FOUND;
    }
    for (kyrHandle h : list->second) {
        auto obj = m_objects.find(h);
        if (obj != m_objects.end()) {
            out.push_back(std::dynamic_pointer_cast<T>(obj->second));
        }
    }
    return KYR_SUCCESS;
}

// Extra handles made for ancestors have no self-entry and are left out, so an interface with three
// open devices appears once, provided it was stored itself.
template <class T> std::vector<std::shared_ptr<T>> HandleMap::getAllObjsByType()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::shared_ptr<T>> result;
    for (const auto& entry : m_children) {
        auto list = entry.second.find(HandleKind<T>::value);
        if (list == entry.second.end()) {
            continue;
        }
        for (kyrHandle h : list->second) {
            if (h != entry.first) {
                continue; // each stored module lists itself; count it once
            }
            auto obj = m_objects.find(h);
            if (obj != m_objects.end()) {
                if (auto typed = std::dynamic_pointer_cast<T>(obj->second)) {
                    result.push_back(typed);
                }
            }
        }
    }
    return result;
}

// Appends like getAllObjs and fails in the same cases, but does not check that the handles still
// have objects.
kyrErr HandleMap::getAllObjHandles(kyrHandle handle, HandleObjType kind, std::vector<kyrHandle>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto lists = m_children.find(handle);
    if (lists == m_children.end()) {
        return KYR_ERR_NOT_FOUND;
    }
    auto list = lists->second.find(kind);
    if (list == lists->second.end()) {
        return KYR_ERR_NOT_FOUND;
    }
    out.insert(out.end(), list->second.begin(), list->second.end());
    return KYR_SUCCESS;
}

// Asks the stream for its device and then searches for that module's address, because the lists
// lead only from parent to child.
template <> kyrErr HandleMap::getParentHandle<GenTLCpp::DataStream>(kyrHandle handle, kyrHandle& parent)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<GenTLCpp::DataStream> stream;
    const kyrErr err = getObj(handle, stream);
    if (err != KYR_SUCCESS) {
        return err;
    }
    std::shared_ptr<GenTLCpp::Device> device = stream->getParent();
    if (!device) {
        return KYR_ERR_NOT_FOUND;
    }
    // Cleared before the search, so a device without a handle leaves it empty. On the earlier
    // failures parent keeps the caller's value.
    parent = KYR_EMPTY_HANDLE;
    for (const auto& entry : m_objects) {
        if (entry.second.get() == device.get()) {
            parent = entry.first;
        }
    }
    return parent == KYR_EMPTY_HANDLE ? KYR_ERR_NOT_FOUND : KYR_SUCCESS;
}

// Asks each listed buffer for its producer handle and compares. A buffer is met in its own list
// and again in its stream's, with the same result; out stays untouched when nothing matches.
kyrErr HandleMap::getBufferFromGenTLHandle(void* producerBuffer, std::shared_ptr<GenTLCpp::Buffer>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool found = false;
    for (const auto& entry : m_children) {
        auto list = entry.second.find(HandleObj_Buffer);
        if (list == entry.second.end()) {
            continue;
        }
        for (kyrHandle h : list->second) {
            auto obj = m_objects.find(h);
            if (obj == m_objects.end()) {
                continue;
            }
            auto buffer = std::dynamic_pointer_cast<GenTLCpp::Buffer>(obj->second);
            if (!buffer) {
                continue;
            }
            try {
                if (buffer->getHandle() == producerBuffer) {
                    out = buffer;
                    found = true;
                }
            } catch (const std::exception&) {
                // A buffer of a stream that was closed with its device: it can
                // never match a live producer buffer.
            }
        }
    }
    return found ? KYR_SUCCESS : KYR_ERR_NOT_FOUND;
}

// Searches the keys of m_children, not m_objects, to find the handle a module was stored under. If
// a transport layer is stored as 1 and held again as 8 for a device, the result is 1.
kyrHandle HandleMap::findHandleOf(const GenTLCpp::BaseModule* module) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& entry : m_children) {
        auto obj = m_objects.find(entry.first);
        if (obj != m_objects.end() && obj->second.get() == module) {
            return entry.first;
        }
    }
    return KYR_EMPTY_HANDLE;
}

// Goes one level down: removing device 7 drops its stream 10, while the buffers stored under that
// stream keep their objects. An unknown handle also returns KYR_SUCCESS.
kyrErr HandleMap::removeObj(kyrHandle handle)
{
    // The modules are let go of after the lock: the last reference to one
    // closes it in the producer, which may take long, and every call of the
    // SDK takes this lock.
    std::vector<std::shared_ptr<GenTLCpp::BaseModule>> dropped;
    // Has to be declared after dropped: locals are destroyed in reverse order, so the mutex is
    // released before the modules are.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Moves the reference out before erasing, so that no module is destroyed under the lock. A
    // handle that was already taken is skipped.
    auto take = [&](kyrHandle h) {
        auto obj = m_objects.find(h);
        if (obj != m_objects.end()) {
            dropped.push_back(std::move(obj->second));
            m_objects.erase(obj);
        }
    };
    auto lists = m_children.find(handle);
    if (lists != m_children.end()) {
        for (const auto& list : lists->second) {
            for (kyrHandle h : list.second) {
                take(h);
            }
        }
        m_children.erase(lists);
    }
    // A stored handle was already taken through its self-entry; this call serves the extra
    // ancestor handles, which have no lists.
    take(handle);
    // Without this pass device 7 would still list stream 10 after the stream was removed, and
    // getAllObjHandles would return a handle with no object.
    for (auto& entry : m_children) {
        for (auto& list : entry.second) {
            auto& v = list.second;
            v.erase(std::remove(v.begin(), v.end(), handle), v.end());
        }
    }
    // The epoch moves on before the modules go, since dropped is emptied only on return.
    GenTLCpp::LookupEpoch::advance();
    return KYR_SUCCESS;
}

void HandleMap::resetAll()
{
    // Drop the references outside the lock: closing a module may log or call
    // back into the SDK.
    std::map<kyrHandle, std::shared_ptr<GenTLCpp::BaseModule>> objects;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The swap keeps the locked section short. The references end with the function, after the
        // epoch has advanced.
        objects.swap(m_objects);
        m_children.clear();
    }
    GenTLCpp::LookupEpoch::advance();
}

// Searches m_children, so an extra handle made for an ancestor answers false although getObj
// resolves it.
bool HandleMap::findHandle(kyrHandle handle) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_children.count(handle) != 0;
}

// The template bodies are in this source file, so other translation units can link only the types
// listed here. A new type needs its own line, and for the list functions a HandleKind as well.
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::BaseModule>&);
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::TransportLayer>&);
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::TLInterface>&);
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::Device>&);
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::DataStream>&);
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::Buffer>&);
template kyrErr HandleMap::getObj(kyrHandle, std::shared_ptr<GenTLCpp::Event>&);
template kyrErr HandleMap::getAllObjs(kyrHandle, std::vector<std::shared_ptr<GenTLCpp::TransportLayer>>&);
template kyrErr HandleMap::getAllObjs(kyrHandle, std::vector<std::shared_ptr<GenTLCpp::TLInterface>>&);
template kyrErr HandleMap::getAllObjs(kyrHandle, std::vector<std::shared_ptr<GenTLCpp::DataStream>>&);
template kyrErr HandleMap::getAllObjs(kyrHandle, std::vector<std::shared_ptr<GenTLCpp::Buffer>>&);
template kyrErr HandleMap::getAllObjs(kyrHandle, std::vector<std::shared_ptr<GenTLCpp::Event>>&);
template std::vector<std::shared_ptr<GenTLCpp::TLInterface>> HandleMap::getAllObjsByType();
template std::vector<std::shared_ptr<GenTLCpp::Device>> HandleMap::getAllObjsByType();
template std::vector<std::shared_ptr<GenTLCpp::DataStream>> HandleMap::getAllObjsByType();

// Climbs one parent at a time and never down: a buffer asked for the interface level passes its
// stream and device, while a device asked for the data-stream level climbs past the transport
// layer and yields null.
std::shared_ptr<GenTLCpp::BaseModule> getModuleByLevelRecursive(const std::shared_ptr<GenTLCpp::BaseModule>& module,
                                                                kyrModuleLevel level)
{
    std::shared_ptr<GenTLCpp::BaseModule> current = module;
    while (current) {
        const kyrModuleLevel own = to_kyrModuleLevel(current->type());
        if (own == level || (level == KYR_LOCAL_DEVICE_MODULE && own == KYR_REMOTE_DEVICE_MODULE)) {
            return current;
        }
        // The static casts rely on type() alone, so each case must name the class that reports
        // that type.
        switch (current->type()) {
        case GenTLCpp::ModuleType_Interface:
            current = std::static_pointer_cast<GenTLCpp::TLInterface>(current)->getParent();
            break;
        case GenTLCpp::ModuleType_Device:
            current = std::static_pointer_cast<GenTLCpp::Device>(current)->getParent();
            break;
        case GenTLCpp::ModuleType_DataStream:
            current = std::static_pointer_cast<GenTLCpp::DataStream>(current)->getParent();
            break;
        case GenTLCpp::ModuleType_Buffer:
            current = std::static_pointer_cast<GenTLCpp::Buffer>(current)->getParent();
            break;
        // Ends the walk for the transport layer, which is the top, and for types that have no case
        // above.
        default:
            return nullptr;
        }
    }
    return nullptr;
}

std::shared_ptr<GenTLCpp::BaseModule> getModuleByLevelRecursive(kyrHandle handle, kyrModuleLevel level)
{
    std::shared_ptr<GenTLCpp::BaseModule> module;
    if (HandleMap::getInstance()->getObj(handle, module) != KYR_SUCCESS) {
        return nullptr;
    }
    return getModuleByLevelRecursive(module, level);
}

// For the remote device level the handle must name a device, whose remote port is asked. Other
// levels ask the port of the module the handle names, without walking up. The result is written
// only on success.
extern "C" kyrErr kyrIsModuleLittleEndian(kyrHandle handle, kyrModuleLevel level, bool* littleEndian)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (handle == KYR_EMPTY_HANDLE || littleEndian == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // Exceptions must not cross the C interface, so they become error codes here. GenTLException
    // is caught first because its errorCode can be translated; the rest become KYR_ERR_UNKNOWN.
    try {
        std::shared_ptr<GenTLCpp::Port> port;
        if (level == KYR_REMOTE_DEVICE_MODULE) {
            std::shared_ptr<GenTLCpp::Device> device;
            const kyrErr err = HandleMap::getInstance()->getObj(handle, device);
            if (err != KYR_SUCCESS) {
                return err;
            }
            port = device->getRemotePort(false);
        } else {
            std::shared_ptr<GenTLCpp::BaseModule> module;
            const kyrErr err = HandleMap::getInstance()->getObj(handle, module);
            if (err != KYR_SUCCESS) {
                return err;
            }
            port = module->createPort(false);
        }
        if (!port) {
            return KYR_ERR_NOT_FOUND;
        }
        *littleEndian = !port->isBigEndian();
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Asking the byte order of the module's port failed. Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_ERROR << "Asking the byte order of the module's port failed. Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace KYR
