// The gem level-up buttons and notices over gems socketed in a worn body armour: which gems get
// one, their order, greying, texts and the level-up and dismiss requests.
#include <gtest/gtest.h>

#include "data/granted_effect_tables.h"
#include "data/level_tables.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "hud_test_support.h"
#include "items/inventory_type.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/standard/advanced_label.h"
#include "chat_test_support.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"

namespace
{
    using UI::Controls::InGame::GemLevelNotice;
    using UI::Controls::InGame::GemLevelNoticeList;
    using UI::Controls::InGame::GemLevelupList;

    // The tests put gems with chosen experience into a worn armour, then check what the HUD shows
    // and which requests it sends. A gem at level n has n * 10,000 as its next threshold, and one
    // point below it already counts as ready, which is why 9,999, 19,999 and 29,999 keep coming
    // back.
    struct GemTest : HudTest::GemHudFixture
    {
        GemTest()
        {
            DefineImage(L"Art/2DArt/UIImages/GemLevelupButtonNormal", 30, 30);
            DefineImage(L"Art/2DArt/UIImages/GemLevelupBackground", 60, 90);
            DefineImage(L"Art/2DArt/UIImages/HUD/BgSkillLevel", 360, 80);
            DefineImage(L"Art/2DArt/UIImages/HUD/BgSkillLeveled", 380, 80);
        }
        // Index 1 is the second pop-up attached to the element. A missing one, or one of another
        // type, gives an empty text, so a test fails on the comparison and not on a null pointer.
        static std::wstring NoteOf(const UI::Controls::Element& element)
        {
            const auto* note = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(element.GetAttachedControl(1));
            return note != nullptr ? note->GetText() : L"";
        }
    };

    TEST_F(GemTest, ButtonsForReadyGemsLevellableFirst)
    {
        // Socket 0: level 2, ready, needs level 9 for level 3 (grey); socket 1: level 1, ready,
        // levellable; socket 2: not ready; socket 3: at the maximum level, one below a threshold.
        auto placed = Armour(40, {19999, 9999, 5000, 29999});
        // Set before the armour is worn, so the list meets the gem already at its maximum and
        // gives it no button, although its experience would otherwise make it ready.
        Gem(*placed, 3).level = Gem(*placed, 3).GetType().maximumLevel;
        armour->AddItem(placed);
        GemLevelupList list;
        // The armour is already worn, so these buttons come from the items found when the list is
        // bound, not from a later inventory change.
        list.SetSession(session.get());
        auto buttons = list.GetButtons();
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0]->place.socket, 1u) << "the levellable gem first";
        EXPECT_EQ(buttons[1]->place.socket, 0u);
        EXPECT_FLOAT_EQ(buttons[1]->GetSaturation(), 0.0f);
        EXPECT_EQ(NoteOf(*buttons[1]->button), L"You can't level up this gem because you don't meet the requirements");
        EXPECT_TRUE(NoteOf(*buttons[0]->button).starts_with(L"Click to level up this "));

        buttons[1]->button->Click.Raise(buttons[1]->button);
        EXPECT_TRUE(Requests().empty()) << "a grey button sends nothing";
        buttons[0]->button->Click.Raise(buttons[0]->button);
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 22);
        // 40 is the item and the last number the socket of the clicked gem. Its button stands
        // first in the list, so sending the place in the list would give 0 here.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{21, 40, 1}));

        // The item leaving the worn inventory takes its buttons.
        Items::InventoryChange change;
        change.removed = {40};
        change.revision = armour->GetRevision() + 1;
        armour->ApplyChange(change);
        EXPECT_TRUE(list.GetButtons().empty());
        list.SetSession(nullptr);
    }

    TEST_F(GemTest, NoticesForNearlyReadyAndReadyGems)
    {
        // 1,000 of a 10,000-point level left: nearly ready (1,000 <= 5,000 and <= 2,500); 3,000 left: not.
        auto placed = Armour(40, {9000, 7000, 9999, 19999});
        armour->AddItem(placed);
        GemLevelNoticeList list;
        list.SetSession(session.get());
        auto notices = list.GetNotices();
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(notices[0]->place.socket, 0u);
        EXPECT_EQ(notices[1]->place.socket, 2u);
        EXPECT_EQ(notices[2]->place.socket, 3u);
        EXPECT_FLOAT_EQ(notices[0]->GetMargin().bottom, -19.0f) << "neighbours overlap by 19";

        // Nearly ready: the bar at (130, 35), 186 x 16, filled by the fraction.
        GemLevelNotice& nearly = *notices[0];
        EXPECT_TRUE(nearly.bar->IsVisible());
        EXPECT_FALSE(nearly.button->IsVisible());
        EXPECT_FLOAT_EQ(nearly.bar->GetPosition().x, 130.0f);
        EXPECT_FLOAT_EQ(nearly.bar->GetPosition().y, 35.0f);
        EXPECT_FLOAT_EQ(nearly.bar->GetWidth(), 186.0f);
        // 9,000 of 10,000 is 0.9, so 167.4 of the 186 units are filled.
        EXPECT_FLOAT_EQ(nearly.barFill->GetWidth(), 186.0f * 0.9f);
        EXPECT_TRUE(nearly.barText.ends_with(L" gem is nearly ready to level up (9000/10000)")) << std::string(nearly.barText.begin(), nearly.barText.end());
        Gem(*placed, 0).experience = 5000;
        // The experience was written directly into the gem, so the notice has to read it again.
        // With 5,000 left the gem no longer counts as nearly ready, but its notice stays until the
        // list's next Update.
        nearly.Refresh();
        EXPECT_FLOAT_EQ(nearly.barFill->GetWidth(), 93.0f) << "a fraction of 0.5 fills 93 of 186";

        // Ready and levellable, ready and grey.
        GemLevelNotice& ready = *notices[1];
        EXPECT_TRUE(ready.button->IsVisible());
        EXPECT_EQ(ready.caption->GetText(), L"Click to level up");
        EXPECT_FLOAT_EQ(ready.GetSaturation(), 1.0f);
        GemLevelNotice& grey = *notices[2];
        EXPECT_EQ(grey.caption->GetText(), L"Gem cannot level up");
        EXPECT_FLOAT_EQ(grey.GetSaturation(), 0.0f);
        EXPECT_TRUE(grey.buttonText.ends_with(L"gem because you don't meet the requirements\nRight click to dismiss this"));

        grey.button->Click.Raise(grey.button);
        EXPECT_TRUE(Requests().empty()) << "a left click on a grey notice sends nothing";
        UI::Controls::MouseEventArgs right;
        right.button = 2;
        // Dismissing goes through OnMouseDown with the right button, apart from Click, so a gem
        // that cannot level up can still be dismissed.
        grey.button->OnMouseDown(right);
        ready.button->Click.Raise(ready.button);
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 2u);
        // 94 dismisses socket 3 and 22 levels up socket 2, in the order of the clicks. Both name
        // the item and the socket in the same way.
        EXPECT_EQ(sent[0].id, 94);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{21, 40, 3}));
        EXPECT_EQ(sent[1].id, 22);
        EXPECT_EQ(sent[1].numbers, (std::vector<std::uint64_t>{21, 40, 2}));

        // The dismissed gem's notice (and the one no longer nearly ready) go on the next update;
        // the dismissed one does not come back.
        list.Update(0.0f, 0.0f);
        // Sending the level-up request does not take its notice away: the gem itself is unchanged,
        // still at 9,999, so socket 2 stays.
        ASSERT_EQ(list.GetNotices().size(), 1u);
        EXPECT_EQ(list.GetNotices()[0]->place.socket, 2u);
        // This reports progress on the dismissed gem, which at 19,999 is still ready and would
        // otherwise earn a notice.
        list.OnGemProgress(*placed->item->GetComponent<Items::Sockets>()->items[3], 21, 40);
        EXPECT_EQ(list.GetNotices().size(), 1u);
        list.SetSession(nullptr);
        EXPECT_TRUE(list.GetNotices().empty());
    }

    // A local player (Player and Stats) for the requirement rule to read.
    struct GemPlayerTest : GemTest
    {
        GemPlayerTest() : hero(&AddLocalPlayer()) {}
        // Writes stat 584 into the overlay of the player's stats, where the strength requirement
        // finds it. The lists act on the change in their next Update.
        void SetStrength(std::int32_t value) { hero->GetComponent<Game::Components::Stats>("Stats")->GetOverlay().SetStatValue(584, value); }
        Game::GameObject* hero;
    };

    TEST_F(GemPlayerTest, AGemReadyToLevelIsAnnouncedWithTheEffectOfItsColour)
    {
        auto placed = Armour(40, {19999});
        armour->AddItem(placed);
        UI::Controls::InGame::InGameSettingsStore store;
        UI::Controls::InGame::InGameUI ui(Top(), store);
        std::vector<std::pair<Game::GameObject*, int>> effects;
        // The hook records its calls for the checks below. It refers to the local effects, which
        // is destroyed before ui, so it must not be called while ui is torn down.
        ui.attachGemEffect = [&](Game::GameObject& player, int number) { effects.emplace_back(&player, number); };
        ui.SetSession(session.get(), &world, nullptr);
        Items::SkillGem& gem = Gem(*placed, 0);
        // The colour is the gem type's; each case gives the type another.
        auto& type = const_cast<Items::SkillGemType&>(gem.GetType());
        // The colour is changed on the gem's type and not on the gem, so it has to be put back at
        // the end or it could outlast this test.
        const std::int32_t saved = type.socketColour;
        // Colours 2 and 3 have numbers of their own, 71 and 72, while 1 and 4 both give 70.
        for (auto [colour, number] : {std::pair{2, 71}, {3, 72}, {1, 70}, {4, 70}})
        {
            SCOPED_TRACE(colour);
            type.socketColour = colour;
            sounds.clear();
            effects.clear();
            session->GemReadyToLevel.Raise(gem.GetOwner(), 21, 40);
            EXPECT_EQ(effects, (std::vector<std::pair<Game::GameObject*, int>>{{hero, number}}));
            EXPECT_EQ(sounds, (std::vector<std::wstring>{L"Audio/Sound Effects/Misc/Skill_Gem_Level_Button.ogg"}));
            ASSERT_FALSE((ChatTesting::LineCount(*ui.GetChatWindow()) == 0));
            EXPECT_EQ(ChatTesting::LastText(*ui.GetChatWindow()), L"Your Fireball gem is now ready to level up.");
            EXPECT_EQ(ChatTesting::LastChannel(*ui.GetChatWindow()), 0);
        }
        type.socketColour = saved;
        // Unbinding has to end the subscription to the session's event. The effects are emptied
        // before the last raise, so anything found afterwards came from it.
        ui.SetSession(nullptr, nullptr, nullptr);
        effects.clear();
        session->GemReadyToLevel.Raise(gem.GetOwner(), 21, 40);
        EXPECT_TRUE(effects.empty()) << "no session, no notice";
    }

    TEST_F(GemPlayerTest, RaisingAnAttributeOrTheLevelColoursAGreyGemOnTheNextFrame)
    {
        // Socket 0 waits for level 3 (character level 9), socket 1 for level 4 (strength).
        auto placed = Armour(40, {19999, 29999});
        armour->AddItem(placed);
        const std::int32_t strength = Gem(*placed, 1).GetAttributeRequirement(0, 1);
        // If no strength were needed, the second gem could level up from the start and one short
        // of the requirement would test nothing.
        ASSERT_GT(strength, 0);
        GemLevelupList list;
        GemLevelNoticeList notices;
        list.SetSession(session.get());
        notices.SetSession(session.get());
        const auto socketOf = [](const UI::Controls::InGame::GemLevelupButton* b) { return b->place.socket; };
        ASSERT_EQ(list.GetButtons().size(), 2u);
        for (auto* button : list.GetButtons())
            EXPECT_FLOAT_EQ(button->GetSaturation(), 0.0f) << button->place.socket;

        // One short of the requirement changes nothing; meeting it colours the button (and the
        // notice) on the next frame, not before.
        SetStrength(strength - 1);
        list.Update(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(list.GetButtons()[1]->GetSaturation(), 0.0f);
        SetStrength(strength);
        EXPECT_FLOAT_EQ(list.GetButtons()[1]->GetSaturation(), 0.0f) << "nothing is rebuilt inside the stat notification";
        list.Update(0.0f, 0.0f);
        notices.Update(0.0f, 0.0f);
        // Fetched again because the update changes the order: the gem that can now level up goes
        // ahead of socket 0, which still waits for character level 9.
        auto buttons = list.GetButtons();
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(socketOf(buttons[0]), 1u) << "the levellable gem moves first";
        EXPECT_FLOAT_EQ(buttons[0]->GetSaturation(), 1.0f);
        EXPECT_TRUE(NoteOf(*buttons[0]->button).starts_with(L"Click to level up this ")) << std::string(NoteOf(*buttons[0]->button).begin(), NoteOf(*buttons[0]->button).end());
        EXPECT_FLOAT_EQ(buttons[1]->GetSaturation(), 0.0f);
        // Matched by socket and not by place, so the check does not depend on the order of the
        // notices.
        for (GemLevelNotice* notice : notices.GetNotices())
            EXPECT_EQ(notice->caption->GetText(), notice->place.socket == 1 ? L"Click to level up" : L"Gem cannot level up") << notice->place.socket;

        // A level gained does the same for the gem that waits for a character level.
        hero->GetComponent<Game::Components::Player>("Player")->SetExperience(Data::GetLevelThreshold(9));
        // Makes sure the player really reached level 9, so that a failure below points to the list
        // and not to the experience given.
        ASSERT_GE(hero->GetComponent<Game::Components::Player>("Player")->GetLevel(), 9u);
        list.Update(0.0f, 0.0f);
        for (auto* button : list.GetButtons())
            EXPECT_FLOAT_EQ(button->GetSaturation(), 1.0f) << button->place.socket;

        buttons = list.GetButtons();
        buttons[1]->button->Click.Raise(buttons[1]->button);
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 22);
        // The expected socket is read from the clicked button, so the test does not fix an order
        // between two gems that can both level up.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{21, 40, socketOf(buttons[1])}));

        // Lists that go leave the player's listeners: a later change reaches nothing dead.
        list.SetSession(nullptr);
        EXPECT_TRUE(list.GetButtons().empty());
        {
            // This list is destroyed while still bound, so its destructor has to leave the
            // listeners that SetSession(nullptr) left for the other list.
            GemLevelNoticeList gone;
            gone.SetSession(session.get());
        }
        // Both changes notify whoever still listens. The unbound list and the destroyed one must
        // not be reached, while notices is still bound and may be.
        SetStrength(0);
        hero->GetComponent<Game::Components::Player>("Player")->SetExperience(0);
    }
}
