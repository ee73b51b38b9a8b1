#pragma once

// Comparing the trees the property-list reader makes, for the fuzz targets.

#include "platform/PropertyList.h"
#include "PlatformString.h"

#include <cmath>
#include <cstring>

namespace qnl::fuzz {

// The same tree, reals and dates bit for bit (any NaN equal to any NaN).
inline bool same(const platform::PropertyListNode& a, const platform::PropertyListNode& b)
{
    using Kind = platform::PropertyListNode::Kind;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Kind::String:
    case Kind::Data:
        return a.text == b.text;
    case Kind::Integer:
        return a.integer == b.integer && a.bigUnsigned == b.bigUnsigned;
    case Kind::Uid:
        return a.integer == b.integer;
    case Kind::Real:
    case Kind::Date:
        return (std::isnan(a.real) && std::isnan(b.real)) || std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case Kind::Boolean:
        return a.boolean == b.boolean;
    case Kind::Array:
    case Kind::Dictionary:
        if (a.keys != b.keys || a.items.size() != b.items.size())
            return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!same(a.items[i], b.items[i]))
                return false;
        return true;
    }
    return false;
}

// Strings the writer cannot hold as they are (bytes that are no UTF-8) come back as U+FFFD;
// only trees whose strings are all UTF-8 must come back identical.
inline bool allUtf8(const platform::PropertyListNode& node)
{
    const auto valid = [](const std::string& s) { return platform::PlatformString::isUTF8(s); };
    if (node.kind == platform::PropertyListNode::Kind::String && !valid(node.text))
        return false;
    for (const std::string& key : node.keys)
        if (!valid(key))
            return false;
    for (const platform::PropertyListNode& item : node.items)
        if (!allUtf8(item))
            return false;
    return true;
}

} // namespace qnl::fuzz
