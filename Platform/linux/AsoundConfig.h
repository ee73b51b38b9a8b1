#pragma once

// The sound library's configuration as the sound library (alsa-lib 1.2.8) reads it, reduced to
// what decides the default card of its default PCM.
//
// A Configuration starts from the sound library's own base, its alsa.conf (built in: the tree
// that alsa-lib 1.2.8 makes of the alsa.conf it ships, where "defaults.pcm.card" is the integer
// 0 and "pcm.default" a text), and each load() adds one file's text over it the way
// snd_config_load does: definitions in any of the syntax's forms ("defaults.pcm.card 1",
// "defaults { pcm { card 1 } }", "defaults.pcm.!card = \"PCH\";", arrays), the mode prefixes
// ("!" replaces what was defined, "?" defines only what is not defined yet, "-" only changes
// what exists, "+" the default), "#" comments, quoted texts with their escapes. A definition
// that the sound library refuses (a value over a compound, a text over an integer, a compound
// left open, a stray closer...) refuses the whole configuration, as it does: no program of the
// sound library then opens any device, so there is no default card.
//
// defaultCard() then answers the card that the default PCM uses:
// - "pcm.default" defined as { type hw card C } names card C;
// - left as the base has it (or defined as any other PCM), the card is "defaults.pcm.card";
// - a card given as an integer is that card number (0 to INT_MAX); as a text of one or two
//   digits, the number C's sscanf "%i" reads (a leading 0 is octal: "08" is card 0); as any
//   other text, the card with that id.
//
// Kept different from the sound library, on purpose:
// - Include directives ("<file>", "<confdir:...>") are passed over, never followed: an include
//   can name a FIFO, a device or the file itself, and the files that matter are read by the
//   caller. (alsa-lib refuses the configuration when an included file cannot be opened.)
// - The base is built in rather than read from the installed alsa.conf, hooks are not run
//   (the configuration folders, the per-card files), and functions ("@func") and arguments
//   ("$CARD") are not evaluated: a card given by one names no card here.
// - Only { type hw card C } is followed as a default PCM of its own; a default PCM of another
//   type (plug, asym, dmix, a sound server's) is taken to play to "defaults.pcm.card".
// - A card text beginning with "/" (a control device's path) names no card here.
//
// Time linear in the input, and bounded stack: no recursion on the input's nesting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnl::platform::asound {

enum class NodeType { Compound, Integer, Real, String };

// A node's type and value; the text stays valid while its configuration is not changed.
struct Value {
    NodeType type = NodeType::Compound;
    long long integer = 0; // Integer
    double real = 0;       // Real
    std::string_view text; // String
};

// Which card a configuration makes the default: a number, or a card id; neither is no card.
struct CardChoice {
    std::optional<int> number;
    std::optional<std::string> id;
};

class Configuration {
public:
    // The sound library's base, nothing loaded over it yet.
    Configuration();

    // Loads one file's text over what is there. False when the sound library refuses it; the
    // configuration is then refused for good.
    bool load(std::string_view text);
    bool refused() const { return m_refused; }

    // The node at a dotted path ("defaults.pcm.card"); nothing when there is none.
    std::optional<Value> find(std::string_view path) const;

    // The card of the default PCM; no card when the configuration is refused.
    CardChoice defaultCard() const;

private:
    friend class Parser;
    struct Empty {};
    explicit Configuration(Empty);
    static const Configuration& base();
    // A text kept in m_pool.
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Node {
        Text id;
        NodeType type = NodeType::Compound;
        long long integer = 0;
        double real = 0;
        Text text;
        int parent = -1;
    };
    std::string_view view(Text text) const { return {m_pool.data() + text.offset, text.length}; }
    Text keep(std::string_view text);
    int child(int parent, std::string_view id) const;
    int add(int parent, std::string_view id, NodeType type);
    void remove(int node);
    std::size_t slot(int parent, std::string_view id) const;
    void grow();

    std::vector<Node> m_nodes; // [0] is the top; removed nodes stay, unlinked
    std::string m_pool;        // every id and text, one after another
    // Open addressing over (parent, id): a node index, kFree or kRemoved. Flat tables all, so
    // that copying the base for each reading costs little.
    std::vector<int> m_slots;
    std::size_t m_used = 0; // slots not free
    bool m_refused = false;
};

} // namespace qnl::platform::asound
