/*
 * Checks a runner that takes a one-line "do shell script" statement, reads the command out of it
 * and runs that command with administrator rights. The first half feeds statements to
 * commandOfScript() and compares the command. The second half wraps commands with script() and
 * hands them to executeScript(), which starts /bin/sh itself when the caller is already an
 * administrator and otherwise goes through the elevation program. The overrides choose between
 * these two ways and put a stub in place of the elevation program, so no test asks for real
 * rights. Failures come back as an empty optional plus a number and a message in a map.
 */
#include "platform/PrivilegedShell.h"
#include "ImageTestSupport.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

using qnl::platform::PrivilegedShell;
using qnl::test::TempDir;

namespace {

// ---- Reading the statement ----

struct StatementCase {
    const char* name;
    std::string source;
    std::optional<std::string> command; // nullopt: not a valid statement
};

// Googletest finds this overload through the type of its argument and prints the row's name in
// place of the raw bytes of the struct.
void PrintTo(const StatementCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrivilegedShellStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(PrivilegedShellStatement, CommandIsReadBackExactly)
{
    EXPECT_EQ(GetParam().command, PrivilegedShell::commandOfScript(GetParam().source));
}

// Starts with a blank because the grammar wants white space after the closing quote; the
// NoBlankAfterLiteral row spells the clause out to leave it away.
const std::string kTail = " with administrator privileges";

// An empty literal is a valid statement with an empty command, which differs from nullopt. Inside
// the literal only the escapes for quote, backslash, n, t and r appear as accepted, and "\x" makes
// the whole statement invalid. White space between the words may be of any length, but the words
// are case-sensitive, and nothing except white space may follow the clause.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrivilegedShellStatement,
    ::testing::Values(
        StatementCase{"Plain", "do shell script \"true\"" + kTail, "true"},
        StatementCase{"Empty", "do shell script \"\"" + kTail, ""},
        StatementCase{"QuoteAndBackslash", R"(do shell script "echo \"a\\b\" '\\''")" + kTail, R"(echo "a\b" '\'')"},
        StatementCase{"OtherEscapes", R"(do shell script "a\nb\tc\rd")" + kTail, "a\nb\tc\rd"},
        StatementCase{"RawLineFeedInLiteral", "do shell script \"a\nb\"" + kTail, "a\nb"},
        StatementCase{"WhiteSpaceAround", "\n  do\tshell  script   \"x\" \t with  administrator\tprivileges \n", "x"},
        StatementCase{"UnknownEscape", R"(do shell script "a\x")" + kTail, std::nullopt},
        StatementCase{"BackslashAtEnd", "do shell script \"a\\", std::nullopt},
        StatementCase{"Unterminated", "do shell script \"abc" + kTail, std::nullopt},
        StatementCase{"WithoutPrivileges", "do shell script \"x\"", std::nullopt},
        StatementCase{"OtherClause", "do shell script \"x\" with hidden answers", std::nullopt},
        StatementCase{"TrailingText", "do shell script \"x\"" + kTail + " and more", std::nullopt},
        StatementCase{"SecondStatement", "do shell script \"x\"" + kTail + "\ndo shell script \"y\"" + kTail,
                      std::nullopt},
        StatementCase{"NoBlankAfterLiteral", "do shell script \"x\"with administrator privileges", std::nullopt},
        StatementCase{"WordsRunTogether", "doshell script \"x\"" + kTail, std::nullopt},
        StatementCase{"OtherCase", "Do Shell Script \"x\"" + kTail, std::nullopt},
        StatementCase{"UnquotedCommand", "do shell script x" + kTail, std::nullopt},
        StatementCase{"Nothing", "", std::nullopt}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---- Running it ----

std::string script(const std::string& command)
{
    std::string literal;
    for (char c : command) {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return "do shell script \"" + literal + "\" with administrator privileges";
}

class PrivilegedShellRun : public ::testing::Test {
protected:
    // Declared before the overrides, so it is destroyed after them: the paths they hold into this
    // folder are out of force before the folder object goes.
    TempDir dir;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(PrivilegedShellRun, AdministratorRunsTheShellDirectly)
{
    overrides->alreadyAdministrator = true;
    // No such file is created, so taking the elevation path would make the call fail.
    overrides->elevationProgram = dir / "never-run";
    // The name holds both kinds of quote and a command substitution. It must come through the
    // shell quoting and then the statement literal unchanged, or the file read back below would
    // not exist.
    const std::string target = dir / "it's \"here\" $(x)";
    std::map<std::string, std::string> info{{"left", "alone"}};
    // Inside "sh -c", $0 is the name the shell was started under, so writing it to the target
    // shows which program ran.
    const std::optional<std::string> output =
        PrivilegedShell::executeScript(script("echo out; printf %s \"$0\" > " + qnl::test::shellQuoted(target)), &info);
    ASSERT_TRUE(output.has_value()) << info[PrivilegedShell::messageKey];
    EXPECT_EQ("out\n", *output);
    EXPECT_EQ("/bin/sh", qnl::test::readFile(target));
    // Success leaves the caller's map as it was; only a failure rewrites it.
    EXPECT_EQ((std::map<std::string, std::string>{{"left", "alone"}}), info);
}

TEST_F(PrivilegedShellRun, OthersGoThroughTheElevationProgram)
{
    const std::string record = dir / "elevation-args";
    // The stub ends each argument with a zero byte, so blanks and quotes inside one cannot be
    // taken for a border between two. It then replaces itself with the command it was given, so
    // the command really runs.
    qnl::test::writeProgram(dir / "elevate", "printf '%s\\0' \"$@\" > " + qnl::test::shellQuoted(record) +
                                                 "\nexec \"$@\"\n");
    overrides->alreadyAdministrator = false;
    overrides->elevationProgram = dir / "elevate";
    // The tail is a shell comment with unbalanced quotes. The shell skips it, yet it must reach
    // the recorded argument unchanged, which shows that the command is passed on whole and not
    // quoted a second time.
    const std::string command = "printf '%s' \"a b\" > " + qnl::test::shellQuoted(dir / "ran") + " # \"\\ '";
    ASSERT_TRUE(PrivilegedShell::executeScript(script(command), nullptr).has_value());
    EXPECT_EQ((std::vector<std::string>{"/bin/sh", "-c", command}), qnl::test::recordedArguments(record));
    EXPECT_EQ("a b", qnl::test::readFile(dir / "ran"));
}

struct FailureCase {
    const char* name;
    std::string source;
    bool administrator;
    int elevationStatus; // exit status of the elevation stub; -1: no such program
    std::string number;
    std::string message; // a part of the message
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrivilegedShellFailure : public PrivilegedShellRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrivilegedShellFailure, ErrorInformationSaysWhy)
{
    const FailureCase& c = GetParam();
    overrides->alreadyAdministrator = c.administrator;
    // With -1 nothing is written, but the override still names the path, so starting the elevation
    // program has to fail.
    if (c.elevationStatus >= 0)
        qnl::test::writeProgram(dir / "elevate", "echo refused >&2\nexit " + std::to_string(c.elevationStatus) + "\n");
    overrides->elevationProgram = dir / "elevate";
    std::map<std::string, std::string> info{{"stale", "value"}};
    EXPECT_FALSE(PrivilegedShell::executeScript(c.source, &info).has_value());
    // Two entries mean that the stale one is gone and just the number and the message are left.
    // This check must come before the lookups below, because operator[] would add a missing key.
    EXPECT_EQ(2u, info.size());
    EXPECT_EQ(c.number, info[PrivilegedShell::numberKey]);
    EXPECT_NE(std::string::npos, info[PrivilegedShell::messageKey].find(c.message)) << info[PrivilegedShell::messageKey];
    // Without a place for the information the answer is the same.
    EXPECT_FALSE(PrivilegedShell::executeScript(c.source, nullptr).has_value());
}

// A command killed by a signal reports 128 plus the signal number, so "kill -9" gives 137. What
// the command or the stub writes to its error output becomes the message, and without such text
// the message names the status. The number is -1 when nothing ran at all, for a bad statement or
// for a program that cannot be started.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrivilegedShellFailure,
    ::testing::Values(FailureCase{"InvalidScript", "do shell script \"true\"", true, 0, "-1", "not a"},
                      FailureCase{"CommandFails", script("exit 3"), true, 0, "3", "status 3"},
                      FailureCase{"CommandSaysWhy", script("echo 'no disk' >&2; exit 1"), true, 0, "1", "no disk"},
                      FailureCase{"CommandKilled", script("kill -9 $$"), true, 0, "137", "status 137"},
                      FailureCase{"ElevationRefused", script("true"), false, 126, "126", "refused"},
                      FailureCase{"NoElevationProgram", script("true"), false, -1, "-1", "cannot start"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(PrivilegedShellRun, BackgroundCommandDoesNotHoldTheCall)
{
    overrides->alreadyAdministrator = true;
    const std::string gate = dir / "gate";
    // The background job waits (20 s at most) for a file that appears only after the call
    // has answered.
    const std::string command = "(i=0; while [ ! -e " + qnl::test::shellQuoted(gate) +
                                " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; touch " +
                                qnl::test::shellQuoted(dir / "finished") + ") >/dev/null 2>&1 &";
    ASSERT_TRUE(PrivilegedShell::executeScript(script(command), nullptr).has_value());
    // The job cannot have finished, because the file it waits for is created only on the next
    // line. Had the call waited for the job, the loop would have run out and this file would
    // exist.
    EXPECT_FALSE(qnl::test::exists(dir / "finished"));
    qnl::test::writeBytes(gate, "");
    // The file that touch made is empty, so only its arrival counts. It shows that the job
    // outlived the call.
    EXPECT_TRUE(qnl::test::recordedArguments(dir / "finished", std::chrono::seconds(20)).has_value());
}

} // namespace
