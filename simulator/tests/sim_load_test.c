/*
 * Loads the simulated producer with dlopen, as a GenTL consumer does, and
 * walks system -> interface -> device -> port: description URLs and texts
 * (plain and zipped), registers in both byte orders, a frame and its one
 * buffer part, every fault switch, and a bad configuration file.
 */
#include <GenTL.h>
#include <KYRSim.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

/* Each test works on its own copy of the producer library: it writes the copy's configuration,
   binds its exports into a Producer table, calls GCInitLib and then goes from system to interface
   to device, each handle being needed to get the next. Separate copies keep the settings and state
   of one test out of the others. A failed check is printed and counted here but does not end the
   run, so one run can report several failures. main creates the directory for the copies before
   the first test, removes it after the last, and turns the count into the exit status. */
static int failures = 0;
/* The calls under test are made inside the condition, so unlike assert this must not be compiled
   out. The condition is evaluated once, and execution goes on after a failure. The do/while form
   makes the macro a single statement that needs its semicolon. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* Entry points of one loaded copy. BIND uses a field's name as the export's name too, so renaming
   a field that is bound that way makes bind look for another symbol. */
typedef struct Producer {
  void *lib;
  PGCInitLib GCInitLib;
  PGCCloseLib GCCloseLib;
  PGCGetLastError GCGetLastError;
  PTLOpen TLOpen;
  PTLClose TLClose;
  PTLGetNumInterfaces TLGetNumInterfaces;
  PTLGetInterfaceID TLGetInterfaceID;
  PTLOpenInterface TLOpenInterface;
  PIFGetNumDevices IFGetNumDevices;
  PIFGetDeviceID IFGetDeviceID;
  PIFGetDeviceInfo IFGetDeviceInfo;
  PIFOpenDevice IFOpenDevice;
  PDevGetPort DevGetPort;
  PDevClose DevClose;
  PGCGetNumPortURLs GCGetNumPortURLs;
  PGCGetPortURLInfo GCGetPortURLInfo;
  PGCGetPortInfo GCGetPortInfo;
  PGCReadPort GCReadPort;
  PGCWritePort GCWritePort;
  PGCGetInfo GCGetInfo;
  PDevGetDataStreamID DevGetDataStreamID;
  PDevOpenDataStream DevOpenDataStream;
  PDSAllocAndAnnounceBuffer DSAllocAndAnnounceBuffer;
  PDSQueueBuffer DSQueueBuffer;
  PDSStartAcquisition DSStartAcquisition;
  PDSStopAcquisition DSStopAcquisition;
  PDSGetBufferInfo DSGetBufferInfo;
  PDSGetNumBufferParts DSGetNumBufferParts;
  PDSGetBufferPartInfo DSGetBufferPartInfo;
  PDSClose DSClose;
  PGCRegisterEvent GCRegisterEvent;
  PEventGetData EventGetData;
  /* These signatures are written out by hand. dlsym returns an untyped pointer, so the compiler
     cannot notice when one of them differs from the exported function. */
  int (*SetLinkDown)(const char *, int);
  void (*SetFault)(const char *, int32_t);
  void (*SetDelay)(const char *, uint32_t);
  uint64_t (*CallCount)(const char *);
  size_t (*ConfigError)(char *, size_t);
} Producer;

/* The address is stored through a void ** because ISO C defines no conversion from an object
   pointer to a function pointer. The return leaves the function that uses the macro, so it fits
   only where returning 0 means failure. */
#define BIND(p, name)                                  \
  do {                                                 \
    *(void **)(&(p)->name) = dlsym((p)->lib, #name);   \
    if (!(p)->name) {                                  \
      fprintf(stderr, "missing export %s\n", #name);   \
      return 0;                                        \
    }                                                  \
  } while (0)
/* As BIND, but for exports whose name differs from the field; name is a string here, not a token. */
#define BIND_AS(p, field, name)                         \
  do {                                                  \
    *(void **)(&(p)->field) = dlsym((p)->lib, name);    \
    if (!(p)->field) {                                  \
      fprintf(stderr, "missing export %s\n", name);     \
      return 0;                                         \
    }                                                   \
  } while (0)

/* Returns 1 when every entry point was found and 0 at the first failure, after printing the
   reason. Callers count a 0 as a failure and use none of the pointers. */
static int bind(Producer *p, const char *path) {
  memset(p, 0, sizeof *p);
  /* RTLD_NOW resolves function references at load time, so an unresolved one fails here and not in
     the middle of a test. RTLD_LOCAL keeps this copy's symbols from serving libraries loaded
     later. */
  p->lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!p->lib) {
    fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    return 0;
  }
  BIND(p, GCInitLib);
  BIND(p, GCCloseLib);
  BIND(p, GCGetLastError);
  BIND(p, TLOpen);
  BIND(p, TLClose);
  BIND(p, TLGetNumInterfaces);
  BIND(p, TLGetInterfaceID);
  BIND(p, TLOpenInterface);
  BIND(p, IFGetNumDevices);
  BIND(p, IFGetDeviceID);
  BIND(p, IFGetDeviceInfo);
  BIND(p, IFOpenDevice);
  BIND(p, DevGetPort);
  BIND(p, DevClose);
  BIND(p, GCGetNumPortURLs);
  BIND(p, GCGetPortURLInfo);
  BIND(p, GCGetPortInfo);
  BIND(p, GCReadPort);
  BIND(p, GCWritePort);
  BIND(p, GCGetInfo);
  BIND(p, DevGetDataStreamID);
  BIND(p, DevOpenDataStream);
  BIND(p, DSAllocAndAnnounceBuffer);
  BIND(p, DSQueueBuffer);
  BIND(p, DSStartAcquisition);
  BIND(p, DSStopAcquisition);
  BIND(p, DSGetBufferInfo);
  BIND(p, DSGetNumBufferParts);
  BIND(p, DSGetBufferPartInfo);
  BIND(p, DSClose);
  BIND(p, GCRegisterEvent);
  BIND(p, EventGetData);
  BIND_AS(p, SetLinkDown, "KYRSim_SetLinkDown");
  BIND_AS(p, SetFault, "KYRSim_SetFault");
  BIND_AS(p, SetDelay, "KYRSim_SetDelay");
  BIND_AS(p, CallCount, "KYRSim_CallCount");
  BIND_AS(p, ConfigError, "KYRSim_ConfigError");
  return 1;
}

/* main fills this before the first test; variant places every copy and its configuration below it. */
static char tempDir[256];

/* Ends the process with status 1 when either file cannot be opened, since no test can run without
   its copy of the producer. */
static void copyFile(const char *from, const char *to) {
  FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
  char buf[65536];
  size_t n;
  if (!in || !out) {
    fprintf(stderr, "cannot copy %s to %s\n", from, to);
    exit(1);
  }
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  fclose(in);
  /* Closing writes out what is still buffered; the copy has to be complete before bind loads it. */
  fclose(out);
}

static void writeText(const char *path, const char *text) {
  FILE *f = fopen(path, "wb");
  fputs(text, f);
  fclose(f);
}

/* A copy of the producer under name, configured by json (NULL: none). */
static void variant(const char *name, const char *json, char *path, size_t size) {
  char cfg[512];
  /* A separate file makes dlopen load a new instance instead of returning one that is already
     loaded. The name matters as well: testWalkAndDescriptions expects it back as the system's id. */
  snprintf(path, size, "%s/%s", tempDir, name);
  copyFile(KYRSIM_CTI, path);
  /* The configuration lies beside the copy: "orders.cti" gets "orders.cti.json". It has to exist
     before GCInitLib, the call that testBadConfiguration expects to reject a bad one. */
  snprintf(cfg, sizeof cfg, "%s.json", path);
  if (json) writeText(cfg, json);
}

/* Opens the system, its first interface and the device whose serial number matches, or the first
   device when serial is NULL. The system and interface handles go back through tl and iface, the
   device handle as the result. */
static void *openFirstDevice(Producer *p, void **tl, void **iface, const char *serial) {
  uint32_t n = 0;
  char id[256];
  size_t size;
  void *dev = NULL;
  CHECK(p->TLOpen(tl) == GC_ERR_SUCCESS);
  CHECK(p->TLGetNumInterfaces(*tl, &n) == GC_ERR_SUCCESS && n >= 1);
  /* The size argument goes both ways: capacity in, bytes used out. It is set again before each
     call, or the next one would see the length of the previous answer as its capacity. */
  size = sizeof id;
  CHECK(p->TLGetInterfaceID(*tl, 0, id, &size) == GC_ERR_SUCCESS);
  CHECK(p->TLOpenInterface(*tl, id, iface) == GC_ERR_SUCCESS);
  CHECK(p->IFGetNumDevices(*iface, &n) == GC_ERR_SUCCESS && n >= 1);
  for (uint32_t i = 0; i < n; ++i) {
    char sn[64];
    INFO_DATATYPE t;
    size = sizeof id;
    CHECK(p->IFGetDeviceID(*iface, i, id, &size) == GC_ERR_SUCCESS);
    size = sizeof sn;
    CHECK(p->IFGetDeviceInfo(*iface, id, DEVICE_INFO_SERIAL_NUMBER, &t, sn, &size) == GC_ERR_SUCCESS);
    /* Leaving the loop here keeps this device's id in the buffer for IFOpenDevice below. */
    if (!serial || strcmp(sn, serial) == 0) break;
  }
  CHECK(p->IFOpenDevice(*iface, id, DEVICE_ACCESS_CONTROL, &dev) == GC_ERR_SUCCESS);
  return dev;
}

/* Reads the description under URL index i; returns malloc'ed text. */
static char *readDescription(Producer *p, void *port, uint32_t i) {
  INFO_DATATYPE t;
  char name[256];
  uint64_t address = 0, length = 0;
  size_t size = sizeof name;
  CHECK(p->GCGetPortURLInfo(port, i, URL_INFO_FILENAME, &t, name, &size) == GC_ERR_SUCCESS);
  size = sizeof address;
  CHECK(p->GCGetPortURLInfo(port, i, URL_INFO_FILE_REGISTER_ADDRESS, &t, &address, &size) == GC_ERR_SUCCESS);
  size = sizeof length;
  CHECK(p->GCGetPortURLInfo(port, i, URL_INFO_FILE_SIZE, &t, &length, &size) == GC_ERR_SUCCESS);
  /* An empty description or one above 64 MiB (64 << 20 = 67108864 bytes) gives NULL, which is why
     callers test the pointer before searching the text. */
  if (length == 0 || length > (64u << 20)) return NULL;
  /* The port delivers bytes without a terminator; the extra byte holds the one that strstr and
     strcmp need. */
  char *raw = malloc(length + 1);
  size = length;
  CHECK(p->GCReadPort(port, address, raw, &size) == GC_ERR_SUCCESS);
  raw[length] = 0;
  /* The file name alone decides whether the bytes are unpacked or returned as they are. */
  if (strstr(name, ".zip") == NULL) return raw;
  zip_error_t err;
  zip_error_init(&err);
  /* The 0 leaves ownership of raw with this function. libzip reads from it while the archive is
     open, so it is freed only after zip_close. */
  zip_source_t *src = zip_source_buffer_create(raw, length, 0, &err);
  zip_t *z = zip_open_from_source(src, ZIP_RDONLY, &err);
  CHECK(z != NULL);
  if (!z) return NULL;
  zip_stat_t st;
  CHECK(zip_stat_index(z, 0, 0, &st) == 0);
  /* The zeroed extra byte ends the text, as zip_fread adds no terminator. */
  char *text = calloc(st.size + 1, 1);
  zip_file_t *f = zip_fopen_index(z, 0, 0);
  CHECK(f && zip_fread(f, text, st.size) == (zip_int64_t)st.size);
  zip_fclose(f);
  zip_close(z);
  free(raw);
  return text;
}

/* Puts the bytes together as a little-endian number whatever the host's order, and leaves them in
   raw. The bytes 00 04 00 00 give 4 << 8 = 1024; a big-endian register holding 1024 reads 00 00 04
   00 and would give 262144, so testByteOrders looks at raw instead. */
static uint32_t readReg(Producer *p, void *port, uint64_t address, unsigned char raw[4]) {
  size_t size = 4;
  CHECK(p->GCReadPort(port, address, raw, &size) == GC_ERR_SUCCESS);
  return (uint32_t)raw[0] | (uint32_t)raw[1] << 8 | (uint32_t)raw[2] << 16 | (uint32_t)raw[3] << 24;
}

static void testWalkAndDescriptions(void) {
  Producer p;
  char path[512];
  variant("plain.cti", NULL, path, sizeof path);
  if (!bind(&p, path)) {
    ++failures;
    return;
  }
  CHECK(p.GCInitLib() == GC_ERR_SUCCESS);
  void *tl, *iface, *dev, *port;
  dev = openFirstDevice(&p, &tl, &iface, NULL);
  CHECK(p.DevGetPort(dev, &port) == GC_ERR_SUCCESS);
  char text[2056];
  INFO_DATATYPE t;
  size_t size = sizeof text;
  CHECK(p.GCGetPortInfo(port, PORT_INFO_PORTNAME, &t, text, &size) == GC_ERR_SUCCESS);
  CHECK(strcmp(text, "Device") == 0);
  size = sizeof text;
  CHECK(p.GCGetInfo(TL_INFO_ID, &t, text, &size) == GC_ERR_SUCCESS);
  CHECK(strcmp(text, "plain.cti") == 0);
  uint32_t urls = 0;
  CHECK(p.GCGetNumPortURLs(port, &urls) == GC_ERR_SUCCESS && urls == 2);
  char *plain = readDescription(&p, port, 0);
  char *zipped = readDescription(&p, port, 1);
  /* Index 0 serves plain text and index 1 the zip; once unpacked, both must be the same
     description. */
  CHECK(plain && zipped && strcmp(plain, zipped) == 0);
  CHECK(plain && strstr(plain, "<Port Name=\"Device\"") != NULL);
  CHECK(plain && strstr(plain, "0xAA00") != NULL);
  free(plain);
  free(zipped);
  /* Every module serves its own description through its own port. */
  void *modules[3] = {tl, iface, dev};
  /* "DevicePort" belongs to dev, the local device module. The remote device's port from DevGetPort
     is a different one and was checked above to be named "Device". */
  const char *names[3] = {"TLPort", "InterfacePort", "DevicePort"};
  for (int i = 0; i < 3; ++i) {
    size = sizeof text;
    CHECK(p.GCGetPortInfo(modules[i], PORT_INFO_PORTNAME, &t, text, &size) == GC_ERR_SUCCESS);
    CHECK(strcmp(text, names[i]) == 0);
    char *xml = readDescription(&p, modules[i], 0);
    char expect[64];
    snprintf(expect, sizeof expect, "<Port Name=\"%s\"", names[i]);
    CHECK(xml && strstr(xml, expect) != NULL);
    free(xml);
  }
  /* Little-endian registers: Width at 0x2010 defaults to 1024. */
  unsigned char raw[4];
  CHECK(readReg(&p, port, 0x2010, raw) == 1024);
  CHECK(p.DevClose(dev) == GC_ERR_SUCCESS);
  CHECK(p.TLClose(tl) == GC_ERR_SUCCESS);
  CHECK(p.GCCloseLib() == GC_ERR_SUCCESS);
  dlclose(p.lib);
}

/* BE1 is the second device of the configuration, so this also takes openFirstDevice past a device
   whose serial number does not match. */
static void testByteOrders(void) {
  Producer p;
  char path[512];
  variant("orders.cti",
          "{\"interfaces\":[{\"devices\":[{\"serial\":\"LE1\"},{\"serial\":\"BE1\",\"byteOrder\":\"big\"}]}]}",
          path, sizeof path);
  if (!bind(&p, path)) {
    ++failures;
    return;
  }
  CHECK(p.GCInitLib() == GC_ERR_SUCCESS);
  void *tl, *iface;
  void *dev = openFirstDevice(&p, &tl, &iface, "BE1");
  void *port;
  CHECK(p.DevGetPort(dev, &port) == GC_ERR_SUCCESS);
  INFO_DATATYPE t;
  bool8_t big = 0;
  size_t size = 1;
  CHECK(p.GCGetPortInfo(port, PORT_INFO_BIG_ENDIAN, &t, &big, &size) == GC_ERR_SUCCESS && big == 1);
  unsigned char raw[4];
  readReg(&p, port, 0x2010, raw); /* 1024 = 00 00 04 00 in big-endian order */
  /* The bytes are compared one by one because the number returned by readReg assumes little-endian
     order. */
  CHECK(raw[0] == 0 && raw[1] == 0 && raw[2] == 4 && raw[3] == 0);
  /* Write 2048 in device order and read it back; the description says so too. */
  unsigned char w[4] = {0, 0, 8, 0};
  size = 4;
  CHECK(p.GCWritePort(port, 0x2010, w, &size) == GC_ERR_SUCCESS);
  readReg(&p, port, 0x2010, raw);
  CHECK(raw[2] == 8 && raw[3] == 0);
  char *xml = readDescription(&p, port, 0);
  CHECK(xml && strstr(xml, "BigEndian") && !strstr(xml, "LittleEndian"));
  free(xml);
  /* Indirect access: address to 0xA184, value to 0xA188; read back via 0xA18C/0xA190. */
  unsigned char addr[4] = {0x00, 0x00, 0xC0, 0x10}, val[4] = {0x12, 0x34, 0x56, 0x78};
  size = 4;
  CHECK(p.GCWritePort(port, 0xA184, addr, &size) == GC_ERR_SUCCESS);
  CHECK(p.GCWritePort(port, 0xA188, val, &size) == GC_ERR_SUCCESS);
  /* Reading takes its address from a register of its own, so 0xC010 is written a second time, now
     to 0xA18C. */
  CHECK(p.GCWritePort(port, 0xA18C, addr, &size) == GC_ERR_SUCCESS);
  readReg(&p, port, 0xA190, raw);
  CHECK(memcmp(raw, val, 4) == 0);
  /* The device and the system are still open here; closing the library is expected to succeed all
     the same. */
  CHECK(p.GCCloseLib() == GC_ERR_SUCCESS);
  dlclose(p.lib);
}

/* A consumer that takes the image from the buffer's parts: one frame, one
 * part, whose information is the buffer's. */
static uint64_t bufferValue(Producer *p, void *ds, void *buffer, BUFFER_INFO_CMD cmd) {
  /* Starting from zero keeps the upper bytes clear should an answer fill fewer than 8, so that on
     a little-endian host values of different widths still compare equal. */
  uint64_t v = 0;
  size_t size = sizeof v;
  INFO_DATATYPE t;
  CHECK(p->DSGetBufferInfo(ds, buffer, cmd, &t, &v, &size) == GC_ERR_SUCCESS);
  return v;
}

/* The counterpart of bufferValue for part 0. Both widen to 64 bits, so a part's answer can be
   compared directly with the buffer's. */
static uint64_t partValue(Producer *p, void *ds, void *buffer, BUFFER_PART_INFO_CMD cmd) {
  uint64_t v = 0;
  size_t size = sizeof v;
  INFO_DATATYPE t;
  CHECK(p->DSGetBufferPartInfo(ds, buffer, 0, cmd, &t, &v, &size) == GC_ERR_SUCCESS);
  return v;
}

/* The order matters: the image size is set before the buffer is allocated for it, the buffer is
   queued and the event registered before the stream starts, and the camera is started last, when a
   frame has somewhere to go. */
static void testFrameParts(void) {
  Producer p;
  char path[512];
  variant("parts.cti", NULL, path, sizeof path);
  if (!bind(&p, path)) {
    ++failures;
    return;
  }
  CHECK(p.GCInitLib() == GC_ERR_SUCCESS);
  void *tl, *iface, *port, *ds = NULL, *event = NULL, *buffer = NULL;
  void *dev = openFirstDevice(&p, &tl, &iface, NULL);
  CHECK(p.DevGetPort(dev, &port) == GC_ERR_SUCCESS);
  /* Width 0x2010 and Height 0x2014 (Mono8 by default), AcquisitionStart 0x3004. */
  uint32_t width = 64, height = 5, one = 1;
  size_t size = 4;
  /* The integer is sent in the host's own byte order, which on a little-endian host is that of the
     default device's registers. */
  CHECK(p.GCWritePort(port, 0x2010, &width, &size) == GC_ERR_SUCCESS);
  CHECK(p.GCWritePort(port, 0x2014, &height, &size) == GC_ERR_SUCCESS);
  char id[64];
  size = sizeof id;
  CHECK(p.DevGetDataStreamID(dev, 0, id, &size) == GC_ERR_SUCCESS);
  CHECK(p.DevOpenDataStream(dev, id, &ds) == GC_ERR_SUCCESS);
  /* 64 x 5 pixels of one byte each: 320 bytes hold exactly one frame. */
  CHECK(p.DSAllocAndAnnounceBuffer(ds, 64 * 5, NULL, &buffer) == GC_ERR_SUCCESS);
  CHECK(p.DSQueueBuffer(ds, buffer) == GC_ERR_SUCCESS);
  CHECK(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event) == GC_ERR_SUCCESS);
  /* The 1 limits the acquisition to a single frame, matching the one buffer queued. */
  CHECK(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1) == GC_ERR_SUCCESS);
  size = 4;
  CHECK(p.GCWritePort(port, 0x3004, &one, &size) == GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA data;
  size = sizeof data;
  CHECK(p.EventGetData(event, &data, &size, 5000) == GC_ERR_SUCCESS);
  uint32_t parts = 0;
  CHECK(p.DSGetNumBufferParts(ds, data.BufferHandle, &parts) == GC_ERR_SUCCESS && parts == 1);
  CHECK(partValue(&p, ds, data.BufferHandle, BUFFER_PART_INFO_DATA_TYPE) == PART_DATATYPE_2D_IMAGE);
  CHECK(partValue(&p, ds, data.BufferHandle, BUFFER_PART_INFO_WIDTH) == 64);
  CHECK(partValue(&p, ds, data.BufferHandle, BUFFER_PART_INFO_HEIGHT) == 5);
  CHECK(partValue(&p, ds, data.BufferHandle, BUFFER_PART_INFO_BASE) ==
        bufferValue(&p, ds, data.BufferHandle, BUFFER_INFO_BASE));
  CHECK(partValue(&p, ds, data.BufferHandle, BUFFER_PART_INFO_DATA_SIZE) ==
        bufferValue(&p, ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED));
  CHECK(partValue(&p, ds, data.BufferHandle, BUFFER_PART_INFO_DATA_FORMAT) ==
        bufferValue(&p, ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT));
  uint64_t v;
  INFO_DATATYPE t;
  size = sizeof v;
  /* Index 1 is one past the only part. It has to be told apart from the next case, a valid part
     asked for something the producer does not provide. */
  CHECK(p.DSGetBufferPartInfo(ds, data.BufferHandle, 1, BUFFER_PART_INFO_WIDTH, &t, &v, &size) == GC_ERR_INVALID_INDEX);
  size = sizeof v;
  CHECK(p.DSGetBufferPartInfo(ds, data.BufferHandle, 0, BUFFER_PART_INFO_CUSTOM_ID, &t, &v, &size) ==
        GC_ERR_NOT_IMPLEMENTED);
  /* Taken down from the inside out: acquisition, stream, device, system, library. dlclose comes
     last, as it invalidates the function pointers in p. */
  CHECK(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL) == GC_ERR_SUCCESS);
  CHECK(p.DSClose(ds) == GC_ERR_SUCCESS);
  CHECK(p.DevClose(dev) == GC_ERR_SUCCESS);
  CHECK(p.TLClose(tl) == GC_ERR_SUCCESS);
  CHECK(p.GCCloseLib() == GC_ERR_SUCCESS);
  dlclose(p.lib);
}

/* Milliseconds on a clock that does not jump when the system time is set, so only differences mean
   anything. 2 s and 500000000 ns give 2500.0. */
static double nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* The configuration makes TLGetNumInterfaces fail with -1010, checked below as GC_ERR_IO, and
   slows TLClose by 30 ms. Later steps switch faults at run time through SetFault and SetLinkDown. */
static void testFaultSwitches(void) {
  Producer p;
  char path[512];
  variant("faults.cti", "{\"faults\":{\"fail\":{\"TLGetNumInterfaces\":-1010},\"delayMs\":{\"TLClose\":30}}}", path,
          sizeof path);
  if (!bind(&p, path)) {
    ++failures;
    return;
  }
  CHECK(p.GCInitLib() == GC_ERR_SUCCESS);
  void *tl;
  uint32_t n;
  CHECK(p.TLOpen(&tl) == GC_ERR_SUCCESS);
  /* Configured failure, with its text for GCGetLastError. */
  CHECK(p.TLGetNumInterfaces(tl, &n) == GC_ERR_IO);
  GC_ERROR code = 0;
  char text[1024];
  size_t size = sizeof text;
  CHECK(p.GCGetLastError(&code, text, &size) == GC_ERR_SUCCESS && code == GC_ERR_IO);
  CHECK(strstr(text, "TLGetNumInterfaces") != NULL);
  /* A code of 0 clears the fault. This has to happen before openFirstDevice, which calls
     TLGetNumInterfaces itself. */
  p.SetFault("TLGetNumInterfaces", 0);
  CHECK(p.TLGetNumInterfaces(tl, &n) == GC_ERR_SUCCESS);
  /* Run-time failure switch. */
  p.SetFault("TLGetInterfaceID", GC_ERR_BUSY);
  size = sizeof text;
  CHECK(p.TLGetInterfaceID(tl, 0, text, &size) == GC_ERR_BUSY);
  p.SetFault("TLGetInterfaceID", 0);
  /* Link drop: the remote port stops answering, the local module does not. */
  void *iface;
  CHECK(p.TLClose(tl) == GC_ERR_SUCCESS);
  void *dev = openFirstDevice(&p, &tl, &iface, NULL), *port;
  CHECK(p.DevGetPort(dev, &port) == GC_ERR_SUCCESS);
  /* The handles stay open while the link is down. Reads through port fail but dev still answers,
     and once the link is back the same port handle works without being opened again. */
  CHECK(p.SetLinkDown(NULL, 1) == 0);
  unsigned char raw[8];
  size = 8;
  CHECK(p.GCReadPort(port, 0x1100, raw, &size) == GC_ERR_IO); /* DeviceLinkHeartbeatTimeout */
  size = 4;
  CHECK(p.GCReadPort(dev, 0x200, raw, &size) == GC_ERR_SUCCESS);
  CHECK(p.SetLinkDown(NULL, 0) == 0);
  size = 8;
  CHECK(p.GCReadPort(port, 0x1100, raw, &size) == GC_ERR_SUCCESS);
  /* Slow answers: the configured delay is applied at least once per call. */
  double start = nowMs();
  CHECK(p.TLClose(tl) == GC_ERR_SUCCESS);
  /* Only the lower bound is checked, as the upper one would depend on the load of the machine. */
  CHECK(nowMs() - start >= 30.0);
  /* The two calls are the close before the device was opened and the timed one just above. */
  CHECK(p.CallCount("TLClose") == 2);
  CHECK(p.GCCloseLib() == GC_ERR_SUCCESS);
  dlclose(p.lib);
}

/* Each text must make GCInitLib fail and leave a message in ConfigError, whichever way it is
   wrong. */
static void testBadConfiguration(void) {
  static const char *bad[] = {
      "{\"interfaces\": [",                                              /* not JSON */
      "[1,2]",                                                           /* not an object */
      "{\"interfaces\":[{\"devices\":[{\"byteOrder\":\"middle\"}]}]}",  /* bad value */
      "{\"interfaces\":[{\"devices\":[{\"streams\":\"two\"}]}]}",       /* bad type */
      "{\"tl\":{\"idd\":\"x\"}}",                                        /* unknown key */
      "{\"interfaces\":[{\"devices\":[{\"description\":\"missing.xml\"}]}]}",
  };
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
    Producer p;
    char path[512], name[64];
    /* The six texts get copies of their own, bad0.cti to bad5.cti, so each starts from a freshly
       loaded library. */
    snprintf(name, sizeof name, "bad%zu.cti", i);
    variant(name, bad[i], path, sizeof path);
    if (!bind(&p, path)) {
      ++failures;
      continue;
    }
    CHECK(p.GCInitLib() == GC_ERR_INVALID_PARAMETER);
    char text[1024] = "";
    CHECK(p.ConfigError(text, sizeof text) > 0);
    CHECK(strstr(text, "KYRSim configuration") != NULL);
    void *tl;
    /* A failed GCInitLib must leave the library uninitialised, so opening the system is refused.
       For the same reason the loop calls dlclose without GCCloseLib. */
    CHECK(p.TLOpen(&tl) == GC_ERR_NOT_INITIALIZED);
    dlclose(p.lib);
  }
}

int main(void) {
  /* mkdtemp replaces the six X characters in place, so the template has to be in writable memory. */
  snprintf(tempDir, sizeof tempDir, "/tmp/kyrsim_load_XXXXXX");
  /* Status 2 means that the tests never ran, as opposed to 1 for failed checks. */
  if (!mkdtemp(tempDir)) return 2;
  testWalkAndDescriptions();
  testByteOrders();
  testFrameParts();
  testFaultSwitches();
  testBadConfiguration();
  char cmd[300];
  snprintf(cmd, sizeof cmd, "rm -rf '%s'", tempDir);
  /* A directory that cannot be removed is reported but does not change the exit status. */
  if (system(cmd) != 0) fprintf(stderr, "cannot remove %s\n", tempDir);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
