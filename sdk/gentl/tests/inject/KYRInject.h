/*
 * KYRInject.h - control of the injecting producer (KYRInject.cti), a test
 * producer that forwards every GenTL call to the simulated producer
 * (KYRSim.cti, or the file named by the environment variable
 * KYRINJECT_TARGET) and injects the faults set here. Bind the functions with
 * dlsym on the loaded KYRInject.cti; the simulated producer's own test hooks
 * stay available on KYRSim.cti (dlopen it with RTLD_NOLOAD).
 *
 * Faults, named by what they act on (value, count):
 *   "GCCloseLib", "TLClose", "IFClose", "DevClose", "DSClose",
 *   "GCUnregisterEvent"   the close takes value ms before it is forwarded
 *   "BUFFER_INFO_SIZE"    the buffer's size is answered value times over
 *   "BUFFER_INFO_WIDTH",
 *   "BUFFER_INFO_HEIGHT"  the image width or height is answered value times
 *                         over
 *   "BUFFER_INFO_BASE"    the buffer's base address is answered as value
 *                         (0: NULL)
 * count is the number of calls or answers the fault changes (0: every one).
 * Setting a fault again replaces it; value 0 with a close name clears it.
 */
#ifndef KYRINJECT_H
#define KYRINJECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the producer saw. A module's descendants are the modules opened on
 * it, their ports, buffers and events (GCCloseLib covers every module). */
typedef struct KYRInjectCounters {
  uint64_t closesEntered;
  uint64_t closesReturned;
  /* Port calls (GCReadPort, GCWritePort and the port information calls)
   * that reached a module, or one of its descendants, while its close ran. */
  uint64_t portCallsDuringClose;
  /* Calls of any function after GCCloseLib returned, until GCInitLib. */
  uint64_t callsAfterCloseLib;
  /* Answers and calls a fault changed. */
  uint64_t faultsInjected;
} KYRInjectCounters;

/* 0, or -1 for an unknown name. */
int KYRInject_SetFault(const char *name, int64_t value, uint64_t count);
/* Clears every fault and counter. */
void KYRInject_Reset(void);
void KYRInject_GetCounters(KYRInjectCounters *counters);
/* Calls of the close function (a fault name above) running right now. */
uint64_t KYRInject_Running(const char *function);

typedef int (*PKYRInject_SetFault)(const char *, int64_t, uint64_t);
typedef void (*PKYRInject_Reset)(void);
typedef void (*PKYRInject_GetCounters)(KYRInjectCounters *);
typedef uint64_t (*PKYRInject_Running)(const char *);

#ifdef __cplusplus
}
#endif

#endif
