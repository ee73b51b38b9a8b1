#pragma once

// A property list as XML text, read and written by libplist: a reader other than the
// library's own, so that tests compare files the way another program sees them.

#include <plist/plist.h>

#include <cstdint>
#include <string>

namespace qnl::test {

// The document in bytes as libplist's XML, without the top-level entry `without` (when
// named); empty when libplist cannot read it.
inline std::string plistAsXml(const std::string& bytes, const std::string& without = "")
{
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr)
        return "";
    if (!without.empty())
        plist_dict_remove_item(root, without.c_str());
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    plist_free(root);
    return text;
}

} // namespace qnl::test
