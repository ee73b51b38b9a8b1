// Fuzz target for the file handling around the property-list reader: any bytes, as a bundle's
// Info.plist and as a settings-store file, read from disk. (The reader itself is fuzzed in
// memory by property_list.) Every call must answer, and the answers must agree:
// - the Info.plist reader answers a dictionary exactly when the bytes parse as one;
// - a change to the store keeps every other top-level entry of a readable store (whose texts
//   are UTF-8: other bytes are written as U+FFFD), and a store that does not read is kept
//   aside whole.
// A binary document that reaches the cap on the expanded tree costs seconds a read under
// ASan, and the store reads it several times: binary documents that do not read within a
// small cap are left to the in-memory target (a refused file is kept aside alike whatever the
// reason, which the other documents fuzz).

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "FuzzWorkspace.h"
#include "PropertyListTree.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace work;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::optional<PropertyListNode> parsed = qnl::platform::parsePropertyList(text.data(), text.size(), 1u << 12);
    if (!parsed && text.compare(0, 6, "bplist") == 0)
        return 0;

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
            if (qnl::fuzz::allUtf8(*parsed) && key != "fuzz-key" &&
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
