#include "common/command_line.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kCommands = {"compile", "find",   "net",    "sysop",   "dump",    "check",     "sample",
                                            "add",     "update", "delete", "rebuild", "compact", "apply-diff"};
const std::vector<std::string> kOptions = {"--dir", "--name", "--json", "--help"};

TEST(ClosestName, TyposPrefixesAndStrangers) {
    struct Case {
        const char* word;
        const std::vector<std::string>& names;
        const char* expected;
    } cases[] = {
        {"fnd", kCommands, "find"},          // one letter left out
        {"fidn", kCommands, "find"},         // two letters swapped
        {"sysp", kCommands, "sysop"},        // a prefix
        {"apply", kCommands, "apply-diff"},  // the first word of it
        {"rebiuld", kCommands, "rebuild"},   // two edits of a long word
        {"checks", kCommands, "check"},      // the name and more
        {"xyz", kCommands, ""},              // nothing near
        {"nut", kCommands, "net"},           // one edit of three letters
        {"cat", kCommands, ""},              // two edits of three letters is another word
        {"", kCommands, ""},                 // nothing typed
        {"--jsno", kOptions, "--json"},      // options by their names
        {"-dir", kOptions, "--dir"},         // dashes do not count
        {"--bogus", kOptions, ""},           // nothing near
        {"--", kOptions, ""},                // no name at all
    };
    for (const Case& c : cases) EXPECT_EQ(common::ClosestName(c.word, c.names), c.expected) << c.word;
}

TEST(ClosestName, UnknownWordIsOneLine) {
    EXPECT_EQ(common::UnknownWord("command", "fnd", kCommands, "kestrin --help lists them"),
              "unknown command 'fnd' (did you mean find?)");
    EXPECT_EQ(common::UnknownWord("option", "--bogus", kOptions, "kestrin find --help lists them"),
              "unknown option '--bogus' (kestrin find --help lists them)");
}

TEST(ClosestName, VersionIsThePackages) {
    std::string_view version = common::PackageVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string_view::npos) << version;
}

}  // namespace
