/*
 * GenTL.h - declarations of the GenTL producer C interface (GenTL 1.6 names).
 *
 * Usable from C and from C++. In C++ every declaration lives in namespace
 * GenTL and the functions have C linkage, so a producer can define them and a
 * consumer can bind them by name with dlsym. For each function there is a
 * pointer type P<Name> (for example PGCInitLib) with the same signature.
 *
 * Enumerations follow the usual GenTL pattern: an enum <NAME>_LIST holds the
 * named values, and the type used in signatures (<NAME>) is a 32-bit integer
 * so that producer-specific values (>= 1000) stay representable.
 */
#ifndef KYR_PLATFORM_GENTL_H
#define KYR_PLATFORM_GENTL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
/* Keeps the functions in the dynamic symbol table even when a producer is built with
   -fvisibility=hidden; without it, such a build would link, but dlsym would find none of the
   names. */
#define GC_API_VISIBILITY __attribute__((visibility("default")))
#else
#define GC_API_VISIBILITY
#endif

#ifdef __cplusplus
/* The namespace has no linkage block around it, so the prefix itself must carry extern "C". With
   it, GenTL::GCInitLib has the plain symbol GCInitLib, which is what dlsym is asked for; with C++
   linkage the namespace and the parameters would be mangled into the symbol. */
#define GC_API extern "C" GC_API_VISIBILITY
namespace GenTL {
#else
/* C has no linkage specification, so here only the visibility attribute matters; extern is what a
   function declaration means anyway. */
#define GC_API extern GC_API_VISIBILITY
#endif

/* Plain integer literals, so that code can also test them in #if. */
#define GENTL_VERSION_MAJOR 1
#define GENTL_VERSION_MINOR 6
#define GENTL_VERSION_SUBMINOR 0

/* ---------------------------------------------------------------- basics */

typedef int32_t GC_ERROR;
/* One byte in C and in C++, whatever size the compiler gives its own boolean type. Functions that
   report through a bool8_t pointer, such as TLUpdateInterfaceList, write exactly that byte. */
typedef uint8_t bool8_t;

/* The handle types are all void *, so the compiler does not tell them apart: a DS_HANDLE passed
   where a DEV_HANDLE is expected compiles without a warning. The names in the signatures are the
   sole guide to which handle belongs where. */
typedef void *TL_HANDLE;
typedef void *IF_HANDLE;
typedef void *DEV_HANDLE;
typedef void *DS_HANDLE;
typedef void *BUFFER_HANDLE;
typedef void *EVENT_HANDLE;
/* Because handles share one type, a module's own handle goes to the port functions without a cast.
   The port of the remote device is a different handle from the DEV_HANDLE and comes from
   DevGetPort. */
typedef void *PORT_HANDLE;
/* The object events are registered on, as opposed to the EVENT_HANDLE that GCRegisterEvent gives
   back. GCUnregisterEvent takes the source and the event type again, not the EVENT_HANDLE. */
typedef void *EVENTSRC_HANDLE;

#define GENTL_INVALID_HANDLE ((void *)0)
/* All 64 bits set, to fit the uint64_t parameters iTimeout and iNumToAcquire. Passed through a
   32-bit variable it would shrink to 0xFFFFFFFF, which is an ordinary finite number. */
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* Transport-layer type names. */
#define TLTypeGEVName "GEV"
/* These names are string literals: compare them with strcmp, over the full length and with case.
   "CL" is a prefix of "CLHS", so a prefix test would take one for the other, and "Ethernet" is not
   written in capitals like "GEV". */
#define TLTypeCLName "CL"
#define TLTypeIIDCName "IIDC"
#define TLTypeUVCName "UVC"
#define TLTypeCXPName "CXP"
#define TLTypeCLHSName "CLHS"
#define TLTypeU3VName "U3V"
#define TLTypeETHERNETName "Ethernet"
#define TLTypePCIName "PCI"
#define TLTypeCustomName "Custom"
#define TLTypeMixedName "Mixed"

/* ----------------------------------------------------------- error codes */

enum GC_ERROR_LIST {
  /* Zero is the one success value and the named errors are negative, so a test against
     GC_ERR_SUCCESS also catches codes that are not listed here. */
  GC_ERR_SUCCESS = 0,
  GC_ERR_ERROR = -1001,
  GC_ERR_NOT_INITIALIZED = -1002,
  GC_ERR_NOT_IMPLEMENTED = -1003,
  GC_ERR_RESOURCE_IN_USE = -1004,
  GC_ERR_ACCESS_DENIED = -1005,
  GC_ERR_INVALID_HANDLE = -1006,
  GC_ERR_INVALID_ID = -1007,
  GC_ERR_NO_DATA = -1008,
  GC_ERR_INVALID_PARAMETER = -1009,
  GC_ERR_IO = -1010,
  GC_ERR_TIMEOUT = -1011,
  GC_ERR_ABORT = -1012,
  GC_ERR_INVALID_BUFFER = -1013,
  GC_ERR_NOT_AVAILABLE = -1014,
  GC_ERR_INVALID_ADDRESS = -1015,
  GC_ERR_BUFFER_TOO_SMALL = -1016,
  GC_ERR_INVALID_INDEX = -1017,
  GC_ERR_PARSING_CHUNK_DATA = -1018,
  GC_ERR_INVALID_VALUE = -1019,
  GC_ERR_RESOURCE_EXHAUSTED = -1020,
  GC_ERR_OUT_OF_MEMORY = -1021,
  GC_ERR_BUSY = -1022,
  GC_ERR_AMBIGUOUS = -1023,
  /* Error codes run downwards, unlike the 1000 and up of the other lists: producer-specific errors
     start at -10000 and go lower, clear of the standard codes that end at -1023. */
  GC_ERR_CUSTOM_ID = -10000
};

/* ------------------------------------------------------- info data types */

enum INFO_DATATYPE_LIST {
  /* The info functions report one of these through piType, and it tells how the bytes in pBuffer
     are to be read. A caller that assumes a type instead may misread a value whose width differs. */
  INFO_DATATYPE_UNKNOWN = 0,
  INFO_DATATYPE_STRING = 1,
  INFO_DATATYPE_STRINGLIST = 2,
  INFO_DATATYPE_INT16 = 3,
  INFO_DATATYPE_UINT16 = 4,
  INFO_DATATYPE_INT32 = 5,
  INFO_DATATYPE_UINT32 = 6,
  INFO_DATATYPE_INT64 = 7,
  INFO_DATATYPE_UINT64 = 8,
  INFO_DATATYPE_FLOAT64 = 9,
  /* PTR, SIZET and PTRDIFF values have the width of the platform, 8 bytes in a 64-bit process and
     4 in a 32-bit one. Size the buffer with sizeof of the C type, not with a fixed number. */
  INFO_DATATYPE_PTR = 10,
  INFO_DATATYPE_BOOL8 = 11,
  INFO_DATATYPE_SIZET = 12,
  INFO_DATATYPE_BUFFER = 13,
  INFO_DATATYPE_PTRDIFF = 14,
  INFO_DATATYPE_CUSTOM_ID = 1000
};
/* A C++ enum without a fixed underlying type need not hold more than its enumerators' bits: with
   1000 as the largest, the range ends at 1023, so a producer value of 1024 would not fit. The
   integer type takes it, and enumerators still convert to it without a cast. */
typedef int32_t INFO_DATATYPE;

/* ------------------------------------------------- system (TL) module */

enum TL_CHAR_ENCODING_LIST { TL_CHAR_ENCODING_ASCII = 0, TL_CHAR_ENCODING_UTF8 = 1 };
typedef int32_t TL_CHAR_ENCODING;

/* Numbers have a meaning only within their own list. TLTYPE is 4 here, 2 for an interface and 3
   for a device, and as the command types are all int32_t, passing TL_INFO_TLTYPE to DevGetInfo
   compiles and asks for DEVICE_INFO_DISPLAYNAME, which is also 4. */
enum TL_INFO_CMD_LIST {
  TL_INFO_ID = 0,
  TL_INFO_VENDOR = 1,
  TL_INFO_MODEL = 2,
  TL_INFO_VERSION = 3,
  TL_INFO_TLTYPE = 4,
  TL_INFO_NAME = 5,
  TL_INFO_PATHNAME = 6,
  TL_INFO_DISPLAYNAME = 7,
  TL_INFO_CHAR_ENCODING = 8,
  TL_INFO_GENTL_VER_MAJOR = 9,
  TL_INFO_GENTL_VER_MINOR = 10,
  TL_INFO_CUSTOM_ID = 1000
};
typedef int32_t TL_INFO_CMD;

/* ------------------------------------------------------ interface module */

enum INTERFACE_INFO_CMD_LIST {
  /* Serves two calls: TLGetInterfaceInfo, which names the interface by ID and so needs no open
     interface, and IFGetInfo, which takes the handle of an open one. */
  INTERFACE_INFO_ID = 0,
  INTERFACE_INFO_DISPLAYNAME = 1,
  INTERFACE_INFO_TLTYPE = 2,
  INTERFACE_INFO_CUSTOM_ID = 1000
};
typedef int32_t INTERFACE_INFO_CMD;

/* --------------------------------------------------------- device module */

enum DEVICE_ACCESS_FLAGS_LIST {
  /* Despite the name these are alternatives, not bits: CONTROL (3) equals NONE | READONLY (1 | 2).
     Compare with ==; a test with & would find READONLY inside CONTROL. */
  DEVICE_ACCESS_UNKNOWN = 0,
  DEVICE_ACCESS_NONE = 1,
  DEVICE_ACCESS_READONLY = 2,
  DEVICE_ACCESS_CONTROL = 3,
  DEVICE_ACCESS_EXCLUSIVE = 4,
  DEVICE_ACCESS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_FLAGS;

enum DEVICE_ACCESS_STATUS_LIST {
  /* Numbered apart from DEVICE_ACCESS_FLAGS, so a status must not be passed on as an open flag: 3
     is NOACCESS here but CONTROL there, and 1 is READWRITE here but NONE there. */
  DEVICE_ACCESS_STATUS_UNKNOWN = 0,
  DEVICE_ACCESS_STATUS_READWRITE = 1,
  DEVICE_ACCESS_STATUS_READONLY = 2,
  DEVICE_ACCESS_STATUS_NOACCESS = 3,
  DEVICE_ACCESS_STATUS_BUSY = 4,
  /* Open devices have values of their own, so a check for read-only access that compares with 2
     alone misses 6. */
  DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
  DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
  DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_STATUS;

enum DEVICE_INFO_CMD_LIST {
  DEVICE_INFO_ID = 0,
  DEVICE_INFO_VENDOR = 1,
  DEVICE_INFO_MODEL = 2,
  DEVICE_INFO_TLTYPE = 3,
  DEVICE_INFO_DISPLAYNAME = 4,
  DEVICE_INFO_ACCESS_STATUS = 5,
  DEVICE_INFO_USER_DEFINED_NAME = 6,
  DEVICE_INFO_SERIAL_NUMBER = 7,
  DEVICE_INFO_VERSION = 8,
  /* Ticks per second of the device's timestamps, needed to turn BUFFER_INFO_TIMESTAMP into time:
     at 125000000, 250 ticks are 2000 ns. BUFFER_INFO_TIMESTAMP_NS is in nanoseconds already. */
  DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
  DEVICE_INFO_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_INFO_CMD;

/* ---------------------------------------------------- data-stream module */

enum STREAM_INFO_CMD_LIST {
  STREAM_INFO_ID = 0,
  STREAM_INFO_NUM_DELIVERED = 1,
  STREAM_INFO_NUM_UNDERRUN = 2,
  STREAM_INFO_NUM_ANNOUNCED = 3,
  STREAM_INFO_NUM_QUEUED = 4,
  STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
  STREAM_INFO_NUM_STARTED = 6,
  /* Meaningful for sizing buffers when STREAM_INFO_DEFINES_PAYLOADSIZE is true; otherwise the
     payload size comes from the remote device's features. */
  STREAM_INFO_PAYLOAD_SIZE = 7,
  STREAM_INFO_IS_GRABBING = 8,
  STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
  STREAM_INFO_TLTYPE = 10,
  STREAM_INFO_NUM_CHUNKS_MAX = 11,
  STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
  STREAM_INFO_BUF_ALIGNMENT = 13,
  STREAM_INFO_FLOW_TABLE = 14,
  STREAM_INFO_GENDC_PREFIX_DESCRIPTOR = 15,
  STREAM_INFO_GENDC_PREFIX_SIZE = 16,
  STREAM_INFO_CUSTOM_ID = 1000
};
typedef int32_t STREAM_INFO_CMD;

enum ACQ_START_FLAGS_LIST {
  ACQ_START_FLAGS_DEFAULT = 0,
  ACQ_START_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_START_FLAGS;

enum ACQ_STOP_FLAGS_LIST {
  ACQ_STOP_FLAGS_DEFAULT = 0,
  ACQ_STOP_FLAGS_KILL = 1,
  ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_STOP_FLAGS;

enum ACQ_QUEUE_TYPE_LIST {
  /* Operations of DSFlushQueue. The two DISCARD values drop buffers from the queues, the others
     move them. ALL_TO_INPUT also takes back filled buffers still waiting for delivery, whereas
     UNQUEUED_TO_INPUT leaves those where they are. */
  ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
  ACQ_QUEUE_OUTPUT_DISCARD = 1,
  ACQ_QUEUE_ALL_TO_INPUT = 2,
  ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
  ACQ_QUEUE_ALL_DISCARD = 4,
  ACQ_QUEUE_CUSTOM_ID = 1000
};
typedef int32_t ACQ_QUEUE_TYPE;

/* ------------------------------------------------------------- buffers */

enum BUFFER_INFO_CMD_LIST {
  BUFFER_INFO_BASE = 0,
  /* Capacity of the buffer, not the amount of data in it: for that see BUFFER_INFO_SIZE_FILLED. */
  BUFFER_INFO_SIZE = 1,
  BUFFER_INFO_USER_PTR = 2,
  BUFFER_INFO_TIMESTAMP = 3,
  BUFFER_INFO_NEW_DATA = 4,
  BUFFER_INFO_IS_QUEUED = 5,
  BUFFER_INFO_IS_ACQUIRING = 6,
  BUFFER_INFO_IS_INCOMPLETE = 7,
  BUFFER_INFO_TLTYPE = 8,
  BUFFER_INFO_SIZE_FILLED = 9,
  BUFFER_INFO_WIDTH = 10,
  BUFFER_INFO_HEIGHT = 11,
  BUFFER_INFO_XOFFSET = 12,
  BUFFER_INFO_YOFFSET = 13,
  BUFFER_INFO_XPADDING = 14,
  BUFFER_INFO_YPADDING = 15,
  BUFFER_INFO_FRAMEID = 16,
  BUFFER_INFO_IMAGEPRESENT = 17,
  /* Offset in bytes from BUFFER_INFO_BASE to the image, so reading pixels from the base itself is
     right only when this is 0. */
  BUFFER_INFO_IMAGEOFFSET = 18,
  BUFFER_INFO_PAYLOADTYPE = 19,
  /* The number identifies a format only together with BUFFER_INFO_PIXELFORMAT_NAMESPACE. */
  BUFFER_INFO_PIXELFORMAT = 20,
  BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
  BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
  BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
  BUFFER_INFO_CHUNKLAYOUTID = 24,
  BUFFER_INFO_FILENAME = 25,
  BUFFER_INFO_PIXEL_ENDIANNESS = 26,
  BUFFER_INFO_DATA_SIZE = 27,
  BUFFER_INFO_TIMESTAMP_NS = 28,
  BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
  BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
  BUFFER_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_INFO_CMD;

enum BUFFER_PART_INFO_CMD_LIST {
  /* Asked per part through DSGetBufferPartInfo, with an index below the count from
     DSGetNumBufferParts. The numbering does not follow BUFFER_INFO_CMD_LIST: WIDTH is 5 here and
     10 there, where 5 is IS_QUEUED. */
  BUFFER_PART_INFO_BASE = 0,
  BUFFER_PART_INFO_DATA_SIZE = 1,
  BUFFER_PART_INFO_DATA_TYPE = 2,
  BUFFER_PART_INFO_DATA_FORMAT = 3,
  BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
  BUFFER_PART_INFO_WIDTH = 5,
  BUFFER_PART_INFO_HEIGHT = 6,
  BUFFER_PART_INFO_XOFFSET = 7,
  BUFFER_PART_INFO_YOFFSET = 8,
  BUFFER_PART_INFO_XPADDING = 9,
  BUFFER_PART_INFO_SOURCE_ID = 10,
  BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
  BUFFER_PART_INFO_REGION_ID = 12,
  BUFFER_PART_INFO_DATA_PURPOSE_ID = 13,
  BUFFER_PART_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_PART_INFO_CMD;

enum PAYLOADTYPE_INFO_IDS_LIST {
  PAYLOAD_TYPE_UNKNOWN = 0,
  PAYLOAD_TYPE_IMAGE = 1,
  PAYLOAD_TYPE_RAW_DATA = 2,
  PAYLOAD_TYPE_FILE = 3,
  PAYLOAD_TYPE_CHUNK_DATA = 4,
  PAYLOAD_TYPE_JPEG = 5,
  PAYLOAD_TYPE_JPEG2000 = 6,
  PAYLOAD_TYPE_H264 = 7,
  PAYLOAD_TYPE_CHUNK_ONLY = 8,
  PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
  PAYLOAD_TYPE_MULTI_PART = 10,
  PAYLOAD_TYPE_GENDC = 11,
  PAYLOAD_TYPE_CUSTOM_ID = 1000
};
typedef int32_t PAYLOADTYPE_INFO_IDS;

enum PIXELFORMAT_NAMESPACE_IDS_LIST {
  PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
  PIXELFORMAT_NAMESPACE_GEV = 1,
  PIXELFORMAT_NAMESPACE_IIDC = 2,
  PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
  PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
  PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};
typedef int32_t PIXELFORMAT_NAMESPACE_IDS;

enum PIXELENDIANNESS_IDS_LIST {
  /* This list reserves no custom value, unlike its neighbours. */
  PIXELENDIANNESS_UNKNOWN = 0,
  PIXELENDIANNESS_LITTLE = 1,
  PIXELENDIANNESS_BIG = 2
};
typedef int32_t PIXELENDIANNESS_IDS;

enum PARTDATATYPE_IDS_LIST {
  PART_DATATYPE_UNKNOWN = 0,
  PART_DATATYPE_2D_IMAGE = 1,
  PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
  PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
  PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
  PART_DATATYPE_3D_IMAGE = 5,
  PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
  PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
  PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
  PART_DATATYPE_CONFIDENCE_MAP = 9,
  PART_DATATYPE_CUSTOM_ID = 1000
};
typedef int32_t PARTDATATYPE_IDS;

/* Chunk data of one buffer. */
typedef struct S_SINGLE_CHUNK_DATA {
  /* Filled in by DSGetBufferChunkData, whose piNumChunks counts entries of this struct, not bytes. */
  uint64_t ChunkID;
  ptrdiff_t ChunkOffset;
  size_t ChunkLength;
} SINGLE_CHUNK_DATA;

/* ---------------------------------------------------------------- ports */

enum PORT_INFO_CMD_LIST {
  PORT_INFO_ID = 0,
  PORT_INFO_VENDOR = 1,
  PORT_INFO_MODEL = 2,
  PORT_INFO_TLTYPE = 3,
  PORT_INFO_MODULE = 4,
  /* Byte order is asked with two separate commands, as are the four access states below, instead
     of one command that returns a choice. */
  PORT_INFO_LITTLE_ENDIAN = 5,
  PORT_INFO_BIG_ENDIAN = 6,
  PORT_INFO_ACCESS_READ = 7,
  PORT_INFO_ACCESS_WRITE = 8,
  PORT_INFO_ACCESS_NA = 9,
  PORT_INFO_ACCESS_NI = 10,
  PORT_INFO_VERSION = 11,
  PORT_INFO_PORTNAME = 12,
  PORT_INFO_CUSTOM_ID = 1000
};
typedef int32_t PORT_INFO_CMD;

enum URL_SCHEME_IDS_LIST {
  URL_SCHEME_LOCAL = 0,
  URL_SCHEME_HTTP = 1,
  URL_SCHEME_FILE = 2,
  URL_SCHEME_CUSTOM_ID = 1000
};
/* The type drops the S of the enum's name, URL_SCHEME_IDS_LIST, so it is not found by just
   removing _LIST. */
typedef int32_t URL_SCHEME_ID;

enum URL_INFO_CMD_LIST {
  /* Queried for one URL at a time through GCGetPortURLInfo, with an index below the count from
     GCGetNumPortURLs. */
  URL_INFO_URL = 0,
  URL_INFO_SCHEMA_VER_MAJOR = 1,
  URL_INFO_SCHEMA_VER_MINOR = 2,
  URL_INFO_FILE_VER_MAJOR = 3,
  URL_INFO_FILE_VER_MINOR = 4,
  URL_INFO_FILE_VER_SUBMINOR = 5,
  URL_INFO_FILE_SHA1_HASH = 6,
  URL_INFO_FILE_REGISTER_ADDRESS = 7,
  URL_INFO_FILE_SIZE = 8,
  URL_INFO_SCHEME = 9,
  URL_INFO_FILENAME = 10,
  URL_INFO_CUSTOM_ID = 1000
};
typedef int32_t URL_INFO_CMD;

/* One entry of a stacked port access. */
typedef struct S_PORT_REGISTER_STACK_ENTRY {
  uint64_t Address;
  /* Not const although GCWritePortStacked just reads from it, because the same struct serves
     GCReadPortStacked, which writes there. */
  void *pBuffer;
  size_t Size;
} PORT_REGISTER_STACK_ENTRY;

/* --------------------------------------------------------------- events */

enum EVENT_TYPE_LIST {
  EVENT_ERROR = 0,
  EVENT_NEW_BUFFER = 1,
  EVENT_FEATURE_INVALIDATE = 2,
  EVENT_FEATURE_CHANGE = 3,
  EVENT_REMOTE_DEVICE = 4,
  EVENT_MODULE = 5,
  EVENT_CUSTOM_ID = 1000
};
typedef int32_t EVENT_TYPE;

enum EVENT_INFO_CMD_LIST {
  EVENT_EVENT_TYPE = 0,
  EVENT_NUM_IN_QUEUE = 1,
  EVENT_NUM_FIRED = 2,
  EVENT_SIZE_MAX = 3,
  EVENT_INFO_DATA_SIZE_MAX = 4,
  EVENT_INFO_CUSTOM_ID = 1000
};
typedef int32_t EVENT_INFO_CMD;

enum EVENT_DATA_INFO_CMD_LIST {
  EVENT_DATA_ID = 0,
  EVENT_DATA_VALUE = 1,
  EVENT_DATA_NUMID = 2,
  EVENT_DATA_CUSTOM_ID = 1000
};
typedef int32_t EVENT_DATA_INFO_CMD;

/* Data of an EVENT_NEW_BUFFER event (what EventGetData delivers). */
typedef struct S_EVENT_NEW_BUFFER {
  /* The typedef ends in _DATA because EVENT_NEW_BUFFER is already an enumerator of
     EVENT_TYPE_LIST, and unscoped enumerators share one name space with typedefs. */
  BUFFER_HANDLE BufferHandle;
  /* The pPrivate pointer given when the buffer was announced, which lets a consumer get from an
     event to its own object without a lookup by handle. */
  void *pUserPointer;
} EVENT_NEW_BUFFER_DATA;

/* ------------------------------------------------------------ functions */

/* Declares a producer function and its pointer type P<name>. */
#define GC_FUNCTION(name, params) \
  GC_API GC_ERROR name params;    \
  typedef GC_ERROR(*P##name) params;

/* Library */
GC_FUNCTION(GCInitLib, (void))
GC_FUNCTION(GCCloseLib, (void))
GC_FUNCTION(GCGetInfo, (TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize))
GC_FUNCTION(GCGetLastError, (GC_ERROR *piErrorCode, char *sErrText, size_t *piSize))

/* Ports */
GC_FUNCTION(GCReadPort, (PORT_HANDLE hPort, uint64_t iAddress, void *pBuffer, size_t *piSize))
GC_FUNCTION(GCWritePort, (PORT_HANDLE hPort, uint64_t iAddress, const void *pBuffer, size_t *piSize))
GC_FUNCTION(GCGetPortURL, (PORT_HANDLE hPort, char *sURL, size_t *piSize))
GC_FUNCTION(GCGetPortInfo, (PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                            size_t *piSize))
GC_FUNCTION(GCGetNumPortURLs, (PORT_HANDLE hPort, uint32_t *piNumURLs))
GC_FUNCTION(GCGetPortURLInfo, (PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                               void *pBuffer, size_t *piSize))
GC_FUNCTION(GCReadPortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries, size_t *piNumEntries))
GC_FUNCTION(GCWritePortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries, size_t *piNumEntries))

/* Events */
GC_FUNCTION(GCRegisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE *phEvent))
GC_FUNCTION(GCUnregisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID))
GC_FUNCTION(EventGetData, (EVENT_HANDLE hEvent, void *pBuffer, size_t *piSize, uint64_t iTimeout))
GC_FUNCTION(EventGetDataInfo, (EVENT_HANDLE hEvent, const void *pInBuffer, size_t iInSize,
                               EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pOutBuffer,
                               size_t *piOutSize))
GC_FUNCTION(EventGetInfo, (EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                           size_t *piSize))
GC_FUNCTION(EventFlush, (EVENT_HANDLE hEvent))
GC_FUNCTION(EventKill, (EVENT_HANDLE hEvent))

/* System */
GC_FUNCTION(TLOpen, (TL_HANDLE * phTL))
GC_FUNCTION(TLClose, (TL_HANDLE hTL))
GC_FUNCTION(TLGetInfo, (TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize))
GC_FUNCTION(TLGetNumInterfaces, (TL_HANDLE hTL, uint32_t *piNumIfaces))
GC_FUNCTION(TLGetInterfaceID, (TL_HANDLE hTL, uint32_t iIndex, char *sID, size_t *piSize))
GC_FUNCTION(TLGetInterfaceInfo, (TL_HANDLE hTL, const char *sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                 INFO_DATATYPE *piType, void *pBuffer, size_t *piSize))
GC_FUNCTION(TLOpenInterface, (TL_HANDLE hTL, const char *sIfaceID, IF_HANDLE *phIface))
GC_FUNCTION(TLUpdateInterfaceList, (TL_HANDLE hTL, bool8_t *pbChanged, uint64_t iTimeout))

/* Interface */
GC_FUNCTION(IFClose, (IF_HANDLE hIface))
GC_FUNCTION(IFGetInfo, (IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                        size_t *piSize))
GC_FUNCTION(IFGetNumDevices, (IF_HANDLE hIface, uint32_t *piNumDevices))
GC_FUNCTION(IFGetDeviceID, (IF_HANDLE hIface, uint32_t iIndex, char *sIDeviceID, size_t *piSize))
GC_FUNCTION(IFUpdateDeviceList, (IF_HANDLE hIface, bool8_t *pbChanged, uint64_t iTimeout))
GC_FUNCTION(IFGetDeviceInfo, (IF_HANDLE hIface, const char *sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                              INFO_DATATYPE *piType, void *pBuffer, size_t *piSize))
GC_FUNCTION(IFOpenDevice, (IF_HANDLE hIface, const char *sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                           DEV_HANDLE *phDevice))
GC_FUNCTION(IFGetParentTL, (IF_HANDLE hIface, TL_HANDLE *phSystem))

/* Device */
GC_FUNCTION(DevGetPort, (DEV_HANDLE hDevice, PORT_HANDLE *phRemoteDevice))
GC_FUNCTION(DevGetNumDataStreams, (DEV_HANDLE hDevice, uint32_t *piNumDataStreams))
GC_FUNCTION(DevGetDataStreamID, (DEV_HANDLE hDevice, uint32_t iIndex, char *sDataStreamID, size_t *piSize))
GC_FUNCTION(DevOpenDataStream, (DEV_HANDLE hDevice, const char *sDataStreamID, DS_HANDLE *phDataStream))
GC_FUNCTION(DevGetInfo, (DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                         size_t *piSize))
GC_FUNCTION(DevClose, (DEV_HANDLE hDevice))
GC_FUNCTION(DevGetParentIF, (DEV_HANDLE hDevice, IF_HANDLE *phIface))

/* Data stream and buffers */
GC_FUNCTION(DSAnnounceBuffer, (DS_HANDLE hDataStream, void *pBuffer, size_t iSize, void *pPrivate,
                               BUFFER_HANDLE *phBuffer))
GC_FUNCTION(DSAllocAndAnnounceBuffer, (DS_HANDLE hDataStream, size_t iSize, void *pPrivate, BUFFER_HANDLE *phBuffer))
GC_FUNCTION(DSFlushQueue, (DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation))
GC_FUNCTION(DSStartAcquisition, (DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire))
GC_FUNCTION(DSStopAcquisition, (DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags))
GC_FUNCTION(DSGetInfo, (DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                        size_t *piSize))
GC_FUNCTION(DSGetBufferID, (DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE *phBuffer))
GC_FUNCTION(DSClose, (DS_HANDLE hDataStream))
GC_FUNCTION(DSRevokeBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void **pBuffer, void **pPrivate))
GC_FUNCTION(DSQueueBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer))
GC_FUNCTION(DSGetBufferInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                              INFO_DATATYPE *piType, void *pBuffer, size_t *piSize))
GC_FUNCTION(DSGetBufferChunkData, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA *pChunkData,
                                   size_t *piNumChunks))
GC_FUNCTION(DSGetParentDev, (DS_HANDLE hDataStream, DEV_HANDLE *phDevice))
GC_FUNCTION(DSGetNumBufferParts, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t *piNumParts))
GC_FUNCTION(DSGetBufferPartInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                  BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                                  size_t *piSize))

#undef GC_FUNCTION

#ifdef __cplusplus
} /* namespace GenTL */
#endif

#endif /* KYR_PLATFORM_GENTL_H */
