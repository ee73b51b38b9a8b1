// Many threads logging at once: every line whole, once in the main log and once in its
// module log under the same reference id.

#include "LogConfig.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <thread>

using namespace qnl::test;

TEST(LogWriterConcurrency, EightThreadsLeaveEveryLineOnceAndWhole)
{
    TempDir dir;
    writeFile(dir / "c.xml", standardConfiguration(dir / "placeholder", "all", "%m%n"));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));

    const char* modules[] = {"QNLSkyrelay", "Unitkeeper", "Flashkeeper", "Tallykeeper"};
    const char* files[] = {"QNLSkyrelay.log", "Unitkeeper.log", "Flashkeeper.log", "Tallykeeper.log"};
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &modules] {
            for (int i = 0; i < kLines; ++i) {
                const std::string message = "t" + std::to_string(t) + "-" + std::to_string(i) + "-" + std::string(40, 'p');
                LogWriter_info(message.c_str(), "worker", modules[t % 4]);
                if (i % 100 == 0)
                    LogWriter_setLogLevel(LogLevel_All); // level changes interleave with lines
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const std::regex line("RefId:\\[([0-9a-f-]{36})\\] worker - (t([0-9])-[0-9]+-p{40})");
    std::map<std::string, std::string> mainIds; // message -> id
    std::set<std::string> ids;
    for (const auto& text : readLines(logs + "/Host.log")) {
        if (text.rfind("LogWriter_setLogLevel - ", 0) == 0)
            continue;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << "torn or foreign line: " << text;
        EXPECT_TRUE(mainIds.emplace(match[2], match[1]).second) << "twice: " << text;
        EXPECT_TRUE(ids.insert(match[1]).second) << "reused id: " << text;
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), mainIds.size());

    size_t moduleLines = 0;
    for (int m = 0; m < 4; ++m) {
        for (const auto& text : readLines(logs + "/" + files[m])) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(text, match, line)) << text;
            EXPECT_EQ(m, std::stoi(match[3]) % 4) << "wrong module log: " << text;
            EXPECT_EQ(mainIds[match[2]], match[1].str()) << text;
            ++moduleLines;
        }
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), moduleLines);
}

TEST(LogWriterConcurrency, StopWhileOthersLogEndsCleanly)
{
    TempDir dir;
    writeFile(dir / "c.xml", standardConfiguration(dir / "placeholder", "all", "%m%n"));
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), (dir / "logs").c_str(), "Host", nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                LogWriter_debug("line", "worker", "Unitkeeper");
                (void)LogWriter_running();
            }
        });
    LogWriter_stop();
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(LogWriter_running());
    const size_t before = readLines(dir / "logs/Host.log").size();
    LogWriter_debug("after", "worker", "<>");
    EXPECT_EQ(before, readLines(dir / "logs/Host.log").size());
}

// Module loggers that pass their lines on to the root put both lines of every call into the
// main log: whatever the contention, and with waiters spinning and sleeping alike, the module
// line follows its main line with nothing of another call between them.
TEST(LogWriterConcurrency, MainAndModuleLineOfOneCallStayAdjacent)
{
    TempDir dir;
    const std::string pattern = "%M|%m%n";
    std::string body = appender("RollingFileAppender", dir / "placeholder.log", pattern);
    const char* modules[][2] = {{"SkyrelayLogger", "SkyrelayAppender"},
                                {"UnitkeeperLogger", "UnitkeeperAppender"},
                                {"FlashkeeperLogger", "FlashkeeperAppender"},
                                {"TallykeeperLogger", "TallykeeperAppender"}};
    for (auto& module : modules)
        body += appender(module[1], dir / (std::string(module[1]) + ".log"), pattern) +
                logger(module[0], {module[1]}, "", true);
    body += root({"RollingFileAppender"});
    writeFile(dir / "c.xml", configuration(body));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));

    const char* names[] = {"QNLSkyrelay", "Unitkeeper", "Flashkeeper", "Tallykeeper", "<>"};
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &names] {
            for (int i = 0; i < kLines; ++i) {
                const std::string message = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Every fifth call goes to the main log alone; assertions and level queries
                // take the same lock in between.
                LogWriter_warn(message.c_str(), "worker", names[(t + i) % 5]);
                if (i % 50 == 0) {
                    LogWriter_logassert(false, "assert", "worker", "Unitkeeper");
                    (void)LogWriter_getLogLevel();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const std::regex mainLine("LogWriter_warn\\|(RefId:\\[[0-9a-f-]{36}\\] worker - t([0-9])-([0-9]+))");
    const std::regex moduleLine("LogWriter_AttemptLogForModule\\|(.*)");
    const std::vector<std::string> lines = readLines(logs + "/Host.log");
    size_t calls = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch main;
        if (lines[i].rfind("LogWriter_logassert|", 0) == 0)
            continue;
        ASSERT_TRUE(std::regex_match(lines[i], main, mainLine)) << "line " << i << ": " << lines[i];
        ++calls;
        const bool routed = (std::stoi(main[2]) + std::stoi(main[3])) % 5 != 4;
        if (!routed)
            continue;
        ASSERT_LT(i + 1, lines.size());
        std::smatch module;
        ASSERT_TRUE(std::regex_match(lines[i + 1], module, moduleLine))
            << "line " << i + 1 << " does not carry the module line of " << lines[i] << ": " << lines[i + 1];
        EXPECT_EQ(main[1].str(), module[1].str());
        ++i;
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), calls);
}
