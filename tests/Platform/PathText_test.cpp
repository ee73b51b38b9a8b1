#include "platform/PathText.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using qnl::platform::PlatformString;

namespace {

// The result is dereferenced unchecked, so the text must be well-formed UTF-8; the escaped bytes
// in the tables below are.
PlatformString s(const std::string& text)
{
    return *PlatformString::fromUTF8(text);
}

struct TextCase {
    // Googletest accepts only letters, digits and underscores here, and each name must be unique
    // within its table.
    const char* name;
    const char* input;
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class PathStandardising : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override { overrides->environment = qnl::test::Environment{{"HOME", "/home/ann/"}}; }
    qnl::test::ScopedOverrides overrides;
};

TEST_P(PathStandardising, ResolvesLexically)
{
    EXPECT_EQ(GetParam().expected, qnl::platform::standardizingPath(s(GetParam().input)).utf8());
}

// In "/a/../.." the first parent removes "a" and the second finds nothing left to remove, so the
// path stays at "/". A relative path keeps its parents: "a/../b/./c/" loses only the dot and the
// last slash. The NonAscii literals are split before "f" because a hex escape would otherwise take
// that letter as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathStandardising,
    ::testing::Values(TextCase{"FinalParent", "/A.app/Contents/Resources/..", "/A.app/Contents"},
                      TextCase{"TwoParents", "/H.app/Contents/Frameworks/VarnexSDK.framework/../..", "/H.app/Contents"},
                      TextCase{"ParentAtRootStays", "/a/../..", "/"},
                      TextCase{"EmptyAndDotComponents", "/a//./b/", "/a/b"},
                      TextCase{"RelativeKeepsParents", "a/../b/./c/", "a/../b/c"},
                      TextCase{"Root", "/", "/"},
                      TextCase{"EmptyStaysEmpty", "", ""},
                      TextCase{"OnlyParent", "/..", "/"},
                      TextCase{"TildeExpanded", "~/Library/", "/home/ann/Library"},
                      TextCase{"NonAscii", "/Pr\xC3\xBC" "f/\xCE\xA9.app/x/..", "/Pr\xC3\xBC" "f/\xCE\xA9.app"}),
    [](const auto& tc) { return std::string(tc.param.name); });

class TildeExpansion : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override { overrides->environment = qnl::test::Environment{{"HOME", "/home/ann/"}}; }
    qnl::test::ScopedOverrides overrides;
};

TEST_P(TildeExpansion, ExpandsOnlyALeadingTilde)
{
    EXPECT_EQ(GetParam().expected, qnl::platform::expandingTildeInPath(s(GetParam().input)).utf8());
}

// "~root" is looked up by account name and not through HOME, so that row needs a machine whose
// root account lives in /root. An account that does not exist gives the input back unchanged, and
// a tilde further along the path is ordinary text.
INSTANTIATE_TEST_SUITE_P(Cases, TildeExpansion,
                         ::testing::Values(TextCase{"Alone", "~", "/home/ann"},
                                           TextCase{"WithPath", "~/Library/Application Support/Quenlar/X",
                                                    "/home/ann/Library/Application Support/Quenlar/X"},
                                           TextCase{"NotLeading", "/a/~/b", "/a/~/b"},
                                           TextCase{"RootUser", "~root/x", "/root/x"},
                                           TextCase{"UnknownUserUnchanged", "~no-such-user-qnl/x", "~no-such-user-qnl/x"},
                                           TextCase{"Relative", "a/b", "a/b"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(TildeExpansionHome, EmptyHomeFallsBackToUserDatabase)
{
    qnl::test::ScopedOverrides overrides;
    overrides->environment = qnl::test::Environment{{"HOME", ""}};
    // The home now comes from the account running the test, so only the shape can be checked: an
    // absolute path that contains "/x".
    const std::string expanded = qnl::platform::expandingTildeInPath(s("~/x")).utf8();
    EXPECT_EQ('/', expanded.front());
    EXPECT_NE(std::string::npos, expanded.find("/x"));
}

// A home that is no absolute path is no home: the tilde stays, and nothing resolves below
// the current folder. Only an unset or empty HOME falls back to the user database.
TEST(TildeExpansionHome, RelativeHomeIsNoHome)
{
    struct Case {
        const char* home;
        const char* expanded;
        // What homeFromEnvironment() answers for this home. It stays nullopt in the empty row,
        // because a home found in the user database does not come from the environment.
        std::optional<std::string> fromEnvironment;
    };
    // The leading blank in " /home/ann" makes it relative, so it is refused like "rel/dir". A home
    // of "/" must give "/x" and not "//x".
    const Case cases[] = {
        {"rel/dir", "~/x", std::nullopt},
        {".", "~/x", std::nullopt},
        {"~", "~/x", std::nullopt},
        {" /home/ann", "~/x", std::nullopt},
        {"/home/ann", "/home/ann/x", "/home/ann"},
        {"/", "/x", "/"},
        {"", nullptr, std::nullopt},
    };
    qnl::test::ScopedOverrides overrides;
    for (const Case& c : cases) {
        // Assigning replaces the whole environment, so no row sees the HOME of the row before it.
        overrides->environment = qnl::test::Environment{{"HOME", c.home}};
        const std::string expanded = qnl::platform::expandingTildeInPath(s("~/x")).utf8();
        const std::optional<std::string> fromEnvironment = qnl::platform::homeFromEnvironment();
        // A null expectation marks the row whose result depends on the account; comparing a null
        // pointer with a std::string would also be undefined.
        if (c.expanded != nullptr) {
            EXPECT_EQ(c.expanded, expanded) << c.home;
        }
        EXPECT_EQ(c.fromEnvironment, fromEnvironment) << c.home;
    }
    // Here HOME is missing altogether, where the last row of the table had it set but empty.
    overrides->environment = qnl::test::Environment{};
    EXPECT_EQ(std::nullopt, qnl::platform::homeFromEnvironment());
}

struct AppendCase {
    const char* name;
    const char* left;
    const char* right;
    const char* expected;
};

void PrintTo(const AppendCase& c, std::ostream* out)
{
    *out << c.name;
}

class PathAppending : public ::testing::TestWithParam<AppendCase> {};

TEST_P(PathAppending, JoinsWithOneSlash)
{
    EXPECT_EQ(GetParam().expected, qnl::platform::appendingPathComponent(s(GetParam().left), s(GetParam().right)).utf8());
}

// An empty side adds no slash: "" and "x" stay the relative "x", while "/tmp/" and "" even lose
// the slash that was there. Slashes on either side of the join collapse, so "/tmp" and "/x" give
// "/tmp/x" and the right side does not replace the left.
INSTANTIATE_TEST_SUITE_P(Cases, PathAppending,
                         ::testing::Values(AppendCase{"TrailingSlash", "/tmp/", "x", "/tmp/x"},
                                           AppendCase{"NoSlash", "/tmp", "x.tmp", "/tmp/x.tmp"},
                                           AppendCase{"Root", "/", "x", "/x"},
                                           AppendCase{"EmptyLeft", "", "x", "x"},
                                           AppendCase{"EmptyRight", "/tmp/", "", "/tmp"},
                                           AppendCase{"LeadingSlashOnRight", "/tmp", "/x", "/tmp/x"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

class PathExtension : public ::testing::TestWithParam<TextCase> {};

TEST_P(PathExtension, TextAfterTheLastDotOfTheLastComponent)
{
    EXPECT_EQ(GetParam().expected, qnl::platform::pathExtension(s(GetParam().input)).utf8());
}

// The slash at the end of "/A/Foo.app/" is ignored before the last component is taken. In
// "/a.b/plugin" the only dot belongs to the folder, so there is no extension. A name that starts
// with its only dot still has one: ".so" gives "so".
INSTANTIATE_TEST_SUITE_P(Cases, PathExtension,
                         ::testing::Values(TextCase{"App", "/A/Foo.app", "app"},
                                           TextCase{"KeepsCase", "/A/Foo.APP", "APP"},
                                           TextCase{"TrailingSlash", "/A/Foo.app/", "app"},
                                           TextCase{"LastDotOnly", "x.tar.gz", "gz"},
                                           TextCase{"DotInFolderOnly", "/a.b/plugin", ""},
                                           TextCase{"NoDot", "plugin", ""},
                                           TextCase{"EndsInDot", "plugin.", ""},
                                           TextCase{"LeadingDot", "/a/.so", "so"},
                                           TextCase{"NonAscii", "/a/b.\xC3\xA9", "\xC3\xA9"},
                                           TextCase{"Empty", "", ""}),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
