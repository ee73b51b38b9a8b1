#pragma once

// Builders for small log4j-style XML configurations used by the logging tests.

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

} // namespace qnl::test
