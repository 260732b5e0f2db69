// Fuzz target of the description loader: any input either builds a map or
// raises GenericException. Built maps are exercised without a device, then
// on a device whose registers hold a pattern and whose port is first not
// available, then readable and writable: every node's access mode, value,
// bounds and children, a write of each writable number, and a poll.
#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// A device whose every byte reads as a function of its address; writes are
// accepted and dropped.
class PatternPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return mode; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
            out[i] = static_cast<uint8_t>((static_cast<uint64_t>(address + i) * 0x9E3779B1u) >> 24);
    }
    void Write(const void*, int64_t, int64_t) override {}
    GenApi::EAccessMode mode = GenApi::NA;
};

void exercise(GenApi::INodeMap& map, bool write)
{
    using namespace GenApi;
    NodeList_t nodes;
    map.GetNodes(nodes);
    for (INode* n : nodes) {
        try {
            EAccessMode m = n->GetAccessMode();
            if (IsReadable(m) && n->GetPrincipalInterfaceType() != intfIPort)
                CValuePtr(n)->ToString();
            if (CIntegerPtr i = n) {
                i->GetMin();
                i->GetMax();
                i->GetInc();
                if (write && IsWritable(m))
                    i->SetValue(i->GetMin());
            } else if (CFloatPtr f = n) {
                f->GetMin();
                f->GetMax();
                if (f->HasInc())
                    f->GetInc();
                if (write && IsWritable(m))
                    f->SetValue(f->GetMax());
            } else if (CEnumerationPtr e = n) {
                if (IsReadable(m))
                    e->GetCurrentEntry();
            }
        } catch (const GenICam::GenericException&) {
        }
        NodeList_t children;
        n->GetChildren(children);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace GenApi;
    try {
        CNodeMapFactory factory(ContentType_Auto, data, size, CacheUsage_Ignore);
        std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
        if (!map)
            return 0;
        exercise(*map, false);
        map->Poll(1000);
        PatternPort port;
        if (!map->Connect(&port))
            return 0;
        exercise(*map, false);
        port.mode = RW;
        exercise(*map, true);
        map->Poll(1000);
    } catch (const GenICam::GenericException&) {
    }
    return 0;
}
