// Fuzz target for the property-list readers: any bytes, as a settings-store file and as a
// bundle's Info.plist, through the library's own readers. Every call must answer (no crash,
// no hang, bounded stack), and the answers must agree:
// - a document that parses writes out in the binary form and parses back to the same tree;
// - a change to the store keeps every other top-level entry of a readable store (whose texts
//   are UTF-8: other bytes are written as U+FFFD), and a store that does not read is kept
//   aside whole.

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "PlatformString.h"
#include "FuzzWorkspace.h"

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;
using qnl::platform::PropertyListNode;

namespace {

using qnl::fuzz::Workspace;

using qnl::fuzz::fail;

void write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        fail("cannot write the input");
}

bool same(const PropertyListNode& a, const PropertyListNode& b)
{
    if (a.kind != b.kind)
        return false;
    using Kind = PropertyListNode::Kind;
    switch (a.kind) {
    case Kind::String:
    case Kind::Data:
        return a.text == b.text;
    case Kind::Integer:
        return a.integer == b.integer && a.bigUnsigned == b.bigUnsigned;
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
bool allUtf8(const PropertyListNode& node)
{
    const auto valid = [](const std::string& s) { return qnl::platform::PlatformString::isUTF8(s); };
    if (node.kind == PropertyListNode::Kind::String && !valid(node.text))
        return false;
    for (const std::string& key : node.keys)
        if (!valid(key))
            return false;
    for (const PropertyListNode& item : node.items)
        if (!allUtf8(item))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace work;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::optional<PropertyListNode> parsed = qnl::platform::parsePropertyList(text.data(), text.size());
    if (parsed && allUtf8(*parsed)) {
        const std::string binary = qnl::platform::writeBinaryPropertyList(*parsed);
        const std::optional<PropertyListNode> again = qnl::platform::parsePropertyList(binary.data(), binary.size());
        if (!again || !same(*parsed, *again))
            fail("a parsed document does not survive the binary form");
    }

    // As an Info.plist.
    const std::string app = work.root + "/Fuzz.app";
    fs::create_directories(app + "/Contents/MacOS");
    write(app + "/Contents/Info.plist", data, size);
    const std::optional<qnl::platform::Bundle> bundle = qnl::platform::Bundle::atPath(app);
    if (!bundle)
        fail("no bundle");
    const std::optional<qnl::platform::PropertyDictionary> info = bundle->infoDictionary();
    const bool isDictionary = parsed && parsed->kind == PropertyListNode::Kind::Dictionary;
    if (info.has_value() != isDictionary)
        fail("the Info.plist reader and the parser disagree");
    const std::string name = qnl::platform::Workspace::localizedNameForProgram(app + "/Contents/MacOS/fuzz");
    const std::string expected = info ? info->string("CFBundleName").value_or("") : "";
    if (name != (expected.empty() ? "Fuzz" : expected))
        fail("wrong bundle name");

    // As a settings store.
    const std::string folder = work.root + "/Preferences";
    boost::system::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    qnl::platform::UserDefaults store(folder, "fuzz");
    write(store.filePath(), data, size);
    store.objectForKey("k");
    if (!store.setString("fuzz-key", "v"))
        fail("a change to the store failed");
    const std::optional<qnl::platform::PropertyDictionary> after = qnl::platform::readDictionaryFile(store.filePath());
    if (!after || after->string("fuzz-key") != std::optional<std::string>("v"))
        fail("the change is not in the store");
    if (isDictionary) {
        for (const auto& [key, value] : info->values())
            if (allUtf8(*parsed) && key != "fuzz-key" &&
                (!after->contains(key) || after->values().at(key).index() != value.index()))
                fail("a change lost another entry");
    } else {
        std::size_t kept = 0;
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            kept += it->path().filename().string().rfind("fuzz.plist.unreadable-", 0) == 0 ? 1 : 0;
        if (kept != 1)
            fail("an unreadable store was not kept aside");
    }
    return 0;
}
