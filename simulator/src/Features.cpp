/*
 * Describes the simulated camera and the host-side system, interface, device and stream modules as
 * tables of features with register addresses, and turns such a table into a GenApi XML
 * description. Small builder functions fill one FeatureDef per feature; the model functions
 * collect them with their categories in a ModuleModel. cameraModel() adds its base features first,
 * then the plug-in and program groups, and at the end marks which settings are streamable, so
 * features pushed after that step would miss the mark. buildDescription() walks a finished model
 * and writes the category tree, a node per feature and, for most kinds, a second node for the
 * register behind it. Features refer to each other by name alone (selectors, invalidators, locks,
 * formula variables), and these names go into the XML unchecked.
 */
#include "Features.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <tuple>

namespace kyrsim {

// Uses the name index when it has as many entries as there are features, otherwise scans the list.
// Equal sizes are taken to mean that the index is current, so a name missing from it is reported
// as not found without a scan. A hit whose slot now holds another name falls through to the scan.
// With duplicate names the index stays smaller than the list, so the scan runs and the first match
// wins. The pointer refers into `features` and becomes invalid when that vector reallocates.
const FeatureDef *ModuleModel::find(std::string_view name) const {
  if (byName_.size() == features.size()) {
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    if (it->second < features.size() && features[it->second].name == name) return &features[it->second];
  }
  for (const auto &f : features)
    if (f.name == name) return &f;
  return nullptr;
}

// Has to run again after features are added, removed or renamed. emplace() keeps the first
// position of a repeated name, which is the same feature the scan in find() would return. The
// model functions below do not call it, so find() scans their result until index() has run.
void ModuleModel::index() {
  byName_.clear();
  for (size_t i = 0; i < features.size(); ++i) byName_.emplace(features[i].name, i);
}

// Takes bits 16 to 23 of the pixel format code, where the PFNC layout keeps the bits a pixel
// occupies in memory. For example 0x01100005 gives 0x10, that is 16 bits, although that format
// carries only 12 bits of data; dataBits() gives the latter figure.
unsigned bitsPerPixel(int64_t pfnc) { return static_cast<unsigned>((pfnc >> 16) & 0xFF); }

// Significant bits of one sample, not of the whole pixel: RGB8 falls to the default and gives 8
// per component. A code not listed here also gives 8, so a new format with deeper samples needs
// its own case.
unsigned dataBits(int64_t pfnc) {
  switch (pfnc) {
    case kMono10: return 10;
    case kMono12:
    case kBayerGR12:
    case kBayerRG12:
    case kBayerGB12:
    case kBayerBG12: return 12;
    case kMono16: return 16;
    default: return 8;
  }
}

namespace {

// Small builders that keep the tables readable.
FeatureDef integer(const char *name, const char *cat, uint64_t addr, Access acc, int64_t min, int64_t max,
                   int64_t def, int64_t inc = 1) {
  // The register length stays at the default of FeatureDef; the tables reserve 4 bytes for such a
  // feature. Limits, increment and default are stored as given, with no check that the default
  // lies in the range.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::Integer;
  f.access = acc;
  f.address = addr;
  f.min = min;
  f.max = max;
  f.inc = inc;
  f.defInt = def;
  return f;
}

FeatureDef floating(const char *name, const char *cat, uint64_t addr, Access acc, double min, double max,
                    double def, const char *unit = "") {
  // The value is held as a 64-bit double, hence the length of 8. The table has to leave 8 bytes at
  // the address, through take(8) in a block or by spacing fixed addresses, as with 0x1100 and
  // 0x1108.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::Float;
  f.access = acc;
  f.address = addr;
  f.length = 8;
  f.fmin = min;
  f.fmax = max;
  f.defFloat = def;
  f.unit = unit;
  return f;
}

FeatureDef boolean(const char *name, const char *cat, uint64_t addr, int bit, bool def) {
  // `bit` counts from the least significant end whatever the byte order; descriptionBit() converts
  // it for the XML. Features may share one address if their bits differ.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::Boolean;
  f.access = Access::RW;
  f.address = addr;
  f.bit = bit;
  f.defInt = def ? 1 : 0;
  return f;
}

FeatureDef enumeration(const char *name, const char *cat, uint64_t addr, Access acc,
                       std::vector<EnumEntryDef> entries, int64_t def) {
  // `def` is the value of an entry, not its position in the list. LineSelector, for instance, has
  // the default 1, which is Line1, its first entry.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::Enumeration;
  f.access = acc;
  f.address = addr;
  f.entries = std::move(entries);
  f.defInt = def;
  return f;
}

FeatureDef command(const char *name, const char *cat, uint64_t addr) {
  // The feature is write-only for a host, but buildDescription() declares its register readable
  // and writable. The volatile flag then keeps that register uncached, so a poll for completion
  // reaches the device.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::Command;
  f.access = Access::WO;
  f.address = addr;
  f.volatileValue = true;
  return f;
}

FeatureDef string(const char *name, const char *cat, uint64_t addr, uint32_t len, Access acc,
                  const char *def = "") {
  // `len` is the size of the register in bytes, so it has to agree with the space the table
  // reserves at `addr`.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::String;
  f.access = acc;
  f.address = addr;
  f.length = len;
  f.defString = def;
  return f;
}

FeatureDef reg(const char *name, const char *cat, uint64_t addr, uint32_t len, Access acc) {
  // Raw bytes without a default value; the length is the size of the whole register.
  FeatureDef f;
  f.name = name;
  f.category = cat;
  f.kind = Kind::Register;
  f.access = acc;
  f.address = addr;
  f.length = len;
  return f;
}

// Entries named as they are shown, e.g. {"Line1", 1, "Line 1"}.
EnumEntryDef shown(const char *name, int64_t value, const char *display, const char *tooltip = "") {
  // For entries whose name reads badly in a list. Without a display name buildDescription() shows
  // the entry name itself, so plain ones like Off are written as bare name and value pairs.
  EnumEntryDef e{name, value};
  e.displayName = display;
  e.tooltip = tooltip;
  return e;
}

// A feature that keeps one value per entry of its selectors.
FeatureDef selectedBy(FeatureDef f, std::vector<std::string> selectors) {
  // The list is copied first and moved second; in the opposite order the first member would
  // receive an emptied vector. The invalidators make a host drop its cached value when a selector
  // changes, since the same register then stands for another entry. The selector has to name this
  // feature in its own `selected` list as well, which is done where the selector is built.
  f.selectedBy = selectors;
  f.invalidators = std::move(selectors);
  return f;
}

// Places the registers of one block of features one after the other from
// `base` (4 bytes each, 8 for floats, strings their length).
struct Block {
  // Address that the following call of take() hands out.
  uint64_t next;
  // Rounds the length up to whole 4-byte words: 4 advances by 4, 32 by 32, and 5 would advance by
  // 8. Addresses follow from the order of the calls, so a feature inserted in the middle of a
  // block moves the registers after it, while one appended at the end moves none.
  uint64_t take(uint32_t length) {
    uint64_t a = next;
    next += (length + 3) / 4 * 4;
    return a;
  }
};

template <class T>
T with(T f, void (*edit)(T &)) {
  edit(f);
  return f;
}

}  // namespace

namespace {

std::vector<EnumEntryDef> lineEntries(int first, int last, bool withOff) {
  std::vector<EnumEntryDef> v;
  if (withOff) v.push_back({"Off", 0});
  for (int i = first; i <= last; ++i) {
    const std::string name = "Line" + std::to_string(i), display = "Line " + std::to_string(i);
    v.push_back(shown(name.c_str(), i, display.c_str()));
  }
  return v;
}

// The features the QLV2 plug-in tabs use (identity, trigger, lines, encoder,
// gain control, colour, intensity, master/slave, LED flash, user sets). Their
// registers lie from 0x20000 on, one block per group, so that no address of
// the older features moves; selected features keep one value per selector
// entry (see `FeatureDef::selectedBy`).
void addPluginFeatures(ModuleModel &m, const CameraOptions &options) {
  // Expects a model that already holds the base categories: GainAutoControl hangs below
  // AnalogControl, and several features go into DeviceControl, ImageFormatControl,
  // AcquisitionControl and ImageCalibrationControl, which cameraModel() creates.
  m.categories.push_back({"TriggerControl", "Root"});
  m.categories.push_back({"EncoderControl", "Root"});
  m.categories.push_back({"DigitalIOControl", "Root"});
  m.categories.push_back({"GainAutoControl", "AnalogControl"});
  m.categories.push_back({"ColorTransformationControl", "Root"});
  m.categories.push_back({"LUTControl", "Root"});
  m.categories.push_back({"MasterSlaveControl", "Root"});
  m.categories.push_back({"LedFlashControl", "Root"});
  m.categories.push_back({"UserSetControl", "Root"});
  // The blocks below start 0x400 apart, so a group can take up to 1024 bytes before it runs into
  // the next one. take() does not check this limit.
  auto &v = m.features;
  const int64_t width = options.sensorWidth;

  // Identity: the product and version texts the plug-ins' family checks read.
  Block b{0x20000};
  // The length given to take() and to string() has to be the same number. Here the addresses come
  // out as 0x20000, 0x20020 and 0x20040 for the three texts, then 0x20060 for DeviceErrorCode and
  // 0x20064 for DeviceErrorMessage.
  v.push_back(string("DeviceProductNumber", "DeviceControl", b.take(32), 32, Access::RO, "VLS4K-M01"));
  v.push_back(string("DeviceSensorFileVersion", "DeviceControl", b.take(32), 32, Access::RO, "Tiravel-4K 2.1"));
  v.push_back(string("DevicePackageVersion", "DeviceControl", b.take(32), 32, Access::RO, "2.1.0"));
  v.push_back(integer("DeviceErrorCode", "DeviceControl", b.take(4), Access::RO, 0, 0xFFFFFFFF, 0));
  v.push_back(enumeration("DeviceErrorMessage", "DeviceControl", b.take(4), Access::RO,
                          {shown("None", 0, "No error", "Nothing to report."),
                           shown("InvalidValue", 1, "Invalid value", "The value is not valid in this state.")},
                          0));

  // Image format.
  b = Block{0x20400};
  v.push_back(enumeration("PixelColorFilter", "ImageFormatControl", b.take(4), Access::RW,
                          {{"None", 0}, {"BayerRG", 1}, {"BayerGB", 2}, {"BayerGR", 3}, {"BayerBG", 4}}, 0));
  v.push_back(integer("TimeDelayIntegration", "ImageFormatControl", b.take(4), Access::RW, 1, 4, 1));
  v.push_back(integer("BinningHorizontal", "ImageFormatControl", b.take(4), Access::RW, 1, 4, 1));
  // After three 4-byte registers this 8-byte one lies at 0x2040C and InfoBlockMode follows at
  // 0x20414. Blocks align to 4 bytes, so code that accesses these registers cannot count on 8-byte
  // alignment of floats.
  v.push_back(floating("DecimationHorizontalFloat", "ImageFormatControl", b.take(8), Access::RW, 1.0, 8.0, 1.0));
  v.push_back(enumeration("InfoBlockMode", "ImageFormatControl", b.take(4), Access::RW,
                          {{"Off", 0}, {"Firstline", 1}, {"Lastline", 2}}, 0));

  // Acquisition: exposure per channel, frame trigger extras, scan direction.
  b = Block{0x20800};
  {
    auto f = enumeration("ExposureTimeSelector", "AcquisitionControl", b.take(4), Access::RW,
                         {{"Common", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}, {"Infrared", 4}}, 0);
    // The other end of this link, ExposureTime, is created in cameraModel() at its fixed address
    // 0x3020 and names this selector there. Renaming either one means editing both functions.
    f.selected = {"ExposureTime"};
    v.push_back(f);
  }
  v.push_back(enumeration("ExposureTimeMode", "AcquisitionControl", b.take(4), Access::RW,
                          {{"Common", 0}, {"Individual", 1}}, 0));
  v.push_back(integer("AcquisitionBurstFrameCount", "AcquisitionControl", b.take(4), Access::RW, 1, 255, 1));
  v.push_back(integer("FrameActiveExtendLines", "AcquisitionControl", b.take(4), Access::RW, 0, 4096, 0));
  v.push_back(enumeration("ScanDirectionSource", "AcquisitionControl", b.take(4), Access::RW,
                          {{"Internal", 0}, {"Line3", 1}, {"Encoder0", 2}}, 0));
  v.push_back(enumeration("ImageCalibrationScanDirection", "ImageCalibrationControl", b.take(4), Access::RW,
                          {{"Forward", 0}, {"Backward", 1}}, 0));

  // Frame and line trigger: mode, source, activation and detection per
  // trigger selector entry.
  b = Block{0x20C00};
  {
    auto f = enumeration("TriggerSelector", "TriggerControl", b.take(4), Access::RW,
                         {shown("FrameStart", 0, "Frame Start"), shown("FrameActive", 1, "Frame Active"),
                          shown("FrameBurstStart", 2, "Frame Burst Start"), shown("LineStart", 3, "Line Start")},
                         0);
    // Has to list the features that name TriggerSelector through selectedBy() below. The list
    // becomes the pSelected elements, from which a host learns what to refresh and group under the
    // selector; a misspelt name would end up in the XML as a reference to no node.
    f.selected = {"TriggerMode", "TriggerSource", "TriggerActivation", "TriggerSignalDetectionMode"};
    v.push_back(f);
  }
  v.push_back(selectedBy(enumeration("TriggerMode", "TriggerControl", b.take(4), Access::RW, {{"Off", 0}, {"On", 1}}, 0),
                         {"TriggerSelector"}));
  {
    // Off is 0 and the lines take 1 to 11, so the encoder gets 12, the next free value. Extending
    // the line range means moving the encoder's value too. The default 1 is Line1.
    auto entries = lineEntries(1, 11, true);
    entries.push_back(shown("Encoder0", 12, "Encoder 0"));
    v.push_back(selectedBy(enumeration("TriggerSource", "TriggerControl", b.take(4), Access::RW, entries, 1),
                           {"TriggerSelector"}));
  }
  v.push_back(selectedBy(enumeration("TriggerActivation", "TriggerControl", b.take(4), Access::RW,
                                     {shown("RisingEdge", 0, "Rising Edge"), shown("FallingEdge", 1, "Falling Edge"),
                                      shown("LevelHigh", 2, "Level High"), shown("LevelLow", 3, "Level Low")},
                                     0),
                         {"TriggerSelector"}));
  v.push_back(selectedBy(enumeration("TriggerSignalDetectionMode", "TriggerControl", b.take(4), Access::RW,
                                     {{"Standard", 0}, {"Filtered", 1}}, 0),
                         {"TriggerSelector"}));
  // Not wrapped in selectedBy(): the delay and the divider hold one value for the whole camera,
  // whichever trigger is selected.
  v.push_back(integer("TriggerDelayLines", "TriggerControl", b.take(4), Access::RW, 0, 32764, 0));
  v.push_back(integer("TriggerDivider", "TriggerControl", b.take(4), Access::RW, 1, 128, 1));

  // Shaft encoder.
  b = Block{0x21000};
  // The defaults 1 and 2 are Line1 and Line2, so the two encoder inputs start on different lines.
  v.push_back(enumeration("EncoderSourceA", "EncoderControl", b.take(4), Access::RW, lineEntries(1, 4, true), 1));
  v.push_back(enumeration("EncoderSourceB", "EncoderControl", b.take(4), Access::RW, lineEntries(1, 4, true), 2));
  // The lower limit of 0.0001 keeps zero out of the range of a divider.
  v.push_back(floating("EncoderDividerFloat", "EncoderControl", b.take(8), Access::RW, 0.0001, 1000.0, 1.0));
  v.push_back(enumeration("EncoderAverage", "EncoderControl", b.take(4), Access::RW,
                          {shown("NoAveraging", 0, "No Averaging"), shown("Average4", 1, "Average 4"),
                           shown("Average8", 2, "Average 8")},
                          0));

  // Digital lines: format, inverter and mode per line.
  b = Block{0x21400};
  {
    auto f = enumeration("LineSelector", "DigitalIOControl", b.take(4), Access::RW, lineEntries(1, 4, false), 1);
    // Entries count from Line1 = 1; there is no line 0.
    f.selected = {"LineFormat", "LineInverter", "LineMode"};
    v.push_back(f);
  }
  v.push_back(selectedBy(enumeration("LineFormat", "DigitalIOControl", b.take(4), Access::RW,
                                     {shown("NoConnect", 0, "No Connect"), shown("TTL", 1, "TTL"),
                                      shown("SingleEnded", 2, "Single Ended"), shown("RS422", 3, "RS422")},
                                     3),
                         {"LineSelector"}));
  {
    // The flag uses bit 0 but occupies a 4-byte register of its own, unlike the flags that share
    // 0x2024 in cameraModel().
    auto f = selectedBy(boolean("LineInverter", "DigitalIOControl", b.take(4), 0, false), {"LineSelector"});
    v.push_back(f);
  }
  v.push_back(selectedBy(enumeration("LineMode", "DigitalIOControl", b.take(4), Access::RW,
                                     {{"Input", 0}, {"Output", 1}}, 0),
                         {"LineSelector"}));

  // Sensitivity and automatic gain control.
  b = Block{0x21800};
  {
    auto f = enumeration("SensorSensitivityChannelSelector", "AnalogControl", b.take(4), Access::RW,
                         {{"All", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}}, 0);
    // The selector entry All is an entry with a value of its own like Red, Green and Blue, so
    // SensorSensitivity has four values. Nothing in the model links the value under All to the
    // other three.
    f.selected = {"SensorSensitivity"};
    v.push_back(f);
  }
  v.push_back(selectedBy(integer("SensorSensitivity", "AnalogControl", b.take(4), Access::RW, 0, 7, 0),
                         {"SensorSensitivityChannelSelector"}));
  {
    auto f = enumeration("GainControlRegionChannelSelector", "GainAutoControl", b.take(4), Access::RW,
                         {{"All", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}}, 0);
    f.selected = {"GainControlRegionCurrentValue", "GainControlRegionTargetValue"};
    v.push_back(f);
  }
  {
    auto f = selectedBy(integer("GainControlRegionCurrentValue", "GainAutoControl", b.take(4), Access::RO, 0, 1023,
                                512),
                        {"GainControlRegionChannelSelector"});
    // The measured value changes without a write from the host, so a cached copy would go stale.
    f.volatileValue = true;
    v.push_back(f);
  }
  v.push_back(selectedBy(integer("GainControlRegionTargetValue", "GainAutoControl", b.take(4), Access::RW, 0, 1023,
                                 800),
                         {"GainControlRegionChannelSelector"}));
  {
    // A one-time adjustment ends by itself ("Once" turns "Off"): polled, so
    // that hosts see it end.
    auto f = enumeration("GainAuto", "GainAutoControl", b.take(4), Access::RW,
                         {{"Off", 0}, {"Once", 1}, {"Continuous", 2}}, 0);
    // This register is writable, and a writable register that is not volatile is declared
    // WriteThrough. A host would then go on reading its own Once from the cache and not see the
    // change to Off. The polling time of 1000 ms makes it read again without being asked.
    f.volatileValue = true;
    f.pollingMs = 1000;
    v.push_back(f);
  }
  {
    auto f = enumeration("GainAutoStatus", "GainAutoControl", b.take(4), Access::RO,
                         {{"ControlOff", 0},
                          {"ControlSuccessful", 1},
                          {"ControlInProgress", 2},
                          {"ControlStopped", 3},
                          {"LowerGainLimit", 4},
                          {"UpperGainLimit", 5},
                          {"ReferenceTimeout", 6}},
                         0);
    f.volatileValue = true;
    f.pollingMs = 1000;
    v.push_back(f);
  }
  v.push_back(boolean("GainAutoSyncModeEnable", "GainAutoControl", b.take(4), 0, false));
  v.push_back(boolean("GainControlRegionVisible", "GainAutoControl", b.take(4), 0, false));
  v.push_back(boolean("GainAutoStopControlEnable", "GainAutoControl", b.take(4), 0, false));
  v.push_back(floating("GainAutoStopFactor", "GainAutoControl", b.take(8), Access::RW, 0.0, 1.0, 0.25));
  // The largest offset leaves 16 pixels, the smallest region width allowed below. With a sensor
  // 4096 pixels wide the range is 0 to 4080.
  v.push_back(integer("GainControlRegionOffsetX", "GainAutoControl", b.take(4), Access::RW, 0, width - 16, 0));
  v.push_back(integer("GainControlRegionOffsetY", "GainAutoControl", b.take(4), Access::RW, 0, 65535, 0));
  // The default is 1024 pixels or the full sensor width, whichever is smaller: 1024 on a sensor of
  // 4096, 800 on one of 800. That keeps the default within the maximum.
  v.push_back(integer("GainControlRegionWidth", "GainAutoControl", b.take(4), Access::RW, 16, width,
                      width >= 1024 ? 1024 : width));
  v.push_back(integer("GainControlRegionHeight", "GainAutoControl", b.take(4), Access::RW, 1, 65535, 64));
  v.push_back(integer("GainAutoAverageSamples", "GainAutoControl", b.take(4), Access::RW, 1, 64, 8));

  // Colour transformation: an enable per transformation and a value per
  // transformation and coefficient.
  b = Block{0x21C00};
  {
    auto f = enumeration("ColorTransformationSelector", "ColorTransformationControl", b.take(4), Access::RW,
                         {{"ColortoColor", 0}, {"ColortoGrey", 1}}, 0);
    f.selected = {"ColorTransformationEnable", "ColorTransformationValue"};
    v.push_back(f);
  }
  v.push_back(selectedBy(boolean("ColorTransformationEnable", "ColorTransformationControl", b.take(4), 0, false),
                         {"ColorTransformationSelector"}));
  {
    std::vector<EnumEntryDef> entries;
    // Values follow the order of the names: Gain00 to Gain22 are 0 to 8, Offset0 to Offset2 are 9
    // to 11, and Gain0 to Gain2 are 12 to 14. A name inserted in the middle would change the
    // values of those after it.
    int64_t i = 0;
    for (const char *n : {"Gain00", "Gain01", "Gain02", "Gain10", "Gain11", "Gain12", "Gain20", "Gain21", "Gain22",
                          "Offset0", "Offset1", "Offset2", "Gain0", "Gain1", "Gain2"})
      entries.push_back({n, i++});
    auto f = enumeration("ColorTransformationValueSelector", "ColorTransformationControl", b.take(4), Access::RW,
                         entries, 0);
    f.selected = {"ColorTransformationValue"};
    v.push_back(f);
  }
  // Depends on two selectors at once: 2 transformations with 15 coefficients each make 30 separate
  // values. Both selectors are invalidators, because a change of either one switches the value
  // behind the register.
  v.push_back(selectedBy(floating("ColorTransformationValue", "ColorTransformationControl", b.take(8), Access::RW,
                                  -4.0, 4.0, 0.0),
                         {"ColorTransformationSelector", "ColorTransformationValueSelector"}));

  // Brightness, contrast and gamma.
  b = Block{0x22000};
  v.push_back(boolean("BrightnessContrastEnable", "LUTControl", b.take(4), 0, false));
  {
    // Unlike the gain selectors this one has no entry All, so Red is 0 here and 1 there. Channel
    // numbers cannot be carried over from one selector to the other.
    auto f = enumeration("BrightnessContrastChannelSelector", "LUTControl", b.take(4), Access::RW,
                         {{"Red", 0}, {"Green", 1}, {"Blue", 2}}, 0);
    f.selected = {"BrightnessContrastOffset", "BrightnessContrastGain"};
    v.push_back(f);
  }
  v.push_back(selectedBy(floating("BrightnessContrastOffset", "LUTControl", b.take(8), Access::RW, -1.0, 1.0, 0.0),
                         {"BrightnessContrastChannelSelector"}));
  v.push_back(selectedBy(floating("BrightnessContrastGain", "LUTControl", b.take(8), Access::RW, 0.0, 2.0, 1.0),
                         {"BrightnessContrastChannelSelector"}));
  v.push_back(floating("Gamma", "LUTControl", b.take(8), Access::RW, 0.1, 4.0, 1.0));

  // Master/slave operation.
  b = Block{0x22400};
  v.push_back(enumeration("MasterSlaveMode", "MasterSlaveControl", b.take(4), Access::RW,
                          {{"Off", 0},
                           {"Master", 1},
                           {"Slave", 2},
                           shown("AutoSelect (Master)", 3, "Auto Select (Master)"),
                           shown("AutoSelect (Slave)", 4, "Auto Select (Slave)")},
                          0));
  {
    auto f = enumeration("MasterSlaveInterface", "MasterSlaveControl", b.take(4), Access::RW,
                         {{"Internal", 0}, {"External", 1}, {"Cascade", 2}}, 0);
    // Interface entries are themselves the selector, so the enable flag is kept separately for
    // Internal, External and Cascade.
    f.selected = {"MasterSlaveInterfaceEnable"};
    v.push_back(f);
  }
  v.push_back(selectedBy(boolean("MasterSlaveInterfaceEnable", "MasterSlaveControl", b.take(4), 0, false),
                         {"MasterSlaveInterface"}));
  v.push_back(integer("MasterSlaveDelayLines", "MasterSlaveControl", b.take(4), Access::RW, 0, 4000, 0));

  // LED flash controller: timing per flash pattern.
  b = Block{0x22800};
  v.push_back(boolean("LedFlashEnable", "LedFlashControl", b.take(4), 0, false));
  v.push_back(integer("LedFlashNumberOfPattern", "LedFlashControl", b.take(4), Access::RW, 1, 4, 1));
  v.push_back(floating("LedFlashSequenceTime", "LedFlashControl", b.take(8), Access::RW, 0.0, 100000.0, 100.0, "us"));
  {
    // The names count from 1 but the values from 0: LedFlashPattern3 has the value 2.
    auto f = enumeration("LedFlashPatternSelector", "LedFlashControl", b.take(4), Access::RW,
                         {{"LedFlashPattern1", 0}, {"LedFlashPattern2", 1}, {"LedFlashPattern3", 2},
                          {"LedFlashPattern4", 3}},
                         0);
    // These six names have to match the features created below, including the four that come out
    // of the loop.
    f.selected = {"LedFlashPatternDuration", "LedFlashPatternOffDelay", "LedFlashOut1OnTime",
                  "LedFlashOut2OnTime", "LedFlashOut3OnTime", "LedFlashOut4OnTime"};
    v.push_back(f);
  }
  v.push_back(selectedBy(floating("LedFlashPatternDuration", "LedFlashControl", b.take(8), Access::RW, 0.0, 20000.0,
                                  100.0, "us"),
                         {"LedFlashPatternSelector"}));
  v.push_back(selectedBy(floating("LedFlashPatternOffDelay", "LedFlashControl", b.take(8), Access::RW, 0.0, 1000.0,
                                  20.0, "us"),
                         {"LedFlashPatternSelector"}));
  // Each pass takes 8 bytes, so the on-times of outputs 1 to 4 lie at 0x22824, 0x2282C, 0x22834
  // and 0x2283C. Four outputs under four patterns make 16 separate values.
  for (const char *n : {"LedFlashOut1OnTime", "LedFlashOut2OnTime", "LedFlashOut3OnTime", "LedFlashOut4OnTime"})
    v.push_back(selectedBy(floating(n, "LedFlashControl", b.take(8), Access::RW, 0.0, 3000.0, 50.0, "us"),
                           {"LedFlashPatternSelector"}));
  v.push_back(enumeration("LedFlashFrameControl", "LedFlashControl", b.take(4), Access::RW,
                          {{"ImageFrame", 0}, {"Continuous", 1}}, 0));

  // User sets: a description per set; loading one names it in LoadedUserSet.
  b = Block{0x22C00};
  v.push_back(string("LoadedUserSet", "UserSetControl", b.take(32), 32, Access::RO, "Default"));
  {
    // Nine entries: Default is 0 and UserSet1 to UserSet8 have their own number as value.
    std::vector<EnumEntryDef> sets{{"Default", 0}};
    for (int i = 1; i <= 8; ++i) sets.push_back({"UserSet" + std::to_string(i), i});
    auto f = enumeration("UserSetSelector", "UserSetControl", b.take(4), Access::RW, sets, 0);
    f.selected = {"UserSetDescription"};
    v.push_back(f);
  }
  v.push_back(command("UserSetLoad", "UserSetControl", b.take(4)));
  v.push_back(command("UserSetSave", "UserSetControl", b.take(4)));
  // The 64 bytes are the size of one description. The register is the same for the nine sets and
  // the selector decides which text it shows.
  v.push_back(selectedBy(string("UserSetDescription", "UserSetControl", b.take(64), 64, Access::RW),
                         {"UserSetSelector"}));
}

// The features the program itself reads and writes by name beside the
// plug-ins: the camera's frame counter, its GigE Vision heartbeat timeout and
// version, and the link selector of the heartbeat. Their registers lie from
// 0x23000 on.
void addProgramFeatures(ModuleModel &m) {
  // Relies on AcquisitionControl, TransportLayerControl and DeviceControl from cameraModel(). A
  // feature whose category is absent from the model would still get a node, but no category would
  // list it.
  auto &v = m.features;
  Block b{0x23000};
  {
    // The frames the camera has sent since the acquisition started (counted
    // by the frame generator); polled, so that a feature tree follows it.
    auto f = integer("FrameCount", "AcquisitionControl", b.take(4), Access::RO, 0, 0xFFFFFFFF, 0);
    f.volatileValue = true;
    f.pollingMs = 1000;
    f.tooltip = "Frames the camera has sent since the acquisition started.";
    v.push_back(f);
  }
  {
    // One setting with "DeviceLinkHeartbeatTimeout" (in microseconds): a
    // write of either shows in the other.
    auto f = integer("GevHeartbeatTimeout", "TransportLayerControl", b.take(4), Access::RW, 100, 20000, 3000);
    // Limits and default agree with those of the other feature at 1000 microseconds per
    // millisecond: 100 to 20000 ms is 100000 to 20000000 us, and 3000 ms is 3000000 us. A change
    // to one range has to be made in both. The register is volatile because a write to the other
    // feature changes its value behind the cache.
    f.unit = "ms";
    f.volatileValue = true;
    f.tooltip = "Time the camera waits for the host's heartbeat before it drops the link.";
    v.push_back(f);
  }
  v.push_back(integer("GevVersionMajor", "TransportLayerControl", b.take(4), Access::RO, 0, 255, 2));
  {
    // The range is 0 to 0: the camera has a single link, so 0 is the one value that can be
    // selected.
    auto f = integer("DeviceLinkSelector", "DeviceControl", b.take(4), Access::RW, 0, 0, 0);
    f.selected = {"DeviceLinkHeartbeatTimeout"};
    v.push_back(f);
  }
}

}  // namespace

// The order counts. In a list used as CameraOptions::files the position becomes the FileSelector
// value, here UserSet1 = 0 up to Xml = 11. Appending keeps the existing values; inserting or
// sorting changes them.
std::vector<std::string> defaultFiles() {
  // "Xml" holds the camera's own device description (filled when the
  // device is set up).
  return {"UserSet1", "UserData", "BrefLut1", "ShcLut1", "GammaLut", "Application", "PackageDescriptionFile",
          "DSNULUT1", "DSNULUT2", "PRNULUT1", "PRNULUT2", "Xml"};
}

// Builds a new model on each call, because sensor width, file list and buffer size come from the
// options; the caller owns the result. The features here have fixed addresses, while the two
// groups added near the end get theirs from blocks at 0x20000 and above. Within a category a host
// sees the features in the order in which they are pushed.
ModuleModel cameraModel(const CameraOptions &options) {
  ModuleModel m;
  m.portName = "Device";
  m.categories = {{"Root", ""},
                  {"DeviceControl", "Root"},
                  {"ImageFormatControl", "Root"},
                  {"AcquisitionControl", "Root"},
                  {"AnalogControl", "Root"},
                  {"TransportLayerControl", "Root"},
                  {"FileAccessControl", "Root"},
                  {"ImageCalibrationControl", "Root"},
                  {"TestControl", "Root"}};
  // push_back() may move the elements, so a feature is completed as a local copy and then added,
  // rather than changed through a reference into the vector.
  auto &v = m.features;
  // Device control and identity.
  v.push_back(string("DeviceVendorName", "DeviceControl", 0x1000, 32, Access::RO));
  v.push_back(string("DeviceModelName", "DeviceControl", 0x1020, 32, Access::RO));
  v.push_back(string("DeviceVersion", "DeviceControl", 0x1040, 32, Access::RO));
  v.push_back(string("DeviceFirmwareVersion", "DeviceControl", 0x1060, 32, Access::RO, "1.4.2"));
  v.push_back(string("DeviceSerialNumber", "DeviceControl", 0x1080, 32, Access::RO));
  v.push_back(string("DeviceUserID", "DeviceControl", 0x10A0, 32, Access::RW));
  // The default 1 is Linescan, and the feature is read-only, so hosts take the camera for a
  // line-scan model.
  v.push_back(enumeration("DeviceScanType", "DeviceControl", 0x10C0, Access::RO,
                          {{"Areascan", 0}, {"Linescan", 1}}, 1));
  {
    auto f = floating("DeviceLinkHeartbeatTimeout", "DeviceControl", 0x1100, Access::RW, 100000.0, 20000000.0,
                      3000000.0, "us");
    // Volatile because a write to GevHeartbeatTimeout changes this value too.
    f.volatileValue = true;
    v.push_back(f);
  }
  {
    auto f = floating("DeviceTemperature", "DeviceControl", 0x1108, Access::RO, -40.0, 150.0, 41.25, "C");
    // Fixed notation with a precision of 2 shows two digits after the point, as in 41.25. Both
    // affect the display only; the register holds the full double.
    f.notation = "Fixed";
    f.precision = 2;
    f.pollingMs = 1000;
    f.volatileValue = true;
    v.push_back(f);
  }
  v.push_back(command("DeviceReset", "DeviceControl", 0x1110));
  // The camera's own health, as the status bar of the program shows it.
  v.push_back(enumeration("DeviceStatus", "DeviceControl", 0x1118, Access::RO,
                          {{"DEV_STATUS_OK", 0}, {"DEV_STATUS_ERROR", 1}}, 0));
  {
    auto f = integer("MaintenanceAccessCode", "DeviceControl", kMaintenanceReg, Access::RW, 0, 0xFFFFFFFF, 0);
    // The maximum 0xFFFFFFFF spans the full 32 bits, and the number is shown in hexadecimal. Guru
    // visibility hides the feature from hosts that show a lower level.
    f.representation = "HexNumber";
    f.visibility = "Guru";
    f.volatileValue = true;
    v.push_back(f);
  }
  // The braces form an initializer list, which has one element type, so the four address constants
  // need the same type for this to compile. The two data registers would be uncached because of
  // their access alone; the volatile flag matters for the two RW address registers.
  for (auto [name, addr, acc] : {std::make_tuple("IndirectWriteAddress", kIndirectWriteAddressReg, Access::RW),
                                 std::make_tuple("IndirectWriteData", kIndirectWriteDataReg, Access::WO),
                                 std::make_tuple("IndirectReadAddress", kIndirectReadAddressReg, Access::RW),
                                 std::make_tuple("IndirectReadData", kIndirectReadDataReg, Access::RO)}) {
    auto f = integer(name, "DeviceControl", addr, acc, 0, 0xFFFFFFFF, 0);
    f.representation = "HexNumber";
    f.visibility = "Guru";
    f.volatileValue = true;
    v.push_back(f);
  }

  // Image format: a line-scan sensor; Height is the number of lines per frame.
  v.push_back(integer("SensorWidth", "ImageFormatControl", 0x2000, Access::RO, 0, 65535, options.sensorWidth));
  v.push_back(integer("SensorHeight", "ImageFormatControl", 0x2004, Access::RO, 0, 65535, 1));
  v.push_back(integer("WidthMax", "ImageFormatControl", 0x2008, Access::RO, 0, 65535, options.sensorWidth));
  // For a sensor 4096 pixels wide this gives Width 16 to 4096 in steps of 16 with the default
  // 1024, and OffsetX 0 to 4080, which leaves room for the smallest width. A sensor narrower than
  // 1024 pixels starts at its full width instead.
  for (auto f : {integer("Width", "ImageFormatControl", 0x2010, Access::RW, 16, options.sensorWidth,
                         options.sensorWidth >= 1024 ? 1024 : options.sensorWidth, 16),
                 integer("Height", "ImageFormatControl", 0x2014, Access::RW, 1, 65535, 256),
                 integer("OffsetX", "ImageFormatControl", 0x2018, Access::RW, 0, options.sensorWidth - 16, 0, 16)}) {
    // Becomes pIsLocked in the XML: while TLParamsLocked is not 0, a host treats these features as
    // not writable. That keeps the image size fixed as long as a program holds the lock.
    f.lockedBy = "TLParamsLocked";
    f.representation = "Linear";
    v.push_back(f);
  }
  {
    // The values are the pixel format codes themselves, the same numbers bitsPerPixel() and
    // dataBits() take. A new format with more than 8 bits per sample also needs a case in
    // dataBits().
    auto f = enumeration("PixelFormat", "ImageFormatControl", 0x201C, Access::RW,
                         {{"Mono8", kMono8},
                          {"Mono10", kMono10},
                          {"Mono12", kMono12},
                          {"Mono16", kMono16},
                          {"BayerGR8", kBayerGR8},
                          {"BayerRG8", kBayerRG8},
                          {"BayerGB8", kBayerGB8},
                          {"BayerBG8", kBayerBG8},
                          {"BayerGR12", kBayerGR12},
                          {"BayerRG12", kBayerRG12},
                          {"BayerGB12", kBayerGB12},
                          {"BayerBG12", kBayerBG12},
                          {"RGB8", kRGB8}},
                         kMono8);
    f.lockedBy = "TLParamsLocked";
    v.push_back(f);
  }
  // The third value of the Reserved entry marks it as not available, so buildDescription() ties it
  // to a node that is constantly 0. The entry stays in the list, but a host does not offer it as a
  // choice. The default 2 is the moving ramp.
  v.push_back(enumeration("TestPattern", "ImageFormatControl", 0x2020, Access::RW,
                          {{"Off", 0}, {"GreyHorizontalRamp", 1}, {"GreyHorizontalRampMoving", 2},
                           {"Reserved", 3, false}},
                          2));
  // This flag and the next share the register at 0x2024 as bits 0 and 1, so their defaults
  // together make the value 2. Code that writes one of them has to preserve the other bit.
  v.push_back(boolean("ReverseX", "ImageFormatControl", 0x2024, 0, false));
  v.push_back(boolean("DefectPixelCorrection", "ImageFormatControl", 0x2024, 1, true));

  // Acquisition.
  v.push_back(enumeration("AcquisitionMode", "AcquisitionControl", 0x3000, Access::RW,
                          {{"SingleFrame", 0}, {"MultiFrame", 1}, {"Continuous", 2}}, 2));
  v.push_back(command("AcquisitionStart", "AcquisitionControl", 0x3004));
  {
    auto f = command("AcquisitionStop", "AcquisitionControl", kAcquisitionStopReg);
    f.tooltip = "Stops the acquisition; its register reads 1 until the stop has completed.";
    v.push_back(f);
  }
  v.push_back(command("AcquisitionAbort", "AcquisitionControl", 0x3008));
  v.push_back(integer("AcquisitionFrameCount", "AcquisitionControl", 0x300C, Access::RW, 1, 65535, 1));
  v.push_back(boolean("AcquisitionLineRateEnable", "AcquisitionControl", 0x3010, 0, false));
  // The lower limit of 100 Hz also keeps the line period below, which divides by this rate, away
  // from a division by zero.
  v.push_back(floating("AcquisitionLineRate", "AcquisitionControl", 0x3018, Access::RW, 100.0, 200000.0, 10000.0,
                       "Hz"));
  {
    // Computed by the host, so it has neither address nor register node. The formula has to use
    // the name RATE, because buildDescription() writes that variable name literally. The default
    // rate of 10000 Hz gives 100 us; the limits of 100 and 200000 Hz give 10000 and 5 us.
    FeatureDef f;
    f.name = "AcquisitionLinePeriod";
    f.category = "AcquisitionControl";
    f.kind = Kind::FloatFormula;
    f.access = Access::RO;
    f.formula = "1000000 / RATE";
    f.formulaVar = "AcquisitionLineRate";
    f.unit = "us";
    v.push_back(f);
  }
  // One exposure time per "ExposureTimeSelector" entry (added with the plug-in features below).
  v.push_back(selectedBy(floating("ExposureTime", "AcquisitionControl", 0x3020, Access::RW, 1.0, 10000.0, 50.0, "us"),
                         {"ExposureTimeSelector"}));

  // Analog control: a selector and the feature it selects.
  {
    auto f = enumeration("GainSelector", "AnalogControl", 0x4000, Access::RW,
                         {{"All", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}}, 0);
    f.selected = {"Gain"};
    v.push_back(f);
  }
  {
    // Tied to its selector by hand instead of through selectedBy(), so the member `selectedBy`
    // stays as FeatureDef sets it. The invalidator and the volatile flag make a host read the gain
    // again after the selector changes.
    auto f = floating("Gain", "AnalogControl", 0x4008, Access::RW, 1.0, 16.0, 1.0);
    f.invalidators = {"GainSelector"};
    f.volatileValue = true;
    v.push_back(f);
  }
  v.push_back(integer("BlackLevel", "AnalogControl", 0x4010, Access::RW, 0, 255, 16));

  // Transport layer.
  {
    auto f = integer("PayloadSize", "TransportLayerControl", 0x5000, Access::RO, 0, 0xFFFFFFFF, 0);
    f.volatileValue = true;
    v.push_back(f);
  }
  {
    // The switch behind `lockedBy` of Width, Height, OffsetX and PixelFormat. It has to stay
    // writable for the streaming program, while Invisible keeps it out of the feature tree shown
    // to users.
    auto f = integer("TLParamsLocked", "TransportLayerControl", 0x5004, Access::RW, 0, 1, 0);
    f.visibility = "Invisible";
    v.push_back(f);
  }
  // The size moves in steps of 4 from 576; the default 1500 is 231 steps above the minimum and the
  // maximum 9000 is 2106 steps, so both are valid values.
  v.push_back(integer("GevSCPSPacketSize", "TransportLayerControl", 0x5008, Access::RW, 576, 9000, 1500, 4));
  v.push_back(command("FindMaxPacketSize", "TransportLayerControl", 0x500C));

  // Device file store.
  {
    std::vector<EnumEntryDef> files;
    int64_t i = 0;
    // Values are positions in options.files, so whoever maps a FileSelector value back to a file
    // needs the same list in the same order. The file names become entry names in the XML.
    for (const auto &n : options.files) files.push_back({n, i++});
    auto f = enumeration("FileSelector", "FileAccessControl", 0xB000, Access::RW, files, 0);
    f.selected = {"FileOperationSelector", "FileOperationExecute", "FileOpenMode", "FileAccessBuffer",
                  "FileAccessOffset", "FileAccessLength", "FileOperationStatus", "FileOperationResult",
                  "FileSize", "FileChecksum"};
    v.push_back(f);
  }
  v.push_back(enumeration("FileOperationSelector", "FileAccessControl", 0xB004, Access::RW,
                          {{"Open", 0}, {"Close", 1}, {"Read", 2}, {"Write", 3}}, 0));
  {
    // Readable, so that a host can poll whether the operation has completed.
    auto f = command("FileOperationExecute", "FileAccessControl", 0xB008);
    // With RW access buildDescription() leaves out the imposed write-only mode, which would
    // otherwise stop a host from reading the command's state.
    f.access = Access::RW;
    v.push_back(f);
  }
  v.push_back(enumeration("FileOpenMode", "FileAccessControl", 0xB00C, Access::RW, {{"Read", 0}, {"Write", 1}}, 0));
  // The offset can reach kMaxFileBytes itself, that is, the position just behind the last byte of
  // a file of the largest size.
  v.push_back(integer("FileAccessOffset", "FileAccessControl", 0xB010, Access::RW, 0,
                      static_cast<int64_t>(kMaxFileBytes), 0));
  v.push_back(integer("FileAccessLength", "FileAccessControl", 0xB014, Access::RW, 0, 0xFFFFFFFF, 0));
  for (auto f : {enumeration("FileOperationStatus", "FileAccessControl", 0xB018, Access::RO,
                             {{"Success", 0}, {"Failure", 1}, {"FatalError", 2}}, 0),
                 integer("FileOperationResult", "FileAccessControl", 0xB01C, Access::RO, 0, 0xFFFFFFFF, 0),
                 integer("FileSize", "FileAccessControl", 0xB020, Access::RO, 0, 0xFFFFFFFF, 0),
                 integer("FileChecksum", "FileAccessControl", 0xB024, Access::RW, 0, 0xFFFFFFFF, 0)}) {
    // These values can change when a file operation runs, without a write to their own registers.
    // FileChecksum is the one RW feature of the four, so for it this flag is what keeps the
    // register uncached.
    f.volatileValue = true;
    v.push_back(f);
  }
  {
    // Its length is the window through which file data passes, so larger files need several
    // operations with a moving FileAccessOffset. Without the volatile flag a host could take the
    // bytes of an earlier block from its cache, as the register is RW.
    auto f = reg("FileAccessBuffer", "FileAccessControl", kFileAccessBufferReg, options.fileAccessBufferSize,
                 Access::RW);
    f.volatileValue = true;
    v.push_back(f);
  }

  // Flat-field correction: two DSNU and two PRNU look-up tables (device files
  // "DSNULUT1" ... "PRNULUT2"), each switched on by LUTEnable under its
  // selector entry, and the sensor region the tables apply to. The last
  // "LUTSelector" entry is the gamma table of the intensity settings.
  v.push_back(enumeration("ImageCalibrationMode", "ImageCalibrationControl", 0x7000, Access::RW,
                          {{"Off", 0}, {"ImageCalibrationModeDSNU", 1}, {"ImageCalibrationModePRNU", 2}}, 0));
  {
    auto f = enumeration("LUTSelector", "ImageCalibrationControl", 0x7004, Access::RW,
                         {{"DarkSignalNonUniformityLUT1", 0},
                          {"DarkSignalNonUniformityLUT2", 1},
                          {"PhotoResponseNonUniformityLUT1", 2},
                          {"PhotoResponseNonUniformityLUT2", 3},
                          {"Gamma", 4}},
                         0);
    f.selected = {"LUTEnable"};
    v.push_back(f);
  }
  {
    // One register serves the five tables, with LUTSelector choosing between them. As with Gain,
    // the invalidator and the volatile flag keep a host from showing the state of the table
    // selected before.
    auto f = boolean("LUTEnable", "ImageCalibrationControl", 0x7008, 0, false);
    f.invalidators = {"LUTSelector"};
    f.volatileValue = true;
    v.push_back(f);
  }
  {
    auto f = enumeration("RegionSelector", "ImageCalibrationControl", 0x7010, Access::RW, {{"Region0", 0}}, 0);
    f.selected = {"RegionMode"};
    v.push_back(f);
  }
  v.push_back(enumeration("RegionMode", "ImageCalibrationControl", 0x7014, Access::RW, {{"Off", 0}, {"On", 1}}, 1));

  // Nodes that exercise a node-map engine.
  {
    // The limits 0 to 511 give 512 possible values and 0 to 512 give 513, as the names say. The
    // second assignment replaces the whole feature, so the visibility has to be set again.
    auto f = integer("TestValueSet512", "TestControl", 0x6000, Access::RW, 0, 511, 0);
    f.visibility = "Expert";
    v.push_back(f);
    f = integer("TestValueSet513", "TestControl", 0x6004, Access::RW, 0, 512, 0);
    f.visibility = "Expert";
    v.push_back(f);
  }
  {
    auto f = reg("DeviceUserData", "TestControl", 0x6010, 16, Access::RW);
    f.visibility = "Expert";
    v.push_back(f);
  }
  {
    auto f = reg("DeviceUserMemory", "TestControl", 0xC000, 256, Access::RW);
    f.visibility = "Guru";
    v.push_back(f);
  }
  // Both calls have to come before the loop below, or their features would not get their
  // streamable mark from it.
  addPluginFeatures(m, options);
  addProgramFeatures(m);

  // The settings a host saves and restores (a standard consumer's feature
  // persistence takes the streamable features): what a user sets in these
  // categories. Commands, status and read-only information stay out, as do
  // the device's identity, link, transport, file access and test nodes.
  const std::set<std::string> settings = {"ImageFormatControl", "AcquisitionControl", "AnalogControl",
                                          "GainAutoControl", "ImageCalibrationControl", "LUTControl",
                                          "TriggerControl", "EncoderControl", "DigitalIOControl",
                                          "ColorTransformationControl", "MasterSlaveControl", "LedFlashControl",
                                          "UserSetControl"};
  // Sets the flag on each feature, replacing any earlier value. Width is RW in a listed category
  // and is saved; SensorWidth is read-only and is not; FileOperationExecute is RW but a command,
  // so it stays out. Selectors are RW enumerations, so those in the listed categories are saved
  // too.
  for (auto &f : v)
    f.streamable = f.access == Access::RW && f.kind != Kind::Command && settings.count(f.category) != 0;
  return m;
}

// Built on the first call and kept until the program ends, so the reference stays valid and is
// shared by the callers; the initialisation of a local static is thread-safe. The other host-side
// models work the same way. Each module has its own port, so addresses such as 0x100 can appear
// again in the other models.
const ModuleModel &systemModel() {
  static const ModuleModel m = [] {
    ModuleModel m;
    m.portName = "TLPort";
    m.categories = {{"Root", ""}, {"SystemInformation", "Root"}};
    m.features.push_back(string("TLVendorName", "SystemInformation", 0x100, 64, Access::RO));
    m.features.push_back(string("TLModelName", "SystemInformation", 0x140, 64, Access::RO));
    m.features.push_back(string("TLID", "SystemInformation", 0x180, 64, Access::RO));
    m.features.push_back(string("TLVersion", "SystemInformation", 0x1C0, 64, Access::RO));
    m.features.push_back(string("TLType", "SystemInformation", 0x200, 32, Access::RO));
    // With the next feature this reports version 1.6 of the GenTL interface.
    m.features.push_back(integer("GenTLVersionMajor", "SystemInformation", 0x220, Access::RO, 0, 255, 1));
    m.features.push_back(integer("GenTLVersionMinor", "SystemInformation", 0x224, Access::RO, 0, 255, 6));
    m.features.push_back(boolean("EnableKitharaIncreasedInterruptInterval", "SystemInformation", 0x230, 0, true));
    return m;
  }();
  return m;
}

// The number of devices starts at 0 in this shared table. A value that belongs to one interface
// has to be kept outside the model, which is const and the same for all interfaces.
const ModuleModel &interfaceModel() {
  static const ModuleModel m = [] {
    ModuleModel m;
    m.portName = "InterfacePort";
    m.categories = {{"Root", ""}, {"InterfaceInformation", "Root"}};
    m.features.push_back(string("InterfaceID", "InterfaceInformation", 0x100, 64, Access::RO));
    m.features.push_back(string("InterfaceDisplayName", "InterfaceInformation", 0x140, 64, Access::RO));
    // Needs no volatile flag for the XML: registerNode() declares a read-only register uncached in
    // any case.
    m.features.push_back(integer("DeviceCount", "InterfaceInformation", 0x180, Access::RO, 0, 255, 0));
    m.features.push_back(boolean("IgnoreSubnet", "InterfaceInformation", 0x184, 0, false));
    return m;
  }();
  return m;
}

// The host's view of a device, apart from the camera's own model. Names such as DeviceVendorName
// and DeviceModelName occur in both with different addresses, so a lookup has to use the model
// that belongs to the port.
const ModuleModel &localDeviceModel() {
  static const ModuleModel m = [] {
    ModuleModel m;
    m.portName = "DevicePort";
    m.categories = {{"Root", ""}, {"DeviceInformation", "Root"}, {"DeviceControl", "Root"}};
    m.features.push_back(string("DeviceID", "DeviceInformation", 0x100, 64, Access::RO));
    m.features.push_back(string("DeviceVendorName", "DeviceInformation", 0x140, 64, Access::RO));
    m.features.push_back(string("DeviceModelName", "DeviceInformation", 0x180, 64, Access::RO));
    // The default equals the lower limit, so this timeout can only be raised.
    m.features.push_back(integer("GVCPAckTimeout", "DeviceControl", 0x200, Access::RW, 500, 10000, 500));
    m.features.push_back(integer("HeartbeatTimeout", "DeviceControl", 0x204, Access::RW, 500, 600000, 3000));
    return m;
  }();
  return m;
}

// Describes one data stream: its identity, the filter driver switch and counters in 32-bit
// registers.
const ModuleModel &streamModel() {
  static const ModuleModel m = [] {
    ModuleModel m;
    m.portName = "StreamPort";
    m.categories = {{"Root", ""}, {"StreamInformation", "Root"}, {"StreamStatistics", "Root"}};
    m.features.push_back(string("StreamID", "StreamInformation", 0x100, 64, Access::RO));
    m.features.push_back(boolean("EnableFilterDriver", "StreamInformation", 0x140, 0, true));
    // The loop variable is a copy of each list element, so the flag is set on that copy before it
    // is added to the model.
    for (auto f : {integer("BufferSize", "StreamInformation", 0x144, Access::RO, 0, 0xFFFFFFFF, 0),
                   integer("PaketsReceived", "StreamStatistics", 0x150, Access::RO, 0, 0xFFFFFFFF, 0),
                   integer("PaketLoss", "StreamStatistics", 0x154, Access::RO, 0, 0xFFFFFFFF, 0),
                   integer("FrameLoss", "StreamStatistics", 0x158, Access::RO, 0, 0xFFFFFFFF, 0)}) {
      f.volatileValue = true;
      m.features.push_back(f);
    }
    return m;
  }();
  return m;
}

// ----------------------------------------------------------- description

namespace {

// Works through the text once, character by character, so an ampersand that belongs to a
// replacement is not escaped again. The apostrophe stays as it is, which is fine as long as
// attributes are written in double quotes, as they are here. Other bytes pass unchanged, so the
// text has to be UTF-8 already to match the XML header.
std::string esc(const std::string &s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// 0x20000 becomes the text 0x20000. The longest result has 18 characters and fits the buffer with
// its terminator.
std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  std::string s = b;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

const char *accessText(Access a) { return a == Access::RO ? "RO" : a == Access::WO ? "WO" : "RW"; }

// Collects the XML in one stream. open() and close() do not track nesting, so a caller has to
// close with the tag it opened. Names and values passed to the methods are escaped here, whereas
// code that writes to the stream directly has to call esc() itself.
struct Writer {
  std::ostringstream o;
  // Without a name space the node counts as Standard; the helper nodes for registers and
  // availability pass Custom.
  void open(const char *tag, const std::string &name, const char *ns = nullptr) {
    o << "  <" << tag << " Name=\"" << esc(name) << "\"" << " NameSpace=\"" << (ns ? ns : "Standard") << "\">\n";
  }
  void close(const char *tag) { o << "  </" << tag << ">\n"; }
  void el(const char *tag, const std::string &v) { o << "    <" << tag << ">" << esc(v) << "</" << tag << ">\n"; }
};

// The GenApi schema fixes the order of the elements inside a node, so this comes first after
// open() and later elements cannot be moved freely. The display name is the feature's own name.
void common(Writer &w, const FeatureDef &f) {
  if (!f.tooltip.empty()) w.el("ToolTip", f.tooltip);
  w.el("DisplayName", f.name);
  w.el("Visibility", f.visibility);
}

// Written after the elements every node has, before the node's own ones.
void streamable(Writer &w, const FeatureDef &f) {
  // Writes nothing for other features, since a node without the element counts as not streamable.
  // The Command and SwissKnife branches of buildDescription() do not call this.
  if (f.streamable) w.el("Streamable", "Yes");
}

// The number GenApi gives a bit of the register: counted from the least
// significant end of a little-endian register, from the most significant end
// of a big-endian one.
int descriptionBit(const FeatureDef &f, const DescriptionInfo &info) {
  // In a 4-byte big-endian register, bit 0 becomes 4 * 8 - 1 - 0 = 31 and bit 1 becomes 30; in a
  // little-endian one they stay 0 and 1. The result depends on f.length, so that has to be the
  // real register size.
  return info.bigEndian ? static_cast<int>(f.length) * 8 - 1 - f.bit : f.bit;
}

// The register node behind a feature.
void registerNode(Writer &w, const FeatureDef &f, const std::string &regName, const DescriptionInfo &info,
                  const std::string &port) {
  // Integers, enumerations and commands use the plain IntReg. A boolean gets a MaskedIntReg, so
  // that its node sees just its own bit of the register.
  const char *tag = "IntReg";
  if (f.kind == Kind::Float) tag = "FloatReg";
  if (f.kind == Kind::Boolean && f.bit >= 0) tag = "MaskedIntReg";
  w.open(tag, regName, "Custom");
  w.el("Visibility", "Invisible");
  w.el("Address", hex(f.address));
  w.el("Length", std::to_string(f.length));
  w.el("AccessMode", accessText(f.access));
  w.el("pPort", port);
  // Only an RW register that is not volatile may be cached, as the host's own writes are then
  // taken to be the sole source of changes. Status values and write-only registers are accessed
  // directly each time.
  w.el("Cachable", f.volatileValue || f.access != Access::RW ? "NoCache" : "WriteThrough");
  if (f.pollingMs) w.el("PollingTime", std::to_string(f.pollingMs));
  for (const auto &i : f.invalidators) w.el("pInvalidator", i);
  // Converted to a string because comparing the pointers would compare addresses, not the text.
  if (std::string(tag) == "MaskedIntReg") w.el("Bit", std::to_string(descriptionBit(f, info)));
  if (f.kind != Kind::Float) w.el("Sign", "Unsigned");
  w.el("Endianess", info.bigEndian ? "BigEndian" : "LittleEndian");
  w.close(tag);
}

}  // namespace

// Writes the header, the categories, the features with their registers, and finally the helper
// node and the port. Nodes refer to each other by name, so a reference may come before the node it
// points to. The model has to be consistent beforehand: duplicate names or references to missing
// features are not detected here.
std::string buildDescription(const ModuleModel &model, const DescriptionInfo &info) {
  Writer w;
  const std::string port = model.portName;
  w.o << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<RegisterDescription ModelName=\"" << esc(info.model) << "\" VendorName=\"" << esc(info.vendor)
      << "\" ToolTip=\"" << esc(info.tooltip) << "\" StandardNameSpace=\"None\""
      << " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
      << " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
      << " ProductGuid=\"5A0B9C36-2D1E-4F70-9B8A-6C3E1D2F4A01\" VersionGuid=\"5A0B9C36-2D1E-4F70-9B8A-6C3E1D2F4A02\""
      << " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
      << " xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\""
      << " xs:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
         " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";

  // Children are found by comparing names, with subcategories listed before features, both in
  // model order. Root has an empty parent, so no category lists it.
  for (const auto &c : model.categories) {
    w.open("Category", c.name);
    w.el("DisplayName", c.name);
    w.el("Visibility", "Beginner");
    for (const auto &sub : model.categories)
      if (sub.parent == c.name) w.el("pFeature", sub.name);
    for (const auto &f : model.features)
      if (f.category == c.name) w.el("pFeature", f.name);
    w.close("Category");
  }

  // Set when an enumeration entry is marked unavailable, so that the helper node such entries
  // point to is written once, and only if something refers to it.
  bool needNotAvailable = false;
  for (const auto &f : model.features) {
    // Width, for example, gets the register node WidthReg. No feature may therefore have the name
    // of another one with Reg added, or two nodes would share a name.
    const std::string regName = f.name + "Reg";
    switch (f.kind) {
      case Kind::Integer:
        w.open("Integer", f.name);
        common(w, f);
        if (!f.lockedBy.empty()) w.el("pIsLocked", f.lockedBy);
        // Write-only has to be handled here as well as read-only, since IndirectWriteData is a
        // write-only integer. RW needs no element because it restricts nothing.
        if (f.access == Access::RO || f.access == Access::WO) w.el("ImposedAccessMode", accessText(f.access));
        streamable(w, f);
        w.el("pValue", regName);
        w.el("Min", std::to_string(f.min));
        w.el("Max", std::to_string(f.max));
        w.el("Inc", std::to_string(f.inc));
        if (!f.unit.empty()) w.el("Unit", f.unit);
        w.el("Representation", f.representation.empty() ? "Linear" : f.representation);
        // Written for integers and enumerations but not for the other kinds, so a feature that
        // acts as selector has to be one of these two.
        for (const auto &s : f.selected) w.el("pSelected", s);
        w.close("Integer");
        registerNode(w, f, regName, info, port);
        break;
      case Kind::Float:
        w.open("Float", f.name);
        common(w, f);
        if (!f.lockedBy.empty()) w.el("pIsLocked", f.lockedBy);
        if (f.access == Access::RO) w.el("ImposedAccessMode", "RO");
        streamable(w, f);
        w.el("pValue", regName);
        w.el("Min", num(f.fmin));
        w.el("Max", num(f.fmax));
        if (!f.unit.empty()) w.el("Unit", f.unit);
        w.el("Representation", "Linear");
        if (!f.notation.empty()) w.el("DisplayNotation", f.notation);
        // A negative precision means that none was set, so 0 digits can still be asked for.
        if (f.precision >= 0) w.el("DisplayPrecision", std::to_string(f.precision));
        w.close("Float");
        registerNode(w, f, regName, info, port);
        break;
      case Kind::Boolean:
        w.open("Boolean", f.name);
        common(w, f);
        streamable(w, f);
        // The register node cuts out a single bit, so the value read here is 0 or 1 and fits the
        // two values below. Access limits and locks are not written for booleans; boolean()
        // creates them as RW.
        w.el("pValue", regName);
        w.el("OnValue", "1");
        w.el("OffValue", "0");
        w.close("Boolean");
        registerNode(w, f, regName, info, port);
        break;
      case Kind::Enumeration:
        w.open("Enumeration", f.name);
        common(w, f);
        if (!f.lockedBy.empty()) w.el("pIsLocked", f.lockedBy);
        if (f.access == Access::RO) w.el("ImposedAccessMode", "RO");
        streamable(w, f);
        // Entries are nested one level deeper than el() indents, so their lines are written
        // directly and call esc() for each text.
        for (const auto &e : f.entries) {
          w.o << "    <EnumEntry Name=\"" << esc(e.name) << "\" NameSpace=\"Standard\">\n";
          if (!e.tooltip.empty()) w.o << "      <ToolTip>" << esc(e.tooltip) << "</ToolTip>\n";
          w.o << "      <DisplayName>" << esc(e.displayName.empty() ? e.name : e.displayName) << "</DisplayName>\n";
          // The referenced node has the constant value 0, which tells a host that the entry cannot
          // be chosen at present.
          if (!e.available) {
            w.o << "      <pIsAvailable>KYRSimNotAvailable</pIsAvailable>\n";
            needNotAvailable = true;
          }
          w.o << "      <Value>" << e.value << "</Value>\n";
          w.o << "    </EnumEntry>\n";
        }
        w.el("pValue", regName);
        for (const auto &s : f.selected) w.el("pSelected", s);
        w.close("Enumeration");
        registerNode(w, f, regName, info, port);
        break;
      case Kind::Command:
        w.open("Command", f.name);
        common(w, f);
        // A readable command tells a host whether it is still running.
        if (f.access == Access::WO) w.el("ImposedAccessMode", "WO");
        w.el("pValue", regName);
        // Writing 1 starts the command, and a host that may read the register takes the command as
        // running while it still holds 1.
        w.el("CommandValue", "1");
        w.close("Command");
        {
          // Works on a copy because the model is const and the feature keeps its own access. The
          // copy also keeps the volatile flag from command(); without it an RW register would be
          // cached and the host would read back its own 1.
          FeatureDef r = f;
          r.access = Access::RW;  // the register reads back whether the command still runs
          registerNode(w, r, regName, info, port);
        }
        break;
      // These kinds are register nodes themselves, so the address, port and caching rule stand
      // directly in the feature node and no second node is written. Polling time, lock and byte
      // order are not written for them.
      case Kind::String:
      case Kind::Register: {
        const char *tag = f.kind == Kind::String ? "StringReg" : "Register";
        w.open(tag, f.name);
        common(w, f);
        streamable(w, f);
        w.el("Address", hex(f.address));
        w.el("Length", std::to_string(f.length));
        w.el("AccessMode", accessText(f.access));
        w.el("pPort", port);
        w.el("Cachable", f.volatileValue || f.access != Access::RW ? "NoCache" : "WriteThrough");
        for (const auto &i : f.invalidators) w.el("pInvalidator", i);
        w.close(tag);
        break;
      }
      case Kind::FloatFormula:
        w.open("SwissKnife", f.name);
        common(w, f);
        // The variable is called RATE for each formula, whichever feature it refers to. A second
        // formula feature would have to use the same name in its text.
        w.o << "    <pVariable Name=\"RATE\">" << esc(f.formulaVar) << "</pVariable>\n";
        w.el("Formula", f.formula);
        if (!f.unit.empty()) w.el("Unit", f.unit);
        w.el("Representation", "PureNumber");
        w.close("SwissKnife");
        break;
    }
  }
  // A constant without a register, so hosts can evaluate it without accessing the device.
  if (needNotAvailable) {
    w.open("Integer", "KYRSimNotAvailable", "Custom");
    w.el("Visibility", "Invisible");
    w.el("Value", "0");
    w.close("Integer");
  }
  // The name has to be the one the pPort elements above carry, since a host connects its register
  // access to the description through this node.
  w.o << "  <Port Name=\"" << esc(port) << "\" NameSpace=\"Standard\">\n"
      << "    <ToolTip>Port of the " << esc(port) << " module</ToolTip>\n"
      << "  </Port>\n";
  w.o << "</RegisterDescription>\n";
  return w.o.str();
}

}  // namespace kyrsim
