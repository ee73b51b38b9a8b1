#pragma once

// Property lists: the settings store's file and the information dictionaries of bundles.
//
// parsePropertyList reads both forms (XML in UTF-8, UTF-16 with a byte-order mark, ISO-8859-1
// or ASCII, and binary "bplist00") in time and memory linear in the input and the tree it
// expands to, and in bounded stack. A binary object referred to from several places is read
// as a copy at each, a binary set as the array of its members; a reference cycle, containers nested deeper than kMaxPropertyListDepth,
// or a tree of more than kMaxPropertyListNodes nodes plus one per byte of the document, or of
// more than kMaxPropertyListTextBytes bytes of text and data plus 16 per byte of the document,
// make the document unreadable. (A document without sharing has at most one node per byte.)
// writeBinaryPropertyList writes the binary form, which holds any Unicode text exactly (XML
// 1.0 cannot hold most control characters, and XML readers turn a carriage return into a
// line feed).
//
// Values are plain data; all functions are thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qnl::platform {

constexpr std::size_t kMaxPropertyListDepth = 512;
constexpr std::size_t kMaxPropertyListNodes = 4u << 20;
constexpr std::size_t kMaxPropertyListTextBytes = 64u << 20;

struct PropertyListNode {
    // Uid: a keyed archive's object number (binary form only), held in integer as unsigned bits.
    enum class Kind { String, Integer, Real, Boolean, Date, Data, Array, Dictionary, Uid };
    Kind kind = Kind::String;
    std::string text;             // String (UTF-8), Data (bytes)
    std::int64_t integer = 0;     // Integer; the bits of an unsigned value when bigUnsigned
    bool bigUnsigned = false;     // Integer above INT64_MAX
    double real = 0;              // Real; Date: seconds since 2001-01-01T00:00:00Z
    bool boolean = false;         // Boolean
    std::vector<std::string> keys; // Dictionary: keys[i] names items[i]; of a repeated key the last counts
    std::vector<PropertyListNode> items; // Array, Dictionary
};

// The document's top object; nullopt when the bytes are not a property list this reader
// accepts (see above). An XML document's strings come back as they stand in the file:
// entities decoded, carriage returns kept.
std::optional<PropertyListNode> parsePropertyList(const char* data, std::size_t size);
// The same with another floor than kMaxPropertyListNodes for the tree (and for its text, in
// the same proportion): for tests and fuzzing, which must reach the cap fast.
std::optional<PropertyListNode> parsePropertyList(const char* data, std::size_t size, std::size_t maxNodes);

// The binary form of root ("bplist00"). Strings are taken as UTF-8; a byte sequence that is
// not UTF-8 is written as U+FFFD.
std::string writeBinaryPropertyList(const PropertyListNode& root);

class PropertyDictionary;
// The top-level dictionary of a document's bytes; nullopt when they are not a property list
// or hold something else at the top.
std::optional<PropertyDictionary> parsePropertyDictionary(const char* data, std::size_t size);

class PropertyDictionary {
public:
    struct Other {};
    using Value = std::variant<std::string, std::int64_t, double, bool, Other>;

    bool contains(const std::string& key) const { return m_values.count(key) != 0; }
    // The value for key when it is a string; nullopt when missing or of another type.
    std::optional<std::string> string(const std::string& key) const;
    const std::map<std::string, Value>& values() const { return m_values; }
    void set(const std::string& key, Value value) { m_values[key] = std::move(value); }

    // Scalars keep their type; nested arrays, dictionaries, dates and data count as present
    // but are not held.
    static Value valueOf(const PropertyListNode& node);

private:
    std::map<std::string, Value> m_values;
};

// The top-level dictionary of a property-list file of at most maxBytes; nullopt when the file
// is missing, not a regular file (a folder, a FIFO: never waited on), unreadable, larger,
// not a property list, or not a dictionary.
constexpr std::size_t kMaxInfoPlistBytes = 16u << 20;
std::optional<PropertyDictionary> readDictionaryFile(const std::string& path,
                                                     std::size_t maxBytes = kMaxInfoPlistBytes);

} // namespace qnl::platform
