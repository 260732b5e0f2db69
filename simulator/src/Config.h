// Settings of the simulated producer, read from a JSON file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kyrsim {

// The largest configuration file and camera description the producer reads.
constexpr uint64_t kLargestConfigFile = uint64_t(4) << 20;
constexpr uint64_t kLargestDescriptionFile = uint64_t(64) << 20;

struct DeviceConfig {
  std::string id, vendor = "Velmarinth", model = "VLS-4K-Mono", serial = "VS21000001", userName = "LineCam",
                  version = "1.0", displayName, tlType = "GEV";
  int32_t accessStatus = 1;  // DEVICE_ACCESS_STATUS_READWRITE
  bool bigEndian = false;
  std::string descriptionFile;        // served instead of the built-in description
  std::vector<std::string> urls;      // "xml", "zip" or a literal URL
  uint32_t streams = 1;
  int64_t sensorWidth = 4096;
  uint32_t fileAccessBufferSize = 512;
  std::vector<std::string> files;     // FileSelector entries (empty: the default list)
  bool linkDown = false;
};

struct InterfaceConfig {
  std::string id, displayName, tlType = "GEV";
  std::vector<DeviceConfig> devices;
};

struct FaultConfig {
  std::map<std::string, int32_t> fail;   // GenTL function name -> error code
  std::map<std::string, uint32_t> delayMs;  // function name (or "*") -> delay
  bool stopNeverClears = false;
  uint32_t stopBusyReads = 2;   // reads of AcquisitionStopReg that give 1 after a stop
  uint32_t incompleteEvery = 0; // every n-th frame incomplete
  uint32_t underrunEvery = 0;   // every n-th frame lost
  uint32_t wrongHeightEvery = 0;// every n-th frame delivered with half the height
  // File store.
  int32_t fileFailAtChunk = -1;     // Failure status from this write chunk on
  int32_t fileFatalAtChunk = -1;    // FatalError status from this read chunk on
  bool fileWrongChecksum = false;   // device checksum off by one
  bool fileChecksumReadFails = false;
  bool fileWrongResult = false;     // FileOperationResult one less than moved
  uint32_t fileBusyReads = 0;       // FileOperationExecute reads 1 this often after each execution
  bool fileHang = false;            // FileOperationExecute never completes
  // Flat-field tables.
  bool lutSingleTable = false;      // "LUTSelector" refuses the second tables
  bool lutEnableRefused = false;    // "LUTEnable" refuses writes
  bool calibrationModeRefused = false;  // "ImageCalibrationMode" refuses writes
};

struct Config {
  std::string source;  // file the settings came from, or empty for built-in
  std::string tlId, tlVendor = "Velmarinth", tlModel = "KYRSim", tlVersion = "1.0.0", tlName, tlDisplayName,
                    tlType = "GEV", tlPath;
  std::vector<InterfaceConfig> interfaces;
  FaultConfig faults;
};

// The built-in configuration for a producer file at libraryPath.
Config defaultConfig(const std::string &libraryPath);
// Reads a configuration file; throws std::runtime_error with a clear text.
Config loadConfig(const std::string &file, const std::string &libraryPath);
// Parses configuration text; baseDir resolves relative file names.
Config parseConfig(const std::string &text, const std::string &origin, const std::string &baseDir,
                   const std::string &libraryPath);

}  // namespace kyrsim
