#include "common/terminal_text.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControls, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"00fa0012.flo", "00fa0012.flo"},
        {"/files/Gr\xC3\xBC\xC3\x9F"
         "e.zip",
         "/files/Gr\xC3\xBC\xC3\x9F"
         "e.zip"},  // UTF-8 stays
        {"a\x1B]0;owned\x07"
         "b",
         "a\\x1b]0;owned\\x07b"},  // set the title
        {"\x1B[2J", "\\x1b[2J"},   // clear the screen
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"del\x7F", "del\\x7f"},
        {"\xC2\x9B"
         "31m",
         "\\xc2\\x9b31m"},  // C1 CSI in UTF-8
        {"\x9B"
         "31m",
         "\\x9b31m"},              // a lone 8-bit CSI
        {"\xC2\xA0", "\xC2\xA0"},  // no-break space is no control
        {"C:\\FILES\\X.ZIP", "C:\\FILES\\X.ZIP"},
    };
    for (auto& c : cases) EXPECT_EQ(common::EscapeControls(c.in), c.out) << c.in;
}

}  // namespace
