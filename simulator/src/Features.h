// Feature tables of the simulated camera and of the producer's own modules,
// and the device description generated from them. The tables are the one
// place where a feature, its register address and its layout are defined:
// the description XML and the register logic both read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kyrsim {

enum class Kind { Integer, Float, Boolean, Enumeration, Command, String, Register, FloatFormula };
enum class Access { RO, RW, WO };

struct EnumEntryDef {
  std::string name;
  int64_t value;
  bool available = true;
  std::string displayName{};  // empty: the name
  std::string tooltip{};
};

struct FeatureDef {
  std::string name;
  std::string category;
  Kind kind = Kind::Integer;
  Access access = Access::RW;
  uint64_t address = 0;
  uint32_t length = 4;
  int64_t min = 0, max = 0xFFFFFFFF, inc = 1, defInt = 0;
  double fmin = 0, fmax = 0, defFloat = 0;
  std::string defString;
  std::vector<EnumEntryDef> entries;
  std::string unit, representation, notation;  // notation: Automatic, Fixed, Scientific
  int precision = -1;
  std::string visibility = "Beginner";
  std::string tooltip;
  unsigned pollingMs = 0;
  std::string lockedBy;                  // pIsLocked
  std::vector<std::string> selected;     // pSelected (on a selector)
  std::vector<std::string> invalidators; // pInvalidator on the register
  // Boolean held in one bit of a shared register, numbered from the least
  // significant end of the register's value in either byte order (the
  // description renumbers it the way GenApi counts for a big-endian device).
  int bit = -1;
  std::string formula;                   // FloatFormula: formula over one variable
  std::string formulaVar;                // FloatFormula: the variable's node
  bool volatileValue = false;            // register not cachable
  // Selectors whose entries each keep a value of their own for this feature
  // (the register shows the value of the current entries).
  std::vector<std::string> selectedBy;
  bool streamable = false;  // a setting that hosts save and restore
};

struct CategoryDef {
  std::string name;
  std::string parent;  // empty for Root itself
};

struct ModuleModel {
  std::string portName;
  std::vector<CategoryDef> categories;
  std::vector<FeatureDef> features;
  // The feature of that name, or null. Uses the name index while it matches
  // the list (see index()), else goes through the list.
  const FeatureDef *find(std::string_view name) const;
  // Indexes the features by name, once the list is complete: a frame asks
  // for several of them under the producer's lock.
  void index();

 private:
  std::map<std::string, size_t, std::less<>> byName_;
};

// Fixed registers of the camera.
constexpr uint64_t kAcquisitionStopReg = 0xAA00;
constexpr uint64_t kMaintenanceReg = 0xA3E4;
constexpr uint64_t kIndirectWriteAddressReg = 0xA184;
constexpr uint64_t kIndirectWriteDataReg = 0xA188;
constexpr uint64_t kIndirectReadAddressReg = 0xA18C;
constexpr uint64_t kIndirectReadDataReg = 0xA190;
// Where the descriptions are served in every port's address space.
constexpr uint64_t kXmlAddress = 0xFF000000;
constexpr uint64_t kZipAddress = 0xFE000000;
// File access buffer of the camera (its length is a device setting).
constexpr uint64_t kFileAccessBufferReg = 0x100000;
// The largest file the device stores; "FileAccessOffset" reaches no further.
constexpr uint64_t kMaxFileBytes = uint64_t(64) << 20;

// Pixel formats (PFNC) the camera offers.
constexpr int64_t kMono8 = 0x01080001, kMono10 = 0x01100003, kMono12 = 0x01100005, kMono16 = 0x01100007;
constexpr int64_t kBayerGR8 = 0x01080008, kBayerRG8 = 0x01080009, kBayerGB8 = 0x0108000A, kBayerBG8 = 0x0108000B;
constexpr int64_t kBayerGR12 = 0x01100010, kBayerRG12 = 0x01100011, kBayerGB12 = 0x01100012,
                  kBayerBG12 = 0x01100013;
constexpr int64_t kRGB8 = 0x02180014;

unsigned bitsPerPixel(int64_t pfnc);  // storage bits (8, 16 or 24)
unsigned dataBits(int64_t pfnc);      // significant bits per channel

struct CameraOptions {
  int64_t sensorWidth = 4096;
  uint32_t fileAccessBufferSize = 512;
  std::vector<std::string> files;  // entries of FileSelector
};
std::vector<std::string> defaultFiles();
ModuleModel cameraModel(const CameraOptions &options);
const ModuleModel &systemModel();
const ModuleModel &interfaceModel();
const ModuleModel &localDeviceModel();
const ModuleModel &streamModel();

struct DescriptionInfo {
  std::string vendor = "Velmarinth";
  std::string model = "VLS-4K-Mono";
  std::string tooltip = "Simulated line-scan camera";
  bool bigEndian = false;
};

// The GenICam description (schema 1.1) of a model; a pure function of it.
std::string buildDescription(const ModuleModel &model, const DescriptionInfo &info);

}  // namespace kyrsim
