#pragma once

// The top level of a property-list dictionary file (XML or binary), read with libplist.
// Scalar values keep their type; nested arrays, dictionaries, dates and data count as
// present but are not held. Values are immutable after reading; a dictionary may be read
// from any thread, and readDictionaryFile itself is thread-safe.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace qnl::platform {

class PropertyDictionary {
public:
    struct Other {};
    using Value = std::variant<std::string, std::int64_t, double, bool, Other>;

    bool contains(const std::string& key) const { return m_values.count(key) != 0; }
    // The value for key when it is a string; nullopt when missing or of another type.
    std::optional<std::string> string(const std::string& key) const;
    const std::map<std::string, Value>& values() const { return m_values; }
    void set(const std::string& key, Value value) { m_values[key] = std::move(value); }

private:
    std::map<std::string, Value> m_values;
};

// nullopt when the file is missing, unreadable, not a property list, or not a dictionary.
std::optional<PropertyDictionary> readDictionaryFile(const std::string& path);

} // namespace qnl::platform
