#pragma once
// One loaded GenTL producer library and the function tables through which
// the module wrappers call it.

#include "gentl/CloseState.h"

#include <GenTL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace log4cpp {
class Category;
}

namespace GenTLCpp {

class GenTLProducer;
class TransportLayer;

// The log4cpp category "TLProxy"; every "<name> not exported." warning goes here.
extern log4cpp::Category* g_pLogger;

// Looks `name` up in `library`; a missing name is logged as "<name> not
// exported." and yields null.
void* bindFunction(void* library, const char* name);

// True once the process has begun to exit. From then on no module wrapper
// calls into a producer (closing, unregistering, GCCloseLib), polls have
// stopped and producers stay mapped: at exit a producer's own static state
// may already be gone, so whatever a client left open is left to the end of
// the process. Set by an exit handler that every producer load registers
// after the producer's initialisation, so that it runs before the producer's
// static state is destroyed.
bool producersLeftAlone();
// Sets that state and waits for polls in progress; called at exit.
void leaveProducersAlone();

// Calls a bound table entry; an empty entry answers GC_ERR_NOT_AVAILABLE
// instead of being called.
template <typename F, typename... Args>
GenTL::GC_ERROR callBound(F function, Args... args)
{
    if (function == nullptr) {
        return GenTL::GC_ERR_NOT_AVAILABLE;
    }
    return function(args...);
}

// Function tables: plain records of the producer's entry points, followed by
// the library handle (not owned). Set() binds every name in table order.
struct ModGC {
    GenTL::PGCGetInfo GCGetInfo = nullptr;
    GenTL::PGCGetLastError GCGetLastError = nullptr;
    GenTL::PGCInitLib GCInitLib = nullptr;
    GenTL::PGCCloseLib GCCloseLib = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

struct ModTL {
    GenTL::PTLOpen TLOpen = nullptr;
    GenTL::PTLClose TLClose = nullptr;
    GenTL::PTLGetInfo TLGetInfo = nullptr;
    GenTL::PTLGetNumInterfaces TLGetNumInterfaces = nullptr;
    GenTL::PTLGetInterfaceID TLGetInterfaceID = nullptr;
    GenTL::PTLGetInterfaceInfo TLGetInterfaceInfo = nullptr;
    GenTL::PTLOpenInterface TLOpenInterface = nullptr;
    GenTL::PTLUpdateInterfaceList TLUpdateInterfaceList = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

struct ModIF {
    GenTL::PIFClose IFClose = nullptr;
    GenTL::PIFGetInfo IFGetInfo = nullptr;
    GenTL::PIFGetNumDevices IFGetNumDevices = nullptr;
    GenTL::PIFGetDeviceID IFGetDeviceID = nullptr;
    GenTL::PIFUpdateDeviceList IFUpdateDeviceList = nullptr;
    GenTL::PIFGetDeviceInfo IFGetDeviceInfo = nullptr;
    GenTL::PIFOpenDevice IFOpenDevice = nullptr;
    GenTL::PIFGetParentTL IFGetParentTL = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

struct ModDEV {
    GenTL::PDevClose DevClose = nullptr;
    GenTL::PDevGetInfo DevGetInfo = nullptr;
    GenTL::PDevGetPort DevGetPort = nullptr;
    GenTL::PDevGetNumDataStreams DevGetNumDataStreams = nullptr;
    GenTL::PDevGetDataStreamID DevGetDataStreamID = nullptr;
    GenTL::PDevOpenDataStream DevOpenDataStream = nullptr;
    GenTL::PDevGetParentIF DevGetParentIF = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

struct ModDS {
    GenTL::PDSAnnounceBuffer DSAnnounceBuffer = nullptr;
    GenTL::PDSAllocAndAnnounceBuffer DSAllocAndAnnounceBuffer = nullptr;
    GenTL::PDSFlushQueue DSFlushQueue = nullptr;
    GenTL::PDSStartAcquisition DSStartAcquisition = nullptr;
    GenTL::PDSStopAcquisition DSStopAcquisition = nullptr;
    GenTL::PDSGetInfo DSGetInfo = nullptr;
    GenTL::PDSGetBufferID DSGetBufferID = nullptr;
    GenTL::PDSClose DSClose = nullptr;
    GenTL::PDSRevokeBuffer DSRevokeBuffer = nullptr;
    GenTL::PDSQueueBuffer DSQueueBuffer = nullptr;
    GenTL::PDSGetBufferInfo DSGetBufferInfo = nullptr;
    GenTL::PDSGetBufferChunkData DSGetBufferChunkData = nullptr;
    GenTL::PDSGetParentDev DSGetParentDev = nullptr;
    GenTL::PDSGetNumBufferParts DSGetNumBufferParts = nullptr;
    GenTL::PDSGetBufferPartInfo DSGetBufferPartInfo = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

struct ModEVENT {
    GenTL::PGCRegisterEvent GCRegisterEvent = nullptr;
    GenTL::PGCUnregisterEvent GCUnregisterEvent = nullptr;
    GenTL::PEventGetData EventGetData = nullptr;
    GenTL::PEventGetDataInfo EventGetDataInfo = nullptr;
    GenTL::PEventGetInfo EventGetInfo = nullptr;
    GenTL::PEventFlush EventFlush = nullptr;
    GenTL::PEventKill EventKill = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

struct ModPORT {
    GenTL::PGCReadPort GCReadPort = nullptr;
    GenTL::PGCWritePort GCWritePort = nullptr;
    GenTL::PGCGetPortURL GCGetPortURL = nullptr;
    GenTL::PGCGetNumPortURLs GCGetNumPortURLs = nullptr;
    GenTL::PGCGetPortInfo GCGetPortInfo = nullptr;
    GenTL::PGCGetPortURLInfo GCGetPortURLInfo = nullptr;
    GenTL::PGCReadPortStacked GCReadPortStacked = nullptr;
    GenTL::PGCWritePortStacked GCWritePortStacked = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

class GenTLProducer : public std::enable_shared_from_this<GenTLProducer> {
public:
    // Loads the producer file and initialises it; throws LoadLibraryException
    // when the file cannot be loaded and the typed GenTL exception when the
    // library cannot be initialised (NotAvailableException without GCInitLib).
    static std::shared_ptr<GenTLProducer> load(const std::string& path);

    // Checks, without loading it, that the file can be handed to the dynamic
    // loader: a regular file holding a shared library of this build's class,
    // byte order and machine, whose program headers all lie within the file.
    // A truncated or foreign file would otherwise crash the process inside
    // dlopen. Throws LoadLibraryException ("Failed to load CTI file; " and
    // the reason) otherwise. load() runs it before dlopen.
    static void verifyLibraryFile(const std::string& path);

    ~GenTLProducer();
    GenTLProducer(const GenTLProducer&) = delete;
    GenTLProducer& operator=(const GenTLProducer&) = delete;

    // Opens a new system module of this producer (TLOpen).
    std::shared_ptr<TransportLayer> openTransportLayer();

    // GCCloseLib once, however many threads close; a second close waits
    // until the first has ended. The ports of the producer's modules refuse
    // every call from the claim on, and the calls under way end before
    // GCCloseLib. The library stays mapped until destruction.
    void close();
    bool isClosed() const;
    const std::shared_ptr<CloseState>& closeState() const { return closeState_; }
    // Whether the producer refused its close: its modules are then still
    // open in it and are each closed on their own.
    bool closeRefused() const { return closeRefused_; }
    bool isOpen() const;
    bool checkValid() const;

    std::string getTLId();
    std::string getVendor();
    std::string getModel();
    std::string getVersion();
    std::string getTLType();
    std::string getName();
    std::string getPathname();
    std::string getDisplayname();
    uint32_t getGenTLVersionMajor();
    uint32_t getGenTLVersionMinor();
    std::string getCompliantGenTLVersion() const;

    int getLastError();
    int GCGetLastError();
    std::string getLastErrorMessage();
    std::string GCGetLastErrorMessage();
    static std::string getLoadLibraryErrorMessage();

    // The dlopen handle of the library, null when none was loaded.
    void* getNativeProducerHandle() const;
    uint32_t getInternalId() const { return internalId_; }

    static uint32_t msNextInternalId;

private:
    explicit GenTLProducer(const std::string& path);
    std::string infoText(GenTL::TL_INFO_CMD command);
    uint32_t infoUInt32(GenTL::TL_INFO_CMD command);

    // Read by the modules of every thread.
    std::atomic<bool> closed_{true};
    const std::shared_ptr<CloseState> closeState_ = std::make_shared<CloseState>();
    std::atomic<bool> closeRefused_{false};
    uint32_t internalId_ = 0;
    std::unique_ptr<ModGC> gc_;
};

} // namespace GenTLCpp

// The producer constructed last; asked for the last-error text of GenTL
// error messages. Cleared whenever a producer is destroyed.
extern __attribute__((visibility("default"))) GenTLCpp::GenTLProducer* g_globalInstanceForLogging;
