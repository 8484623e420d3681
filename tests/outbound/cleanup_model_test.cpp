// The cleanups on random trees: afterwards a fresh scan holds nothing the
// cleanup erases, every other file is byte for byte as it was, and the item
// list the cleanup left is the one the fresh scan makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "outbound/core/asked.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

class CleanupModel : public OutboundTree {};

// What the list says of each item: a file by its name, a line by its list,
// its number there and its text.
std::vector<std::string> Shape(orv::ItemList& items) {
    std::vector<std::string> shape;
    for (auto& item : items)
        shape.push_back(item.IsLine() ? item.parent->name + ":" + std::to_string(item.lineNumber) + ":" +
                                            std::string(item.line) + ":" + std::string(item.sizeText)
                                      : item.name);
    return shape;
}

TEST_F(CleanupModel, RandomTreesForEveryCommand) {
    const orv::CleanupCommand commands[] = {orv::CleanupCommand::NoConnects, orv::CleanupCommand::TruncatedArcMail,
                                            orv::CleanupCommand::OtherFiles, orv::CleanupCommand::MissingFiles,
                                            orv::CleanupCommand::All};
    std::mt19937 rng(99);
    Mkdir("files");
    for (int i = 0; i < 5; ++i) Write("files/f" + std::to_string(i), "f");
    for (int round = 0; round < 40; ++round) {
        orv::CleanupCommand command = commands[round % 5];
        std::filesystem::remove_all(Out());
        Mkdir("out");
        for (int i = 0; i < 25; ++i) {
            char stem[16];
            std::snprintf(stem, sizeof stem, "%04X%04X", 250u, static_cast<unsigned>(rng() % 6));
            switch (rng() % 8) {
                case 0:
                    Write("out/" + std::string(stem) + ".$$" + std::to_string(rng() % 3), "\x01");
                    break;
                case 1:
                    Write("out/" + std::string(stem).substr(0, 6) + "00.su" + std::to_string(rng() % 3),
                          rng() % 2 ? "" : "b");
                    break;
                case 2:
                    Write("out/other" + std::to_string(rng() % 4) + ".txt", "o");
                    break;
                case 3:
                    Write("out/" + std::string(stem) + ".csy", "");
                    break;
                case 4:
                    Write("out/" + std::string(stem) + ".out", "p");
                    break;
                default: {
                    std::string list;
                    for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
                        int f = static_cast<int>(rng() % 8);  // f5..f7 are missing
                        // Appended piece by piece: GCC 12 at -O3 warns falsely on "~" + string.
                        if (rng() % 4 == 0) list += '~';
                        list += Root();
                        list += "/files/f" + std::to_string(f) + "\n";
                    }
                    Write("out/" + std::string(stem) + (rng() % 2 ? ".flo" : ".hlo"), list);
                }
            }
        }
        // What the cleanup must erase, decided from a scan before it.
        Reset();
        bool all = command == orv::CleanupCommand::All;
        // Destinations with a mailer's .csy flag are busy: their files stay.
        std::set<uint16_t> busy;
        for (auto& item : Manager().Items())
            if (item.name.size() > 8 && item.name.substr(8) == ".csy")
                busy.insert(static_cast<uint16_t>(std::stoi(item.name.substr(4, 4), nullptr, 16)));
        auto erasable = [&](const orv::OutboundItem& item) {
            const orv::OutboundItem& file = item.parent ? *item.parent : item;
            if (file.Kind() != orv::KindOther && busy.count(file.address.node)) return false;
            if (item.Kind() == orv::KindAttachedFile)
                return (all || command == orv::CleanupCommand::MissingFiles) && item.sizeText == "Missing";
            switch (item.Kind()) {
                case orv::KindNoConnect:
                    return all || command == orv::CleanupCommand::NoConnects;
                case orv::KindArcMail:
                    return (all || command == orv::CleanupCommand::TruncatedArcMail) && item.size == 0;
                case orv::KindOther:
                    return (all || command == orv::CleanupCommand::OtherFiles) &&
                           item.name.find(".csy") == std::string::npos;
                default:
                    return false;
            }
        };
        std::map<std::string, std::string> kept;
        for (auto& item : Manager().Items())
            if (!item.IsLine() && !erasable(item) && item.Kind() != orv::KindAttachList)
                kept[item.name] = Read("out/" + item.name);
        ASSERT_TRUE(orv::asked::Cleanup(Manager(), command));
        std::vector<std::string> left = Shape(Manager().Items());
        Reset();
        EXPECT_EQ(left, Shape(Manager().Items())) << "round " << round;
        for (auto& item : Manager().Items()) EXPECT_FALSE(erasable(item)) << item.name << item.line;
        for (auto& [name, content] : kept) EXPECT_EQ(Read("out/" + name), content) << name;
        // Lists keep every line that names an existing or sent file, in order.
        for (auto& item : Manager().Items())
            if (item.Kind() == orv::KindAttachedFile && (all || command == orv::CleanupCommand::MissingFiles) &&
                !busy.count(item.address.node)) {
                EXPECT_TRUE(item.sent || item.hasEntry) << item.line;
            }
        EXPECT_TRUE(std::filesystem::exists(Out()));
    }
}

}  // namespace
}  // namespace orv_test
