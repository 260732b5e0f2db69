// Data streams, buffers and events of the simulated producer.
#include <chrono>
#include <cstring>

#include "Camera.h"

using namespace kyrsim;

namespace kyrsim {
// Reached through fail with the producer's mutex held, so it must not lock that std::mutex again.
GenTL::GC_ERROR streamFail(GenTL::GC_ERROR code, const std::string &text);
// ENTER calls it before taking the lock, and a non-zero code from it becomes the result of the
// whole call.
GenTL::GC_ERROR streamEnter(const char *name);

// Ends the stream's acquisition and joins its worker, the lock released
// meanwhile; a join that another call has begun is waited for. Returns with
// the lock held and no worker.
void joinWorker(Stream &st, std::unique_lock<std::mutex> &lock) {
  // Cleared under the lock and before the notify, so that a worker that wakes finds the
  // acquisition already ended.
  st.started = false;
  st.cv.notify_all();
  st.settled.wait(lock, [&] { return !st.joining; });
  // A caller that waited above for another call's join finds the thread already moved out and has
  // nothing left to do.
  if (!st.worker.joinable()) return;
  // Moving the thread into a local leaves st.worker not joinable, so no other call can join it a
  // second time while the lock is released.
  std::thread worker = std::move(st.worker);
  st.joining = true;
  // The join has to run unlocked: a worker that needs the lock to finish would otherwise never
  // end, and the join would never return.
  lock.unlock();
  worker.join();
  lock.lock();
  st.joining = false;
  st.settled.notify_all();
}

// Closes an open stream: its worker first, then its events, buffers and
// queues. A close that another call has begun is waited for instead.
void closeStream(Stream &st, std::unique_lock<std::mutex> &lock) {
  if (st.closing) {
    st.settled.wait(lock, [&] { return !st.closing; });
    return;
  }
  // Set before joinWorker releases the lock. A DSStartAcquisition that wakes in that gap sees it
  // and refuses, so no new worker can appear on a stream that is being taken down.
  st.closing = true;
  joinWorker(st, lock);
  State &g = state();
  std::map<GenTL::EVENT_TYPE, Event *> events;
  events.swap(st.events);
  // Waiters are told before the buffers go. EventGetData tests the retired mark first and leaves
  // without looking at the stream's output queue again.
  for (auto &[type, e] : events) retireEvent(*e);
  // The live set holds bare addresses. One left behind after its buffer is freed would let a stale
  // handle pass the check in bufferOf.
  for (auto &b : st.buffers) g.live.erase(b.get());
  st.buffers.clear();
  st.input.clear();
  st.output.clear();
  st.open = false;
  // From here on streamOf no longer knows the handle, which is how calls that waited with the lock
  // released find out that the stream was closed.
  g.live.erase(&st);
  st.closing = false;
  st.settled.notify_all();
}
// Takes an event out of service. The caller must have removed it from its source's events map
// first, and must not touch it afterwards, because it may be freed here.
void retireEvent(Event &e) {
  e.retired = true;
  e.pendingKill = 1;
  e.cv.notify_all();
  // state().events owns the event, so erasing destroys it together with its condition variable.
  // With waiters still inside, that is left to the last one to leave EventGetData.
  if (e.waiters == 0) state().events.erase(e.handle);
}
}  // namespace kyrsim

namespace {

using namespace GenTL;

// Event handles: non-canonical addresses on x86-64, so that no object's
// address is ever one of them.
constexpr uintptr_t kEventHandleBase = uintptr_t(0x4556) << 48;


GC_ERROR fail(GC_ERROR code, const std::string &text) { return streamFail(code, text); }

// Answers an info query with a fixed-size value. A null buffer only asks for the size, and a
// buffer that is too small gets the needed size along with the error: with T of 8 bytes and *size
// 4, *size becomes 8. T alone sets how many bytes are written, so callers must pass a value as
// wide as the datatype they name, such as uint8_t for BOOL8.
template <class T>
GC_ERROR put(INFO_DATATYPE *type, void *buffer, size_t *size, INFO_DATATYPE t, T v) {
  if (type) *type = t;
  if (!size) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
  if (!buffer) {
    *size = sizeof(T);
    return GC_ERR_SUCCESS;
  }
  if (*size < sizeof(T)) {
    *size = sizeof(T);
    return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
  }
  // A byte copy, since the caller's buffer need not be aligned for T.
  std::memcpy(buffer, &v, sizeof(T));
  *size = sizeof(T);
  return GC_ERR_SUCCESS;
}

// Text counterpart of put, with the same size protocol. Sizes include the terminating NUL, so
// "abc" needs 4 bytes and a buffer of 3 is refused rather than cut short.
GC_ERROR putText(INFO_DATATYPE *type, void *buffer, size_t *size, const std::string &s) {
  if (type) *type = INFO_DATATYPE_STRING;
  if (!size) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
  if (!buffer) {
    *size = s.size() + 1;
    return GC_ERR_SUCCESS;
  }
  if (*size < s.size() + 1) {
    *size = s.size() + 1;
    return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
  }
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  *size = s.size() + 1;
  return GC_ERR_SUCCESS;
}

// Opens each exported call. It declares g and lock_ in the function's own scope, so the lock is
// held until the function returns, and it may appear only once per function. Calls that wait pass
// lock_ on by name.
#define ENTER(name)                                                   \
  if (GenTL::GC_ERROR enterCode_ = streamEnter(name)) return enterCode_; \
  State &g = state();                                                 \
  std::unique_lock<std::mutex> lock_(g.m);                            \
  if (!g.initialised) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib was not called")

// Turns a handle into a stream, or null. Needs the lock held.
Stream *streamOf(DS_HANDLE h) {
  State &g = state();
  // Membership is tested before the handle is dereferenced, so a stale or made-up address is never
  // read.
  if (!h || !g.live.count(h)) return nullptr;
  // The handle is a void pointer, so this cast holds only while Object sits at the very start of
  // Stream and Buffer. Adding another base class in front of it would break it.
  auto *o = static_cast<Object *>(h);
  return o->type == ObjType::Stream ? static_cast<Stream *>(o) : nullptr;
}

// Like streamOf, but a live buffer that belongs to a different stream gives null too, so one
// stream's calls cannot change another's queues.
Buffer *bufferOf(Stream &st, BUFFER_HANDLE h) {
  State &g = state();
  if (!h || !g.live.count(h)) return nullptr;
  auto *o = static_cast<Object *>(h);
  if (o->type != ObjType::Buffer) return nullptr;
  auto *b = static_cast<Buffer *>(o);
  return b->stream == &st ? b : nullptr;
}

// Shared end of both announce calls. The stream's list owns the Buffer, and the handle is its
// address, which stays the same when the list grows because only the unique_ptr moves. The buffer
// is not queued; DSQueueBuffer or DSFlushQueue does that.
GC_ERROR announce(Stream &st, uint8_t *base, size_t size, bool owned, void *priv, BUFFER_HANDLE *ph) {
  auto b = std::make_unique<Buffer>();
  b->stream = &st;
  b->base = base;
  b->size = size;
  b->owned = owned;
  b->priv = priv;
  *ph = b.get();
  state().live.insert(b.get());
  st.buffers.push_back(std::move(b));
  return GC_ERR_SUCCESS;
}

// Read from the camera's features at each query, so the answer follows a changed image format. A
// plain space gives 0.
uint64_t payloadOf(Stream &st) {
  const Space &s = st.device->remote.space;
  return s.plain ? 0 : static_cast<uint64_t>(s.getInt("PayloadSize"));
}

}  // namespace

namespace GenTL {

// Announces memory that stays the caller's: it is recorded as not owned, and DSRevokeBuffer hands
// its address back.
extern "C" GC_ERROR DSAnnounceBuffer(DS_HANDLE hDataStream, void *pBuffer, size_t iSize, void *pPrivate,
                                     BUFFER_HANDLE *phBuffer) {
  ENTER("DSAnnounceBuffer");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  if (!pBuffer || !phBuffer || iSize == 0) return fail(GC_ERR_INVALID_PARAMETER, "null buffer or size 0");
  // Compares start addresses within this stream only.
  for (auto &b : st->buffers)
    if (b->base == pBuffer) return fail(GC_ERR_RESOURCE_IN_USE, "memory already announced");
  return announce(*st, static_cast<uint8_t *>(pBuffer), iSize, false, pPrivate, phBuffer);
}

extern "C" GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void *pPrivate,
                                             BUFFER_HANDLE *phBuffer) {
  ENTER("DSAllocAndAnnounceBuffer");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  if (!phBuffer || iSize == 0) return fail(GC_ERR_INVALID_PARAMETER, "null pointer or size 0");
  // Exactly 2^31 bytes (2147483648) still passes; one byte more is refused before any allocation
  // is tried.
  if (iSize > (size_t(1) << 31)) return fail(GC_ERR_OUT_OF_MEMORY, "buffer too large");
  // The nothrow form gives null on failure, so running out of memory becomes an error code instead
  // of an exception leaving a C interface.
  auto *mem = new (std::nothrow) uint8_t[iSize];
  if (!mem) return fail(GC_ERR_OUT_OF_MEMORY, "cannot allocate buffer");
  std::memset(mem, 0, iSize);
  return announce(*st, mem, iSize, true, pPrivate, phBuffer);
}

// Puts a buffer at the end of the input queue. It must be in neither queue yet: a second entry
// would let the same memory be filled twice in a row while the consumer reads it.
extern "C" GC_ERROR DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  ENTER("DSQueueBuffer");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  Buffer *b = bufferOf(*st, hBuffer);
  if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this stream");
  if (b->state == Buffer::Input || b->state == Buffer::Output) {
    ++st->counters.refusedQueues;
    return fail(GC_ERR_RESOURCE_IN_USE, "buffer is already queued");
  }
  // Counts only buffers coming back from the consumer, not those queued for the first time or
  // after a discard.
  if (b->state == Buffer::Delivered) ++st->counters.requeued;
  b->state = Buffer::Input;
  // Whatever image the memory still holds no longer counts as new once the buffer waits to be
  // filled again.
  b->newData = false;
  st->input.push_back(b);
  st->cv.notify_all();
  return GC_ERR_SUCCESS;
}

// Withdraws a buffer and destroys its record. The handle is dead afterwards.
extern "C" GC_ERROR DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void **pBuffer, void **pPrivate) {
  ENTER("DSRevokeBuffer");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  Buffer *b = bufferOf(*st, hBuffer);
  if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this stream");
  // The queues hold raw pointers to buffers, so destroying a queued one would leave a dangling
  // entry behind.
  if (b->state == Buffer::Input || b->state == Buffer::Output)
    return fail(GC_ERR_BUSY, "buffer is queued; flush the queues first");
  // Memory allocated by the producer is reported as null, so that the caller does not try to free
  // it.
  if (pBuffer) *pBuffer = b->owned ? nullptr : b->base;
  if (pPrivate) *pPrivate = b->priv;
  g.live.erase(b);
  for (auto it = st->buffers.begin(); it != st->buffers.end(); ++it)
    if (it->get() == b) {
      st->buffers.erase(it);
      break;
    }
  return GC_ERR_SUCCESS;
}

// Moves buffers between the queues. Each case changes a buffer's state together with the list it
// is in; DSQueueBuffer and DSRevokeBuffer rely on the state alone to tell whether a buffer is
// queued.
extern "C" GC_ERROR DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  ENTER("DSFlushQueue");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  // Takes the lock along because it may give it up while waiting, hence the fresh look at the live
  // set on the next line before st is used again.
  waitForFill(*st, lock_);
  if (!g.live.count(st)) return fail(GC_ERR_INVALID_HANDLE, "the stream was closed");
  switch (iOperation) {
    // Unfilled buffers go behind those already waiting in the output queue, with newData false so
    // that the consumer can tell them from fresh images.
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
      for (Buffer *b : st->input) {
        b->state = Buffer::Output;
        b->newData = false;
        st->output.push_back(b);
      }
      st->input.clear();
      break;
    // Discarded buffers fall back to Announced: they are not filled again until queued, and
    // DSRevokeBuffer accepts them.
    case ACQ_QUEUE_OUTPUT_DISCARD:
      for (Buffer *b : st->output) b->state = Buffer::Announced;
      st->output.clear();
      break;
    // Takes every announced buffer, even one the consumer still holds, and puts them in order of
    // announcement: with buffers 1, 2, 3 and an input queue of 3, 1, the result is 1, 2, 3.
    case ACQ_QUEUE_ALL_TO_INPUT:
      st->input.clear();
      st->output.clear();
      for (auto &b : st->buffers) {
        b->state = Buffer::Input;
        st->input.push_back(b.get());
      }
      break;
    // Leaves both queues as they are and appends only the buffers that are in neither.
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
      for (auto &b : st->buffers)
        if (b->state == Buffer::Announced || b->state == Buffer::Delivered) {
          b->state = Buffer::Input;
          st->input.push_back(b.get());
        }
      break;
    case ACQ_QUEUE_ALL_DISCARD:
      for (Buffer *b : st->input) b->state = Buffer::Announced;
      for (Buffer *b : st->output) b->state = Buffer::Announced;
      st->input.clear();
      st->output.clear();
      break;
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown queue operation");
  }
  st->cv.notify_all();
  return GC_ERR_SUCCESS;
}

// Starts a worker for a limited number of frames. At least one buffer must be announced, but none
// has to be queued yet.
extern "C" GC_ERROR DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
  ENTER("DSStartAcquisition");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  if (st->closing) return fail(GC_ERR_INVALID_HANDLE, "the stream is being closed");
  // The worker of the acquisition before this one is still being joined.
  st->settled.wait(lock_, [&] { return !st->joining; });
  // The wait above releases the lock, so a close may have run or begun in between. The live set is
  // asked first, before st is read.
  if (!g.live.count(st) || st->closing) return fail(GC_ERR_INVALID_HANDLE, "the stream was closed");
  if (st->started) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition already started");
  if (st->buffers.empty()) return fail(GC_ERR_INVALID_BUFFER, "no buffers announced");
  if (iNumToAcquire == 0) return fail(GC_ERR_INVALID_PARAMETER, "nothing to acquire");
  st->started = true;
  st->toAcquire = iNumToAcquire;
  // Counts towards toAcquire for this run only, while started_count goes on across runs.
  st->acquired = 0;
  ++st->started_count;
  // The old thread object must be empty here, because assigning over a joinable std::thread ends
  // the program. joinWorker empties it by moving the thread out.
  st->worker = std::thread(streamWorker, st);
  return GC_ERR_SUCCESS;
}

// Returns once the worker has ended. The queues are left untouched, so images already in the
// output queue can still be fetched.
extern "C" GC_ERROR DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  ENTER("DSStopAcquisition");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  // Also refuses a second stop that arrives while the first is still joining, as joinWorker clears
  // started before it releases the lock.
  if (!st->started) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition is not running");
  joinWorker(*st, lock_);
  return GC_ERR_SUCCESS;
}

// Answers from the stream's counters and queues, all read under one lock. With 5 buffers
// announced, 2 in the input queue, 1 in the output queue and 2 held by the consumer, the three
// counts are 5, 2 and 1.
extern "C" GC_ERROR DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                              size_t *piSize) {
  ENTER("DSGetInfo");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  auto u64 = [&](uint64_t v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_UINT64, v); };
  auto sz = [&](size_t v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_SIZET, v); };
  auto b8 = [&](bool v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_BOOL8, uint8_t(v ? 1 : 0)); };
  switch (iInfoCmd) {
    case STREAM_INFO_ID: return putText(piType, pBuffer, piSize, st->id);
    case STREAM_INFO_NUM_DELIVERED: return u64(st->delivered);
    case STREAM_INFO_NUM_UNDERRUN: return u64(st->underruns);
    case STREAM_INFO_NUM_ANNOUNCED: return sz(st->buffers.size());
    case STREAM_INFO_NUM_QUEUED: return sz(st->input.size());
    case STREAM_INFO_NUM_AWAIT_DELIVERY: return sz(st->output.size());
    case STREAM_INFO_NUM_STARTED: return u64(st->started_count);
    case STREAM_INFO_PAYLOAD_SIZE: return sz(payloadOf(*st));
    // Turns false as soon as a stop begins, which can be before the worker has ended.
    case STREAM_INFO_IS_GRABBING: return b8(st->started);
    case STREAM_INFO_DEFINES_PAYLOADSIZE: return b8(false);
    case STREAM_INFO_TLTYPE: return putText(piType, pBuffer, piSize, st->device->cfg.tlType);
    case STREAM_INFO_NUM_CHUNKS_MAX: return sz(0);
    case STREAM_INFO_BUF_ANNOUNCE_MIN: return sz(1);
    case STREAM_INFO_BUF_ALIGNMENT: return sz(1);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown stream info command");
  }
}

// The index is a position in the list of announced buffers, not a lasting name: after buffer 0 of
// three is revoked, the former buffer 1 answers to index 0.
extern "C" GC_ERROR DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE *phBuffer) {
  ENTER("DSGetBufferID");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  if (!phBuffer) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  if (iIndex >= st->buffers.size()) return fail(GC_ERR_INVALID_INDEX, "no buffer " + std::to_string(iIndex));
  *phBuffer = st->buffers[iIndex].get();
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR DSClose(DS_HANDLE hDataStream) {
  ENTER("DSClose");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  // Checked here because closeStream would otherwise wait for the other close and this call would
  // then report success for it.
  if (st->closing) return fail(GC_ERR_INVALID_HANDLE, "the stream is being closed");
  closeStream(*st, lock_);
  return GC_ERR_SUCCESS;
}

}  // namespace GenTL

namespace {

// Buffer information of b (the producer's lock held); the part information
// of the buffer's one part answers from here where the two match.
GC_ERROR bufferInfo(Stream *st, Buffer *b, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                    size_t *piSize) {
  auto u64 = [&](uint64_t v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_UINT64, v); };
  auto sz = [&](size_t v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_SIZET, v); };
  auto b8 = [&](bool v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_BOOL8, uint8_t(v ? 1 : 0)); };
  switch (iInfoCmd) {
    case BUFFER_INFO_BASE: return put(piType, pBuffer, piSize, INFO_DATATYPE_PTR, static_cast<void *>(b->base));
    case BUFFER_INFO_SIZE: return sz(b->size);
    case BUFFER_INFO_USER_PTR: return put(piType, pBuffer, piSize, INFO_DATATYPE_PTR, b->priv);
    // Both timestamp commands give nanoseconds.
    case BUFFER_INFO_TIMESTAMP: return u64(b->timestampNs);
    case BUFFER_INFO_TIMESTAMP_NS: return u64(b->timestampNs);
    case BUFFER_INFO_NEW_DATA: return b8(b->newData);
    // A buffer handed to the consumer is in neither queue, so this is false until it is queued
    // again.
    case BUFFER_INFO_IS_QUEUED: return b8(b->state == Buffer::Input || b->state == Buffer::Output);
    case BUFFER_INFO_IS_ACQUIRING: return b8(false);
    case BUFFER_INFO_IS_INCOMPLETE: return b8(b->incomplete);
    case BUFFER_INFO_TLTYPE: return putText(piType, pBuffer, piSize, st->device->cfg.tlType);
    case BUFFER_INFO_SIZE_FILLED: return sz(b->filled);
    case BUFFER_INFO_DATA_SIZE: return sz(b->filled);
    case BUFFER_INFO_WIDTH: return sz(b->width);
    case BUFFER_INFO_HEIGHT: return sz(b->height);
    // All of these share one answer: the image starts at the first byte, has no padding and
    // reports no offset.
    case BUFFER_INFO_XOFFSET:
    case BUFFER_INFO_YOFFSET:
    case BUFFER_INFO_XPADDING:
    case BUFFER_INFO_YPADDING:
    case BUFFER_INFO_IMAGEOFFSET: return sz(0);
    case BUFFER_INFO_FRAMEID: return u64(b->frameId);
    // A buffer flushed to the output queue before it was ever filled is told apart here by its
    // zero fill count.
    case BUFFER_INFO_IMAGEPRESENT: return b8(b->filled > 0);
    case BUFFER_INFO_PAYLOADTYPE: return sz(PAYLOAD_TYPE_IMAGE);
    case BUFFER_INFO_PIXELFORMAT: return u64(static_cast<uint64_t>(b->pixelFormat));
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return u64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return sz(b->deliveredHeight);
    case BUFFER_INFO_PIXEL_ENDIANNESS: return put(piType, pBuffer, piSize, INFO_DATATYPE_INT32, int32_t(PIXELENDIANNESS_LITTLE));
    case BUFFER_INFO_CONTAINS_CHUNKDATA: return b8(false);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown buffer info command");
  }
}

}  // namespace

namespace GenTL {

extern "C" GC_ERROR DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                    INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) {
  ENTER("DSGetBufferInfo");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  Buffer *b = bufferOf(*st, hBuffer);
  if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this stream");
  return bufferInfo(st, b, iInfoCmd, piType, pBuffer, piSize);
}

// Every buffer carries one part: the 2D image its buffer information
// describes.
extern "C" GC_ERROR DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t *piNumParts) {
  ENTER("DSGetNumBufferParts");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  Buffer *b = bufferOf(*st, hBuffer);
  if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this stream");
  if (!piNumParts) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  *piNumParts = 1;
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                        BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                                        size_t *piSize) {
  ENTER("DSGetBufferPartInfo");
  Stream *st = streamOf(hDataStream);
  if (!st) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  Buffer *b = bufferOf(*st, hBuffer);
  if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this stream");
  if (iPartIndex >= 1)
    return fail(GC_ERR_INVALID_INDEX, "no part " + std::to_string(iPartIndex) + ": the buffer has one part");
  // Forwards to bufferInfo, so the part and its buffer cannot give different answers.
  auto same = [&](BUFFER_INFO_CMD cmd) { return bufferInfo(st, b, cmd, piType, pBuffer, piSize); };
  auto u64 = [&](uint64_t v) { return put(piType, pBuffer, piSize, INFO_DATATYPE_UINT64, v); };
  switch (iInfoCmd) {
    case BUFFER_PART_INFO_BASE: return same(BUFFER_INFO_BASE);
    case BUFFER_PART_INFO_DATA_SIZE: return same(BUFFER_INFO_DATA_SIZE);
    // Has no counterpart among the buffer commands, so it is answered on the spot.
    case BUFFER_PART_INFO_DATA_TYPE:
      return put(piType, pBuffer, piSize, INFO_DATATYPE_SIZET, size_t(PART_DATATYPE_2D_IMAGE));
    case BUFFER_PART_INFO_DATA_FORMAT: return same(BUFFER_INFO_PIXELFORMAT);
    case BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE: return same(BUFFER_INFO_PIXELFORMAT_NAMESPACE);
    case BUFFER_PART_INFO_WIDTH: return same(BUFFER_INFO_WIDTH);
    case BUFFER_PART_INFO_HEIGHT: return same(BUFFER_INFO_HEIGHT);
    case BUFFER_PART_INFO_XOFFSET: return same(BUFFER_INFO_XOFFSET);
    case BUFFER_PART_INFO_YOFFSET: return same(BUFFER_INFO_YOFFSET);
    case BUFFER_PART_INFO_XPADDING: return same(BUFFER_INFO_XPADDING);
    case BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT: return same(BUFFER_INFO_DELIVERED_IMAGEHEIGHT);
    // One source, one region, one purpose.
    case BUFFER_PART_INFO_SOURCE_ID:
    case BUFFER_PART_INFO_REGION_ID:
    case BUFFER_PART_INFO_DATA_PURPOSE_ID: return u64(0);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown buffer part info command");
  }
}

// Consistent with bufferInfo, which reports that no buffer contains chunk data. The output
// arguments are left as they were.
extern "C" GC_ERROR DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA *pChunkData,
                                         size_t *piNumChunks) {
  ENTER("DSGetBufferChunkData");
  return fail(GC_ERR_NOT_AVAILABLE, "no chunk data");
}

extern "C" GC_ERROR DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE *phDevice) {
  ENTER("DSGetParentDev");
  Stream *st = streamOf(hDataStream);
  if (!st || !phDevice) return fail(GC_ERR_INVALID_HANDLE, "not a stream handle");
  *phDevice = st->device;
  return GC_ERR_SUCCESS;
}

// ----------------------------------------------------------------- events

extern "C" GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE *phEvent) {
  ENTER("GCRegisterEvent");
  if (!hEventSrc || !g.live.count(hEventSrc)) return fail(GC_ERR_INVALID_HANDLE, "not an event source");
  auto *o = static_cast<Object *>(hEventSrc);
  if (!phEvent) return fail(GC_ERR_INVALID_PARAMETER, "null pointer");
  // A buffer is a live object too, but it is no event source, so the source types are listed.
  const bool module = o->type == ObjType::System || o->type == ObjType::Interface || o->type == ObjType::Device ||
                      o->type == ObjType::Stream;
  bool ok = false;
  if (iEventID == EVENT_NEW_BUFFER) ok = o->type == ObjType::Stream;
  if (iEventID == EVENT_ERROR || iEventID == EVENT_MODULE) ok = module;
  if (!ok) return fail(GC_ERR_NOT_IMPLEMENTED, "event type not offered by this module");
  // One event per type and source: a second registration must wait until the first is
  // unregistered.
  if (o->events.count(iEventID)) return fail(GC_ERR_RESOURCE_IN_USE, "event already registered");
  auto e = std::make_unique<Event>();
  e->source = o;
  e->kind = iEventID;
  if (o->type == ObjType::Stream) e->stream = static_cast<Stream *>(o);
  // The handle is a running number on top of the base, not an address: a count of 3 gives
  // 0x4556000000000003. An address could be handed out again by the allocator, and an old handle
  // would then reach a newer event.
  e->handle = reinterpret_cast<const void *>(kEventHandleBase + ++g.eventsRegistered);
  // The source keeps a bare pointer for finding the event; the map in g.events below becomes its
  // owner.
  o->events[iEventID] = e.get();
  *phEvent = const_cast<void *>(e->handle);
  g.events.emplace(e->handle, std::move(e));
  return GC_ERR_SUCCESS;
}

extern "C" GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  ENTER("GCUnregisterEvent");
  if (!hEventSrc || !g.live.count(hEventSrc)) return fail(GC_ERR_INVALID_HANDLE, "not an event source");
  auto *o = static_cast<Object *>(hEventSrc);
  auto it = o->events.find(iEventID);
  if (it == o->events.end()) return fail(GC_ERR_NOT_AVAILABLE, "event not registered");
  Event *e = it->second;
  // Removed from the source before retiring, since retireEvent may free the event and the source
  // would be left with a dangling pointer.
  o->events.erase(it);
  retireEvent(*e);
  return GC_ERR_SUCCESS;
}

// Finds an event by its handle. One that is retired but kept for its waiters counts as unknown, so
// no new wait can join them.
static Event *eventOf(EVENT_HANDLE h) {
  State &g = state();
  auto it = g.events.find(h);
  return it != g.events.end() && !it->second->retired ? it->second.get() : nullptr;
}

// Fetches the next item, waiting for it if need be. The order of the checks matters: an
// unregistered event comes first, then a time-out, then a kill, and only then data. A call with a
// null pBuffer, made to learn the size, waits in the same way.
extern "C" GC_ERROR EventGetData(EVENT_HANDLE hEvent, void *pBuffer, size_t *piSize, uint64_t iTimeout) {
  ENTER("EventGetData");
  Event *e = eventOf(hEvent);
  if (!e) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  if (!piSize) return fail(GC_ERR_INVALID_PARAMETER, "null size pointer");
  // The cap of 2^40 ms, about 34 years, keeps the deadline within range: counted in nanoseconds it
  // is about 1.1e18, while a signed 64-bit count ends near 9.2e18. A time-out of 0 makes the
  // deadline now, so the call only looks.
  const bool infinite = iTimeout == GENTL_INFINITE;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(infinite ? 0 : std::min<uint64_t>(iTimeout, 1ull << 40));
  auto ready = [&] {
    if (e->pendingKill || e->retired) return true;
    // An event tied to a stream has its data in the stream's output queue, others in their own
    // queue.
    return e->stream ? !e->stream->output.empty() : !e->queue.empty();
  };
  if (!ready()) {
    // While the lock is released the event may be retired; it stays until
    // every wait inside it has left.
    ++e->waiters;
    bool timedOut = false;
    // Looping covers spurious wake-ups and the case where another waiter took the item first.
    while (!ready() && !timedOut) {
      if (infinite) {
        e->cv.wait(lock_);
      } else {
        // Data that arrives just as the time runs out is still delivered, because ready is asked
        // once more.
        timedOut = e->cv.wait_until(lock_, deadline) == std::cv_status::timeout && !ready();
      }
    }
    --e->waiters;
    if (e->retired) {
      // The last waiter frees the event, completing what retireEvent put off. From here e must not
      // be used.
      if (e->waiters == 0) g.events.erase(hEvent);
      return fail(GC_ERR_ABORT, "the event was unregistered during the wait");
    }
    if (timedOut) return fail(GC_ERR_TIMEOUT, "no event data within the time-out");
  }
  // A kill is used up by one call. With two waiters, the first to wake reports the abort and the
  // other goes on waiting.
  if (e->pendingKill) {
    e->pendingKill = 0;
    return fail(GC_ERR_ABORT, "the wait was killed");
  }
  if (e->stream) {
    // The buffer stays at the front of the queue, so the caller can repeat the call with enough
    // room and lose nothing.
    if (!pBuffer || *piSize < sizeof(EVENT_NEW_BUFFER_DATA)) {
      *piSize = sizeof(EVENT_NEW_BUFFER_DATA);
      return fail(GC_ERR_BUFFER_TOO_SMALL, "event data needs 16 bytes");
    }
    Buffer *b = e->stream->output.front();
    e->stream->output.pop_front();
    // The consumer holds the buffer from now on, and it is not filled again until it is put back
    // in the input queue.
    b->state = Buffer::Delivered;
    ++e->stream->counters.handedOut;
    EVENT_NEW_BUFFER_DATA data{b, b->priv};
    std::memcpy(pBuffer, &data, sizeof data);
    *piSize = sizeof data;
    return GC_ERR_SUCCESS;
  }
  auto &front = e->queue.front();
  // An entry is handed over whole or not at all, and is removed only after the copy.
  if (!pBuffer || *piSize < front.size()) {
    *piSize = front.size();
    return fail(GC_ERR_BUFFER_TOO_SMALL, "event data buffer too small");
  }
  std::memcpy(pBuffer, front.data(), front.size());
  *piSize = front.size();
  e->queue.pop_front();
  return GC_ERR_SUCCESS;
}

// Takes apart data that EventGetData returned earlier. It works on the caller's copy and leaves
// the queues alone; the event only tells which layout to expect.
extern "C" GC_ERROR EventGetDataInfo(EVENT_HANDLE hEvent, const void *pInBuffer, size_t iInSize,
                                     EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pOutBuffer,
                                     size_t *piOutSize) {
  ENTER("EventGetDataInfo");
  Event *e = eventOf(hEvent);
  if (!e) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  if (!pInBuffer) return fail(GC_ERR_INVALID_PARAMETER, "no event data");
  if (e->stream) {
    if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) return fail(GC_ERR_INVALID_PARAMETER, "event data too short");
    EVENT_NEW_BUFFER_DATA d;
    // Copied out first, as the caller's bytes may not be aligned for the structure.
    std::memcpy(&d, pInBuffer, sizeof d);
    if (iInfoCmd == EVENT_DATA_ID) return put(piType, pOutBuffer, piOutSize, INFO_DATATYPE_PTR, d.BufferHandle);
    if (iInfoCmd == EVENT_DATA_VALUE) return put(piType, pOutBuffer, piOutSize, INFO_DATATYPE_PTR, d.pUserPointer);
    return fail(GC_ERR_NOT_IMPLEMENTED, "unknown event data command");
  }
  // The layout is an 8-byte id followed by text, so 9 bytes is the least that holds any text
  // field.
  if (iInSize < 9) return fail(GC_ERR_INVALID_PARAMETER, "event data too short");
  const auto *in = static_cast<const uint8_t *>(pInBuffer);
  uint64_t id = 0;
  // The lowest byte comes first whatever the host's byte order: 02 01 followed by six zeros gives
  // 0x0102, or 258.
  for (int i = 0; i < 8; ++i) id |= uint64_t(in[i]) << (8 * i);
  // Ends at the first NUL or at the end of the input, so text without a terminator is not read
  // past its buffer.
  std::string text(reinterpret_cast<const char *>(in + 8), strnlen(reinterpret_cast<const char *>(in + 8), iInSize - 8));
  switch (iInfoCmd) {
    case EVENT_DATA_ID:
      // Error codes are negative 32-bit numbers, and the cast takes the low half of the id:
      // 0xFFFFFC17 becomes -1001. Other events give the id as decimal text.
      if (e->kind == EVENT_ERROR)
        return put(piType, pOutBuffer, piOutSize, INFO_DATATYPE_INT32, static_cast<int32_t>(id));
      return putText(piType, pOutBuffer, piOutSize, std::to_string(id));
    case EVENT_DATA_VALUE: return putText(piType, pOutBuffer, piOutSize, text);
    case EVENT_DATA_NUMID: return put(piType, pOutBuffer, piOutSize, INFO_DATATYPE_UINT64, id);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown event data command");
  }
}

extern "C" GC_ERROR EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                                 size_t *piSize) {
  ENTER("EventGetInfo");
  Event *e = eventOf(hEvent);
  if (!e) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  switch (iInfoCmd) {
    case EVENT_EVENT_TYPE: return put(piType, pBuffer, piSize, INFO_DATATYPE_INT32, e->kind);
    case EVENT_NUM_IN_QUEUE:
      return put(piType, pBuffer, piSize, INFO_DATATYPE_SIZET,
                 static_cast<size_t>(e->stream ? e->stream->output.size() : e->queue.size()));
    case EVENT_NUM_FIRED: return put(piType, pBuffer, piSize, INFO_DATATYPE_UINT64, e->fired);
    // For events not tied to a stream this is the 8-byte id plus up to 1024 bytes of text, 1032 in
    // all.
    case EVENT_SIZE_MAX:
      return put(piType, pBuffer, piSize, INFO_DATATYPE_SIZET,
                 static_cast<size_t>(e->stream ? sizeof(EVENT_NEW_BUFFER_DATA) : 8 + 1024));
    case EVENT_INFO_DATA_SIZE_MAX: return put(piType, pBuffer, piSize, INFO_DATATYPE_SIZET, size_t(1024));
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "unknown event info command");
  }
}

// Drops pending data. For a stream's event that empties the output queue as
// ACQ_QUEUE_OUTPUT_DISCARD does, so these buffers have to be queued again before they can be
// filled. A pending kill stays.
extern "C" GC_ERROR EventFlush(EVENT_HANDLE hEvent) {
  ENTER("EventFlush");
  Event *e = eventOf(hEvent);
  if (!e) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  if (e->stream) {
    for (Buffer *b : e->stream->output) b->state = Buffer::Announced;
    e->stream->output.clear();
  } else {
    e->queue.clear();
  }
  return GC_ERR_SUCCESS;
}

// The mark stays set until a call uses it up, so a kill sent while nobody waits aborts the next
// EventGetData, even if data is there. Several kills before that count as one.
extern "C" GC_ERROR EventKill(EVENT_HANDLE hEvent) {
  ENTER("EventKill");
  Event *e = eventOf(hEvent);
  if (!e) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  e->pendingKill = 1;
  e->cv.notify_all();
  return GC_ERR_SUCCESS;
}

}  // namespace GenTL
