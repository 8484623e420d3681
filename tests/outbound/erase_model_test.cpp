// Erasing lines while the mailer works on the same attach list: the file
// always equals a model in which each erase removes exactly its line, a
// cleanup exactly the lines its scan saw missing, and every line the mailer
// added, marked or took out since the scan stays as the mailer left it.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "outbound/core/asked.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

class EraseModel : public OutboundTree {};

TEST_F(EraseModel, RandomEraseAppendMarkAndRescan) {
    std::mt19937 rng(1234);
    std::vector<std::string> model;
    int next = 0;
    auto text = [&] {
        std::string t;
        for (auto& line : model) t += line + "\n";
        return t;
    };
    for (int i = 0; i < 8; ++i) model.push_back("/files/f" + std::to_string(next++));
    Write("out/00FA0012.flo", text());
    sink_.defaultAnswer = orv::Button::No;  // keep the list when it runs empty
    Manager();
    int erased = 0, cleanups = 0;
    for (int step = 0; step < 900; ++step) {
        int action = static_cast<int>(rng() % 20);
        if (action < 4) {  // the mailer adds a line
            model.push_back("/files/f" + std::to_string(next++));
            Write("out/00FA0012.flo", text());
        } else if (action < 8 && !model.empty()) {  // the mailer marks one sent
            model[rng() % model.size()][0] = '~';
            Write("out/00FA0012.flo", text());
        } else if (action < 10) {
            Manager().Rescan();
        } else if (action < 11 && !model.empty()) {  // the mailer takes one out: the lines behind it move up
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(rng() % model.size()));
            Write("out/00FA0012.flo", text());
        } else if (action < 12) {  // every line names a file that is not there: all missing at the scan
            std::set<std::string> missing;
            for (auto& item : Manager().Items())
                if (item.IsMissing()) missing.insert(std::string(item.line.substr(1)));
            orv::Answers sure;  // the empty-list question stays answered No
            sure.Set(orv::kAreYouSure, orv::Button::Yes);
            ASSERT_TRUE(Manager().Cleanup(orv::CleanupCommand::MissingFiles, sure)) << step;
            std::erase_if(model, [&](const std::string& line) { return missing.count(line.substr(1)) != 0; });
            ++cleanups;
        } else {
            std::vector<orv::OutboundItem*> lines;
            for (auto& item : Manager().Items())
                if (item.Kind() == orv::KindAttachedFile) lines.push_back(&item);
            if (lines.empty()) continue;
            orv::OutboundItem* victim = lines[rng() % lines.size()];
            std::string id(victim->line.substr(1));
            ASSERT_TRUE(orv::asked::Erase(Manager(), *victim, false)) << step;
            ++erased;
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i].substr(1) == id) {
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        }
        ASSERT_EQ(Read("out/00FA0012.flo"), text()) << "step " << step;
    }
    EXPECT_GT(erased, 100);
    EXPECT_GT(cleanups, 10);
}

}  // namespace
}  // namespace orv_test
