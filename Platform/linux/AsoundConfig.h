#pragma once

// The default card of the sound system's configuration files, "defaults.pcm.card", read the
// way the sound library reads its configuration: definitions in any of its forms
// ("defaults.pcm.card 1", "defaults { pcm { card 1 } }", "defaults.pcm.!card = \"PCH\";"),
// the mode prefixes ("!" replaces what was defined, "?" defines only what is not defined yet,
// "-" only changes what exists, "+" the default), later files and later definitions over
// earlier ones, "#" comments, quoted texts with their escapes.
//
// Include directives ("<file>") are passed over, never followed, and nothing else is read: the
// library's own configuration, hooks and the configuration folders are not. A definition that
// the sound library would refuse (a value over a compound, an integer over a text, a syntax
// error) ends the reading of its file; what that file defined before stays.
//
// Linear in the input, with a heap stack for nesting: no recursion on the input's depth.

#include <optional>
#include <string>
#include <vector>

namespace qnl::platform::asound {

enum class NodeType { Absent, Compound, Integer, Real, String };

class DefaultCardConfig {
public:
    // Reads one configuration file's text after those read before it.
    void read(const std::string& text);

    // The card's definition: Absent when nothing defines it.
    NodeType type() const { return m_nodes[2]; }
    long long number() const { return m_number; } // when Integer
    const std::string& text() const { return m_text; } // when String

private:
    friend class Reader;
    // "defaults", "defaults.pcm", "defaults.pcm.card"
    NodeType m_nodes[3] = {NodeType::Absent, NodeType::Absent, NodeType::Absent};
    long long m_number = 0;
    std::string m_text;
};

} // namespace qnl::platform::asound
