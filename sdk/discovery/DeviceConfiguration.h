// Producers and devices that get special handling, and the hooks that apply
// their settings at fixed moments of a device's life.
//
// Hooks for the data-stream code: once kyrCreateDataStream has stored a new
// stream under its handle, it calls afterDataStreamOpen(device, stream)
// (before any buffer is announced); once every buffer of the stream is
// announced and queued, it calls afterBufferCreation(stream). Both results
// are informational; they never fail the stream creation.
#pragma once

#include "kyrTypes.h"

#include <memory>

namespace GenTLCpp {
class GenTLProducer;
}

namespace KYR {

enum KnownTL : int {
    S2i = 0,     // the Sensor to Image GigE Vision producer
    Kithara = 1, // a Kithara producer
    Selvane = 2, // the recording producer
};

enum KnownDevice : int {
    Tiravel = 0, // model name contains the line word
    Swir = 1,    // model name contains "SWIR"
};

// The producer's lower-cased TL id equals "gevtls2i.cti".
bool isS2iTL(const std::shared_ptr<GenTLCpp::GenTLProducer>& producer);
// The outcome of the exported producer test of that kind, false when it fails.
bool isKnownTL(kyrHandle device, KnownTL which);
bool isAnyKnownTL(kyrHandle device);
bool isKnownDevice(kyrHandle device, KnownDevice which);
bool isMikrotronDevice(const kyrDeviceInfo& record);

// Hooks around the device open (kyrOpenDevice) and the stream creation
// (kyrCreateDataStream).
kyrErr beforeDeviceOpen(const kyrDeviceInfo& record);
kyrErr afterDeviceOpen(kyrHandle device);
kyrErr afterDataStreamOpen(kyrHandle device, kyrHandle stream); // applies ./kyrconfig.json
kyrErr afterBufferCreation(kyrHandle stream);

} // namespace KYR
