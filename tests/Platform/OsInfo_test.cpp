// The platform layer's os-release and machine-info reading.

#include "platform/OsInfo.h"
#include "FixtureRootTest.h"
#include "Fakes.h"
#include "TestUtils.h"

#include "platform/Host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using PlatformSeam = qnl::test::FixtureRootTest;

// Each literal below is one line of a single release file, so good and bad lines are read together
// and a bad one must not spoil its neighbours. The carriage return after PRETTY_NAME has to vanish
// too.
TEST(PlatformOsRelease, ParsesQuotedValues)
{
    const auto fields = qnl::platform::parseOsRelease(
        "# comment\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID='12'\n"
        "ID=debian\n"
        "PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\r\n"
        "BROKEN=\"unterminated\n"
        "lower=x\n"
        "=nokey\n"
        "EMPTY=\n");
    EXPECT_EQ("Debian GNU/Linux", fields.at("NAME"));
    EXPECT_EQ("12", fields.at("VERSION_ID"));
    EXPECT_EQ("debian", fields.at("ID"));
    EXPECT_EQ("Say \"hi\" $HOME", fields.at("PRETTY_NAME"));
    EXPECT_EQ("", fields.at("EMPTY"));
    EXPECT_EQ(0u, fields.count("BROKEN"));
    EXPECT_EQ(0u, fields.count("lower"));
    // Four keys with text plus EMPTY; the comment, the unterminated quote, the lower-case key and
    // the keyless line add nothing.
    EXPECT_EQ(4u + 1u, fields.size());
}

TEST_F(PlatformSeam, OsNameFallsBackThroughTheReleaseFiles)
{
    overrides->root = root.path();
    EXPECT_FALSE(qnl::platform::osName().empty()); // the kernel's name
    qnl::test::writeFile(root / "usr/lib/os-release", "NAME=Fallback\n");
    EXPECT_EQ("Fallback", qnl::platform::osName());
    // Searching backwards from position 0 can match only at the start, so 0 means "begins with".
    EXPECT_EQ(0u, qnl::platform::osVersion().rfind("kernel ", 0));
    // The file under usr/lib is still there, so this one has to win over it, and PRETTY_NAME over
    // NAME.
    qnl::test::writeFile(root / "etc/os-release", "NAME=Etc\nPRETTY_NAME=\"Etc Linux 3\"\nVERSION_ID=3\n");
    EXPECT_EQ("Etc Linux 3", qnl::platform::osName());
    EXPECT_EQ(0u, qnl::platform::osVersion().rfind("3 (kernel ", 0));
}

// One value as it stands in the file after "KEY=", through to the end of the file, and what
// it reads as: where a POSIX shell (`. file`) and systemd's reader agree, their answer; where
// they part ways, the literal reading this library has always given. Nothing means the line
// is dropped and the next source answers.
struct ValueCase {
    const char* name;
    const char* text;
    std::optional<std::string> value;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

const ValueCase kValueCases[] = {
    // Both readers agree.
    {"EscapeOutsideQuotes", "Foo\\$bar\n", "Foo$bar"},
    {"EscapeOfAnyCharacter", "Foo\\qbar\n", "Fooqbar"},
    {"EscapedBlankAtTheEnd", "Foo\\ \n", "Foo "},
    {"EscapedQuotes", "\\\"abc\\\"\n", "\"abc\""},
    {"BlanksAfterClosingQuote", "\"Spaced\"  \n", "Spaced"},
    {"TabAfterClosingSingleQuote", "'x'\t\n", "x"},
    {"BlanksAfterPlainValue", "plain  \n", "plain"},
    {"OnlyBlanks", "   \n", ""},
    {"QuotedPartsJoined", "\"a\"'b'c\n", "abc"},
    {"EscapedQuoteAfterClosingQuote", "'x'\\'y\n", "x'y"},
    {"DoubleQuoteKeepsOtherBackslashes", "\"a\\qb\"\n", "a\\qb"},
    {"SingleQuoteKeepsBackslashes", "'a\\b'\n", "a\\b"},
    {"HashInsideAWord", "a#b\n", "a#b"},
    {"TildeInsideAWord", "a~b\\$\n", "a~b$"},
    {"TildeBeforeAQuotedName", "~root\\$x\n", "~root$x"},
    {"TildeAfterAColonBeforeAQuotedName", "a:~root\\ \n", "a:~root "},
    {"BackslashNewlineJoinsLines", "foo\\\nbar\n", "foobar"},
    {"BackslashNewlineInsideDoubleQuotes", "\"foo\\\nbar\"\n", "foobar"},
    {"CarriageReturnLineEnd", "\"x\"\r\n", "x"},
    {"NoFinalNewline", "'x' ", "x"},
    // The readers part ways: the literal reading stands.
    {"CommentAfterValue", "foo # c\n", "foo # c"},
    {"CommentAfterQuotedValue", "\"foo\" # c\n", std::nullopt},
    {"BlankAfterEquals", " foo\n", " foo"},
    {"TwoWords", "foo bar\n", "foo bar"},
    {"TwoQuotedWords", "\"a\" \"b\"\n", "a\" \"b"},
    {"QuoteAfterPlainText", "a\"b\"\n", "a\"b\""},
    {"DollarInsideDoubleQuotes", "\"a$b\"\n", "a$b"},
    {"DollarOutsideQuotes", "a$b\\$c\n", "a$b\\$c"},
    {"OperatorOutsideQuotes", "a;b\\ c\n", "a;b\\ c"},
    {"FinalBackslashAtTheEnd", "foo\\", "foo\\"},
    // The shell expands a tilde there to the home of the account it names.
    {"TildeAtTheStart", "~root/\\$x\n", "~root/\\$x"},
    {"TildeAfterAColon", "a:~root:\\ \n", "a:~root:\\ "},
    {"QuoteAfterAnEscape", "'Ann'\\''s Laptop'\n", "Ann'\\''s Laptop"},
    {"UnterminatedQuote", "\"abc\n", std::nullopt},
    // Both take a quoted value on to the next line; this reader keeps a value to its line.
    {"NewlineInsideQuotes", "\"foo\nbar\"\n", std::nullopt},
    {"SingleQuotedBackslashNewline", "'foo\\\nbar'\n", std::nullopt},
};

class OsReleaseValue : public qnl::test::FixtureRootTest {
protected:
    void SetUp() override
    {
        overrides->root = root.path();
        overrides->kernel = &kernel;
        kernel.value.nodeName = "box.example.com";
    }
    qnl::test::FakeKernel kernel;
};

class OsReleaseValues : public OsReleaseValue, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(OsReleaseValues, ReadAsTheShellReadsOneWord)
{
    const ValueCase& c = GetParam();
    qnl::test::writeFile(root / "etc/os-release", std::string("NAME=Fallback\nPRETTY_NAME=") + c.text);
    qnl::test::writeFile(root / "etc/machine-info", std::string("PRETTY_HOSTNAME=") + c.text);
    // An empty value is read, and counts as none.
    const bool named = c.value && !c.value->empty();
    EXPECT_EQ(named ? *c.value : "Fallback", qnl::platform::osName());
    EXPECT_EQ(named ? *c.value : "box.example.com", qnl::platform::computerName());
}

INSTANTIATE_TEST_SUITE_P(Forms, OsReleaseValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A line that a backslash-newline continues takes the next line with it; a line whose word
// fails leaves the next line to be read on its own.
TEST_F(OsReleaseValue, ContinuedLinesAreConsumedOnlyByAWordThatReads)
{
    const auto fields = qnl::platform::parseOsRelease("A=x\\\nB=y\nC=p\\\nD=q r\nE=\"s\\\nF=t\"\n");
    EXPECT_EQ("xB=y", fields.at("A"));
    EXPECT_EQ(0u, fields.count("B"));
    EXPECT_EQ("p\\", fields.at("C"));
    EXPECT_EQ("q r", fields.at("D"));
    EXPECT_EQ("sF=t", fields.at("E"));
    EXPECT_EQ(0u, fields.count("F"));
}

} // namespace
