// Which nodes of a node map hold a secret value, for the records of writes.
#pragma once

#include <GenApi/GenApi.h>

namespace KYR {

// Whether a write to what `name` names in `map` carries a secret; `node` is
// what the name resolved to, null when the write found no node of its type
// (the node of that name, if any, is then asked), and `map` may be null.
// True for a name or node of the list (isSecretFeature); for every node that
// the value of a listed node rests on (its pValue chain, down to its
// register) and every node whose own value rests on one of those; for a name
// of any of them that differs from it only in case, blanks around it or a
// broken namespace; and for the data node of the indirect write
// ("IndirectWriteData"), the nodes its value rests on and their names, while
// its address node ("IndirectWriteAddress") holds the address of such a
// register. A question that the node map cannot answer counts as a secret.
bool writeCarriesSecret(GenApi::INodeMap* map, const char* name, GenApi::INode* node);

} // namespace KYR
