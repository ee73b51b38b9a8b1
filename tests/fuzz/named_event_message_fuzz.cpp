// Fuzz target for the named event's message check: the bytes a Wait reads from the FIFO,
// against the name it waits for. The answer must be the protocol's, computed here on its own:
// true exactly when the bytes up to the first NUL, which must be among the bytes read, are the
// name. Input: one byte giving the name's length, the name, then the bytes read (at most the
// reader's 256, as one read takes).

#include "FuzzWorkspace.h"
#include "InternalNamedEvent.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using Quenlar::SystemUtils::IsMessageFor;
using Quenlar::SystemUtils::MacPlatformNamedEvent;

namespace {

using qnl::fuzz::fail;

bool expected(std::string_view message, std::string_view name)
{
    const std::size_t nul = message.find('\0');
    return nul != std::string_view::npos && message.substr(0, nul) == name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0], size - 1);
    // The event keeps its name as a C string of at most 255 bytes.
    std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    name = name.c_str();
    if (name.size() >= MacPlatformNamedEvent::kFieldSize)
        fail("name longer than its field");
    const std::size_t rest = size - 1 - nameLength;
    const std::size_t count = std::min<std::size_t>(rest, MacPlatformNamedEvent::kFieldSize);
    // An exact-size copy: a check that read past the bytes read shows up under ASan.
    const std::vector<char> bytes(data + 1 + nameLength, data + 1 + nameLength + count);
    const char* read = bytes.empty() ? "" : bytes.data();
    const std::string_view message(read, count);

    if (IsMessageFor(read, static_cast<long>(count), name.c_str()) != expected(message, name))
        fail("wrong answer for the bytes read");
    // A failed read never matches, whatever the buffer holds.
    if (IsMessageFor(read, -1, name.c_str()))
        fail("a failed read matched");
    // The same message followed by another writer's: only the first counts.
    if (count > 0 && count < MacPlatformNamedEvent::kFieldSize) {
        std::vector<char> twice(bytes);
        twice.push_back('\0');
        twice.insert(twice.end(), name.begin(), name.end());
        twice.push_back('\0');
        const std::string_view both(twice.data(), twice.size());
        if (IsMessageFor(twice.data(), static_cast<long>(twice.size()), name.c_str()) != expected(both, name))
            fail("a second message changed the answer");
    }
    return 0;
}
