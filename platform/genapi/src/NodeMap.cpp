#include "Description.h"

namespace GenApi_3_4 {
bool Deregister(CallbackHandleType) { return false; }
namespace detail {
INodeMap* buildNodeMap(std::shared_ptr<const ParsedDescription>, const gcstring&)
{
    throw GENERIC_EXCEPTION("Node maps are not available yet");
}
} // namespace detail
} // namespace GenApi_3_4
