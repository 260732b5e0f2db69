// Fuzz target of the description loader: any input either builds a map or
// raises GenericException. Built maps are exercised without a device.
#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace GenApi;
    try {
        CNodeMapFactory factory(ContentType_Auto, data, size, CacheUsage_Ignore);
        std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
        if (!map)
            return 0;
        NodeList_t nodes;
        map->GetNodes(nodes);
        for (INode* n : nodes) {
            try {
                if (IsReadable(n->GetAccessMode()) && n->GetPrincipalInterfaceType() != intfIPort)
                    CValuePtr(n)->ToString();
            } catch (const GenICam::GenericException&) {
            }
            NodeList_t children;
            n->GetChildren(children);
        }
        map->Poll(1000);
    } catch (const GenICam::GenericException&) {
    }
    return 0;
}
