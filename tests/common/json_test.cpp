/*
 * Checks that text put into JSON comes back byte for byte when it is UTF-8 and otherwise comes
 * with a hex copy, that arrays print one element per line, and that addresses parse and format as
 * expected.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

#include "common/address.h"

namespace {

TEST(Json, TextsAreKeptExactlyOrGivenBackAsHex) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    // The last case needs the explicit length of 11 because its embedded NUL would end a plain
    // literal; NUL and escape bytes are still valid UTF-8.
    const Case cases[] = {
        {"plain ASCII", true},
        {"caf\xC3\xA9.txt", true},          // UTF-8 e-acute
        {"caf\xE9.txt", false},             // Latin-1 e-acute
        {"\xC0\xAF", false},                // overlong '/'
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF0\x9F\x93\xA6 bundle", true},  // four-byte sequence
        {"cut \xE2\x82", false},            // sequence cut at the end
        {std::string("nul\0and\x1b[2J", 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(common::HexOf(c.bytes));
        EXPECT_EQ(common::IsUtf8(c.bytes), c.utf8);
        common::Json o;
        common::PutText(o, "name", c.bytes);
        // The output is always valid JSON that parses back.
        common::Json back = common::Json::parse(common::Dump(o));
        if (c.utf8) {
            EXPECT_EQ(back["name"].get<std::string>(), c.bytes);
            EXPECT_FALSE(back.contains("name_hex"));
        } else {
            // Bytes that are not UTF-8 still yield a UTF-8 name, and name_hex carries the exact
            // bytes.
            EXPECT_TRUE(common::IsUtf8(back["name"].get<std::string>()));
            EXPECT_EQ(back["name_hex"].get<std::string>(), common::HexOf(c.bytes));
        }
    }
}

TEST(Json, ArraysPrintOneElementOnEachLine) {
    common::Json rows = common::Json::array();
    rows.push_back({{"a", 1}});
    rows.push_back({{"a", 2}});
    // Each element sits on its own line, indented one space, with objects kept compact and a
    // newline at the end; an empty array stays on one line.
    EXPECT_EQ(common::Dump(rows), "[\n {\"a\":1},\n {\"a\":2}\n]\n");
    EXPECT_EQ(common::Dump(common::Json::array()), "[]\n");
    common::Json document;
    document["title"] = "t";
    document["rows"] = rows;
    EXPECT_EQ(common::Json::parse(common::Dump(document)), document);
}

TEST(Address, ParsesAndFormats) {
    struct Case {
        const char* text;
        bool ok;
        common::FidoAddress address;
    };
    // Fields are zone, net, node and point. A missing zone or an empty part reads as 0, and 65537
    // wraps to 1.
    const Case cases[] = {
        {"2:5020/14", true, {2, 5020, 14, 0}},
        {"1:1/0.7", true, {1, 1, 0, 7}},
        {"250/10", true, {0, 250, 10, 0}},
        {"2:/", true, {2, 0, 0, 0}},
        {"1:65537/1", true, {1, 1, 1, 0}},  // parts are taken modulo 65536
        {"2:5020", false, {}},
        {"2:50x0/1", false, {}},
        {"-1:2/3", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = common::ParseAddress(c.text);
        // A fatal assertion ends the test, so an empty result is never dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*parsed, c.address);
        }
    }
    // The point is printed even when it is zero.
    EXPECT_EQ(common::FormatAddress({2, 5020, 14, 0}), "2:5020/14.0");
}

}  // namespace
