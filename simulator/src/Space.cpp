/*
 * Keeps a port's registers as bytes in 4096-byte pages, created at the first write and read as
 * zeros until then. Port traffic enters through read() and write(), which serve the description
 * from its own address windows, check new values against the feature they hit and run the hooks.
 * The get and set functions work on the same pages but bypass checks and hooks, so the producer
 * can change what a consumer may not. One of the build functions comes first, since name lookups
 * need the model. Nothing here takes a lock.
 */
#include "Space.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Zip.h"

using namespace GenTL;

namespace kyrsim {

namespace {
std::string hexText(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}
// Address and size are both hexadecimal without a prefix: a size of 4096 is written as 1000.
std::string localUrl(const std::string &name, uint64_t address, size_t size) {
  return "LOCAL:" + name + ";" + hexText(address) + ";" + hexText(size);
}
}  // namespace

void Space::build(ModuleModel m, const DescriptionInfo &info, const std::string &baseName, bool withZip) {
  model = std::move(m);
  model.index();
  bigEndian = info.bigEndian;
  plain = false;
  xml = buildDescription(model, info);
  xmlName = baseName + ".xml";
  urls = {localUrl(xmlName, kXmlAddress, xml.size())};
  if (withZip) {
    zip = zipOneFile(xmlName, xml);
    zipName = baseName + ".zip";
    urls.push_back(localUrl(zipName, kZipAddress, zip.size()));
  }
  // Comes last: the defaults are found through the new model and stored in the byte order set
  // above.
  resetDefaults();
}

void Space::buildPlain(const std::string &description, const std::string &fileName) {
  model = ModuleModel{};
  plain = true;
  xml = description;
  xmlName = fileName;
  auto dot = fileName.find_last_of('.');
  // Only the last extension is replaced: "a.b.xml" gives "a.b.zip", and a name without a dot just
  // gets ".zip" added.
  zipName = (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".zip";
  zip = zipOneFile(xmlName, xml);
  urls = {localUrl(xmlName, kXmlAddress, xml.size()), localUrl(zipName, kZipAddress, zip.size())};
  pages_.clear();
}

// Dropping the pages also forgets bytes written outside the features. Kinds without a case here
// stay zero, and no hook runs, as the setters are raw.
void Space::resetDefaults() {
  pages_.clear();
  for (const auto &f : model.features) {
    switch (f.kind) {
      case Kind::Integer:
      case Kind::Enumeration:
      case Kind::Boolean: setInt(f.name, f.defInt); break;
      case Kind::Float: setFloat(f.name, f.defFloat); break;
      case Kind::String: setString(f.name, f.defString); break;
      default: break;
    }
  }
}

void Space::rawRead(uint64_t address, void *buffer, size_t length) const {
  auto *out = static_cast<uint8_t *>(buffer);
  for (size_t i = 0; i < length;) {
    uint64_t a = address + i;
    uint64_t page = a / 4096;
    size_t off = a % 4096;
    // Each round stops at the page's end: 10 bytes from address 4090 are 6 from page 0, then 4
    // from page 1.
    size_t n = std::min(length - i, size_t(4096) - off);
    auto it = pages_.find(page);
    if (it == pages_.end())
      std::memset(out + i, 0, n);
    else
      std::memcpy(out + i, it->second.data() + off, n);
    i += n;
  }
}

void Space::rawAppend(uint64_t address, size_t length, std::vector<uint8_t> &out) const {
  for (size_t i = 0; i < length;) {
    uint64_t a = address + i;
    uint64_t page = a / 4096;
    size_t off = a % 4096;
    size_t n = std::min(length - i, size_t(4096) - off);
    auto it = pages_.find(page);
    if (it == pages_.end())
      out.insert(out.end(), n, uint8_t(0));
    else
      out.insert(out.end(), it->second.data() + off, it->second.data() + off + n);
    i += n;
  }
}

void Space::rawWrite(uint64_t address, const void *buffer, size_t length) {
  const auto *in = static_cast<const uint8_t *>(buffer);
  for (size_t i = 0; i < length;) {
    uint64_t a = address + i;
    uint64_t page = a / 4096;
    size_t off = a % 4096;
    size_t n = std::min(length - i, size_t(4096) - off);
    auto it = pages_.find(page);
    // A new page starts zeroed, so the bytes around the written ones read as before.
    if (it == pages_.end()) it = pages_.emplace(page, std::array<uint8_t, 4096>{}).first;
    std::memcpy(it->second.data() + off, in + i, n);
    i += n;
  }
}

// `length` is at most 8, the size of `b`. The most significant byte is taken first: little-endian
// bytes 34 12 give 0x12, then 0x1234.
uint64_t Space::loadUnsigned(uint64_t address, uint32_t length) const {
  uint8_t b[8] = {};
  rawRead(address, b, length);
  uint64_t v = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t k = bigEndian ? i : length - 1 - i;
    v = (v << 8) | b[k];
  }
  return v;
}

// The reverse of loadUnsigned, with the same limit of 8 bytes. Bits of `value` above `length`
// bytes are dropped.
void Space::storeUnsigned(uint64_t address, uint32_t length, uint64_t value) {
  uint8_t b[8] = {};
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t k = bigEndian ? length - 1 - i : i;
    b[k] = static_cast<uint8_t>(value >> (8 * i));
  }
  rawWrite(address, b, length);
}

// An unknown name counts as a mistake in the calling code and throws; has() tells beforehand
// whether the feature exists.
const FeatureDef &Space::need(std::string_view name) const {
  const FeatureDef *f = model.find(name);
  if (!f) throw std::logic_error("no feature " + std::string(name));
  return *f;
}

// Works on bytes handed in rather than on the pages, so that write() can judge a value before it
// is stored.
int64_t Space::decodeInt(const FeatureDef &f, const uint8_t *bytes) const {
  uint64_t v = 0;
  for (uint32_t i = 0; i < f.length && i < 8; ++i) {
    uint32_t k = bigEndian ? i : f.length - 1 - i;
    v = (v << 8) | bytes[k];
  }
  if (f.kind == Kind::Boolean && f.bit >= 0) return (v >> f.bit) & 1;
  return static_cast<int64_t>(v);
}

double Space::decodeFloat(const FeatureDef &f, const uint8_t *bytes) const {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t k = bigEndian ? i : 7 - i;
    v = (v << 8) | bytes[k];
  }
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

int64_t Space::getInt(std::string_view name) const {
  const FeatureDef &f = need(name);
  uint64_t v = loadUnsigned(f.address, f.length);
  if (f.kind == Kind::Boolean && f.bit >= 0) return (v >> f.bit) & 1;
  return static_cast<int64_t>(v);
}

void Space::setInt(const std::string &name, int64_t value) {
  const FeatureDef &f = need(name);
  if (f.kind == Kind::Boolean && f.bit >= 0) {
    uint64_t v = loadUnsigned(f.address, f.length);
    // Booleans may share a register, so only this one's bit changes: setting bit 1 of 5 gives 7.
    v = value ? (v | (1ull << f.bit)) : (v & ~(1ull << f.bit));
    storeUnsigned(f.address, f.length, v);
  } else {
    storeUnsigned(f.address, f.length, static_cast<uint64_t>(value));
  }
}

double Space::getFloat(std::string_view name) const {
  const FeatureDef &f = need(name);
  uint64_t v = loadUnsigned(f.address, 8);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

void Space::setFloat(const std::string &name, double value) {
  const FeatureDef &f = need(name);
  uint64_t v;
  std::memcpy(&v, &value, 8);
  storeUnsigned(f.address, 8, v);
}

std::string Space::getString(const std::string &name) const {
  const FeatureDef &f = need(name);
  std::string s(f.length, '\0');
  rawRead(f.address, s.data(), f.length);
  // Cuts at the first zero byte; text that fills the whole register ends at its length.
  s.resize(std::strlen(s.c_str()));
  return s;
}

void Space::setString(const std::string &name, const std::string &value) {
  const FeatureDef &f = need(name);
  // One byte is kept for the terminator: a register of 8 takes 7 characters. The zero padding then
  // wipes what a longer earlier text left behind.
  std::string s = value.substr(0, f.length - 1);
  s.resize(f.length, '\0');
  rawWrite(f.address, s.data(), f.length);
}

std::string Space::valueText(const FeatureDef &f) const {
  char b[64];
  switch (f.kind) {
    case Kind::Float: std::snprintf(b, sizeof b, "%g", getFloat(f.name)); return b;
    case Kind::String: return getString(f.name);
    case Kind::Register: return "<" + std::to_string(f.length) + " bytes>";
    default: return std::to_string(getInt(f.name));
  }
}

// Returns the first feature in model order whose register holds the whole range, or null when the
// range lies outside or only partly inside.
const FeatureDef *Space::featureContaining(uint64_t address, size_t length) const {
  for (const auto &f : model.features) {
    if (f.kind == Kind::FloatFormula) continue;
    if (address >= f.address && address + length <= f.address + f.length) return &f;
  }
  return nullptr;
}

GC_ERROR Space::read(uint64_t address, void *buffer, size_t length, std::string &error) {
  // Gives 0 when the address is outside this window, 1 when served and -1 when the range runs past
  // the text. The start address alone picks the window.
  auto blob = [&](uint64_t base, const uint8_t *data, size_t size) -> int {
    if (address < base || address >= base + 0x1000000) return 0;
    if (address + length > base + size) {
      error = "read beyond the end of the description";
      return -1;
    }
    std::memcpy(buffer, data + (address - base), length);
    return 1;
  };
  if (int r = blob(kXmlAddress, reinterpret_cast<const uint8_t *>(xml.data()), xml.size()))
    return r > 0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_ADDRESS;
  if (int r = blob(kZipAddress, zip.data(), zip.size())) return r > 0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_ADDRESS;
  if (!plain && beforeRead) {
    for (const auto &f : model.features) {
      if (f.kind == Kind::FloatFormula) continue;
      // True for a partial overlap too: a read of 8 bytes at 0x102 touches a register of 4 at
      // 0x100. Every register touched is refreshed, and the first failure ends the read with
      // `buffer` unfilled.
      if (address < f.address + f.length && f.address < address + length) {
        GC_ERROR e = beforeRead(f);
        if (e != GC_ERR_SUCCESS) {
          error = "reading " + f.name + " failed";
          return e;
        }
      }
    }
  }
  rawRead(address, buffer, length);
  return GC_ERR_SUCCESS;
}

GC_ERROR Space::write(uint64_t address, const void *buffer, size_t length, std::string &error) {
  if ((address >= kXmlAddress && address < kXmlAddress + 0x1000000) ||
      (address >= kZipAddress && address < kZipAddress + 0x1000000)) {
    error = "the description is read-only";
    return GC_ERR_ACCESS_DENIED;
  }
  if (plain) {
    rawWrite(address, buffer, length);
    return GC_ERR_SUCCESS;
  }
  const FeatureDef *f = featureContaining(address, length);
  if (!f) {
    for (const auto &g : model.features) {
      // A range that touches a register without lying inside it is refused as a whole, for example
      // 4 bytes at 0x102 with a register of 4 at 0x100. Nothing has been stored by then.
      if (g.kind != Kind::FloatFormula && address < g.address + g.length && g.address < address + length) {
        error = "write crosses the register of " + g.name;
        return GC_ERR_INVALID_ADDRESS;
      }
    }
    rawWrite(address, buffer, length);  // plain device memory
    return GC_ERR_SUCCESS;
  }
  if (f->access == Access::RO) {
    error = f->name + " is read-only";
    return GC_ERR_ACCESS_DENIED;
  }
  // The register's bytes after the write: a write of the whole register
  // gives them alone (and they are taken from the caller as they are).
  std::vector<uint8_t> merged;
  const uint8_t *image = static_cast<const uint8_t *>(buffer);
  // A partial write is laid over the current bytes, so the checks and checkWrite see the complete
  // new value.
  if (address != f->address || length != f->length) {
    merged.resize(f->length);
    rawRead(f->address, merged.data(), f->length);
    std::memcpy(merged.data() + (address - f->address), buffer, length);
    image = merged.data();
  }
  switch (f->kind) {
    case Kind::Integer: {
      int64_t v = decodeInt(*f, image);
      // Steps count from the minimum, not from zero: with min 10 and inc 4, 18 passes (8 % 4 is 0)
      // and 20 does not (10 % 4 is 2).
      if (v < f->min || v > f->max || (f->inc > 1 && (v - f->min) % f->inc != 0)) {
        error = "value " + std::to_string(v) + " is not valid for " + f->name;
        return GC_ERR_INVALID_VALUE;
      }
      break;
    }
    case Kind::Float: {
      if (length != 8 && address == f->address) break;  // partial write of a float: checked on the full one
      double d = decodeFloat(*f, image);
      // Written as a negation so that NaN, for which both comparisons are false, is refused too.
      if (!(d >= f->fmin && d <= f->fmax)) {
        error = "value is out of range for " + f->name;
        return GC_ERR_INVALID_VALUE;
      }
      break;
    }
    case Kind::Enumeration: {
      int64_t v = decodeInt(*f, image);
      bool ok = false;
      for (const auto &e : f->entries) ok = ok || (e.value == v && e.available);
      if (!ok) {
        error = "value " + std::to_string(v) + " is not an available entry of " + f->name;
        return GC_ERR_INVALID_VALUE;
      }
      break;
    }
    default: break;
  }
  // Runs after the built-in checks and before the bytes are stored, so a refusal leaves the
  // register as it was.
  if (checkWrite) {
    GC_ERROR e = checkWrite(*f, image, f->length);
    if (e != GC_ERR_SUCCESS) {
      error = "writing " + f->name + " was refused";
      return e;
    }
  }
  rawWrite(f->address, image, f->length);
  // The register already holds the new value here, so the hook can read it back with the getters.
  if (afterWrite) afterWrite(*f);
  return GC_ERR_SUCCESS;
}

}  // namespace kyrsim
