// The scan's reading of attach lists and its texts against plain models:
// lines split as the list operations split them, every named file found
// in any letter case wherever it lies, and every text as its formatter
// makes it, on random trees.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "outbound/core/list_lines.h"
#include "outbound/core/scan.h"
#include "platform/directory.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

class ScanLines : public OutboundTree {};

// The one splitter that the scan and erase share, against a plain model:
// lines end at LF (a CR before it belongs to the line end), a line longer
// than the piece size is several pieces, and the pieces with their endings
// give the file back byte for byte (erase rewrites a list from them).
TEST(ScanSplit, LinesMatchAPlainModelAndGiveTheFileBack) {
    std::mt19937 rng(11);
    const char pieces[] = {'a', 'b', '\n', '\r', '\0', '~', '#'};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        size_t length = rng() % 40;
        for (size_t i = 0; i < length; ++i) text += pieces[rng() % sizeof pieces];
        // Now and then a line of about the piece size, or longer.
        if (rng() % 4 == 0) text.insert(rng() % (text.size() + 1), std::string(250 + rng() % 520, 'x'));
        std::vector<orv::ListLine> expected;
        size_t start = 0;
        while (start < text.size()) {
            size_t lf = text.find('\n', start);
            std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
            std::string ending = lf == std::string::npos ? "" : "\n";
            if (!ending.empty() && !line.empty() && line.back() == '\r') {
                line.pop_back();
                ending = "\r\n";
            }
            for (; line.size() > 254; line.erase(0, 254)) expected.push_back({line.substr(0, 254), ""});
            expected.push_back({line, ending});
            start = lf == std::string::npos ? text.size() : lf + 1;
        }
        auto lines = orv::SplitListLines(text);
        std::string back;
        for (auto& line : lines) back += line.text + line.ending;
        ASSERT_EQ(back, text) << "round " << round;
        ASSERT_EQ(lines.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].text, expected[i].text) << "round " << round << " line " << i;
            ASSERT_EQ(lines[i].ending, expected[i].ending) << "round " << round << " line " << i;
        }
    }
}

// A random tree: files in the outbound, the own point directory and two
// local directories (no two names of one directory equal but for case),
// attach lists whose lines name them exactly, in another case, through a
// doubled slash, or name missing files and directories; random file times.
TEST_F(ScanLines, NamedFilesAndTextsMatchAModelOnRandomTrees) {
    std::mt19937 rng(5);
    const std::vector<std::string> dirs = {"out", "out/00fa0011.pnt", "files", "Other"};
    const char* extensions[] = {".su0", ".MO1", ".zip", ".out", ".tic", ".txt", ".Z", ""};
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove_all(Root());
        for (auto& dir : dirs) Mkdir(dir);
        // Every file by directory and folded name: its real name and size.
        std::map<std::string, std::map<std::string, std::pair<std::string, size_t>>> files;
        std::vector<std::pair<std::string, std::string>> all;  // directory, real name
        for (int i = 0; i < 150; ++i) {
            const std::string& dir = dirs[rng() % dirs.size()];
            char stem[16];
            std::snprintf(stem, sizeof stem, "%04x%04x", static_cast<unsigned>(rng() % 3),
                          static_cast<unsigned>(rng() % 40));
            std::string name = std::string(stem) + extensions[rng() % 8];
            if (rng() % 3 == 0) name = platform::ToUpperAscii(name);
            std::string folded = platform::ToLowerAscii(name);
            if (files[dir].count(folded)) continue;
            size_t size = rng() % 300;
            Write(dir + "/" + name, std::string(size, 'd'));
            // Times over a few days with many distinct seconds, so that the
            // texts of many times are made in one scan.
            struct utimbuf times;
            times.actime = times.modtime = 1000000000 + static_cast<time_t>(rng() % 400000);
            ASSERT_EQ(::utime((Root() + "/" + dir + "/" + name).c_str(), &times), 0);
            files[dir][folded] = {name, size};
            all.push_back({dir, name});
        }
        // Lines, and what each should find (nullptr: nothing).
        std::map<std::string, std::vector<std::string>> lists;  // list name -> lines
        for (int i = 0; i < 40; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "00fa%04x.%s", static_cast<unsigned>(100 + i % 25), i % 2 ? "flo" : "CLO");
            auto& lines = lists[name];
            for (int k = 0; k < 12; ++k) {
                const char* prefixes[] = {"", "", "#", "^", "~"};
                std::string prefix = prefixes[rng() % 5];
                std::string target;
                auto& [dir, real] = all[rng() % all.size()];
                switch (rng() % 6) {
                    case 0:
                    case 1:
                        target = Root() + "/" + dir + "/" + real;
                        break;
                    case 2:
                        target = Root() + "/" + dir + "/" + platform::ToUpperAscii(real);
                        break;
                    case 3:
                        target = Root() + "/" + dir + "//" + platform::ToLowerAscii(real);
                        break;
                    case 4:
                        target = Root() + "/" + dir + "/missing" + std::to_string(rng() % 5);
                        break;
                    default:
                        target = Root() + "/" + dirs[rng() % 2];
                        break;  // a directory
                }
                lines.push_back(prefix + target);
            }
        }
        for (auto& [name, lines] : lists) {
            std::string text;
            for (auto& line : lines) text += line + (rng() % 2 ? "\n" : "\r\n");
            Write("out/" + name, text);
        }
        Reset();
        auto& items = Manager().Items();
        std::set<std::string> seenLists;
        size_t lineCount = 0;
        for (auto& item : items) {
            if (item.hasEntry) {
                EXPECT_EQ(item.dateText, orv::DateText(item.lastWrite)) << item.name;
                EXPECT_EQ(item.timeText, orv::TimeText(item.lastWrite)) << item.name;
                char size[32];
                std::snprintf(size, sizeof size, "%7lld", static_cast<long long>(item.size));
                if (!item.sent) {
                    EXPECT_EQ(item.sizeText, size) << item.name;
                }
            }
            if (item.Kind() != orv::KindAttachedFile) {
                char address[32];
                std::snprintf(address, sizeof address, "%d/%d.%d", item.address.net, item.address.node,
                              item.address.point);
                bool none = item.Kind() == orv::KindOther || item.Kind() == orv::KindBadWaZoo ||
                            (item.Kind() == orv::KindTick && item.address.net == 0 && item.address.node == 0);
                EXPECT_EQ(item.addressText, none ? std::string("N/A") : std::string(address)) << item.name;
                continue;
            }
            ++lineCount;
            ASSERT_NE(item.parent, nullptr);
            seenLists.insert(item.parent->name);
            const auto& lines = lists.at(item.parent->name);
            ASSERT_LE(static_cast<size_t>(item.lineNumber), lines.size());
            EXPECT_EQ(item.line, lines[item.lineNumber - 1]);
            // Model: the directory part up to the last '/', the name matched in any case.
            std::string named(orv::NamedFileOfLine(item.line));
            size_t slash = named.rfind('/');
            std::string dir = named.substr(Root().size() + 1, slash - Root().size() - 1);
            while (!dir.empty() && dir.back() == '/') dir.pop_back();
            auto in = files[dir].find(platform::ToLowerAscii(named.substr(slash + 1)));
            bool exists = in != files[dir].end();
            EXPECT_EQ(item.hasEntry, exists) << item.line;
            if (exists && item.hasEntry) {
                EXPECT_EQ(item.name, in->second.first) << item.line;
                EXPECT_EQ(item.size, static_cast<int64_t>(in->second.second)) << item.line;
            }
            std::string expectedSize = item.sent ? "Sent" : (exists ? std::string(item.sizeText) : "Missing");
            EXPECT_EQ(item.sizeText, expectedSize) << item.line;
        }
        EXPECT_EQ(seenLists.size(), lists.size());
        EXPECT_EQ(lineCount, lists.size() * 12);
    }
}

}  // namespace
}  // namespace orv_test
