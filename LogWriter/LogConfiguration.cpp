/*
 * Decides whether a log4cxx XML configuration may be applied, then applies it from a private copy
 * of the very bytes that were judged. Loading reads the file once and hands the bytes to the
 * vetting step, where expat callbacks build a flat element list and enforce the size limits as
 * they go. Checks that need the whole document, such as class kinds, backup appenders and
 * reference cycles, run after parsing over that list. The first problem found stops the parse and
 * becomes the reason in the result. That result then drives the last two steps: applying either
 * configures log4cxx or logs the reason, and the size-rolling question is answered from the
 * appender names collected on the way.
 */
#include "LogConfiguration.h"

#include "platform/AsciiCase.h"
#include "platform/PrivateCopy.h"
#include "platform/RegularFile.h"

#include <log4cxx/helpers/class.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/helpers/system.h>
#include <log4cxx/level.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/spi/loggerfactory.h>
#include <log4cxx/xml/domconfigurator.h>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <map>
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
    // For example, "log4j:configuration" becomes "configuration", while "xmlns:log4j" and
    // "xml:space" stay whole.
    const char* colon = std::strchr(name, ':');
    const bool reserved = qnl::platform::equalsIgnoringAsciiCase(std::string_view(name).substr(0, 3), "xml");
    if (colon == nullptr || reserved)
        return name;
    return colon + 1;
}

// One start tag, kept after parsing for checkMeaning. Elements are stored in document order, so a
// parent's index is always lower than its children's.
struct Element {
    std::string name;
    std::size_t parent; // index into the element list; npos for the document's root
    std::string rawName; // the name attribute as written: log4cxx finds appenders by it
    std::map<std::string, std::string> attributes; // local name -> value, variables filled in
};

// Collects the elements while expat runs, then judges them together. One object serves one
// document: the problem, the counters and the list are not reset.
class Vetter {
public:
    std::vector<Element> elements;
    std::string problem;
    XML_Parser parser = nullptr; // while parsing: stopped at the first problem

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

    // Fills in ${name} references the way log4cxx does (a value whose braces do not close
    // is kept as written), within bounded nesting, length and work. False when a bound is
    // passed: log4cxx would recurse without end or build a huge text.
    bool substitute(const std::string& value, std::string& out)
    {
        struct Frame {
            std::string text;
            std::size_t pos;
        };
        // An explicit stack replaces recursion: each frame is a text and the position reached in
        // it, and the topmost is expanded first. With A set to "${B}" and B to "b", the value
        // "${A}/x" pushes "${B}", then "b"; "b" is written, the two inner frames run out, and the
        // outer one resumes at position 4 to give "b/x".
        std::vector<Frame> stack;
        stack.push_back({value, 0});
        out.clear();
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
                    // Everything replaced so far is dropped, even when the open brace came from a
                    // variable's text: "a${X}b${c" comes out exactly as written. Returning here
                    // bypasses the length check at the end of the loop, so it is made on the spot.
                    out = value;
                    return out.size() <= Limits::kValueBytes || refuse("an attribute value is too long");
                }
                const std::string key = text.substr(open + 2, close - open - 2);
                // The resume position must be stored before the push below, which may move the
                // frames and leave the reference to the current text dangling.
                stack.back().pos = close + 1;
                // Counted over the whole document, not per value, so that many small values cannot
                // add up to unbounded work.
                if (++m_references > Limits::kVariableReferences)
                    return refuse("too many variable references");
                // An empty name or a variable without a value contributes nothing: "a${}b" becomes
                // "ab".
                if (!key.empty()) {
                    std::string replacement = log4cxx::helpers::System::getProperty(key);
                    if (!replacement.empty()) {
                        // The attribute value itself takes up the first level. This bound is what
                        // ends A set to "${A}": each round adds a frame but no output, so the
                        // length check would not notice.
                        if (stack.size() >= Limits::kVariableNesting)
                            return refuse("variable \"" + key + "\" nests too deep or refers to itself");
                        stack.push_back({std::move(replacement), 0});
                    }
                }
            }
            if (out.size() > Limits::kValueBytes)
                return refuse("an attribute value is too long once its variables are filled in");
        }
        return true;
    }

    // Records an element only when all its attributes pass; on a refusal neither the list nor the
    // open-element stack changes. Expat may still deliver a callback after being stopped, hence
    // the test for an earlier problem.
    void start(const char* name, const char** attributes)
    {
        if (!problem.empty())
            return;
        if (elements.size() >= Limits::kElements) {
            refuse("more than " + std::to_string(Limits::kElements) + " elements");
            return;
        }
        if (m_open.size() >= Limits::kDepth) {
            refuse("elements nest deeper than " + std::to_string(Limits::kDepth));
            return;
        }
        Element element;
        element.name = localName(name);
        element.parent = m_open.empty() ? std::string::npos : m_open.back();
        std::size_t count = 0;
        // Expat passes names and values alternately, closed by a null pointer, so each step moves
        // by two.
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            if (++count > Limits::kAttributesPerElement) {
                refuse("an element has too many attributes");
                return;
            }
            const std::string raw = attribute[1];
            if (raw.size() > Limits::kValueBytes) {
                refuse("an attribute value is too long");
                return;
            }
            const std::string attributeName = attribute[0];
            // Taken before the variables are filled in, because references are matched against the
            // name as it stands in the document.
            if (localName(attribute[0]) == "name")
                element.rawName = raw;
            // Totalled over the document, unlike the attribute count, which starts afresh with
            // each element.
            if (attributeName.compare(0, 5, "xmlns") == 0 && ++m_namespaces > Limits::kNamespaceDeclarations) {
                refuse("too many namespace declarations");
                return;
            }
            std::string value;
            if (!substitute(raw, value))
                return;
            // Parameters are filled in twice by log4cxx.
            std::string twice;
            // The second result is thrown away: this pass only applies the bounds to what log4cxx
            // would build, and the value stored below is the one filled in once.
            if (element.name == "param" && !substitute(value, twice))
                return;
            // Two attributes of one local name (a:class and class): log4cxx would read the
            // last one, this pass the first; neither is worth guessing.
            if (!element.attributes.emplace(localName(attribute[0]), value).second) {
                refuse("an element repeats an attribute");
                return;
            }
        }
        // The index must be taken before the element is appended, while the list's size still
        // equals the position it will get.
        m_open.push_back(elements.size());
        elements.push_back(std::move(element));
    }

    // Needs a matching start that was recorded; onEnd sees to that by not calling it after a
    // problem.
    void end() { m_open.pop_back(); }

    // Element nesting, attribute counts and value sizes were checked while parsing; what is
    // left needs the whole document.
    bool checkMeaning(LogConfiguration& result)
    {
        // Appender (by its name as written) -> the names its references look for.
        std::map<std::string, std::vector<std::string>> references;
        std::map<std::string, bool> sizeRolling;                     // appender name -> all size-based
        std::vector<std::size_t> enclosingAppender(elements.size(), std::string::npos);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& element = elements[i];
            const std::size_t parent = element.parent;
            // The parent comes earlier in the list, so its entry is already final. An appender-ref
            // inside an errorHandler thus still finds the appender around both; an element outside
            // all appenders keeps npos.
            if (parent != std::string::npos)
                enclosingAppender[i] = elements[parent].name == "appender" ? parent : enclosingAppender[parent];
            // Every attribute is tested, whichever element carries it, because a level text is
            // recognised here only by its "#".
            for (const auto& attribute : element.attributes)
                if (!checkLevelSuffix(attribute.second))
                    return false;
            const std::string className = attribute(element, "class");
            if (element.name == "appender") {
                if (!className.empty() && !isKind(className, log4cxx::Appender::getStaticClass(), true))
                    return refuse("class \"" + className + "\" of an appender is not an appender class");
                // The name with its variables filled in, unlike the one used for references:
                // isSizeRolling later compares it with the name of the live appender.
                const std::string name = attribute(element, "name");
                const bool sizeBased = qnl::platform::equalsIgnoringAsciiCase(className, "org.apache.log4j.RollingFileAppender");
                auto inserted = sizeRolling.emplace(name, sizeBased);
                // Appenders sharing a name count as size-based only if all of them are. One of
                // each kind gives false, and the name stays out of the result.
                if (!inserted.second)
                    inserted.first->second = inserted.first->second && sizeBased;
            } else if (element.name == "level" || element.name == "priority") {
                if (!className.empty() && !isLevelClass(className))
                    return refuse("class \"" + className + "\" of a level is not a level class");
            } else if (element.name == "categoryFactory") {
                // Strict, unlike the appender test above: a factory class that is unknown or
                // cannot be instantiated is refused as well.
                if (!className.empty() && !isKind(className, log4cxx::spi::LoggerFactory::getStaticClass(), false))
                    return refuse("class \"" + className + "\" of the logger factory is not a logger factory");
            } else if (element.name == "appender-ref" && enclosingAppender[i] != std::string::npos) {
                references[elements[enclosingAppender[i]].rawName].push_back(attribute(element, "ref"));
            }
        }
        // log4cxx hands an error handler's backup appender over without testing it: one that
        // cannot be built is a null pointer it then follows.
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // A second pass is needed because the backup appender may be declared after the
            // handler that refers to it.
            const Element& element = elements[i];
            if (element.name != "appender-ref" || element.parent == std::string::npos ||
                elements[element.parent].name != "errorHandler")
                continue;
            const std::string target = attribute(element, "ref");
            const auto declared = std::find_if(elements.begin(), elements.end(), [&](const Element& candidate) {
                return candidate.name == "appender" && candidate.rawName == target;
            });
            // The first appender of that name in document order is the one judged. It must
            // resolve, be instantiated and really be an appender.
            if (declared == elements.end() ||
                !isKind(attribute(*declared, "class"), log4cxx::Appender::getStaticClass(), false))
                return refuse("the backup appender \"" + target + "\" of an error handler cannot be built");
        }
        if (!acyclic(references))
            return refuse("appenders refer to each other in a cycle");
        // The result is filled only after the last check, so a refused document adds no names.
        for (const auto& entry : sizeRolling)
            if (entry.second)
                result.sizeRollingAppenders.insert(entry.first);
        return true;
    }

private:
    std::vector<std::size_t> m_open;
    std::size_t m_namespaces = 0;
    std::size_t m_references = 0;
    // Testing a kind builds an object, so each answer is remembered. Leniency belongs in the key
    // because the same abstract class is accepted leniently and refused strictly.
    std::map<std::tuple<const Class*, const Class*, bool>, bool> m_kinds; // (class, wanted, lenient)

    // A missing attribute reads as empty text, which the class checks above treat as no class
    // given.
    static std::string attribute(const Element& element, const char* name)
    {
        const auto found = element.attributes.find(name);
        return found == element.attributes.end() ? std::string() : found->second;
    }

    // Turns log4cxx's exception for an unregistered class name into a null pointer, leaving each
    // caller to decide what an unknown class means.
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
        // Stands when creating the object throws, as for an abstract class. An object that is
        // built but of the wrong kind gives false even in the lenient case.
        bool answer = lenient;
        try {
            const log4cxx::helpers::ObjectPtr instance(found->newInstance());
            answer = instance && instance->instanceof(wanted);
        } catch (...) {
        }
        m_kinds.emplace(key, answer);
        return answer;
    }

    // Looks at the class object itself, so no instance is built. An unknown name passes, which
    // also lets through ordinary texts containing "#": "#ff0000" asks for a class "ff0000" and is
    // accepted when there is none.
    static bool isLevelClass(const std::string& className)
    {
        const Class* found = resolve(className);
        return found == nullptr || dynamic_cast<const log4cxx::Level::LevelClass*>(found) != nullptr;
    }

    // log4cxx reads any level text "name#class" through that class, taken to be a level class.
    bool checkLevelSuffix(const std::string& value)
    {
        // The first "#" splits the text: "INFO#my.Level" asks for "my.Level". With nothing behind
        // it, as in "INFO#", there is no class to check.
        const std::size_t hash = value.find('#');
        if (hash == std::string::npos || hash + 1 == value.size())
            return true;
        const std::string className = value.substr(hash + 1);
        return isLevelClass(className) || refuse("class \"" + className + "\" of a level text is not a level class");
    }

    // Iterative depth-first search: appender references may not lead back to the appender.
    static bool acyclic(const std::map<std::string, std::vector<std::string>>& references)
    {
        // Fresh must stay the first enumerator: the map creates a missing mark as zero, and that
        // has to mean not yet visited.
        enum Mark { Fresh, Open, Done };
        std::map<std::string, Mark> marks;
        for (const auto& entry : references) {
            if (marks[entry.first] != Fresh)
                continue;
            std::vector<std::pair<const std::string*, std::size_t>> stack{{&entry.first, 0}};
            marks[entry.first] = Open;
            while (!stack.empty()) {
                auto& [name, next] = stack.back();
                const auto edges = references.find(*name);
                // An appender without references has no entry and is finished at once. Done
                // appenders are not walked again, so two appenders sharing a target are no cycle.
                if (edges == references.end() || next >= edges->second.size()) {
                    marks[*name] = Done;
                    stack.pop_back();
                    continue;
                }
                // The index advances before the push below, which may move the stack's entries.
                // The name pointers stay valid because they point into the unchanged reference
                // map.
                const std::string& target = edges->second[next++];
                Mark& mark = marks[target];
                // Open means the target is still on the current path. With A referring to B and B
                // to A, A and B are both open when B's reference leads back to A, and the search
                // fails.
                if (mark == Open)
                    return false;
                if (mark == Fresh) {
                    mark = Open;
                    stack.emplace_back(&target, 0);
                }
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
    // A refused element was not pushed, so popping for its end tag would remove its parent's entry
    // or pop an empty stack.
    Vetter* vetter = static_cast<Vetter*>(data);
    if (vetter->problem.empty())
        vetter->end();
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

} // namespace

LogConfiguration vetConfiguration(std::string document)
{
    LogConfiguration result;
    // Refused is the starting answer, so each early return below only has to supply the reason.
    result.status = LogConfiguration::Status::Refused;
    // Comes before the parse also because the size is narrowed to int there: the limit has to stay
    // within int's range.
    if (document.size() > Limits::kDocumentBytes) {
        result.problem = "larger than " + std::to_string(Limits::kDocumentBytes) + " bytes";
        return result;
    }
    Vetter vetter;
    Parser parser;
    if (parser.get() == nullptr) {
        result.problem = "no XML parser";
        return result;
    }
    vetter.parser = parser.get();
    XML_SetUserData(parser.get(), &vetter);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    const bool parsed =
        XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    // From here on a refusal only records its reason; there is no running parse left to stop.
    vetter.parser = nullptr;
    // Must be looked at before the parse result: a stopped parser reports an error just as a
    // malformed document does, and only the recorded problem tells them apart.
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
    // A malformed document gets here too, with no size-rolling names because its meaning was not
    // checked.
    result.status = LogConfiguration::Status::Vetted;
    result.document = std::move(document);
    return result;
}

// Missing and NotRegular come back without a reason, and configureFromFile treats both as no
// configuration at all. A file that is too large or unreadable is Refused with a reason, which
// applyConfiguration then logs.
LogConfiguration loadConfiguration(const std::string& path)
{
    platform::RegularFile file = platform::readRegularFile(path, Limits::kDocumentBytes);
    LogConfiguration result;
    switch (file.status) {
    case platform::RegularFile::Status::Read:
        return vetConfiguration(std::move(file.bytes));
    case platform::RegularFile::Status::Missing:
        result.status = LogConfiguration::Status::Missing;
        return result;
    case platform::RegularFile::Status::NotRegular:
        result.status = LogConfiguration::Status::NotRegular;
        return result;
    case platform::RegularFile::Status::TooLarge:
        result.status = LogConfiguration::Status::Refused;
        result.problem = "larger than " + std::to_string(Limits::kDocumentBytes) + " bytes";
        return result;
    case platform::RegularFile::Status::Unreadable:
        break;
    }
    result.status = LogConfiguration::Status::Refused;
    result.problem = std::string("cannot be read: ") + std::strerror(file.error);
    return result;
}

// The path serves only to name the file in messages; log4cxx reads the vetted bytes from the copy.
void applyConfiguration(const std::string& path, const LogConfiguration& configuration)
{
    if (configuration.status == LogConfiguration::Status::Vetted) {
        // Has to live until configure returns, since log4cxx opens the copy through its path.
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
