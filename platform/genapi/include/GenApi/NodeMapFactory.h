// Builds node maps from a device description.
#pragma once

#include <GenApi/Interfaces.h>

#include <cstddef>
#include <memory>

namespace GenApi_3_4 {

namespace detail {
struct ParsedDescription;
}

// Holds a parsed device description. With CacheUsage_Automatic, texts parsed
// before in this process are taken from an in-memory cache (keyed by the
// whole text), so building more maps from one description parses it once.
// Errors (empty, malformed or zipped-without-XML input) raise
// GenericException from the constructor; errors of the description's content
// (unknown node types, dangling references, cycles) from CreateNodeMap.
class CNodeMapFactory {
public:
    CNodeMapFactory();
    // From the description text (XML) or a zip file's bytes in a string.
    CNodeMapFactory(EContentType ContentType, const gcstring& FileNameOrData,
                    ECacheUsage_t CacheUsage = CacheUsage_Automatic, bool SuppressStringsOnLoad = false);
    // From the description text (XML).
    explicit CNodeMapFactory(const gcstring& XmlText, ECacheUsage_t CacheUsage = CacheUsage_Automatic,
                             bool SuppressStringsOnLoad = false);
    CNodeMapFactory(const gcstring& XmlText, int CacheUsage, bool SuppressStringsOnLoad = false);
    // From a memory block holding XML text or a zip file.
    CNodeMapFactory(EContentType ContentType, const void* pData, size_t DataSize,
                    ECacheUsage_t CacheUsage = CacheUsage_Automatic, bool SuppressStringsOnLoad = false);
    CNodeMapFactory(const CNodeMapFactory&);
    CNodeMapFactory& operator=(const CNodeMapFactory&);
    ~CNodeMapFactory();

    // A new node map (owned by the caller; delete it or call Destroy() on
    // its IDestroy side), or null when no description is loaded. Raises
    // GenericException when the description is inconsistent.
    INodeMap* CreateNodeMap(const gcstring& DeviceName = "Device", bool DoReleaseCameraDescriptionFile = true);
    bool IsLoaded() const;
    void ReleaseCameraDescriptionFile();
    // Empties the process-wide description cache.
    static void ClearCache();

private:
    std::shared_ptr<const detail::ParsedDescription> m_Description;
    bool m_SuppressStrings = false;
};

} // namespace GenApi_3_4
