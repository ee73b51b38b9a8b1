// Fuzz target for the property-list reader and writer, in memory: any bytes must be answered
// (no crash, no hang, bounded stack), and a document that reads must write out in the binary
// form and read back to the same tree, which the dictionary reader then takes alike. The
// expanded tree is capped lower than in use, so that documents which reach the cap are
// answered at the fuzzer's pace.

#include "platform/PropertyList.h"
#include "FuzzWorkspace.h"
#include "PropertyListTree.h"

#include <cstdint>
#include <string>

using qnl::platform::PropertyListNode;

constexpr std::size_t kMaxNodes = 1u << 12;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::optional<PropertyListNode> parsed = qnl::platform::parsePropertyList(bytes, size, kMaxNodes);
    if (!parsed)
        return 0;
    const bool isDictionary = parsed->kind == PropertyListNode::Kind::Dictionary;
    if (qnl::platform::parsePropertyDictionary(bytes, size).has_value() != isDictionary)
        qnl::fuzz::fail("the dictionary reader and the parser disagree");
    if (!qnl::fuzz::allUtf8(*parsed))
        return 0;
    const std::string binary = qnl::platform::writeBinaryPropertyList(*parsed);
    const std::optional<PropertyListNode> again = qnl::platform::parsePropertyList(binary.data(), binary.size(), kMaxNodes);
    if (!again || !qnl::fuzz::same(*parsed, *again))
        qnl::fuzz::fail("a parsed document does not survive the binary form");
    return 0;
}
