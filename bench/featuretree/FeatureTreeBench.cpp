// The feature tree of large cameras: descriptions of 40 and of 100
// categories of 50 features each (integers on registers, floats,
// enumerations of eight entries, booleans, strings and commands; 2000 and
// 5000 features), served by the simulated camera through the real SDK and the
// device model.
//
// BM_BuildModel/<features>: the model of the camera, against the node-map
// engine reading every feature of the same description once, both in every
// iteration; "ratio" is the model's time over the engine's. "per_feature" is
// the model's time per feature.
// BM_BuildModelGrowth: the models of 5000 and of 2000 features in every
// iteration; "ratio" is the time of the larger over that of the smaller (a
// build that grows linearly stays near 2.5).
#include "SimCamera.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/FeatureManagerQt.h"
#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeWidget.h"

#include <GenApi/GenApi.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPerCategory = 50;
constexpr int kSmall = 2000; // features of camera 0
constexpr int kLarge = 5000; // features of camera 1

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

std::string largeDescription(int categories)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<RegisterDescription ModelName=\"Large\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\" "
         "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
         "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n<Category Name=\"Root\" NameSpace=\"Standard\">";
    for (int c = 0; c < categories; ++c) {
        x << "<pFeature>C" << c << "</pFeature>";
    }
    x << "</Category>\n";
    uint64_t address = 0x1000;
    for (int c = 0; c < categories; ++c) {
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

// The node-map engine over a description, every register reading zero.
class EngineMap {
public:
    explicit EngineMap(const std::string& text)
        : m_factory(GenICam::gcstring(text.c_str()), GenApi::CacheUsage_Automatic), m_map(m_factory.CreateNodeMap())
    {
        m_map->Connect(&m_port, "Device");
    }

    // Reads every feature from "Root" once; the number of features read.
    size_t readEveryFeature()
    {
        size_t count = 0;
        std::vector<GenApi::INode*> pending{m_map->GetNode("Root")};
        while (!pending.empty()) {
            GenApi::INode* node = pending.back();
            pending.pop_back();
            ++count;
            GenApi::CCategoryPtr category(node);
            if (category) {
                GenApi::FeatureList_t features;
                category->GetFeatures(features);
                for (GenApi::IValue* feature : features) {
                    pending.push_back(feature->GetNode());
                }
                continue;
            }
            GenApi::CValuePtr value(node);
            if (value && GenApi::IsReadable(value->GetAccessMode())) {
                benchmark::DoNotOptimize(value->ToString());
            }
        }
        return count;
    }

private:
    class ZeroPort : public GenApi::IPort {
    public:
        GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
        void Read(void* buffer, int64_t, int64_t length) override
        {
            std::memset(buffer, 0, static_cast<size_t>(length));
        }
        void Write(const void*, int64_t, int64_t) override {}
    };

    GenApi::CNodeMapFactory m_factory;
    std::unique_ptr<GenApi::INodeMap> m_map;
    ZeroPort m_port;
};

// Two simulated cameras, of 2000 and of 5000 features, opened for the whole
// run, with the engine's maps of the same descriptions.
class LargeCameras {
public:
    LargeCameras()
    {
        std::string devices;
        for (int i = 0; i < 2; ++i) {
            const int categories = (i == 0 ? kSmall : kLarge) / kPerCategory;
            const std::string text = largeDescription(categories);
            files[i] = "/tmp/featuretree_bench_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".xml";
            std::ofstream(files[i]) << text;
            engines[i] = std::make_unique<EngineMap>(text);
            devices += std::string(i ? "," : "") + "{\"serial\":\"" + objtest::serialOf(i) + "\",\"description\":\"" +
                files[i] + "\"}";
        }
        sim = std::make_unique<objtest::SimCamera>(
            "{\"tl\":{\"id\":\"KYRSim.cti\"},\"interfaces\":[{\"devices\":[" + devices + "]}]}");
        qputenv("HOME", home.path().toLocal8Bit());
        sim->start();
        settings = std::make_shared<ConfigData>();
        for (int i = 0; i < 2; ++i) {
            cameras[i] = std::make_unique<CameraQt>(sim->device(i), settings, nullptr);
            cameras[i]->open(KYR::KYR_ACCESS_CONTROL, 5000);
            managers[i].reset(cameras[i]->getFeatureManager());
        }
    }
    ~LargeCameras()
    {
        for (int i = 0; i < 2; ++i) {
            managers[i].reset();
            cameras[i].reset();
        }
        sim.reset();
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
    }

    static LargeCameras& instance()
    {
        static LargeCameras cameras;
        return cameras;
    }

    // 0: 2000 features, 1: 5000 features.
    static int index(int features) { return features == kSmall ? 0 : 1; }

    std::string files[2];
    std::unique_ptr<EngineMap> engines[2];
    QTemporaryDir home;
    std::unique_ptr<objtest::SimCamera> sim;
    std::shared_ptr<ConfigData> settings;
    std::unique_ptr<CameraQt> cameras[2];
    std::unique_ptr<FeatureManagerQt> managers[2];
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds the model of one camera; its number of top-level rows.
int buildModel(FeatureManagerQt* manager)
{
    FeatureTreeModel model(manager, false, KYR::KYR_VISIBILITY_GURU, nullptr);
    return model.rowCount();
}

void BM_BuildModel(benchmark::State& state)
{
    const int features = static_cast<int>(state.range(0));
    LargeCameras& cameras = LargeCameras::instance();
    const int i = LargeCameras::index(features);
    double model = 0, engine = 0;
    int rows = 0;
    size_t read = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        rows = buildModel(cameras.managers[i].get());
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        model += t;
        start = Clock::now();
        read = cameras.engines[i]->readEveryFeature();
        engine += secondsSince(start);
    }
    state.counters["per_feature_us"] = model / static_cast<double>(state.iterations()) / features * 1e6;
    state.counters["engine_ms"] = engine / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = model / engine;
    state.counters["rows"] = rows;
    state.counters["engine_nodes"] = static_cast<double>(read);
}
BENCHMARK(BM_BuildModel)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BuildModelGrowth(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    double small = 0, large = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(buildModel(cameras.managers[1].get()));
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        large += t;
        start = Clock::now();
        benchmark::DoNotOptimize(buildModel(cameras.managers[0].get()));
        small += secondsSince(start);
    }
    state.counters["ratio"] = large / small;
}
BENCHMARK(BM_BuildModelGrowth)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ResetPanel(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    FeatureTreeWidget widget(cameras.cameras[0]->getFeatureManager(), false, KYR::KYR_VISIBILITY_GURU);
    widget.resize(800, 1000);
    widget.show();
    for (auto _ : state) {
        widget.reset(KYR::KYR_VISIBILITY_GURU);
    }
}
BENCHMARK(BM_ResetPanel)->Unit(benchmark::kMillisecond);

void BM_InvalidationOfTheLastFeature(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    FeatureTreeModel model(cameras.managers[0].get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    const QString last = QString("F%1_%2").arg(kSmall / kPerCategory - 1).arg(kPerCategory - 6);
    for (auto _ : state) {
        model.OnFeatureInvalidated(last);
    }
}
BENCHMARK(BM_InvalidationOfTheLastFeature)->Unit(benchmark::kMicrosecond);

void BM_SearchPattern(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    FeatureTreeModel model(cameras.managers[0].get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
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
