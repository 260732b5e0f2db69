// The GenTL C functions of the simulated producer.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "Camera.h"

using namespace kyrsim;

namespace kyrsim {
// Takes the caller's held state lock by reference because it gives that lock up while a worker is
// joined. Whatever the caller read from shared state before this call may have changed once it
// returns.
void closeStream(Stream &st, std::unique_lock<std::mutex> &lock);
}  // namespace kyrsim

namespace {

// The last error is kept per thread, so GCGetLastError has to be called on the thread whose call
// failed. A successful call leaves the stored pair as it was.
thread_local GenTL::GC_ERROR t_lastCode = 0;
thread_local std::string t_lastText;

// Stores code and text for GCGetLastError and hands the code back, so a failing path can record
// its reason and return in one statement.
GenTL::GC_ERROR fail(GenTL::GC_ERROR code, const std::string &text) {
  t_lastCode = code;
  t_lastText = text;
  return code;
}

// Counts the call, applies a configured delay and an injected failure.
GenTL::GC_ERROR enter(const char *name) {
  Switches &sw = switches();
  uint32_t delay = 0;
  int32_t code = 0;
  {
    const std::string_view key(name);
    std::lock_guard<std::mutex> l(sw.m);
    auto c = sw.calls.find(key);
    // Looking up by string_view spares building a string on each call; the owning key is made just
    // once, at the first call of that function.
    if (c == sw.calls.end()) c = sw.calls.emplace(std::string(key), 0).first;
    ++c->second;
    if (!sw.delay.empty()) {
      auto d = sw.delay.find(key);
      // An entry under the function's own name wins over "*", and the two are not added up. With
      // "*" at 5 and "GCReadPort" at 50, GCReadPort sleeps 50 ms and the other functions 5 ms.
      if (d == sw.delay.end()) d = sw.delay.find(std::string_view("*"));
      if (d != sw.delay.end()) delay = d->second;
    }
    if (!sw.fail.empty()) {
      auto f = sw.fail.find(key);
      if (f != sw.fail.end()) code = f->second;
    }
  }
  // The sleep comes after the switches lock is released, so a delayed call holds up neither the
  // calls of other threads nor a test that changes the switches meanwhile.
  if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (code) return fail(code, std::string("injected failure of ") + name);
  return GenTL::GC_ERR_SUCCESS;
}

// Opens each exported GenTL function: it returns early on an injected failure and otherwise
// declares g for the rest of the body. LOCKED_INIT uses that g, so it has to come second. The cast
// to void keeps functions that do not use g free of warnings.
#define ENTER(name)                                              \
  if (GenTL::GC_ERROR enterCode_ = enter(name)) return enterCode_; \
  State &g = state();                                            \
  (void)g

// Declares lock_ in the function's own scope, so the state lock is held until return. It is a
// unique_lock, not a lock_guard, because the close functions receive it and closeStream has to be
// able to release it.
#define LOCKED_INIT()                                              \
  std::unique_lock<std::mutex> lock_(g.m);                         \
  if (!g.initialised) return fail(GenTL::GC_ERR_NOT_INITIALIZED, "GCInitLib was not called")

// Asks the loader which file holds the address of this very function, which gives the path of the
// producer library and not that of the host program. The result is empty when the lookup fails;
// chooseConfig then skips the file beside the library.
std::string selfPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&selfPath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

// Implements the GenTL size convention for fixed-size values. A null buffer asks for the size; a
// short buffer gets the needed size and GC_ERR_BUFFER_TOO_SMALL with its bytes untouched. For a
// uint64_t and *size 4, *size becomes 8 and nothing is copied. The width comes from T, so v has to
// have exactly the type that t announces.
template <class T>
GenTL::GC_ERROR putValue(GenTL::INFO_DATATYPE *type, void *buffer, size_t *size, GenTL::INFO_DATATYPE t, T v) {
  // The type is reported before the checks, so a size query and a too-small buffer learn it as
  // well.
  if (type) *type = t;
  if (!size) return fail(GenTL::GC_ERR_INVALID_PARAMETER, "size pointer is null");
  if (!buffer) {
    *size = sizeof(T);
    return GenTL::GC_ERR_SUCCESS;
  }
  if (*size < sizeof(T)) {
    *size = sizeof(T);
    return fail(GenTL::GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
  }
  // Copying bytes rather than assigning through a cast pointer works for a caller's buffer of any
  // alignment.
  std::memcpy(buffer, &v, sizeof(T));
  *size = sizeof(T);
  return GenTL::GC_ERR_SUCCESS;
}

// Same convention as putValue, but sizes include the terminating zero: "GEV" needs 4 bytes. A text
// is copied whole or not at all; GCGetLastError shortens its text beforehand because it wants a
// cut copy instead.
GenTL::GC_ERROR putText(GenTL::INFO_DATATYPE *type, void *buffer, size_t *size, const std::string &s) {
  if (type) *type = GenTL::INFO_DATATYPE_STRING;
  if (!size) return fail(GenTL::GC_ERR_INVALID_PARAMETER, "size pointer is null");
  if (!buffer) {
    *size = s.size() + 1;
    return GenTL::GC_ERR_SUCCESS;
  }
  if (*size < s.size() + 1) {
    *size = s.size() + 1;
    return fail(GenTL::GC_ERR_BUFFER_TOO_SMALL, "buffer too small for \"" + s + "\"");
  }
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  *size = s.size() + 1;
  return GenTL::GC_ERR_SUCCESS;
}

GenTL::GC_ERROR putU32(GenTL::INFO_DATATYPE *t, void *b, size_t *s, uint32_t v) {
  return putValue(t, b, s, GenTL::INFO_DATATYPE_UINT32, v);
}
GenTL::GC_ERROR putU64(GenTL::INFO_DATATYPE *t, void *b, size_t *s, uint64_t v) {
  return putValue(t, b, s, GenTL::INFO_DATATYPE_UINT64, v);
}
// Converts to uint8_t first so that exactly one byte is written, as BOOL8 demands, whatever size
// the compiler gives bool.
GenTL::GC_ERROR putBool(GenTL::INFO_DATATYPE *t, void *b, size_t *s, bool v) {
  return putValue(t, b, s, GenTL::INFO_DATATYPE_BOOL8, static_cast<uint8_t>(v ? 1 : 0));
}

// Turns a caller's handle into an object, or nullptr. The address is looked up in the live set
// before it is dereferenced, so a closed or made-up handle is rejected without touching its
// memory. The void pointer is cast straight to Object, so Object has to stay at the start of each
// handle type. The state lock must be held, and the pointer is good only while it stays held.
template <class T>
T *as(const void *h, ObjType type) {
  State &g = state();
  if (!h || !g.live.count(h)) return nullptr;
  auto *o = static_cast<Object *>(const_cast<void *>(h));
  if (o->type != type) return nullptr;
  return static_cast<T *>(o);
}

// Like as, but leaves the type open, because portOf accepts several kinds of handle and switches
// on the type itself.
Object *anyObject(const void *h) {
  State &g = state();
  if (!h || !g.live.count(h)) return nullptr;
  return static_cast<Object *>(const_cast<void *>(h));
}

// Serves the test hooks: a null serial picks the first device in configuration order, and of two
// equal serials the first one wins. It searches the configured devices whether open or not, and
// finds none while the library is not initialised. The caller holds the state lock.
Device *findDevice(const char *serial) {
  for (auto &i : state().interfaces)
    for (auto &d : i->devices)
      if (!serial || d->cfg.serial == serial) return d.get();
  return nullptr;
}

// Takes each event out of the map before retiring it, so the map no longer offers an event that is
// being retired, and the loop ends when the map is empty.
void retireAllEvents(Object &o) {
  while (!o.events.empty()) {
    Event *e = o.events.begin()->second;
    o.events.erase(o.events.begin());
    retireEvent(*e);
  }
}

// The handles go first: a stream's close releases the lock while it joins
// the stream's worker, and meanwhile no call may open anything on a device
// or interface that is being closed, nor close it a second time.
void closeDevice(Device &d, std::unique_lock<std::mutex> &lock) {
  state().live.erase(&d);
  state().live.erase(&d.remote);
  for (auto &st : d.streams)
    if (st->open) closeStream(*st, lock);
  retireAllEvents(d);
  // Cleared last on purpose: while a stream's close has released the lock, IFOpenDevice still sees
  // the device as open and answers GC_ERR_RESOURCE_IN_USE instead of opening a half-closed device.
  d.open = false;
  d.readOnly = false;
}

// Follows the order of closeDevice one level up: the handle goes first, then the open devices,
// then the events, and the open flag last, so that TLOpenInterface refuses the interface until the
// close is complete.
void closeInterface(Interface &i, std::unique_lock<std::mutex> &lock) {
  state().live.erase(&i);
  for (auto &d : i.devices)
    if (d->open) closeDevice(*d, lock);
  retireAllEvents(i);
  i.open = false;
}

// Closes from the leaves upwards, since devices and streams are reached through their interfaces.
// GCCloseLib needs this finished before it destroys the objects, because stream workers may still
// be using them until they are joined.
void teardown(std::unique_lock<std::mutex> &lock) {
  State &g = state();
  for (auto &i : g.interfaces)
    if (i->open) closeInterface(*i, lock);
  if (g.system) {
    retireAllEvents(*g.system);
    g.live.erase(g.system.get());
    g.system->open = false;
  }
}

// Port access for every kind of port handle.
GenTL::GC_ERROR portOf(GenTL::PORT_HANDLE h, Space *&space, Device *&remoteOf, std::string &module,
                       std::string &id) {
  remoteOf = nullptr;
  Object *o = anyObject(h);
  if (!o) return fail(GenTL::GC_ERR_INVALID_HANDLE, "not a port handle");
  switch (o->type) {
    case ObjType::System: space = &static_cast<System *>(o)->space; module = "TLSystem"; id = static_cast<System *>(o)->id; break;
    case ObjType::Interface: space = &static_cast<Interface *>(o)->space; module = "TLInterface"; id = static_cast<Interface *>(o)->id; break;
    case ObjType::Device: space = &static_cast<Device *>(o)->space; module = "TLDevice"; id = static_cast<Device *>(o)->id; break;
    case ObjType::Stream: space = &static_cast<Stream *>(o)->space; module = "TLDataStream"; id = static_cast<Stream *>(o)->id; break;
    // A device has two ports: its DEV_HANDLE reaches the producer's device module, while the
    // handle from DevGetPort reaches the camera. Both can give an id, but from different fields.
    case ObjType::RemotePort: {
      auto *p = static_cast<RemotePort *>(o);
      space = &p->space;
      remoteOf = p->device;
      module = "Device";
      id = p->device->cfg.id;
      break;
    }
    // Live objects of other kinds, such as events, are valid handles elsewhere but have no
    // registers to read or write.
    default: return fail(GenTL::GC_ERR_INVALID_HANDLE, "handle has no port");
  }
  return GenTL::GC_ERR_SUCCESS;
}

bool validAccessStatus(int32_t s) { return s != GenTL::DEVICE_ACCESS_STATUS_UNKNOWN && s != GenTL::DEVICE_ACCESS_STATUS_NOACCESS; }

// Shared by IFGetDeviceInfo, which works on a device that is not open, and DevGetInfo, which needs
// an open one.
GenTL::GC_ERROR deviceInfo(Device &d, GenTL::DEVICE_INFO_CMD cmd, GenTL::INFO_DATATYPE *t, void *b, size_t *s) {
  using namespace GenTL;
  switch (cmd) {
    case DEVICE_INFO_ID: return putText(t, b, s, d.cfg.id);
    case DEVICE_INFO_VENDOR: return putText(t, b, s, d.cfg.vendor);
    case DEVICE_INFO_MODEL: return putText(t, b, s, d.cfg.model);
    case DEVICE_INFO_TLTYPE: return putText(t, b, s, d.cfg.tlType);
    case DEVICE_INFO_DISPLAYNAME: return putText(t, b, s, d.cfg.displayName);
    case DEVICE_INFO_USER_DEFINED_NAME: return putText(t, b, s, d.cfg.userName);
    case DEVICE_INFO_SERIAL_NUMBER: return putText(t, b, s, d.cfg.serial);
    case DEVICE_INFO_VERSION: return putText(t, b, s, d.cfg.version);
    // Timestamps count 1000000000 ticks per second, so one tick is a nanosecond.
    case DEVICE_INFO_TIMESTAMP_FREQUENCY: return putU64(t, b, s, 1000000000ull);
    case DEVICE_INFO_ACCESS_STATUS: {
      int32_t status = d.cfg.accessStatus;
      // The configured status stands for the camera as others left it; once this producer has
      // opened the device, its own access mode takes precedence in the answer.
      if (d.open) status = d.readOnly ? DEVICE_ACCESS_STATUS_OPEN_READONLY : DEVICE_ACCESS_STATUS_OPEN_READWRITE;
      return putValue(t, b, s, INFO_DATATYPE_INT32, status);
    }
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown device info command " + std::to_string(cmd));
  }
}

GenTL::GC_ERROR interfaceInfo(Interface &i, GenTL::INTERFACE_INFO_CMD cmd, GenTL::INFO_DATATYPE *t, void *b,
                              size_t *s) {
  using namespace GenTL;
  switch (cmd) {
    case INTERFACE_INFO_ID: return putText(t, b, s, i.cfg.id);
    case INTERFACE_INFO_DISPLAYNAME: return putText(t, b, s, i.cfg.displayName);
    case INTERFACE_INFO_TLTYPE: return putText(t, b, s, i.cfg.tlType);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown interface info command " + std::to_string(cmd));
  }
}

// Reads the identity from the shared configuration and not from a parameter; GCGetInfo relies on
// this when it swaps the configuration before initialisation.
GenTL::GC_ERROR tlInfo(GenTL::TL_INFO_CMD cmd, GenTL::INFO_DATATYPE *t, void *b, size_t *s) {
  using namespace GenTL;
  const Config &c = state().cfg;
  switch (cmd) {
    case TL_INFO_ID: return putText(t, b, s, c.tlId);
    case TL_INFO_VENDOR: return putText(t, b, s, c.tlVendor);
    case TL_INFO_MODEL: return putText(t, b, s, c.tlModel);
    case TL_INFO_VERSION: return putText(t, b, s, c.tlVersion);
    case TL_INFO_TLTYPE: return putText(t, b, s, c.tlType);
    case TL_INFO_NAME: return putText(t, b, s, c.tlName);
    case TL_INFO_PATHNAME: return putText(t, b, s, c.tlPath);
    case TL_INFO_DISPLAYNAME: return putText(t, b, s, c.tlDisplayName);
    // The explicit int32_t fixes T in putValue, and with it the number of bytes written,
    // independently of the enum's underlying type.
    case TL_INFO_CHAR_ENCODING: return putValue(t, b, s, INFO_DATATYPE_INT32, int32_t(TL_CHAR_ENCODING_ASCII));
    case TL_INFO_GENTL_VER_MAJOR: return putU32(t, b, s, 1);
    case TL_INFO_GENTL_VER_MINOR: return putU32(t, b, s, 6);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown TL info command " + std::to_string(cmd));
  }
}

// Picks the settings in a fixed order: a file beside the library, then the file named by
// KYRSIM_CONFIG, then the built-in ones. ".json" is appended to the full name, so
// "/opt/sim/cam.cti" looks for "/opt/sim/cam.cti.json". A file that exists but cannot be loaded
// ends in an exception, not in the next choice.
Config chooseConfig(const std::string &path) {
  struct stat st {};
  std::string local = path + ".json";
  if (!path.empty() && ::stat(local.c_str(), &st) == 0) return loadConfig(local, path);
  // A variable that is set but empty counts as not set.
  if (const char *env = std::getenv("KYRSIM_CONFIG"); env && *env) return loadConfig(env, path);
  return defaultConfig(path);
}

}  // namespace

namespace GenTL {

// ---------------------------------------------------------------- library

extern "C" GC_ERROR GCInitLib(void) {
  // Builds the whole module tree in two stages, settings first and objects second. Either stage
  // can fail; the text is then kept for KYRSim_ConfigError, and initialised stays false, so the
  // caller may try again.
  ENTER("GCInitLib");
  std::unique_lock<std::mutex> lock(g.m);
  if (g.initialised) return fail(GC_ERR_RESOURCE_IN_USE, "library already initialised");
  g.libraryPath = selfPath();
  try {
    g.cfg = chooseConfig(g.libraryPath);
    g.configError.clear();
  } catch (const std::exception &e) {
    g.configError = e.what();
    std::fprintf(stderr, "%s\n", e.what());
    return fail(GC_ERR_INVALID_PARAMETER, e.what());
  }
  {
    // The switches lock is taken here while the state lock is held. Code that needs both must keep
    // this order or take them one after the other, otherwise two threads can deadlock.
    std::lock_guard<std::mutex> l(switches().m);
    // The fault settings are replaced as a whole, whereas failures and delays are merged by name.
    // A failure set with KYRSim_SetFault before this call survives unless the configuration names
    // the same function; a value set with KYRSim_SetSwitch does not survive.
    switches().faults = g.cfg.faults;
    for (auto &[k, v] : g.cfg.faults.fail) switches().fail[k] = v;
    for (auto &[k, v] : g.cfg.faults.delayMs) switches().delay[k] = v;
  }
  try {
    g.system = std::make_unique<System>();
    setupSystem(*g.system, g.cfg);
    g.interfaces.clear();
    for (const auto &ic : g.cfg.interfaces) {
      auto i = std::make_unique<Interface>();
      i->cfg = ic;
      setupInterface(*i);
      for (const auto &dc : ic.devices) {
        auto d = std::make_unique<Device>();
        d->cfg = dc;
        // The raw parent pointer stays valid because the interface lives on the heap: moving its
        // unique_ptr into the list below does not move the object.
        d->parent = i.get();
        // Runs after the settings and the parent are in place, so that setup can use both.
        setupDevice(*d);
        i->devices.push_back(std::move(d));
      }
      g.interfaces.push_back(std::move(i));
    }
  } catch (const std::exception &e) {
    g.configError = std::string("KYRSim: ") + e.what();
    // A failure halfway leaves interfaces already added to the list; they are dropped together
    // with the system so that no partly built tree remains.
    g.interfaces.clear();
    g.system.reset();
    std::fprintf(stderr, "%s\n", g.configError.c_str());
    return fail(GC_ERR_INVALID_PARAMETER, g.configError);
  }
  g.initialised = true;
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR GCCloseLib(void) {
  ENTER("GCCloseLib");
  LOCKED_INIT();
  // May release and retake the lock while streams close. The objects are destroyed only after it
  // returns, and clearing the interfaces frees their devices and streams too, so all handles given
  // out earlier are dead from here on.
  teardown(lock_);
  g.interfaces.clear();
  g.system.reset();
  g.live.clear();
  g.recordings.clear();
  // The switches are not touched here, so call counts, injected failures and delays outlast the
  // library session.
  g.initialised = false;
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) {
  ENTER("GCGetInfo");
  // Takes the lock directly instead of through LOCKED_INIT, because this query has to work before
  // GCInitLib.
  std::lock_guard<std::mutex> l(g.m);
  if (!g.initialised) {
    // Answer from the built-in identity so that a consumer can list us before init.
    Config saved = g.cfg;
    // tlInfo reads the shared configuration, so the built-in one is put in its place for the
    // length of the call and the saved one restored after it. The lock keeps other threads from
    // seeing the substitute. Settings from a JSON file do not show in this answer.
    g.cfg = defaultConfig(selfPath());
    GC_ERROR e = tlInfo(iInfoCmd, piType, pBuffer, piSize);
    g.cfg = saved;
    return e;
  }
  return tlInfo(iInfoCmd, piType, pBuffer, piSize);
}

// Needs neither the state lock nor an initialised library, since it works on the calling thread's
// own data. This lets a caller ask why GCInitLib itself failed.
extern "C" GC_ERROR GCGetLastError(GC_ERROR *piErrorCode, char *sErrText, size_t *piSize) {
  ENTER("GCGetLastError");
  if (piErrorCode) *piErrorCode = t_lastCode;
  std::string text = t_lastText;
  INFO_DATATYPE t;
  // The early returns bypass fail on purpose: a badly made query must not overwrite the error the
  // caller is asking about.
  if (!piSize) return GC_ERR_INVALID_PARAMETER;
  if (!sErrText) {
    *piSize = text.size() + 1;
    return GC_ERR_SUCCESS;
  }
  // There is no room even for the terminator, and *piSize - 1 below would wrap round to a huge
  // length.
  if (*piSize == 0) return GC_ERR_BUFFER_TOO_SMALL;
  // With a text of 20 characters and *piSize 8, 7 characters plus the terminator remain. putText
  // then fits and reports 8, the size of the cut copy and not of the full text.
  if (*piSize < text.size() + 1) text.resize(*piSize - 1);  // cut, never overflow
  return putText(&t, sErrText, piSize, text);
}

// ----------------------------------------------------------------- system

extern "C" GC_ERROR TLOpen(TL_HANDLE *phTL) {
  ENTER("TLOpen");
  LOCKED_INIT();
  if (!phTL) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  // There is a single system object, so a second open is refused rather than counted; one TLClose
  // ends the access.
  if (g.system->open) return fail(GC_ERR_RESOURCE_IN_USE, "system module already open");
  g.system->open = true;
  // A handle is the object's address and becomes valid by entering the live set. The objects exist
  // from GCInitLib on, so opening and closing toggle validity and do not create or destroy
  // anything.
  g.live.insert(g.system.get());
  *phTL = g.system.get();
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR TLClose(TL_HANDLE hTL) {
  ENTER("TLClose");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  // Closing the system closes what was opened below it, so a caller that skipped IFClose or
  // DevClose leaves no open stream behind.
  for (auto &i : g.interfaces)
    if (i->open) closeInterface(*i, lock_);
  retireAllEvents(*g.system);
  g.system->open = false;
  g.live.erase(g.system.get());
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                              size_t *piSize) {
  ENTER("TLGetInfo");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  return tlInfo(iInfoCmd, piType, pBuffer, piSize);
}

extern "C" GC_ERROR TLGetNumInterfaces(TL_HANDLE hTL, uint32_t *piNumIfaces) {
  ENTER("TLGetNumInterfaces");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  if (!piNumIfaces) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  *piNumIfaces = static_cast<uint32_t>(g.interfaces.size());
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char *sID, size_t *piSize) {
  ENTER("TLGetInterfaceID");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  // Indexes follow the order in the configuration and stay stable until GCCloseLib, because the
  // list is not changed in between.
  if (iIndex >= g.interfaces.size()) return fail(GC_ERR_INVALID_INDEX, "no interface " + std::to_string(iIndex));
  INFO_DATATYPE t;
  return putText(&t, sID, piSize, g.interfaces[iIndex]->cfg.id);
}

static Interface *interfaceById(const char *id) {
  // Comparing a std::string with a null pointer is undefined, so null is turned into "not found",
  // which callers report as GC_ERR_INVALID_ID.
  if (!id) return nullptr;
  for (auto &i : state().interfaces)
    if (i->cfg.id == id) return i.get();
  return nullptr;
}

extern "C" GC_ERROR TLGetInterfaceInfo(TL_HANDLE hTL, const char *sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                       INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) {
  ENTER("TLGetInterfaceInfo");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  // The interface need not be open, so a consumer can describe the interfaces before choosing one.
  Interface *i = interfaceById(sIfaceID);
  if (!i) return fail(GC_ERR_INVALID_ID, "unknown interface id");
  return interfaceInfo(*i, iInfoCmd, piType, pBuffer, piSize);
}

extern "C" GC_ERROR TLOpenInterface(TL_HANDLE hTL, const char *sIfaceID, IF_HANDLE *phIface) {
  ENTER("TLOpenInterface");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  if (!phIface) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  Interface *i = interfaceById(sIfaceID);
  if (!i) return fail(GC_ERR_INVALID_ID, "unknown interface id");
  if (i->open) return fail(GC_ERR_RESOURCE_IN_USE, "interface already open");
  i->open = true;
  g.live.insert(i);
  *phIface = i;
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t *pbChanged, uint64_t iTimeout) {
  ENTER("TLUpdateInterfaceList");
  LOCKED_INIT();
  if (!as<System>(hTL, ObjType::System)) return fail(GC_ERR_INVALID_HANDLE, "not a system handle");
  // The interfaces are fixed by the configuration at GCInitLib, so there is nothing to search for:
  // the answer is "unchanged" at once, and the timeout is not waited for.
  if (pbChanged) *pbChanged = 0;
  return GC_ERR_SUCCESS;
}

// -------------------------------------------------------------- interface

extern "C" GC_ERROR IFClose(IF_HANDLE hIface) {
  ENTER("IFClose");
  LOCKED_INIT();
  Interface *i = as<Interface>(hIface, ObjType::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  closeInterface(*i, lock_);
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                              size_t *piSize) {
  ENTER("IFGetInfo");
  LOCKED_INIT();
  Interface *i = as<Interface>(hIface, ObjType::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  return interfaceInfo(*i, iInfoCmd, piType, pBuffer, piSize);
}

extern "C" GC_ERROR IFGetNumDevices(IF_HANDLE hIface, uint32_t *piNumDevices) {
  ENTER("IFGetNumDevices");
  LOCKED_INIT();
  Interface *i = as<Interface>(hIface, ObjType::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  if (!piNumDevices) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  *piNumDevices = static_cast<uint32_t>(i->devices.size());
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char *sIDeviceID, size_t *piSize) {
  ENTER("IFGetDeviceID");
  LOCKED_INIT();
  Interface *i = as<Interface>(hIface, ObjType::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  if (iIndex >= i->devices.size()) return fail(GC_ERR_INVALID_INDEX, "no device " + std::to_string(iIndex));
  INFO_DATATYPE t;
  return putText(&t, sIDeviceID, piSize, i->devices[iIndex]->cfg.id);
}

extern "C" GC_ERROR IFUpdateDeviceList(IF_HANDLE hIface, bool8_t *pbChanged, uint64_t iTimeout) {
  ENTER("IFUpdateDeviceList");
  LOCKED_INIT();
  if (!as<Interface>(hIface, ObjType::Interface)) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  // As with the interfaces, the device list is settled at initialisation and cannot change while
  // the library is in use.
  if (pbChanged) *pbChanged = 0;
  return GC_ERR_SUCCESS;
}

static Device *deviceById(Interface &i, const char *id) {
  if (!id) return nullptr;
  for (auto &d : i.devices)
    if (d->cfg.id == id) return d.get();
  return nullptr;
}

extern "C" GC_ERROR IFGetDeviceInfo(IF_HANDLE hIface, const char *sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                    INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) {
  ENTER("IFGetDeviceInfo");
  LOCKED_INIT();
  Interface *i = as<Interface>(hIface, ObjType::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  Device *d = deviceById(*i, sDeviceID);
  if (!d) return fail(GC_ERR_INVALID_ID, "unknown device id");
  return deviceInfo(*d, iInfoCmd, piType, pBuffer, piSize);
}

// Plays through the access rules a real camera would impose, based on the configured status. With
// DEVICE_ACCESS_STATUS_BUSY, a request for DEVICE_ACCESS_EXCLUSIVE ends in GC_ERR_RESOURCE_IN_USE,
// while DEVICE_ACCESS_READONLY passes and opens the device.
extern "C" GC_ERROR IFOpenDevice(IF_HANDLE hIface, const char *sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                                 DEV_HANDLE *phDevice) {
  ENTER("IFOpenDevice");
  LOCKED_INIT();
  Interface *i = as<Interface>(hIface, ObjType::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  if (!phDevice) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  Device *d = deviceById(*i, sDeviceID);
  if (!d) return fail(GC_ERR_INVALID_ID, "unknown device id");
  // This check concerns an open by this producer itself; it comes before the configured status, so
  // even a second read-only open is refused.
  if (d->open) return fail(GC_ERR_RESOURCE_IN_USE, "device already open");
  if (iOpenFlags < DEVICE_ACCESS_READONLY || iOpenFlags > DEVICE_ACCESS_EXCLUSIVE)
    return fail(GC_ERR_INVALID_PARAMETER, "unsupported access flags " + std::to_string(iOpenFlags));
  const int32_t status = d->cfg.accessStatus;
  if (!validAccessStatus(status)) return fail(GC_ERR_ACCESS_DENIED, "device is not accessible");
  // These statuses mean that somebody else controls the camera, so watching is still allowed but
  // control is not.
  if (status == DEVICE_ACCESS_STATUS_BUSY || status == DEVICE_ACCESS_STATUS_OPEN_READWRITE ||
      status == DEVICE_ACCESS_STATUS_OPEN_READONLY) {
    if (iOpenFlags != DEVICE_ACCESS_READONLY) return fail(GC_ERR_RESOURCE_IN_USE, "device is in use elsewhere");
  }
  if (status == DEVICE_ACCESS_STATUS_READONLY && iOpenFlags != DEVICE_ACCESS_READONLY)
    return fail(GC_ERR_ACCESS_DENIED, "device allows read-only access only");
  d->open = true;
  // Remembered for later: GCWritePort refuses writes to the camera, and GCGetPortInfo reports the
  // port as not writable.
  d->readOnly = iOpenFlags == DEVICE_ACCESS_READONLY;
  g.live.insert(d);
  // The camera's port becomes valid together with the device, because DevGetPort just hands out
  // its address. closeDevice has to remove both entries again.
  g.live.insert(&d->remote);
  *phDevice = d;
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR IFGetParentTL(IF_HANDLE hIface, TL_HANDLE *phSystem) {
  ENTER("IFGetParentTL");
  LOCKED_INIT();
  if (!as<Interface>(hIface, ObjType::Interface) || !phSystem)
    return fail(GC_ERR_INVALID_HANDLE, "not an interface handle");
  *phSystem = g.system.get();
  return GC_ERR_SUCCESS;
}

// ----------------------------------------------------------------- device

extern "C" GC_ERROR DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE *phRemoteDevice) {
  ENTER("DevGetPort");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  if (!phRemoteDevice) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  *phRemoteDevice = &d->remote;
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t *piNumDataStreams) {
  ENTER("DevGetNumDataStreams");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  if (!piNumDataStreams) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  *piNumDataStreams = static_cast<uint32_t>(d->streams.size());
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char *sDataStreamID, size_t *piSize) {
  ENTER("DevGetDataStreamID");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  if (iIndex >= d->streams.size()) return fail(GC_ERR_INVALID_INDEX, "no stream " + std::to_string(iIndex));
  INFO_DATATYPE t;
  return putText(&t, sDataStreamID, piSize, d->streams[iIndex]->id);
}

extern "C" GC_ERROR DevOpenDataStream(DEV_HANDLE hDevice, const char *sDataStreamID, DS_HANDLE *phDataStream) {
  ENTER("DevOpenDataStream");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  if (!phDataStream || !sDataStreamID) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  for (auto &st : d->streams) {
    if (st->id != sDataStreamID) continue;
    if (st->open) return fail(GC_ERR_RESOURCE_IN_USE, "stream already open");
    // Opening resets the flags and counters of the reused stream object, so the values from
    // KYRSim_GetBufferCounters start again from zero with each open.
    st->open = true;
    st->started = false;
    st->delivered = st->underruns = st->started_count = 0;
    st->counters = KYRSimBufferCounters{};
    st->frameCounter = 0;
    g.live.insert(st.get());
    *phDataStream = st.get();
    return GC_ERR_SUCCESS;
  }
  return fail(GC_ERR_INVALID_ID, "unknown stream id");
}

extern "C" GC_ERROR DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                               size_t *piSize) {
  ENTER("DevGetInfo");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  return deviceInfo(*d, iInfoCmd, piType, pBuffer, piSize);
}

extern "C" GC_ERROR DevClose(DEV_HANDLE hDevice) {
  ENTER("DevClose");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  // Open streams are closed along with the device, and the camera's port handle becomes invalid as
  // well.
  closeDevice(*d, lock_);
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE *phIface) {
  ENTER("DevGetParentIF");
  LOCKED_INIT();
  Device *d = as<Device>(hDevice, ObjType::Device);
  if (!d || !phIface) return fail(GC_ERR_INVALID_HANDLE, "not a device handle");
  *phIface = d->parent;
  return GC_ERR_SUCCESS;
}

// ------------------------------------------------------------------ ports

extern "C" GC_ERROR GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void *pBuffer, size_t *piSize) {
  ENTER("GCReadPort");
  LOCKED_INIT();
  Space *space;
  Device *remote;
  std::string module, id;
  if (GC_ERROR e = portOf(hPort, space, remote, module, id)) return e;
  if (!pBuffer || !piSize) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  // A lost link affects the camera alone: remote is null for the producer's own modules, whose
  // registers stay readable.
  if (remote && remote->linkDown) return fail(GC_ERR_IO, "the device link is down");
  std::string error;
  GC_ERROR e = space->read(iAddress, pBuffer, *piSize, error);
  if (e) return fail(e, error);
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void *pBuffer, size_t *piSize) {
  ENTER("GCWritePort");
  LOCKED_INIT();
  Space *space;
  Device *remote;
  std::string module, id;
  if (GC_ERROR e = portOf(hPort, space, remote, module, id)) return e;
  if (!pBuffer || !piSize) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  if (remote && remote->linkDown) return fail(GC_ERR_IO, "the device link is down");
  // Tested after the link, so a read-only device whose link is down reports GC_ERR_IO and not
  // GC_ERR_ACCESS_DENIED.
  if (remote && remote->readOnly) return fail(GC_ERR_ACCESS_DENIED, "device is open read-only");
  std::string error;
  GC_ERROR e = space->write(iAddress, pBuffer, *piSize, error);
  if (e) return fail(e, error);
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR GCGetPortURL(PORT_HANDLE hPort, char *sURL, size_t *piSize) {
  ENTER("GCGetPortURL");
  LOCKED_INIT();
  Space *space;
  Device *remote;
  std::string module, id;
  if (GC_ERROR e = portOf(hPort, space, remote, module, id)) return e;
  // The older single-URL query answers with the first entry. Without entries it fails, whereas
  // GCGetNumPortURLs reports a count of 0 as success.
  if (space->urls.empty()) return fail(GC_ERR_NO_DATA, "no URL");
  INFO_DATATYPE t;
  return putText(&t, sURL, piSize, space->urls[0]);
}

extern "C" GC_ERROR GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t *piNumURLs) {
  ENTER("GCGetNumPortURLs");
  LOCKED_INIT();
  Space *space;
  Device *remote;
  std::string module, id;
  if (GC_ERROR e = portOf(hPort, space, remote, module, id)) return e;
  if (!piNumURLs) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  *piNumURLs = static_cast<uint32_t>(space->urls.size());
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                     INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) {
  ENTER("GCGetPortURLInfo");
  LOCKED_INIT();
  Space *space;
  Device *remote;
  std::string module, id;
  if (GC_ERROR e = portOf(hPort, space, remote, module, id)) return e;
  if (iURLIndex >= space->urls.size()) return fail(GC_ERR_INVALID_INDEX, "no URL " + std::to_string(iURLIndex));
  const std::string &url = space->urls[iURLIndex];
  // The scheme is matched without regard to case, so "Local:" and "local:" are treated alike.
  const bool local = url.size() >= 6 && strncasecmp(url.c_str(), "LOCAL:", 6) == 0;
  std::string file;
  uint64_t address = 0, size = 0;
  if (local) {
    // Splits name, address and size, the last two in hexadecimal without needing a prefix.
    // "Local:cam.xml;10000;2A00" gives the file "cam.xml", address 0x10000 = 65536 and size 0x2A00
    // = 10752. strtoull stops at the next semicolon by itself. Parts that are absent leave address
    // or size at 0.
    auto a = url.find(';');
    file = url.substr(6, a == std::string::npos ? std::string::npos : a - 6);
    if (a != std::string::npos) {
      address = std::strtoull(url.c_str() + a + 1, nullptr, 16);
      auto b = url.find(';', a + 1);
      if (b != std::string::npos) size = std::strtoull(url.c_str() + b + 1, nullptr, 16);
    }
  }
  switch (iInfoCmd) {
    case URL_INFO_URL: return putText(piType, pBuffer, piSize, url);
    case URL_INFO_SCHEMA_VER_MAJOR: return putValue(piType, pBuffer, piSize, INFO_DATATYPE_INT32, int32_t(1));
    case URL_INFO_SCHEMA_VER_MINOR: return putValue(piType, pBuffer, piSize, INFO_DATATYPE_INT32, int32_t(1));
    case URL_INFO_FILE_VER_MAJOR: return putValue(piType, pBuffer, piSize, INFO_DATATYPE_INT32, int32_t(1));
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR: return putValue(piType, pBuffer, piSize, INFO_DATATYPE_INT32, int32_t(0));
    case URL_INFO_FILE_REGISTER_ADDRESS:
      if (!local) return fail(GC_ERR_NOT_AVAILABLE, "not a local URL");
      return putU64(piType, pBuffer, piSize, address);
    case URL_INFO_FILE_SIZE:
      if (!local) return fail(GC_ERR_NOT_AVAILABLE, "not a local URL");
      return putU64(piType, pBuffer, piSize, size);
    case URL_INFO_SCHEME:
      // Whatever is neither a local nor a "file:" URL is reported as HTTP, without a look at its
      // actual scheme.
      return putValue(piType, pBuffer, piSize, INFO_DATATYPE_INT32,
                       int32_t(local ? URL_SCHEME_LOCAL
                                     : strncasecmp(url.c_str(), "file:", 5) == 0 ? URL_SCHEME_FILE
                                                                                  : URL_SCHEME_HTTP));
    case URL_INFO_FILENAME:
      if (!local) return fail(GC_ERR_NOT_AVAILABLE, "not a local URL");
      return putText(piType, pBuffer, piSize, file);
    case URL_INFO_FILE_SHA1_HASH: return fail(GC_ERR_NOT_AVAILABLE, "no hash");
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown URL info command");
  }
}

extern "C" GC_ERROR GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                                  size_t *piSize) {
  ENTER("GCGetPortInfo");
  LOCKED_INIT();
  Space *space;
  Device *remote;
  std::string module, id;
  if (GC_ERROR e = portOf(hPort, space, remote, module, id)) return e;
  const bool big = space->bigEndian;
  switch (iInfoCmd) {
    case PORT_INFO_ID: return putText(piType, pBuffer, piSize, id);
    // The camera's port answers with the camera's identity, the producer's modules with that of
    // the transport layer; the version below follows the same split.
    case PORT_INFO_VENDOR: return putText(piType, pBuffer, piSize, remote ? remote->cfg.vendor : g.cfg.tlVendor);
    case PORT_INFO_MODEL: return putText(piType, pBuffer, piSize, remote ? remote->cfg.model : g.cfg.tlModel);
    case PORT_INFO_TLTYPE: return putText(piType, pBuffer, piSize, g.cfg.tlType);
    case PORT_INFO_MODULE: return putText(piType, pBuffer, piSize, module);
    case PORT_INFO_LITTLE_ENDIAN: return putBool(piType, pBuffer, piSize, !big);
    case PORT_INFO_BIG_ENDIAN: return putBool(piType, pBuffer, piSize, big);
    case PORT_INFO_ACCESS_READ: return putBool(piType, pBuffer, piSize, true);
    case PORT_INFO_ACCESS_WRITE: return putBool(piType, pBuffer, piSize, !(remote && remote->readOnly));
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI: return putBool(piType, pBuffer, piSize, false);
    case PORT_INFO_VERSION: return putText(piType, pBuffer, piSize, remote ? remote->cfg.version : g.cfg.tlVersion);
    // A plain space reports the fixed name "Device"; otherwise the name comes from the space's
    // model.
    case PORT_INFO_PORTNAME: return putText(piType, pBuffer, piSize, space->plain ? "Device" : space->model.portName);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown port info command");
  }
}

extern "C" GC_ERROR GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries,
                                      size_t *piNumEntries) {
  ENTER("GCReadPortStacked");
  // The call is still counted and can still be delayed or made to fail by injection; the entries
  // are not read and no register is touched.
  return fail(GC_ERR_NOT_IMPLEMENTED, "stacked access is not offered");
}

extern "C" GC_ERROR GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries,
                                       size_t *piNumEntries) {
  ENTER("GCWritePortStacked");
  return fail(GC_ERR_NOT_IMPLEMENTED, "stacked access is not offered");
}

}  // namespace GenTL

// ------------------------------------------------------------ test hooks

extern "C" {

// Returns the full length without the terminator, even when the copy was cut or text is null. For
// a message of 30 characters and size 16, 15 characters are copied and 30 is returned, so a result
// of size or more means the text is incomplete. The message is emptied once a configuration loads.
__attribute__((visibility("default"))) size_t KYRSim_ConfigError(char *text, size_t size) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  if (text && size) {
    std::snprintf(text, size, "%s", g.configError.c_str());
  }
  return g.configError.size();
}

// Counts attempts, not successes, since enter counts before it injects a failure. A function not
// called since the last reset gives 0.
__attribute__((visibility("default"))) uint64_t KYRSim_CallCount(const char *function) {
  Switches &sw = switches();
  std::lock_guard<std::mutex> l(sw.m);
  auto it = sw.calls.find(function ? function : "");
  return it == sw.calls.end() ? 0 : it->second;
}

__attribute__((visibility("default"))) void KYRSim_ResetCallCounts(void) {
  std::lock_guard<std::mutex> l(switches().m);
  switches().calls.clear();
}

// A code of 0 removes the failure again. The name has to match exactly; unlike delays, failures
// know no "*" entry. The change takes effect at the next call of that function.
__attribute__((visibility("default"))) void KYRSim_SetFault(const char *function, int32_t code) {
  if (!function) return;
  std::lock_guard<std::mutex> l(switches().m);
  if (code == 0)
    switches().fail.erase(function);
  else
    switches().fail[function] = code;
}

// "*" covers functions without an entry of their own. Setting 0 removes an entry, so a function
// with its delay set to 0 falls back to the "*" delay if there is one.
__attribute__((visibility("default"))) void KYRSim_SetDelay(const char *function, uint32_t ms) {
  if (!function) return;
  std::lock_guard<std::mutex> l(switches().m);
  if (ms == 0)
    switches().delay.erase(function);
  else
    switches().delay[function] = ms;
}

// Applies to each device with the serial, or to all devices when serial is null, and returns -1 if
// none matched.
__attribute__((visibility("default"))) int KYRSim_SetLinkDown(const char *serial, int down) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  int n = 0;
  for (auto &i : g.interfaces)
    for (auto &d : i->devices)
      if (!serial || d->cfg.serial == serial) {
        bool was = d->linkDown;
        d->linkDown = down != 0;
        ++n;
        // The event is sent on the change from up to down only, so repeating the call does not
        // report the same loss twice.
        if (down && !was) {
          auto it = d->events.find(GenTL::EVENT_ERROR);
          // The negative error code is widened as a signed value first, so the 64-bit event id
          // keeps its sign when the receiver casts it back.
          if (it != d->events.end()) pushEvent(*it->second, static_cast<uint64_t>(int64_t(GenTL::GC_ERR_IO)), "device link lost");
        }
        // Threads waiting on a stream are woken for both directions, so they notice the new link
        // state without waiting for some other signal.
        for (auto &st : d->streams) st->cv.notify_all();
      }
  return n ? 0 : -1;
}

namespace {
int setSwitch(const char *name, int64_t v);
}

__attribute__((visibility("default"))) int KYRSim_SetSwitch(const char *name, int64_t v) {
  // setSwitch releases the switches lock before the state lock is taken below. Nesting them the
  // other way round from GCInitLib could deadlock.
  const int r = setSwitch(name, v);
  if (r == 0 && std::string(name) == "fileBusyReads") {
    // A shorter busy time also ends an operation that is still running.
    State &g = state();
    std::lock_guard<std::mutex> l(g.m);
    // The minimum can shorten a running operation but not lengthen it: with 10 busy reads left and
    // v = 2, 2 remain; with 1 left, 1 remains. A null name cannot get here, because setSwitch has
    // already returned -1 for it.
    for (auto &i : g.interfaces)
      for (auto &d : i->devices) d->store.busyReads = std::min<uint32_t>(d->store.busyReads, static_cast<uint32_t>(v));
  }
  return r;
}

namespace {
// Maps a name to a field of FaultConfig, with non-zero meaning true for flags and numbers cut to
// 32 bits. Unknown names return -1 and change nothing. GCInitLib replaces these fields with the
// configured ones, so switches have to be set after it. A new field in FaultConfig needs a branch
// here before tests can reach it.
int setSwitch(const char *name, int64_t v) {
  if (!name) return -1;
  std::lock_guard<std::mutex> l(switches().m);
  FaultConfig &f = switches().faults;
  std::string n = name;
  if (n == "stopNeverClears") f.stopNeverClears = v != 0;
  else if (n == "stopBusyReads") f.stopBusyReads = static_cast<uint32_t>(v);
  else if (n == "incompleteEvery") f.incompleteEvery = static_cast<uint32_t>(v);
  else if (n == "underrunEvery") f.underrunEvery = static_cast<uint32_t>(v);
  else if (n == "wrongHeightEvery") f.wrongHeightEvery = static_cast<uint32_t>(v);
  else if (n == "fileFailAtChunk") f.fileFailAtChunk = static_cast<int32_t>(v);
  else if (n == "fileFatalAtChunk") f.fileFatalAtChunk = static_cast<int32_t>(v);
  else if (n == "fileWrongChecksum") f.fileWrongChecksum = v != 0;
  else if (n == "fileChecksumReadFails") f.fileChecksumReadFails = v != 0;
  else if (n == "fileWrongResult") f.fileWrongResult = v != 0;
  else if (n == "fileBusyReads") f.fileBusyReads = static_cast<uint32_t>(v);
  else if (n == "fileHang") f.fileHang = v != 0;
  else if (n == "lutSingleTable") f.lutSingleTable = v != 0;
  else if (n == "lutEnableRefused") f.lutEnableRefused = v != 0;
  else if (n == "calibrationModeRefused") f.calibrationModeRefused = v != 0;
  else return -1;
  return 0;
}
}  // namespace

// Goes to the camera's register space directly, past enter, the link state and the read-only flag.
// Tests can thus look at a register without disturbing call counts, and even while the device is
// closed.
__attribute__((visibility("default"))) int KYRSim_ReadRegister(const char *serial, uint64_t address,
                                                                uint32_t *value) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d || !value) return -1;
  *value = static_cast<uint32_t>(d->remote.space.loadUnsigned(address, 4));
  return 0;
}

__attribute__((visibility("default"))) int KYRSim_WriteRegister(const char *serial, uint64_t address,
                                                                 uint32_t value) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d) return -1;
  // Uses storeUnsigned where GCWritePort uses write, and so skips the access checks that
  // GCWritePort makes.
  d->remote.space.storeUnsigned(address, 4, value);
  return 0;
}

__attribute__((visibility("default"))) int KYRSim_GetFeature(const char *serial, const char *name, char *text,
                                                              size_t size) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d || !name || !text || !size) return -1;
  const FeatureDef *f = d->remote.space.model.find(name);
  if (!f) return -1;
  // A value longer than the buffer is cut to size - 1 characters, and the call still returns 0.
  std::snprintf(text, size, "%s", d->remote.space.valueText(*f).c_str());
  return 0;
}

// Lets a test raise an event as if the module had done so. The result tells two failures apart: -1
// when there is no such device or module, -2 when the module exists but has no event registered
// for that type.
__attribute__((visibility("default"))) int KYRSim_FireEvent(const char *serial, int module, int32_t type,
                                                             uint64_t id, const char *text) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d) return -1;
  // Module numbers run from the system (0) through the interface (1) and device (2) to the data
  // stream (3), for which the device's first stream is used.
  Object *o = module == 0 ? static_cast<Object *>(g.system.get())
              : module == 1 ? static_cast<Object *>(d->parent)
              : module == 2 ? static_cast<Object *>(d)
              : module == 3 && !d->streams.empty() ? static_cast<Object *>(d->streams[0].get())
                                                    : nullptr;
  if (!o) return -1;
  auto it = o->events.find(type);
  if (it == o->events.end()) return -2;
  pushEvent(*it->second, id, text ? text : "");
  return 0;
}

__attribute__((visibility("default"))) int KYRSim_GetBufferCounters(const char *serial, uint32_t stream,
                                                                     KYRSimBufferCounters *counters) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d || !counters || stream >= d->streams.size()) return -1;
  *counters = d->streams[stream]->counters;
  return 0;
}

__attribute__((visibility("default"))) int KYRSim_SetClock(int64_t ns) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  // Negative times are all folded into the single value -1.
  g.testClockNs = ns < 0 ? -1 : ns;
  // Waiting stream threads are woken so that they look at the new time now rather than after their
  // current wait.
  for (auto &i : g.interfaces)
    for (auto &d : i->devices)
      for (auto &st : d->streams) st->cv.notify_all();
  return 0;
}

__attribute__((visibility("default"))) int KYRSim_WriteLog(const char *serial, char *text, size_t *size) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d || !size) return -1;
  std::string all;
  for (const auto &line : d->writeLog) all += line + "\n";
  // Each entry ends in a newline and the terminator is counted: the entries "a" and "bc" need 6
  // bytes.
  size_t need = all.size() + 1;
  // Both cases report the needed size; a null text is a plain query and returns 0, a buffer that
  // is too small returns -1 and stays unwritten.
  if (!text || *size < need) {
    *size = need;
    return text ? -1 : 0;
  }
  std::memcpy(text, all.c_str(), need);
  *size = need;
  return 0;
}

// Copies raw bytes from the device's file store, so unlike KYRSim_WriteLog the size includes no
// terminator. The size query works the same way.
__attribute__((visibility("default"))) int KYRSim_GetFile(const char *serial, const char *name, void *data,
                                                           size_t *size) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  if (!d || !name || !size) return -1;
  auto it = d->store.files.find(name);
  if (it == d->store.files.end()) return -1;
  if (!data || *size < it->second.size()) {
    *size = it->second.size();
    return data ? -1 : 0;
  }
  std::memcpy(data, it->second.data(), it->second.size());
  *size = it->second.size();
  return 0;
}

__attribute__((visibility("default"))) int KYRSim_SetFile(const char *serial, const char *name, const void *data,
                                                           size_t size) {
  State &g = state();
  std::lock_guard<std::mutex> l(g.m);
  Device *d = findDevice(serial);
  // A null pointer is accepted together with size 0, which stores an empty file.
  if (!d || !name || (!data && size)) return -1;
  // Creates the file if the name is new and otherwise replaces its whole content.
  auto &f = d->store.files[name];
  f.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
  // The stored checksum belongs to the old content and must not outlive it.
  d->store.checksums.erase(name);
  // If this file is open at the moment, its content no longer comes from appending alone, so the
  // flag saying so is withdrawn.
  if (d->store.open && d->store.openName == name) d->store.appendedOnly = false;
  return 0;
}

}  // extern "C"

namespace kyrsim {
// These two give code outside this source access to fail and enter, which are local to it. Stream
// functions thereby share the same per-thread last error, call counts, delays and injected
// failures.
GenTL::GC_ERROR streamFail(GenTL::GC_ERROR code, const std::string &text) { return fail(code, text); }
GenTL::GC_ERROR streamEnter(const char *name) { return enter(name); }
}  // namespace kyrsim
