// The recording functions offered when the producer poses as the recording
// transport layer ("selvane_producer.cti"). Results: 0 success, negative
// errors: -1 catalogue not open, -2 no such recording or no more images,
// -3 catalogue needs cleaning up (recording while open), -4 bad argument,
// -5 the producer does not pose as the recording transport layer.
#include <cstring>

#include "Camera.h"

using namespace kyrsim;

#define RECORDING_API extern "C" __attribute__((visibility("default")))

namespace kyrsim {
GenTL::GC_ERROR streamEnter(const char *name);
}

namespace {

constexpr uint64_t kTotalSpace = 512ull << 30;

bool posing() { return state().cfg.tlId.find("selvane_producer.cti") != std::string::npos; }

// Must be a function's first statement, as it declares `g` and holds the lock until that function
// returns. streamEnter runs before the lock is taken and its non-zero code goes back to the caller
// unchanged. An uninitialised producer also gets -5.
#define RECORDING_ENTER(name)                                       \
  if (GenTL::GC_ERROR enterCode_ = streamEnter(name)) return enterCode_; \
  State &g = state();                                              \
  std::lock_guard<std::mutex> lock_(g.m);                          \
  if (!g.initialised || !posing()) return -5

// The first factor is widened so that the whole product is 64-bit: 1000 frames of 1920 x 1080 at
// 24 bits are 6,220,800,000 bytes, more than 32 bits hold.
uint64_t recordBytes(const Recording &r) {
  return uint64_t(r.frames) * r.width * r.height * (bitsPerPixel(r.pixelFormat) / 8);
}

void fillInfo(const State &g, selvaneRecordsInfo *info) {
  uint64_t used = 0;
  for (const auto &r : g.recordings) used += recordBytes(r);
  std::memset(info, 0, sizeof *info);
  info->totalSpace = kTotalSpace;
  // Both values are unsigned, so a catalogue larger than the total must be caught before the
  // subtraction, which would wrap to a huge number.
  info->freeSpace = used > kTotalSpace ? 0 : kTotalSpace - used;
  info->recordCount = static_cast<uint32_t>(g.recordings.size());
  info->selectedRecord = g.selected;
  std::snprintf(info->catalogueName, sizeof info->catalogueName, "%s", "KYRSim catalogue");
}

// The caller holds the state lock. These device flags are the sole mark of a running recording:
// selvaneStopRecording looks at them to tell whether there is one to end.
void setRecording(bool on) {
  for (auto &i : state().interfaces)
    for (auto &d : i->devices) d->recording = on;
}

}  // namespace

RECORDING_API int32_t selvaneStartRecording() {
  RECORDING_ENTER("selvaneStartRecording");
  // Refused before `current` is touched, so the error changes nothing.
  if (g.catalogueOpen) return -3;
  g.current = Recording{};
  // The rate is copied at the start: a later selvaneSetFrameRate counts only for recordings
  // started after it.
  g.current.frameRate = g.frameRate;
  g.current.name = "Recording " + std::to_string(g.recordings.size() + 1);
  setRecording(true);
  return 0;
}

RECORDING_API int32_t selvaneStopRecording() {
  RECORDING_ENTER("selvaneStopRecording");
  bool any = false;
  for (auto &i : g.interfaces)
    for (auto &d : i->devices) any = any || d->recording;
  if (!any) return -2;
  setRecording(false);
  // The recording enters the catalogue only here, at its end. A second stop finds the flags
  // cleared, returns -2 and adds no duplicate.
  g.recordings.push_back(g.current);
  return 0;
}

RECORDING_API int32_t selvaneOpenRecordings(selvaneRecordsInfo *info) {
  RECORDING_ENTER("selvaneOpenRecordings");
  if (!info) return -4;
  g.catalogueOpen = true;
  fillInfo(g, info);
  return 0;
}

RECORDING_API int32_t selvaneCloseRecordings() {
  RECORDING_ENTER("selvaneCloseRecordings");
  if (!g.catalogueOpen) return -1;
  g.catalogueOpen = false;
  // No stored recording has this index, so after reopening a read returns -2 until one is
  // selected.
  g.selected = 0xFFFFFFFF;
  return 0;
}

RECORDING_API int32_t selvaneClearAllRecordings() {
  RECORDING_ENTER("selvaneClearAllRecordings");
  g.recordings.clear();
  g.selected = 0xFFFFFFFF;
  return 0;
}

RECORDING_API int32_t selvaneGetRecordingData(uint32_t index, selvaneRecordData *data) {
  RECORDING_ENTER("selvaneGetRecordingData");
  if (!data) return -4;
  if (!g.catalogueOpen) return -1;
  if (index >= g.recordings.size()) return -2;
  const Recording &r = g.recordings[index];
  std::memset(data, 0, sizeof *data);
  data->index = index;
  data->frameCount = r.frames;
  data->width = r.width;
  data->height = r.height;
  data->pixelFormat = static_cast<uint32_t>(r.pixelFormat);
  data->frameRate = r.frameRate;
  data->sizeBytes = recordBytes(r);
  std::snprintf(data->name, sizeof data->name, "%s", r.name.c_str());
  return 0;
}

RECORDING_API int32_t selvaneSelectRecording(uint32_t index) {
  RECORDING_ENTER("selvaneSelectRecording");
  if (!g.catalogueOpen) return -1;
  if (index >= g.recordings.size()) return -2;
  g.selected = index;
  // Selecting rewinds, also when the same recording is selected again.
  g.readPos = 0;
  return 0;
}

RECORDING_API int32_t selvaneReadRecording(selvaneRecordImage *image) {
  RECORDING_ENTER("selvaneReadRecording");
  if (!image) return -4;
  if (!g.catalogueOpen) return -1;
  // Covers both no selection (0xFFFFFFFF) and an emptied catalogue.
  if (g.selected >= g.recordings.size()) return -2;
  const Recording &r = g.recordings[g.selected];
  if (g.readPos >= r.frames) return -2;
  std::memset(image, 0, sizeof *image);
  const uint64_t size = uint64_t(r.width) * r.height * (bitsPerPixel(r.pixelFormat) / 8);
  // The caller owns these bytes and gives them back through selvaneFreeRecordImage, whose delete[]
  // matches this new[]. An empty image still gets one byte, so `data` is not null on success.
  image->data = new uint8_t[size ? size : 1];
  fillFrame(image->data, r.width, r.height, r.pixelFormat, g.readPos + 1, 2);
  image->size = size;
  image->width = r.width;
  image->height = r.height;
  image->pixelFormat = static_cast<uint32_t>(r.pixelFormat);
  // The generator gets a number counted from 1, the caller an index counted from 0: the first read
  // passes 1 and reports 0. The position moves on only once the image is complete.
  image->frameIndex = g.readPos++;
  return 0;
}

RECORDING_API int32_t selvaneFreeRecordImage(selvaneRecordImage *image) {
  RECORDING_ENTER("selvaneFreeRecordImage");
  if (!image) return -4;
  delete[] image->data;
  // With the pointer cleared, a second call on the same struct deletes null, which does nothing.
  image->data = nullptr;
  image->size = 0;
  return 0;
}

RECORDING_API bool selvaneIsRecordingAvailable() {
  // RECORDING_ENTER does not fit here: its non-zero error codes would turn into true in a bool
  // result.
  if (streamEnter("selvaneIsRecordingAvailable")) return false;
  State &g = state();
  std::lock_guard<std::mutex> lock(g.m);
  return g.initialised && posing() && !g.recordings.empty();
}

RECORDING_API int32_t selvaneGetRecordsInfo(selvaneRecordsInfo *info) {
  RECORDING_ENTER("selvaneGetRecordsInfo");
  if (!info) return -4;
  fillInfo(g, info);
  return 0;
}

#ifndef KYRSIM_WITHOUT_SET_FRAME_RATE
RECORDING_API int32_t selvaneSetFrameRate(uint32_t rate) {
  RECORDING_ENTER("selvaneSetFrameRate");
  // Valid rates are 1 to 100000; a refused one leaves the previous rate in place.
  if (rate == 0 || rate > 100000) return -4;
  g.frameRate = rate;
  return 0;
}
#endif

RECORDING_API int32_t selvaneSetRGBConversionEnabled(bool enabled) {
  RECORDING_ENTER("selvaneSetRGBConversionEnabled");
  g.rgbConversion = enabled;
  return 0;
}
