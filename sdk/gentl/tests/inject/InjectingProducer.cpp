// The injecting producer: every GenTL function of this library forwards to
// the same function of the simulated producer and notes what it saw (which
// module hangs below which, the closes running, the port calls that reach a
// module while it is being closed, the calls after GCCloseLib); the faults of
// KYRInject.h change what the simulated producer answers or how long a close
// takes. See KYRInject.h.

#include <GenTL.h>

#include "KYRInject.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

using namespace GenTL;

namespace {

// The single list of forwarded functions. It is expanded twice, once to declare the pointers and
// once to look them up: GCInitLib becomes a member of type PGCInitLib and a dlsym of "GCInitLib".
// A new function needs an entry here as well as its own forwarding definition below.
#define KYRINJECT_FUNCTIONS(X)                                                                                         \
    X(GCInitLib) X(GCCloseLib) X(GCGetInfo) X(GCGetLastError) X(GCReadPort) X(GCWritePort) X(GCGetPortURL)            \
    X(GCGetPortInfo) X(GCGetNumPortURLs) X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked)               \
    X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData) X(EventGetDataInfo) X(EventGetInfo) X(EventFlush)         \
    X(EventKill) X(TLOpen) X(TLClose) X(TLGetInfo) X(TLGetNumInterfaces) X(TLGetInterfaceID) X(TLGetInterfaceInfo)    \
    X(TLOpenInterface) X(TLUpdateInterfaceList) X(IFClose) X(IFGetInfo) X(IFGetNumDevices) X(IFGetDeviceID)           \
    X(IFUpdateDeviceList) X(IFGetDeviceInfo) X(IFOpenDevice) X(IFGetParentTL) X(DevGetPort) X(DevGetNumDataStreams)   \
    X(DevGetDataStreamID) X(DevOpenDataStream) X(DevGetInfo) X(DevClose) X(DevGetParentIF) X(DSAnnounceBuffer)        \
    X(DSAllocAndAnnounceBuffer) X(DSFlushQueue) X(DSStartAcquisition) X(DSStopAcquisition) X(DSGetInfo)               \
    X(DSGetBufferID) X(DSClose) X(DSRevokeBuffer) X(DSQueueBuffer) X(DSGetBufferInfo) X(DSGetBufferChunkData)         \
    X(DSGetParentDev) X(DSGetNumBufferParts) X(DSGetBufferPartInfo)

// The simulated producer's entry points. A pointer stays null when the library could not be loaded
// or lacks the symbol, and forward() turns that into an error code.
struct Target {
#define KYRINJECT_MEMBER(name) P##name name = nullptr;
    KYRINJECT_FUNCTIONS(KYRINJECT_MEMBER)
#undef KYRINJECT_MEMBER
};

// One fault, stored under its name. For a close, value is a delay in milliseconds; for the size,
// width and height it is a factor; for the base it is the replacement address. A used-up fault
// stays in the map with armed false.
struct Fault {
    int64_t value = 0;
    uint64_t left = 0; // answers still to change; 0 with `always`: every one
    bool always = false;
    bool armed = false;
};

// Everything the producer keeps, made on first use. It goes with the
// library: a consumer calls nothing of a producer it has unloaded, nor at
// exit once the producer's own state may be gone.
class State {
public:
    static State& get()
    {
        // A function-local static is initialised once even when several threads arrive together.
        static State state;
        return state;
    }

    const Target& target()
    {
        // Threads arriving during the load wait until the pointers are filled in. A failed load
        // returns normally, so it counts as done and is not tried again.
        std::call_once(loaded_, [this] { load(); });
        return target_;
    }

    // ---- faults
    int setFault(const std::string& name, int64_t value, uint64_t count)
    {
        // Replaces an earlier fault of the same name; an unknown name stores nothing and gives -1.
        // A count of 0 means without limit. A close fault with value 0 is a way to switch the
        // delay off, whereas value 0 for a buffer size, width or height is a real fault that makes
        // the answer 0. For example, ("DSClose", 200, 1) delays the next DSClose by 200 ms and is
        // then spent.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!known(name)) {
            return -1;
        }
        Fault& f = faults_[name];
        f.value = value;
        f.left = count;
        f.always = count == 0;
        f.armed = !(isClose(name) && value == 0);
        return 0;
    }

    // Whether the fault changes this call or answer; takes one from its count.
    bool take(const char* name, int64_t& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = faults_.find(name);
        if (it == faults_.end() || !it->second.armed) {
            return false;
        }
        Fault& f = it->second;
        value = f.value;
        // With a count of 2, the first take leaves 1 and the fault stays armed; the second leaves
        // 0 and disarms it. An unlimited fault must skip the decrement, since its left is 0 and
        // would wrap around.
        if (!f.always && --f.left == 0) {
            f.armed = false;
        }
        ++counters_.faultsInjected;
        return true;
    }

    // Clears faults and counters but leaves the module tree and the running closes alone. A close
    // may be in progress on another thread, and its closeEnds has to find the counts that
    // closeBegins raised.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_.clear();
        counters_ = KYRInjectCounters{};
    }

    KYRInjectCounters counters()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return counters_;
    }

    uint64_t running(const std::string& function)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Uses find, so asking about a function that has never run adds no entry and gives 0.
        auto it = running_.find(function);
        return it != running_.end() ? it->second : 0;
    }

    // ---- what was seen
    void called()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is raised when GCCloseLib returns and lowered by the next successful GCInitLib.
        if (libraryClosed_) {
            ++counters_.callsAfterCloseLib;
        }
    }

    void initialised()
    {
        // A new session may hand out handle values seen before, so parents and closing marks of
        // the previous session must not carry over.
        std::lock_guard<std::mutex> lock(mutex_);
        libraryClosed_ = false;
        parents_.clear();
        closing_.clear();
    }

    // Records under which module a new handle hangs; a null parent marks the top. Entries are not
    // removed when a module closes. If the producer gives out the same value again, the new parent
    // replaces the old one.
    void opened(void* module, void* parent)
    {
        if (module == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        parents_[module] = parent;
    }

    void portCall(void* port)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // While the library itself is closing, a port call counts whichever module it is for. Each
        // path returns straight after counting, so one call adds at most 1.
        if (libraryClosing_ > 0) {
            ++counters_.portCallsDuringClose;
            return;
        }
        // Up the modules above the port, guarding against a loop.
        for (int depth = 0; port != nullptr && depth < 16; ++depth) {
            if (closing_.count(port) != 0) {
                ++counters_.portCallsDuringClose;
                return;
            }
            auto up = parents_.find(port);
            port = up != parents_.end() ? up->second : nullptr;
        }
    }

    // Marks the start of a close, where a null module stands for the library. Counts are kept
    // instead of flags because closes can overlap, for instance two GCUnregisterEvent calls on one
    // module from different threads.
    void closeBegins(const char* function, void* module)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.closesEntered;
        ++running_[function];
        if (module == nullptr) {
            ++libraryClosing_;
        } else {
            ++closing_[module];
        }
    }

    // Undoes closeBegins and must get the same function and module, or the counts no longer
    // balance.
    void closeEnds(const char* function, void* module)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.closesReturned;
        --running_[function];
        if (module == nullptr) {
            --libraryClosing_;
            libraryClosed_ = true;
        } else if (--closing_[module] == 0) {
            // portCall tests whether an entry exists, not its value, so a count of 0 left in the
            // map would still look like a close in progress.
            closing_.erase(module);
        }
    }

private:
    State() = default;

    // Separates faults whose value is a delay from those that change an answer. Unregistering an
    // event belongs to the closes here.
    static bool isClose(const std::string& name)
    {
        return name == "GCCloseLib" || name == "TLClose" || name == "IFClose" || name == "DevClose" ||
               name == "DSClose" || name == "GCUnregisterEvent";
    }
    // The buffer names must match the strings that changeBufferInfo looks up; a name found only
    // there could never be armed.
    static bool known(const std::string& name)
    {
        return isClose(name) || name == "BUFFER_INFO_SIZE" || name == "BUFFER_INFO_WIDTH" ||
               name == "BUFFER_INFO_HEIGHT" || name == "BUFFER_INFO_BASE";
    }

    void load()
    {
        // An empty variable is treated like an unset one and selects the path fixed at build time.
        // As the load runs once, changing the variable later has no effect.
        const char* path = std::getenv("KYRINJECT_TARGET");
        const std::string file = path != nullptr && *path != '\0' ? path : KYRINJECT_DEFAULT_TARGET;
        // RTLD_LOCAL keeps the simulated producer's functions out of the global symbol scope; they
        // have the same names as the ones defined in this library. The handle is not closed again,
        // so the pointers remain valid.
        void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return; // every call then answers GC_ERR_NOT_AVAILABLE
        }
#define KYRINJECT_BIND(name) target_.name = reinterpret_cast<P##name>(dlsym(library, #name));
        KYRINJECT_FUNCTIONS(KYRINJECT_BIND)
#undef KYRINJECT_BIND
    }

    std::once_flag loaded_;
    Target target_;
    // Guards the maps, counters and flags below. The target pointers need no lock: they are
    // written inside call_once and only read afterwards.
    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    KYRInjectCounters counters_{};
    std::map<std::string, uint64_t> running_;
    std::unordered_map<void*, void*> parents_;
    std::unordered_map<void*, int> closing_;
    int libraryClosing_ = 0;
    bool libraryClosed_ = false;
};

template <typename F, typename... Args>
GC_ERROR forward(F function, Args... args)
{
    // Covers both a library that failed to load and a single function it does not export.
    if (function == nullptr) {
        return GC_ERR_NOT_AVAILABLE;
    }
    return function(args...);
}

// The usual way to the target: it first notes the call, so that one arriving after GCCloseLib is
// counted, and then hands out the function table, loading it on first use.
const Target& sim()
{
    State::get().called();
    return State::get().target();
}

// A close of `module` (null: the library) that the fault of `function` may
// slow down; the module counts as being closed for all of it.
template <typename F, typename... Args>
GC_ERROR close(const char* function, void* module, F target, Args... args)
{
    State& state = State::get();
    // Comes before the delay, so that KYRInject_Running and portCall see the close for its whole
    // duration. The lock is free again during the sleep and the forwarded call, so other threads
    // can still make the calls that are to be observed.
    state.closeBegins(function, module);
    int64_t ms = 0;
    // Asking takes one from the fault's count even if the value is not positive and nothing is
    // slept. The delay lies ahead of the real close, so the simulated producer still has the
    // module open meanwhile.
    if (state.take(function, ms) && ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    const GC_ERROR result = forward(target, args...);
    state.closeEnds(function, module);
    return result;
}

void changeBufferInfo(BUFFER_INFO_CMD command, void* buffer, const size_t* size)
{
    // A caller may ask for the needed size first, with a null buffer. Such a query carries no
    // value to change and must not use up a fault: a count of 1 would otherwise be gone before the
    // real answer. Sizes below 8 bytes are skipped because 8 bytes are read and written back.
    if (buffer == nullptr || size == nullptr || *size < sizeof(uint64_t)) {
        return;
    }
    const char* name = command == BUFFER_INFO_SIZE     ? "BUFFER_INFO_SIZE"
                       : command == BUFFER_INFO_WIDTH  ? "BUFFER_INFO_WIDTH"
                       : command == BUFFER_INFO_HEIGHT ? "BUFFER_INFO_HEIGHT"
                       : command == BUFFER_INFO_BASE   ? "BUFFER_INFO_BASE"
                                                       : nullptr;
    int64_t value = 0;
    // Commands without a fault name leave here with the producer's answer untouched.
    if (name == nullptr || !State::get().take(name, value)) {
        return;
    }
    uint64_t answer = 0;
    std::memcpy(&answer, buffer, sizeof(answer));
    // The base is replaced outright, the other three are multiplied: a size of 64 with value 2
    // becomes 128, and with value 0 becomes 0. The product is unsigned and wraps on overflow.
    answer = command == BUFFER_INFO_BASE ? static_cast<uint64_t>(value) : answer * static_cast<uint64_t>(value);
    std::memcpy(buffer, &answer, sizeof(answer));
}

} // namespace

extern "C" {

// Exported under its plain C name, so a test can look it up in the loaded library. A null name
// gives -1, the same as an unknown one.
__attribute__((visibility("default"))) int KYRInject_SetFault(const char* name, int64_t value, uint64_t count)
{
    return name != nullptr ? State::get().setFault(name, value, count) : -1;
}

__attribute__((visibility("default"))) void KYRInject_Reset(void)
{
    State::get().reset();
}

// Copies the counters in one go under the lock, so the numbers belong to the same moment. A null
// pointer is ignored.
__attribute__((visibility("default"))) void KYRInject_GetCounters(KYRInjectCounters* counters)
{
    if (counters != nullptr) {
        *counters = State::get().counters();
    }
}

// Non-zero from the start of a close until it has returned, delay included, so a test can wait for
// this before it acts during the close.
__attribute__((visibility("default"))) uint64_t KYRInject_Running(const char* function)
{
    return function != nullptr ? State::get().running(function) : 0;
}

} // extern "C"

namespace GenTL {

// ---- library
GC_ERROR GCInitLib(void)
{
    // Goes to the target directly and not through sim(), because initialising again after
    // GCCloseLib is legitimate and must not count as a late call.
    const GC_ERROR result = forward(State::get().target().GCInitLib);
    // A failed initialisation leaves the recorded modules and the closed mark as they were.
    if (result == GC_ERR_SUCCESS) {
        State::get().initialised();
    }
    return result;
}
GC_ERROR GCCloseLib(void)
{
    // sim() is called before the close begins, so a second GCCloseLib after the first has returned
    // counts as a call after the close.
    const Target& t = sim();
    return close("GCCloseLib", nullptr, t.GCCloseLib);
}
GC_ERROR GCGetInfo(TL_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) { return forward(sim().GCGetInfo, c, t, b, s); }
GC_ERROR GCGetLastError(GC_ERROR* e, char* t, size_t* s) { return forward(sim().GCGetLastError, e, t, s); }

// ---- ports
GC_ERROR GCReadPort(PORT_HANDLE p, uint64_t a, void* b, size_t* s)
{
    const Target& t = sim();
    // Judged when the call arrives, before it is forwarded: a close that starts while the read is
    // already under way does not count it.
    State::get().portCall(p);
    return forward(t.GCReadPort, p, a, b, s);
}
GC_ERROR GCWritePort(PORT_HANDLE p, uint64_t a, const void* b, size_t* s)
{
    const Target& t = sim();
    State::get().portCall(p);
    return forward(t.GCWritePort, p, a, b, s);
}
GC_ERROR GCGetPortURL(PORT_HANDLE p, char* u, size_t* s)
{
    const Target& t = sim();
    State::get().portCall(p);
    return forward(t.GCGetPortURL, p, u, s);
}
GC_ERROR GCGetPortInfo(PORT_HANDLE p, PORT_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    const Target& target = sim();
    State::get().portCall(p);
    return forward(target.GCGetPortInfo, p, c, t, b, s);
}
GC_ERROR GCGetNumPortURLs(PORT_HANDLE p, uint32_t* n)
{
    const Target& t = sim();
    // Queries about a port are noted just like register reads and writes.
    State::get().portCall(p);
    return forward(t.GCGetNumPortURLs, p, n);
}
GC_ERROR GCGetPortURLInfo(PORT_HANDLE p, uint32_t i, URL_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    const Target& target = sim();
    State::get().portCall(p);
    return forward(target.GCGetPortURLInfo, p, i, c, t, b, s);
}
GC_ERROR GCReadPortStacked(PORT_HANDLE p, PORT_REGISTER_STACK_ENTRY* e, size_t* n)
{
    const Target& t = sim();
    State::get().portCall(p);
    return forward(t.GCReadPortStacked, p, e, n);
}
GC_ERROR GCWritePortStacked(PORT_HANDLE p, PORT_REGISTER_STACK_ENTRY* e, size_t* n)
{
    const Target& t = sim();
    State::get().portCall(p);
    return forward(t.GCWritePortStacked, p, e, n);
}

// ---- events
GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE m, EVENT_TYPE id, EVENT_HANDLE* e)
{
    const GC_ERROR result = forward(sim().GCRegisterEvent, m, id, e);
    // The handle is read only after success, when the producer has filled it in. The event hangs
    // below the module it was registered on.
    if (result == GC_ERR_SUCCESS && e != nullptr) {
        State::get().opened(*e, m);
    }
    return result;
}
GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE m, EVENT_TYPE id)
{
    const Target& t = sim();
    // Marks the source module as closing, since the call names the source and the event type but
    // no event handle. Port calls on that module, or below it, count while the unregistering runs.
    return close("GCUnregisterEvent", m, t.GCUnregisterEvent, m, id);
}
// The wait may block for the whole timeout. No lock is held meanwhile, so an EventKill from
// another thread gets through.
GC_ERROR EventGetData(EVENT_HANDLE e, void* b, size_t* s, uint64_t t) { return forward(sim().EventGetData, e, b, s, t); }
GC_ERROR EventGetDataInfo(EVENT_HANDLE e, const void* in, size_t n, EVENT_DATA_INFO_CMD c, INFO_DATATYPE* t,
                          void* out, size_t* s)
{
    return forward(sim().EventGetDataInfo, e, in, n, c, t, out, s);
}
GC_ERROR EventGetInfo(EVENT_HANDLE e, EVENT_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().EventGetInfo, e, c, t, b, s);
}
GC_ERROR EventFlush(EVENT_HANDLE e) { return forward(sim().EventFlush, e); }
GC_ERROR EventKill(EVENT_HANDLE e) { return forward(sim().EventKill, e); }

// ---- system
GC_ERROR TLOpen(TL_HANDLE* h)
{
    const GC_ERROR result = forward(sim().TLOpen, h);
    if (result == GC_ERR_SUCCESS && h != nullptr) {
        // The system is the top of the tree, so its parent is null and the walk in portCall ends
        // there.
        State::get().opened(*h, nullptr);
    }
    return result;
}
GC_ERROR TLClose(TL_HANDLE h)
{
    const Target& t = sim();
    // Marking the system covers port calls on the interfaces, devices, streams and buffers
    // recorded below it.
    return close("TLClose", h, t.TLClose, h);
}
GC_ERROR TLGetInfo(TL_HANDLE h, TL_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().TLGetInfo, h, c, t, b, s);
}
GC_ERROR TLGetNumInterfaces(TL_HANDLE h, uint32_t* n) { return forward(sim().TLGetNumInterfaces, h, n); }
GC_ERROR TLGetInterfaceID(TL_HANDLE h, uint32_t i, char* id, size_t* s) { return forward(sim().TLGetInterfaceID, h, i, id, s); }
GC_ERROR TLGetInterfaceInfo(TL_HANDLE h, const char* id, INTERFACE_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().TLGetInterfaceInfo, h, id, c, t, b, s);
}
GC_ERROR TLOpenInterface(TL_HANDLE h, const char* id, IF_HANDLE* i)
{
    const GC_ERROR result = forward(sim().TLOpenInterface, h, id, i);
    if (result == GC_ERR_SUCCESS && i != nullptr) {
        // The first link under the system: without it, closing the system would not be noticed for
        // ports of this interface.
        State::get().opened(*i, h);
    }
    return result;
}
GC_ERROR TLUpdateInterfaceList(TL_HANDLE h, bool8_t* c, uint64_t t) { return forward(sim().TLUpdateInterfaceList, h, c, t); }

// ---- interface
GC_ERROR IFClose(IF_HANDLE h)
{
    const Target& t = sim();
    return close("IFClose", h, t.IFClose, h);
}
GC_ERROR IFGetInfo(IF_HANDLE h, INTERFACE_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().IFGetInfo, h, c, t, b, s);
}
GC_ERROR IFGetNumDevices(IF_HANDLE h, uint32_t* n) { return forward(sim().IFGetNumDevices, h, n); }
GC_ERROR IFGetDeviceID(IF_HANDLE h, uint32_t i, char* id, size_t* s) { return forward(sim().IFGetDeviceID, h, i, id, s); }
GC_ERROR IFUpdateDeviceList(IF_HANDLE h, bool8_t* c, uint64_t t) { return forward(sim().IFUpdateDeviceList, h, c, t); }
GC_ERROR IFGetDeviceInfo(IF_HANDLE h, const char* id, DEVICE_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().IFGetDeviceInfo, h, id, c, t, b, s);
}
GC_ERROR IFOpenDevice(IF_HANDLE h, const char* id, DEVICE_ACCESS_FLAGS f, DEV_HANDLE* d)
{
    const GC_ERROR result = forward(sim().IFOpenDevice, h, id, f, d);
    if (result == GC_ERR_SUCCESS && d != nullptr) {
        State::get().opened(*d, h);
    }
    return result;
}
GC_ERROR IFGetParentTL(IF_HANDLE h, TL_HANDLE* t) { return forward(sim().IFGetParentTL, h, t); }

// ---- device
GC_ERROR DevGetPort(DEV_HANDLE d, PORT_HANDLE* p)
{
    const GC_ERROR result = forward(sim().DevGetPort, d, p);
    if (result == GC_ERR_SUCCESS && p != nullptr) {
        // The port is a handle of its own, obtained from the device and without a close function
        // here. Hanging it below the device lets a register access during DevClose be recognised.
        // Asking again for the same port just writes the same entry.
        State::get().opened(*p, d);
    }
    return result;
}
GC_ERROR DevGetNumDataStreams(DEV_HANDLE d, uint32_t* n) { return forward(sim().DevGetNumDataStreams, d, n); }
GC_ERROR DevGetDataStreamID(DEV_HANDLE d, uint32_t i, char* id, size_t* s)
{
    return forward(sim().DevGetDataStreamID, d, i, id, s);
}
GC_ERROR DevOpenDataStream(DEV_HANDLE d, const char* id, DS_HANDLE* s)
{
    const GC_ERROR result = forward(sim().DevOpenDataStream, d, id, s);
    if (result == GC_ERR_SUCCESS && s != nullptr) {
        // The stream hangs below its device, so a DevClose also covers the stream and its buffers.
        State::get().opened(*s, d);
    }
    return result;
}
GC_ERROR DevGetInfo(DEV_HANDLE d, DEVICE_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().DevGetInfo, d, c, t, b, s);
}
GC_ERROR DevClose(DEV_HANDLE d)
{
    const Target& t = sim();
    return close("DevClose", d, t.DevClose, d);
}
GC_ERROR DevGetParentIF(DEV_HANDLE d, IF_HANDLE* i) { return forward(sim().DevGetParentIF, d, i); }

// ---- data stream and buffers
GC_ERROR DSAnnounceBuffer(DS_HANDLE d, void* b, size_t n, void* p, BUFFER_HANDLE* h)
{
    const GC_ERROR result = forward(sim().DSAnnounceBuffer, d, b, n, p, h);
    if (result == GC_ERR_SUCCESS && h != nullptr) {
        // A port call on a buffer handle climbs from buffer to stream, device, interface and
        // system: five steps, well within the limit of 16.
        State::get().opened(*h, d);
    }
    return result;
}
GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE d, size_t n, void* p, BUFFER_HANDLE* h)
{
    const GC_ERROR result = forward(sim().DSAllocAndAnnounceBuffer, d, n, p, h);
    if (result == GC_ERR_SUCCESS && h != nullptr) {
        // Memory allocated by the producer makes no difference to the tree; the buffer hangs below
        // its stream just the same.
        State::get().opened(*h, d);
    }
    return result;
}
GC_ERROR DSFlushQueue(DS_HANDLE d, ACQ_QUEUE_TYPE o) { return forward(sim().DSFlushQueue, d, o); }
GC_ERROR DSStartAcquisition(DS_HANDLE d, ACQ_START_FLAGS f, uint64_t n) { return forward(sim().DSStartAcquisition, d, f, n); }
GC_ERROR DSStopAcquisition(DS_HANDLE d, ACQ_STOP_FLAGS f) { return forward(sim().DSStopAcquisition, d, f); }
GC_ERROR DSGetInfo(DS_HANDLE d, STREAM_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    return forward(sim().DSGetInfo, d, c, t, b, s);
}
GC_ERROR DSGetBufferID(DS_HANDLE d, uint32_t i, BUFFER_HANDLE* h) { return forward(sim().DSGetBufferID, d, i, h); }
GC_ERROR DSClose(DS_HANDLE d)
{
    const Target& t = sim();
    return close("DSClose", d, t.DSClose, d);
}
// The buffer's parent entry stays after the revoke, until the handle value is given out again or
// the library is initialised anew.
GC_ERROR DSRevokeBuffer(DS_HANDLE d, BUFFER_HANDLE h, void** b, void** p) { return forward(sim().DSRevokeBuffer, d, h, b, p); }
GC_ERROR DSQueueBuffer(DS_HANDLE d, BUFFER_HANDLE h) { return forward(sim().DSQueueBuffer, d, h); }
GC_ERROR DSGetBufferInfo(DS_HANDLE d, BUFFER_HANDLE h, BUFFER_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s)
{
    const GC_ERROR result = forward(sim().DSGetBufferInfo, d, h, c, t, b, s);
    // A failed query has no value to change and uses up no fault.
    if (result == GC_ERR_SUCCESS) {
        changeBufferInfo(c, b, s);
    }
    return result;
}
GC_ERROR DSGetBufferChunkData(DS_HANDLE d, BUFFER_HANDLE h, SINGLE_CHUNK_DATA* c, size_t* n)
{
    return forward(sim().DSGetBufferChunkData, d, h, c, n);
}
GC_ERROR DSGetParentDev(DS_HANDLE d, DEV_HANDLE* h) { return forward(sim().DSGetParentDev, d, h); }
GC_ERROR DSGetNumBufferParts(DS_HANDLE d, BUFFER_HANDLE h, uint32_t* n) { return forward(sim().DSGetNumBufferParts, d, h, n); }
GC_ERROR DSGetBufferPartInfo(DS_HANDLE d, BUFFER_HANDLE h, uint32_t i, BUFFER_PART_INFO_CMD c, INFO_DATATYPE* t,
                             void* b, size_t* s)
{
    // Part information passes unchanged, so an injected width or height shows in the buffer's own
    // answer but not in that of its parts.
    return forward(sim().DSGetBufferPartInfo, d, h, i, c, t, b, s);
}

} // namespace GenTL
