// Device and interface discovery over several simulated producers at once:
// records, vendor filter, progress reports, failing producers, held
// interfaces and the known-producer tests.
#include "DiscoverySupport.h"

#include "discovery/DeviceConfiguration.h"

#include "gentl/Feature.h"
#include "gentl/FeatureList.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"

#include <GenApi/GenApi.h>

using namespace disctest;
using namespace KYR;

namespace {

// Runs the SDK's discovery calls against copies of the simulated producer and compares records,
// progress reports and log lines with what each JSON configuration implies. A test builds
// temporary folders, names them in GENICAM_GENTL64_PATH or passes them as a filter, calls initSdk
// and then discovers. The progress callbacks append to one list shared by the whole process, so a
// test clears it before the call it measures. Where an interface or device has to stay open across
// calls, the test opens it through the transport layer and stores it in the HandleMap.
struct Report {
    double progress;
    bool running;
    uint32_t count;
    std::vector<std::string> serials;
};

// The callbacks are plain functions that receive nothing but the discovery info, so they need a
// place reachable without an argument. The list keeps growing until a test clears it.
std::vector<Report>& reports()
{
    static std::vector<Report> r;
    return r;
}

// Copies the counts and serial numbers while the callback runs, so a stored report does not change
// when the SDK goes on filling `info`.
void recordProgress(const kyrDiscoveryInfo* info)
{
    Report r{info->progress, info->running, info->deviceCount, {}};
    for (uint32_t i = 0; i < info->deviceCount; ++i) {
        r.serials.push_back(info->devices[i].serialNumber);
    }
    reports().push_back(r);
}

// Shares the list with recordProgress. The interface count takes the place of the device count and
// the serial numbers stay empty.
void recordInterfaceProgress(const kyrTLInterfaceDiscoveryInfo* info)
{
    reports().push_back(Report{info->progress, info->running, info->interfaceCount, {}});
}

std::vector<double> percentages()
{
    std::vector<double> out;
    for (const auto& r : reports()) {
        out.push_back(r.progress);
    }
    return out;
}

// Checks reserved fields and unused record slots byte by byte. A size of 0 counts as zero.
bool allZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// Four producers of different kinds, two cameras each, in folders of their
// own so that the loading order is fixed.
struct FourProducers {
    TempDir dir;
    std::vector<std::string> paths;
    // Initialised before the constructor body runs, which reads it. Each name serves as file name
    // and as transport layer id, so the test can compare both fields of a record with it.
    const std::vector<std::string> names = {"plain.cti", "gevtls2i.cti", "kithara_gige.cti", "selvane_producer.cti"};
    FourProducers()
    {
        std::string env;
        for (size_t p = 0; p < names.size(); ++p) {
            const std::string folder = dir.sub("p" + std::to_string(p));
            const std::string tag = std::to_string(p);
            // Producer 2 gets the cameras Dev2a with serial SN2A and Dev2b with serial SN2B, so a
            // record shows by its serial number which producer it came from.
            std::vector<Cam> cams = {Cam{"Dev" + tag + "a", "Velmarinth", "VLS-4K-Mono", "SN" + tag + "A"},
                                     Cam{"Dev" + tag + "b", "Velmarinth", "VLS-2K-Color", "SN" + tag + "B"}};
            paths.push_back(installProducer(folder, names[p], producerJson(names[p], {cams})));
            // The folders are joined with colons in the order p0 to p3; the tests rely on records
            // arriving in that order.
            env += (p ? ":" : "") + folder;
        }
        setenv("GENICAM_GENTL64_PATH", env.c_str(), 1);
    }
};

} // namespace

TEST(Discovery, RecordsOfSeveralProducers)
{
    FourProducers producers;
    initSdk();
    reports().clear();
    kyrDiscoveryInfo info;
    ASSERT_EQ(kyrDiscoverDevices(&info, 200, &recordProgress, nullptr, false), KYR_SUCCESS);
    ASSERT_EQ(info.deviceCount, 8u);
    // The returned structure is not the last progress report: the final report of a discovery
    // carries 100, while the result comes back with progress 0.
    EXPECT_EQ(info.progress, 0.0);
    EXPECT_FALSE(info.running);
    for (uint32_t i = 0; i < 8; ++i) {
        const kyrDeviceInfo& d = info.devices[i];
        // Two cameras per producer: record 5 belongs to producer 5 / 2 = 2 and is its second
        // camera, so the tag is 2B and the model the colour one.
        const size_t p = i / 2;
        const std::string tag = std::to_string(p) + (i % 2 ? "B" : "A");
        SCOPED_TRACE(tag);
        EXPECT_EQ(std::string(d.serialNumber), "SN" + tag);
        EXPECT_EQ(std::string(d.deviceId), "Dev" + std::to_string(p) + (i % 2 ? "b" : "a"));
        EXPECT_EQ(std::string(d.interfaceId), "IF0");
        EXPECT_EQ(std::string(d.interfaceDisplayName), "Interface 0");
        EXPECT_EQ(std::string(d.producerName), producers.names[p]);
        EXPECT_EQ(std::string(d.tlId), producers.names[p]);
        EXPECT_EQ(std::string(d.producerPath), producers.paths[p]);
        EXPECT_NE(std::string(d.producerDisplayName), "");
        EXPECT_EQ(std::string(d.vendor), "Velmarinth");
        EXPECT_EQ(std::string(d.model), i % 2 ? "VLS-2K-Color" : "VLS-4K-Mono");
        EXPECT_EQ(std::string(d.tlType), "GEV");
        EXPECT_EQ(d.accessStatus, KYR_DEVICE_ACCESS_STATUS_READWRITE);
        EXPECT_EQ(d.reserved1, 0u);
        EXPECT_EQ(d.reserved2, 0u);
        EXPECT_TRUE(allZero(d.reserved3, sizeof(d.reserved3)));
    }
    // Slots 8 to 15 hold no device. The test does not clear `info` itself, so the zeros have to
    // come from the call.
    EXPECT_TRUE(allZero(&info.devices[8], sizeof(kyrDeviceInfo) * 8));
    // The stored list and the lookups.
    kyrDeviceInfo record;
    // Indexes count from zero, so 7 is the last of eight records and 8 the first miss. The
    // comparison covers the raw bytes, reserved fields included.
    ASSERT_EQ(kyrGetDeviceInfo(7, &record), KYR_SUCCESS);
    EXPECT_EQ(std::memcmp(&record, &info.devices[7], sizeof(record)), 0);
    EXPECT_EQ(kyrGetDeviceInfo(8, &record), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrGetDeviceInfo(-1, &record), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrGetDeviceInfo(0, nullptr), KYR_ERR_INVALID_PARAMETER);
    ASSERT_EQ(TLDiscovery::getInstance().getDeviceBySerialNumber("SN2B", record), KYR_SUCCESS);
    EXPECT_EQ(std::string(record.tlId), "kithara_gige.cti");
    EXPECT_EQ(TLDiscovery::getInstance().getDeviceBySerialNumber("nope", record), KYR_ERR_NOT_FOUND);
    // The same device id on the same interface id exists once per producer:
    // the lookup takes the last stored record.
    ASSERT_EQ(TLDiscovery::getInstance().getDeviceByInfoIdentifierAndInterfaceID("Dev3a", "IF0", record),
              KYR_SUCCESS);
    EXPECT_EQ(std::string(record.serialNumber), "SN3A");
    EXPECT_EQ(TLDiscovery::getInstance().getDeviceByInfoIdentifierAndInterfaceID(nullptr, "IF0", record),
              KYR_ERR_INVALID_PARAMETER);

    // Transport layers by identifier: whatever follows ".cti" is ignored,
    // ids without ".cti" are compared whole.
    std::shared_ptr<GenTLCpp::TransportLayer> tl;
    // The part after ".cti" is dropped, so "gevtls2i.cti#2" finds gevtls2i.cti. A mere prefix such
    // as "pla" finds nothing, and an empty or null identifier is an invalid parameter, not a miss.
    ASSERT_EQ(TLDiscovery::getInstance().getTransportLayerByIdentifier("gevtls2i.cti#2", tl), KYR_SUCCESS);
    EXPECT_EQ(tl->getParent()->getTLId(), "gevtls2i.cti");
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerByIdentifier("pla", tl), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerByIdentifier("", tl), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerByIdentifier(nullptr, tl), KYR_ERR_INVALID_PARAMETER);
}

TEST(Discovery, ProgressReportsInOrder)
{
    TempDir dir;
    const std::string a = dir.sub("a"), b = dir.sub("b");
    installProducer(a, "three.cti",
                    producerJson("three.cti", {{Cam{"D1", "Velmarinth", "M", "S1"}, Cam{"D2", "Velmarinth", "M", "S2"},
                                                Cam{"D3", "Velmarinth", "M", "S3"}}}));
    installProducer(b, "one.cti", producerJson("one.cti", {{Cam{"D4", "Velmarinth", "M", "S4"}}}));
    setenv("GENICAM_GENTL64_PATH", (a + ":" + b).c_str(), 1);
    initSdk();
    kyrDiscoveryInfo info;
    // The values up to 10 belong to loading the producers; the interface discovery further down
    // reports just these. The three cameras of three.cti then add (100 - 10) / 3 = 30 each, giving
    // 40, 70 and 100, and the remaining reports stay at 100.
    const std::vector<double> expected = {0, 5, 7.5, 10, 40, 70, 100, 100, 100};
    for (int round = 0; round < 2; ++round) {
        // Nothing is held open: the second round closes and reloads both.
        reports().clear();
        ASSERT_EQ(kyrDiscoverDevices(&info, 100, &recordProgress, nullptr, false), KYR_SUCCESS);
        EXPECT_EQ(percentages(), expected);
        // Ends the test on a wrong number of reports, because the loop below indexes them.
        ASSERT_EQ(reports().size(), expected.size());
        // The count trails the progress by one camera: at 40 percent it is still 0, at 70 it is 1.
        // The last report is the first to count all four, and the one with `running` false.
        const std::vector<uint32_t> counts = {0, 0, 0, 0, 0, 1, 2, 3, 4};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(reports()[i].count, counts[i]) << i;
            EXPECT_EQ(reports()[i].running, i + 1 < expected.size()) << i;
        }
        EXPECT_EQ(reports().back().serials, (std::vector<std::string>{"S1", "S2", "S3", "S4"}));
    }
    // The callback belongs to its call only.
    reports().clear();
    // Calls the progress update directly after the discovery has returned. An empty list shows
    // that the callback was dropped with the call that brought it.
    TLDiscovery::getInstance().updateDiscoverDeviceProgress(2, 0.5, {});
    EXPECT_TRUE(reports().empty());
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(info.deviceCount, 4u);

    // Interface discovery: producer loading only, no interface in a report.
    reports().clear();
    kyrTLInterfaceDiscoveryInfo ifInfo;
    ASSERT_EQ(kyrDiscoverTLInterfaces(&ifInfo, 100, &recordInterfaceProgress, nullptr, false), KYR_SUCCESS);
    // Interface discovery sends no closing report: progress ends at 10 and `running` is true in
    // each report. A host has to take the return of the call as the end.
    EXPECT_EQ(percentages(), (std::vector<double>{0, 5, 7.5, 10}));
    for (const auto& r : reports()) {
        EXPECT_TRUE(r.running);
        EXPECT_EQ(r.count, 0u);
    }
    ASSERT_EQ(ifInfo.interfaceCount, 2u);
    EXPECT_EQ(std::string(ifInfo.interfaces[0].tlId), "three.cti");
    EXPECT_EQ(std::string(ifInfo.interfaces[1].tlId), "one.cti");
    EXPECT_EQ(std::string(ifInfo.interfaces[1].interfaceId), "IF0");
    EXPECT_EQ(std::string(ifInfo.interfaces[1].interfaceDisplayName), "Interface 0");
    EXPECT_EQ(std::string(ifInfo.interfaces[1].tlType), "GEV");
    EXPECT_EQ(std::string(ifInfo.interfaces[1].producerPath), b + "/one.cti");
    // The device list of the last device discovery is untouched.
    kyrDeviceInfo record;
    // Index 3 is the fourth camera, so the lookup still works on the full device list although an
    // interface discovery ran in between.
    EXPECT_EQ(kyrGetDeviceInfo(3, &record), KYR_SUCCESS);
    EXPECT_EQ(kyrDiscoverTLInterfaces(nullptr, 100, nullptr, nullptr, false), KYR_ERR_INVALID_PARAMETER);
}

TEST(Discovery, VendorFilterAccessStatusAndSixteenRecords)
{
    TempDir dir;
    struct Case {
        std::string vendor, model;
        int status;
        bool listed;
        kyrDeviceAccessStatus expected;
    };
    // Covers the vendor filter and the mapping of the access status together. ALLIED is refused
    // while TATTILE is accepted, so the letter case does not count alike for each vendor. Status 1
    // becomes read-write, 2 read-only and 4 busy; 6 and 0 both become unknown. The expected status
    // of a row that is not listed is not used.
    const std::vector<Case> cases = {
        {"Allied Vision Technologies", "M", 1, true, KYR_DEVICE_ACCESS_STATUS_READWRITE},
        {"ALLIED", "M", 1, false, {}},
        {"Velmarinth GmbH", "", 1, false, {}},
        {"Mikrotron GmbH", "M", 2, true, KYR_DEVICE_ACCESS_STATUS_READONLY},
        {"Acme", "M", 1, false, {}},
        {"SomeNetVendor", "M", 4, true, KYR_DEVICE_ACCESS_STATUS_BUSY},
        {"TATTILE", "M", 6, true, KYR_DEVICE_ACCESS_STATUS_UNKNOWN},
        {"Velmarinth", "M", 0, true, KYR_DEVICE_ACCESS_STATUS_UNKNOWN},
    };
    std::vector<Cam> cams;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The serial number carries the row's index, which is how the loop below finds the record
        // of a case or sees that it is missing.
        cams.push_back(Cam{"C" + std::to_string(i), cases[i].vendor, cases[i].model, "V" + std::to_string(i),
                           ",\"accessStatus\":" + std::to_string(cases[i].status)});
    }
    std::vector<Cam> many;
    for (int i = 0; i < 20; ++i) {
        // Starting at 100 keeps the serial numbers at one width, M100 to M119.
        many.push_back(Cam{"M" + std::to_string(i), "Velmarinth", "VLS", "M" + std::to_string(100 + i)});
    }
    // Two lists make two interfaces: the table's cameras on IF0 and the twenty others on IF1. The
    // accepted ones of IF0 therefore come first in the stored list.
    installProducer(dir.sub("a"), "mixed.cti", producerJson("mixed.cti", {cams, many}));
    initSdk();
    reports().clear();
    kyrDiscoveryInfo info;
    // The folder comes in through the filter argument; this test sets no search path.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, &recordProgress, (dir.path() + "/a").c_str(), true), KYR_SUCCESS);
    // The stored list holds every accepted device, while `info` has room for 16. It must stay in a
    // named variable, because findDevice returns a pointer into it.
    const auto list = storedDevices();
    size_t listed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const kyrDeviceInfo* d = findDevice(list, "V" + std::to_string(i));
        EXPECT_EQ(d != nullptr, cases[i].listed) << cases[i].vendor;
        if (d != nullptr) {
            ++listed;
            EXPECT_EQ(d->accessStatus, cases[i].expected) << cases[i].vendor;
        }
    }
    // One message for each refused row: ALLIED, Velmarinth GmbH with an empty model, and Acme.
    EXPECT_EQ(LogCapture::count("Found a device that is currently not supported by this consumer!"), 3u);
    // Five accepted rows and twenty more cameras make 25 records.
    ASSERT_EQ(list.size(), listed + 20);
    EXPECT_EQ(info.deviceCount, 16u);
    // The last slot of the fixed array must match the stored record of the same index: 0 to 4 are
    // table rows, so record 15 is M110.
    EXPECT_EQ(std::memcmp(&info.devices[15], &list[15], sizeof(kyrDeviceInfo)), 0);
    kyrDeviceInfo record;
    // A lookup by index reaches past the sixteen records of the structure: index 24 is the last
    // camera, M119.
    ASSERT_EQ(kyrGetDeviceInfo(static_cast<int32_t>(list.size() - 1), &record), KYR_SUCCESS);
    EXPECT_EQ(std::string(record.serialNumber), "M119");
    EXPECT_EQ(kyrGetDeviceInfo(static_cast<int32_t>(list.size()), &record), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(reports().back().count, 16u);
    EXPECT_FALSE(reports().back().running);
}

TEST(Discovery, FailingProducersAreSkipped)
{
    TempDir dir;
    const std::string f = dir.sub("f");
    // The one producer without a fault. The others in the folder each fail at a different step,
    // from loading the file to reading the device info, and none of them may cost this camera its
    // place.
    const std::string good = producerJson("good.cti", {{Cam{"G", "Velmarinth", "M", "GOOD"}}});
    installProducer(f, "good.cti", good);
    writeFile(f + "/text.cti", "this is no producer");
    // The library itself can be loaded; its broken configuration makes the initialisation after
    // that fail.
    installProducer(f, "badconfig.cti", "{ not json");
    installProducer(f, "noopen.cti", producerJson("noopen.cti", {{Cam{"X"}}}, "{\"fail\":{\"TLOpen\":-1001}}"));
    installProducer(f, "nolist.cti",
                    producerJson("nolist.cti", {{Cam{"Y"}}}, "{\"fail\":{\"TLUpdateInterfaceList\":-1011}}"));
    installProducer(f, "nodevices.cti",
                    producerJson("nodevices.cti", {{Cam{"Z"}}}, "{\"fail\":{\"IFUpdateDeviceList\":-1005}}"));
    installProducer(f, "noinfo.cti",
                    producerJson("noinfo.cti", {{Cam{"W", "Velmarinth", "M", "INFO"}}},
                                 "{\"fail\":{\"IFGetDeviceInfo\":-1010}}"));
    // The folder twice on the path and once more as a filter folder.
    setenv("GENICAM_GENTL64_PATH", (f + ":" + f + "/").c_str(), 1);
    initSdk();
    kyrDiscoveryInfo info;
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, f.c_str(), false), KYR_SUCCESS);
    // The cameras of nolist, nodevices and noinfo must be missing as well. noinfo gets as far as
    // finding its camera W, which is left out because its info cannot be read.
    ASSERT_EQ(info.deviceCount, 1u);
    EXPECT_EQ(std::string(info.devices[0].serialNumber), "GOOD");
    EXPECT_EQ(LogCapture::count("Loading TL from " + f + "/good.cti"), 1u);
    // A file that is no library for this machine is skipped before dlopen.
    EXPECT_TRUE(LogCapture::has("Failed to load transport layer TL [ " + f + "/text.cti]. Error: Failed to load CTI file; "));
    EXPECT_TRUE(LogCapture::has("Failed to load and initialize producer from " + f + "/badconfig.cti"));
    EXPECT_TRUE(LogCapture::has("Error opening transport layer for producer from location" + f + "/noopen.cti"));
    EXPECT_TRUE(LogCapture::has("Failed to update interface list for transport layer: [nolist.cti]"));
    EXPECT_TRUE(LogCapture::has("Error updating device list in TL [nodevices.cti]: IF id: IF0"));
    EXPECT_TRUE(LogCapture::has("Failed to get full device info for device: W"));
    TLDiscovery::TLList tls;
    TLDiscovery::getInstance().getTransportLayers(false, tls);
    // A transport layer that opened stays in the list even when it delivered no camera. Three of
    // the seven files drop out earlier: text.cti, badconfig.cti and noopen.cti.
    EXPECT_EQ(tls.size(), 4u); // good, nolist, nodevices, noinfo
}

// The known-producer tests on device handles stored straight in the handle
// map, and the device tests.
TEST(Discovery, KnownProducersAndDevices)
{
    TempDir dir;
    struct Producer {
        std::string file, tlId, model;
        bool s2i, kithara, selvane;
    };
    // The file names tell nothing, so the producer must be recognised by its transport layer id.
    // GEVTLS2I.CTI counts in capitals, but x_gevtls2i.cti with something in front does not.
    // MyKithara.cti and the Selvane id with a whole path in front do count.
    const std::vector<Producer> producers = {
        {"a.cti", "plain.cti", "VLS-4K-Mono", false, false, false},
        {"b.cti", "GEVTLS2I.CTI", "VLS-SWIR-1K", true, false, false},
        {"c.cti", "x_gevtls2i.cti", "Tiravel LX", false, false, false},
        {"d.cti", "MyKithara.cti", "", false, true, false},
        {"e.cti", "/opt/rec/Selvane_Producer.cti", "", false, false, true},
    };
    std::string env;
    for (size_t i = 0; i < producers.size(); ++i) {
        const std::string folder = dir.sub("k" + std::to_string(i));
        // A row without a model still gets one; VLS is neither of the two known device models.
        const std::string model = producers[i].model.empty() ? "VLS" : producers[i].model;
        installProducer(folder, producers[i].file,
                        producerJson(producers[i].tlId, {{Cam{"D", "Velmarinth", model, "S" + std::to_string(i)}}}));
        env += (i ? ":" : "") + folder;
    }
    setenv("GENICAM_GENTL64_PATH", env.c_str(), 1);
    initSdk();
    kyrDiscoveryInfo info;
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    ASSERT_EQ(info.deviceCount, producers.size());

    TLDiscovery::TLList tls;
    TLDiscovery::getInstance().getTransportLayers(false, tls);
    // The loop uses one index for the table and the transport layers, which holds because both
    // follow the order of the search path.
    ASSERT_EQ(tls.size(), producers.size());
    for (size_t i = 0; i < producers.size(); ++i) {
        SCOPED_TRACE(producers[i].tlId);
        auto entry = tls[i]->getInterface("IF0");
        ASSERT_TRUE(entry);
        auto iface = entry->open();
        // Opens the device through the GenTL classes instead of kyrOpenDevice, so it is not in the
        // handle map until the next step stores it with its interface and transport layer. Every
        // producer uses the same ids IF0 and D.
        auto device = iface->getDevice("D")->open(GenTL::DEVICE_ACCESS_CONTROL);
        kyrHandle handle = 0;
        ASSERT_EQ(HandleMap::getInstance()->storeAllDeviceHandles(tls[i], iface, device, handle), KYR_SUCCESS);
        // Starts as true so that the first expected false has to be written by the call.
        bool out = true;
        EXPECT_EQ(kyrIsUsingS2iTL(handle, &out), KYR_SUCCESS);
        EXPECT_EQ(out, producers[i].s2i);
        EXPECT_EQ(kyrIsUsingKitharaTL(handle, &out), KYR_SUCCESS);
        EXPECT_EQ(out, producers[i].kithara);
        EXPECT_EQ(kyrIsUsingSelvaneTL(handle, &out), KYR_SUCCESS);
        EXPECT_EQ(out, producers[i].selvane);
        EXPECT_EQ(isKnownTL(handle, S2i), producers[i].s2i);
        EXPECT_EQ(isKnownTL(handle, Kithara), producers[i].kithara);
        EXPECT_EQ(isKnownTL(handle, Selvane), producers[i].selvane);
        // 7 is none of the three known producers, and such a value must give false.
        EXPECT_EQ(isKnownTL(handle, static_cast<KnownTL>(7)), false);
        EXPECT_EQ(isAnyKnownTL(handle), producers[i].s2i || producers[i].kithara || producers[i].selvane);
        // Device recognition goes by the model name, independent of the producer: SWIR is in the
        // second row's model and Tiravel in the third's.
        EXPECT_EQ(isKnownDevice(handle, Swir), producers[i].model.find("SWIR") != std::string::npos);
        EXPECT_EQ(isKnownDevice(handle, Tiravel), producers[i].model.find("Tiravel") != std::string::npos);

        // A data-stream handle is no device handle.
        auto stream = device->openDataStream(0u);
        ASSERT_TRUE(stream);
        kyrHandle streamHandle = 0;
        // Stores the stream below the device, which gives it a valid handle of its own. The
        // producer queries must still refuse it, even where the device behind it belongs to a
        // known producer.
        ASSERT_EQ(HandleMap::getInstance()->storeForDevice(handle, stream, streamHandle), KYR_SUCCESS);
        // Set to true again, because a failed query is expected to write false and not leave the
        // old value.
        out = true;
        EXPECT_EQ(kyrIsUsingS2iTL(streamHandle, &out), KYR_ERR_NOT_FOUND);
        EXPECT_FALSE(out);
        EXPECT_EQ(kyrIsUsingSelvaneTL(streamHandle, &out), KYR_ERR_NOT_FOUND);
        EXPECT_FALSE(isAnyKnownTL(streamHandle));
    }
    bool out = true;
    EXPECT_EQ(kyrIsUsingKitharaTL(999999, &out), KYR_ERR_NOT_FOUND);
    EXPECT_FALSE(out);
    EXPECT_EQ(kyrIsUsingKitharaTL(1, nullptr), KYR_ERR_INVALID_PARAMETER);

    kyrDeviceInfo record;
    std::memset(&record, 0, sizeof(record));
    // The three letters "mik" are enough, in either case and anywhere in the name. "MI K" fails
    // because of the space between them.
    for (const char* vendor : {"Mikrotron", "MIKROTRON GmbH", "a mik b"}) {
        std::strcpy(record.vendor, vendor);
        EXPECT_TRUE(isMikrotronDevice(record)) << vendor;
    }
    for (const char* vendor : {"", "Velmarinth", "MI K"}) {
        std::strcpy(record.vendor, vendor);
        EXPECT_FALSE(isMikrotronDevice(record)) << vendor;
    }
}

// "IgnoreSubnet" is written on the Sensor to Image producer's interfaces only.
TEST(Discovery, IgnoreSubnetOnS2iInterfacesOnly)
{
    TempDir dir;
    const std::string a = dir.sub("a"), b = dir.sub("b");
    // Both producers are copies of the same simulator and both interfaces have the IgnoreSubnet
    // feature, so a difference between them comes from the transport layer id.
    installProducer(a, "gevtls2i.cti", producerJson("gevtls2i.cti", {{Cam{"D"}}}));
    installProducer(b, "plain.cti", producerJson("plain.cti", {{Cam{"D"}}}));
    setenv("GENICAM_GENTL64_PATH", (a + ":" + b).c_str(), 1);
    initSdk();
    // Has to come before the discovery, which is the step that writes the setting to the
    // interfaces.
    ASSERT_EQ(kyrSetIgnoreSubnetEnabled(true), KYR_SUCCESS);
    kyrDiscoveryInfo info;
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    ASSERT_EQ(info.deviceCount, 2u);

    // Hold both interfaces open so that the next discovery keeps them.
    TLDiscovery::TLList tls;
    TLDiscovery::getInstance().getTransportLayers(false, tls);
    ASSERT_EQ(tls.size(), 2u);
    // Reads the value from the interface's own node map, not from the SDK's setting, so it shows
    // what was really written. getNodePtr gives an untyped pointer that has to be cast to a node
    // first.
    auto ignoreSubnet = [](const std::shared_ptr<GenTLCpp::TLInterface>& iface) {
        GenApi::CBooleanPtr node(static_cast<GenApi::INode*>(
            iface->getFeatureList()->getFeatureByName("IgnoreSubnet")->getNodePtr()));
        return node->GetValue();
    };
    std::vector<std::shared_ptr<GenTLCpp::TLInterface>> ifaces;
    for (const auto& tl : tls) {
        auto iface = tl->getInterface("IF0")->open();
        kyrHandle h = 0;
        // Storing the interface in the handle map is what marks it as held. Without it the next
        // discovery would close and reload the producer, and `ifaces` would refer to old objects.
        ASSERT_EQ(HandleMap::getInstance()->storeAllTLInterfaceHandles(tl, iface, h), KYR_SUCCESS);
        ifaces.push_back(iface);
    }
    EXPECT_TRUE(ignoreSubnet(ifaces[0]));
    EXPECT_FALSE(ignoreSubnet(ifaces[1]));
    // Written on every discovery, false as well.
    ASSERT_EQ(kyrSetIgnoreSubnetEnabled(false), KYR_SUCCESS);
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    // The interface is the same open one as before, so false here means that the second discovery
    // wrote over the earlier true.
    EXPECT_FALSE(ignoreSubnet(ifaces[0]));
    ASSERT_EQ(kyrSetIgnoreSubnetEnabled(true), KYR_SUCCESS);
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    EXPECT_TRUE(ignoreSubnet(ifaces[0]));
    EXPECT_FALSE(ignoreSubnet(ifaces[1]));
}

// An interface held open is walked with its own producer only, and the held
// transport layers survive the refresh.
TEST(Discovery, HeldInterfaceStaysWithItsProducer)
{
    TempDir dir;
    const std::string a = dir.sub("a"), b = dir.sub("b");
    // Both producers use the interface id IF0 and the device id D. The serial number alone tells
    // the cameras apart, so an interface walked with the wrong producer would show up as a wrong
    // serial number.
    installProducer(a, "first.cti", producerJson("first.cti", {{Cam{"D", "Velmarinth", "M", "FIRST"}}}));
    installProducer(b, "second.cti", producerJson("second.cti", {{Cam{"D", "Velmarinth", "M", "SECOND"}}}));
    setenv("GENICAM_GENTL64_PATH", (a + ":" + b).c_str(), 1);
    initSdk();
    kyrDiscoveryInfo info;
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    TLDiscovery::TLList tls;
    TLDiscovery::getInstance().getTransportLayers(false, tls);
    ASSERT_EQ(tls.size(), 2u);
    // Opens the interface of the first producer alone, so that the next discovery meets one held
    // and one free producer.
    auto held = tls[0]->getInterface("IF0")->open();
    kyrHandle h = 0;
    ASSERT_EQ(HandleMap::getInstance()->storeAllTLInterfaceHandles(tls[0], held, h), KYR_SUCCESS);

    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    ASSERT_EQ(info.deviceCount, 2u);
    EXPECT_EQ(std::string(info.devices[0].serialNumber), "FIRST");
    EXPECT_EQ(std::string(info.devices[0].tlId), "first.cti");
    EXPECT_EQ(std::string(info.devices[1].serialNumber), "SECOND");
    EXPECT_EQ(std::string(info.devices[1].tlId), "second.cti");
    EXPECT_TRUE(held->isOpen());
    EXPECT_TRUE(LogCapture::has("Interface in TL [first.cti]: IF id: IF0is not closed, cause it was already open."));
    EXPECT_TRUE(LogCapture::has("Interface in TL [second.cti]: IF id: IF0will be closed."));
    TLDiscovery::TLList after;
    TLDiscovery::getInstance().getTransportLayers(false, after);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], tls[0]); // kept, not reloaded
    // `tls` still owns the old object, so its address cannot have been reused and different
    // pointers do mean a new transport layer.
    EXPECT_NE(after[1], tls[1]); // closed and loaded anew

    // Both producers held: a refresh keeps both, in the order of the keep
    // set, and loads nothing anew.
    auto held2 = after[1]->getInterface("IF0")->open();
    kyrHandle h2 = 0;
    ASSERT_EQ(HandleMap::getInstance()->storeAllTLInterfaceHandles(after[1], held2, h2), KYR_SUCCESS);
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    // The expected order is taken from a set of the same type, because a refresh that keeps
    // everything lists the layers in set order, which need not be the order of the search path.
    const TLDiscovery::TLSet keep{after[0], after[1]};
    TLDiscovery::TLList kept;
    TLDiscovery::getInstance().getTransportLayers(false, kept);
    EXPECT_EQ(kept, TLDiscovery::TLList(keep.begin(), keep.end()));
}

TEST(Discovery, InvalidArguments)
{
    initSdk();
    kyrDeviceInfo record;
    EXPECT_EQ(kyrGetDeviceInfo(0, &record), KYR_ERR_NOT_FOUND); // before any discovery
    // The call is refused for its missing result structure, although callback and filter are
    // given, and it leaves a log message as well.
    EXPECT_EQ(kyrDiscoverDevices(nullptr, 100, &recordProgress, "", true), KYR_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(LogCapture::has(" discovery invalid parameter"));
}

// A producer whose close failed stays loaded and initialised (the test holds
// the library, as a host's own use or the dynamic loader may): the next
// initialisation of the SDK still finds its camera, whether the producer
// closes the second time or refuses again.
TEST(Discovery, ProducerWhoseCloseFailedIsFoundAgain)
{
    struct Row {
        const char* what;
        int32_t laterCloses; // GCCloseLib's answer after the failed one
    };
    // The first close fails in both rows. They differ in what the producer answers when it is
    // asked again: 0 lets it close, the other value keeps it refusing.
    const Row rows[] = {{"closes when asked again", 0}, {"refuses every close", -1001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string f = dir.sub("f");
        const std::string path =
            installProducer(f, "stubborn.cti", producerJson("stubborn.cti", {{Cam{"S", "Velmarinth", "M", "STUB"}}}));
        setenv("GENICAM_GENTL64_PATH", f.c_str(), 1);
        // Opening the same path gives the test the very library instance the SDK will use, so
        // faults set here act on the SDK's producer. The extra reference also keeps it loaded with
        // its state when the SDK lets go of it.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto setFault = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(library, "KYRSim_SetFault"));
        ASSERT_NE(setFault, nullptr);

        initSdk();
        kyrDiscoveryInfo info;
        ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
        ASSERT_EQ(info.deviceCount, 1u);
        // Set after the discovery so that the session itself runs undisturbed and the close is the
        // first call to fail. kyrClose still has to report success.
        setFault("GCCloseLib", -1001);
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
        setFault("GCCloseLib", row.laterCloses);

        // Drops the messages of the first session, so the check for a failed load further down
        // speaks for the second one.
        LogCapture::clear();
        initSdk();
        ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
        // The camera must be found although its producer was not closed in between; being
        // initialised already must not count as a failure to load.
        ASSERT_EQ(info.deviceCount, 1u);
        EXPECT_EQ(std::string(info.devices[0].serialNumber), "STUB");
        EXPECT_FALSE(LogCapture::has("Failed to load and initialize producer"));

        // The end has a fixed order: remove the fault so that the last close can work, drop the
        // handles, close the SDK, and release the library last, because `setFault` points into it.
        setFault("GCCloseLib", 0);
        HandleMap::getInstance()->resetAll();
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
        dlclose(library);
    }
}
