// The register space behind one port: a sparse byte memory, the features of
// a module model at their addresses, and the description served under the
// port's URLs.
#pragma once

#include <GenTL.h>

#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Features.h"

namespace kyrsim {

class Space {
 public:
  ModuleModel model;
  bool bigEndian = false;
  bool plain = false;  // no feature table: every address is plain memory
  std::string xml;
  std::vector<uint8_t> zip;
  std::string xmlName, zipName;
  std::vector<std::string> urls;

  // Extra checks before a feature's register changes (the register's new
  // bytes in device order, as many as the register has); a non-zero code
  // refuses the write.
  std::function<GenTL::GC_ERROR(const FeatureDef &, const uint8_t *, size_t)> checkWrite;
  // Side effects after a feature's register changed.
  std::function<void(const FeatureDef &)> afterWrite;
  // Refreshes a feature's register before it is read; a non-zero code fails the read.
  std::function<GenTL::GC_ERROR(const FeatureDef &)> beforeRead;

  // Sets up the description and the register defaults.
  void build(ModuleModel m, const DescriptionInfo &info, const std::string &baseName, bool withZip);
  void buildPlain(const std::string &description, const std::string &fileName);
  void resetDefaults();

  GenTL::GC_ERROR read(uint64_t address, void *buffer, size_t length, std::string &error);
  GenTL::GC_ERROR write(uint64_t address, const void *buffer, size_t length, std::string &error);

  // Raw memory, no checks or side effects.
  void rawRead(uint64_t address, void *buffer, size_t length) const;
  void rawWrite(uint64_t address, const void *buffer, size_t length);
  // Appends `length` bytes from `address` to `out`.
  void rawAppend(uint64_t address, size_t length, std::vector<uint8_t> &out) const;
  uint64_t loadUnsigned(uint64_t address, uint32_t length) const;
  void storeUnsigned(uint64_t address, uint32_t length, uint64_t value);

  // Feature values (no checks or side effects).
  bool has(std::string_view name) const { return model.find(name) != nullptr; }
  int64_t getInt(std::string_view name) const;
  void setInt(const std::string &name, int64_t value);
  double getFloat(std::string_view name) const;
  void setFloat(const std::string &name, double value);
  std::string getString(const std::string &name) const;
  void setString(const std::string &name, const std::string &value);
  std::string valueText(const FeatureDef &f) const;

  int64_t decodeInt(const FeatureDef &f, const uint8_t *bytes) const;
  double decodeFloat(const FeatureDef &f, const uint8_t *bytes) const;

  const FeatureDef *featureContaining(uint64_t address, size_t length) const;

 private:
  const FeatureDef &need(std::string_view name) const;
  std::unordered_map<uint64_t, std::array<uint8_t, 4096>> pages_;
};

}  // namespace kyrsim
