#include "LogConfiguration.h"

#include "platform/AsciiCase.h"
#include "platform/PrivateCopy.h"
#include "platform/RegularFile.h"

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
std::string localName(const char* name)
{
    const char* colon = std::strchr(name, ':');
    const bool reserved = qnl::platform::equalsIgnoringAsciiCase(std::string_view(name).substr(0, 3), "xml");
    if (colon == nullptr || reserved)
        return name;
    return colon + 1;
}

struct Element {
    std::string name;
    std::size_t parent = std::string::npos; // index into the element list; npos for the document's root
    std::size_t firstChild = std::string::npos;
    std::size_t nextSibling = std::string::npos;
    std::size_t lastChild = std::string::npos; // while parsing
    // Recursion level at which log4cxx's walk of the tree for an appender reaches this element.
    std::size_t walkLevel = 1;
    std::string rawName; // the name attribute as written: log4cxx finds appenders by it
    std::map<std::string, std::string> attributes; // local name -> value, variables filled in
};

// The attributes log4cxx reads through its variable substitution.
bool isSubstituted(const std::string& name)
{
    static const std::set<std::string> kNames = {"name",       "class",     "value", "ref",
                                                 "additivity", "threshold", "debug", "configDebug",
                                                 "threadConfiguration"};
    return kNames.count(name) != 0;
}

class Vetter {
public:
    std::vector<Element> elements;
    std::string problem;
    XML_Parser parser = nullptr; // while parsing: stopped at the first problem
    std::vector<std::pair<std::size_t, std::size_t>> dropped; // comments, processing instructions
    std::size_t stackBytes = 0;

    bool refuse(const std::string& why)
    {
        if (problem.empty())
            problem = why;
        if (parser != nullptr)
            XML_StopParser(parser, XML_FALSE);
        return false;
    }

    // Fills in ${name} references the way log4cxx does (a value whose braces do not close
    // is kept as written), within the bounds of log4cxx's stack and of work it finishes.
    bool substitute(const std::string& value, std::string& out)
    {
        if (value.find("${") == std::string::npos) {
            out = value;
            return true;
        }
        struct Frame {
            std::string text;
            std::size_t pos;
        };
        std::vector<Frame> stack;
        stack.push_back({value, 0});
        out.clear();
        std::size_t replacements = 0;
        while (!stack.empty()) {
            const std::size_t start = stack.back().pos;
            const std::string& text = stack.back().text;
            const std::size_t open = text.find("${", start);
            if (open == std::string::npos) {
                out.append(text, start, std::string::npos);
                stack.pop_back();
            } else {
                out.append(text, start, open - start);
                const std::size_t close = text.find('}', open);
                if (close == std::string::npos) {
                    out = value;
                    return true;
                }
                const std::string key = text.substr(open + 2, close - open - 2);
                stack.back().pos = close + 1;
                if (++replacements > Limits::kReplacementsPerValue)
                    return refuse("filling in the variables of a value takes more than " +
                                  std::to_string(Limits::kReplacementsPerValue) + " replacements");
                if (!key.empty()) {
                    auto known = m_properties.find(key);
                    if (known == m_properties.end())
                        known = m_properties.emplace(key, log4cxx::helpers::System::getProperty(key)).first;
                    std::string replacement = known->second;
                    if (!replacement.empty()) {
                        if (stack.size() + 1 > m_variableLevels) {
                            m_variableLevels = stack.size() + 1;
                            if (!stackSuffices())
                                return refuse("variable \"" + key + "\" nests too deep for the stack or refers to itself");
                        }
                        stack.push_back({std::move(replacement), 0});
                    }
                }
            }
            if (out.size() > value.size() + Limits::kFilledInBytesPerValue)
                return refuse("variables fill more than " + std::to_string(Limits::kFilledInBytesPerValue) +
                              " bytes into one value");
        }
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
        Element element;
        element.name = localName(name);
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
        // log4cxx's XML reader keeps the attributes last first, and log4cxx reads an
        // attribute by appending every one of that local name.
        std::map<std::string, std::string> raw;
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            std::string& value = raw[localName(attribute[0])];
            value.insert(0, attribute[1]);
        }
        for (auto& entry : raw) {
            if (entry.first == "name")
                element.rawName = entry.second;
            if (!isSubstituted(entry.first)) {
                element.attributes.emplace(entry.first, std::move(entry.second));
                continue;
            }
            std::string value;
            if (!substitute(entry.second, value))
                return;
            // Parameters are filled in twice by log4cxx.
            if (element.name == "param" && entry.first == "value") {
                std::string twice;
                if (!substitute(value, twice))
                    return;
            }
            element.attributes.emplace(entry.first, std::move(value));
        }
        m_open.push_back(index);
        elements.push_back(std::move(element));
    }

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

    // What is left needs the whole document.
    bool checkMeaning(LogConfiguration& result)
    {
        if (elements.empty())
            return true;
        // log4cxx configures nothing from a document of another root element.
        const std::string& rootName = elements[0].name;
        if (rootName != "configuration" && rootName != "log4j:configuration")
            return true;
        std::map<std::string, bool> sizeRolling; // appender name -> all size-based
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& element = elements[i];
            for (const auto& attribute : element.attributes)
                if (isSubstituted(attribute.first) && !checkLevelSuffix(attribute.second))
                    return false;
            const std::string className = attribute(element, "class");
            if (element.name == "appender") {
                if (!className.empty() && !isKind(className, log4cxx::Appender::getStaticClass(), true))
                    return refuse("class \"" + className + "\" of an appender is not an appender class");
                m_firstAppender.emplace(element.rawName, i);
                const std::string name = attribute(element, "name");
                const bool sizeBased = qnl::platform::equalsIgnoringAsciiCase(className, "org.apache.log4j.RollingFileAppender");
                auto inserted = sizeRolling.emplace(name, sizeBased);
                if (!inserted.second)
                    inserted.first->second = inserted.first->second && sizeBased;
            } else if (element.name == "level" || element.name == "priority") {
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
            if (element.name != "appender-ref" || element.parent == std::string::npos ||
                elements[element.parent].name != "errorHandler")
                continue;
            const std::string target = attribute(element, "ref");
            const auto declared = m_firstAppender.find(target);
            if (declared == m_firstAppender.end() ||
                !isKind(attribute(elements[declared->second], "class"), log4cxx::Appender::getStaticClass(), false))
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
    std::vector<std::size_t> m_open;
    std::size_t m_variableLevels = 0;
    std::size_t m_filledIn = 0;
    std::size_t m_lookupBytes = 0;
    std::map<std::string, std::string> m_properties; // variables as log4cxx reads them
    std::map<std::string, std::size_t> m_firstAppender; // name as written -> first appender element
    std::map<std::tuple<const Class*, const Class*, bool>, bool> m_kinds; // (class, wanted, lenient)

    bool stackSuffices() const
    {
        const std::size_t need =
            Limits::kStackBase + m_lookupBytes + m_variableLevels * Limits::kStackPerVariableLevel;
        return need <= stackBytes;
    }

    static std::string attribute(const Element& element, const char* name)
    {
        const auto found = element.attributes.find(name);
        return found == element.attributes.end() ? std::string() : found->second;
    }

    static const Class* resolve(const std::string& className)
    {
        try {
            return &Class::forName(className);
        } catch (...) {
            return nullptr;
        }
    }

    // Whether log4cxx would get an object of the wanted kind from this class name. An
    // unknown or abstract class is harmless where log4cxx reports it (lenient), and fatal
    // where it goes on with nothing.
    bool isKind(const std::string& className, const Class& wanted, bool lenient)
    {
        const Class* found = resolve(className);
        if (found == nullptr)
            return lenient;
        const auto key = std::make_tuple(found, &wanted, lenient);
        const auto cached = m_kinds.find(key);
        if (cached != m_kinds.end())
            return cached->second;
        bool answer = lenient;
        try {
            const log4cxx::helpers::ObjectPtr instance(found->newInstance());
            answer = instance && instance->instanceof(wanted);
        } catch (...) {
        }
        m_kinds.emplace(key, answer);
        return answer;
    }

    static bool isLevelClass(const std::string& className)
    {
        const Class* found = resolve(className);
        return found == nullptr || dynamic_cast<const log4cxx::Level::LevelClass*>(found) != nullptr;
    }

    // log4cxx reads any level text "name#class" through that class, taken to be a level class.
    bool checkLevelSuffix(const std::string& value)
    {
        const std::size_t hash = value.find('#');
        if (hash == std::string::npos || hash + 1 == value.size())
            return true;
        const std::string className = value.substr(hash + 1);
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
            if (element.name == "categoryFactory" && !attribute(element, "class").empty())
                factory = attribute(element, "class");
            makesLoggers = makesLoggers || element.name == "logger" || element.name == "category";
        }
        if (factory.empty() || isKind(factory, log4cxx::spi::LoggerFactory::getStaticClass(), false))
            return true;
        for (const Element& element : elements)
            makesLoggers = makesLoggers || element.name == "logger-ref";
        return !makesLoggers || refuse("class \"" + factory + "\" of the logger factory is not a logger factory");
    }

    // The lookups an appender's own build makes: its appender-refs when it holds appenders,
    // its error handler's backup.
    std::vector<std::string> nestedLookups(std::size_t appenderIndex)
    {
        std::vector<std::string> names;
        const Element& appender = elements[appenderIndex];
        const std::string className = attribute(appender, "class");
        if (!isKind(className, log4cxx::Appender::getStaticClass(), false))
            return names;
        const bool holdsAppenders = isKind(className, log4cxx::spi::AppenderAttachable::getStaticClass(), false);
        for (std::size_t c = appender.firstChild; c != std::string::npos; c = elements[c].nextSibling) {
            const Element& child = elements[c];
            if (child.name == "appender-ref" && holdsAppenders && !attribute(child, "ref").empty())
                names.push_back(attribute(child, "ref"));
            if (child.name != "errorHandler" ||
                !isKind(attribute(child, "class"), log4cxx::spi::ErrorHandler::getStaticClass(), false))
                continue;
            for (std::size_t g = child.firstChild; g != std::string::npos; g = elements[g].nextSibling)
                if (elements[g].name == "appender-ref")
                    names.push_back(attribute(elements[g], "ref"));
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
            if (owner.name != "logger" && owner.name != "category" && owner.name != "root")
                continue;
            for (std::size_t r = owner.firstChild; r != std::string::npos; r = elements[r].nextSibling) {
                if (elements[r].name != "appender-ref")
                    continue;
                std::vector<Frame> stack;
                const std::string name = attribute(elements[r], "ref");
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

LogConfiguration vetConfiguration(std::string document, std::size_t stackBytes)
{
    LogConfiguration result;
    result.status = LogConfiguration::Status::Refused;
    if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        result.problem = "larger than " + std::to_string(std::numeric_limits<int>::max()) + " bytes";
        return result;
    }
    Vetter vetter;
    vetter.stackBytes = stackBytes;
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
    const bool parsed =
        XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    vetter.parser = nullptr;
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
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    // The frame's own address, never a sanitizer's stand-in stack for locals.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low) + guard;
    if (!known || here <= bottom || here > reinterpret_cast<std::uintptr_t>(low) + size)
        return 0;
    return here - bottom;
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

void applyConfiguration(const std::string& path, const LogConfiguration& configuration)
{
    if (configuration.status == LogConfiguration::Status::Vetted) {
        const platform::PrivateCopy copy(configuration.document);
        if (copy.ready()) {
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
    const auto rolling = log4cxx::cast<log4cxx::rolling::RollingFileAppender>(appender);
    if (!rolling)
        return false;
    if (&rolling->getClass() != &log4cxx::rolling::RollingFileAppender::getStaticClass())
        return true;
    return configuration.sizeRollingAppenders.count(rolling->getName()) != 0;
}

} // namespace qnl::logging
