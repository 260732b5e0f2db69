#pragma once
#include "Model.h"

namespace kyrsim {

FaultConfig currentFaults();
uint32_t fileChecksum(const std::vector<uint8_t> &data);
void pushEvent(Event &e, uint64_t id, const std::string &text);
// Ends an event's registration (its source has already forgotten it): the
// waits inside it end, and it is freed at once or, when waits are still
// inside, by the last of them to leave. `e` is not to be used afterwards.
void retireEvent(Event &e);
void setupSystem(System &s, const Config &c);
void setupInterface(Interface &i);
void setupDevice(Device &d);
void resetCamera(Device &d);
// The ramp test pattern: byte (s + j) mod 256 for pixel j of every line.
void fillFrame(uint8_t *dst, uint32_t width, uint32_t height, int64_t pixelFormat, uint64_t frameId,
               int64_t pattern);
void streamWorker(Stream *stream);
// Waits, the lock released meanwhile, until the stream's generator no longer
// writes into a queued buffer; the generator takes no new buffer until then.
void waitForFill(Stream &stream, std::unique_lock<std::mutex> &lock);

}  // namespace kyrsim
