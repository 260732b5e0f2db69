// The feature tree of a large camera: a description of 40 categories of 50
// features each (integers on registers, floats, enumerations of eight
// entries, booleans, strings and commands, 2000 features in all), served by
// the simulated camera through the real SDK and the device model.
//
// Build of the model: every feature is described once and watched for
// invalidations, both by name through the module's feature manager, so the
// time per feature ("per_feature") shows how a by-name look-up grows with the
// size of the camera.
#include "SimCamera.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/FeatureManagerQt.h"
#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int kCategories = 40;
constexpr int kPerCategory = 50;

std::string featureXml(int c, int f, uint64_t& address)
{
    std::ostringstream x;
    const std::string name = "F" + std::to_string(c) + "_" + std::to_string(f);
    switch (f % 6) {
    case 0:
        x << "<Integer Name=\"" << name << "\"><pValue>" << name << "Reg</pValue><Min>0</Min><Max>100000</Max>"
          << "<Inc>1</Inc><Unit>px</Unit></Integer>\n"
          << "<IntReg Name=\"" << name << "Reg\"><Address>0x" << std::hex << address << std::dec
          << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
          << "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
        address += 4;
        break;
    case 1:
        x << "<Float Name=\"" << name << "\"><Value>1.5</Value><Min>0</Min><Max>1000</Max><Unit>us</Unit>"
          << "<DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>3</DisplayPrecision></Float>\n";
        break;
    case 2:
        x << "<Enumeration Name=\"" << name << "\">";
        for (int e = 0; e < 8; ++e) {
            x << "<EnumEntry Name=\"" << name << "E" << e << "\"><DisplayName>Entry " << e
              << "</DisplayName><Value>" << e << "</Value></EnumEntry>";
        }
        x << "<Value>3</Value></Enumeration>\n";
        break;
    case 3: x << "<Boolean Name=\"" << name << "\"><Value>1</Value></Boolean>\n"; break;
    case 4: x << "<String Name=\"" << name << "\"><Value>text of " << name << "</Value></String>\n"; break;
    default:
        x << "<Command Name=\"" << name << "\"><pValue>" << name << "Reg</pValue><CommandValue>1</CommandValue>"
          << "</Command>\n"
          << "<IntReg Name=\"" << name << "Reg\"><Address>0x" << std::hex << address << std::dec
          << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
          << "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
        address += 4;
        break;
    }
    return x.str();
}

std::string largeDescription()
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<RegisterDescription ModelName=\"Large\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\" "
         "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
         "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n<Category Name=\"Root\" NameSpace=\"Standard\">";
    for (int c = 0; c < kCategories; ++c) {
        x << "<pFeature>C" << c << "</pFeature>";
    }
    x << "</Category>\n";
    uint64_t address = 0x1000;
    for (int c = 0; c < kCategories; ++c) {
        x << "<Category Name=\"C" << c << "\">";
        for (int f = 0; f < kPerCategory; ++f) {
            x << "<pFeature>F" << c << "_" << f << "</pFeature>";
        }
        x << "</Category>\n";
        for (int f = 0; f < kPerCategory; ++f) {
            x << featureXml(c, f, address);
        }
    }
    x << "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return x.str();
}

// One opened camera with the large description for the whole run.
class LargeCamera {
public:
    LargeCamera()
        : descriptionFile("/tmp/featuretree_bench_" + std::to_string(getpid()) + ".xml")
    {
        std::ofstream(descriptionFile) << largeDescription();
        sim = std::make_unique<objtest::SimCamera>(
            objtest::simConfig(1, ",\"description\":\"" + descriptionFile + "\""));
        qputenv("HOME", home.path().toLocal8Bit());
        sim->start();
        settings = std::make_shared<ConfigData>();
        camera = std::make_unique<CameraQt>(sim->device(0), settings, nullptr);
        camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
        manager.reset(camera->getFeatureManager());
    }
    ~LargeCamera()
    {
        manager.reset();
        camera.reset();
        sim.reset();
        std::remove(descriptionFile.c_str());
    }

    static LargeCamera& instance()
    {
        static LargeCamera camera;
        return camera;
    }

    std::string descriptionFile;
    QTemporaryDir home;
    std::unique_ptr<objtest::SimCamera> sim;
    std::shared_ptr<ConfigData> settings;
    std::unique_ptr<CameraQt> camera;
    std::unique_ptr<FeatureManagerQt> manager;
};

void BM_BuildModel(benchmark::State& state)
{
    LargeCamera& camera = LargeCamera::instance();
    int rows = 0;
    for (auto _ : state) {
        FeatureTreeModel model(camera.manager.get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
        rows = model.rowCount();
        benchmark::DoNotOptimize(rows);
    }
    const double features = kCategories * kPerCategory;
    state.counters["per_feature"] =
        benchmark::Counter(features * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond);

void BM_ResetPanel(benchmark::State& state)
{
    LargeCamera& camera = LargeCamera::instance();
    FeatureTreeWidget widget(camera.camera->getFeatureManager(), false, KYR::KYR_VISIBILITY_GURU);
    widget.resize(800, 1000);
    widget.show();
    for (auto _ : state) {
        widget.reset(KYR::KYR_VISIBILITY_GURU);
    }
}
BENCHMARK(BM_ResetPanel)->Unit(benchmark::kMillisecond);

void BM_InvalidationOfTheLastFeature(benchmark::State& state)
{
    LargeCamera& camera = LargeCamera::instance();
    FeatureTreeModel model(camera.manager.get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    const QString last = QString("F%1_%2").arg(kCategories - 1).arg(kPerCategory - 6);
    for (auto _ : state) {
        model.OnFeatureInvalidated(last);
    }
}
BENCHMARK(BM_InvalidationOfTheLastFeature)->Unit(benchmark::kMicrosecond);

void BM_SearchPattern(benchmark::State& state)
{
    LargeCamera& camera = LargeCamera::instance();
    FeatureTreeModel model(camera.manager.get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    FeatureTreeFilterModel filter(nullptr);
    filter.setSourceModel(&model);
    for (auto _ : state) {
        filter.setFilterRegExp(QRegExp("F7_1", Qt::CaseInsensitive, QRegExp::FixedString));
        filter.setFilterRegExp(QRegExp());
    }
}
BENCHMARK(BM_SearchPattern)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("GENICAM_GENTL64_PATH")) {
        qputenv("GENICAM_GENTL64_PATH", KYR_GENTL_DIR);
    }
    QApplication app(argc, argv);
    if (!spdlog::get("main")) {
        spdlog::create<spdlog::sinks::null_sink_mt>("main");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
