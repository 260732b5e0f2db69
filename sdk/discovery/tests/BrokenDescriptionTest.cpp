// A camera whose description cannot be built (no XML, or a node map that
// does not connect to the camera's port): every feature call of the camera
// fails, with the same code each time, and the description is read from the
// camera once, not once per call. Opening the camera again reads it anew.
#include "DiscoverySupport.h"

#include "kyrFeatures.h"

using namespace disctest;
using namespace KYR;

namespace {

// Registers on a port the camera does not have.
const char* const kUnconnected =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Other\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\""
    " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\""
    " MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\""
    " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
    "  <Category Name=\"Root\" NameSpace=\"Standard\"><pFeature>Width</pFeature></Category>\n"
    "  <IntReg Name=\"Width\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Camera</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
    "  <Port Name=\"Camera\"/>\n"
    "</RegisterDescription>\n";

} // namespace

TEST(BrokenDescription, IsReadOnceAndEveryFeatureCallFailsTheSameWay)
{
    struct Case {
        const char* what;
        std::string xml;
    };
    const std::vector<Case> cases = {
        {"no XML", "this is no description"},
        {"a map that does not connect", kUnconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.sub("p");
        const std::string file = dir.path() + "/camera.xml";
        writeFile(file, c.xml);
        installProducer(folder, "broken.cti",
                        producerJson("broken.cti", {{Cam{"D1", "Velmarinth", "M", "B1",
                                                         ",\"description\":\"" + file + "\""}}}));
        initSdk();
        kyrHandle device = discoverAndOpen(folder, "B1");
        ASSERT_NE(device, 0u);

        const uint64_t reads = simCallCount("broken.cti", "GCReadPort");
        int64_t value = 0;
        const kyrErr first = kyrGetFeatureInt(device, "Width", &value, KYR_REMOTE_DEVICE_MODULE);
        EXPECT_NE(first, KYR_SUCCESS);
        const uint64_t readsOfOne = simCallCount("broken.cti", "GCReadPort") - reads;
        EXPECT_GT(readsOfOne, 0u);
        for (int call = 0; call < 5; ++call) {
            EXPECT_EQ(kyrGetFeatureInt(device, "Width", &value, KYR_REMOTE_DEVICE_MODULE), first);
            EXPECT_EQ(kyrSetFeatureInt(device, "Width", 64, KYR_REMOTE_DEVICE_MODULE), first);
        }
        EXPECT_EQ(simCallCount("broken.cti", "GCReadPort") - reads, readsOfOne);

        // Opened again, the camera's description is read again.
        EXPECT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
        device = discoverAndOpen(folder, "B1");
        ASSERT_NE(device, 0u);
        const uint64_t readsAgain = simCallCount("broken.cti", "GCReadPort");
        EXPECT_EQ(kyrGetFeatureInt(device, "Width", &value, KYR_REMOTE_DEVICE_MODULE), first);
        EXPECT_EQ(simCallCount("broken.cti", "GCReadPort") - readsAgain, readsOfOne);

        EXPECT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
    }
}
