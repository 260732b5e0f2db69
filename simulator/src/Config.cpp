/*
 * Turns a JSON text into the Config that describes the simulated system, its interfaces and
 * devices, and the faults to inject. loadConfig reads the file and hands its text to parseConfig,
 * which starts from defaultConfig and overwrites the values the JSON names. Reader does the typed
 * lookups and throws std::runtime_error at the first problem, naming the configuration and the
 * place in it. Parsing keeps its state in locals, and the result is returned by value, so a failed
 * load leaves no half-filled Config behind.
 */
#include "Config.h"

#include "WholeFile.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <set>
#include <sstream>
#include <stdexcept>

namespace kyrsim {

namespace {

std::string baseName(const std::string &path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// A bare file name gives ".", so relative paths resolve against the working directory. A file in
// the root, such as "/a.json", gives an empty string, which still works once parseConfig appends
// "/" and a name.
std::string dirName(const std::string &path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? std::string(".") : path.substr(0, p);
}

// Carries the origin text for error messages and holds no parse state. The typed readers below
// share one contract: a missing key leaves `out` untouched, so the caller's preset value is the
// default, while a present key of the wrong type throws.
struct Reader {
  std::string origin;

  [[noreturn]] void fail(const std::string &where, const std::string &what) const {
    throw std::runtime_error("KYRSim configuration " + origin + ": " + where + " " + what);
  }

  // Makes a misspelt key an error instead of a silently ignored setting. A newly supported key
  // must therefore be added to the list at the matching call as well as being read.
  void onlyKeys(const rapidjson::Value &obj, const std::string &where, std::set<std::string> allowed) const {
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
      std::string k = it->name.GetString();
      if (!allowed.count(k)) fail(where, "has unknown key \"" + k + "\"");
    }
  }

  // `obj` must already be known to be a JSON object, which is why parseConfig tests IsObject
  // before each use. The pointer returned points into the parsed document and is valid only while
  // that lives; if a key is repeated, the first occurrence is found.
  const rapidjson::Value *get(const rapidjson::Value &obj, const char *key) const {
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
  }

  void str(const rapidjson::Value &obj, const char *key, const std::string &where, std::string &out) const {
    if (auto v = get(obj, key)) {
      if (!v->IsString()) fail(where + "." + key, "must be a string");
      out = v->GetString();
    }
  }

  void boolean(const rapidjson::Value &obj, const char *key, const std::string &where, bool &out) const {
    if (auto v = get(obj, key)) {
      if (!v->IsBool()) fail(where + "." + key, "must be true or false");
      out = v->GetBool();
    }
  }

  // Both limits are inclusive and are tested on the 64-bit value before the cast, so a number too
  // large for a narrow T is refused rather than truncated, provided the limits fit T. A number
  // written as 2.0 is refused too, since the parser holds it as a double.
  template <class T>
  void integer(const rapidjson::Value &obj, const char *key, const std::string &where, T &out, int64_t min,
               int64_t max) const {
    if (auto v = get(obj, key)) {
      if (!v->IsInt64()) fail(where + "." + key, "must be an integer");
      int64_t x = v->GetInt64();
      if (x < min || x > max)
        fail(where + "." + key, "must lie between " + std::to_string(min) + " and " + std::to_string(max));
      out = static_cast<T>(x);
    }
  }

  void strings(const rapidjson::Value &obj, const char *key, const std::string &where,
               std::vector<std::string> &out) const {
    if (auto v = get(obj, key)) {
      if (!v->IsArray()) fail(where + "." + key, "must be an array of strings");
      // A given list replaces the default one instead of extending it, so an empty array yields an
      // empty list.
      out.clear();
      for (auto &e : v->GetArray()) {
        if (!e.IsString() || !*e.GetString()) fail(where + "." + key, "must hold non-empty strings only");
        out.push_back(e.GetString());
      }
    }
  }
};

}  // namespace

// Builds one interface with one device, used as it stands when the JSON has no "interfaces" key.
// The id and name of the system come from the library's file name, with a fixed name standing in
// for an empty path, while tlPath keeps the path as passed.
Config defaultConfig(const std::string &libraryPath) {
  Config c;
  std::string file = baseName(libraryPath.empty() ? std::string("KYRSim.cti") : libraryPath);
  c.tlId = file;
  c.tlName = file;
  c.tlPath = libraryPath;
  c.tlDisplayName = "Velmarinth simulated line-scan producer";
  InterfaceConfig i;
  i.id = "KYRSimIF0";
  i.displayName = "Simulated interface 0";
  DeviceConfig d;
  d.id = "KYRSimDev_" + d.serial;
  d.displayName = d.vendor + " " + d.model + " (" + d.serial + ")";
  i.devices.push_back(d);
  c.interfaces.push_back(i);
  return c;
}

// `origin` is used for messages and stored as the source; `baseDir` is what relative description
// paths are joined to. The "tl" section has to be read before "interfaces", because interfaces
// inherit its tlType.
Config parseConfig(const std::string &text, const std::string &origin, const std::string &baseDir,
                   const std::string &libraryPath) {
  Reader r{origin};
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError()) {
    std::ostringstream o;
    o << "KYRSim configuration " << origin << ": JSON error at offset " << doc.GetErrorOffset() << ": "
      << rapidjson::GetParseError_En(doc.GetParseError());
    throw std::runtime_error(o.str());
  }
  if (!doc.IsObject()) r.fail("the top level", "must be an object");
  r.onlyKeys(doc, "the top level", {"tl", "interfaces", "faults"});

  Config c = defaultConfig(libraryPath);
  c.source = origin;
  if (auto tl = r.get(doc, "tl")) {
    if (!tl->IsObject()) r.fail("tl", "must be an object");
    r.onlyKeys(*tl, "tl", {"id", "vendor", "model", "version", "name", "displayName", "tlType"});
    r.str(*tl, "id", "tl", c.tlId);
    r.str(*tl, "vendor", "tl", c.tlVendor);
    r.str(*tl, "model", "tl", c.tlModel);
    r.str(*tl, "version", "tl", c.tlVersion);
    r.str(*tl, "name", "tl", c.tlName);
    r.str(*tl, "displayName", "tl", c.tlDisplayName);
    r.str(*tl, "tlType", "tl", c.tlType);
  }
  if (auto ifs = r.get(doc, "interfaces")) {
    if (!ifs->IsArray()) r.fail("interfaces", "must be an array");
    // Once the key is present the default interface is dropped, so an empty array gives a system
    // without interfaces.
    c.interfaces.clear();
    // Both sets outlive the interface loop, so a device id must be unique across the whole
    // configuration, not just within its interface.
    std::set<std::string> ifIds, devIds;
    for (rapidjson::SizeType n = 0; n < ifs->Size(); ++n) {
      const auto &jv = (*ifs)[n];
      std::string where = "interfaces[" + std::to_string(n) + "]";
      if (!jv.IsObject()) r.fail(where, "must be an object");
      r.onlyKeys(jv, where, {"id", "displayName", "tlType", "devices"});
      InterfaceConfig ic;
      ic.id = "KYRSimIF" + std::to_string(n);
      ic.displayName = "Simulated interface " + std::to_string(n);
      // The type is handed down from system to interface to device, each level being able to
      // override it through its own "tlType" key.
      ic.tlType = c.tlType;
      r.str(jv, "id", where, ic.id);
      r.str(jv, "displayName", where, ic.displayName);
      r.str(jv, "tlType", where, ic.tlType);
      if (ic.id.empty()) r.fail(where + ".id", "must not be empty");
      if (!ifIds.insert(ic.id).second) r.fail(where + ".id", "repeats \"" + ic.id + "\"");
      if (auto devs = r.get(jv, "devices")) {
        if (!devs->IsArray()) r.fail(where + ".devices", "must be an array");
        for (rapidjson::SizeType k = 0; k < devs->Size(); ++k) {
          const auto &jd = (*devs)[k];
          std::string dw = where + ".devices[" + std::to_string(k) + "]";
          if (!jd.IsObject()) r.fail(dw, "must be an object");
          r.onlyKeys(jd, dw,
                     {"id", "vendor", "model", "serial", "userName", "version", "displayName", "tlType",
                      "accessStatus", "byteOrder", "description", "urls", "streams", "sensorWidth",
                      "fileAccessBufferSize", "files", "linkDown"});
          DeviceConfig d;
          d.tlType = ic.tlType;
          // Derived from both positions: interface 1, device 2 gives 1000 + 10 + 2, hence
          // "VS21001012". The numbers stay distinct for up to ten devices per interface; device 10
          // of interface 0 and device 0 of interface 1 would both get 1010, and with default ids
          // the second is refused as a repeat.
          d.serial = "VS2100" + std::to_string(1000 + 10 * n + k);
          r.str(jd, "vendor", dw, d.vendor);
          r.str(jd, "model", dw, d.model);
          r.str(jd, "serial", dw, d.serial);
          r.str(jd, "userName", dw, d.userName);
          r.str(jd, "version", dw, d.version);
          r.str(jd, "tlType", dw, d.tlType);
          // Must follow the reading of "serial", because the default id contains it; an explicit
          // "id" then replaces it. The display name below likewise waits for vendor, model and
          // serial.
          d.id = "KYRSimDev_" + d.serial;
          r.str(jd, "id", dw, d.id);
          d.displayName = d.vendor + " " + d.model + " (" + d.serial + ")";
          r.str(jd, "displayName", dw, d.displayName);
          if (d.id.empty()) r.fail(dw + ".id", "must not be empty");
          if (!devIds.insert(d.id).second) r.fail(dw + ".id", "repeats \"" + d.id + "\"");
          r.integer(jd, "accessStatus", dw, d.accessStatus, 0, 6);
          std::string order = "little";
          r.str(jd, "byteOrder", dw, order);
          if (order != "little" && order != "big") r.fail(dw + ".byteOrder", "must be \"little\" or \"big\"");
          d.bigEndian = order == "big";
          r.str(jd, "description", dw, d.descriptionFile);
          // The emptiness test guards the look at the first character. An absolute path is kept,
          // and a relative one is taken from the configuration's directory, so "cam.xml" with base
          // "/etc/sim" becomes "/etc/sim/cam.xml".
          if (!d.descriptionFile.empty() && d.descriptionFile[0] != '/')
            d.descriptionFile = baseDir + "/" + d.descriptionFile;
          r.strings(jd, "urls", dw, d.urls);
          r.integer(jd, "streams", dw, d.streams, 1, 4);
          r.integer(jd, "sensorWidth", dw, d.sensorWidth, 64, 32768);
          r.integer(jd, "fileAccessBufferSize", dw, d.fileAccessBufferSize, 4, 1 << 20);
          r.strings(jd, "files", dw, d.files);
          r.boolean(jd, "linkDown", dw, d.linkDown);
          // Checking here makes an unusable description file fail the load with the device's
          // position in the message. It has to come after the path was made complete above.
          if (!d.descriptionFile.empty()) {
            const std::string problem = wholeFileProblem(d.descriptionFile, kLargestDescriptionFile);
            if (!problem.empty())
              r.fail(dw + ".description", "names a file that cannot be read: " + d.descriptionFile + " " + problem);
          }
          ic.devices.push_back(d);
        }
      }
      c.interfaces.push_back(ic);
    }
  }
  if (auto f = r.get(doc, "faults")) {
    if (!f->IsObject()) r.fail("faults", "must be an object");
    r.onlyKeys(*f, "faults",
               {"fail", "delayMs", "stopNeverClears", "stopBusyReads", "incompleteEvery", "underrunEvery",
                "wrongHeightEvery", "fileFailAtChunk", "fileFatalAtChunk", "fileWrongChecksum",
                "fileChecksumReadFails", "fileWrongResult", "fileBusyReads", "fileHang",
                "lutSingleTable", "lutEnableRefused", "calibrationModeRefused"});
    auto &fc = c.faults;
    if (auto fail = r.get(*f, "fail")) {
      if (!fail->IsObject()) r.fail("faults.fail", "must map function names to error codes");
      for (auto it = fail->MemberBegin(); it != fail->MemberEnd(); ++it) {
        // Zero and positive values are refused, as are numbers that do not fit an int. The
        // function names themselves are not checked, so an unknown one is stored like the rest.
        if (!it->value.IsInt() || it->value.GetInt() >= 0)
          r.fail(std::string("faults.fail.") + it->name.GetString(), "must be a negative error code");
        fc.fail[it->name.GetString()] = it->value.GetInt();
      }
    }
    // Takes two forms: a plain number is stored under the key "*", while an object gives one entry
    // per function name and may itself contain "*".
    if (auto d = r.get(*f, "delayMs")) {
      if (d->IsUint()) {
        fc.delayMs["*"] = d->GetUint();
      } else if (d->IsObject()) {
        for (auto it = d->MemberBegin(); it != d->MemberEnd(); ++it) {
          if (!it->value.IsUint() || it->value.GetUint() > 60000)
            r.fail(std::string("faults.delayMs.") + it->name.GetString(), "must be 0 to 60000");
          fc.delayMs[it->name.GetString()] = it->value.GetUint();
        }
      } else {
        r.fail("faults.delayMs", "must be a number or map function names to numbers");
      }
      // Applies the upper limit to the plain-number form, which was stored unchecked above. Asking
      // count first matters, since indexing the map would otherwise insert a "*" entry of zero.
      if (fc.delayMs.count("*") && fc.delayMs["*"] > 60000) r.fail("faults.delayMs", "must be 0 to 60000");
    }
    r.boolean(*f, "stopNeverClears", "faults", fc.stopNeverClears);
    r.integer(*f, "stopBusyReads", "faults", fc.stopBusyReads, 0, 1000000);
    r.integer(*f, "incompleteEvery", "faults", fc.incompleteEvery, 0, 1000000);
    r.integer(*f, "underrunEvery", "faults", fc.underrunEvery, 0, 1000000);
    r.integer(*f, "wrongHeightEvery", "faults", fc.wrongHeightEvery, 0, 1000000);
    r.integer(*f, "fileFailAtChunk", "faults", fc.fileFailAtChunk, -1, 1000000);
    r.integer(*f, "fileFatalAtChunk", "faults", fc.fileFatalAtChunk, -1, 1000000);
    r.boolean(*f, "fileWrongChecksum", "faults", fc.fileWrongChecksum);
    r.boolean(*f, "fileChecksumReadFails", "faults", fc.fileChecksumReadFails);
    r.boolean(*f, "fileWrongResult", "faults", fc.fileWrongResult);
    r.integer(*f, "fileBusyReads", "faults", fc.fileBusyReads, 0, 1000000);
    r.boolean(*f, "fileHang", "faults", fc.fileHang);
    r.boolean(*f, "lutSingleTable", "faults", fc.lutSingleTable);
    r.boolean(*f, "lutEnableRefused", "faults", fc.lutEnableRefused);
    r.boolean(*f, "calibrationModeRefused", "faults", fc.calibrationModeRefused);
  }
  return c;
}

// The file's own path serves as the origin in messages, and its directory as the base for relative
// description paths, so a configuration can be moved together with the files it names.
Config loadConfig(const std::string &file, const std::string &libraryPath) {
  std::string text, why;
  if (!readWholeFile(file, kLargestConfigFile, text, why))
    throw std::runtime_error("KYRSim configuration " + file + ": cannot be read: the file " + why);
  return parseConfig(text, file, dirName(file), libraryPath);
}

}  // namespace kyrsim
