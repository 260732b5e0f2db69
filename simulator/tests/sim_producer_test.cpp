// Behaviour of the simulated producer as a consumer sees it: streams and
// frames, the stop register, events, the device file store, the recording
// pose, a served description file, and the description's consistency, also
// as the node-map engine reads it.
#include <GenApi/GenApi.h>
#include <GenTL.h>
#include <KYRSim.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Features.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators keep their own count of the bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace GenTL;
namespace fs = std::filesystem;

namespace {

// A private copy of the producer with its own configuration.
class Sim {
 public:
  explicit Sim(const std::string &name = "KYRSim.cti", const std::string &json = "") {
    dir_ = fs::temp_directory_path() / ("kyrsim_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(dir_);
    path_ = (dir_ / name).string();
    fs::copy_file(KYRSIM_CTI, path_);
    if (!json.empty()) std::ofstream(path_ + ".json") << json;
    lib_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Sim() {
    if (lib_) {
      if (auto close = fn<PGCCloseLib>("GCCloseLib")) close();
      dlclose(lib_);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  template <class F>
  F fn(const char *name) const {
    return reinterpret_cast<F>(dlsym(lib_, name));
  }
  bool loaded() const { return lib_ != nullptr; }
  const std::string &dir() const { return path_; }

  // Opens system, first interface and the device with the given serial (or the first).
  void openDevice(const char *serial = nullptr) {
    ASSERT_EQ(fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(fn<PTLOpen>("TLOpen")(&tl), GC_ERR_SUCCESS);
    char id[256];
    size_t size = sizeof id;
    ASSERT_EQ(fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl, 0, id, &size), GC_ERR_SUCCESS);
    ASSERT_EQ(fn<PTLOpenInterface>("TLOpenInterface")(tl, id, &iface), GC_ERR_SUCCESS);
    uint32_t n = 0;
    ASSERT_EQ(fn<PIFGetNumDevices>("IFGetNumDevices")(iface, &n), GC_ERR_SUCCESS);
    for (uint32_t i = 0; i < n; ++i) {
      size = sizeof id;
      ASSERT_EQ(fn<PIFGetDeviceID>("IFGetDeviceID")(iface, i, id, &size), GC_ERR_SUCCESS);
      char sn[64];
      size_t s2 = sizeof sn;
      INFO_DATATYPE t;
      fn<PIFGetDeviceInfo>("IFGetDeviceInfo")(iface, id, DEVICE_INFO_SERIAL_NUMBER, &t, sn, &s2);
      if (!serial || std::string(sn) == serial) break;
    }
    ASSERT_EQ(fn<PIFOpenDevice>("IFOpenDevice")(iface, id, DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(fn<PDevGetPort>("DevGetPort")(dev, &port), GC_ERR_SUCCESS);
  }

  GC_ERROR write32(uint64_t address, uint32_t v) {
    size_t size = 4;
    return fn<PGCWritePort>("GCWritePort")(port, address, &v, &size);
  }
  uint32_t read32(uint64_t address, GC_ERROR *error = nullptr) {
    uint32_t v = 0;
    size_t size = 4;
    GC_ERROR e = fn<PGCReadPort>("GCReadPort")(port, address, &v, &size);
    if (error) *error = e;
    return v;
  }
  std::string description() {
    char url[1024];
    size_t size = sizeof url;
    INFO_DATATYPE t;
    fn<PGCGetPortURLInfo>("GCGetPortURLInfo")(port, 0, URL_INFO_URL, &t, url, &size);
    uint64_t address = 0, length = 0;
    size = 8;
    fn<PGCGetPortURLInfo>("GCGetPortURLInfo")(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &t, &address, &size);
    size = 8;
    fn<PGCGetPortURLInfo>("GCGetPortURLInfo")(port, 0, URL_INFO_FILE_SIZE, &t, &length, &size);
    std::string text(length, '\0');
    size = length;
    fn<PGCReadPort>("GCReadPort")(port, address, text.data(), &size);
    return text;
  }

  void *tl = nullptr, *iface = nullptr, *dev = nullptr, *port = nullptr;

 private:
  static inline int counter_ = 0;
  fs::path dir_;
  std::string path_;
  void *lib_ = nullptr;
};

const kyrsim::FeatureDef &feature(const char *name) {
  static kyrsim::ModuleModel m = [] {
    kyrsim::CameraOptions o;
    o.files = kyrsim::defaultFiles();
    return kyrsim::cameraModel(o);
  }();
  const kyrsim::FeatureDef *f = m.find(name);
  if (!f) throw std::runtime_error(name);
  return *f;
}

uint64_t addr(const char *name) { return feature(name).address; }

// The remote device's port as the node-map engine reaches it.
class EnginePort : public GenApi::IPort {
 public:
  explicit EnginePort(Sim &sim) : sim_(sim) {}
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void *buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    if (sim_.fn<PGCReadPort>("GCReadPort")(sim_.port, address, buffer, &size) != GC_ERR_SUCCESS)
      throw GENERIC_EXCEPTION("reading 0x%llx failed", static_cast<unsigned long long>(address));
  }
  void Write(const void *buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    if (sim_.fn<PGCWritePort>("GCWritePort")(sim_.port, address, buffer, &size) != GC_ERR_SUCCESS)
      throw GENERIC_EXCEPTION("writing 0x%llx failed", static_cast<unsigned long long>(address));
  }

 private:
  Sim &sim_;
};

// The camera's node map, built by the engine from the description the
// device serves and connected to its port.
struct CameraNodeMap {
  explicit CameraNodeMap(Sim &sim) : port(sim), xml(sim.description()) {
    GenApi::CNodeMapFactory factory(xml);
    map.reset(factory.CreateNodeMap("Device"));
    if (!map || !map->Connect(&port, "Device")) throw std::runtime_error("no node map");
  }
  GenApi::INode *node(const std::string &name) const { return map->GetNode(name.c_str()); }
  EnginePort port;
  std::string xml;
  std::unique_ptr<GenApi::INodeMap> map;
};

// The device's own view of a feature (its register logic).
std::string deviceValue(Sim &sim, const std::string &name) {
  char text[128] = {};
  sim.fn<int (*)(const char *, const char *, char *, size_t)>("KYRSim_GetFeature")(nullptr, name.c_str(), text,
                                                                                   sizeof text);
  return text;
}

struct Stream {
  Sim &sim;
  void *ds = nullptr, *event = nullptr;
  std::vector<void *> buffers;

  Stream(Sim &s, int count, size_t size) : sim(s) {
    char id[64];
    size_t n = sizeof id;
    EXPECT_EQ(sim.fn<PDevGetDataStreamID>("DevGetDataStreamID")(sim.dev, 0, id, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(sim.fn<PDevOpenDataStream>("DevOpenDataStream")(sim.dev, id, &ds), GC_ERR_SUCCESS);
    for (int i = 0; i < count; ++i) {
      void *b = nullptr;
      EXPECT_EQ(sim.fn<PDSAllocAndAnnounceBuffer>("DSAllocAndAnnounceBuffer")(ds, size, reinterpret_cast<void *>(
                                                                                            uintptr_t(100 + i)),
                                                                              &b),
                GC_ERR_SUCCESS);
      EXPECT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(ds, b), GC_ERR_SUCCESS);
      buffers.push_back(b);
    }
    EXPECT_EQ(sim.fn<PGCRegisterEvent>("GCRegisterEvent")(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  }
  GC_ERROR next(EVENT_NEW_BUFFER_DATA &data, uint64_t timeout = 5000) {
    size_t size = sizeof data;
    return sim.fn<PEventGetData>("EventGetData")(event, &data, &size, timeout);
  }
  template <class T>
  T info(void *buffer, BUFFER_INFO_CMD cmd) {
    T v{};
    size_t size = sizeof v;
    INFO_DATATYPE t;
    EXPECT_EQ(sim.fn<PDSGetBufferInfo>("DSGetBufferInfo")(ds, buffer, cmd, &t, &v, &size), GC_ERR_SUCCESS);
    return v;
  }
};

TEST(SimProducer, DescriptionMatchesTheFeatureTable) {
  Sim sim;
  ASSERT_TRUE(sim.loaded());
  sim.openDevice();
  pugi::xml_document doc;
  std::string xml = sim.description();
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  std::set<std::string> names;
  for (auto n : doc.document_element().children()) names.insert(n.attribute("Name").value());
  // Every reference names a node, and every register sits where the table says.
  for (auto n : doc.document_element().children()) {
    for (const char *ref : {"pValue", "pFeature", "pIsLocked", "pSelected", "pInvalidator", "pPort", "pIsAvailable"})
      for (auto r : n.children(ref)) EXPECT_TRUE(names.count(r.text().get())) << n.attribute("Name").value() << " " << ref;
    std::string name = n.attribute("Name").value();
    if (n.child("Address") && name.size() > 3) {
      std::string feat = name.substr(name.size() - 3) == "Reg" ? name.substr(0, name.size() - 3) : name;
      EXPECT_EQ(std::stoull(n.child_value("Address"), nullptr, 16), feature(feat.c_str()).address) << name;
    }
  }
  for (const char *need : {"Root", "Width", "Height", "PixelFormat", "PayloadSize", "AcquisitionStart",
                           "AcquisitionStop", "AcquisitionAbort", "TLParamsLocked", "DeviceSerialNumber",
                           "DeviceLinkHeartbeatTimeout", "GevSCPSPacketSize", "FileAccessBuffer", "Device"})
    EXPECT_TRUE(names.count(need)) << need;
  EXPECT_STREQ(doc.document_element().find_child_by_attribute("Float", "Name", "DeviceLinkHeartbeatTimeout").name(),
               "Float");
  EXPECT_EQ(sim.read32(kyrsim::kAcquisitionStopReg), 0u);
}

// What a standard consumer's feature persistence saves: the writable
// settings, never a command, status or read-only information.
TEST(SimProducer, DescriptionMarksTheWritableSettingsStreamable) {
  Sim sim;
  sim.openDevice();
  CameraNodeMap camera(sim);
  GenApi::NodeList_t nodes;
  camera.map->GetNodes(nodes);
  int streamable = 0;
  for (GenApi::INode *n : nodes) {
    if (!n->IsStreamable()) continue;
    ++streamable;
    EXPECT_NE(n->GetPrincipalInterfaceType(), GenApi::intfICommand) << n->GetName();
    EXPECT_TRUE(GenApi::IsWritable(n->GetAccessMode())) << n->GetName();
    EXPECT_TRUE(GenApi::IsReadable(n->GetAccessMode())) << n->GetName();
  }
  EXPECT_GT(streamable, 0);
  for (const char *name : {"Width", "Height", "OffsetX", "PixelFormat", "ReverseX", "DefectPixelCorrection",
                           "AcquisitionMode", "AcquisitionLineRateEnable", "AcquisitionLineRate",
                           "ExposureTimeSelector", "ExposureTime", "GainSelector", "Gain", "BlackLevel",
                           "LUTSelector", "LUTEnable", "Gamma", "BrightnessContrastGain", "TriggerMode",
                           "LineInverter", "UserSetSelector", "UserSetDescription"})
    EXPECT_TRUE(camera.node(name)->IsStreamable()) << name;
  for (const char *name : {"AcquisitionStart", "AcquisitionStop", "UserSetSave", "UserSetLoad", "FileOperationExecute",
                           "DeviceReset", "PayloadSize", "DeviceTemperature", "GainAutoStatus", "LoadedUserSet",
                           "DeviceSerialNumber", "SensorWidth", "FileOperationStatus", "TLParamsLocked"})
    EXPECT_FALSE(camera.node(name)->IsStreamable()) << name;
}

TEST(SimProducer, RegisterWritesAreCheckedAndKeepPayloadSizeInStep) {
  Sim sim;
  sim.openDevice();
  EXPECT_EQ(sim.write32(addr("Width"), 2048), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.write32(addr("Height"), 10), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.write32(addr("PixelFormat"), kyrsim::kRGB8), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(addr("PayloadSize")), 2048u * 10 * 3);
  EXPECT_EQ(sim.write32(addr("Width"), 2047), GC_ERR_INVALID_VALUE);        // off the increment
  EXPECT_EQ(sim.write32(addr("PixelFormat"), 0x01234567), GC_ERR_INVALID_VALUE);
  EXPECT_EQ(sim.write32(addr("TestPattern"), 3), GC_ERR_INVALID_VALUE);     // entry not available
  EXPECT_EQ(sim.write32(addr("PayloadSize"), 1), GC_ERR_ACCESS_DENIED);     // read-only
  EXPECT_EQ(sim.write32(addr("TLParamsLocked"), 1), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.write32(addr("Width"), 1024), GC_ERR_ACCESS_DENIED);        // locked
  EXPECT_EQ(sim.read32(addr("Width")), 2048u);
  // The selector keeps one Gain per entry.
  double gain = 4.5, back = 0;
  size_t size = 8;
  sim.write32(addr("GainSelector"), 2);
  EXPECT_EQ(sim.fn<PGCWritePort>("GCWritePort")(sim.port, addr("Gain"), &gain, &size), GC_ERR_SUCCESS);
  sim.write32(addr("GainSelector"), 0);
  sim.fn<PGCReadPort>("GCReadPort")(sim.port, addr("Gain"), &back, &size);
  EXPECT_EQ(back, 1.0);
  sim.write32(addr("GainSelector"), 2);
  sim.fn<PGCReadPort>("GCReadPort")(sim.port, addr("Gain"), &back, &size);
  EXPECT_EQ(back, 4.5);
}

// Every single-bit field (MaskedIntReg) and every whole-register field
// (IntReg of a writable integer or enumeration), written through the engine
// in either byte order, lands in the register bytes where GenApi's numbering
// puts it, is what the device's register logic holds, and reads back. GenApi
// counts the bits of a big-endian register from its most significant end.
TEST(SimProducer, FieldsLandWhereGenApiNumbersThemInBothByteOrders) {
  struct Row {
    const char *byteOrder;
    bool big;
  };
  for (const Row &row : {Row{"little", false}, Row{"big", true}}) {
    SCOPED_TRACE(row.byteOrder);
    Sim sim("KYRSim.cti", std::string(R"({"interfaces":[{"devices":[{"byteOrder":")") + row.byteOrder + R"("}]}]})");
    sim.openDevice();
    CameraNodeMap camera(sim);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(camera.xml.c_str()));
    auto raw = [&](uint64_t address, uint32_t length) {
      std::vector<uint8_t> bytes(length);
      size_t size = length;
      EXPECT_EQ(sim.fn<PGCReadPort>("GCReadPort")(sim.port, address, bytes.data(), &size), GC_ERR_SUCCESS);
      return bytes;
    };
    int bits = 0, registers = 0;
    for (auto reg : doc.document_element().children()) {
      const std::string tag = reg.name(), regName = reg.attribute("Name").value();
      if (tag != "MaskedIntReg" && tag != "IntReg") continue;
      EXPECT_STREQ(reg.child_value("Endianess"), row.big ? "BigEndian" : "LittleEndian");
      const std::string name = regName.substr(0, regName.size() - 3);
      const kyrsim::FeatureDef &f = feature(name.c_str());
      const uint64_t address = std::stoull(reg.child_value("Address"), nullptr, 16);
      const uint32_t length = static_cast<uint32_t>(std::stoul(reg.child_value("Length")));
      SCOPED_TRACE(name);
      if (tag == "MaskedIntReg") {
        ++bits;
        const unsigned bit = static_cast<unsigned>(std::stoul(reg.child_value("Bit")));
        ASSERT_LT(bit, length * 8);
        // Byte 0 holds the lowest bits of a little-endian register and the
        // highest of a big-endian one.
        const size_t byte = bit / 8;
        const uint8_t mask = row.big ? uint8_t(0x80 >> (bit % 8)) : uint8_t(1 << (bit % 8));
        GenApi::CBooleanPtr b(camera.node(name));
        ASSERT_TRUE(b.IsValid());
        EXPECT_EQ(b->GetValue(), f.defInt != 0);
        EXPECT_EQ(deviceValue(sim, name), std::to_string(f.defInt));
        for (bool value : {f.defInt == 0, f.defInt != 0}) {
          std::vector<uint8_t> expected = raw(address, length);
          expected[byte] = value ? (expected[byte] | mask) : (expected[byte] & ~mask);
          b->SetValue(value);
          EXPECT_EQ(raw(address, length), expected);
          EXPECT_EQ(deviceValue(sim, name), value ? "1" : "0");
          EXPECT_EQ(b->GetValue(false, true), value);
        }
        continue;
      }
      if (f.access != kyrsim::Access::RW || (f.kind != kyrsim::Kind::Integer && f.kind != kyrsim::Kind::Enumeration))
        continue;
      ++registers;
      GenApi::CIntegerPtr r(camera.node(regName));
      ASSERT_TRUE(r.IsValid());
      const int64_t before = r->GetValue(false, true);
      EXPECT_EQ(deviceValue(sim, name), std::to_string(before));
      // A value other than the current one where there is one: the
      // largest in range, or another entry.
      int64_t value = f.min + (f.max - f.min) / f.inc * f.inc;
      if (value == before) value = f.min;
      if (f.kind == kyrsim::Kind::Enumeration) {
        value = before;
        for (const auto &e : f.entries)
          if (e.available && e.value != before) value = e.value;
      }
      r->SetValue(value);
      std::vector<uint8_t> expected(length);
      for (uint32_t i = 0; i < length; ++i)
        expected[row.big ? length - 1 - i : i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
      EXPECT_EQ(raw(address, length), expected);
      EXPECT_EQ(deviceValue(sim, name), std::to_string(value));
      EXPECT_EQ(r->GetValue(false, true), value);
      r->SetValue(before);
    }
    EXPECT_EQ(bits, 12);
    EXPECT_GT(registers, 50);
  }
}

TEST(SimProducer, PluginFeaturesHaveRegistersOfTheirOwnAndKeepValuesPerSelectorEntry) {
  // No two features share register bytes (bits of one register excepted),
  // and the features added for the plug-in tabs lie from 0x20000 on.
  kyrsim::CameraOptions o;
  o.files = kyrsim::defaultFiles();
  const kyrsim::ModuleModel m = kyrsim::cameraModel(o);
  for (const auto &a : m.features)
    for (const auto &b : m.features) {
      if (&a == &b || a.kind == kyrsim::Kind::FloatFormula || b.kind == kyrsim::Kind::FloatFormula) continue;
      const bool bits = a.bit >= 0 && b.bit >= 0 && a.address == b.address && a.bit != b.bit;
      EXPECT_TRUE(bits || a.address + a.length <= b.address || b.address + b.length <= a.address)
          << a.name << " " << b.name;
    }
  for (const char *name : {"TriggerSelector", "LedFlashEnable", "UserSetDescription", "MasterSlaveMode",
                           "GainAuto", "DeviceProductNumber"}) {
    EXPECT_GE(addr(name), 0x20000u) << name;
    EXPECT_LT(addr(name), 0x30000u) << name;
  }

  Sim sim;
  sim.openDevice();
  // "TriggerMode" per "TriggerSelector" entry: On under FrameStart only.
  EXPECT_EQ(sim.read32(addr("TriggerSelector")), 0u);
  EXPECT_EQ(sim.write32(addr("TriggerMode"), 1), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.write32(addr("TriggerSelector"), 3), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(addr("TriggerMode")), 0u);
  EXPECT_EQ(sim.read32(addr("TriggerSource")), 1u);  // the default, Line1
  EXPECT_EQ(sim.write32(addr("TriggerSelector"), 0), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(addr("TriggerMode")), 1u);
  // Two selectors: a colour coefficient per transformation and entry.
  double value = 1.5, back = -1;
  size_t size = 8;
  sim.write32(addr("ColorTransformationValueSelector"), 4);
  sim.fn<PGCWritePort>("GCWritePort")(sim.port, addr("ColorTransformationValue"), &value, &size);
  sim.write32(addr("ColorTransformationSelector"), 1);
  sim.fn<PGCReadPort>("GCReadPort")(sim.port, addr("ColorTransformationValue"), &back, &size);
  EXPECT_EQ(back, 0.0);
  sim.write32(addr("ColorTransformationSelector"), 0);
  sim.fn<PGCReadPort>("GCReadPort")(sim.port, addr("ColorTransformationValue"), &back, &size);
  EXPECT_EQ(back, 1.5);
  // The gamma table's enable is its own, not the first DSNU table's.
  sim.write32(addr("LUTSelector"), 4);
  sim.write32(addr("LUTEnable"), 1);
  sim.write32(addr("LUTSelector"), 0);
  EXPECT_EQ(sim.read32(addr("LUTEnable")), 0u);
  sim.write32(addr("LUTSelector"), 4);
  EXPECT_EQ(sim.read32(addr("LUTEnable")), 1u);
  // A one-time gain adjustment runs for a few reads of its state, then ends
  // successfully; the continuous one runs until it is switched off.
  EXPECT_EQ(sim.write32(addr("GainAuto"), 1), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(addr("GainAutoStatus")), 2u);  // ControlInProgress
  EXPECT_EQ(sim.read32(addr("GainAuto")), 1u);
  EXPECT_EQ(sim.read32(addr("GainAuto")), 0u);        // the third read sees it ended
  EXPECT_EQ(sim.read32(addr("GainAutoStatus")), 1u);  // ControlSuccessful
  EXPECT_EQ(sim.write32(addr("GainAuto"), 2), GC_ERR_SUCCESS);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sim.read32(addr("GainAuto")), 2u);
  EXPECT_EQ(sim.write32(addr("GainAuto"), 0), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(addr("GainAutoStatus")), 0u);  // ControlOff
  // Loading a user set names it; each set keeps its description.
  auto text = [&](const char *name) {
    std::string t(feature(name).length, '\0');
    size_t n = t.size();
    sim.fn<PGCReadPort>("GCReadPort")(sim.port, addr(name), t.data(), &n);
    return std::string(t.c_str());
  };
  EXPECT_EQ(text("LoadedUserSet"), "Default");
  sim.write32(addr("UserSetSelector"), 3);
  const char night[] = "night shift";
  size = sizeof night;
  sim.fn<PGCWritePort>("GCWritePort")(sim.port, addr("UserSetDescription"), night, &size);
  EXPECT_EQ(sim.write32(addr("UserSetLoad"), 1), GC_ERR_SUCCESS);
  EXPECT_EQ(text("LoadedUserSet"), "UserSet3");
  sim.write32(addr("UserSetSelector"), 1);
  EXPECT_EQ(text("UserSetDescription"), "");
  sim.write32(addr("UserSetSelector"), 3);
  EXPECT_EQ(text("UserSetDescription"), "night shift");
}

TEST(SimProducer, FramesCarryTheRampAndEveryBufferComesBackOnce) {
  Sim sim;
  sim.openDevice();
  sim.write32(addr("Width"), 64);
  sim.write32(addr("Height"), 4);
  Stream s(sim, 3, 64 * 4);
  ASSERT_EQ(sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  ASSERT_EQ(sim.write32(addr("AcquisitionStart"), 1), GC_ERR_SUCCESS);
  for (uint64_t frame = 1; frame <= 10; ++frame) {
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    auto *base = s.info<uint8_t *>(data.BufferHandle, BUFFER_INFO_BASE);
    EXPECT_EQ(s.info<uint64_t>(data.BufferHandle, BUFFER_INFO_FRAMEID), frame);
    EXPECT_EQ(s.info<size_t>(data.BufferHandle, BUFFER_INFO_SIZE_FILLED), 256u);
    EXPECT_EQ(s.info<uint64_t>(data.BufferHandle, BUFFER_INFO_PIXELFORMAT), uint64_t(kyrsim::kMono8));
    for (int y = 0; y < 4; ++y)
      for (int j = 0; j < 64; ++j) ASSERT_EQ(base[y * 64 + j], uint8_t(frame + j)) << y << "," << j;
    EXPECT_GE(reinterpret_cast<uintptr_t>(data.pUserPointer), 100u);
    ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle), GC_ERR_SUCCESS);
    EXPECT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle), GC_ERR_RESOURCE_IN_USE);
  }
  sim.write32(addr("AcquisitionStop"), 1);
  ASSERT_EQ(sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  KYRSimBufferCounters c{};
  ASSERT_EQ(sim.fn<int (*)(const char *, uint32_t, KYRSimBufferCounters *)>("KYRSim_GetBufferCounters")(nullptr, 0, &c), 0);
  EXPECT_EQ(c.handedOut, 10u);
  EXPECT_EQ(c.requeued, 10u);
  EXPECT_EQ(c.refusedQueues, 10u);
}

// "FrameCount" counts the frames sent since the acquisition started: a stop
// keeps the count, the next start begins again at 0. One buffer makes the
// camera send exactly the frames the consumer queues for.
TEST(SimProducer, FrameCountCountsTheFramesSentSinceTheAcquisitionStarted) {
  Sim sim;
  sim.openDevice();
  sim.write32(addr("Width"), 16);
  sim.write32(addr("Height"), 2);
  Stream s(sim, 1, 16 * 2);
  EXPECT_EQ(sim.read32(addr("FrameCount")), 0u);
  auto start = [&] {
    ASSERT_EQ(sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    ASSERT_EQ(sim.write32(addr("AcquisitionStart"), 1), GC_ERR_SUCCESS);
  };
  auto stop = [&] {
    sim.write32(addr("AcquisitionStop"), 1);
    ASSERT_EQ(sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  };
  // Takes `frames` frames, queueing the buffer again after each but the last.
  auto take = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      EVENT_NEW_BUFFER_DATA data{};
      ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
      if (i + 1 < frames) {
        ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle), GC_ERR_SUCCESS);
      }
    }
  };
  start();
  take(5);
  EXPECT_EQ(sim.read32(addr("FrameCount")), 5u);
  stop();
  EXPECT_EQ(sim.read32(addr("FrameCount")), 5u);
  start();  // the buffer is still the consumer's: nothing is sent
  EXPECT_EQ(sim.read32(addr("FrameCount")), 0u);
  ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, s.buffers[0]), GC_ERR_SUCCESS);
  take(2);
  EXPECT_EQ(sim.read32(addr("FrameCount")), 2u);
  EXPECT_EQ(deviceValue(sim, "FrameCount"), "2");
  stop();
  // Read-only to the host.
  EXPECT_NE(sim.write32(addr("FrameCount"), 7), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(addr("FrameCount")), 2u);
}

// "GevHeartbeatTimeout" (ms) and "DeviceLinkHeartbeatTimeout" (us) are one
// setting of the camera, as the node-map engine reads and writes them.
TEST(SimProducer, GevHeartbeatTimeoutAndTheLinkHeartbeatTimeoutAreOneSetting) {
  Sim sim;
  sim.openDevice();
  CameraNodeMap camera(sim);
  GenApi::CIntegerPtr gev(camera.node("GevHeartbeatTimeout"));
  GenApi::CFloatPtr link(camera.node("DeviceLinkHeartbeatTimeout"));
  ASSERT_TRUE(gev.IsValid());
  ASSERT_TRUE(link.IsValid());
  EXPECT_EQ(gev->GetValue(), 3000);
  EXPECT_DOUBLE_EQ(link->GetValue(), 3000000.0);
  gev->SetValue(10000);
  EXPECT_DOUBLE_EQ(link->GetValue(), 10000000.0);
  link->SetValue(1500000.0);
  EXPECT_EQ(gev->GetValue(), 1500);
  EXPECT_THROW(gev->SetValue(50), GenICam::GenericException);  // below the camera's range
  EXPECT_EQ(gev->GetValue(), 1500);
}

// Each buffer is a single-part image: its one part answers every part
// command with the buffer's own information, a fresh buffer included.
TEST(SimProducer, BuffersHaveOnePartThatMatchesTheBufferInformation) {
  Sim sim("KYRSim.cti", R"({"faults": {"incompleteEvery": 2}})");
  sim.openDevice();
  sim.write32(addr("Width"), 48);
  sim.write32(addr("Height"), 6);
  sim.write32(addr("PixelFormat"), static_cast<uint32_t>(kyrsim::kMono12));
  Stream s(sim, 2, 48 * 6 * 2);
  auto parts = sim.fn<PDSGetNumBufferParts>("DSGetNumBufferParts");
  auto partInfo = sim.fn<PDSGetBufferPartInfo>("DSGetBufferPartInfo");
  // Value and type of a part (or buffer) command, as 8 bytes.
  struct Answer {
    GC_ERROR code;
    INFO_DATATYPE type;
    uint64_t value;
  };
  auto part = [&](void *b, uint32_t index, BUFFER_PART_INFO_CMD cmd) {
    Answer a{GC_ERR_SUCCESS, INFO_DATATYPE_UNKNOWN, 0};
    size_t size = sizeof a.value;
    a.code = partInfo(s.ds, b, index, cmd, &a.type, &a.value, &size);
    return a;
  };
  auto buffer = [&](void *b, BUFFER_INFO_CMD cmd) {
    Answer a{GC_ERR_SUCCESS, INFO_DATATYPE_UNKNOWN, 0};
    size_t size = sizeof a.value;
    a.code = sim.fn<PDSGetBufferInfo>("DSGetBufferInfo")(s.ds, b, cmd, &a.type, &a.value, &size);
    return a;
  };
  const struct {
    BUFFER_PART_INFO_CMD part;
    BUFFER_INFO_CMD buffer;
  } matching[] = {
      {BUFFER_PART_INFO_BASE, BUFFER_INFO_BASE},
      {BUFFER_PART_INFO_DATA_SIZE, BUFFER_INFO_DATA_SIZE},
      {BUFFER_PART_INFO_DATA_FORMAT, BUFFER_INFO_PIXELFORMAT},
      {BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, BUFFER_INFO_PIXELFORMAT_NAMESPACE},
      {BUFFER_PART_INFO_WIDTH, BUFFER_INFO_WIDTH},
      {BUFFER_PART_INFO_HEIGHT, BUFFER_INFO_HEIGHT},
      {BUFFER_PART_INFO_XOFFSET, BUFFER_INFO_XOFFSET},
      {BUFFER_PART_INFO_YOFFSET, BUFFER_INFO_YOFFSET},
      {BUFFER_PART_INFO_XPADDING, BUFFER_INFO_XPADDING},
      {BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, BUFFER_INFO_DELIVERED_IMAGEHEIGHT},
  };
  auto check = [&](void *b) {
    uint32_t n = 99;
    ASSERT_EQ(parts(s.ds, b, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(n, 1u);
    for (const auto &m : matching) {
      SCOPED_TRACE(m.part);
      Answer p = part(b, 0, m.part), q = buffer(b, m.buffer);
      EXPECT_EQ(p.code, GC_ERR_SUCCESS);
      EXPECT_EQ(q.code, GC_ERR_SUCCESS);
      EXPECT_EQ(p.type, q.type);
      EXPECT_EQ(p.value, q.value);
    }
    Answer type = part(b, 0, BUFFER_PART_INFO_DATA_TYPE);
    EXPECT_EQ(type.code, GC_ERR_SUCCESS);
    EXPECT_EQ(type.value, uint64_t(PART_DATATYPE_2D_IMAGE));
    for (BUFFER_PART_INFO_CMD id : {BUFFER_PART_INFO_SOURCE_ID, BUFFER_PART_INFO_REGION_ID, BUFFER_PART_INFO_DATA_PURPOSE_ID}) {
      Answer a = part(b, 0, id);
      EXPECT_EQ(a.code, GC_ERR_SUCCESS) << id;
      EXPECT_EQ(a.type, INFO_DATATYPE_UINT64) << id;
      EXPECT_EQ(a.value, 0u) << id;
    }
    EXPECT_EQ(part(b, 1, BUFFER_PART_INFO_WIDTH).code, GC_ERR_INVALID_INDEX);
    EXPECT_EQ(part(b, 0xFFFFFFFFu, BUFFER_PART_INFO_BASE).code, GC_ERR_INVALID_INDEX);
    EXPECT_EQ(part(b, 0, BUFFER_PART_INFO_CUSTOM_ID).code, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(part(b, 0, 14).code, GC_ERR_NOT_IMPLEMENTED);
  };
  check(s.buffers[0]);  // announced, nothing delivered yet
  ASSERT_EQ(sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  sim.write32(addr("AcquisitionStart"), 1);
  // A complete frame and an incomplete one.
  for (int frame = 0; frame < 2; ++frame) {
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    check(data.BufferHandle);
    EXPECT_EQ(part(data.BufferHandle, 0, BUFFER_PART_INFO_WIDTH).value, 48u);
    EXPECT_EQ(part(data.BufferHandle, 0, BUFFER_PART_INFO_DATA_FORMAT).value, uint64_t(kyrsim::kMono12));
    EXPECT_EQ(part(data.BufferHandle, 0, BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT).value, frame == 0 ? 6u : 3u);
    ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle), GC_ERR_SUCCESS);
  }
  size_t bad = 8;
  uint64_t v;
  INFO_DATATYPE t;
  EXPECT_EQ(partInfo(s.ds, nullptr, 0, BUFFER_PART_INFO_BASE, &t, &v, &bad), GC_ERR_INVALID_HANDLE);
  uint32_t n;
  EXPECT_EQ(parts(s.ds, nullptr, &n), GC_ERR_INVALID_HANDLE);
  sim.write32(addr("AcquisitionStop"), 1);
  sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL);
}

TEST(SimProducer, SixteenBitAndColourFormatsFillTheirBytes) {
  struct Case {
    int64_t pf;
    unsigned bytes;
  } cases[] = {{kyrsim::kMono12, 2}, {kyrsim::kMono16, 2}, {kyrsim::kBayerRG8, 1}, {kyrsim::kBayerGB12, 2},
               {kyrsim::kRGB8, 3}};
  for (auto c : cases) {
    Sim sim;
    sim.openDevice();
    sim.write32(addr("Width"), 32);
    sim.write32(addr("Height"), 2);
    sim.write32(addr("PixelFormat"), static_cast<uint32_t>(c.pf));
    Stream s(sim, 1, 32 * 2 * c.bytes);
    sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, 1);
    sim.write32(addr("AcquisitionStart"), 1);
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    auto *b = s.info<uint8_t *>(data.BufferHandle, BUFFER_INFO_BASE);
    EXPECT_EQ(s.info<size_t>(data.BufferHandle, BUFFER_INFO_SIZE_FILLED), 64u * c.bytes);
    const unsigned j = 31;
    if (c.bytes == 2) {
      unsigned v = b[2 * j] | b[2 * j + 1] << 8;
      EXPECT_EQ(v, 1u + j) << std::hex << c.pf;
    } else {
      for (unsigned k = 0; k < c.bytes; ++k) EXPECT_EQ(b[32 * c.bytes + j * c.bytes + k], uint8_t(1 + j));
    }
    sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_DEFAULT);
  }
}

// Frames written with streaming stores (16 KiB and more; one just below),
// into buffers at odd addresses, with lines that are no multiple of 64 bytes
// and lines narrower than that: every byte carries the ramp, and nothing
// beyond the frame is touched.
TEST(SimProducer, LargeFramesCarryTheRampInEveryByte) {
  struct Case {
    int64_t pf;
    unsigned bytes;
    uint32_t width, height;
  } cases[] = {{kyrsim::kMono8, 1, 4080, 300},  {kyrsim::kMono8, 1, 32, 40000}, {kyrsim::kMono12, 2, 4080, 150},
               {kyrsim::kRGB8, 3, 4080, 100},   {kyrsim::kMono8, 1, 2048, 8},   {kyrsim::kMono12, 2, 1008, 9},
               {kyrsim::kMono8, 1, 2032, 8}};  // the last one just below the streaming size
  for (auto c : cases) {
    SCOPED_TRACE(c.pf);
    SCOPED_TRACE(c.width);
    Sim sim;
    sim.openDevice();
    sim.write32(addr("Width"), c.width);
    sim.write32(addr("Height"), c.height);
    sim.write32(addr("PixelFormat"), static_cast<uint32_t>(c.pf));
    const size_t frame = size_t(c.width) * c.height * c.bytes;
    void *ds = nullptr, *event = nullptr;
    ASSERT_EQ(sim.fn<PDevOpenDataStream>("DevOpenDataStream")(sim.dev, "Stream0", &ds), GC_ERR_SUCCESS);
    std::vector<uint8_t> memory[2];
    for (auto &m : memory) {
      m.assign(frame + 16, 0xEE);
      void *b = nullptr;
      ASSERT_EQ(sim.fn<PDSAnnounceBuffer>("DSAnnounceBuffer")(ds, m.data() + 3, frame, nullptr, &b), GC_ERR_SUCCESS);
      ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(ds, b), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(sim.fn<PGCRegisterEvent>("GCRegisterEvent")(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    ASSERT_EQ(sim.fn<PDSStartAcquisition>("DSStartAcquisition")(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
    sim.write32(addr("AcquisitionStart"), 1);
    for (uint64_t n = 1; n <= 2; ++n) {
      EVENT_NEW_BUFFER_DATA data{};
      size_t size = sizeof data;
      ASSERT_EQ(sim.fn<PEventGetData>("EventGetData")(event, &data, &size, 5000), GC_ERR_SUCCESS);
      const std::vector<uint8_t> &m = memory[n - 1];
      const uint8_t *b = m.data() + 3;
      EXPECT_EQ(m[0], 0xEE);
      EXPECT_EQ(m[2], 0xEE);
      EXPECT_EQ(m[frame + 3], 0xEE);
      for (size_t at = 0; at < frame; ++at) {
        const uint32_t j = static_cast<uint32_t>(at / c.bytes % c.width);
        uint8_t expected = static_cast<uint8_t>(n + j);
        if (c.bytes == 2) expected = static_cast<uint8_t>(((n + j) & 0xFFF) >> (at % 2 ? 8 : 0));
        ASSERT_EQ(b[at], expected) << "frame " << n << " byte " << at;
      }
    }
    sim.fn<PDSStopAcquisition>("DSStopAcquisition")(ds, ACQ_STOP_FLAGS_DEFAULT);
    sim.fn<PDSFlushQueue>("DSFlushQueue")(ds, ACQ_QUEUE_ALL_DISCARD);
    sim.fn<PDSClose>("DSClose")(ds);
  }
}

// Flushes and revocations while frames are generated: a buffer is in one
// place at a time, a delivered frame is whole, and a flushed buffer can be
// revoked and freed at once.
TEST(SimProducer, FlushesWhileFramesAreGeneratedKeepEveryBufferInOnePlace) {
  Sim sim;
  sim.openDevice();
  sim.write32(addr("Width"), 1024);
  sim.write32(addr("Height"), 2048);
  const size_t frame = 1024 * 2048;
  Stream s(sim, 4, frame);
  auto queued = [&](STREAM_INFO_CMD cmd) {
    size_t v = 0, size = sizeof v;
    INFO_DATATYPE t;
    sim.fn<PDSGetInfo>("DSGetInfo")(s.ds, cmd, &t, &v, &size);
    return v;
  };
  // Buffers only move from the input queue to the output queue while frames
  // are generated, so the output queue is read first: a buffer that moves
  // between the two reads is then never counted twice.
  auto inFlight = [&] {
    const size_t awaiting = queued(STREAM_INFO_NUM_AWAIT_DELIVERY);
    return awaiting + queued(STREAM_INFO_NUM_QUEUED);
  };
  ASSERT_EQ(sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  sim.write32(addr("AcquisitionStart"), 1);
  uint64_t last = 0;
  for (int round = 0; round < 30; ++round) {
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    if (s.info<uint8_t>(data.BufferHandle, BUFFER_INFO_NEW_DATA)) {
      const uint64_t id = s.info<uint64_t>(data.BufferHandle, BUFFER_INFO_FRAMEID);
      EXPECT_GT(id, last);
      last = id;
      const auto *b = s.info<uint8_t *>(data.BufferHandle, BUFFER_INFO_BASE);
      for (size_t at = 0; at < frame; at += 4093) ASSERT_EQ(b[at], uint8_t(id + at % 1024)) << at;
    }
    ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle), GC_ERR_SUCCESS);
    switch (round % 3) {
      case 0: ASSERT_EQ(sim.fn<PDSFlushQueue>("DSFlushQueue")(s.ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS); break;
      case 1: ASSERT_EQ(sim.fn<PDSFlushQueue>("DSFlushQueue")(s.ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS); break;
      default: {
        ASSERT_EQ(sim.fn<PDSFlushQueue>("DSFlushQueue")(s.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        EXPECT_EQ(inFlight(), 0u);
        // Nothing is queued: every buffer can go, and its memory with it.
        for (void *&b : s.buffers) {
          ASSERT_EQ(sim.fn<PDSRevokeBuffer>("DSRevokeBuffer")(s.ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
          ASSERT_EQ(sim.fn<PDSAllocAndAnnounceBuffer>("DSAllocAndAnnounceBuffer")(s.ds, frame, nullptr, &b),
                    GC_ERR_SUCCESS);
        }
        ASSERT_EQ(sim.fn<PDSFlushQueue>("DSFlushQueue")(s.ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
      }
    }
    EXPECT_LE(inFlight(), 4u);
  }
  sim.write32(addr("AcquisitionStop"), 1);
  ASSERT_EQ(sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  EXPECT_EQ(inFlight(), 4u);
}

// One thread starts and stops the stream over and over while another closes
// it and opens it again, with frames large enough that a close waits a while
// for the frame being generated. A start on a stream that is being closed
// is refused as an invalid handle, the stream never gets a second worker,
// and every worker is joined (one left behind would end the process at the
// stream's next start).
TEST(SimProducer, StartsStopsAndClosesFromTwoThreadsLeaveNoWorkerBehind) {
  Sim sim;
  sim.openDevice();
  sim.write32(addr("Width"), 4080);
  sim.write32(addr("Height"), 4000);
  const size_t frame = size_t(4080) * 4000;
  sim.write32(addr("AcquisitionStart"), 1);
  auto start = sim.fn<PDSStartAcquisition>("DSStartAcquisition");
  auto stop = sim.fn<PDSStopAcquisition>("DSStopAcquisition");
  std::atomic<void *> published{nullptr};
  std::atomic<bool> done{false};
  std::atomic<GC_ERROR> unexpected{GC_ERR_SUCCESS};
  std::thread starter([&] {
    while (!done.load()) {
      void *ds = published.load();
      if (!ds) {
        std::this_thread::yield();
        continue;
      }
      // The handle names the stream again once it is opened again, at first
      // without buffers.
      const GC_ERROR started = start(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
      if (started != GC_ERR_SUCCESS && started != GC_ERR_RESOURCE_IN_USE && started != GC_ERR_INVALID_HANDLE &&
          started != GC_ERR_INVALID_BUFFER)
        unexpected.store(started);
      const GC_ERROR stopped = stop(ds, ACQ_STOP_FLAGS_DEFAULT);
      if (stopped != GC_ERR_SUCCESS && stopped != GC_ERR_RESOURCE_IN_USE && stopped != GC_ERR_INVALID_HANDLE)
        unexpected.store(stopped);
    }
  });
  for (int round = 0; round < 40; ++round) {
    Stream s(sim, 3, frame);
    published.store(s.ds);
    start(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
    ASSERT_EQ(sim.fn<PDSClose>("DSClose")(s.ds), GC_ERR_SUCCESS) << "round " << round;
    published.store(nullptr);
  }
  done.store(true);
  starter.join();
  EXPECT_EQ(unexpected.load(), GC_ERR_SUCCESS);

  Stream s(sim, 2, frame);
  ASSERT_EQ(start(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA data{};
  EXPECT_EQ(s.next(data), GC_ERR_SUCCESS);
  EXPECT_EQ(stop(s.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.fn<PDSClose>("DSClose")(s.ds), GC_ERR_SUCCESS);
}

TEST(SimProducer, StopRegisterReadsOneWhileStoppingUnlessSwitchedToNeverClear) {
  Sim sim;
  sim.openDevice();
  sim.write32(addr("AcquisitionStart"), 1);
  sim.write32(kyrsim::kAcquisitionStopReg, 1);
  EXPECT_EQ(sim.read32(kyrsim::kAcquisitionStopReg), 1u);
  EXPECT_EQ(sim.read32(kyrsim::kAcquisitionStopReg), 1u);
  EXPECT_EQ(sim.read32(kyrsim::kAcquisitionStopReg), 0u);
  sim.fn<int (*)(const char *, int64_t)>("KYRSim_SetSwitch")("stopNeverClears", 1);
  sim.write32(addr("AcquisitionStart"), 1);
  sim.write32(kyrsim::kAcquisitionStopReg, 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sim.read32(kyrsim::kAcquisitionStopReg), 1u);
  sim.write32(addr("AcquisitionAbort"), 1);
  EXPECT_EQ(sim.read32(kyrsim::kAcquisitionStopReg), 0u);
}

TEST(SimProducer, IncompleteAndUnderrunSwitches) {
  Sim sim("KYRSim.cti", R"({"faults":{"incompleteEvery":2,"underrunEvery":3}})");
  sim.openDevice();
  sim.write32(addr("Width"), 16);
  sim.write32(addr("Height"), 8);
  Stream s(sim, 2, 16 * 8);
  sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  sim.write32(addr("AcquisitionStart"), 1);
  std::vector<uint64_t> ids;
  std::vector<bool> incomplete;
  for (int i = 0; i < 4; ++i) {
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    ids.push_back(s.info<uint64_t>(data.BufferHandle, BUFFER_INFO_FRAMEID));
    incomplete.push_back(s.info<uint8_t>(data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE) != 0);
    sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle);
  }
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 4, 5}));
  EXPECT_EQ(incomplete, (std::vector<bool>{false, true, true, false}));
  sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL);
  uint64_t underruns = 0;
  size_t size = 8;
  INFO_DATATYPE t;
  sim.fn<PDSGetInfo>("DSGetInfo")(s.ds, STREAM_INFO_NUM_UNDERRUN, &t, &underruns, &size);
  EXPECT_GE(underruns, 1u);
}

// A free-running camera whose every frame is lost: the consumer's waits time
// out as with a camera that sends nothing, and its other calls go through
// meanwhile. Should the calls hang, letting frames through again ends them.
TEST(SimProducer, EveryFrameLostLetsWaitsTimeOut) {
  Sim sim("KYRSim.cti", R"({"faults":{"underrunEvery":1}})");
  sim.openDevice();
  sim.write32(addr("Width"), 16);
  sim.write32(addr("Height"), 8);
  Stream s(sim, 2, 16 * 8);
  ASSERT_EQ(sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  sim.write32(addr("AcquisitionStart"), 1);
  struct Seen {
    std::vector<GC_ERROR> waits;
    uint64_t underruns = 0;
  };
  auto calls = std::async(std::launch::async, [&] {
    Seen seen;
    for (int i = 0; i < 3; ++i) {
      EVENT_NEW_BUFFER_DATA data{};
      seen.waits.push_back(s.next(data, 50));
    }
    size_t size = sizeof seen.underruns;
    INFO_DATATYPE t;
    sim.fn<PDSGetInfo>("DSGetInfo")(s.ds, STREAM_INFO_NUM_UNDERRUN, &t, &seen.underruns, &size);
    return seen;
  });
  const bool ended = calls.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!ended) sim.fn<int (*)(const char *, int64_t)>("KYRSim_SetSwitch")("underrunEvery", 0);
  const Seen seen = calls.get();
  sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL);
  EXPECT_TRUE(ended) << "the calls waited for the producer's lock";
  EXPECT_EQ(seen.waits, (std::vector<GC_ERROR>(3, GC_ERR_TIMEOUT)));
  EXPECT_GE(seen.underruns, 1u);
}

// A paced camera on the test's clock: 16 x 16 Mono8 at 16,000 lines/s, one
// frame per millisecond. The clock starts at kStart; the first frame is made
// at once, and every later one when the test moves the clock past its due
// time.
class PacedCamera {
 public:
  static constexpr int64_t kPeriodNs = 1000000;
  static constexpr int64_t kStart = int64_t(1) << 40;

  explicit PacedCamera(int buffers) : stream_(init(sim_), buffers, 16 * 16) {
    EXPECT_EQ(sim_.fn<PDSStartAcquisition>("DSStartAcquisition")(stream_.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    EXPECT_EQ(sim_.write32(addr("AcquisitionStart"), 1), GC_ERR_SUCCESS);
  }
  ~PacedCamera() {
    sim_.write32(addr("AcquisitionStop"), 1);
    sim_.fn<PDSStopAcquisition>("DSStopAcquisition")(stream_.ds, ACQ_STOP_FLAGS_KILL);
    setClock(-1);
  }
  KYRSimBufferCounters counters() {
    KYRSimBufferCounters c{};
    sim_.fn<int (*)(const char *, uint32_t, KYRSimBufferCounters *)>("KYRSim_GetBufferCounters")(nullptr, 0, &c);
    return c;
  }
  // Frames made so far, delivered or lost.
  uint64_t made() {
    const KYRSimBufferCounters c = counters();
    return c.filled + c.underruns;
  }
  // Moves the clock to `ns` after the start and waits until the camera has
  // made `frames` frames in all (false if it does not within 10 s).
  bool moveTo(int64_t ns, uint64_t frames) {
    setClock(kStart + ns);
    for (int i = 0; i < 10000 && made() < frames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return made() == frames;
  }
  void setClock(int64_t ns) { sim_.fn<int (*)(int64_t)>("KYRSim_SetClock")(ns); }
  Sim &sim() { return sim_; }
  Stream &stream() { return stream_; }

 private:
  static Sim &init(Sim &sim) {
    sim.openDevice();
    sim.write32(addr("Width"), 16);
    sim.write32(addr("Height"), 16);
    sim.write32(addr("AcquisitionLineRateEnable"), 1);
    double rate = 16000.0;
    size_t size = sizeof rate;
    sim.fn<PGCWritePort>("GCWritePort")(sim.port, addr("AcquisitionLineRate"), &rate, &size);
    sim.fn<int (*)(int64_t)>("KYRSim_SetClock")(kStart);
    return sim;
  }
  Sim sim_;
  Stream stream_;
};

// Consumer patterns against the paced camera's timing model. The camera
// wakes `late` periods after each due time (the test moves its clock
// 1 + late periods at a time, landing half a period past a due time); the
// consumer queues every buffer again `hold` periods after it received it.
// A frame is lost only when no buffer is queued at the moment it is made;
// the due times the camera slept through are late, not lost, and take no
// frame id.
struct PacedPattern {
  const char *name;
  int buffers;
  int64_t hold;  // periods a received buffer is kept
  int64_t late;  // periods the camera wakes after each due time
  uint64_t delivered, lost, lateFrames;  // after the first frame and 12 moves
};

void PrintTo(const PacedPattern &p, std::ostream *os) { *os << p.name; }

class PacedConsumer : public ::testing::TestWithParam<PacedPattern> {};

TEST_P(PacedConsumer, LosesOnlyFramesMadeWhileNoBufferWasQueued) {
  const PacedPattern &p = GetParam();
  PacedCamera camera(p.buffers);
  Sim &sim = camera.sim();
  Stream &s = camera.stream();
  const int64_t period = PacedCamera::kPeriodNs;
  struct Held {
    void *buffer;
    int64_t until;
  };
  std::vector<Held> held;
  uint64_t delivered = 0;
  // Takes the frame just made, checks that its id counts every frame made
  // before it (none for the late due times), and keeps its buffer.
  auto receive = [&](int64_t now) {
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    EXPECT_EQ(s.info<uint64_t>(data.BufferHandle, BUFFER_INFO_FRAMEID), camera.made());
    held.push_back({data.BufferHandle, now + p.hold * period});
    ++delivered;
  };
  ASSERT_TRUE(camera.moveTo(0, 1));
  receive(0);
  int64_t now = period / 2;
  ASSERT_TRUE(camera.moveTo(now, 1));  // nothing is due yet
  for (int move = 1; move <= 12; ++move) {
    now += (1 + p.late) * period;
    // Buffers whose time is up are queued before the frame is made.
    for (auto it = held.begin(); it != held.end();) {
      if (it->until <= now) {
        ASSERT_EQ(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, it->buffer), GC_ERR_SUCCESS);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
    const uint64_t filled = camera.counters().filled;
    ASSERT_TRUE(camera.moveTo(now, 1 + move)) << "move " << move << ": " << camera.made() << " frames made";
    if (camera.counters().filled > filled) receive(now);
  }
  const KYRSimBufferCounters c = camera.counters();
  EXPECT_EQ(delivered, p.delivered);
  EXPECT_EQ(c.filled, p.delivered);
  EXPECT_EQ(c.underruns, p.lost);
  EXPECT_EQ(c.late, p.lateFrames);
  uint64_t underruns = 0;
  size_t size = sizeof underruns;
  INFO_DATATYPE t;
  sim.fn<PDSGetInfo>("DSGetInfo")(s.ds, STREAM_INFO_NUM_UNDERRUN, &t, &underruns, &size);
  EXPECT_EQ(underruns, p.lost);
}

INSTANTIATE_TEST_SUITE_P(
    SimProducer, PacedConsumer,
    ::testing::Values(
        // Queues in time: nothing is lost, however late the camera wakes.
        PacedPattern{"QueuesInTimeCameraOnTime", 3, 0, 0, 13, 0, 0},
        PacedPattern{"QueuesInTimeCameraFourPeriodsLate", 3, 0, 4, 13, 0, 48},
        PacedPattern{"QueuesInTimeCameraThousandPeriodsLate", 3, 0, 1000, 13, 0, 12000},
        // Holds its one buffer for 3 periods: the frames made meanwhile are lost.
        PacedPattern{"HoldsOneBufferThreePeriods", 1, 3, 0, 5, 8, 0},
        // ... and two buffers: one frame in three finds neither queued.
        PacedPattern{"HoldsTwoBuffersThreePeriods", 2, 3, 0, 9, 4, 0},
        // A camera that only wakes every third period finds the buffer back
        // each time: its own lateness is no loss.
        PacedPattern{"HoldsOneBufferThreePeriodsCameraTwoPeriodsLate", 1, 3, 2, 13, 0, 24}),
    [](const ::testing::TestParamInfo<PacedPattern> &info) { return std::string(info.param.name); });

// A camera that wakes a billion periods late makes one frame and counts the
// rest late at once: the consumer's calls meanwhile never wait for it to work
// off the missed due times.
TEST(SimProducer, ConsumerCallsWhileThePacedCameraIsBehindReturnAtOnce) {
  PacedCamera camera(2);
  Sim &sim = camera.sim();
  Stream &s = camera.stream();
  const int64_t period = PacedCamera::kPeriodNs;
  ASSERT_TRUE(camera.moveTo(0, 1));
  EVENT_NEW_BUFFER_DATA first{};
  ASSERT_EQ(s.next(first), GC_ERR_SUCCESS);
  ASSERT_TRUE(camera.moveTo(period / 2, 1));
  constexpr int64_t kBehind = 1000000000;
  camera.setClock(PacedCamera::kStart + period / 2 + kBehind * period);
  auto calls = std::async(std::launch::async, [&] {
    std::vector<GC_ERROR> results;
    results.push_back(sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, first.BufferHandle));
    size_t queued = 0, size = sizeof queued;
    INFO_DATATYPE t;
    results.push_back(sim.fn<PDSGetInfo>("DSGetInfo")(s.ds, STREAM_INFO_NUM_QUEUED, &t, &queued, &size));
    EVENT_NEW_BUFFER_DATA data{};
    results.push_back(s.next(data, 5000));
    return results;
  });
  const bool ended = calls.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ASSERT_TRUE(ended) << "the calls waited for the camera to work off the due times it slept through";
  EXPECT_EQ(calls.get(), (std::vector<GC_ERROR>{GC_ERR_SUCCESS, GC_ERR_SUCCESS, GC_ERR_SUCCESS}));
  const KYRSimBufferCounters c = camera.counters();
  EXPECT_EQ(c.filled, 2u);
  EXPECT_EQ(c.underruns, 0u);
  EXPECT_EQ(c.late, uint64_t(kBehind - 1));
}

TEST(SimProducer, EventWaitTimesOutAndEndsOnKill) {
  Sim sim;
  sim.openDevice();
  Stream s(sim, 1, 1 << 20);
  EVENT_NEW_BUFFER_DATA data{};
  EXPECT_EQ(s.next(data, 0), GC_ERR_TIMEOUT);
  GC_ERROR waited = GC_ERR_SUCCESS;
  std::thread waiter([&] { waited = s.next(data, GENTL_INFINITE); });
  // The kill is remembered when it comes before the wait starts.
  EXPECT_EQ(sim.fn<PEventKill>("EventKill")(s.event), GC_ERR_SUCCESS);
  waiter.join();
  EXPECT_EQ(waited, GC_ERR_ABORT);
  // Module and error events carry an id and a text.
  void *event = nullptr;
  ASSERT_EQ(sim.fn<PGCRegisterEvent>("GCRegisterEvent")(sim.dev, EVENT_MODULE, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(sim.fn<int (*)(const char *, int, int32_t, uint64_t, const char *)>("KYRSim_FireEvent")(
                nullptr, 2, EVENT_MODULE, 0x1234, "Temperature high"),
            0);
  uint8_t buf[1024];
  size_t size = sizeof buf;
  ASSERT_EQ(sim.fn<PEventGetData>("EventGetData")(event, buf, &size, 1000), GC_ERR_SUCCESS);
  uint64_t id = 0;
  size_t idSize = 8;
  INFO_DATATYPE t;
  EXPECT_EQ(sim.fn<PEventGetDataInfo>("EventGetDataInfo")(event, buf, size, EVENT_DATA_NUMID, &t, &id, &idSize),
            GC_ERR_SUCCESS);
  EXPECT_EQ(id, 0x1234u);
  size_t textSize = 0;
  EXPECT_EQ(sim.fn<PEventGetDataInfo>("EventGetDataInfo")(event, buf, size, EVENT_DATA_VALUE, &t, nullptr, &textSize),
            GC_ERR_SUCCESS);
  std::string text(textSize, '\0');
  sim.fn<PEventGetDataInfo>("EventGetDataInfo")(event, buf, size, EVENT_DATA_VALUE, &t, text.data(), &textSize);
  EXPECT_STREQ(text.c_str(), "Temperature high");
}

// Bytes of the heap in use, as the allocator of this build counts them.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// An event that is unregistered is gone: registrations without end leave the
// heap as it was, a wait inside an event that is unregistered ends, and the
// handle of an unregistered event stays refused, also once new events are
// registered.
TEST(SimProducer, UnregisteredEventsLeaveNothingBehind) {
  Sim sim;
  sim.openDevice();
  Stream s(sim, 1, 4096);
  auto reg = sim.fn<PGCRegisterEvent>("GCRegisterEvent");
  auto unreg = sim.fn<PGCUnregisterEvent>("GCUnregisterEvent");
  auto getData = sim.fn<PEventGetData>("EventGetData");
  ASSERT_EQ(unreg(s.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  void *event = nullptr;
  auto cycles = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(reg(s.ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
      ASSERT_EQ(unreg(s.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    }
  };
  cycles(200);
  const size_t before = heapInUse();
  cycles(20000);
  const size_t after = heapInUse();
  EXPECT_LT(after > before ? after - before : 0, size_t(64) << 10) << "bytes kept by 20000 registrations";

  struct Case {
    void *source;
    EVENT_TYPE type;
  } cases[] = {{s.ds, EVENT_NEW_BUFFER}, {sim.dev, EVENT_MODULE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    void *retired = nullptr;
    ASSERT_EQ(reg(c.source, c.type, &retired), GC_ERR_SUCCESS);
    sim.fn<void (*)()>("KYRSim_ResetCallCounts")();
    std::promise<GC_ERROR> waited;
    std::thread waiter([&] {
      uint8_t data[1024];
      size_t size = sizeof data;
      waited.set_value(getData(retired, data, &size, GENTL_INFINITE));
    });
    auto calls = sim.fn<uint64_t (*)(const char *)>("KYRSim_CallCount");
    while (calls("EventGetData") == 0) std::this_thread::yield();
    ASSERT_EQ(unreg(c.source, c.type), GC_ERR_SUCCESS);
    // Inside the wait by now or not yet begun: either way the call ends.
    std::future<GC_ERROR> result = waited.get_future();
    const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) sim.fn<PEventKill>("EventKill")(retired);
    waiter.join();
    ASSERT_TRUE(ended);
    const GC_ERROR code = result.get();
    EXPECT_TRUE(code == GC_ERR_ABORT || code == GC_ERR_INVALID_HANDLE) << code;
    void *fresh = nullptr;
    ASSERT_EQ(reg(c.source, c.type, &fresh), GC_ERR_SUCCESS);
    EXPECT_NE(fresh, retired);
    size_t size = 0;
    INFO_DATATYPE t;
    EXPECT_EQ(sim.fn<PEventGetInfo>("EventGetInfo")(retired, EVENT_NUM_FIRED, &t, nullptr, &size),
              GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(sim.fn<PEventKill>("EventKill")(retired), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(unreg(c.source, c.type), GC_ERR_SUCCESS);
  }
}

// Drives the file store the way the SDK does: select, open, chunks, close.
struct FileClient {
  Sim &sim;
  GC_ERROR execute(uint32_t op) {
    sim.write32(addr("FileOperationSelector"), op);
    return sim.write32(addr("FileOperationExecute"), 1);
  }
  uint32_t status() { return sim.read32(addr("FileOperationStatus")); }
  // Writes the content in chunks of the buffer's size into the open file.
  void writeChunks(const std::vector<uint8_t> &content, uint32_t chunk) {
    for (uint32_t off = 0; off < content.size(); off += chunk) {
      uint32_t len = std::min<uint32_t>(chunk, static_cast<uint32_t>(content.size()) - off);
      size_t size = len;
      sim.fn<PGCWritePort>("GCWritePort")(sim.port, kyrsim::kFileAccessBufferReg, content.data() + off, &size);
      sim.write32(addr("FileAccessOffset"), off);
      sim.write32(addr("FileAccessLength"), len);
      ASSERT_EQ(execute(3), GC_ERR_SUCCESS);
      EXPECT_EQ(status(), 0u);
      EXPECT_EQ(sim.read32(addr("FileOperationResult")), len);
    }
  }
  // Reads the selected file back through the protocol, in chunks.
  std::vector<uint8_t> readBack(uint32_t chunk) {
    sim.write32(addr("FileOpenMode"), 0);
    EXPECT_EQ(execute(0), GC_ERR_SUCCESS);
    EXPECT_EQ(status(), 0u);
    std::vector<uint8_t> content(sim.read32(addr("FileSize")));
    for (uint32_t off = 0; off < content.size(); off += chunk) {
      sim.write32(addr("FileAccessOffset"), off);
      sim.write32(addr("FileAccessLength"), chunk);
      EXPECT_EQ(execute(2), GC_ERR_SUCCESS);
      const uint32_t len = sim.read32(addr("FileOperationResult"));
      EXPECT_EQ(len, std::min<uint32_t>(chunk, static_cast<uint32_t>(content.size()) - off));
      size_t size = len;
      sim.fn<PGCReadPort>("GCReadPort")(sim.port, kyrsim::kFileAccessBufferReg, content.data() + off, &size);
    }
    execute(1);
    return content;
  }
  // The device's copy of a file.
  std::vector<uint8_t> stored(const char *name) {
    size_t size = 0;
    auto getFile = sim.fn<int (*)(const char *, const char *, void *, size_t *)>("KYRSim_GetFile");
    EXPECT_EQ(getFile(nullptr, name, nullptr, &size), 0);
    std::vector<uint8_t> file(size);
    getFile(nullptr, name, file.data(), &size);
    return file;
  }
};

TEST(SimProducer, FileStoreWritesReadsAndChecksums) {
  Sim sim("KYRSim.cti", R"({"interfaces":[{"devices":[{"fileAccessBufferSize":4}]}]})");
  sim.openDevice();
  FileClient fc{sim};
  const std::vector<uint8_t> content = {1, 2, 3, 4, 5};
  sim.write32(addr("FileSelector"), 1);  // UserData
  sim.write32(addr("FileOpenMode"), 1);
  ASSERT_EQ(fc.execute(0), GC_ERR_SUCCESS);
  fc.writeChunks(content, 4);
  sim.write32(addr("FileChecksum"), 0x04030206);
  fc.execute(1);
  EXPECT_EQ(fc.status(), 0u);
  EXPECT_EQ(sim.read32(addr("FileSize")), 5u);
  // Read it back; the device reports its checksum.
  sim.write32(addr("FileOpenMode"), 0);
  fc.execute(0);
  sim.write32(addr("FileAccessOffset"), 4);
  sim.write32(addr("FileAccessLength"), 4);
  fc.execute(2);
  EXPECT_EQ(sim.read32(addr("FileOperationResult")), 1u);
  EXPECT_EQ(sim.read32(kyrsim::kFileAccessBufferReg) & 0xFF, 5u);
  EXPECT_EQ(sim.read32(addr("FileChecksum")), 0x04030206u);
  fc.execute(1);
  // A wrong host checksum fails the close of a write.
  sim.write32(addr("FileOpenMode"), 1);
  fc.execute(0);
  sim.write32(addr("FileChecksum"), 1);
  fc.execute(1);
  EXPECT_EQ(fc.status(), 1u);
}

// A standard consumer's upload: open for writing, chunks, close, and never a
// "FileChecksum". The close compares only a checksum the host wrote after the
// open; a wrong one that was written still fails it.
TEST(SimProducer, FileStoreClosesAnUploadWithoutChecksum) {
  Sim sim("KYRSim.cti", R"({"interfaces":[{"devices":[{"fileAccessBufferSize":4}]}]})");
  sim.openDevice();
  FileClient fc{sim};
  const std::vector<uint8_t> content = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  sim.write32(addr("FileSelector"), 1);  // UserData
  // A checksum written before the open belongs to no upload of this file.
  sim.write32(addr("FileChecksum"), 1);
  sim.write32(addr("FileOpenMode"), 1);
  ASSERT_EQ(fc.execute(0), GC_ERR_SUCCESS);
  fc.writeChunks(content, 4);
  ASSERT_EQ(fc.execute(1), GC_ERR_SUCCESS);
  EXPECT_EQ(fc.status(), 0u);
  EXPECT_EQ(fc.readBack(4), content);

  // An upload with a wrong checksum written before the close fails, and so
  // does one with the right checksum when the device's sum is off.
  const std::vector<uint8_t> other = {1, 2, 3};
  sim.write32(addr("FileOpenMode"), 1);
  ASSERT_EQ(fc.execute(0), GC_ERR_SUCCESS);
  fc.writeChunks(other, 4);
  sim.write32(addr("FileChecksum"), 0x00030201u + 1);
  fc.execute(1);
  EXPECT_EQ(fc.status(), 1u);
  auto sw = sim.fn<int (*)(const char *, int64_t)>("KYRSim_SetSwitch");
  sw("fileWrongChecksum", 1);
  ASSERT_EQ(fc.execute(0), GC_ERR_SUCCESS);
  fc.writeChunks(other, 4);
  sim.write32(addr("FileChecksum"), 0x00030201u);
  fc.execute(1);
  EXPECT_EQ(fc.status(), 1u);
  // Without a written checksum there is nothing to compare.
  ASSERT_EQ(fc.execute(0), GC_ERR_SUCCESS);
  fc.writeChunks(other, 4);
  fc.execute(1);
  EXPECT_EQ(fc.status(), 0u);
  EXPECT_EQ(fc.stored("UserData"), other);
}

// Chunks may come in any order: a chunk overwrites what it covers, and bytes
// that no chunk has written before the end read as zero.
TEST(SimProducer, FileStoreTakesChunksAtAnyOffset) {
  Sim sim("KYRSim.cti", R"({"interfaces":[{"devices":[{"fileAccessBufferSize":4}]}]})");
  sim.openDevice();
  FileClient fc{sim};
  auto chunk = [&](uint32_t off, std::vector<uint8_t> bytes) {
    size_t size = bytes.size();
    sim.fn<PGCWritePort>("GCWritePort")(sim.port, kyrsim::kFileAccessBufferReg, bytes.data(), &size);
    sim.write32(addr("FileAccessOffset"), off);
    sim.write32(addr("FileAccessLength"), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(fc.execute(3), GC_ERR_SUCCESS);
    EXPECT_EQ(fc.status(), 0u);
  };
  sim.write32(addr("FileSelector"), 1);  // UserData
  sim.write32(addr("FileOpenMode"), 1);
  ASSERT_EQ(fc.execute(0), GC_ERR_SUCCESS);
  chunk(8, {9, 10, 11, 12});
  chunk(0, {1, 2, 3, 4});
  chunk(2, {7, 7, 7, 7});
  // 1 2 7 7 | 7 7 0 0 | 9 10 11 12, summed as little-endian words.
  sim.write32(addr("FileChecksum"), 0x07070201u + 0x00000707u + 0x0C0B0A09u);
  fc.execute(1);
  EXPECT_EQ(fc.status(), 0u);
  EXPECT_EQ(sim.read32(addr("FileSize")), 12u);
  sim.write32(addr("FileOpenMode"), 0);
  fc.execute(0);
  sim.write32(addr("FileAccessOffset"), 4);
  sim.write32(addr("FileAccessLength"), 4);
  fc.execute(2);
  EXPECT_EQ(sim.read32(kyrsim::kFileAccessBufferReg), 0x00000707u);
  fc.execute(1);
}

TEST(SimProducer, FileStoreFaultSwitches) {
  Sim sim;
  sim.openDevice();
  auto sw = sim.fn<int (*)(const char *, int64_t)>("KYRSim_SetSwitch");
  FileClient fc{sim};
  sim.write32(addr("FileSelector"), 0);
  sim.write32(addr("FileOpenMode"), 1);
  fc.execute(0);
  sw("fileFailAtChunk", 1);
  sim.write32(addr("FileAccessLength"), 4);
  fc.execute(3);
  EXPECT_EQ(fc.status(), 0u);
  fc.execute(3);
  EXPECT_EQ(fc.status(), 1u);  // the second chunk fails
  fc.execute(1);
  sw("fileFailAtChunk", -1);
  sw("fileBusyReads", 2);
  sim.write32(addr("FileOpenMode"), 0);
  fc.execute(0);
  EXPECT_EQ(sim.read32(addr("FileOperationExecute")), 1u);
  EXPECT_EQ(sim.read32(addr("FileOperationExecute")), 1u);
  EXPECT_EQ(sim.read32(addr("FileOperationExecute")), 0u);
  sw("fileBusyReads", 0);
  sw("fileChecksumReadFails", 1);
  GC_ERROR e = GC_ERR_SUCCESS;
  sim.read32(addr("FileChecksum"), &e);
  EXPECT_EQ(e, GC_ERR_IO);
  sw("fileChecksumReadFails", 0);
  sw("fileWrongChecksum", 1);
  sim.write32(addr("FileAccessLength"), 4);
  fc.execute(2);
  const std::vector<uint8_t> file = fc.stored("UserSet1");
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4 && i + k < file.size(); ++k) w |= uint32_t(file[i + k]) << (8 * k);
    sum += w;
  }
  EXPECT_EQ(sim.read32(addr("FileChecksum")), sum + 1);
  sw("fileHang", 1);
  EXPECT_EQ(fc.execute(1), GC_ERR_BUSY);
  EXPECT_EQ(sim.read32(addr("FileOperationExecute")), 1u);
}

TEST(SimProducer, RecordingPoseRecordsFramesAndTheVariantLacksOneFunction) {
  Sim sim("selvane_producer.cti");
  sim.openDevice();
  auto start = sim.fn<int32_t (*)()>("selvaneStartRecording");
  auto stop = sim.fn<int32_t (*)()>("selvaneStopRecording");
  auto open = sim.fn<int32_t (*)(selvaneRecordsInfo *)>("selvaneOpenRecordings");
  auto read = sim.fn<int32_t (*)(selvaneRecordImage *)>("selvaneReadRecording");
  ASSERT_TRUE(start && stop && open && read);
  EXPECT_EQ(sim.fn<int32_t (*)(uint32_t)>("selvaneSetFrameRate")(30), 0);
  sim.write32(addr("Width"), 16);
  sim.write32(addr("Height"), 2);
  ASSERT_EQ(start(), 0);
  Stream s(sim, 1, 32);
  sim.fn<PDSStartAcquisition>("DSStartAcquisition")(s.ds, ACQ_START_FLAGS_DEFAULT, 2);
  sim.write32(addr("AcquisitionStart"), 1);
  for (int i = 0; i < 2; ++i) {
    EVENT_NEW_BUFFER_DATA data{};
    ASSERT_EQ(s.next(data), GC_ERR_SUCCESS);
    sim.fn<PDSQueueBuffer>("DSQueueBuffer")(s.ds, data.BufferHandle);
  }
  ASSERT_EQ(stop(), 0);
  selvaneRecordsInfo info{};
  ASSERT_EQ(open(&info), 0);
  EXPECT_EQ(info.recordCount, 1u);
  EXPECT_LT(info.freeSpace, info.totalSpace);
  EXPECT_EQ(start(), -3);  // catalogue open
  ASSERT_EQ(sim.fn<int32_t (*)(uint32_t)>("selvaneSelectRecording")(0), 0);
  selvaneRecordImage image{};
  ASSERT_EQ(read(&image), 0);
  EXPECT_EQ(image.size, 32u);
  EXPECT_EQ(image.data[5], 6u);
  EXPECT_EQ(sim.fn<int32_t (*)(selvaneRecordImage *)>("selvaneFreeRecordImage")(&image), 0);
  EXPECT_TRUE(sim.fn<bool (*)()>("selvaneIsRecordingAvailable")());
  sim.fn<PDSStopAcquisition>("DSStopAcquisition")(s.ds, ACQ_STOP_FLAGS_KILL);

  void *variant = dlopen(KYRSIM_NOREC_CTI, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(dlsym(variant, "selvaneSetFrameRate"), nullptr);
  EXPECT_NE(dlsym(variant, "selvaneSetRGBConversionEnabled"), nullptr);
  dlclose(variant);
}

TEST(SimProducer, PlainProducerRefusesRecordingCalls) {
  Sim sim;
  sim.openDevice();
  EXPECT_EQ(sim.fn<int32_t (*)()>("selvaneStartRecording")(), -5);
}

TEST(SimProducer, ServedDescriptionFileIsBackedByPlainMemory) {
  Sim probe;
  std::string file = fs::path(probe.dir()).parent_path() / "custom.xml";
  std::ofstream(file) << "<RegisterDescription/>";
  Sim sim("KYRSim.cti", R"({"interfaces":[{"devices":[{"description":")" + file +
                            R"(","urls":["file:///nowhere.xml","zip","LOCAL:camera;0;10"]}]}]})");
  sim.openDevice();
  uint32_t n = 0;
  sim.fn<PGCGetNumPortURLs>("GCGetNumPortURLs")(sim.port, &n);
  EXPECT_EQ(n, 3u);
  char url[512];
  size_t size = sizeof url;
  INFO_DATATYPE t;
  sim.fn<PGCGetPortURLInfo>("GCGetPortURLInfo")(sim.port, 1, URL_INFO_URL, &t, url, &size);
  EXPECT_EQ(std::string(url).rfind("LOCAL:custom.zip;", 0), 0u) << url;
  EXPECT_EQ(sim.write32(0x1234, 0xCAFE), GC_ERR_SUCCESS);
  EXPECT_EQ(sim.read32(0x1234), 0xCAFEu);
}

// The producer's own files, when they are no regular file or too large, are
// neither waited for nor read: GCInitLib fails at once with a configuration
// error that names the file. A writer that opens a FIFO ends a read that
// waits on it, so that a test that fails still ends.
TEST(SimProducer, OwnFilesThatBlockOrNeverEndAreRefused) {
  enum class Kind { Fifo, EndlessDevice, Sparse };
  struct Row {
    const char *what;
    bool description;  // else the configuration named by KYRSIM_CONFIG
    Kind kind;
  };
  const Row rows[] = {
      {"configuration FIFO", false, Kind::Fifo},
      {"configuration /dev/zero", false, Kind::EndlessDevice},
      {"configuration of 8 GiB", false, Kind::Sparse},
      {"description FIFO", true, Kind::Fifo},
      {"description /dev/zero", true, Kind::EndlessDevice},
      {"description of 8 GiB", true, Kind::Sparse},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Sim probe;
    const std::string file = (fs::path(probe.dir()).parent_path() / (row.description ? "camera.xml" : "sim.json")).string();
    switch (row.kind) {
      case Kind::Fifo: ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); break;
      case Kind::EndlessDevice: fs::create_symlink("/dev/zero", file); break;
      case Kind::Sparse:
        std::ofstream(file) << "<RegisterDescription/>";
        fs::resize_file(file, uint64_t(8) << 30);
        break;
    }
    std::unique_ptr<Sim> sim;
    if (row.description) {
      sim = std::make_unique<Sim>("KYRSim.cti", R"({"interfaces":[{"devices":[{"description":")" + file + R"("}]}]})");
    } else {
      ASSERT_EQ(setenv("KYRSIM_CONFIG", file.c_str(), 1), 0);
      sim = std::make_unique<Sim>();
    }
    auto init = sim->fn<PGCInitLib>("GCInitLib");
    auto running = std::async(std::launch::async, [&] { return init(); });
    const bool ended = running.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended && row.kind == Kind::Fifo) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    const GC_ERROR result = running.get();
    unsetenv("KYRSIM_CONFIG");
    EXPECT_TRUE(ended) << "GCInitLib waited on the file";
    EXPECT_EQ(result, GC_ERR_INVALID_PARAMETER);
    char text[2048] = {};
    sim->fn<size_t (*)(char *, size_t)>("KYRSim_ConfigError")(text, sizeof text);
    EXPECT_NE(std::string(text).find("KYRSim configuration"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find(file), std::string::npos) << text;
  }
}

TEST(SimProducer, DeviceAccessRules) {
  Sim sim("KYRSim.cti", R"({"interfaces":[{"devices":[{"serial":"A"},{"serial":"B","accessStatus":4}]}]})");
  sim.openDevice("A");
  char id[128];
  size_t size = sizeof id;
  void *other = nullptr;
  sim.fn<PIFGetDeviceID>("IFGetDeviceID")(sim.iface, 0, id, &size);
  EXPECT_EQ(sim.fn<PIFOpenDevice>("IFOpenDevice")(sim.iface, id, DEVICE_ACCESS_CONTROL, &other), GC_ERR_RESOURCE_IN_USE);
  int32_t status = 0;
  size_t s4 = 4;
  INFO_DATATYPE t;
  sim.fn<PIFGetDeviceInfo>("IFGetDeviceInfo")(sim.iface, id, DEVICE_INFO_ACCESS_STATUS, &t, &status, &s4);
  EXPECT_EQ(status, DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  size = sizeof id;
  sim.fn<PIFGetDeviceID>("IFGetDeviceID")(sim.iface, 1, id, &size);
  EXPECT_EQ(sim.fn<PIFOpenDevice>("IFOpenDevice")(sim.iface, id, DEVICE_ACCESS_CONTROL, &other), GC_ERR_RESOURCE_IN_USE);
  void *iface2 = nullptr;
  size = sizeof id;
  sim.fn<PTLGetInterfaceID>("TLGetInterfaceID")(sim.tl, 0, id, &size);
  EXPECT_EQ(sim.fn<PTLOpenInterface>("TLOpenInterface")(sim.tl, id, &iface2), GC_ERR_RESOURCE_IN_USE);
  // A closed device's handle is refused, never dereferenced.
  EXPECT_EQ(sim.fn<PDevClose>("DevClose")(sim.dev), GC_ERR_SUCCESS);
  void *port = nullptr;
  EXPECT_EQ(sim.fn<PDevGetPort>("DevGetPort")(sim.dev, &port), GC_ERR_INVALID_HANDLE);
}

}  // namespace

namespace {
void startAndExit() {
  void *lib = dlopen(KYRSIM_CTI, RTLD_NOW | RTLD_LOCAL);
  auto init = reinterpret_cast<PGCInitLib>(dlsym(lib, "GCInitLib"));
  init();
  void *tl, *iface, *dev, *ds, *buf;
  reinterpret_cast<PTLOpen>(dlsym(lib, "TLOpen"))(&tl);
  char id[256];
  size_t size = sizeof id;
  reinterpret_cast<PTLGetInterfaceID>(dlsym(lib, "TLGetInterfaceID"))(tl, 0, id, &size);
  reinterpret_cast<PTLOpenInterface>(dlsym(lib, "TLOpenInterface"))(tl, id, &iface);
  size = sizeof id;
  reinterpret_cast<PIFGetDeviceID>(dlsym(lib, "IFGetDeviceID"))(iface, 0, id, &size);
  reinterpret_cast<PIFOpenDevice>(dlsym(lib, "IFOpenDevice"))(iface, id, DEVICE_ACCESS_CONTROL, &dev);
  reinterpret_cast<PDevOpenDataStream>(dlsym(lib, "DevOpenDataStream"))(dev, "Stream0", &ds);
  reinterpret_cast<PDSAllocAndAnnounceBuffer>(dlsym(lib, "DSAllocAndAnnounceBuffer"))(ds, 1 << 20, nullptr, &buf);
  reinterpret_cast<PDSStartAcquisition>(dlsym(lib, "DSStartAcquisition"))(ds, 0, GENTL_INFINITE);
  std::exit(0);
}

// A consumer that unloads nothing and exits while frames are generated must
// not bring the process down.
TEST(SimProducerDeathTest, ExitWhileAcquiringIsClean) {
  EXPECT_EXIT(startAndExit(), ::testing::ExitedWithCode(0), "");
}
}  // namespace

