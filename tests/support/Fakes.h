#pragma once

// Fakes of the platform layer's non-file sources, shared by the tests.

#include "platform/AudioDevices.h"
#include "platform/Kernel.h"

#include <map>
#include <optional>
#include <string>

namespace qnl::test {

// Answers whatever identity the test puts in `value`.
class FakeKernel final : public qnl::platform::KernelSource {
public:
    qnl::platform::KernelIdentity value;
    qnl::platform::KernelIdentity identity() const override { return value; }
};

// Mixer names by card number; a card not in `names` has none.
class FakeControls final : public qnl::platform::AudioControlSource {
public:
    std::map<int, std::string> names;
    std::optional<std::string> mixerName(int card) const override
    {
        const auto it = names.find(card);
        if (it == names.end())
            return std::nullopt;
        return it->second;
    }
};

} // namespace qnl::test
