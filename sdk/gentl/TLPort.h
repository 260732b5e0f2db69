#pragma once
// GenApi port over a GenTL port handle: node maps read and write the
// device's registers through the producer's GCReadPort / GCWritePort.

#include "gentl/CloseState.h"
#include "gentl/GenTLProducer.h"

#include <GenApi/GenApi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenTLCpp {

class BaseModule;

class Port : public GenApi::IPort, public std::enable_shared_from_this<Port> {
public:
    Port(void* portHandle, void* library);
    ~Port() override;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    GenApi::EAccessMode GetAccessMode() const override;
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    virtual bool checkValid() = 0;

    // GCReadPort / GCWritePort with the stored handle; return the size the
    // producer reports.
    size_t read(uint64_t address, void* buffer, size_t length);
    size_t write(uint64_t address, const void* buffer, size_t length);

    // The port handle when the owning module is valid, otherwise
    // ClosedException "Device is closed, cannot return handle".
    void* getHandle();
    uint32_t getNumPortURLs();

    std::string getID();
    std::string getVendor();
    std::string getModel();
    std::string getTLType();
    std::string getModule();
    bool isLittleEndian();
    bool isBigEndian();
    bool hasReadAccess();
    bool hasWriteAccess();
    bool isAccessNA();
    bool isAccessNI();
    std::string getVersion();
    std::string getName();

    std::string getUrl(uint32_t index);
    uint32_t getSchemaVerMajor(uint32_t index);
    uint32_t getSchemaVerMinor(uint32_t index);
    uint32_t getFileVerMajor(uint32_t index);
    uint32_t getFileVerMinor(uint32_t index);
    uint32_t getFileVerSubminor(uint32_t index);
    size_t getFileSha1Hash(uint32_t index, void* buffer, size_t size);
    uint64_t getFileRegisterAddress(uint32_t index);
    uint64_t getFileSize(uint32_t index);
    uint32_t getScheme(uint32_t index);
    std::string getFilename(uint32_t index);

    std::string GCGetPortURL(void* handle);

protected:
    // Ports whose module is gone refuse register access as well.
    virtual void checkAlive() {}

    // The close states the port obeys (its module's and those above it):
    // once any of them is claimed by another thread, every producer call of
    // the port is refused with ClosedException, and a close waits for the
    // calls under way before it calls the producer's close.
    std::vector<std::shared_ptr<CloseState>> closeStates_;

private:
    class Call;

    std::string portInfoText(GenTL::PORT_INFO_CMD command);
    bool portInfoFlag(GenTL::PORT_INFO_CMD command);
    std::string urlInfoText(uint32_t index, GenTL::URL_INFO_CMD command);
    template <typename T>
    T urlInfoNumber(uint32_t index, GenTL::URL_INFO_CMD command);
    size_t getURLInfoBuffer(uint32_t index, GenTL::URL_INFO_CMD command, void* buffer, size_t size);

    class Scratch;

    void* portHandle_;
    std::unique_ptr<ModPORT> table_;
    // The scratch buffer of writes (see Scratch), kept between them.
    std::atomic<bool> scratchBusy_{false};
    std::unique_ptr<uint8_t[]> scratch_;
    size_t scratchCapacity_ = 0;
};

// A port of a module. A port that a caller asks for keeps its module alive;
// the ports a module stores for itself (its own port, a device's remote port,
// a stream's port) refer to it weakly, so that module and port do not keep
// each other alive after the last outside reference is gone.
class ConcretePort : public Port {
public:
    enum class Hold { Strong, Weak };
    ConcretePort(const std::shared_ptr<BaseModule>& module, void* portHandle, Hold hold = Hold::Strong);
    ~ConcretePort() override;

    bool checkValid() override;
    std::shared_ptr<BaseModule> getOwningModule() const;

protected:
    void checkAlive() override;

private:
    std::shared_ptr<BaseModule> strong_;
    std::weak_ptr<BaseModule> weak_;
};

} // namespace GenTLCpp
