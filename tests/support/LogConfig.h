#pragma once

// Builders for small log4j-style XML configurations used by the logging tests.

#include <cstddef>
#include <string>
#include <vector>

namespace qnl::test {

constexpr const char* kRolling = "org.apache.log4j.RollingFileAppender";
constexpr const char* kPlainFile = "org.apache.log4j.FileAppender";

// A file appender; extra is raw XML inserted among its params.
inline std::string appender(const std::string& name, const std::string& file,
                            const std::string& pattern = "%p|%m%n", const std::string& cls = kRolling,
                            const std::string& extra = "")
{
    return "<appender name=\"" + name + "\" class=\"" + cls + "\">"
           "<param name=\"File\" value=\"" + file + "\"/>"
           "<param name=\"Append\" value=\"true\"/>"
           "<param name=\"Encoding\" value=\"UTF-8\"/>" + extra +
           "<layout class=\"org.apache.log4j.PatternLayout\">"
           "<param name=\"ConversionPattern\" value=\"" + pattern + "\"/></layout></appender>\n";
}

inline std::string refs(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += "<appender-ref ref=\"" + name + "\"/>";
    return text;
}

// A logger element; an empty level leaves the level out.
inline std::string logger(const std::string& name, const std::vector<std::string>& appenders,
                          const std::string& level = "", bool additive = false)
{
    return "<logger name=\"" + name + "\" additivity=\"" + (additive ? "true" : "false") + "\">" +
           (level.empty() ? "" : "<level value=\"" + level + "\"/>") + refs(appenders) + "</logger>\n";
}

inline std::string root(const std::vector<std::string>& appenders, const std::string& level = "all")
{
    return "<root><level value=\"" + level + "\"/>" + refs(appenders) + "</root>\n";
}

inline std::string configuration(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n" +
           body + "</log4j:configuration>\n";
}

// The usual arrangement: both root appenders, the four module loggers with their
// appenders, all placed at `placeholder` until the writer re-points them, lines as "LEVEL|message".
inline std::string standardConfiguration(const std::string& placeholder, const std::string& rootLevel = "all",
                                         const std::string& pattern = "%p|%m%n")
{
    std::string body = appender("RollingFileAppender", placeholder + "/main.log", pattern) +
                       appender("RollingFileAppenderXml", placeholder + "/main.xml", pattern);
    const char* modules[][2] = {{"SkyrelayLogger", "SkyrelayAppender"},
                                {"UnitkeeperLogger", "UnitkeeperAppender"},
                                {"FlashkeeperLogger", "FlashkeeperAppender"},
                                {"TallykeeperLogger", "TallykeeperAppender"}};
    for (auto& module : modules)
        body += appender(module[1], placeholder + "/" + module[1] + ".log", pattern) + logger(module[0], {module[1]});
    body += root({"RollingFileAppender", "RollingFileAppenderXml"}, rootLevel);
    return configuration(body);
}

// A configuration shaped like those large applications ship: the usual six appenders and
// four module loggers, then `appenders` file appenders "GenAppenderI" writing
// ${variable}/gen-I.log, and `loggers` loggers "gen.groupG.loggerI" each on appender
// I % appenders. Every knob past those adds what stands in such files: long patterns,
// comments, namespace declarations, attributes log4cxx ignores, nested elements.
struct GeneratedShape {
    std::size_t loggers = 100;
    std::size_t appenders = 10;
    std::size_t patternBytes = 60;   // literal text in every generated pattern
    std::size_t commentBytes = 0;    // one header comment of this size
    std::size_t loggerComments = 0;  // bytes of a comment before each generated logger
    std::size_t namespaces = 1;      // declarations on the root element
    std::size_t extraAttributes = 0; // on each generated logger
    std::size_t nesting = 0;         // unknown elements nested inside the first generated appender
    std::string variable = "QNL_GEN_DIR";
};

inline std::string generatedLoggerName(std::size_t i) { return "gen.group" + std::to_string(i % 7) + ".logger" + std::to_string(i); }

inline std::string generatedConfiguration(const std::string& placeholder, const GeneratedShape& shape)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (shape.commentBytes != 0)
        text += "<!--" + std::string(shape.commentBytes, 'L') + "-->\n";
    text += "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\"";
    for (std::size_t n = 1; n < shape.namespaces; ++n)
        text += " xmlns:ns" + std::to_string(n) + "=\"urn:generated:" + std::to_string(n) + "\"";
    text += ">\n";
    const std::string literal(shape.patternBytes, '=');
    for (std::size_t a = 0; a < shape.appenders; ++a) {
        std::string nested;
        if (a == 0 && shape.nesting != 0) {
            for (std::size_t d = 0; d < shape.nesting; ++d)
                nested += "<section>";
            for (std::size_t d = 0; d < shape.nesting; ++d)
                nested += "</section>";
        }
        text += appender("GenAppender" + std::to_string(a), "${" + shape.variable + "}/gen-" + std::to_string(a) + ".log",
                         "%d{yyyy-MM-dd HH:mm:ss,SSS} [%t] %-5p %c " + literal + " %m%n", kPlainFile, nested);
    }
    std::string attributes;
    for (std::size_t n = 0; n < shape.extraAttributes; ++n)
        attributes += " note" + std::to_string(n) + "=\"" + std::to_string(n) + "\"";
    for (std::size_t i = 0; i < shape.loggers; ++i) {
        if (shape.loggerComments != 0)
            text += "<!--" + std::string(shape.loggerComments, 'c') + "-->";
        text += "<logger name=\"" + generatedLoggerName(i) + "\" additivity=\"false\"" + attributes + "><level value=\"" +
                (i % 2 == 0 ? "debug" : "info") + "\"/>" +
                refs({"GenAppender" + std::to_string(i % (shape.appenders == 0 ? 1 : shape.appenders))}) + "</logger>\n";
    }
    const std::string standard = standardConfiguration(placeholder);
    const std::size_t body = standard.find("<appender");
    return text + standard.substr(body);
}

} // namespace qnl::test
