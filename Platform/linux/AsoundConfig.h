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
// - "pcm.default" defined as { type hw card C } names card C; a PCM that plays through a slave
//   ({ type plug slave.pcm "hw:1,0" }, dmix, softvol, route...) the card of its slave's PCM; an
//   asym PCM the card of its playback or its capture PCM; a PCM name ("hw:C,D", "plughw:CARD=C",
//   or one the configuration defines) the card of that PCM;
// - left as the base has it, or defined as a PCM of another type (a sound server's, a file),
//   the card is "defaults.pcm.card"; no default PCM at all is no card;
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
// - A default PCM of a type not followed (a sound server's, multi, a plug-in's), one whose
//   slave is a named slave definition, or a chain of more than 16 references is taken to play
//   to "defaults.pcm.card". Arguments of a named PCM ("name:ARG") other than hw's and
//   plughw's card are not read.
// - A card text beginning with "/" (a control device's path) names no card here.
// - A text that alsa-lib 1.2.8 itself would refuse but for a fault of its own is refused:
//   alsa-lib drops the error met inside a compound that is an element of an array when that
//   compound's closer follows ("a [ [ } ] ]"), and reads the file on.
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

    // The card of the default PCM, for playback or for capture; no card when the
    // configuration is refused.
    CardChoice defaultCard(bool playback) const;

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
    Value valueAt(int node) const;
    // Nothing when the PCM is not followed (it plays to "defaults.pcm.card").
    std::optional<CardChoice> pcmCard(int node, bool playback, int hops) const;
    std::optional<CardChoice> namedPcmCard(std::string_view name, bool playback, int hops) const;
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
