// Quick reading of the parsed description's tree.
//
// Every accessor of the XML library is an out-of-line call. Building a map
// walks some 70 thousand elements several times, so the builder reads the
// library's node records directly instead, through a mirror of their layout.
// The mirror is checked once per process against the library's own
// accessors on a small sample document; when anything differs, the
// accessors below fall back to the library calls (same results, slower).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <type_traits>

namespace GenApi_3_4 {
namespace detail {
namespace xml {

struct RawAttr {
    uintptr_t header;
    char* name;
    char* value;
    RawAttr* prevCyclic;
    RawAttr* next;
};

struct RawNode {
    uintptr_t header;
    char* name;
    char* value;
    RawNode* parent;
    RawNode* firstChild;
    RawNode* prevCyclic;
    RawNode* next;
    RawAttr* firstAttr;
};

static_assert(std::is_trivially_copyable<pugi::xml_node>::value && sizeof(pugi::xml_node) == sizeof(void*),
              "xml_node wraps one pointer");
static_assert(std::is_trivially_copyable<pugi::xml_attribute>::value &&
                  sizeof(pugi::xml_attribute) == sizeof(void*),
              "xml_attribute wraps one pointer");

// True when the mirror matches the library in use.
bool layoutChecked();
// layoutChecked(), taken once at start-up (false before: the library calls).
extern const bool g_Direct;

inline RawNode* raw(pugi::xml_node n) { return reinterpret_cast<RawNode*>(__builtin_bit_cast(void*, n)); }
inline pugi::xml_node wrap(RawNode* p) { return __builtin_bit_cast(pugi::xml_node, static_cast<void*>(p)); }
inline bool isNull(pugi::xml_node n) { return raw(n) == nullptr; }

constexpr uintptr_t kTypeMask = 15;
constexpr uintptr_t kElement = pugi::node_element;
constexpr uintptr_t kPcdata = pugi::node_pcdata;
constexpr uintptr_t kCdata = pugi::node_cdata;

inline pugi::xml_node firstChild(pugi::xml_node n)
{
    if (g_Direct) {
        RawNode* r = raw(n);
        return wrap(r ? r->firstChild : nullptr);
    }
    return n.first_child();
}

inline pugi::xml_node nextSibling(pugi::xml_node n)
{
    if (g_Direct) {
        RawNode* r = raw(n);
        return wrap(r ? r->next : nullptr);
    }
    return n.next_sibling();
}

// The node's name, "" for data and null nodes.
inline const char* name(pugi::xml_node n)
{
    if (g_Direct) {
        RawNode* r = raw(n);
        return r && r->name ? r->name : "";
    }
    return n.name();
}

inline const char* rawText(RawNode* r)
{
    if (!r)
        return "";
    if ((r->header & kTypeMask) == kElement && r->value)
        return r->value;
    for (RawNode* c = r->firstChild; c; c = c->next) {
        uintptr_t t = c->header & kTypeMask;
        if ((t == kPcdata || t == kCdata) && c->value)
            return c->value;
    }
    return "";
}

// The text content of an element (as child_value()).
inline const char* text(pugi::xml_node n)
{
    if (g_Direct)
        return rawText(raw(n));
    return n.child_value();
}

inline bool equal(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The value of the attribute of that name, "" when absent (as
// attribute(name).value()).
inline const char* attr(pugi::xml_node n, const char* attrName)
{
    if (g_Direct) {
        RawNode* r = raw(n);
        if (!r)
            return "";
        for (RawAttr* a = r->firstAttr; a; a = a->next)
            if (a->name && equal(a->name, attrName))
                return a->value ? a->value : "";
        return "";
    }
    return n.attribute(attrName).value();
}

} // namespace xml
} // namespace detail
} // namespace GenApi_3_4
