#include "Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HashCase {
    const char* name;
    std::string bytes;
    std::uint32_t hash;
};

void PrintTo(const HashCase& c, std::ostream* os)
{
    *os << c.name;
}


// Known answers, among them the ones that pin the signed reading of bytes above 0x7F: a
// hash that widened them without their sign would still pass every ASCII case.
const HashCase kHashCases[] = {
    {"Empty", "", 0u},
    {"Abc", "abc", 3977453403u},
    {"WideAbcAsUnits", std::string("a\0\0\0b\0\0\0c\0\0\0", 12), 1053976129u},
    {"SignedHighByte", "\xE9", 1083721983u},
    {"WideHighUnit", std::string("\xE9\0\0\0", 4), 3067936782u},
};

class CryptoHash : public ::testing::TestWithParam<HashCase> {};

TEST_P(CryptoHash, KnownAnswer)
{
    const HashCase& c = GetParam();
    EXPECT_EQ(c.hash, Quenlar::Crypto::oneAtATimeHash(c.bytes));
    EXPECT_EQ(c.hash, Quenlar::Crypto::oneAtATimeHash(c.bytes.data(), c.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptoHash, ::testing::ValuesIn(kHashCases),
                         [](const ::testing::TestParamInfo<HashCase>& c) { return std::string(c.param.name); });

TEST(CryptoHash, EveryByteIsHashedZeroBytesIncluded)
{
    // A hash that stopped at a zero byte would answer the same for both.
    EXPECT_NE(Quenlar::Crypto::oneAtATimeHash(std::string("a\0b", 3)), Quenlar::Crypto::oneAtATimeHash("a"));
}

TEST(CryptoDecimalText, DigitsOnlyOverTheWholeRange)
{
    const std::pair<std::uint32_t, const wchar_t*> cases[] = {
        {0u, L"0"}, {7u, L"7"}, {1000u, L"1000"}, {3977453403u, L"3977453403"}, {4294967295u, L"4294967295"},
    };
    for (const auto& [hash, text] : cases)
        EXPECT_EQ(std::wstring(text), Quenlar::Crypto::decimalText(hash)) << hash;
}

} // namespace
