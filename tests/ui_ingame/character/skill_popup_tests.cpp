// The skill popup: its value boxes from the skill's stats, its stat lines from the filter and
// description files, its layout at the owners' width, and its lazy building: nothing while hidden,
// at once while shown, the last content once the skill is gone.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hud_test_support.h"
#include "stats/stat_overlay.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/hud/skills_bar.h"

namespace
{
    using UI::Controls::InGame::SkillPopup;
    using UI::Controls::InGame::SkillPtr;

    // The CRIT lines logged while it lives.
    class ErrorLog : public Utility::Log
    {
    public:
        // Installs itself as the current log and keeps the one it displaced, which the destructor
        // puts back. Instances must therefore end in the reverse order of their creation; a local
        // variable in a test gives that by itself.
        ErrorLog() : previous_(Utility::CurrentLog) { Utility::CurrentLog = this; }
        ~ErrorLog() override { Utility::CurrentLog = previous_; }
        ErrorLog(const ErrorLog&) = delete;
        ErrorLog& operator=(const ErrorLog&) = delete;
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel level, const std::string&, std::uint32_t,
                   const std::wstring& message) override
        {
            // Messages of other levels are swallowed here, neither kept nor passed on to the
            // displaced log.
            if (level == Utility::LogLevel::Crit)
                lines.push_back(message);
        }
        std::vector<std::wstring> lines;

    private:
        Utility::Log* previous_;
    };

    struct SkillPopupTest : HudTest::HudFixture
    {
        // A popup as owners make it, attached to an icon in the UI root.
        SkillPopup& Make(const SkillPtr& skill)
        {
            // Assigning here destroys the icon of an earlier call, so a test that calls Make more
            // than once has to run TearDown in between, while the old icon can still be taken out
            // of the root.
            icon = std::make_unique<UI::Controls::InGame::SkillIcon>(skill);
            icon->SetSizeXY(80.0f, 80.0f);
            icon->SetPosition(100.0f, 1000.0f);
            icon->mouseEnabled = true;
            Show(icon);
            auto* made = new SkillPopup(skill);
            // Marked as pending, the popup has content to build on its first showing. Tests that
            // never hover call Refresh themselves instead.
            made->SetRefreshPending(true);
            made->SetWidth(920.0f);
            made->SetBorderPosition(1);
            // The fixture keeps just a raw pointer to the popup and never deletes it; the popup is
            // reached through slot 1 of the icon.
            icon->SetAttachedControl(1, made);
            popup = made;
            return *made;
        }
        // Hovers the icon through the UI root, as the player does.
        void Hover(bool over)
        {
            // The icon is 80 by 80 at (100, 1000), so (140, 1040) is its centre, and (2000, 100)
            // lies well outside it. Change these points together with the icon's place in Make.
            const Platform::LParam at = over ? Platform::MakePointParam(140, 1040) : Platform::MakePointParam(2000, 100);
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->Update(16);
        }
        // Runs once more from the test framework after tests that already called it in a loop; the
        // check for a null icon makes that second run do nothing.
        void TearDown() override
        {
            // The root's child list refers to the icon by address, so the entry has to go before
            // reset destroys the object.
            if (icon)
                Top().children.Remove(icon.get());
            icon.reset();
        }
        static std::wstring Text(const UI::Controls::Standard::AdvancedLabel* label) { return label->GetText(); }

        std::unique_ptr<UI::Controls::InGame::SkillIcon> icon;
        SkillPopup* popup = nullptr;
    };

    // Each case builds a skill from a data row and a few stats, refreshes the popup directly
    // without showing it, and then checks texts, visibility and the placement of the boxes from
    // right to left: cast, mana, damage.
    TEST_F(SkillPopupTest, ValueBoxesFromCostCastRateAndDamage)
    {
        using namespace HudTest;
        struct Case
        {
            const char* what;
            std::uint32_t row;
            std::vector<std::pair<int, int>> stats;
            const wchar_t* manaCaption;
            const wchar_t* mana;  // null: no mana box
            const wchar_t* castCaption;
            const wchar_t* cast;
            const wchar_t* dps;  // null: no damage box
        };
        // The costs are the base changed by a percentage: 35 with -10 gives 31.5, shown as 32%,
        // and with INT_MAX it gives 35 * 2147483747 / 100 = 751619311%, which overflows in 32 bit
        // arithmetic. Stat 443 switches the caption to Cast Time and the rate from 691 to 695. A
        // rate is in hundredths per second: 125 gives 100 / 125 = 0.8 secs. Damage 12345 reads
        // 123.4, so the last digit is dropped, and 9 leaves nothing to show.
        const Case cases[] = {
            {"a reservation reads 871", kReserveRow, {{871, -50}, {796, -100}}, L"Mana Reserved", L"10", L"Attack Time", L"", nullptr},
            {"a percentage of a pool", kPercent35Row, {{796, -10}}, L"Mana Cost", L"32%", L"Attack Time", L"", nullptr},
            {"a reduction of 100 hides the cost", kPercent35Row, {{796, -100}}, L"Mana Cost", nullptr, L"Attack Time", L"", nullptr},
            {"a base of 0 hides the cost", kFreeSpellRow, {}, L"Mana Cost", nullptr, L"Attack Time", L"", nullptr},
            {"one cast a second", kSpellRow, {{443, 1}, {695, 100}}, L"Mana Cost", L"10", L"Cast Time", L"1 sec", nullptr},
            {"1.25 casts a second", kSpellRow, {{443, 1}, {695, 125}}, L"Mana Cost", L"10", L"Cast Time", L"0.8 secs", nullptr},
            {"no cast rate keeps the value empty", kSpellRow, {{443, 1}, {695, 0}, {691, 100}}, L"Mana Cost", L"10", L"Cast Time", L"", nullptr},
            {"an attack reads 691", kSpellRow, {{691, 200}, {695, 100}}, L"Mana Cost", L"10", L"Attack Time", L"0.5 secs", nullptr},
            {"9 tenths of damage are none", kSpellRow, {{692, 9}}, L"Mana Cost", L"10", L"Attack Time", L"", nullptr},
            {"damage in tenths", kSpellRow, {{692, 12345}}, L"Mana Cost", L"10", L"Attack Time", L"", L"123.4"},
            // The server's extremes.
            {"the least reduction", kPercent35Row, {{796, INT_MIN}}, L"Mana Cost", nullptr, L"Attack Time", L"", nullptr},
            {"the greatest increase", kPercent35Row, {{796, INT_MAX}}, L"Mana Cost", L"751619311%", L"Attack Time", L"", nullptr},
            {"the slowest cast", kSpellRow, {{443, 1}, {695, 1}}, L"Mana Cost", L"10", L"Cast Time", L"100 secs", nullptr},
            {"the fastest cast", kSpellRow, {{443, 1}, {695, INT_MAX}}, L"Mana Cost", L"10", L"Cast Time", L"0 secs", nullptr},
            {"the least damage", kSpellRow, {{692, INT_MIN}}, L"Mana Cost", L"10", L"Attack Time", L"", nullptr},
            {"the greatest damage", kSpellRow, {{692, INT_MAX}}, L"Mana Cost", L"10", L"Attack Time", L"", L"2.14748e+07"},
        };
        for (const Case& c : cases)
        {
            // Failures in the body are reported with the case's description, since the line
            // numbers are the same for all cases.
            SCOPED_TRACE(c.what);
            const SkillPtr skill = MakeSkill(5, c.row, c.stats);  // the popup holds it weakly
            SkillPopup& shown = Make(skill);
            // Called directly because the icon is never hovered here; the values do not depend on
            // the popup being shown.
            shown.Refresh();
            EXPECT_EQ(Text(shown.GetManaCaption()), c.manaCaption);
            // A null expectation means the whole section is hidden, not that its text is empty;
            // the cast box differs, as it stays with an empty value.
            EXPECT_EQ(shown.GetManaSection()->IsVisible(), c.mana != nullptr);
            if (c.mana != nullptr)
            {
                EXPECT_EQ(Text(shown.GetManaValue()), c.mana);
            }
            EXPECT_EQ(Text(shown.GetCastCaption()), c.castCaption);
            EXPECT_EQ(Text(shown.GetCastValue()), c.cast);
            EXPECT_EQ(shown.GetDpsSection()->IsVisible(), c.dps != nullptr);
            if (c.dps != nullptr)
            {
                EXPECT_EQ(Text(shown.GetDpsValue()), c.dps);
            }

            // The boxes from the right edge; the damage box beside the cast box when there is no cost.
            const auto* cast = shown.GetCastSection();
            EXPECT_FLOAT_EQ(cast->GetPosition().x + cast->GetWidth(), 920.0f);
            // The caption decides the width of the cast box, so "Attack Time" and "Cast Time" move
            // the boxes to its left by different amounts.
            EXPECT_FLOAT_EQ(cast->GetWidth(), shown.GetCastCaption()->GetWidth() + 30.0f);
            // The damage box ends where its right neighbour begins: the mana box if there is a
            // cost, otherwise the cast box.
            const auto* next = c.mana != nullptr ? shown.GetManaSection() : cast;
            if (c.dps != nullptr)
            {
                EXPECT_FLOAT_EQ(shown.GetDpsSection()->GetPosition().x + shown.GetDpsSection()->GetWidth(), next->GetPosition().x);
            }
            // Hidden sections are left out of the sum, so a skill without cost or damage reserves
            // just the width of the cast box.
            float boxes = cast->GetWidth() + (c.mana != nullptr ? shown.GetManaSection()->GetWidth() : 0.0f) +
                          (c.dps != nullptr ? shown.GetDpsSection()->GetWidth() : 0.0f);
            EXPECT_FLOAT_EQ(shown.GetNameSection()->GetMargin().right, boxes) << "the name grows into the freed width";
            // Takes this case's icon out of the root before the next Make replaces it.
            TearDown();
        }
    }
}

namespace
{
    // A skill whose stats lie over a parent lookup, as the server's replicated skills do.
    struct OverlaySkill
    {
        // The parent gets its values first and the skill's own values are then written to an
        // overlay made from it. The same stat may appear in both lists; the difference between the
        // two is what the lookup calls the skill's own part.
        OverlaySkill(std::uint32_t row, std::vector<std::pair<int, int>> parentStats, std::vector<std::pair<int, int>> own)
        {
            for (auto [stat, value] : parentStats)
                parent.SetStatValue(stat, value);
            auto overlay = std::make_unique<Stats::StatOverlay>(parent);
            for (auto [stat, value] : own)
                overlay->SetStatValue(stat, value);
            const auto table = Data::GetGrantedEffectsPerLevelTable();
            // The skill takes over the overlay here, so later changes have to go through the
            // skill.
            skill = std::make_shared<Game::Components::ActorSkill>(5, Data::GetRow(row, table), std::vector<Data::RowReference>{}, std::move(overlay), 37, 38, 0, 0);
        }
        // Declared before the skill, so on destruction the skill is let go first and the parent
        // last.
        Stats::StatOverlay parent;
        SkillPtr skill;
    };

    // Keeps the order of the labels, so that comparing the result checks both the texts and the
    // order in which the lines are laid out.
    std::vector<std::wstring> Texts(const std::vector<UI::Controls::Standard::AdvancedLabel*>& labels)
    {
        std::vector<std::wstring> out;
        for (const auto* label : labels)
            out.push_back(label->GetText());
        return out;
    }

    TEST_F(SkillPopupTest, StatLinesInTwoColumnsOrOneLaidOutAtTheOwnersWidth)
    {
        // Stat 5 whole, stat 6 only the skill's own part, 7 and 8 the two hands.
        OverlaySkill s(HudTest::kHandyRow, {{5, 100}, {6, 10}}, {{5, 150}, {6, 15}, {7, 4}, {8, 4}, {247, 1}});
        // The lookup the lines read: the whole of a flagged stat, else the skill's own part, 0
        // for a stat only the parent holds or without a Stats row.
        s.parent.SetStatValue(9, 3);
        // Stat 5 is flagged and reads its whole 150, while stat 6 reads 15 - 10 = 5. The popup's
        // lines below show the same two numbers.
        const UI::Controls::InGame::SkillStatLookup lookup(*s.skill);
        EXPECT_EQ(lookup.GetStatValue(5), 150);
        EXPECT_EQ(lookup.GetStatValue(6), 5);
        EXPECT_EQ(lookup.GetStatValue(9), 0);
        EXPECT_EQ(lookup.GetStatValue(5000), 0);

        SkillPopup& shown = Make(s.skill);
        // Goes through the mouse on purpose: the showing itself has to run the pending refresh,
        // and no call to Refresh helps it.
        Hover(true);
        EXPECT_FALSE(shown.IsRefreshPending());
        // Asserted instead of expected, because the lines below index the first pair.
        ASSERT_EQ(shown.GetPairLines().size(), 1u) << "a hand-specific line of a skill usable with both hands";
        EXPECT_EQ(shown.GetPairLines()[0].first->GetText(), L"4 M");
        EXPECT_EQ(shown.GetPairLines()[0].second->GetText(), L"4 O");
        EXPECT_EQ(Texts(shown.GetSingleLines()), (std::vector<std::wstring>{L"Own 5", L"Whole 150"}));

        // At width 920: pairs in halves of 460 with labels 436 wide at x 12, single lines 896 wide.
        const auto* left = shown.GetPairLines()[0].first;
        const auto* right = shown.GetPairLines()[0].second;
        EXPECT_FLOAT_EQ(left->GetWidth(), 436.0f);
        EXPECT_FLOAT_EQ(left->GetPosition().x, 12.0f);
        EXPECT_FLOAT_EQ(left->GetParent()->GetWidth(), 460.0f);
        EXPECT_FLOAT_EQ(right->GetParent()->GetPosition().x, 460.0f);
        EXPECT_FLOAT_EQ(left->GetParent()->GetPosition().y, 5.0f) << "lines start at 5";
        // Runs down the section like the layout does: it starts under the pair line, and each
        // single line has to begin exactly where the previous one ended.
        float cursor = 5.0f + left->GetParent()->GetHeight();
        for (const auto* single : shown.GetSingleLines())
        {
            EXPECT_FLOAT_EQ(single->GetWidth(), 896.0f);
            EXPECT_FLOAT_EQ(single->GetPosition().x, 12.0f);
            EXPECT_EQ(single->GetForegroundColour(), 0xFF8888FFu);
            EXPECT_EQ(single->GetTextAlign(), 1) << "TopCentre";
            EXPECT_FLOAT_EQ(single->GetParent()->GetPosition().y, cursor);
            EXPECT_GT(single->GetHeight(), 0.0f);
            cursor += single->GetParent()->GetHeight();
        }
        const auto* section = shown.GetStatsSection();
        EXPECT_TRUE(section->IsVisible());
        EXPECT_FLOAT_EQ(section->GetHeight(), cursor + 14.0f);
        EXPECT_FLOAT_EQ(shown.GetDescription()->GetPosition().x, 15.0f);
        EXPECT_FLOAT_EQ(shown.GetDescription()->GetPosition().y, 12.0f);
        // 15 on the left plus 890 leaves 15 on the right of the 920 width.
        EXPECT_FLOAT_EQ(shown.GetDescription()->GetWidth(), 890.0f);
        EXPECT_FLOAT_EQ(shown.GetDescriptionSection()->GetPosition().y, 80.0f);
        EXPECT_FLOAT_EQ(shown.GetHeight(), section->GetPosition().y + section->GetHeight()) << "no line hides the section";
        // The sections are stacked: the first 80 units, then the description at its own height,
        // then the stat lines, whose bottom is the popup's bottom.
        EXPECT_FLOAT_EQ(section->GetPosition().y, 80.0f + shown.GetDescriptionSection()->GetHeight());
    }
}

namespace
{
    // Stats 7 and 8 hold the same value in every case, so the texts "4 M" and "4 O" alone tell
    // which hand's line was chosen.
    TEST_F(SkillPopupTest, HandSpecificLinesFollowTheHandsTheSkillCanUse)
    {
        using namespace HudTest;
        struct Case
        {
            const char* what;
            std::uint32_t row;
            std::vector<std::pair<int, int>> own;
            std::vector<std::pair<std::wstring, std::wstring>> pairs;
            std::vector<std::wstring> singles;
        };
        // With stat 247 set, the handy row gives a pair; without it, the same stats give just the
        // main hand's line, which moves to the single column. On the picky row, stat 4 at 1 leaves
        // the off hand usable and at 2 leaves neither. "Own 2" stays in each case and comes after
        // the hand's line.
        const Case cases[] = {
            {"both hands: two columns", kHandyRow, {{247, 1}, {7, 4}, {8, 4}, {6, 2}}, {{L"4 M", L"4 O"}}, {L"Own 2"}},
            {"main hand only: the main text", kHandyRow, {{7, 4}, {8, 4}, {6, 2}}, {}, {L"4 M", L"Own 2"}},
            {"off hand only: the second text", kPickyRow, {{3, 2}, {4, 1}, {7, 4}, {8, 4}, {6, 2}}, {}, {L"4 O", L"Own 2"}},
            {"neither hand: nothing", kPickyRow, {{3, 2}, {4, 2}, {7, 4}, {8, 4}, {6, 2}}, {}, {L"Own 2"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const SkillPtr skill = MakeSkill(5, c.row, c.own);
            SkillPopup& shown = Make(skill);
            shown.Refresh();
            // The labels are turned into texts, since comparing the pairs of pointers would say
            // nothing about their content.
            std::vector<std::pair<std::wstring, std::wstring>> pairs;
            for (const auto& [left, right] : shown.GetPairLines())
                pairs.emplace_back(left->GetText(), right->GetText());
            EXPECT_EQ(pairs, c.pairs);
            EXPECT_EQ(Texts(shown.GetSingleLines()), c.singles);
            TearDown();
        }
    }

    TEST_F(SkillPopupTest, BuiltOnlyWhenShownAndFollowingTheSkillWhileItLasts)
    {
        // Created before the popup, so that a description file opened too early, while the popup
        // is still hidden, would be caught as well.
        ErrorLog errors;
        // The fireball's filter entry names a description file the pack lacks: opening it logs.
        SkillPtr skill = MakeSkill(5, HudTest::kPercent35Row, {{796, -10}, {6, 1}});
        SkillPopup& shown = Make(skill);
        // Belongs to the skill, so it must not be used after the skill is released further down.
        auto* overlay = skill->GetOverlay();
        ASSERT_NE(overlay, nullptr);
        ui->Update(16);
        overlay->SetStatValue(796, -20);
        overlay->SetStatValue(6, 2);
        ui->Update(16);
        // 35 reduced by 20 percent is 28. The value boxes are kept current while hidden; the stat
        // lines just stay marked as dirty.
        EXPECT_EQ(shown.GetManaValue()->GetText(), L"28%") << "the cost follows while hidden";
        EXPECT_TRUE(shown.AreStatsDirty());
        EXPECT_TRUE(errors.lines.empty()) << "a hidden popup opens no description file";

        Hover(true);
        EXPECT_FALSE(shown.AreStatsDirty());
        ASSERT_EQ(errors.lines.size(), 1u) << "a broken file is said once";
        EXPECT_FALSE(shown.GetStatsSection()->IsVisible()) << "and leaves the stat lines out";
        // The hidden section adds no height: the popup ends where the section would have begun.
        EXPECT_FLOAT_EQ(shown.GetHeight(), shown.GetStatsSection()->GetPosition().y);
        // No Update runs between the change and the checks, so the refresh must happen inside this
        // call. The failed description file is not logged a second time.
        overlay->SetStatValue(6, 3);
        EXPECT_FALSE(shown.AreStatsDirty()) << "shown, a change refreshes at once";
        EXPECT_EQ(errors.lines.size(), 1u);
        Hover(false);
        // Hiding marks the popup as pending again, so the next hover does run a refresh, this time
        // without a skill.
        EXPECT_TRUE(shown.IsRefreshPending());

        // Gone, the skill leaves the last content.
        const std::wstring name = shown.GetNameLabel()->GetText();
        // The test drops its reference while the popup is hidden and a refresh is pending. The
        // hover that follows must leave the name and the 28% alone instead of emptying them.
        skill.reset();
        Hover(true);
        EXPECT_EQ(shown.GetNameLabel()->GetText(), name);
        EXPECT_EQ(shown.GetManaValue()->GetText(), L"28%");
    }
}
