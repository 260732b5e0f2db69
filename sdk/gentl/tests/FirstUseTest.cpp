// Objects that modules make on first use (ports, remote port, feature lists)
// asked for by several threads at once on fresh modules of the simulated
// camera: each is made once and every thread gets it; a failed making is
// tried again; replacing the remote port or feature list is safe against
// readers.

#include "AllAtOnce.h"

#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TLPort.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

using namespace GenTLCpp;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;

struct Sim {
    Sim()
    {
        producer = GenTLProducer::load(std::string(KYR_GENTL_DIR) + "/KYRSim.cti");
        tl = producer->openTransportLayer();
        info = tl->getInterfaces().at(0);
        void* library = producer->getNativeProducerHandle();
        callCount = reinterpret_cast<uint64_t (*)(const char*)>(dlsym(library, "KYRSim_CallCount"));
        setFault = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(library, "KYRSim_SetFault"));
        setDelay = reinterpret_cast<void (*)(const char*, uint32_t)>(dlsym(library, "KYRSim_SetDelay"));
        if (callCount == nullptr || setFault == nullptr || setDelay == nullptr) {
            throw std::runtime_error("simulator hooks missing");
        }
    }
    std::shared_ptr<Device> openDevice(const std::shared_ptr<TLInterface>& iface)
    {
        return iface->getDeviceList().at(0)->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    }

    std::shared_ptr<GenTLProducer> producer;
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<InterfaceInfo> info;
    uint64_t (*callCount)(const char*) = nullptr;
    void (*setFault)(const char*, int32_t) = nullptr;
    void (*setDelay)(const char*, uint32_t) = nullptr;
};

// What `call` answered on kThreads threads released at the same moment, or
// nullptr where it threw.
std::vector<const void*> together(const std::function<const void*()>& call)
{
    return gentltest::allAtOnce<const void*>(kThreads, [&]() -> const void* {
        try {
            return call();
        } catch (const std::exception&) {
            return nullptr;
        }
    });
}

// Fresh modules of one round: an interface opened anew, its device and a
// stream of that device.
struct Round {
    explicit Round(Sim& sim) : iface(sim.info->open()), device(sim.openDevice(iface)), stream(device->openDataStream(0u))
    {
    }
    ~Round()
    {
        stream->close();
        device->close();
        iface->close();
    }
    std::shared_ptr<TLInterface> iface;
    std::shared_ptr<Device> device;
    std::shared_ptr<DataStream> stream;
};

} // namespace

TEST(GentlFirstUse, EveryKindIsMadeOnceWhicheverThreadAsksFirst)
{
    Sim sim;
    // Slow port calls widen the window in which a second thread may ask.
    sim.setDelay("GCGetPortInfo", 1);
    sim.setDelay("DevGetPort", 1);
    struct Kind {
        const char* name;
        std::function<const void*(Round&)> get;
    };
    const std::vector<Kind> kinds = {
        {"remote port", [](Round& r) { return static_cast<const void*>(r.device->getRemotePort().get()); }},
        {"remote feature list", [](Round& r) { return static_cast<const void*>(r.device->getRemoteFeatureList().get()); }},
        {"remote node map", [](Round& r) { return static_cast<const void*>(r.device->getRemoteNodeMap().get()); }},
        {"device port", [](Round& r) { return static_cast<const void*>(r.device->createPort(false).get()); }},
        {"device feature list", [](Round& r) { return static_cast<const void*>(r.device->getFeatureList().get()); }},
        {"interface port", [](Round& r) { return static_cast<const void*>(r.iface->createPort(false).get()); }},
        {"interface feature list", [](Round& r) { return static_cast<const void*>(r.iface->getFeatureList().get()); }},
        {"stream feature list", [](Round& r) { return static_cast<const void*>(r.stream->getFeatureList().get()); }},
        {"stream description port", [](Round& r) { return static_cast<const void*>(r.stream->getDescriptionPort().get()); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int round = 0; round < kRounds; ++round) {
            Round r(sim);
            const uint64_t portsBefore = sim.callCount("DevGetPort");
            const std::vector<const void*> got = together([&] { return kind.get(r); });
            for (const void* object : got) {
                ASSERT_NE(nullptr, object);
                ASSERT_EQ(got[0], object);
            }
            // The same object later on, and one remote port at most.
            ASSERT_EQ(got[0], kind.get(r));
            ASSERT_LE(sim.callCount("DevGetPort") - portsBefore, 1u);
        }
    }
    sim.setDelay("*", 0);
}

TEST(GentlFirstUse, AFailedMakingIsTriedAgain)
{
    Sim sim;
    Round r(sim);
    sim.setFault("DevGetPort", -1010);
    for (const void* object : together([&] { return static_cast<const void*>(r.device->getRemoteFeatureList().get()); })) {
        EXPECT_EQ(nullptr, object);
    }
    EXPECT_THROW(r.device->getRemotePort(), IoException);
    sim.setFault("DevGetPort", 0);
    const std::vector<const void*> got =
        together([&] { return static_cast<const void*>(r.device->getRemoteFeatureList().get()); });
    for (const void* object : got) {
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(got[0], object);
    }
}

// Readers of the remote node map and port keep reading the right value
// while another thread replaces the remote feature list from a file and the
// remote port anew.
TEST(GentlFirstUse, ReplacingRemotePortAndFeatureListIsSafeForReaders)
{
    Sim sim;
    Round r(sim);
    const std::string path = "/tmp/kyr_gentl_first_use_" + std::to_string(getpid()) + ".xml";
    {
        const GenICam::gcstring xml = RetrieveXml(r.device->getRemotePort().get());
        std::ofstream(path) << xml.c_str();
    }
    const int64_t width = GenApi::CIntegerPtr(r.device->getRemoteNodeMap()->GetNode("Width"))->GetValue();
    ASSERT_GT(width, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                try {
                    // What a reader holds stays alive, replaced or not.
                    if (t % 2 == 0) {
                        const NodeMapRef map = r.device->getRemoteNodeMap();
                        GenApi::CIntegerPtr node(map->GetNode("Width"));
                        wrong += node->GetValue(false, true) == width ? 0 : 1;
                    } else {
                        const std::shared_ptr<FeatureList> list = r.device->getRemoteFeatureList();
                        const std::shared_ptr<Feature> feature = list->getFeatureByName("Width");
                        GenApi::CIntegerPtr node(static_cast<GenApi::INode*>(feature->getNodePtr()));
                        wrong += node->GetValue() == width ? 0 : 1;
                        wrong += r.device->getRemotePort()->getName() == "Device" ? 0 : 1;
                    }
                } catch (const std::exception&) {
                    ++wrong;
                }
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        r.device->setRemoteDeviceXML(path);
        r.device->getRemotePort(true);
    }
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    std::remove(path.c_str());
    EXPECT_EQ(0, wrong.load());
}
