// Objects of the simulated producer: system, interfaces, devices, streams,
// buffers and events, and the process-wide state that holds them.
#pragma once

#include <GenTL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Config.h"
#include "KYRSim.h"
#include "Space.h"

namespace kyrsim {

enum class ObjType { System, Interface, Device, RemotePort, Stream, Buffer, Event };

struct Event;

struct Object {
  explicit Object(ObjType t) : type(t) {}
  virtual ~Object() = default;
  ObjType type;
  std::map<GenTL::EVENT_TYPE, Event *> events;  // registered events of this module
};

struct Module : Object {
  using Object::Object;
  Space space;
  std::string id;
};

struct Stream;
struct Device;

struct Buffer : Object {
  Buffer() : Object(ObjType::Buffer) {}
  enum State { Announced, Input, Output, Delivered } state = Announced;
  Stream *stream = nullptr;
  uint8_t *base = nullptr;
  size_t size = 0;
  bool owned = false;
  void *priv = nullptr;
  // Last fill.
  bool newData = false, incomplete = false;
  size_t filled = 0;
  uint64_t frameId = 0, timestampNs = 0;
  uint32_t width = 0, height = 0, deliveredHeight = 0;
  int64_t pixelFormat = 0;
  ~Buffer() override {
    if (owned) delete[] base;
  }
};

struct Event : Object {
  Event() : Object(ObjType::Event) {}
  Object *source = nullptr;
  GenTL::EVENT_TYPE kind = 0;
  Stream *stream = nullptr;  // new-buffer events
  std::deque<std::vector<uint8_t>> queue;  // error and module events: 8-byte id, text
  uint64_t fired = 0;
  int pendingKill = 0;
  bool retired = false;
  std::condition_variable cv;
  // The number the consumer knows the event by (see State::events).
  const void *handle = nullptr;
  // Calls of EventGetData inside their wait on `cv`: a retired event lives
  // until the last of them has left it.
  uint32_t waiters = 0;
};

struct Stream : Module {
  Stream() : Module(ObjType::Stream) {}
  Device *device = nullptr;
  uint32_t index = 0;
  bool open = false;
  bool started = false;
  uint64_t toAcquire = 0, acquired = 0;
  std::vector<std::unique_ptr<Buffer>> buffers;
  std::deque<Buffer *> input, output;
  uint64_t delivered = 0, underruns = 0, started_count = 0;
  KYRSimBufferCounters counters{};
  std::thread worker;
  std::condition_variable cv;
  // A stop or a close joins the worker without the lock: meanwhile no start
  // runs (the stream never has two workers), and a close refuses every
  // start. `settled` is told when a join or a close has ended.
  bool joining = false;
  bool closing = false;
  std::condition_variable settled;
  uint64_t frameCounter = 0;
  // The buffer whose bytes the generator writes without the lock (it stays
  // first in `input` meanwhile), and the calls waiting for that fill to end.
  Buffer *filling = nullptr;
  uint32_t fillWaiters = 0;
  std::condition_variable fillDone;
};

struct RemotePort : Object {
  RemotePort() : Object(ObjType::RemotePort) {}
  Device *device = nullptr;
  Space space;
};

struct FileStore {
  std::map<std::string, std::vector<uint8_t>> files;
  bool open = false;
  std::string openName;
  int64_t openMode = 0;
  int chunk = 0;
  uint32_t busyReads = 0;
  bool busyOnce = false;
  uint32_t openChecksum = 0;  // of the file opened for reading
  // The host wrote "FileChecksum" since the file was opened: only then does
  // the close of a write compare it (a standard consumer never writes it).
  bool checksumWritten = false;
  // Checksums of files as they were last summed; a file's entry goes when
  // its content changes.
  std::map<std::string, uint32_t> checksums;
  // The file open for writing has so far received chunks only in order,
  // each right after the one before, and this is their checksum.
  bool appendedOnly = false;
  uint32_t appendedChecksum = 0;
};

struct Interface;

struct Device : Module {
  Device() : Module(ObjType::Device) {}
  DeviceConfig cfg;
  Interface *parent = nullptr;
  RemotePort remote;
  bool open = false;
  bool readOnly = false;
  bool linkDown = false;
  // Camera state.
  bool acquiring = false;
  uint64_t framesLeft = 0;  // 0: unlimited
  // Frames sent on any stream since the last AcquisitionStart; its low 32
  // bits are what "FrameCount" reads.
  uint64_t framesSent = 0;
  uint32_t stopBusyLeft = 0;
  bool stopPending = false;
  double gains[4] = {1, 1, 1, 1};
  bool lutEnabled[5] = {false, false, false, false, false};  // per "LUTSelector" entry
  // Values of features kept per selector entry (`FeatureDef::selectedBy`):
  // register bytes by "<feature>|<selector values>", and each one's default.
  std::map<std::string, std::vector<uint8_t>> selectedValues;
  std::map<std::string, std::vector<uint8_t>> selectedDefaults;
  uint32_t gainAutoOnceReads = 0;  // reads of "GainAuto"/"GainAutoStatus" until "Once" ends
  std::vector<std::string> writeLog;
  FileStore store;
  std::vector<std::unique_ptr<Stream>> streams;
  // Recording pose.
  bool recording = false;
};

struct Interface : Module {
  Interface() : Module(ObjType::Interface) {}
  InterfaceConfig cfg;
  bool open = false;
  std::vector<std::unique_ptr<Device>> devices;
};

struct System : Module {
  System() : Module(ObjType::System) {}
  bool open = false;
};

struct Recording {
  uint32_t frames = 0, width = 0, height = 0, frameRate = 30;
  int64_t pixelFormat = 0;
  std::string name;
};

struct State {
  ~State();  // ends running frame generators of a consumer that never closed
  std::mutex m;
  bool initialised = false;
  int initCount = 0;
  std::string libraryPath;
  Config cfg;
  std::string configError;
  std::unique_ptr<System> system;
  std::vector<std::unique_ptr<Interface>> interfaces;
  std::unordered_set<const void *> live;
  // Registered events, and retired ones that a wait is still inside, by
  // handle. Event handles are numbers counted up from one that no object's
  // address can be, never given twice: a handle used after its event was
  // retired stays refused, also once the memory serves another event.
  std::unordered_map<const void *, std::unique_ptr<Event>> events;
  uint64_t eventsRegistered = 0;
  // The test's clock of the frame generators (KYRSim_SetClock), in
  // nanoseconds; negative: the steady clock.
  int64_t testClockNs = -1;
  // Recording pose.
  std::vector<Recording> recordings;
  Recording current;
  bool catalogueOpen = false;
  uint32_t selected = 0xFFFFFFFF, readPos = 0, frameRate = 30;
  bool rgbConversion = false;
};

State &state();

// Faults and counters live outside the lock so that they can be switched
// while calls are blocked.
struct Switches {
  std::mutex m;
  // Keyed by function name; looked up by the name as the caller spells it,
  // without making a string on every call.
  std::map<std::string, uint64_t, std::less<>> calls;
  std::map<std::string, int32_t, std::less<>> fail;
  std::map<std::string, uint32_t, std::less<>> delay;
  FaultConfig faults;
};
Switches &switches();

}  // namespace kyrsim
