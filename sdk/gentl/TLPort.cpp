/*
 * Carries register access and port queries from the node map and the modules to the producer's C
 * functions. A call first checks that the owning module still exists, then enters the close states
 * gathered at construction, and then goes through the function table, with failures turned into
 * exceptions. Entering those states is what lets a closing thread wait for calls under way and
 * refuse later ones. Writes additionally pass through a scratch buffer that the port keeps and
 * lends to one write at a time.
 */
#include "gentl/TLPort.h"

#include "gentl/GenTLException.h"
#include "gentl/TLModule.h"
#include "gentl/Tracing.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace GenTLCpp {

namespace {
// Sizes include the terminating zero that the readers force into the last byte, so texts are cut
// at 2055 and 1023 characters.
constexpr size_t kPortInfoTextSize = 2056;
constexpr size_t kUrlTextSize = 1024;

// The largest scratch buffer that a port keeps between writes.
constexpr size_t kKeptScratchBytes = size_t(4) << 20;

} // namespace

// The scratch copy that a write hands to the producer. The port keeps one
// buffer from write to write (up to kKeptScratchBytes), so that a write of a
// large register, a file chunk say, costs one copy of its bytes and neither
// an allocation nor the zeroing of fresh memory. A write made while that
// buffer is in use (on another thread, or by a producer that writes again
// from inside its own write), and a larger one, get a buffer of their own.
class Port::Scratch {
public:
    Scratch(Port& port, const void* buffer, size_t length)
    {
        // An empty write takes no buffer and hands the producer a null pointer.
        if (length == 0) {
            return;
        }
        uint8_t* target = nullptr;
        // The length is tested first, so a large write does not occupy the kept buffer. exchange()
        // returns the former value: false means this write has just claimed it. Acquire pairs with
        // the release in the destructor, making the previous holder's changes to the buffer and
        // its capacity visible here.
        if (length <= kKeptScratchBytes && !port.scratchBusy_.exchange(true, std::memory_order_acquire)) {
            m_held = &port.scratchBusy_;
            // The kept buffer grows and does not shrink: after writes of 1000 and 4000 bytes, one
            // of 2000 reuses the 4000. Old bytes need no copying, as the write fills its own
            // length below.
            if (port.scratchCapacity_ < length) {
                port.scratch_ = newBytes(length);
                port.scratchCapacity_ = length;
            }
            target = port.scratch_.get();
        } else {
            m_own = newBytes(length);
            target = m_own.get();
        }
        // A null buffer writes zeros. Bytes past length may still be from an earlier write, so the
        // producer must be told length, not the capacity.
        if (buffer != nullptr) {
            std::memcpy(target, buffer, length);
        } else {
            std::memset(target, 0, length);
        }
        m_data = target;
    }
    ~Scratch()
    {
        // Set only when the kept buffer was claimed; a write with its own buffer must not clear
        // another write's claim.
        if (m_held != nullptr) {
            m_held->store(false, std::memory_order_release);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const void* data() const { return m_data; }

private:
    // Not zeroed: every byte is written before the producer sees it.
    static std::unique_ptr<uint8_t[]> newBytes(size_t length)
    {
        return std::unique_ptr<uint8_t[]>(new uint8_t[length]);
    }

    std::atomic<bool>* m_held = nullptr;
    std::unique_ptr<uint8_t[]> m_own;
    const uint8_t* m_data = nullptr;
};

// One producer call of the port: entered in every close state the port
// obeys, or refused when one of them belongs to a close that another thread
// has claimed.
class Port::Call {
public:
    // With three states of which the third refuses, m_entered is 2, and leave() leaves the second
    // and then the first.
    explicit Call(const Port& port) : m_states(port.closeStates_)
    {
        for (; m_entered < m_states.size(); ++m_entered) {
            if (!m_states[m_entered]->enterCall()) {
                // Needed because the destructor does not run for an object whose constructor
                // throws; the states already entered would otherwise keep a close waiting.
                leave();
                throw ClosedException("The port's module is being closed or is closed; the port is not used");
            }
        }
    }
    ~Call() { leave(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    void leave()
    {
        // Counts down to 0, so a state is left once for each time it was entered.
        for (; m_entered > 0; --m_entered) {
            m_states[m_entered - 1]->leaveCall();
        }
    }

    // A reference into the port, so the port must outlive the call and its list of states must
    // stay unchanged meanwhile.
    const std::vector<std::shared_ptr<CloseState>>& m_states;
    size_t m_entered = 0;
};

Port::Port(void* portHandle, void* library)
    : portHandle_(portHandle), table_(std::make_unique<ModPORT>())
{
    table_->Set(library);
}

Port::~Port() = default;

// Answers read-write without asking the producer, whose own flags are available through
// hasReadAccess() and hasWriteAccess().
GenApi::EAccessMode Port::GetAccessMode() const
{
    return GenApi::RW;
}

// GenApi passes addresses as signed numbers; the cast restores the upper half of the range, so
// -4096 becomes 0xFFFFFFFFFFFFF000.
void Port::Read(void* buffer, int64_t address, int64_t length)
{
    read(static_cast<uint64_t>(address), buffer, static_cast<size_t>(length));
}

void Port::Write(const void* buffer, int64_t address, int64_t length)
{
    write(static_cast<uint64_t>(address), buffer, static_cast<size_t>(length));
}

size_t Port::read(uint64_t address, void* buffer, size_t length)
{
    checkAlive();
    // Must be a named local: it lasts until the return, whereas a temporary would leave the close
    // states before the producer is called.
    const Call call(*this);
    // Goes in as the room in buffer and comes back as the count the producer reports, which is
    // what the caller gets.
    size_t size = length;
    ThrowIfFailed(callBound(table_->GCReadPort, portHandle_, address, buffer, &size));
    return size;
}

size_t Port::write(uint64_t address, const void* buffer, size_t length)
{
    checkAlive();
    // Made before the scratch copy and therefore destroyed after it, so the kept buffer is given
    // back before a waiting close can go on.
    const Call call(*this);
    // The producer gets a scratch copy, never the caller's memory.
    const Scratch scratch(*this, buffer, length);
    size_t size = length;
    ThrowIfFailed(callBound(table_->GCWritePort, portHandle_, address, scratch.data(), &size));
    return size;
}

// Stricter than checkAlive(): the module is asked whether it is valid, not just whether it exists.
void* Port::getHandle()
{
    if (!checkValid()) {
        throw ClosedException("Device is closed, cannot return handle");
    }
    return portHandle_;
}

uint32_t Port::getNumPortURLs()
{
    checkAlive();
    const Call call(*this);
    uint32_t count = 0;
    ThrowIfFailed(callBound(table_->GCGetNumPortURLs, portHandle_, &count));
    return count;
}

std::string Port::portInfoText(GenTL::PORT_INFO_CMD command)
{
    void* handle = getHandle();
    // A close claimed after getHandle() returned is still caught here, before the handle is used.
    const Call call(*this);
    std::vector<char> buffer(kPortInfoTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->GCGetPortInfo, handle, command, &type,
                            static_cast<void*>(buffer.data()), &size));
    // Ends the text even when the producer fills the buffer to its last byte.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

bool Port::portInfoFlag(GenTL::PORT_INFO_CMD command)
{
    void* handle = getHandle();
    const Call call(*this);
    GenTL::bool8_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->GCGetPortInfo, handle, command, &type, static_cast<void*>(&value), &size));
    return value != 0;
}

std::string Port::getID() { return portInfoText(GenTL::PORT_INFO_ID); }
std::string Port::getVendor() { return portInfoText(GenTL::PORT_INFO_VENDOR); }
std::string Port::getModel() { return portInfoText(GenTL::PORT_INFO_MODEL); }
std::string Port::getTLType() { return portInfoText(GenTL::PORT_INFO_TLTYPE); }
std::string Port::getModule() { return portInfoText(GenTL::PORT_INFO_MODULE); }
bool Port::isLittleEndian() { return portInfoFlag(GenTL::PORT_INFO_LITTLE_ENDIAN); }
bool Port::isBigEndian() { return portInfoFlag(GenTL::PORT_INFO_BIG_ENDIAN); }
bool Port::hasReadAccess() { return portInfoFlag(GenTL::PORT_INFO_ACCESS_READ); }
bool Port::hasWriteAccess() { return portInfoFlag(GenTL::PORT_INFO_ACCESS_WRITE); }
bool Port::isAccessNA() { return portInfoFlag(GenTL::PORT_INFO_ACCESS_NA); }
bool Port::isAccessNI() { return portInfoFlag(GenTL::PORT_INFO_ACCESS_NI); }
std::string Port::getVersion() { return portInfoText(GenTL::PORT_INFO_VERSION); }
std::string Port::getName() { return portInfoText(GenTL::PORT_INFO_PORTNAME); }

std::string Port::urlInfoText(uint32_t index, GenTL::URL_INFO_CMD command)
{
    void* handle = getHandle();
    const Call call(*this);
    std::vector<char> buffer(kUrlTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->GCGetPortURLInfo, handle, index, command, &type,
                            static_cast<void*>(buffer.data()), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// T fixes the number of bytes offered to the producer, 4 for uint32_t and 8 for uint64_t, so it
// has to match the width of the queried item.
template <typename T>
T Port::urlInfoNumber(uint32_t index, GenTL::URL_INFO_CMD command)
{
    void* handle = getHandle();
    const Call call(*this);
    T value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->GCGetPortURLInfo, handle, index, command, &type,
                            static_cast<void*>(&value), &size));
    return value;
}

// For binary items: the result is the reported byte count, and no terminator is added.
size_t Port::getURLInfoBuffer(uint32_t index, GenTL::URL_INFO_CMD command, void* buffer, size_t size)
{
    checkAlive();
    const Call call(*this);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->GCGetPortURLInfo, portHandle_, index, command, &type, buffer, &size));
    return size;
}

std::string Port::getUrl(uint32_t index) { return urlInfoText(index, GenTL::URL_INFO_URL); }
uint32_t Port::getSchemaVerMajor(uint32_t index) { return urlInfoNumber<uint32_t>(index, GenTL::URL_INFO_SCHEMA_VER_MAJOR); }
uint32_t Port::getSchemaVerMinor(uint32_t index) { return urlInfoNumber<uint32_t>(index, GenTL::URL_INFO_SCHEMA_VER_MINOR); }
uint32_t Port::getFileVerMajor(uint32_t index) { return urlInfoNumber<uint32_t>(index, GenTL::URL_INFO_FILE_VER_MAJOR); }
uint32_t Port::getFileVerMinor(uint32_t index) { return urlInfoNumber<uint32_t>(index, GenTL::URL_INFO_FILE_VER_MINOR); }
uint32_t Port::getFileVerSubminor(uint32_t index) { return urlInfoNumber<uint32_t>(index, GenTL::URL_INFO_FILE_VER_SUBMINOR); }

// A SHA-1 hash takes 20 bytes, so buffer needs at least that much room.
size_t Port::getFileSha1Hash(uint32_t index, void* buffer, size_t size)
{
    return getURLInfoBuffer(index, GenTL::URL_INFO_FILE_SHA1_HASH, buffer, size);
}

uint64_t Port::getFileRegisterAddress(uint32_t index) { return urlInfoNumber<uint64_t>(index, GenTL::URL_INFO_FILE_REGISTER_ADDRESS); }
uint64_t Port::getFileSize(uint32_t index) { return urlInfoNumber<uint64_t>(index, GenTL::URL_INFO_FILE_SIZE); }
uint32_t Port::getScheme(uint32_t index) { return urlInfoNumber<uint32_t>(index, GenTL::URL_INFO_SCHEME); }
std::string Port::getFilename(uint32_t index) { return urlInfoText(index, GenTL::URL_INFO_FILENAME); }

std::string Port::GCGetPortURL(void* handle)
{
    checkAlive();
    const Call call(*this);
    std::vector<char> buffer(kUrlTextSize, 0);
    size_t size = buffer.size();
    // Asks about the handle passed in, while the close states entered are those of this port.
    ThrowIfFailed(callBound(table_->GCGetPortURL, handle, buffer.data(), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// The module supplies the library and the close states once, here. The states are shared, so they
// can still be asked after the module is gone. Without a module weak_ is expired from the start,
// and reads and writes throw ClosedException.
ConcretePort::ConcretePort(const std::shared_ptr<BaseModule>& module, void* portHandle, Hold hold)
    : Port(portHandle, module ? module->getNativeProducerHandle() : nullptr)
{
    // A strong hold keeps the module alive as long as the port; a module that also holds this port
    // needs the weak one.
    if (hold == Hold::Strong) {
        strong_ = module;
    }
    weak_ = module;
    if (module) {
        module->collectCloseStates(closeStates_);
    }
    trace("Port()");
}

ConcretePort::~ConcretePort()
{
    trace("~Port()");
}

std::shared_ptr<BaseModule> ConcretePort::getOwningModule() const
{
    return weak_.lock();
}

bool ConcretePort::checkValid()
{
    // The lock keeps the module from being destroyed while it is asked.
    std::shared_ptr<BaseModule> module = weak_.lock();
    if (!module) {
        return false;
    }
    return module->checkValid();
}

void ConcretePort::checkAlive()
{
    // Tests just that the module object exists; a module that is closed but still held passes here
    // and is refused by Call.
    if (weak_.expired()) {
        throw ClosedException("Device is closed, cannot return handle");
    }
}

} // namespace GenTLCpp
