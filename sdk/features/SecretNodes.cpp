/*
 * Answers whether a write should be kept out of the records, by following the links between nodes
 * instead of trusting names alone. The nodes behind the listed secrets are gathered into one
 * collection. The written name and node are then tested against it directly, next through the
 * written node's own chain, and last through the address that the indirect write points to. An
 * exception from the node map ends the search with true, so a doubtful write counts as secret.
 */
#include "features/SecretNodes.h"

#include "core/SecretValues.h"

#include <algorithm>
#include <string>
#include <vector>

namespace KYR {

namespace {

// The links along which a node's value goes on to other nodes.
const char* const kValueLinks[] = {"pValue", "pValueCopy", "pValueDefault", "pValueIndexed"};

// Bound of a chain: a description may link its nodes in a circle.
constexpr size_t kLongestChain = 256;

bool holds(const std::vector<GenApi::INode*>& nodes, const GenApi::INode* node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Adds `start` and every node its value rests on.
void addValueChain(GenApi::INodeMap& map, GenApi::INode* start, std::vector<GenApi::INode*>& chain)
{
    // `chain` is both the result and the record of visited nodes, so a circle of links ends by
    // itself and calls for several starts can share one collection. A name that gives no node
    // arrives here as null and is dropped.
    std::vector<GenApi::INode*> next{start};
    while (!next.empty() && chain.size() < kLongestChain) {
        GenApi::INode* node = next.back();
        next.pop_back();
        if (node == nullptr || holds(chain, node)) {
            continue;
        }
        chain.push_back(node);
        for (const char* link : kValueLinks) {
            GenICam::gcstring names;
            GenICam::gcstring attributes;
            if (!node->GetProperty(link, names, attributes)) {
                continue;
            }
            // Several nodes of one link come separated by tabs.
            const std::string text(names.c_str());
            size_t from = 0;
            while (from <= text.size()) {
                // For "A" tab "B" the first round takes "A" up to index 1, the second starts at 2,
                // finds no further tab and takes "B" up to the size 3; `from` becomes 4 and ends
                // the loop. An empty name between two tabs is skipped.
                const size_t tab = std::min(text.find('\t', from), text.size());
                if (tab > from) {
                    next.push_back(map.GetNode(text.substr(from, tab - from).c_str()));
                }
                from = tab + 1;
            }
        }
    }
}

std::string comparableNameOf(const GenApi::INode* node)
{
    return comparableName(node->GetName(false).c_str());
}

} // namespace

bool writeCarriesSecret(GenApi::INodeMap* map, const char* name, GenApi::INode* node)
{
    if (isSecretFeature(name)) {
        return true;
    }
    try {
        if (node != nullptr && isSecretFeature(node->GetName(false).c_str())) {
            return true;
        }
        if (map == nullptr) {
            return false;
        }
        // A name that the typed lookup refused may still name a node.
        if (node == nullptr && name != nullptr) {
            node = map->GetNode(name);
        }
        std::vector<GenApi::INode*> secrets;
        size_t count = 0;
        const std::string_view* listed = secretNodeNames(count);
        for (size_t i = 0; i < count; ++i) {
            addValueChain(*map, map->GetNode(std::string(listed[i]).c_str()), secrets);
        }
        // Without a listed node in this map, no other node can rest on one.
        if (secrets.empty()) {
            return false;
        }
        const std::string comparable = comparableName(name != nullptr ? name : "");
        for (const GenApi::INode* secret : secrets) {
            if (secret == node || comparableNameOf(secret) == comparable) {
                return true;
            }
        }
        // The opposite direction: a node that is not below a secret may still share a register
        // with one, and writing it would carry the same value.
        if (node != nullptr) {
            std::vector<GenApi::INode*> own;
            addValueChain(*map, node, own);
            for (const GenApi::INode* n : own) {
                if (holds(secrets, n)) {
                    return true;
                }
            }
        }
        // The indirect write: its data node, the nodes its value rests on,
        // and their names.
        std::vector<GenApi::INode*> indirect;
        addValueChain(*map, map->GetNode("IndirectWriteData"), indirect);
        bool indirectData = comparable == comparableName("IndirectWriteData");
        for (const GenApi::INode* n : indirect) {
            indirectData = indirectData || n == node || comparableNameOf(n) == comparable;
        }
        if (!indirectData) {
            return false;
        }
        GenApi::CIntegerPtr address(map->GetNode("IndirectWriteAddress"));
        if (!address.IsValid()) {
            return false;
        }
        const int64_t target = address->GetValue(false, false);
        for (GenApi::INode* secret : secrets) {
            GenApi::CRegisterPtr reg(secret);
            if (reg.IsValid() && reg->GetAddress() == target) {
                return true;
            }
        }
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace KYR
