/*
 * KYRSim.h - test hooks and recording records of the simulated producer.
 *
 * The simulated producer (KYRSim.cti) exports the GenTL functions of
 * <GenTL.h> and, for tests, the KYRSim_* functions below. Bind them with
 * dlsym on the handle of the loaded .cti; every copy of the file is its own
 * instance. A device is named by its serial number (NULL: the first device).
 * Hooks return 0 on success and -1 when the device or name is unknown.
 */
#ifndef KYRSIM_H
#define KYRSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counters of one data stream: buffers handed to the consumer by
 * EventGetData, buffers queued again after that, queue calls refused because
 * the buffer was already queued or awaiting delivery, frames filled, frames
 * lost (underruns: a frame was made and no buffer was queued for it; each
 * takes a frame id), incomplete frames, and the due times of a paced camera
 * that went by while its generator was not running (late: the camera's own
 * lateness, no frame and no frame id, never counted as lost). */
typedef struct KYRSimBufferCounters {
  uint64_t handedOut;
  uint64_t requeued;
  uint64_t refusedQueues;
  uint64_t filled;
  uint64_t underruns;
  uint64_t incomplete;
  uint64_t late;
} KYRSimBufferCounters;

/* Records of the recording-producer pose. */
typedef struct selvaneRecordsInfo {
  uint64_t totalSpace;
  uint64_t freeSpace;
  uint32_t recordCount;
  uint32_t selectedRecord; /* 0xFFFFFFFF: none */
  char catalogueName[64];
} selvaneRecordsInfo;

typedef struct selvaneRecordData {
  uint32_t index;
  uint32_t frameCount;
  uint32_t width;
  uint32_t height;
  uint32_t pixelFormat;
  uint32_t frameRate;
  uint64_t sizeBytes;
  char name[64];
} selvaneRecordData;

typedef struct selvaneRecordImage {
  uint8_t *data; /* owned by the producer until selvaneFreeRecordImage */
  uint64_t size;
  uint32_t width;
  uint32_t height;
  uint32_t pixelFormat;
  uint32_t frameIndex;
} selvaneRecordImage;

/* Configuration error of the last GCInitLib ("" when none); returns its length. */
size_t KYRSim_ConfigError(char *text, size_t size);
/* Calls of a GenTL function since loading (or the last reset). */
uint64_t KYRSim_CallCount(const char *function);
void KYRSim_ResetCallCounts(void);
/* Makes a GenTL function fail with code (0 clears it). */
void KYRSim_SetFault(const char *function, int32_t code);
/* Delays a GenTL function ("*": every function) by ms milliseconds. */
void KYRSim_SetDelay(const char *function, uint32_t ms);
/* Drops (down != 0) or restores the link of a device (serial NULL: all). */
int KYRSim_SetLinkDown(const char *serial, int down);
/* Run-time switches named like the keys of "faults" in the configuration
 * ("stopNeverClears", "stopBusyReads", "incompleteEvery", "underrunEvery",
 * "wrongHeightEvery", "fileFailAtChunk", "fileFatalAtChunk",
 * "fileWrongChecksum", "fileChecksumReadFails", "fileWrongResult",
 * "fileBusyReads", "fileHang", "lutSingleTable", "lutEnableRefused",
 * "calibrationModeRefused"). */
int KYRSim_SetSwitch(const char *name, int64_t value);
/* 4-byte register of the remote device in host order, without side effects. */
int KYRSim_ReadRegister(const char *serial, uint64_t address, uint32_t *value);
int KYRSim_WriteRegister(const char *serial, uint64_t address, uint32_t value);
/* A camera feature's current value as text. */
int KYRSim_GetFeature(const char *serial, const char *name, char *text, size_t size);
/* Fires an event: module 0 system, 1 interface, 2 device, 3 first data stream;
 * type EVENT_ERROR or EVENT_MODULE. Returns -2 when nobody registered it. */
int KYRSim_FireEvent(const char *serial, int module, int32_t type, uint64_t id, const char *text);
int KYRSim_GetBufferCounters(const char *serial, uint32_t stream, KYRSimBufferCounters *counters);
/* The time the frame generators go by, for tests: from a call with ns >= 0 on
 * it stands at ns nanoseconds and moves only with the next call (each call
 * wakes the generators), so a test decides how late a paced generator wakes,
 * for example several frame periods after a frame's due time; ns < 0 gives
 * them the steady clock again. */
int KYRSim_SetClock(int64_t ns);
/* Writes to features of the camera and of the local device, one line
 * "<feature>=<value>" each, in order; *size in: buffer size, out: needed. */
int KYRSim_WriteLog(const char *serial, char *text, size_t *size);
/* Content of a file of the device file store. */
int KYRSim_GetFile(const char *serial, const char *name, void *data, size_t *size);
int KYRSim_SetFile(const char *serial, const char *name, const void *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
