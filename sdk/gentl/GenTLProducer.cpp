/*
 * Loads a GenTL producer library into the process, binds its exported C functions into tables of
 * pointers, and initialises, queries, closes and unloads it. Loading checks the ELF file, maps it,
 * binds the basic functions and calls GCInitLib, in that order; closing calls GCCloseLib once, and
 * the destructor unmaps the library afterwards. Process-wide state records the producer that
 * supplies error texts, the libraries whose close failed, and whether producers are to be left
 * alone because the process is ending. Once that last flag is set, libraries are neither closed
 * nor unmapped here.
 */
#include "gentl/GenTLProducer.h"

#include "core/RegularFile.h"
#include "gentl/GenTLException.h"
#include "gentl/PollThread.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <GenApi/GenApi.h>
#include <Log/CLog.h>
#include <log4cpp/Category.hh>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

// Does not own the producer: the constructor sets it after a successful initialisation and the
// destructor resets it.
GenTLCpp::GenTLProducer* g_globalInstanceForLogging = nullptr;

namespace GenTLCpp {

// Null until a library has been mapped for the first time, which is why bindFunction tests it.
log4cpp::Category* g_pLogger = nullptr;
uint32_t GenTLProducer::msNextInternalId = 0;

namespace {
// Goes from false to true once and is not reset; close() and the destructor read it before they
// touch the library.
std::atomic<bool> g_leftAlone{false};

void leaveProducersAloneAtExit()
{
    leaveProducersAlone();
}
} // namespace

namespace {
// The libraries whose last GCCloseLib failed. Such a producer may still be
// initialised when it is loaded again; only for these is a "resource in use"
// answer to GCInitLib taken for what this process left behind rather than for
// another user of the producer.
std::mutex g_failedClosesMutex;
// Keyed by the dlopen handle, which dlopen returns again for a library that is still mapped.
std::set<void*> g_failedCloses;

// A later successful close takes the library off the list; erasing a handle that is not listed
// does nothing.
void noteClose(void* library, bool failed)
{
    std::lock_guard<std::mutex> lock(g_failedClosesMutex);
    if (failed) {
        g_failedCloses.insert(library);
    } else {
        g_failedCloses.erase(library);
    }
}

bool closeFailedBefore(void* library)
{
    std::lock_guard<std::mutex> lock(g_failedClosesMutex);
    return g_failedCloses.count(library) != 0;
}

// GCInitLib; a producer that this process failed to close is closed again
// and initialised anew, or, when it refuses to close again, taken as it is.
GenTL::GC_ERROR initialise(const ModGC& table)
{
    GenTL::GC_ERROR result = callBound(table.GCInitLib);
    // A busy producer that this process did not fail to close belongs to some other user, so the
    // error goes back and the load fails with ResourceInUseException.
    if (result != GenTL::GC_ERR_RESOURCE_IN_USE || !closeFailedBefore(table.library)) {
        return result;
    }
    // A second refusal is reported as success and the library stays listed, so the next load gets
    // the same treatment.
    if (callBound(table.GCCloseLib) != GenTL::GC_ERR_SUCCESS) {
        return GenTL::GC_ERR_SUCCESS;
    }
    // The producer is closed now, so the mark goes before the new attempt, whose result is
    // returned whatever it is.
    noteClose(table.library, false);
    return callBound(table.GCInitLib);
}
} // namespace

bool producersLeftAlone()
{
    return g_leftAlone.load();
}

void leaveProducersAlone()
{
    // The flag is raised before the wait. The exchange lets the first caller do the waiting; later
    // callers return at once, even if that wait is still going on.
    if (!g_leftAlone.exchange(true)) {
        PollThread::waitForPollsInProgress();
    }
}

namespace {
// Capacity of the text buffers below. Their last byte is overwritten with zero, so a text has at
// most 1023 characters.
constexpr size_t kTextSize = 1024;

// The ELF identity of this build: what the dynamic loader can map.
#if defined(__x86_64__)
constexpr int kElfMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kElfMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kElfMachine = EM_386;
#elif defined(__arm__)
constexpr int kElfMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kElfMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kElfMachine = EM_PPC64;
#else
constexpr int kElfMachine = -1; // not checked
#endif
// Taken from the pointer size: 8 bytes mean a 64-bit library is needed, anything else a 32-bit
// one.
constexpr unsigned char kElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kElfData = ELFDATA2LSB;
#else
constexpr unsigned char kElfData = ELFDATA2MSB;
#endif

// Reads exactly size bytes or fails. pread may deliver less than asked, so the loop goes on from
// where it stopped; an interrupted call is repeated, and the end of the file counts as failure.
bool readAt(int fd, void* out, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Empty when the file may be handed to dlopen, else why not.
std::string libraryFileProblem(const std::string& path)
{
    std::string why;
    uint64_t size = 0;
    const int fd = KYR::openRegularFile(path.c_str(), why, &size);
    if (fd < 0) {
        return why;
    }
    // Closes the descriptor on each of the many returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ElfW(Ehdr) header{};
    if (size < sizeof(header) || !readAt(fd, &header, sizeof(header), 0)) {
        return "the file (" + std::to_string(size) + " bytes) is too short for an ELF header";
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "not an ELF file";
    }
    // The identification bytes lie at the same place in both ELF classes, but the fields after
    // them do not. Class and byte order are therefore settled before any later field is
    // interpreted.
    if (header.e_ident[EI_CLASS] != kElfClass) {
        return std::string("the library is built for ") + (header.e_ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") +
               "-bit processes, this program is " + std::to_string(8 * sizeof(void*)) + "-bit";
    }
    if (header.e_ident[EI_DATA] != kElfData) {
        return "the library is built for the other byte order";
    }
    if (kElfMachine >= 0 && header.e_machine != kElfMachine) {
        return "the library is built for another processor (ELF machine " + std::to_string(header.e_machine) +
               ", this program runs on " + std::to_string(kElfMachine) + ")";
    }
    if (header.e_type != ET_DYN) {
        return "not a shared library";
    }
    // PN_XNUM says that the real count is stored elsewhere, which is not followed here. The entry
    // size must equal the native struct, because the table is read straight into an array of it.
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM || header.e_phentsize != sizeof(ElfW(Phdr))) {
        return "the program header table is malformed";
    }
    const uint64_t tableBytes = uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    // Comparing with the remaining bytes avoids a sum that could overflow, and the first test
    // keeps the subtraction from wrapping. With 1000 bytes, an offset of 900 and three headers of
    // 56 bytes, 168 exceeds the remaining 100 and the file is refused.
    if (header.e_phoff > size || tableBytes > size - header.e_phoff) {
        return "the program header table lies beyond the end of the file (" + std::to_string(size) + " bytes)";
    }
    std::vector<ElfW(Phdr)> programHeaders(header.e_phnum);
    if (!readAt(fd, programHeaders.data(), tableBytes, header.e_phoff)) {
        return "the program header table cannot be read";
    }
    for (size_t i = 0; i < programHeaders.size(); ++i) {
        const ElfW(Phdr)& ph = programHeaders[i];
        // Touching a mapped page beyond the end of its file kills the process with SIGBUS, so a
        // half-copied library has to be caught before it is mapped. In a file of 10000 bytes, a
        // segment of 8192 bytes at offset 4096 fails, since 5904 remain.
        if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) {
            return "the file is truncated: program header " + std::to_string(i) + " needs " +
                   std::to_string(ph.p_filesz) + " bytes from byte " + std::to_string(ph.p_offset) +
                   ", the file has " + std::to_string(size);
        }
    }
    return std::string();
}
} // namespace

// A missing export is not an error here: it leaves a null pointer and at most a warning, so each
// use of a table entry has to allow for null.
void* bindFunction(void* library, const char* name)
{
    void* symbol = library != nullptr ? dlsym(library, name) : nullptr;
    if (symbol == nullptr && g_pLogger != nullptr) {
        g_pLogger->warn("%s not exported.", name);
    }
    return symbol;
}

// The field's name doubles as the exported symbol's name, so renaming a field breaks its binding.
// The macro expects the handle in a variable called lib.
#define GENTLCPP_BIND(entry) entry = reinterpret_cast<decltype(entry)>(bindFunction(lib, #entry))

// Stores the handle and looks up each function; calling it again overwrites all of them, with null
// where the new library lacks one. The other tables work alike.
void ModGC::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(GCGetInfo);
    GENTLCPP_BIND(GCGetLastError);
    GENTLCPP_BIND(GCInitLib);
    GENTLCPP_BIND(GCCloseLib);
}

void ModTL::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(TLOpen);
    GENTLCPP_BIND(TLClose);
    GENTLCPP_BIND(TLGetInfo);
    GENTLCPP_BIND(TLGetNumInterfaces);
    GENTLCPP_BIND(TLGetInterfaceID);
    GENTLCPP_BIND(TLGetInterfaceInfo);
    GENTLCPP_BIND(TLOpenInterface);
    GENTLCPP_BIND(TLUpdateInterfaceList);
}

void ModIF::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(IFClose);
    GENTLCPP_BIND(IFGetInfo);
    GENTLCPP_BIND(IFGetNumDevices);
    GENTLCPP_BIND(IFGetDeviceID);
    GENTLCPP_BIND(IFUpdateDeviceList);
    GENTLCPP_BIND(IFGetDeviceInfo);
    GENTLCPP_BIND(IFOpenDevice);
    GENTLCPP_BIND(IFGetParentTL);
}

void ModDEV::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(DevClose);
    GENTLCPP_BIND(DevGetInfo);
    GENTLCPP_BIND(DevGetPort);
    GENTLCPP_BIND(DevGetNumDataStreams);
    GENTLCPP_BIND(DevGetDataStreamID);
    GENTLCPP_BIND(DevOpenDataStream);
    GENTLCPP_BIND(DevGetParentIF);
}

void ModDS::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(DSAnnounceBuffer);
    GENTLCPP_BIND(DSAllocAndAnnounceBuffer);
    GENTLCPP_BIND(DSFlushQueue);
    GENTLCPP_BIND(DSStartAcquisition);
    GENTLCPP_BIND(DSStopAcquisition);
    GENTLCPP_BIND(DSGetInfo);
    GENTLCPP_BIND(DSGetBufferID);
    GENTLCPP_BIND(DSClose);
    GENTLCPP_BIND(DSRevokeBuffer);
    GENTLCPP_BIND(DSQueueBuffer);
    GENTLCPP_BIND(DSGetBufferInfo);
    GENTLCPP_BIND(DSGetBufferChunkData);
    GENTLCPP_BIND(DSGetParentDev);
    GENTLCPP_BIND(DSGetNumBufferParts);
    GENTLCPP_BIND(DSGetBufferPartInfo);
}

void ModEVENT::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(GCRegisterEvent);
    GENTLCPP_BIND(GCUnregisterEvent);
    GENTLCPP_BIND(EventGetData);
    GENTLCPP_BIND(EventGetDataInfo);
    GENTLCPP_BIND(EventGetInfo);
    GENTLCPP_BIND(EventFlush);
    GENTLCPP_BIND(EventKill);
}

void ModPORT::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(GCReadPort);
    GENTLCPP_BIND(GCWritePort);
    GENTLCPP_BIND(GCGetPortURL);
    GENTLCPP_BIND(GCGetNumPortURLs);
    GENTLCPP_BIND(GCGetPortInfo);
    GENTLCPP_BIND(GCGetPortURLInfo);
    GENTLCPP_BIND(GCReadPortStacked);
    GENTLCPP_BIND(GCWritePortStacked);
}

#undef GENTLCPP_BIND

// Runs before dlopen, because mapping a library already executes its initialisation code, and
// gives a precise reason for the refusal.
void GenTLProducer::verifyLibraryFile(const std::string& path)
{
    const std::string problem = libraryFileProblem(path);
    if (!problem.empty()) {
        throw LoadLibraryException("Failed to load CTI file; " + problem);
    }
}

// The object has to be owned by a shared_ptr, since openTransportLayer() relies on
// shared_from_this().
std::shared_ptr<GenTLProducer> GenTLProducer::load(const std::string& path)
{
    return std::shared_ptr<GenTLProducer>(new GenTLProducer(path));
}

GenTLProducer::GenTLProducer(const std::string& path)
{
    // Stays true until the initialisation has succeeded. A failed load still uses up an internal
    // id.
    closed_ = true;
    internalId_ = msNextInternalId++;
    trace("GenTLProducer(%d)", static_cast<int>(internalId_));

    verifyLibraryFile(path);
    // With lazy binding, a function the library cannot resolve does not fail the load but shows up
    // at its first call.
    void* library = dlopen(path.c_str(), RTLD_LAZY);
    if (library == nullptr) {
        throw LoadLibraryException("Failed to load CTI file; " + getLoadLibraryErrorMessage());
    }
    // Set before the binding below, so that missing exports can be logged.
    g_pLogger = GenICam::CLogHelper::GetLogger("TLProxy");

    // Kept local until GCInitLib has succeeded. The destructor does not run when a constructor
    // throws, so the failure path has to unmap the library itself.
    auto table = std::make_unique<ModGC>();
    table->Set(library);
    const GenTL::GC_ERROR result = initialise(*table);
    try {
        // The source is not asked, because the registered producer is not this one yet.
        ThrowIfError(result, false);
    } catch (...) {
        // The library is of no use without its initialisation; unmap it.
        dlclose(library);
        throw;
    }
    gc_ = std::move(table);
    closed_ = false;
    g_globalInstanceForLogging = this;
    // Exit handlers run in the reverse order of their registration: one
    // registered now runs before whatever static state the first producer
    // set up while it was loaded and initialised is destroyed, and before
    // the SDK's own state that holds the producers. It is registered once
    // per process: a further entry would stay on top of the C library's list
    // of exit handlers for good, so the entries below it that an unloaded
    // producer frees could never be used again, and the list would grow with
    // every load.
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(leaveProducersAloneAtExit); });
}

GenTLProducer::~GenTLProducer()
{
    // Cleared before the close, so that error texts are no longer requested from an object that is
    // going away.
    g_globalInstanceForLogging = nullptr;
    trace("~GenTLProducer(%d)", static_cast<int>(internalId_));
    // GCCloseLib is code inside the library, so this must come before dlclose.
    close();
    if (gc_) {
        if (gc_->library != nullptr && !producersLeftAlone()) {
            dlclose(gc_->library);
        }
        gc_.reset();
    }
}

std::shared_ptr<TransportLayer> GenTLProducer::openTransportLayer()
{
    return std::make_shared<TransportLayer>(shared_from_this(), getNativeProducerHandle());
}

// Can be called repeatedly and from several threads. The thread that wins the claim does the work;
// the others return after it is done, except on a poll thread, which does not wait. The function
// table survives the close and goes with the destructor.
void GenTLProducer::close()
{
    if (closed_ || !gc_) {
        closed_ = true;
        return;
    }
    if (!closeState_->claim()) {
        // Not on a poll thread, which the closing thread may wait for.
        if (!PollThread::onPollThread()) {
            closeState_->waitUntilClosed();
        }
        return;
    }
    // Its destructor also runs when something below throws, so waiting threads are released in any
    // case. The closed flag is set before they are woken, so they find the producer closed.
    struct Ended {
        GenTLProducer& producer;
        ~Ended()
        {
            producer.closed_ = true;
            producer.closeState_->markClosed();
        }
    } ended{*this};
    // When the function is missing or the process is ending, the call is skipped and the producer
    // still counts as closed.
    if (gc_->GCCloseLib != nullptr && !producersLeftAlone()) {
        closeState_->waitForCalls();
        // The answer does not change the close, but a failed one is
        // remembered for the next load of the library.
        closeRefused_ = gc_->GCCloseLib() != GenTL::GC_ERR_SUCCESS;
        noteClose(gc_->library, closeRefused_);
    }
}

bool GenTLProducer::isClosed() const
{
    return closed_ || !gc_;
}

// Not the exact opposite of isClosed(): while a close is in progress both answer false.
bool GenTLProducer::isOpen() const
{
    return !isClosed() && !closeState_->closingOrClosed();
}

// Throws when there is no function table; a producer that was closed but still has its table gives
// false instead.
bool GenTLProducer::checkValid() const
{
    if (!gc_) {
        throw ClosedException(
            "Tried to call a method of a GenTLProducer object but it has not loaded any CTI file.");
    }
    return isOpen();
}

std::string GenTLProducer::infoText(GenTL::TL_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = kTextSize;
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(gc_ ? gc_->GCGetInfo : nullptr, command, &type,
                            static_cast<void*>(buffer.data()), &size));
    // The buffer starts zeroed and its last byte is forced to zero, so a text the producer did not
    // terminate cannot run past the end. The reported size and type are not used.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

uint32_t GenTLProducer::infoUInt32(GenTL::TL_INFO_CMD command)
{
    // Stays 0 if the producer reports success without writing a value.
    uint32_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(gc_ ? gc_->GCGetInfo : nullptr, command, &type,
                            static_cast<void*>(&value), &size));
    return value;
}

std::string GenTLProducer::getTLId() { return infoText(GenTL::TL_INFO_ID); }
std::string GenTLProducer::getVendor() { return infoText(GenTL::TL_INFO_VENDOR); }
std::string GenTLProducer::getModel() { return infoText(GenTL::TL_INFO_MODEL); }
std::string GenTLProducer::getVersion() { return infoText(GenTL::TL_INFO_VERSION); }
std::string GenTLProducer::getTLType() { return infoText(GenTL::TL_INFO_TLTYPE); }
std::string GenTLProducer::getName() { return infoText(GenTL::TL_INFO_NAME); }
std::string GenTLProducer::getPathname() { return infoText(GenTL::TL_INFO_PATHNAME); }
std::string GenTLProducer::getDisplayname() { return infoText(GenTL::TL_INFO_DISPLAYNAME); }
uint32_t GenTLProducer::getGenTLVersionMajor() { return infoUInt32(GenTL::TL_INFO_GENTL_VER_MAJOR); }
uint32_t GenTLProducer::getGenTLVersionMinor() { return infoUInt32(GenTL::TL_INFO_GENTL_VER_MINOR); }

// A fixed text, independent of the version numbers the loaded producer reports.
std::string GenTLProducer::getCompliantGenTLVersion() const
{
    return "1.6";
}

int GenTLProducer::GCGetLastError()
{
    if (!gc_ || gc_->GCGetLastError == nullptr) {
        return 0;
    }
    GenTL::GC_ERROR code = 0;
    std::vector<char> buffer(kTextSize, 0);
    size_t size = kTextSize;
    // The call's own status is ignored, so 0 is returned when the producer leaves the code
    // untouched.
    gc_->GCGetLastError(&code, buffer.data(), &size);
    return code;
}

int GenTLProducer::getLastError()
{
    return GCGetLastError();
}

std::string GenTLProducer::GCGetLastErrorMessage()
{
    if (!gc_ || gc_->GCGetLastError == nullptr) {
        return std::string();
    }
    GenTL::GC_ERROR code = 0;
    std::vector<char> buffer(kTextSize, 0);
    size_t size = kTextSize;
    // Not passed through ThrowIfFailed, which would ask for the last error text again and end up
    // back here.
    gc_->GCGetLastError(&code, buffer.data(), &size);
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string GenTLProducer::getLastErrorMessage()
{
    return GCGetLastErrorMessage();
}

std::string GenTLProducer::getLoadLibraryErrorMessage()
{
    // dlerror clears its text when read, so this must follow the failed dlopen directly; a second
    // call would give an empty string.
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string();
}

// Keeps returning the handle after close(), until the destructor releases the table; null when
// nothing was loaded.
void* GenTLProducer::getNativeProducerHandle() const
{
    return gc_ ? gc_->library : nullptr;
}

} // namespace GenTLCpp
