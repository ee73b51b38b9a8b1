/*
 * Reads sound configuration texts into a tree of named nodes and works out from it which card the
 * default PCM plays to or records from. load() runs a Parser over one text, and later texts merge
 * into what earlier ones defined, so the order of loading decides which definition wins. Nodes sit
 * in one vector and are named by index, m_slots finds them by parent and id, and m_pool holds
 * their ids and texts. defaultCard() follows pcm.default through names and slaves, with
 * defaults.pcm.card as the fallback. One refused text leaves the whole configuration refused.
 */
#include "AsoundConfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qnl::platform::asound {

namespace {

// The tree alsa-lib 1.2.8 makes of the alsa.conf it ships, written out in the syntax itself.
constexpr const char* kBase = R"base(
"@hooks" [{"func" "load" "files" ["/var/lib/alsa/conf.d" "/usr/etc/alsa/conf.d" "/etc/alsa/conf.d"
"/etc/asound.conf|||/usr/etc/asound.conf" "~/.asoundrc" {"@func" "concat" "strings" [{"@func" "getenv"
"vars" ["XDG_CONFIG_HOME" ] "default" "~/.config" } "/alsa/asoundrc" ] } ] "errors" "false" } ] "cards"
{"@hooks" [{"func" "load" "files" [{"@func" "concat" "strings" [{"@func" "datadir" } "/cards/aliases.conf"
] } ] } {"func" "load_for_all_cards" "files" [{"@func" "concat" "strings" [{"@func" "datadir" } "/cards/"
{"@func" "private_string" } ".conf" ] } {"root" {"@func" "private_integer" } "file" {"@func" "concat"
"strings" ["/var/lib/alsa/card" {"@func" "private_integer" } ".conf.d" ] } } ] "table" {"id" {"@func"
"concat" "strings" [{"@func" "private_integer" } ] } "value" {"@func" "concat" "strings" ["cards." {"@func"
"private_string" } ] } } "errors" "false" } ] } "defaults" {"namehint" {"showall" "on" "basic" "on"
"extended" "on" } "ctl" {"card" 0 } "pcm" {"card" 0 "device" 0 "subdevice" -1 "nonblock" 1 "compat" 0
"minperiodtime" 5000 "ipc_key" 5678293 "ipc_gid" "audio" "ipc_perm" 432 "tstamp_type" "default" "dmix"
{"max_periods" 0 "channels" 2 "rate" 48000 "format" "unchanged" "card" "defaults.pcm.card" "device"
"defaults.pcm.device" } "dsnoop" {"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "front"
{"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "rear" {"card" "defaults.pcm.card" "device"
"defaults.pcm.device" } "center_lfe" {"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "side"
{"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "surround21" {"card" "defaults.pcm.card"
"device" "defaults.pcm.device" } "surround40" {"card" "defaults.pcm.card" "device" "defaults.pcm.device" }
"surround41" {"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "surround50" {"card"
"defaults.pcm.card" "device" "defaults.pcm.device" } "surround51" {"card" "defaults.pcm.card" "device"
"defaults.pcm.device" } "surround71" {"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "iec958"
{"card" "defaults.pcm.card" "device" "defaults.pcm.device" } "modem" {"card" "defaults.pcm.card" "device"
"defaults.pcm.device" } "file_format" "raw" "file_truncate" "true" } "rawmidi" {"card" 0 "device" 0
"subdevice" -1 } "hwdep" {"card" 0 "device" 0 } "timer" {"class" 2 "sclass" 0 "card" 0 "device" 0
"subdevice" 0 } } "pcm" {"hw" {"@args" {"0" "CARD" "1" "DEV" "2" "SUBDEV" "CARD" {"type" "string" "default"
{"@func" "getenv" "vars" ["ALSA_PCM_CARD" "ALSA_CARD" ] "default" {"@func" "refer" "name"
"defaults.pcm.card" } } } "DEV" {"type" "integer" "default" {"@func" "igetenv" "vars" ["ALSA_PCM_DEVICE" ]
"default" {"@func" "refer" "name" "defaults.pcm.device" } } } "SUBDEV" {"type" "integer" "default" {"@func"
"refer" "name" "defaults.pcm.subdevice" } } } "type" "hw" "card" "$CARD" "device" "$DEV" "subdevice"
"$SUBDEV" "hint" {"show" {"@func" "refer" "name" "defaults.namehint.extended" } "description"
"Direct hardware device without any conversions" } } "plughw" {"@args" {"0" "CARD" "1" "DEV" "2" "SUBDEV"
"CARD" {"type" "string" "default" {"@func" "getenv" "vars" ["ALSA_PCM_CARD" "ALSA_CARD" ] "default"
{"@func" "refer" "name" "defaults.pcm.card" } } } "DEV" {"type" "integer" "default" {"@func" "igetenv"
"vars" ["ALSA_PCM_DEVICE" ] "default" {"@func" "refer" "name" "defaults.pcm.device" } } } "SUBDEV" {"type"
"integer" "default" {"@func" "refer" "name" "defaults.pcm.subdevice" } } } "type" "plug" "slave" {"pcm"
{"type" "hw" "card" "$CARD" "device" "$DEV" "subdevice" "$SUBDEV" } } "hint" {"show" {"@func" "refer"
"name" "defaults.namehint.extended" } "description" "Hardware device with all software conversions" } }
"plug" {"@args" {"0" "SLAVE" "SLAVE" {"type" "string" } } "type" "plug" "slave" {"pcm" "$SLAVE" } } "shm"
{"@args" {"0" "SOCKET" "1" "PCM" "SOCKET" {"type" "string" } "PCM" {"type" "string" } } "type" "shm"
"server" "$SOCKET" "pcm" "$PCM" } "tee" {"@args" {"0" "SLAVE" "1" "FILE" "2" "FORMAT" "SLAVE" {"type"
"string" } "FILE" {"type" "string" } "FORMAT" {"type" "string" "default" {"@func" "refer" "name"
"defaults.pcm.file_format" } } } "type" "file" "slave" {"pcm" "$SLAVE" } "file" "$FILE" "format" "$FORMAT"
"truncate" {"@func" "refer" "name" "defaults.pcm.file_truncate" } } "file" {"@args" {"0" "FILE" "1"
"FORMAT" "FILE" {"type" "string" } "FORMAT" {"type" "string" "default" {"@func" "refer" "name"
"defaults.pcm.file_format" } } } "type" "file" "slave" {"pcm" "null" } "file" "$FILE" "format" "$FORMAT"
"truncate" {"@func" "refer" "name" "defaults.pcm.file_truncate" } } "null" {"type" "null" "hint" {"show"
{"@func" "refer" "name" "defaults.namehint.basic" } "description"
"Discard all samples (playback) or generate zero samples (capture)" } } "cards" "cards.pcm" "default"
"cards.pcm.default" "sysdefault" "cards.pcm.default" "front" "cards.pcm.front" "rear" "cards.pcm.rear"
"center_lfe" "cards.pcm.center_lfe" "side" "cards.pcm.side" "surround21" "cards.pcm.surround21"
"surround40" "cards.pcm.surround40" "surround41" "cards.pcm.surround41" "surround50" "cards.pcm.surround50"
"surround51" "cards.pcm.surround51" "surround71" "cards.pcm.surround71" "iec958" "cards.pcm.iec958" "spdif"
"iec958" "hdmi" "cards.pcm.hdmi" "dmix" "cards.pcm.dmix" "dsnoop" "cards.pcm.dsnoop" "modem"
"cards.pcm.modem" "phoneline" "cards.pcm.phoneline" } "ctl" {"default" "cards.ctl.default" "sysdefault"
"cards.ctl.default" "hw" {"@args" {"0" "CARD" "CARD" {"type" "string" "default" {"@func" "getenv" "vars"
["ALSA_CTL_CARD" "ALSA_CARD" ] "default" {"@func" "refer" "name" "defaults.ctl.card" } } } } "type" "hw"
"card" "$CARD" "hint" {"description" "Direct control device" } } "shm" {"@args" {"0" "SOCKET" "1" "CTL"
"SOCKET" {"type" "string" } "CTL" {"type" "string" } } "type" "shm" "server" "$SOCKET" "ctl" "$CTL" } }
"rawmidi" {"default" {"type" "hw" "card" {"@func" "getenv" "vars" ["ALSA_RAWMIDI_CARD" "ALSA_CARD" ]
"default" {"@func" "refer" "name" "defaults.rawmidi.card" } } "device" {"@func" "igetenv" "vars"
["ALSA_RAWMIDI_DEVICE" ] "default" {"@func" "refer" "name" "defaults.rawmidi.device" } } "hint"
{"description" "Default raw MIDI device" } } "hw" {"@args" {"0" "CARD" "1" "DEV" "2" "SUBDEV" "CARD"
{"type" "string" "default" {"@func" "getenv" "vars" ["ALSA_RAWMIDI_CARD" "ALSA_CARD" ] "default" {"@func"
"refer" "name" "defaults.rawmidi.card" } } } "DEV" {"type" "integer" "default" {"@func" "igetenv" "vars"
["ALSA_RAWMIDI_DEVICE" ] "default" {"@func" "refer" "name" "defaults.rawmidi.device" } } } "SUBDEV" {"type"
"integer" "default" -1 } } "type" "hw" "card" "$CARD" "device" "$DEV" "subdevice" "$SUBDEV" "hint"
{"description" "Direct rawmidi driver device" "device" "$DEV" } } "virtual" {"@args" {"0" "MERGE" "MERGE"
{"type" "string" "default" 1 } } "type" "virtual" "merge" "$MERGE" } } "seq" {"default" {"type" "hw" "hint"
{"description" "Default sequencer device" } } "hw" {"type" "hw" } } "hwdep" {"default" {"type" "hw" "card"
{"@func" "getenv" "vars" ["ALSA_HWDEP_CARD" "ALSA_CARD" ] "default" {"@func" "refer" "name"
"defaults.hwdep.card" } } "device" {"@func" "igetenv" "vars" ["ALSA_HWDEP_DEVICE" ] "default" {"@func"
"refer" "name" "defaults.hwdep.device" } } "hint" {"description" "Default hardware dependent device" } }
"hw" {"@args" {"0" "CARD" "1" "DEV" "CARD" {"type" "string" "default" {"@func" "getenv" "vars"
["ALSA_HWDEP_CARD" "ALSA_CARD" ] "default" {"@func" "refer" "name" "defaults.hwdep.card" } } } "DEV"
{"type" "integer" "default" {"@func" "igetenv" "vars" ["ALSA_HWDEP_DEVICE" ] "default" {"@func" "refer"
"name" "defaults.hwdep.device" } } } } "type" "hw" "card" "$CARD" "device" "$DEV" "hint" {"description"
"Direct hardware dependent device" "device" "$DEV" } } } "timer_query" {"default" {"type" "hw" } "hw"
{"type" "hw" } } "timer" {"default" {"type" "hw" "class" {"@func" "refer" "name" "defaults.timer.class" }
"sclass" {"@func" "refer" "name" "defaults.timer.sclass" } "card" {"@func" "refer" "name"
"defaults.timer.card" } "device" {"@func" "refer" "name" "defaults.timer.device" } "subdevice" {"@func"
"refer" "name" "defaults.timer.subdevice" } "hint" {"description" "Default timer device" } } "hw" {"@args"
{"0" "CLASS" "1" "SCLASS" "2" "CARD" "3" "DEV" "4" "SUBDEV" "CLASS" {"type" "integer" "default" {"@func"
"refer" "name" "defaults.timer.class" } } "SCLASS" {"type" "integer" "default" {"@func" "refer" "name"
"defaults.timer.sclass" } } "CARD" {"type" "string" "default" {"@func" "refer" "name" "defaults.timer.card"
} } "DEV" {"type" "integer" "default" {"@func" "refer" "name" "defaults.timer.device" } } "SUBDEV" {"type"
"integer" "default" {"@func" "refer" "name" "defaults.timer.subdevice" } } } "type" "hw" "class" "$CLASS"
"sclass" "$SCLASS" "card" "$CARD" "device" "$DEV" "subdevice" "$SUBDEV" "hint" {"description"
"Direct timer device" "device" "$DEV" } } }
)base";

constexpr int kEnd = -1;

// What the mark before an id asks for when the node exists or not: '+' or no mark merges or
// creates, '-' merges but refuses the text when the node is missing, '?' creates but drops the
// definition when the node exists, '!' removes an existing node and starts anew.
enum class Mode { MergeCreate, Merge, Keep, Override };

// One open compound or array. run() keeps these on a vector in place of recursion, so deep nesting
// in a text costs heap memory and not call stack.
struct Frame {
    int closer;    // '}', ']' or kEnd for the file itself
    int node;      // the compound being filled; -1 inside a definition that is skipped
    bool skip;     // inside a definition that "?" keeps from applying
    int nextIndex; // arrays: the index the next element gets
};

// The blanks of the syntax: a vertical tab is none.
bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// What ends a word that is not quoted; a '.' also ends one that names a node.
bool endsWord(char c, bool id)
{
    // With id set, defaults.pcm.card is read as three words; without it, a bare value such as 0.5
    // or cards.pcm stays in one piece.
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\f':
    case '=': case ',': case ';': case '{': case '}': case '[': case ']':
    case '\'': case '"': case '\\': case '#':
        return true;
    case '.':
        return id;
    default:
        return false;
    }
}

// What the sound library keeps of a text: a C string, up to its first zero byte.
void cString(std::string& text)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
}

} // namespace

// Reads one text and changes the tree as it goes. Functions, hooks and arguments such as "@func"
// or "$CARD" get no special treatment: they become ordinary nodes and texts, and nothing is
// evaluated.
class Parser {
public:
    // The text is only viewed, so it must outlive the Parser. Definitions made before a refusal
    // stay in config.
    Parser(Configuration& config, std::string_view text) : m_config(config), m_text(text) {}

    // Applies the text's definitions; false at the first one the sound library refuses.
    bool run()
    {
        // The bottom frame is the text itself, filling the root, node 0. It has no closing
        // character, so the only good way out of the loop is to reach the end of the text with
        // this frame on top.
        std::vector<Frame> stack{{kEnd, 0, false, 0}};
        for (;;) {
            // This reference dies when the stack grows. That is why element() and definition()
            // hand a newly opened compound back through inner, and it is pushed only once frame is
            // no longer used.
            Frame& frame = stack.back();
            int c;
            if (!nextNonBlank(c))
                return false;
            // Arrays come first because their contents are elements without ids. A '}' or the end
            // of the text inside an array goes to element(), where word() refuses it.
            if (frame.closer == ']') {
                if (c == ']') {
                    ++m_at;
                    stack.pop_back();
                    continue;
                }
                std::optional<Frame> inner;
                if (!element(frame, inner))
                    return false;
                if (inner)
                    stack.push_back(*inner);
                continue;
            }
            if (c == kEnd)
                return frame.closer == kEnd; // a compound left open is refused
            if (c == '}') {
                // At the top level there is nothing to close, so a stray '}' refuses the text.
                if (frame.closer != '}')
                    return false;
                ++m_at;
                stack.pop_back();
                // The separator after a compound is taken here, since definition() returned when
                // the compound was opened and never sees its end.
                separator();
                continue;
            }
            std::optional<Frame> inner;
            if (!definition(frame, inner))
                return false;
            if (inner)
                stack.push_back(*inner);
        }
    }

private:
    // The cast keeps a byte of 0xFF at 255; as a plain signed char it would be -1 and look like
    // kEnd.
    int peek() const { return m_at < m_text.size() ? static_cast<unsigned char>(m_text[m_at]) : kEnd; }

    // The next character that is not a blank, a comment or an include directive (passed over:
    // an include could name a FIFO, a device or the file itself); false when an include is
    // left open.
    bool nextNonBlank(int& c)
    {
        for (;;) {
            c = peek();
            if (isBlank(c)) {
                ++m_at;
            } else if (c == '#') {
                const std::size_t end = m_text.find('\n', m_at);
                // A comment on the last line may lack its line break; the position then goes to
                // the end of the text.
                m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (c == '<') {
                ++m_at;
                std::string ignored;
                // Escapes count between the brackets as well, so "\>" does not close the
                // directive.
                if (!delimited('>', ignored))
                    return false;
            } else {
                return true;
            }
        }
    }

    // One optional ';' or ',' after a definition.
    void separator()
    {
        int c;
        // Only one is taken. In "a 1;; b 2" the second ';' is left for definition(), which refuses
        // it because no word can start there.
        if (nextNonBlank(c) && (c == ';' || c == ','))
            ++m_at;
    }

    // A quoted text or a bare word; false when there is none here.
    bool word(bool id, std::string& out, bool& quoted)
    {
        out.clear();
        int c;
        if (!nextNonBlank(c))
            return false;
        quoted = false;
        switch (c) {
        // None of these can begin a word, so an empty id as in "a..b" is refused, and so is a
        // value written .5, while 0.5 is fine.
        case kEnd: case '=': case ',': case ';': case '.': case '{': case '}': case '[': case ']': case '\\':
            return false;
        case '"': case '\'':
            quoted = true;
            ++m_at;
            if (!delimited(static_cast<char>(c), out))
                return false;
            break;
        default: {
            const std::size_t start = m_at;
            // The first character got past the switch, so it ends no word and at least one
            // character is taken.
            while (m_at < m_text.size() && !endsWord(m_text[m_at], id))
                ++m_at;
            out.assign(m_text.data() + start, m_at - start);
        }
        }
        // The cut comes after the word has been read to its end, so the position is right even
        // when text behind a zero byte is dropped: "ab\0cd" gives "ab" and reading goes on after
        // the closing quote.
        cString(out);
        return true;
    }

    // The rest of a text that ends at `delimiter`, with the escapes; false when it does not end.
    bool delimited(char delimiter, std::string& out)
    {
        // Starts just behind the opening mark and appends to out, which the caller hands over
        // empty.
        while (m_at < m_text.size()) {
            // The run up to the next delimiter or escape, in one piece.
            const std::size_t start = m_at;
            while (m_at < m_text.size() && m_text[m_at] != delimiter && m_text[m_at] != '\\')
                ++m_at;
            out.append(m_text.data() + start, m_at - start);
            if (m_at >= m_text.size())
                return false;
            const char c = m_text[m_at++];
            if (c == delimiter)
                return true;
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            switch (e) {
            case 'n': continue; // the sound library drops an escaped line break, spelled or not
            case '\n': continue;
            case 't': out.push_back('\t'); break;
            case 'v': out.push_back('\v'); break;
            case 'b': out.push_back('\b'); break;
            case 'r': out.push_back('\r'); break;
            case 'f': out.push_back('\f'); break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // Up to three octal digits: \101 is 1*64 + 0*8 + 1 = 65, an 'A'. A fourth
                    // digit is ordinary text.
                    for (int n = 1; n < 3 && m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '7'; ++n)
                        value = value * 8 + (m_text[m_at++] - '0');
                    // \012 is 8 + 2 = 10, a line break spelled as a number, and is dropped like
                    // the other spellings.
                    if (value == '\n')
                        continue;
                    out.push_back(static_cast<char>(value));
                } else {
                    // Any other escaped character stands for itself, which is how a quote or a
                    // backslash gets into a quoted text.
                    out.push_back(e);
                }
            }
        }
        return false;
    }

    // "[mode]id[.[mode]id...] [=] value-or-compound [;|,]"; a compound opened here comes back in
    // `inner`.
    bool definition(const Frame& frame, std::optional<Frame>& inner)
    {
        // parent moves down the tree as the ids of the path are read. skip can turn on midway: the
        // rest is still parsed, so a syntax error in it still refuses the text, but the tree is
        // left alone.
        int parent = frame.node;
        bool skip = frame.skip;
        Mode mode = Mode::MergeCreate;
        // The id lives in m_id while value() reads into m_value; with one shared buffer, reading
        // the value would overwrite the id it belongs to.
        std::string& id = m_id;
        bool quoted = false;
        int c;
        for (;;) {
            if (!nextNonBlank(c))
                return false;
            // Each id has its own mark, so "!a.b 1" replaces a and then merges or creates b inside
            // the new a.
            mode = Mode::MergeCreate;
            switch (c) {
            case '+': mode = Mode::MergeCreate; ++m_at; break;
            case '-': mode = Mode::Merge; ++m_at; break;
            case '?': mode = Mode::Keep; ++m_at; break;
            case '!': mode = Mode::Override; ++m_at; break;
            default: break;
            }
            if (!word(true, id, quoted))
                return false;
            if (!nextNonBlank(c))
                return false;
            if (c != '.')
                break;
            ++m_at;
            if (skip)
                continue;
            const int n = m_config.child(parent, id);
            if (n >= 0) {
                // "?a.b 1" with a present is dropped as a whole, even when a has no b.
                if (mode == Mode::Keep) {
                    skip = true;
                    continue;
                }
                if (mode != Mode::Override) {
                    // A path cannot lead through a plain value: "a 1" followed by "a.b 2" is
                    // refused.
                    if (m_config.m_nodes[static_cast<std::size_t>(n)].type != NodeType::Compound)
                        return false; // not a compound
                    parent = n;
                    continue;
                }
                // After the removal control falls through to add() below, which makes an empty
                // compound under the same id.
                m_config.remove(n);
            }
            if (mode == Mode::Merge)
                return false; // does not exist
            parent = m_config.add(parent, id, NodeType::Compound);
        }
        // The '=' is optional; c must then hold the first character of the value, as the test for
        // '{' and '[' below relies on it.
        if (c == '=') {
            ++m_at;
            if (!nextNonBlank(c))
                return false;
        }
        int n = -1;
        if (!skip) {
            // From here n is the node to write over or merge into, or -1 when one has to be
            // created.
            n = m_config.child(parent, id);
            if (n >= 0) {
                if (mode == Mode::Keep) {
                    skip = true;
                    n = -1;
                } else if (mode == Mode::Override) {
                    m_config.remove(n);
                    n = -1;
                }
            } else if (mode == Mode::Merge) {
                return false; // does not exist
            }
        }
        if (c == '{' || c == '[') {
            ++m_at;
            if (!skip) {
                // An existing compound is filled further, not replaced: "a { x 1 }" and then "a {
                // y 2 }" leaves both x and y in a.
                if (n < 0)
                    n = m_config.add(parent, id, NodeType::Compound);
                else if (m_config.m_nodes[static_cast<std::size_t>(n)].type != NodeType::Compound)
                    return false; // not a compound
            }
            // Only the opening is handled here; run() reads the contents. A skipped compound gets
            // node -1, so its contents must not look anything up.
            inner = Frame{c == '{' ? '}' : ']', skip ? -1 : n, skip, 0};
            return true;
        }
        if (!value(parent, id, n, skip))
            return false;
        separator();
        return true;
    }

    // An array's element: named by its index, after those the array already holds.
    bool element(Frame& frame, std::optional<Frame>& inner)
    {
        std::string id;
        if (!frame.skip) {
            // Looks for the first free index. When the node already holds 0, 1 and 3, the first
            // new element becomes 2 and the next one 4.
            for (;; ++frame.nextIndex) {
                id = std::to_string(frame.nextIndex);
                if (m_config.child(frame.node, id) < 0)
                    break;
            }
            // Kept in the frame so that the next element starts its search behind this one and not
            // at 0 again.
            ++frame.nextIndex;
        }
        int c;
        if (!nextNonBlank(c))
            return false;
        if (c == '{' || c == '[') {
            ++m_at;
            const int n = frame.skip ? -1 : m_config.add(frame.node, id, NodeType::Compound);
            inner = Frame{c == '{' ? '}' : ']', n, frame.skip, 0};
            return true;
        }
        return value(frame.node, id, -1, frame.skip);
    }

    // A value for `id` in `parent`, over the node `n` when there is one: it must be of the
    // same type.
    bool value(int parent, const std::string& id, int n, bool skip)
    {
        std::string& text = m_value;
        bool quoted = false;
        if (!word(false, text, quoted))
            return false;
        if (skip)
            return true;
        // Only a bare word that starts with a digit or '-' can be a number; a quoted "0" stays a
        // text.
        if (!quoted && !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-')) {
            char* end = nullptr;
            errno = 0;
            // Base 0 takes the C prefixes: 0x1F is 31 and 010 is 8. The whole word has to be used
            // up, so 12ab ends as a text.
            const long long integer = std::strtoll(text.c_str(), &end, 0);
            if (errno == 0 && *end == '\0') {
                auto& node = at(n >= 0 ? n : m_config.add(parent, id, NodeType::Integer));
                if (node.type != NodeType::Integer)
                    return false; // not an integer
                node.integer = integer;
                return true;
            }
            // Reached by 0.5, and also by whole numbers too large for long long:
            // 99999999999999999999 sets errno above and is kept as a real number.
            errno = 0;
            const double real = std::strtod(text.c_str(), &end);
            if (errno == 0 && *end == '\0') {
                auto& node = at(n >= 0 ? n : m_config.add(parent, id, NodeType::Real));
                if (node.type != NodeType::Real)
                    return false; // not a real number
                node.real = real;
                return true;
            }
        }
        // Anything that did not read as a number is a text. The type test matters only for an
        // existing node: "a 1" and then "a x" is refused, while "!a x" removes the number first.
        const int index = n >= 0 ? n : m_config.add(parent, id, NodeType::String);
        if (at(index).type != NodeType::String)
            return false; // not a text
        const Configuration::Text kept = m_config.keep(text);
        at(index).text = kept;
        return true;
    }

    // The reference holds only until the next add(), which may move m_nodes; callers create the
    // node first and then ask for it.
    Configuration::Node& at(int index) { return m_config.m_nodes[static_cast<std::size_t>(index)]; }

    Configuration& m_config;
    std::string_view m_text;
    // Position of the next unread byte, at most the size of the text.
    std::size_t m_at = 0;
    std::string m_id;    // buffers kept between words
    std::string m_value;
};

namespace {

// The card a node names, as snd_config_get_card reads it.
CardChoice cardOf(const Value& node)
{
    // A negative number, or one beyond int, names no card and gives the empty choice.
    if (node.type == NodeType::Integer) {
        if (node.integer >= 0 && node.integer <= INT_MAX)
            return {static_cast<int>(node.integer), std::nullopt};
        return {};
    }
    if (node.type != NodeType::String || node.text.empty() || node.text[0] == '/')
        return {};
    // A copy, because sscanf needs a closing zero byte, which the view does not promise, and
    // because the answer should own its name.
    const std::string t(node.text);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // One or two characters, all digits, are a card number; anything else is a card's name. "12"
    // gives number 12, "100" and "PCH" give names.
    if (digit(t[0]) && (t.size() == 1 || (t.size() == 2 && digit(t[1])))) {
        int number = 0;
        if (std::sscanf(t.c_str(), "%i", &number) != 1)
            return {};
        return {number, std::nullopt};
    }
    return {std::nullopt, t};
}

} // namespace

// Makes the root, which gets index 0 and no entry in m_slots. Every lookup by path starts there.
Configuration::Configuration(Empty)
{
    m_nodes.push_back(Node{});
}

// Copies the tree that base() has parsed once, so a new configuration starts with the base
// definitions without parsing them again.
Configuration::Configuration() : Configuration(base()) {}

const Configuration& Configuration::base()
{
    static const Configuration config = [] {
        // Must use the Empty constructor: the default one calls base() and would enter this
        // initialisation again while it is running.
        Configuration c{Empty{}};
        c.load(kBase);
        return c;
    }();
    return config;
}

bool Configuration::load(std::string_view text)
{
    // A refusal is final: later texts are not even parsed, and defaultCard() answers the empty
    // choice.
    if (m_refused)
        return false;
    if (!Parser(*this, text).run())
        m_refused = true;
    return !m_refused;
}

namespace {
constexpr int kFree = -1;
// Marks a removed entry. It must differ from kFree, because a search stops at a free slot and
// would miss entries stored behind the removed one.
constexpr int kRemoved = -2;
} // namespace

// The slot that holds (parent, id), or the free slot where it would go.
std::size_t Configuration::slot(int parent, std::string_view id) const
{
    // The parent is mixed in so that common ids such as "card" or "type" under different parents
    // spread over the table.
    std::size_t h = std::hash<std::string_view>()(id) ^ (static_cast<std::size_t>(parent) * 0x9E3779B97F4A7C15ull);
    // Works as a mask because the size is 64 doubled some number of times. The table must not be
    // empty here: child() tests for that and add() grows it first.
    const std::size_t mask = m_slots.size() - 1;
    // Linear search, wrapping at the end. It stops because add() keeps at least half of the slots
    // free. Removed slots are passed over and never handed out.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const int n = m_slots[i];
        if (n == kFree)
            return i;
        if (n >= 0) {
            const Node& node = m_nodes[static_cast<std::size_t>(n)];
            if (node.parent == parent && view(node.id) == id)
                return i;
        }
    }
}

// Doubles the table and enters the nodes again, since their slots depend on its size. Removed
// entries are left behind, and only here does m_used shrink to the live ones.
void Configuration::grow()
{
    std::vector<int> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, kFree);
    m_used = 0;
    for (int n : old) {
        if (n < 0)
            continue;
        const Node& node = m_nodes[static_cast<std::size_t>(n)];
        m_slots[slot(node.parent, view(node.id))] = n;
        ++m_used;
    }
}

int Configuration::child(int parent, std::string_view id) const
{
    if (m_slots.empty())
        return -1;
    const int n = m_slots[slot(parent, id)];
    return n >= 0 ? n : -1;
}

// Answers an offset and a length, not a pointer, so texts stay valid when m_pool grows or the
// configuration is copied. A text that gets replaced stays in the pool unused.
Configuration::Text Configuration::keep(std::string_view text)
{
    const Text kept{static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint32_t>(text.size())};
    m_pool.append(text);
    return kept;
}

int Configuration::add(int parent, std::string_view id, NodeType type)
{
    // Grows when more than half would be taken: with 64 slots the 33rd entry gives 66 > 64 and the
    // table becomes 128. An empty table gives 2 > 0 and gets its first 64.
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    const int index = static_cast<int>(m_nodes.size());
    // Has to come after grow(), which moves every entry.
    const std::size_t at = slot(parent, id);
    if (m_slots[at] == kFree)
        ++m_used;
    m_slots[at] = index;
    Node node;
    node.id = keep(id);
    node.type = type;
    node.parent = parent;
    m_nodes.push_back(std::move(node));
    return index;
}

// Takes the node out of the table only. It stays in m_nodes with its descendants, but these are
// found through its index, which no lookup answers any more and no new node gets. m_used is not
// lowered, as the slot still lengthens searches.
void Configuration::remove(int node)
{
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    m_slots[slot(n.parent, view(n.id))] = kRemoved;
}

// Walks one id per step: "defaults.pcm.card" goes from the root to defaults, pcm and card. Array
// elements are reached by index, as in "a.0". The text in the answer is a view, so copy it before
// loading more.
std::optional<Value> Configuration::find(std::string_view path) const
{
    int node = 0;
    while (node >= 0) {
        const std::size_t dot = path.find('.');
        node = child(node, path.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        path.remove_prefix(dot + 1);
    }
    if (node < 0)
        return std::nullopt;
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    return Value{n.type, n.integer, n.real, view(n.text)};
}

namespace {

// Chains longer than this (or loops) are not followed.
constexpr int kMaxHops = 16;

// The PCM types that play to and record from the one PCM their slave names.
bool passesToSlave(std::string_view type)
{
    static const char* const kTypes[] = {"plug", "route", "softvol", "rate", "linear", "lfloat", "mulaw",
                                         "alaw", "adpcm", "iec958", "dmix", "dsnoop", "dshare", "copy"};
    for (const char* t : kTypes) {
        if (type == t)
            return true;
    }
    return false;
}

} // namespace

Value Configuration::valueAt(int node) const
{
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    return Value{n.type, n.integer, n.real, view(n.text)};
}

// Three kinds of answer: a card, the empty choice when the definition leads to no usable card, and
// nullopt when it cannot be followed. Only nullopt makes defaultCard() turn to defaults.pcm.card.
std::optional<CardChoice> Configuration::pcmCard(int node, bool playback, int hops) const
{
    // Each name and each slave adds a hop, so two PCMs that name each other end here.
    if (hops > kMaxHops)
        return std::nullopt;
    const Value pcm = valueAt(node);
    // A plain text is the name of another PCM, as in pcm.default "hw:1,0".
    if (pcm.type == NodeType::String)
        return namedPcmCard(pcm.text, playback, hops + 1);
    if (pcm.type != NodeType::Compound)
        return CardChoice{};
    const int typeNode = child(node, "type");
    if (typeNode < 0 || valueAt(typeNode).type != NodeType::String)
        return std::nullopt;
    const std::string_view type = valueAt(typeNode).text;
    if (type == "hw") {
        const int card = child(node, "card");
        return card >= 0 ? cardOf(valueAt(card)) : CardChoice{}; // hw without a card opens nothing
    }
    int slave = -1;
    if (type == "asym") {
        // The one place where the direction matters: this type has a separate slave for each.
        slave = child(node, playback ? "playback" : "capture");
    } else if (passesToSlave(type)) {
        slave = child(node, "slave");
        if (slave >= 0 && valueAt(slave).type == NodeType::String)
            return std::nullopt; // a slave definition of its own ("pcm_slave.NAME"): not followed
    } else {
        return std::nullopt;
    }
    if (slave < 0 || valueAt(slave).type != NodeType::Compound)
        return CardChoice{};
    const int slavePcm = child(slave, "pcm");
    // The slave's PCM may be a name or a definition written in place; the recursive call handles
    // both. A plug whose slave.pcm is "hw:1,0" arrives at namedPcmCard() and gives card 1.
    return slavePcm >= 0 ? pcmCard(slavePcm, playback, hops + 1) : CardChoice{};
}

// "hw:1,0", "plughw:CARD=PCH,DEV=0", or the name of a PCM defined in the configuration.
std::optional<CardChoice> Configuration::namedPcmCard(std::string_view name, bool playback, int hops) const
{
    // Arguments after the colon count only for hw and plughw; for other names just the part before
    // it is looked up.
    const std::size_t colon = name.find(':');
    const std::string_view base = name.substr(0, colon);
    // Answered before the tree is searched, because the tree's own hw definition holds the text
    // "$CARD" where the card belongs.
    if (base == "hw" || base == "plughw") {
        if (colon == std::string_view::npos)
            return std::nullopt; // the card of its arguments' defaults
        std::string_view card = name.substr(colon + 1);
        // Keeps the first argument: "1,0" becomes "1", and "CARD=PCH,DEV=0" becomes "CARD=PCH" and
        // then "PCH".
        card = card.substr(0, card.find(','));
        if (card.substr(0, 5) == "CARD=")
            card.remove_prefix(5);
        return cardOf(Value{NodeType::String, 0, 0, card});
    }
    const int pcms = child(0, "pcm");
    // The name is matched as one id, dots included, so "cards.pcm.default" is not taken as a path
    // and gives nullopt when no PCM has that very id.
    const int node = pcms >= 0 ? child(pcms, base) : -1;
    if (node < 0)
        return std::nullopt;
    return pcmCard(node, playback, hops);
}

// With the base definitions alone, pcm.default names "cards.pcm.default", which is no PCM in the
// tree, so the answer comes from defaults.pcm.card: card 0.
CardChoice Configuration::defaultCard(bool playback) const
{
    if (m_refused)
        return {};
    const int pcms = child(0, "pcm");
    const int pcm = pcms >= 0 ? child(pcms, "default") : -1;
    if (pcm < 0)
        return {}; // no default PCM at all
    // An empty choice is an answer too and is returned as it is; testing its contents here would
    // send a PCM without a card to the fallback.
    if (const std::optional<CardChoice> card = pcmCard(pcm, playback, 0))
        return *card;
    const std::optional<Value> card = find("defaults.pcm.card");
    return card ? cardOf(*card) : CardChoice{};
}

} // namespace qnl::platform::asound
