// Register logic of the simulated camera, its file store, the producer's
// module descriptions, and the frame generator.
#include "Camera.h"

#include "WholeFile.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace GenTL;

namespace kyrsim {

State &state() {
  static State s;
  return s;
}

State::~State() {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> l(m);
    for (auto &i : interfaces)
      for (auto &d : i->devices)
        for (auto &st : d->streams) {
          st->started = false;
          st->cv.notify_all();
          if (st->worker.joinable()) running.push_back(std::move(st->worker));
        }
  }
  for (auto &t : running) t.join();
}

Switches &switches() {
  static Switches s;
  return s;
}

FaultConfig currentFaults() {
  std::lock_guard<std::mutex> l(switches().m);
  return switches().faults;
}

namespace {

// What `length` bytes that stand at `position` in a file add to its
// checksum: each byte shifted to its place in its little-endian 32-bit word,
// whole words loaded as such.
uint32_t checksumShare(const uint8_t *bytes, uint64_t position, size_t length) {
  auto word = [bytes](size_t at) {
    uint32_t w;
    std::memcpy(&w, bytes + at, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
  };
  uint32_t sum = 0;
  size_t i = 0;
  for (; i < length && (position + i) % 4 != 0; ++i) sum += uint32_t(bytes[i]) << (8 * ((position + i) % 4));
  const size_t words = (length - i) / 4;
  // Eight sums side by side; the wrapping sum is the same in any order.
  uint32_t sums[8] = {};
  size_t w = 0;
  for (; w + 8 <= words; w += 8)
    for (size_t k = 0; k < 8; ++k) sums[k] += word(i + 4 * (w + k));
  for (uint32_t part : sums) sum += part;
  for (; w < words; ++w) sum += word(i + 4 * w);
  for (i += 4 * words; i < length; ++i) sum += uint32_t(bytes[i]) << (8 * ((position + i) % 4));
  return sum;
}

}  // namespace

// The wrapping sum of the file's little-endian 32-bit words; a last word of
// 1 to 3 bytes has zeros above them.
uint32_t fileChecksum(const std::vector<uint8_t> &data) { return checksumShare(data.data(), 0, data.size()); }

namespace {

std::vector<uint8_t> sampleFile(const std::string &name, size_t size) {
  std::vector<uint8_t> d(size);
  uint32_t x = 0x9E3779B9u;
  for (char c : name) x = x * 31 + static_cast<uint8_t>(c);
  for (auto &b : d) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return d;
}

void updatePayload(Device &d) {
  Space &s = d.remote.space;
  int64_t pf = s.getInt("PixelFormat");
  int64_t payload = s.getInt("Width") * s.getInt("Height") * static_cast<int64_t>(bitsPerPixel(pf)) / 8;
  s.setInt("PayloadSize", payload);
}

void updateFileSize(Device &d) {
  Space &s = d.remote.space;
  const FeatureDef *sel = s.model.find("FileSelector");
  int64_t v = s.getInt("FileSelector");
  for (const auto &e : sel->entries) {
    if (e.value == v) {
      auto it = d.store.files.find(e.name);
      s.setInt("FileSize", it == d.store.files.end() ? 0 : static_cast<int64_t>(it->second.size()));
    }
  }
}

std::string selectedFile(const Device &d) {
  const Space &s = d.remote.space;
  int64_t v = s.getInt("FileSelector");
  for (const auto &e : s.model.find("FileSelector")->entries)
    if (e.value == v) return e.name;
  return {};
}

void fileOperation(Device &d) {
  Space &s = d.remote.space;
  FaultConfig f = currentFaults();
  FileStore &st = d.store;
  const int64_t op = s.getInt("FileOperationSelector");
  const std::string name = selectedFile(d);
  enum { Success = 0, Failure = 1, FatalError = 2 };
  int64_t status = Success, result = 0;
  auto &content = st.files[name];
  switch (op) {
    case 0:  // Open
      if (st.open) {
        status = Failure;
        break;
      }
      st.open = true;
      st.openName = name;
      st.openMode = s.getInt("FileOpenMode");
      st.chunk = 0;
      st.checksumWritten = false;
      if (st.openMode == 1) {
        // Room for the largest file the device takes, so that the chunks
        // that follow never move what arrived before them.
        content.clear();
        st.checksums.erase(name);
        st.appendedChecksum = 0;
        st.appendedOnly = true;
        content.reserve(kMaxFileBytes);
      }
      // A file opened for reading reports its checksum at once, so that an
      // empty file has one too.
      if (st.openMode == 0) {
        auto known = st.checksums.find(name);
        if (known == st.checksums.end()) known = st.checksums.emplace(name, fileChecksum(content)).first;
        st.openChecksum = known->second;
        s.setInt("FileChecksum", st.openChecksum + (f.fileWrongChecksum ? 1 : 0));
      }
      break;
    case 1:  // Close
      if (!st.open) {
        status = Failure;
        break;
      }
      if (st.openMode == 1) {
        auto &written = st.files[st.openName];
        if (written.capacity() > written.size() + written.size() / 2) written.shrink_to_fit();
        // The device's own sum of what it received, compared with the
        // host's when the host wrote one; fileWrongChecksum makes them
        // disagree.
        const uint32_t sum = st.appendedOnly ? st.appendedChecksum : fileChecksum(st.files[st.openName]);
        st.checksums[st.openName] = sum;
        const uint32_t actual = sum + (f.fileWrongChecksum ? 1 : 0);
        if (st.checksumWritten && static_cast<uint32_t>(s.getInt("FileChecksum")) != actual) status = Failure;
      }
      st.open = false;
      break;
    case 2: {  // Read
      if (!st.open || st.openMode != 0 || st.openName != name) {
        status = Failure;
        break;
      }
      if (f.fileFatalAtChunk >= 0 && st.chunk >= f.fileFatalAtChunk) {
        // The bytes were moved, but the device reports its storage broken.
        status = FatalError;
        result = std::min<int64_t>(s.getInt("FileAccessLength"), s.model.find("FileAccessBuffer")->length);
        ++st.chunk;
        break;
      }
      uint64_t offset = static_cast<uint64_t>(s.getInt("FileAccessOffset"));
      uint64_t length = static_cast<uint64_t>(s.getInt("FileAccessLength"));
      const FeatureDef *buf = s.model.find("FileAccessBuffer");
      length = std::min<uint64_t>(length, buf->length);
      if (offset > content.size()) offset = content.size();
      length = std::min<uint64_t>(length, content.size() - offset);
      s.rawWrite(buf->address, content.data() + offset, length);
      result = static_cast<int64_t>(length);
      if (f.fileWrongResult && result > 0) --result;
      // The content cannot change while the file is open for reading.
      s.setInt("FileChecksum", static_cast<uint32_t>(st.openChecksum + (f.fileWrongChecksum ? 1 : 0)));
      ++st.chunk;
      break;
    }
    case 3: {  // Write
      if (!st.open || st.openMode != 1 || st.openName != name) {
        status = Failure;
        break;
      }
      if (f.fileFailAtChunk >= 0 && st.chunk >= f.fileFailAtChunk) {
        // The chunk arrived but the device could not store it.
        status = Failure;
        result = std::min<int64_t>(s.getInt("FileAccessLength"), s.model.find("FileAccessBuffer")->length);
        ++st.chunk;
        break;
      }
      uint64_t offset = static_cast<uint64_t>(s.getInt("FileAccessOffset"));
      uint64_t length = static_cast<uint64_t>(s.getInt("FileAccessLength"));
      const FeatureDef *buf = s.model.find("FileAccessBuffer");
      length = std::min<uint64_t>(length, buf->length);
      if (offset + length > kMaxFileBytes) {
        status = Failure;
        break;
      }
      // Bytes before the chunk that no chunk has written are zero; the
      // chunk itself overwrites what it covers and appends the rest.
      if (content.size() < offset) content.resize(offset);
      const uint64_t overlap = std::min<uint64_t>(length, content.size() - offset);
      s.rawRead(buf->address, content.data() + offset, overlap);
      s.rawAppend(buf->address + overlap, length - overlap, content);
      // While chunks only follow each other, the checksum grows with them
      // (the bytes are still at hand); any other write leaves it to the close.
      if (overlap == 0 && st.appendedOnly)
        st.appendedChecksum += checksumShare(content.data() + offset, offset, length);
      else
        st.appendedOnly = false;
      result = static_cast<int64_t>(length);
      if (f.fileWrongResult && result > 0) --result;
      ++st.chunk;
      break;
    }
  }
  s.setInt("FileOperationStatus", status);
  s.setInt("FileOperationResult", result);
  st.busyReads = f.fileBusyReads;
  st.busyOnce = true;
  updateFileSize(d);
}

// Reads of the automatic gain state after which a one-time adjustment ends.
constexpr uint32_t kGainAutoOnceReads = 3;

// The key of a selected feature's value under the current selector entries.
std::string selectionKey(const Space &s, const FeatureDef &f) {
  std::string key = f.name;
  for (const auto &sel : f.selectedBy) key += "|" + std::to_string(s.getInt(sel));
  return key;
}

std::vector<uint8_t> registerBytes(const Space &s, const FeatureDef &f) {
  std::vector<uint8_t> bytes(f.length);
  s.rawRead(f.address, bytes.data(), bytes.size());
  return bytes;
}

// A write to a feature kept per selector entry stores it under the current
// entries; a write to a selector shows each selected feature's value under
// the new entries (its default until one was written).
void keepSelectedValues(Device &d, const FeatureDef &f) {
  Space &s = d.remote.space;
  if (!f.selectedBy.empty()) d.selectedValues[selectionKey(s, f)] = registerBytes(s, f);
  for (const auto &g : s.model.features) {
    if (std::find(g.selectedBy.begin(), g.selectedBy.end(), f.name) == g.selectedBy.end()) continue;
    auto it = d.selectedValues.find(selectionKey(s, g));
    const std::vector<uint8_t> &bytes = it != d.selectedValues.end() ? it->second : d.selectedDefaults[g.name];
    s.rawWrite(g.address, bytes.data(), std::min<size_t>(bytes.size(), g.length));
  }
}

size_t lutIndex(const Space &s) {
  return static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(s.getInt("LUTSelector"), 0), 4));
}

std::string entryName(const Space &s, const std::string &feature) {
  const int64_t v = s.getInt(feature);
  for (const auto &e : s.model.find(feature)->entries)
    if (e.value == v) return e.name;
  return {};
}

void logWrite(Device &d, const FeatureDef &f, const Space &s) {
  if (d.writeLog.size() < 10000) d.writeLog.push_back(f.name + "=" + s.valueText(f));
}

void fireModuleEvent(Object &o, uint64_t id, const std::string &text);

void cameraAfterWrite(Device &d, const FeatureDef &f) {
  Space &s = d.remote.space;
  logWrite(d, f, s);
  keepSelectedValues(d, f);
  const std::string &n = f.name;
  if (n == "Width" || n == "Height" || n == "PixelFormat") {
    updatePayload(d);
  } else if (n == "AcquisitionStart") {
    s.setInt(n, 0);
    if (!d.acquiring) {
      d.acquiring = true;
      d.framesSent = 0;
      s.setInt("FrameCount", 0);
      d.stopPending = false;
      d.stopBusyLeft = 0;
      int64_t mode = s.getInt("AcquisitionMode");
      d.framesLeft = mode == 0 ? 1 : mode == 1 ? static_cast<uint64_t>(s.getInt("AcquisitionFrameCount")) : 0;
      fireModuleEvent(d, 0x9000, "AcquisitionStart");
    }
    for (auto &st : d.streams) st->cv.notify_all();
  } else if (n == "AcquisitionStop") {
    bool was = d.acquiring;
    d.acquiring = false;
    d.stopPending = true;
    d.stopBusyLeft = currentFaults().stopBusyReads;
    if (was) fireModuleEvent(d, 0x9001, "AcquisitionStop");
    for (auto &st : d.streams) st->cv.notify_all();
  } else if (n == "AcquisitionAbort") {
    s.setInt(n, 0);
    d.acquiring = false;
    d.stopPending = false;
    d.stopBusyLeft = 0;
    s.setInt("AcquisitionStop", 0);
    for (auto &st : d.streams) st->cv.notify_all();
  } else if (n == "GevHeartbeatTimeout") {
    s.setFloat("DeviceLinkHeartbeatTimeout", static_cast<double>(s.getInt(n)) * 1000.0);
  } else if (n == "DeviceLinkHeartbeatTimeout") {
    s.setInt("GevHeartbeatTimeout", std::llround(s.getFloat(n) / 1000.0));
  } else if (n == "FindMaxPacketSize") {
    s.setInt(n, 0);
    s.setInt("GevSCPSPacketSize", 8996);
  } else if (n == "DeviceReset") {
    s.setInt(n, 0);
  } else if (n == "IndirectWriteData") {
    uint64_t target = static_cast<uint64_t>(s.getInt("IndirectWriteAddress"));
    uint8_t bytes[4];
    Space tmp;  // encode in the device's byte order
    tmp.bigEndian = s.bigEndian;
    tmp.storeUnsigned(0, 4, static_cast<uint64_t>(s.getInt("IndirectWriteData")));
    tmp.rawRead(0, bytes, 4);
    std::string ignored;
    if (target != kIndirectWriteDataReg && target != kIndirectWriteAddressReg) s.write(target, bytes, 4, ignored);
  } else if (n == "GainSelector") {
    int64_t sel = s.getInt("GainSelector");
    s.setFloat("Gain", d.gains[sel & 3]);
  } else if (n == "Gain") {
    d.gains[s.getInt("GainSelector") & 3] = s.getFloat("Gain");
  } else if (n == "FileSelector") {
    updateFileSize(d);
  } else if (n == "FileOperationExecute") {
    fileOperation(d);
    s.setInt(n, 0);
  } else if (n == "FileChecksum") {
    d.store.checksumWritten = true;
  } else if (n == "LUTSelector") {
    s.setInt("LUTEnable", d.lutEnabled[lutIndex(s)] ? 1 : 0);
  } else if (n == "LUTEnable") {
    d.lutEnabled[lutIndex(s)] = s.getInt("LUTEnable") != 0;
  } else if (n == "GainAuto") {
    // "Once" and "Continuous" run the control; "Once" ends after a few
    // reads of its state (see cameraBeforeRead).
    const int64_t mode = s.getInt(n);
    d.gainAutoOnceReads = mode == 1 ? kGainAutoOnceReads : 0;
    s.setInt("GainAutoStatus", mode == 0 ? 0 : 2);  // ControlOff, ControlInProgress
  } else if (n == "UserSetLoad") {
    s.setInt(n, 0);
    s.setString("LoadedUserSet", entryName(s, "UserSetSelector"));
  } else if (n == "UserSetSave") {
    s.setInt(n, 0);
  }
}

GC_ERROR cameraCheckWrite(Device &d, const FeatureDef &f, const uint8_t *bytes, size_t length) {
  Space &s = d.remote.space;
  if (!f.lockedBy.empty() && s.getInt(f.lockedBy) != 0) return GC_ERR_ACCESS_DENIED;
  if (f.name == "LUTSelector" || f.name == "LUTEnable" || f.name == "ImageCalibrationMode") {
    FaultConfig fc = currentFaults();
    if (f.name == "ImageCalibrationMode" && fc.calibrationModeRefused) return GC_ERR_ACCESS_DENIED;
    if (f.name == "LUTEnable" && fc.lutEnableRefused) return GC_ERR_ACCESS_DENIED;
    if (f.name == "LUTSelector" && fc.lutSingleTable) {
      Space tmp;  // decode in the device's byte order
      tmp.bigEndian = s.bigEndian;
      tmp.rawWrite(0, bytes, std::min<size_t>(length, 4));
      if (tmp.loadUnsigned(0, 4) & 1) return GC_ERR_ACCESS_DENIED;  // entries 1 and 3: the second tables
    }
  }
  if (f.name == "FileOperationExecute") {
    FaultConfig fc = currentFaults();
    if (fc.fileHang || d.store.busyReads > 0) return GC_ERR_BUSY;
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR cameraBeforeRead(Device &d, const FeatureDef &f) {
  Space &s = d.remote.space;
  const std::string &n = f.name;
  if (n == "AcquisitionStop") {
    FaultConfig fc = currentFaults();
    bool busy = false;
    if (d.stopPending) {
      if (fc.stopNeverClears) {
        busy = true;
      } else if (d.stopBusyLeft > 0) {
        --d.stopBusyLeft;
        busy = true;
      } else {
        d.stopPending = false;
      }
    }
    s.setInt(n, busy ? 1 : 0);
  } else if (n == "IndirectReadData") {
    uint64_t source = static_cast<uint64_t>(s.getInt("IndirectReadAddress"));
    if (source != kIndirectReadDataReg) s.setInt(n, static_cast<int64_t>(s.loadUnsigned(source, 4)));
  } else if (n == "FileOperationExecute") {
    FaultConfig fc = currentFaults();
    bool busy = fc.fileHang;
    if (d.store.busyReads > 0) {
      --d.store.busyReads;
      busy = true;
    }
    s.setInt(n, busy ? 1 : 0);
  } else if (n == "FileChecksum") {
    if (currentFaults().fileChecksumReadFails) return GC_ERR_IO;
  } else if ((n == "GainAuto" || n == "GainAutoStatus") && d.gainAutoOnceReads > 0 && --d.gainAutoOnceReads == 0) {
    s.setInt("GainAuto", 0);
    s.setInt("GainAutoStatus", 1);  // ControlSuccessful
  }
  return GC_ERR_SUCCESS;
}

void fireModuleEvent(Object &o, uint64_t id, const std::string &text) {
  auto it = o.events.find(EVENT_MODULE);
  if (it == o.events.end()) return;
  pushEvent(*it->second, id, text);
}

std::string readDescription(const std::string &path) {
  std::string text, why;
  if (!readWholeFile(path, kLargestDescriptionFile, text, why))
    throw std::runtime_error("the description file " + path + " " + why);
  return text;
}

std::string baseName(const std::string &path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace

void pushEvent(Event &e, uint64_t id, const std::string &text) {
  std::vector<uint8_t> payload(8 + text.size() + 1);
  for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(id >> (8 * i));
  std::memcpy(payload.data() + 8, text.c_str(), text.size() + 1);
  if (e.queue.size() < 1000) e.queue.push_back(std::move(payload));
  ++e.fired;
  e.cv.notify_all();
}

DescriptionInfo moduleInfo(const std::string &tooltip) {
  DescriptionInfo i;
  i.vendor = state().cfg.tlVendor;
  i.model = state().cfg.tlModel;
  i.tooltip = tooltip;
  return i;
}

void setupSystem(System &s, const Config &c) {
  s.id = c.tlId;
  s.space.build(systemModel(), moduleInfo("System module of the simulated producer"), "KYRSimSystem", false);
  s.space.setString("TLVendorName", c.tlVendor);
  s.space.setString("TLModelName", c.tlModel);
  s.space.setString("TLID", c.tlId);
  s.space.setString("TLVersion", c.tlVersion);
  s.space.setString("TLType", c.tlType);
}

void setupInterface(Interface &i) {
  i.id = i.cfg.id;
  i.space.build(interfaceModel(), moduleInfo("Interface module of the simulated producer"), "KYRSimInterface",
                false);
  i.space.setString("InterfaceID", i.cfg.id);
  i.space.setString("InterfaceDisplayName", i.cfg.displayName);
  i.space.setInt("DeviceCount", static_cast<int64_t>(i.cfg.devices.size()));
}

void resetCamera(Device &d) {
  Space &s = d.remote.space;
  if (s.plain) return;
  s.resetDefaults();
  d.framesSent = 0;
  s.setString("DeviceVendorName", d.cfg.vendor);
  s.setString("DeviceModelName", d.cfg.model);
  s.setString("DeviceVersion", d.cfg.version);
  s.setString("DeviceSerialNumber", d.cfg.serial);
  s.setString("DeviceUserID", d.cfg.userName);
  d.selectedValues.clear();
  d.selectedDefaults.clear();
  for (const auto &f : s.model.features)
    if (!f.selectedBy.empty()) d.selectedDefaults[f.name] = registerBytes(s, f);
  updatePayload(d);
  updateFileSize(d);
}

void setupDevice(Device &d) {
  d.id = d.cfg.id;
  d.remote.device = &d;
  d.linkDown = d.cfg.linkDown;
  d.space.build(localDeviceModel(), moduleInfo("Local device module of the simulated producer"),
                "KYRSimLocalDevice", false);
  d.space.setString("DeviceID", d.cfg.id);
  d.space.setString("DeviceVendorName", d.cfg.vendor);
  d.space.setString("DeviceModelName", d.cfg.model);
  d.space.afterWrite = [&d](const FeatureDef &f) { logWrite(d, f, d.space); };

  CameraOptions options;
  options.sensorWidth = d.cfg.sensorWidth;
  options.fileAccessBufferSize = d.cfg.fileAccessBufferSize;
  options.files = d.cfg.files.empty() ? defaultFiles() : d.cfg.files;
  size_t k = 0;
  for (const auto &f : options.files) d.store.files[f] = sampleFile(f, 300 + 100 * (k++ % 4));

  Space &s = d.remote.space;
  if (!d.cfg.descriptionFile.empty()) {
    s.buildPlain(readDescription(d.cfg.descriptionFile), baseName(d.cfg.descriptionFile));
    s.bigEndian = d.cfg.bigEndian;
  } else {
    DescriptionInfo info;
    info.vendor = d.cfg.vendor;
    info.model = d.cfg.model;
    info.bigEndian = d.cfg.bigEndian;
    info.tooltip = "Simulated line-scan camera " + d.cfg.model;
    s.build(cameraModel(options), info, "KYRSimCamera", true);
    s.checkWrite = [&d](const FeatureDef &f, const uint8_t *b, size_t n) { return cameraCheckWrite(d, f, b, n); };
    s.afterWrite = [&d](const FeatureDef &f) { cameraAfterWrite(d, f); };
    s.beforeRead = [&d](const FeatureDef &f) { return cameraBeforeRead(d, f); };
    resetCamera(d);
  }
  auto description = d.store.files.find("Xml");
  if (description != d.store.files.end()) description->second.assign(s.xml.begin(), s.xml.end());
  // Configured URL list: "xml", "zip" or a literal URL.
  if (!d.cfg.urls.empty()) {
    std::vector<std::string> urls;
    for (const auto &u : d.cfg.urls) {
      if (u == "xml")
        urls.push_back(s.urls.at(0));
      else if (u == "zip")
        urls.push_back(s.urls.at(1));
      else
        urls.push_back(u);
    }
    s.urls = urls;
  }

  for (uint32_t i = 0; i < d.cfg.streams; ++i) {
    auto st = std::make_unique<Stream>();
    st->device = &d;
    st->index = i;
    st->id = "Stream" + std::to_string(i);
    st->space.build(streamModel(), moduleInfo("Data stream module of the simulated producer"), "KYRSimStream",
                    false);
    st->space.setString("StreamID", st->id);
    Stream *sp = st.get();
    st->space.beforeRead = [sp](const FeatureDef &f) {
      Space &s = sp->space;
      if (f.name == "BufferSize") {
        s.setInt("BufferSize", sp->device->remote.space.plain ? 0 : sp->device->remote.space.getInt("PayloadSize"));
      } else if (f.name == "PaketsReceived") {
        s.setInt("PaketsReceived", static_cast<int64_t>(sp->delivered));
      } else if (f.name == "FrameLoss") {
        s.setInt("FrameLoss", static_cast<int64_t>(sp->underruns));
      }
      return GC_ERR_SUCCESS;
    };
    d.streams.push_back(std::move(st));
  }
}

// ------------------------------------------------------------ frames

namespace {

// One line of the ramp: byte k of pixel j is (s + j) mod 256; 16-bit formats
// hold (s + j) masked to `bits`, little-endian. Plain loops the compiler
// vectorises.
void rampLine(uint8_t *dst, uint32_t width, unsigned bytesPerPixel, unsigned bits, uint32_t s) {
  if (bytesPerPixel == 1) {
    for (uint32_t j = 0; j < width; ++j) dst[j] = static_cast<uint8_t>(s + j);
  } else if (bytesPerPixel == 2) {
    const uint32_t mask = (1u << bits) - 1;
    for (uint32_t j = 0; j < width; ++j) {
      const uint32_t v = (s + j) & mask;
      dst[2 * j] = static_cast<uint8_t>(v);
      dst[2 * j + 1] = static_cast<uint8_t>(v >> 8);
    }
  } else {
    for (uint32_t j = 0; j < width; ++j)
      for (unsigned c = 0; c < bytesPerPixel; ++c) dst[j * bytesPerPixel + c] = static_cast<uint8_t>(s + j);
  }
}

// The ramp repeated over whole lines: at least FILL_BLOCK bytes (small enough
// to stay in the first-level cache, large enough that narrow lines do not
// cost one copy each) or one line, followed by its own first 64 bytes, so
// that any 64-byte window of a frame is one contiguous read from it.
constexpr size_t FILL_BLOCK = 16 * 1024;
// Frames from this size on are written with streaming stores, as a camera's
// DMA writes them: the stores need not read the lines they overwrite, so a
// frame costs the memory system one write of its bytes, and the lines a
// consumer read from the buffer last time need not first be taken back from
// its processor's caches. With plain stores a consumer that reads its frames
// (a view, a conversion) slows the camera down to half its rate or less,
// which no camera does. Only smaller frames, where the fill is dwarfed by
// the per-frame work, are written through the cache.
constexpr size_t STREAM_FROM = 16 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYRSIM_PLAIN_STORES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYRSIM_PLAIN_STORES 1
#endif
#endif
#if defined(__SSE2__) && !defined(KYRSIM_PLAIN_STORES)
#define KYRSIM_STREAM_STORES 1
#endif

// Writes `size` bytes of the periodic pattern `period` (followed by 64 more
// bytes of itself) to dst, starting at phase 0; each byte once.
void writePattern(uint8_t *dst, size_t size, const uint8_t *period, size_t periodSize) {
  size_t at = 0, phase = 0;
#ifdef KYRSIM_STREAM_STORES
  if (size >= STREAM_FROM) {
    const size_t head = (64 - reinterpret_cast<uintptr_t>(dst) % 64) % 64;
    std::memcpy(dst, period, head);
    at = phase = head;
    for (; at + 64 <= size; at += 64) {
      const uint8_t *s = period + phase;
      auto *d = reinterpret_cast<__m128i *>(dst + at);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 48));
      _mm_stream_si128(d, a);
      _mm_stream_si128(d + 1, b);
      _mm_stream_si128(d + 2, c);
      _mm_stream_si128(d + 3, e);
      phase += 64;
      if (phase >= periodSize) phase -= periodSize;
    }
    _mm_sfence();  // the stores are visible before the frame is handed over
  }
#endif
  while (at < size) {
    const size_t n = std::min(size - at, periodSize - phase);
    std::memcpy(dst + at, period + phase, n);
    at += n;
    phase += n;
    if (phase == periodSize) phase = 0;
  }
}

}  // namespace

void fillFrame(uint8_t *dst, uint32_t width, uint32_t height, int64_t pf, uint64_t frameId, int64_t pattern) {
  const unsigned bytes = bitsPerPixel(pf) / 8;
  const size_t line = static_cast<size_t>(width) * bytes;
  if (line == 0 || height == 0) return;
  // Every line of a frame is the same ramp: build it once in a block of
  // whole lines, then lay that block over the frame in bulk.
  const size_t lines = std::max((64 + line - 1) / line, FILL_BLOCK / line);
  const size_t periodSize = lines * line;
  thread_local std::vector<uint8_t> period;
  period.resize(periodSize + 64);
  rampLine(period.data(), width, bytes, dataBits(pf), static_cast<uint32_t>(pattern == 1 ? 0 : frameId));
  for (size_t y = 1; y < lines; ++y) std::memcpy(period.data() + y * line, period.data(), line);
  std::memcpy(period.data() + periodSize, period.data(), 64);
  writePattern(dst, line * height, period.data(), periodSize);
}

void waitForFill(Stream &st, std::unique_lock<std::mutex> &lock) {
  if (!st.filling) return;
  ++st.fillWaiters;
  st.fillDone.wait(lock, [&] { return st.filling == nullptr; });
  if (--st.fillWaiters == 0) st.cv.notify_all();
}

namespace {

uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Whether the stream's generator may deliver a frame now.
bool mayDeliver(const Stream &st) {
  const Device &d = *st.device;
  return st.started && d.acquiring && !d.linkDown &&
         (st.toAcquire == GENTL_INFINITE || st.acquired < st.toAcquire);
}

// Produces the stream's next frame into the first queued buffer. Called with
// the lock held; the bytes are written without it. The buffer stays first in
// the input queue while it is filled (queued, neither revocable nor queueable
// again; flushes wait for the fill), and everything a caller can observe --
// frame counter, buffer data and state, counters, queues, events -- changes
// in one step under the lock once the bytes are there. When the acquisition
// was stopped, the link went down, the settings changed or the buffer left
// the queue meanwhile, the frame is dropped unseen and the buffer stays queued.
// Returns false for a frame lost to the underrun switch, which takes no time
// here.
bool produceFrame(Stream &st, const FaultConfig &f, std::unique_lock<std::mutex> &lock) {
  Device &d = *st.device;
  Space &s = d.remote.space;
  const uint64_t n = st.frameCounter + 1;
  if (f.underrunEvery && n % f.underrunEvery == 0) {
    st.frameCounter = n;
    ++st.underruns;
    ++st.counters.underruns;
    return false;
  }
  Buffer *b = st.input.front();
  const int64_t pf = s.getInt("PixelFormat");
  const int64_t width64 = s.getInt("Width"), height64 = s.getInt("Height");
  const int64_t pattern = s.getInt("TestPattern");
  const uint32_t width = static_cast<uint32_t>(width64);
  const uint32_t height = static_cast<uint32_t>(height64);
  const size_t line = static_cast<size_t>(width) * bitsPerPixel(pf) / 8;
  const bool wrongHeight = f.wrongHeightEvery && n % f.wrongHeightEvery == 0;
  bool incomplete = false;
  uint64_t incompleteCount = 0;
  uint32_t delivered = height;
  if (wrongHeight) delivered = std::max<uint32_t>(1, height / 2);
  if (f.incompleteEvery && n % f.incompleteEvery == 0) {
    incomplete = true;
    delivered = height / 2;
    ++incompleteCount;
  }
  if (b->size < line * delivered) {
    incomplete = true;
    delivered = static_cast<uint32_t>(line ? b->size / line : 0);
    ++incompleteCount;
  }
  uint8_t *const base = b->base;
  const uint64_t stamp = nowNs();

  st.filling = b;
  lock.unlock();
  fillFrame(base, width, delivered, pf, n, pattern);
  lock.lock();
  st.filling = nullptr;
  st.fillDone.notify_all();

  const bool current = mayDeliver(st) && st.frameCounter + 1 == n && !st.input.empty() && st.input.front() == b &&
                       b->state == Buffer::Input && s.getInt("PixelFormat") == pf && s.getInt("Width") == width64 &&
                       s.getInt("Height") == height64 && s.getInt("TestPattern") == pattern;
  if (!current) return true;

  st.frameCounter = n;
  st.input.pop_front();
  b->width = width;
  b->height = wrongHeight && !incomplete ? delivered : height;
  b->pixelFormat = pf;
  b->frameId = n;
  b->timestampNs = stamp;
  b->newData = true;
  b->incomplete = incomplete;
  b->deliveredHeight = delivered;
  b->filled = line * delivered;
  b->state = Buffer::Output;
  st.output.push_back(b);
  ++st.delivered;
  ++d.framesSent;
  if (!s.plain) s.setInt("FrameCount", static_cast<int64_t>(d.framesSent & 0xFFFFFFFFu));
  ++st.counters.filled;
  st.counters.incomplete += incompleteCount;
  ++st.acquired;
  if (d.recording) {
    Recording &r = state().current;
    ++r.frames;
    r.width = width;
    r.height = height;
    r.pixelFormat = pf;
  }
  auto it = st.events.find(EVENT_NEW_BUFFER);
  if (it != st.events.end()) {
    ++it->second->fired;
    it->second->cv.notify_all();
  }
  if (d.framesLeft > 0 && --d.framesLeft == 0) d.acquiring = false;
  return true;
}

// How long a frame of the current height takes at the current line rate; a
// rate below the lowest the camera offers (its register may have been
// written with anything) counts as the lowest. A camera with a description
// of its own has no line rate of ours: a millisecond.
std::chrono::steady_clock::duration framePeriod(const Space &s) {
  const FeatureDef *line = s.model.find("AcquisitionLineRate");
  if (line == nullptr || !s.has("Height")) return std::chrono::milliseconds(1);
  const double slowest = line->fmin;
  const double wanted = s.getFloat("AcquisitionLineRate");
  const double rate = wanted > slowest ? wanted : slowest;
  const auto period = std::chrono::duration<double>(static_cast<double>(s.getInt("Height")) / rate);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
}

using StreamClock = std::chrono::steady_clock;

// The time the generators go by: the steady clock, or the test's clock while
// one is set (under the producer's lock).
StreamClock::time_point streamNow(const State &g) {
  if (g.testClockNs < 0) return StreamClock::now();
  return StreamClock::time_point(
      std::chrono::duration_cast<StreamClock::duration>(std::chrono::nanoseconds(g.testClockNs)));
}

// Waits, the lock released, until `due` or a notification; on the test's
// clock until its next move or a notification.
void waitUntil(Stream &st, const State &g, std::unique_lock<std::mutex> &lock, StreamClock::time_point due) {
  if (g.testClockNs < 0)
    st.cv.wait_until(lock, due);
  else
    st.cv.wait(lock);
}

}  // namespace

// A paced camera makes a frame at each due time of its line clock; the frame
// is lost (an underrun, with a frame id of its own) only when no buffer is
// queued at the moment it is made. Time the worker itself loses is the
// camera's: when it wakes after a frame's due time, it makes that frame
// there and then, counts the due times that went by meanwhile as late (no
// frame, no frame id, not lost), and keeps its pace from the first due time
// still to come. So it never works off missed frames back to back, and it
// holds the lock only for one frame at a time: between two frames it waits
// with the lock released.
void streamWorker(Stream *st) {
  // The system may let a sleeping thread's timer expire up to 50 us late to
  // wake it together with others; at 200,000 lines/s a frame period is
  // 80 us, so the camera asks for its due times to the microsecond.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  State &g = state();
  std::unique_lock<std::mutex> l(g.m);
  auto nextDue = streamNow(g);
  while (st->started) {
    Device &d = *st->device;
    if (st->fillWaiters > 0) {  // a flush waits for the last fill: let it go first
      st->cv.wait(l);
      continue;
    }
    if (!d.acquiring || d.linkDown || (st->toAcquire != GENTL_INFINITE && st->acquired >= st->toAcquire)) {
      st->cv.wait(l);
      nextDue = streamNow(g);
      continue;
    }
    const Space &s = d.remote.space;
    const bool paced = !s.plain && s.getInt("AcquisitionLineRateEnable") != 0;
    const auto now = streamNow(g);
    if (now < nextDue) {
      waitUntil(*st, g, l, nextDue);
      continue;
    }
    if (paced) {
      const auto period = std::max<StreamClock::duration>(framePeriod(s), StreamClock::duration(1));
      const auto slept = static_cast<uint64_t>((now - nextDue) / period);
      st->counters.late += slept;
      nextDue += period * static_cast<StreamClock::rep>(slept + 1);
      if (st->input.empty()) {
        ++st->frameCounter;
        ++st->underruns;
        ++st->counters.underruns;
        continue;
      }
    } else if (st->input.empty()) {
      st->cv.wait(l);
      continue;
    }
    // A lost frame takes its time like any other, so that a camera whose
    // frames are all lost still lets the consumer's calls in.
    if (!produceFrame(*st, currentFaults(), l) && !paced) nextDue = streamNow(g) + framePeriod(s);
  }
}

}  // namespace kyrsim
