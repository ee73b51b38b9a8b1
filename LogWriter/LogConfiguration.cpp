#include "LogConfiguration.h"

#include "platform/AsciiCase.h"
#include "platform/PrivateCopy.h"
#include "platform/RegularFile.h"

#include <log4cxx/file.h>
#include <log4cxx/helpers/class.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/helpers/system.h>
#include <log4cxx/level.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/spi/appenderattachable.h>
#include <log4cxx/spi/errorhandler.h>
#include <log4cxx/spi/loggerfactory.h>
#include <log4cxx/xml/domconfigurator.h>

#include <expat.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

namespace qnl::logging {
namespace {

using Limits = ConfigurationLimits;
using log4cxx::helpers::Class;

// The name log4cxx's XML reader gives an element or attribute: a declared prefix is dropped,
// except on names beginning with "xml" (in any case), which keep theirs.
std::string_view localName(const char* name)
{
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr)
        return name;
    if (qnl::platform::equalsIgnoringAsciiCase(std::string_view(name, std::min<std::size_t>(colon - name, 3)), "xml"))
        return name;
    return colon + 1;
}

// The attributes log4cxx reads through its variable substitution; no other is kept.
// The first three are kept for the checks that need the whole document.
enum Field { Name, ClassName, Ref, Value, Threshold, Additivity, Debug, ConfigDebug, ThreadConfiguration, kFields };
constexpr int kKeptFields = Ref + 1;

int fieldOf(std::string_view name)
{
    static constexpr std::string_view kNames[kFields] = {"name",      "class",      "ref",   "value",
                                                         "threshold", "additivity", "debug", "configDebug",
                                                         "threadConfiguration"};
    // Most attributes are none of these; their first letter tells.
    int field = -1;
    switch (name.empty() ? '\0' : name[0]) {
    case 'n': field = Name; break;
    case 'r': field = Ref; break;
    case 'v': field = Value; break;
    case 't': field = name.size() == kNames[Threshold].size() ? Threshold : ThreadConfiguration; break;
    case 'a': field = Additivity; break;
    case 'd': field = Debug; break;
    case 'c': field = name.size() == kNames[ClassName].size() ? ClassName : ConfigDebug; break;
    default: return -1;
    }
    return kNames[field] == name ? field : -1;
}

// The elements log4cxx reads, by their local names.
enum class Kind : unsigned char {
    Other, Configuration, Appender, AppenderRef, Logger, Category, Root, Level, Priority, Param,
    ErrorHandler, CategoryFactory, LoggerRef
};

Kind kindOf(std::string_view name)
{
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"appender-ref", Kind::AppenderRef},
        {"appender", Kind::Appender},
        {"logger", Kind::Logger},
        {"param", Kind::Param},
        {"level", Kind::Level},
        {"root", Kind::Root},
        {"category", Kind::Category},
        {"priority", Kind::Priority},
        {"errorHandler", Kind::ErrorHandler},
        {"categoryFactory", Kind::CategoryFactory},
        {"logger-ref", Kind::LoggerRef},
        {"configuration", Kind::Configuration},
        {"log4j:configuration", Kind::Configuration},
    };
    for (const auto& known : kKinds)
        if (known.first == name)
            return known.second;
    return Kind::Other;
}

// Whether the checks that need the whole document read this attribute of this element.
bool keeps(Kind kind, int field)
{
    switch (field) {
    case Name:
        return kind == Kind::Appender;
    case ClassName:
        return kind == Kind::Appender || kind == Kind::Level || kind == Kind::Priority ||
               kind == Kind::CategoryFactory || kind == Kind::ErrorHandler;
    case Ref:
        return kind == Kind::AppenderRef;
    default:
        return false;
    }
}

struct Element {
    Kind kind = Kind::Other;
    std::size_t parent = std::string::npos; // index into the element list; npos for the document's root
    std::size_t firstChild = std::string::npos;
    std::size_t nextSibling = std::string::npos;
    std::size_t lastChild = std::string::npos; // while parsing
    // Recursion level at which log4cxx's walk of the tree for an appender reaches this element.
    std::size_t walkLevel = 1;
    std::string rawName; // the name attribute as written: log4cxx finds appenders by it
    std::string fields[kKeptFields]; // variables filled in
};

class Vetter {
public:
    std::vector<Element> elements;
    std::string problem;
    XML_Parser parser = nullptr; // while parsing: stopped at the first problem
    std::vector<std::pair<std::size_t, std::size_t>> dropped; // comments, processing instructions
    std::size_t stackBytes = 0;

    // Keeps the first reason only, since later ones may just follow from it. The constant false
    // lets a caller record the problem and fail in one return statement. Stopping with XML_FALSE
    // cannot be resumed and makes XML_Parse report an error. Once parsing is over the parser
    // pointer is null and only the reason is recorded.
    bool refuse(const std::string& why)
    {
        if (problem.empty())
            problem = why;
        if (parser != nullptr)
            XML_StopParser(parser, XML_FALSE);
        return false;
    }

    // Fills in ${name} references the way log4cxx does: each variable's value is filled in
    // in turn, and a brace that does not close anywhere inside keeps the whole value as
    // written. The filled-in text of every variable is kept for the document, with the nesting
    // and the number of replacements log4cxx spends on it, so that a variable used many times,
    // or doubling at every step, costs its text once. Refuses what log4cxx would recurse
    // through without end, beyond its stack, or at a cost it does not finish.
    bool substitute(const std::string& value, std::string& out)
    {
        if (value.find("${") == std::string::npos) {
            out = value;
            return true;
        }
        std::vector<Frame> stack;
        stack.push_back({nullptr, &value, 0, {}});
        const std::size_t limit = value.size() + Limits::kFilledInBytesPerValue;
        for (;;) {
            Frame& frame = stack.back();
            const std::size_t open = frame.text->find("${", frame.pos);
            if (open == std::string::npos) {
                frame.done.text.append(*frame.text, frame.pos, std::string::npos);
                if (frame.done.text.size() > limit)
                    return refuse("variables fill more than " + std::to_string(Limits::kFilledInBytesPerValue) +
                                  " bytes into one value");
                if (frame.key == nullptr)
                    break;
                Expansion finished = std::move(frame.done);
                const std::string* key = frame.key;
                stack.pop_back();
                finished.levels += 1;
                const Expansion& kept = m_expansions[*key] = std::move(finished);
                m_expanding.erase(*key);
                if (!addTo(stack.back().done, kept, limit))
                    return false;
                continue;
            }
            frame.done.text.append(*frame.text, frame.pos, open - frame.pos);
            const std::size_t close = frame.text->find('}', open);
            if (close == std::string::npos) {
                // log4cxx gives up on the whole value, whatever depth it was at.
                return keepAsWritten(stack, value, out);
            }
            const std::string key = frame.text->substr(open + 2, close - open - 2);
            frame.pos = close + 1;
            frame.done.replacements += 1;
            if (key.empty())
                continue;
            const auto known = m_expansions.find(key);
            if (known != m_expansions.end()) {
                if (known->second.unclosed)
                    return keepAsWritten(stack, value, out);
                if (!addTo(frame.done, known->second, limit))
                    return false;
                continue;
            }
            if (m_expanding.count(key) != 0)
                return refuse("variable \"" + key + "\" refers to itself");
            const std::string& replacement = property(key);
            if (replacement.empty()) {
                m_expansions.emplace(key, Expansion{});
                continue;
            }
            const std::string* stored = &*m_expanding.insert(key).first;
            stack.push_back({stored, &replacement, 0, {}});
        }
        Expansion& whole = stack.back().done;
        whole.levels += 1;
        if (whole.levels > m_variableLevels) {
            m_variableLevels = whole.levels;
            if (!stackSuffices())
                return refuse("variables nest " + std::to_string(whole.levels) + " deep, too deep for the stack");
        }
        out = std::move(whole.text);
        m_filledIn += out.size();
        if (m_filledIn > Limits::kFilledInBytesPerDocument)
            return refuse("variables fill more than " + std::to_string(Limits::kFilledInBytesPerDocument) +
                          " bytes into the document");
        return true;
    }

    void start(const char* name, const char** attributes)
    {
        if (!problem.empty())
            return;
        const std::size_t index = elements.size();
        elements.emplace_back();
        Element& element = elements.back();
        element.kind = kindOf(localName(name));
        if (!m_open.empty()) {
            Element& parent = elements[m_open.back()];
            element.parent = m_open.back();
            element.walkLevel = parent.walkLevel + 1;
            if (parent.lastChild == std::string::npos) {
                parent.firstChild = index;
            } else {
                elements[parent.lastChild].nextSibling = index;
                element.walkLevel = elements[parent.lastChild].walkLevel + 1;
            }
            parent.lastChild = index;
        }
        m_open.push_back(index);
        // log4cxx's XML reader keeps the attributes last first, and log4cxx reads an
        // attribute by appending every one of that local name.
        const char* single[kFields] = {};
        bool anyRepeated = false;
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            const int field = fieldOf(localName(attribute[0]));
            if (field < 0)
                continue;
            anyRepeated = anyRepeated || single[field] != nullptr;
            single[field] = attribute[1];
        }
        // Rare: built only when some local name stands twice.
        std::vector<std::string> joined;
        if (anyRepeated) {
            joined.resize(kFields);
            for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
                const int field = fieldOf(localName(attribute[0]));
                if (field >= 0)
                    joined[field].insert(0, attribute[1]);
            }
        }
        for (int field = 0; field < kFields; ++field) {
            if (single[field] == nullptr)
                continue;
            const char* raw = anyRepeated ? joined[field].c_str() : single[field];
            const bool kept = keeps(element.kind, field);
            if (field == Name && element.kind == Kind::Appender)
                element.rawName = raw;
            // Most values hold neither a variable nor a level class: one scan tells.
            if (std::strpbrk(raw, "$#") == nullptr) {
                if (kept)
                    element.fields[field] = raw;
                continue;
            }
            if (std::strstr(raw, "${") == nullptr) {
                if (!checkLevelSuffix(raw))
                    return;
                if (kept)
                    element.fields[field] = raw;
                continue;
            }
            std::string value;
            if (!substitute(raw, value))
                return;
            // Parameters are filled in twice by log4cxx.
            if (field == Value && element.kind == Kind::Param && value.find("${") != std::string::npos) {
                std::string twice;
                if (!substitute(value, twice) || !checkLevelSuffix(twice.c_str()))
                    return;
            }
            if (!checkLevelSuffix(value.c_str()))
                return;
            if (kept)
                element.fields[field] = std::move(value);
        }
    }

    // Needs a matching start that was recorded; onEnd sees to that by not calling it after a
    // problem.
    void end() { m_open.pop_back(); }

    void drop()
    {
        if (!problem.empty())
            return;
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const int count = XML_GetCurrentByteCount(parser);
        if (at >= 0 && count > 0)
            dropped.emplace_back(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    }
    void drop(std::size_t at, std::size_t count)
    {
        if (problem.empty())
            dropped.emplace_back(at, count);
    }

    // What is left needs the whole document.
    bool checkMeaning(LogConfiguration& result)
    {
        if (elements.empty())
            return true;
        // log4cxx configures nothing from a document of another root element.
        if (elements[0].kind != Kind::Configuration)
            return true;
        std::map<std::string, bool> sizeRolling; // appender name -> all size-based
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& element = elements[i];
            const std::string& className = attribute(element, ClassName);
            if (element.kind == Kind::Appender) {
                if (!className.empty() && !isKind(className, log4cxx::Appender::getStaticClass(), true))
                    return refuse("class \"" + className + "\" of an appender is not an appender class");
                m_firstAppender.emplace(element.rawName, i);
                const std::string& name = attribute(element, Name);
                const bool sizeBased = qnl::platform::equalsIgnoringAsciiCase(className, "org.apache.log4j.RollingFileAppender");
                auto inserted = sizeRolling.emplace(name, sizeBased);
                if (!inserted.second)
                    inserted.first->second = inserted.first->second && sizeBased;
            } else if (element.kind == Kind::Level || element.kind == Kind::Priority) {
                if (!className.empty() && !isLevelClass(className))
                    return refuse("class \"" + className + "\" of a level is not a level class");
            }
        }
        if (!checkLoggerFactory())
            return false;
        // log4cxx hands an error handler's backup appender over without testing it: one that
        // cannot be built is a null pointer it then follows.
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& element = elements[i];
            if (element.kind != Kind::AppenderRef || element.parent == std::string::npos ||
                elements[element.parent].kind != Kind::ErrorHandler)
                continue;
            const std::string& target = attribute(element, Ref);
            const auto declared = m_firstAppender.find(target);
            if (declared == m_firstAppender.end() ||
                !isKind(attribute(elements[declared->second], ClassName), log4cxx::Appender::getStaticClass(), false))
                return refuse("the backup appender \"" + target + "\" of an error handler cannot be built");
        }
        if (!checkLookups())
            return false;
        for (const auto& entry : sizeRolling)
            if (entry.second)
                result.sizeRollingAppenders.insert(entry.first);
        return true;
    }

private:
    // A variable's value with its own variables filled in, and what log4cxx spends on it.
    struct Expansion {
        std::string text;
        std::size_t levels = 0;       // recursions of log4cxx's substitution, this one included
        std::size_t replacements = 0; // references log4cxx fills in, nested ones included
        bool unclosed = false;        // a brace inside does not close: log4cxx keeps the value as written
    };
    std::map<std::string, Expansion> m_expansions;
    std::set<std::string> m_expanding; // variables being filled in
    struct Frame {
        const std::string* key; // null for the value itself
        const std::string* text;
        std::size_t pos;
        Expansion done;
    };

    // Every variable being filled in holds the unclosed brace too.
    bool keepAsWritten(const std::vector<Frame>& stack, const std::string& value, std::string& out)
    {
        for (const Frame& open : stack)
            if (open.key != nullptr) {
                m_expansions[*open.key].unclosed = true;
                m_expanding.erase(*open.key);
            }
        out = value;
        return true;
    }

    const std::string& property(const std::string& key)
    {
        auto known = m_properties.find(key);
        if (known == m_properties.end())
            known = m_properties.emplace(key, log4cxx::helpers::System::getProperty(key)).first;
        return known->second;
    }

    bool addTo(Expansion& into, const Expansion& part, std::size_t limit)
    {
        into.text += part.text;
        into.levels = std::max(into.levels, part.levels);
        into.replacements += part.replacements;
        if (into.replacements > Limits::kReplacementsPerValue)
            return refuse("filling in the variables of a value takes more than " +
                          std::to_string(Limits::kReplacementsPerValue) + " replacements");
        if (into.text.size() > limit)
            return refuse("variables fill more than " + std::to_string(Limits::kFilledInBytesPerValue) +
                          " bytes into one value");
        return true;
    }

    std::vector<std::size_t> m_open;
    std::size_t m_variableLevels = 0;
    std::size_t m_filledIn = 0;
    std::size_t m_lookupBytes = 0;
    std::map<std::string, std::string> m_properties; // variables as log4cxx reads them
    std::map<std::string, const Class*> m_classes;   // null: no such class
    std::map<std::string, std::size_t> m_firstAppender; // name as written -> first appender element

    bool stackSuffices() const
    {
        const std::size_t need =
            Limits::kStackBase + m_lookupBytes + m_variableLevels * Limits::kStackPerVariableLevel;
        return need <= stackBytes;
    }

    static const std::string& attribute(const Element& element, Field field) { return element.fields[field]; }

    const Class* resolve(const std::string& className)
    {
        const auto known = m_classes.find(className);
        if (known != m_classes.end())
            return known->second;
        const Class* found = nullptr;
        try {
            found = &Class::forName(className);
        } catch (...) {
        }
        m_classes.emplace(className, found);
        return found;
    }

    // Whether log4cxx would get an object of the wanted kind from this class name. An
    // unknown or abstract class is harmless where log4cxx reports it (lenient), and fatal
    // where it goes on with nothing.
    bool isKind(const std::string& className, const Class& wanted, bool lenient)
    {
        const Class* found = resolve(className);
        if (found == nullptr)
            return lenient;
        // What a class builds never changes, and building one can be dear (an AsyncAppender
        // starts a thread), so the answers are kept for the process. The two writers vet
        // under locks of their own.
        static std::mutex mutex;
        static std::map<std::tuple<const Class*, const Class*, bool>, bool> kinds;
        const auto key = std::make_tuple(found, &wanted, lenient);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto cached = kinds.find(key);
            if (cached != kinds.end())
                return cached->second;
        }
        bool answer = lenient;
        try {
            const log4cxx::helpers::ObjectPtr instance(found->newInstance());
            answer = instance && instance->instanceof(wanted);
        } catch (...) {
        }
        const std::lock_guard<std::mutex> lock(mutex);
        kinds.emplace(key, answer);
        return answer;
    }

    bool isLevelClass(const std::string& className)
    {
        const Class* found = resolve(className);
        return found == nullptr || dynamic_cast<const log4cxx::Level::LevelClass*>(found) != nullptr;
    }

    // log4cxx reads any level text "name#class" through that class, taken to be a level class.
    bool checkLevelSuffix(const char* value)
    {
        const char* hash = std::strchr(value, '#');
        if (hash == nullptr || hash[1] == '\0')
            return true;
        const std::string className(hash + 1);
        return isLevelClass(className) || refuse("class \"" + className + "\" of a level text is not a level class");
    }

    // The last categoryFactory of the configuration with a class sets the factory of every
    // logger log4cxx then makes by name. One that gives no factory is reported and harmless
    // until a logger is made through it, which follows a null pointer.
    bool checkLoggerFactory()
    {
        std::string factory;
        bool makesLoggers = false;
        for (std::size_t i = elements[0].firstChild; i != std::string::npos; i = elements[i].nextSibling) {
            const Element& element = elements[i];
            if (element.kind == Kind::CategoryFactory && !attribute(element, ClassName).empty())
                factory = attribute(element, ClassName);
            makesLoggers = makesLoggers || element.kind == Kind::Logger || element.kind == Kind::Category;
        }
        if (factory.empty() || isKind(factory, log4cxx::spi::LoggerFactory::getStaticClass(), false))
            return true;
        for (const Element& element : elements)
            makesLoggers = makesLoggers || element.kind == Kind::LoggerRef;
        return !makesLoggers || refuse("class \"" + factory + "\" of the logger factory is not a logger factory");
    }

    // The lookups an appender's own build makes: its appender-refs when it holds appenders,
    // its error handler's backup.
    std::vector<std::string> nestedLookups(std::size_t appenderIndex)
    {
        std::vector<std::string> names;
        const Element& appender = elements[appenderIndex];
        const std::string& className = attribute(appender, ClassName);
        if (!isKind(className, log4cxx::Appender::getStaticClass(), false))
            return names;
        const bool holdsAppenders = isKind(className, log4cxx::spi::AppenderAttachable::getStaticClass(), false);
        for (std::size_t c = appender.firstChild; c != std::string::npos; c = elements[c].nextSibling) {
            const Element& child = elements[c];
            if (child.kind == Kind::AppenderRef && holdsAppenders && !attribute(child, Ref).empty())
                names.push_back(attribute(child, Ref));
            if (child.kind != Kind::ErrorHandler ||
                !isKind(attribute(child, ClassName), log4cxx::spi::ErrorHandler::getStaticClass(), false))
                continue;
            for (std::size_t g = child.firstChild; g != std::string::npos; g = elements[g].nextSibling)
                if (elements[g].kind == Kind::AppenderRef)
                    names.push_back(attribute(elements[g], Ref));
        }
        return names;
    }

    // Stack the deepest lookup of an appender by name takes, following the builds it starts
    // (iteratively: the chains are the document's); refuses lookups that would recurse
    // without end (appenders that refer to each other) or beyond the stack.
    bool checkLookups()
    {
        std::vector<std::size_t> deepestBefore(elements.size()); // deepest walk level up to each element
        std::size_t deepest = 0;
        for (std::size_t i = 0; i < elements.size(); ++i)
            deepestBefore[i] = deepest = std::max(deepest, elements[i].walkLevel);
        const std::size_t wholeWalk = deepest * Limits::kStackPerLookupLevel;

        enum Mark { Fresh, Open, Done };
        std::vector<Mark> marks(elements.size(), Fresh);
        std::vector<std::size_t> need(elements.size(), 0); // bytes of a lookup that finds the element
        struct Frame {
            std::size_t appender;
            std::vector<std::string> lookups;
            std::size_t next;
        };
        const auto lookupBytes = [&](const std::string& name, std::vector<Frame>& stack) -> std::optional<std::size_t> {
            const auto found = m_firstAppender.find(name);
            if (found == m_firstAppender.end())
                return wholeWalk;
            const std::size_t index = found->second;
            if (marks[index] == Done)
                return need[index];
            if (marks[index] == Open)
                return std::nullopt;
            marks[index] = Open;
            need[index] = deepestBefore[index] * Limits::kStackPerLookupLevel;
            stack.push_back({index, nestedLookups(index), 0});
            return 0;
        };
        for (std::size_t i = elements[0].firstChild; i != std::string::npos; i = elements[i].nextSibling) {
            const Element& owner = elements[i];
            if (owner.kind != Kind::Logger && owner.kind != Kind::Category && owner.kind != Kind::Root)
                continue;
            for (std::size_t r = owner.firstChild; r != std::string::npos; r = elements[r].nextSibling) {
                if (elements[r].kind != Kind::AppenderRef)
                    continue;
                std::vector<Frame> stack;
                const std::string& name = attribute(elements[r], Ref);
                std::optional<std::size_t> bytes = lookupBytes(name, stack);
                while (!stack.empty()) {
                    Frame& frame = stack.back();
                    if (frame.next == frame.lookups.size()) {
                        marks[frame.appender] = Done;
                        const std::size_t done = need[frame.appender];
                        stack.pop_back();
                        if (!stack.empty()) {
                            const std::size_t parent = stack.back().appender;
                            need[parent] = std::max(need[parent], elements[parent].walkLevel * Limits::kStackPerLookupLevel +
                                                                      Limits::kStackPerNestedAppender + done);
                        }
                        continue;
                    }
                    const std::string nested = frame.lookups[frame.next++];
                    const std::size_t parent = frame.appender;
                    const std::optional<std::size_t> nestedBytes = lookupBytes(nested, stack);
                    if (!nestedBytes)
                        return refuse("appenders refer to each other in a cycle");
                    if (*nestedBytes != 0) // else its build is under way on the stack
                        need[parent] = std::max(need[parent], elements[parent].walkLevel * Limits::kStackPerLookupLevel +
                                                                  Limits::kStackPerNestedAppender + *nestedBytes);
                }
                const auto found = m_firstAppender.find(name);
                if (found != m_firstAppender.end())
                    bytes = need[found->second];
                m_lookupBytes = std::max(m_lookupBytes, *bytes);
                if (!stackSuffices())
                    return refuse("looking up appender \"" + name + "\" would take log4cxx " +
                                  std::to_string((Limits::kStackBase + m_lookupBytes) / 1024) +
                                  " KiB of stack, more than the " + std::to_string(stackBytes / 1024) + " KiB left");
            }
        }
        return true;
    }
};

extern "C" {
void onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<Vetter*>(data)->start(name, attributes);
}
void onEnd(void* data, const XML_Char*)
{
    Vetter* vetter = static_cast<Vetter*>(data);
    if (vetter->problem.empty())
        vetter->end();
}
void onDropped(void* data, const XML_Char*)
{
    static_cast<Vetter*>(data)->drop();
}
void onInstruction(void* data, const XML_Char*, const XML_Char*)
{
    static_cast<Vetter*>(data)->drop();
}
void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
              const XML_Char*, const XML_Char*)
{
    // log4cxx's XML reader refuses entity declarations too; stopping here keeps expansion
    // out of the picture.
    static_cast<Vetter*>(data)->refuse("the document declares entities");
}
}

// Owns the expat handle and frees it on each way out of the vetting. The handle is null when expat
// could not create one, and copying is disabled because two owners would free it twice.
class Parser {
public:
    Parser() : m_parser(XML_ParserCreate(nullptr)) {}
    ~Parser()
    {
        if (m_parser != nullptr)
            XML_ParserFree(m_parser);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    XML_Parser get() const { return m_parser; }

private:
    XML_Parser m_parser;
};

// A reading of the plainest documents, those of ASCII markup without a document type,
// references, character sections or processing instructions, that tells the vetter what expat
// would: the same elements and attributes in the same order, the same comments at the same
// bytes. A second parse costs as much as a sixth of log4cxx's whole set-up of a small
// document, and nearly every configuration is of this kind. Whatever falls outside it, well-
// formed or not, is left to expat: the answer is false and the vetter untouched beyond what
// it had been told of the plain part before (the caller starts afresh).
class PlainReader {
public:
    PlainReader(const std::string& document, Vetter& vetter) : m_text(document), m_vetter(vetter) {}

    // True when the whole document was read (or the vetter refused it on the way).
    bool read()
    {
        m_at = 0;
        static constexpr std::string_view kDeclarations[] = {
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
            "<?xml version=\"1.0\"?>"};
        for (const std::string_view declaration : kDeclarations)
            if (m_text.compare(0, declaration.size(), declaration) == 0) {
                m_at = declaration.size();
                break;
            }
        if (!misc())
            return false;
        if (!at('<') || !element())
            return false;
        if (!m_vetter.problem.empty())
            return true;
        return misc() && m_at == m_text.size();
    }

private:
    static constexpr std::size_t kAttributesCompared = 32;
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool nameStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
    // Text that needs nothing of expat's decoding: printable ASCII, and the spaces when allowed.
    static bool plain(char c, bool spaces)
    {
        return (c >= 0x20 && c < 0x7f) || (spaces && (c == '\t' || c == '\n' || c == '\r'));
    }
    bool at(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    bool at(std::string_view what) const
    {
        if (m_text.size() - m_at < what.size())
            return false;
        for (std::size_t i = 0; i < what.size(); ++i)
            if (m_text[m_at + i] != what[i])
                return false;
        return true;
    }
    void skipSpace()
    {
        while (m_at < m_text.size() && space(m_text[m_at]))
            ++m_at;
    }

    // Spaces and comments, as between the markup outside the root element.
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (m_at == m_text.size() || !at("<!--"))
                return true;
            if (!comment())
                return false;
        }
    }

    bool comment()
    {
        const std::size_t from = m_at;
        const std::size_t close = m_text.find("--", from + 4);
        if (close == std::string::npos || close + 2 >= m_text.size() || m_text[close + 2] != '>')
            return false;
        for (std::size_t i = from + 4; i < close; ++i)
            if (!plain(m_text[i], true))
                return false;
        m_at = close + 3;
        m_vetter.drop(from, m_at - from);
        return true;
    }

    bool name(std::size_t& length)
    {
        const std::size_t from = m_at;
        if (m_at == m_text.size() || !nameStart(m_text[m_at]))
            return false;
        while (m_at < m_text.size() && nameChar(m_text[m_at]))
            ++m_at;
        length = m_at - from;
        return true;
    }

    // An element from its '<' to past its end, content included; iterative, as documents nest
    // as deep as they like.
    bool element()
    {
        std::vector<std::string_view> open;
        for (;;) {
            // At a '<' that starts a tag.
            ++m_at;
            if (at('/')) {
                ++m_at;
                const std::size_t from = m_at;
                std::size_t length = 0;
                if (!name(length) || open.empty() || open.back() != std::string_view(m_text).substr(from, length))
                    return false;
                skipSpace();
                if (!at('>'))
                    return false;
                ++m_at;
                open.pop_back();
                m_vetter.end();
            } else {
                bool empty = false;
                if (!startTag(empty))
                    return false;
                if (!m_vetter.problem.empty())
                    return true;
                if (empty)
                    m_vetter.end();
                else
                    open.push_back(m_name);
            }
            if (open.empty())
                return true;
            // Content up to the next tag.
            for (;;) {
                const std::size_t lt = m_text.find('<', m_at);
                if (lt == std::string::npos)
                    return false;
                for (std::size_t i = m_at; i < lt; ++i) {
                    const char c = m_text[i];
                    if (!plain(c, true) || c == '&' || (c == '>' && i >= 2 && m_text[i - 1] == ']' && m_text[i - 2] == ']'))
                        return false;
                }
                m_at = lt;
                if (!at("<!--"))
                    break;
                if (!comment())
                    return false;
            }
            if (at("<!") || at("<?"))
                return false;
        }
    }

    bool startTag(bool& empty)
    {
        const std::size_t nameFrom = m_at;
        std::size_t nameLength = 0;
        if (!name(nameLength))
            return false;
        m_name = std::string_view(m_text).substr(nameFrom, nameLength);
        m_spans.clear();
        for (;;) {
            const std::size_t before = m_at;
            skipSpace();
            if (at('>')) {
                ++m_at;
                break;
            }
            if (at("/>")) {
                m_at += 2;
                empty = true;
                break;
            }
            if (m_at == before) // attributes stand apart
                return false;
            const std::size_t attributeFrom = m_at;
            std::size_t attributeLength = 0;
            if (!name(attributeLength))
                return false;
            skipSpace();
            if (!at('='))
                return false;
            ++m_at;
            skipSpace();
            if (!at('"') && !at('\''))
                return false;
            const char quote = m_text[m_at++];
            const std::size_t valueFrom = m_at;
            const std::size_t valueEnd = m_text.find(quote, valueFrom);
            if (valueEnd == std::string::npos)
                return false;
            // Spaces other than ' ' are turned into ' ' by expat: left to it.
            for (std::size_t i = valueFrom; i < valueEnd; ++i)
                if (!plain(m_text[i], false) || m_text[i] == '<' || m_text[i] == '&')
                    return false;
            // Repeats are found by comparing with every attribute before: a tag of many is
            // left to expat, which hashes them.
            if (m_spans.size() >= 2 * kAttributesCompared)
                return false;
            const std::string_view attribute = std::string_view(m_text).substr(attributeFrom, attributeLength);
            for (std::size_t i = 0; i < m_spans.size(); i += 2)
                if (span(m_spans[i]) == attribute)
                    return false;
            m_spans.push_back({attributeFrom, attributeLength});
            m_spans.push_back({valueFrom, valueEnd - valueFrom});
            m_at = valueEnd + 1;
            if (m_at < m_text.size() && !space(m_text[m_at]) && m_text[m_at] != '>' && m_text[m_at] != '/')
                return false;
        }
        // The vetter reads strings ended by a null byte, as expat hands them over.
        m_bytes.assign(m_name.begin(), m_name.end());
        m_bytes.push_back('\0');
        for (const auto& piece : m_spans) {
            m_bytes.insert(m_bytes.end(), m_text.begin() + piece.first, m_text.begin() + piece.first + piece.second);
            m_bytes.push_back('\0');
        }
        m_pointers.clear();
        std::size_t offset = nameLength + 1;
        for (const auto& piece : m_spans) {
            m_pointers.push_back(m_bytes.data() + offset);
            offset += piece.second + 1;
        }
        m_pointers.push_back(nullptr);
        m_vetter.start(m_bytes.data(), m_pointers.data());
        return true;
    }

    std::string_view span(const std::pair<std::size_t, std::size_t>& piece) const
    {
        return std::string_view(m_text).substr(piece.first, piece.second);
    }

    const std::string& m_text;
    Vetter& m_vetter;
    std::size_t m_at = 0;
    std::string_view m_name;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans; // name, value, name, value ...
    std::vector<char> m_bytes;
    std::vector<const char*> m_pointers;
};

// The document less the byte ranges given, which are in order and do not overlap.
std::string without(const std::string& document, const std::vector<std::pair<std::size_t, std::size_t>>& ranges)
{
    std::string kept;
    kept.reserve(document.size());
    std::size_t from = 0;
    for (const auto& range : ranges) {
        if (range.first < from || range.first + range.second > document.size())
            return document;
        kept.append(document, from, range.first - from);
        from = range.first + range.second;
    }
    kept.append(document, from, std::string::npos);
    return kept;
}

} // namespace

LogConfiguration vetConfiguration(std::string document, std::size_t stackBytes, DocumentReader reader)
{
    LogConfiguration result;
    result.status = LogConfiguration::Status::Refused;
    if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        result.problem = "larger than " + std::to_string(std::numeric_limits<int>::max()) + " bytes";
        return result;
    }
    std::optional<Vetter> fresh;
    const auto startAfresh = [&]() -> Vetter& {
        fresh.emplace();
        fresh->stackBytes = stackBytes;
        // A guess from the size of configurations as written: 25 to 50 bytes an element (a
        // level or an appender reference is short). Growing the list later moves every element.
        fresh->elements.reserve(std::min<std::size_t>(document.size() / 24 + 1, 1 << 16));
        return *fresh;
    };
    bool parsed = reader == DocumentReader::PlainestFirst && PlainReader(document, startAfresh()).read();
    Vetter& vetter = parsed ? *fresh : startAfresh();
    if (!parsed) {
        Parser parser;
        if (parser.get() == nullptr) {
            result.problem = "no XML parser";
            return result;
        }
        vetter.parser = parser.get();
        XML_SetUserData(parser.get(), &vetter);
        XML_SetElementHandler(parser.get(), onStart, onEnd);
        XML_SetEntityDeclHandler(parser.get(), onEntity);
        XML_SetCommentHandler(parser.get(), onDropped);
        XML_SetProcessingInstructionHandler(parser.get(), onInstruction);
        parsed = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
        vetter.parser = nullptr;
    }
    if (!vetter.problem.empty()) {
        result.problem = vetter.problem;
        return result;
    }
    // A document that is not well-formed is left to log4cxx, which reports it and applies
    // nothing.
    if (parsed && !vetter.checkMeaning(result)) {
        result.problem = vetter.problem;
        result.sizeRollingAppenders.clear();
        return result;
    }
    result.status = LogConfiguration::Status::Vetted;
    result.document = parsed && !vetter.dropped.empty() ? without(document, vetter.dropped) : std::move(document);
    return result;
}

std::size_t stackLeft()
{
    // A thread's stack stays where it is; finding the main thread's reads /proc/self/maps.
    struct Bounds {
        std::uintptr_t low = 0;
        std::uintptr_t high = 0;
        Bounds()
        {
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) != 0)
                return;
            void* base = nullptr;
            std::size_t size = 0;
            std::size_t guard = 0;
            if (pthread_attr_getstack(&attributes, &base, &size) == 0 &&
                pthread_attr_getguardsize(&attributes, &guard) == 0) {
                low = reinterpret_cast<std::uintptr_t>(base) + guard;
                high = reinterpret_cast<std::uintptr_t>(base) + size;
            }
            pthread_attr_destroy(&attributes);
        }
    };
    static thread_local const Bounds bounds;
    // The frame's own address, never a sanitizer's stand-in stack for locals.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here <= bounds.low || here > bounds.high)
        return Limits::kUnknownStack;
    return here - bounds.low;
}

LogConfiguration loadConfiguration(const std::string& path)
{
    platform::RegularFile file = platform::readRegularFile(path, Limits::kReadBytes);
    LogConfiguration result;
    switch (file.status) {
    case platform::RegularFile::Status::Read:
        return vetConfiguration(std::move(file.bytes), stackLeft());
    case platform::RegularFile::Status::Missing:
        result.status = LogConfiguration::Status::Missing;
        return result;
    case platform::RegularFile::Status::NotRegular:
        result.status = LogConfiguration::Status::NotRegular;
        return result;
    case platform::RegularFile::Status::TooLarge:
        result.status = LogConfiguration::Status::Refused;
        result.problem = "larger than " + std::to_string(Limits::kReadBytes) + " bytes";
        return result;
    case platform::RegularFile::Status::Unreadable:
        break;
    }
    result.status = LogConfiguration::Status::Refused;
    result.problem = std::string("cannot be read: ") + std::strerror(file.error);
    return result;
}

void applyConfiguration(const std::string& path, const LogConfiguration& configuration,
                        const log4cxx::spi::LoggerRepositoryPtr& repository)
{
    if (configuration.status == LogConfiguration::Status::Vetted) {
        const platform::PrivateCopy copy(configuration.document);
        if (copy.ready()) {
            if (repository)
                log4cxx::xml::DOMConfigurator().doConfigure(log4cxx::File(copy.path()), repository);
            else
                log4cxx::xml::DOMConfigurator::configure(copy.path());
            return;
        }
        log4cxx::helpers::LogLog::error("Configuration file [" + path +
                                        "] not applied: no private copy could be made.");
        return;
    }
    log4cxx::helpers::LogLog::error("Configuration file [" + path + "] not applied: " + configuration.problem + ".");
}

bool isSizeRolling(const log4cxx::AppenderPtr& appender, const LogConfiguration& configuration)
{
    // An appender of another type gives a null pointer here, and so does a null one; the answer is
    // then false and repointRollingFile leaves it alone.
    const auto rolling = log4cxx::cast<log4cxx::rolling::RollingFileAppender>(appender);
    if (!rolling)
        return false;
    // Class objects are compared by address, so this separates RollingFileAppender itself from
    // classes derived from it. A derived one counts as size-rolling straight away; for the exact
    // class, the names gathered during vetting decide.
    if (&rolling->getClass() != &log4cxx::rolling::RollingFileAppender::getStaticClass())
        return true;
    return configuration.sizeRollingAppenders.count(rolling->getName()) != 0;
}

} // namespace qnl::logging
