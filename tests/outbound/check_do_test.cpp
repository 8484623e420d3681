// The check step and the do step of the operations that ask: the check
// returns its questions (id, title, text, style) and changes nothing; the
// do step acts on an answer only when it is there.
#include <gtest/gtest.h>

#include <functional>

#include "outbound/core/asked.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using orv::Button;
using orv::MessageStyle;

std::string Packet(const std::string& messages) { return std::string(58, 'H') + messages + std::string(2, '\0'); }

// "id|title|text|style" of each question.
std::vector<std::string> Questions(const orv::Check& check) {
    std::vector<std::string> out;
    for (auto& q : check.questions)
        out.push_back(std::to_string(q.id) + "|" + q.title + "|" + q.text + "|" +
                      std::to_string(static_cast<int>(q.style)));
    return out;
}

std::string Style(MessageStyle style) { return std::to_string(static_cast<int>(style)); }

class CheckStep : public OutboundTree {
protected:
    void SetUp() override {
        lookup_.Add({2, 250, 18, 0});
        Write("out/00fa0012.out", Packet("one"));
        Write("out/00fa0012.hut", Packet("two"));
        Write("out/00fa0012.flo", "/a\n");
        Write("out/0000ffff.su0", "bundle");
        Write("out/00fa0012.$$1", "\x01");
    }
};

// Every check against its questions, refusals and messages; nothing on
// disk changes and no busy flag stays.
TEST_F(CheckStep, QuestionsAndRefusalsOfEveryCheck) {
    struct Case {
        const char* name;
        std::function<orv::Check(orv::OutboundManager&)> check;
        bool refused;
        std::vector<std::string> questions;
        std::vector<std::string> messages;
    };
    const std::string sure = "4017|YO! Orvane sez...|ARE YOU SURE?|" + Style(MessageStyle::YesNoQuery);
    const Case cases[] = {
        {"merge question",
         [&](orv::OutboundManager& m) { return m.CheckChangeFlavor(Item("00fa0012.out"), orv::FlavorHold); },
         false,
         {"4038|Flavor Change Error|New type exists, merge into it?|" + Style(MessageStyle::YesNoQuery)},
         {}},
        {"plain flavor change",
         [&](orv::OutboundManager& m) { return m.CheckChangeFlavor(Item("00fa0012.out"), orv::FlavorCrash); },
         false,
         {},
         {}},
        {"flavor of a bundle",
         [&](orv::OutboundManager& m) { return m.CheckChangeFlavor(Item("0000ffff.su0"), orv::FlavorCrash); },
         true,
         {},
         {"Flavor Change Error|The file is not a bundle or file list"}},
        {"erase", [&](orv::OutboundManager& m) { return m.CheckErase(Item("00fa0012.out"), true); }, false, {sure}, {}},
        {"silent erase",
         [&](orv::OutboundManager& m) { return m.CheckErase(Item("00fa0012.out"), false); },
         false,
         {},
         {}},
        {"cleanup",
         [&](orv::OutboundManager& m) { return m.CheckCleanup(); },
         false,
         {"4017|ORV is curious...|ARE YOU SURE?|" + Style(MessageStyle::YesNoQuery)},
         {}},
        {"delete all mail",
         [&](orv::OutboundManager& m) { return m.CheckDeleteAllMail(); },
         false,
         {"4017|ORV is Curious...|ARE YOU SURE?|" + Style(MessageStyle::YesNoQuery)},
         {}},
        {"re-address of a bundle",
         [&](orv::OutboundManager& m) { return m.CheckReaddress(Item("0000ffff.su0")); },
         false,
         {"4021|ReAddress Warning|Re-address will unsynch parent attach list|" + Style(MessageStyle::OkCancelWarning)},
         {}},
        {"re-address of a counter",
         [&](orv::OutboundManager& m) { return m.CheckReaddress(Item("00fa0012.$$1")); },
         true,
         {},
         {"ORV sez, ReAddress Error...|Can't re-address that file type"}},
        {"un-orphan of a packet",
         [&](orv::OutboundManager& m) { return m.CheckUnorphan(Item("00fa0012.out")); },
         true,
         {},
         {"YO! Orvane sez...|Selected file invalid for Un-Orphan"}},
        {"un-orphan of an orphan",
         [&](orv::OutboundManager& m) { return m.CheckUnorphan(Item("0000ffff.su0")); },
         false,
         {},
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> before = Names("out");
        sink_.Clear();
        orv::Check check = c.check(Manager());
        EXPECT_EQ(check.refused, c.refused);
        EXPECT_EQ(Questions(check), c.questions);
        EXPECT_EQ(sink_.Log(), c.messages);
        EXPECT_EQ(Names("out"), before);
    }
}

TEST_F(CheckStep, SuppressedQuestionIsAnsweredByTheSetting) {
    config_.suppressAreYouSure = true;
    orv::Check check = Manager().CheckErase(Item("00fa0012.out"), true);
    EXPECT_TRUE(check.questions.empty());
    EXPECT_TRUE(check.given.Agreed(orv::kAreYouSure));
    // The merge question is not "ARE YOU SURE?": still asked.
    EXPECT_EQ(Manager().CheckChangeFlavor(Item("00fa0012.out"), orv::FlavorHold).questions.size(), 1u);
}

TEST_F(CheckStep, DoStepsActOnlyOnAnswersGiven) {
    orv::Answers none;
    // Without "ARE YOU SURE?" answered Yes nothing is erased or cleaned.
    EXPECT_FALSE(Manager().Erase(Item("00fa0012.out"), none));
    EXPECT_FALSE(Manager().Cleanup(orv::CleanupCommand::All, none));
    EXPECT_FALSE(Manager().DeleteAllMail({2, 250, 18, 0}, none));
    EXPECT_FALSE(Manager().Readdress(Item("0000ffff.su0"), {2, 250, 18, 0}, none));
    EXPECT_TRUE(Exists("out/00fa0012.out"));
    EXPECT_TRUE(Exists("out/00fa0012.$$1"));
    EXPECT_TRUE(Exists("out/0000ffff.su0"));
    // A flavor change without the merge answer does not merge: the name is
    // taken, so nothing is renamed either.
    EXPECT_FALSE(Manager().ChangeFlavor(Item("00fa0012.out"), orv::FlavorHold, none));
    EXPECT_EQ(sink_.Log(), (std::vector<std::string>{"Flavor Change Error|Unable to rename bundle or file list"}));
    EXPECT_EQ(Read("out/00fa0012.hut"), Packet("two"));
    EXPECT_EQ(Read("out/00fa0012.out"), Packet("one"));
    orv::Answers merge;
    merge.Set(4038, Button::Yes);
    EXPECT_TRUE(Manager().ChangeFlavor(Item("00fa0012.out"), orv::FlavorHold, merge));
    EXPECT_EQ(Read("out/00fa0012.hut"), std::string(58, 'H') + "twoone" + std::string(2, '\0'));
}

TEST_F(CheckStep, AddressIsCheckedOnceWithItsQuestion) {
    auto known = Manager().CheckAddress("250/18");
    EXPECT_EQ(known.address, (orv::FidoAddress{2, 250, 18, 0}));
    EXPECT_TRUE(known.check.questions.empty());
    auto unknown = Manager().CheckAddress("3:1/1.2");
    EXPECT_EQ(unknown.address, (orv::FidoAddress{3, 1, 1, 2}));
    EXPECT_EQ(Questions(unknown.check), (std::vector<std::string>{"4036|YO! Orvane sez...|Node not found, keep node "
                                                                  "number anyway|" +
                                                                  Style(MessageStyle::YesNoQuery)}));
    auto bad = Manager().CheckAddress("2 :250/18");
    EXPECT_TRUE(bad.check.refused);
    EXPECT_FALSE(bad.address);
    EXPECT_EQ(sink_.Log(), (std::vector<std::string>{"YO! Orvane sez...|Invalid node number"}));
    // Delete all mail asks, then checks the address once, then erases: the
    // nodelist is asked about the address exactly once.
    struct Counting : ScriptedLookup {
        int calls = 0;
        int FindNode(const orv::FidoAddress& a, NodeRecord& r) override {
            ++calls;
            return ScriptedLookup::FindNode(a, r);
        }
    } counting;
    counting.Add({2, 250, 18, 0});
    orv::OutboundManager manager(config_, sink_, counting);
    manager.Rescan();
    ASSERT_TRUE(orv::asked::DeleteAllMail(manager, "250/18"));
    EXPECT_EQ(counting.calls, 1);
}

TEST(Ask, StopsAtTheFirstAnswerThatIsNotYesOrOk) {
    testing_support::ScriptedSink sink;
    orv::Check check;
    for (int id : {1, 2, 3}) check.questions.push_back({id, "T", "Q", MessageStyle::YesNoQuery});
    check.given.Set(9, Button::Yes);
    sink.answers = {Button::Yes, Button::No, Button::Yes};
    EXPECT_FALSE(common::Ask(sink, check));
    EXPECT_EQ(sink.messages.size(), 2u);  // the third is not asked
    sink.Clear();
    sink.answers = {Button::Yes, Button::Yes, Button::Yes};
    auto answers = common::Ask(sink, check);
    ASSERT_TRUE(answers);
    EXPECT_TRUE(answers->Agreed(3));
    EXPECT_TRUE(answers->Agreed(9));
    EXPECT_FALSE(answers->Of(4));
    EXPECT_FALSE(common::Ask(sink, orv::Check::Refused()));
}

}  // namespace
}  // namespace orv_test
