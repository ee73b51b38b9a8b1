#pragma once

// Names for the rows of a parameterised test, so that a failing row is named in the output
// rather than shown as the bytes of its parameter. Test names may hold letters, digits and
// '_' only, and must differ from row to row (the test program stops on a repeated one).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qnl::test {

// The text as a test name that still reads as the text: letters and digits as they are, any
// other byte as '_' and its two hex digits ("it's here" => "it_27s_20here"), so that two
// texts never give one name. The empty text is "_Empty", which no other text gives.
inline std::string caseName(std::string_view text)
{
    if (text.empty())
        return "_Empty";
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            name += c;
        } else {
            name += '_';
            name += kHex[byte >> 4];
            name += kHex[byte & 0xF];
        }
    }
    return name;
}

// The name generator for a row type with a `name` member that already is a valid test name:
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(kCases), qnl::test::RowName());
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return std::string(info.param.name);
    }
};

} // namespace qnl::test
