// The character panel's skill strip under the UI root: its cells and clip window, paging by eight
// around the chosen skill, the highlight, presses that choose and the choice surviving refills.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hud_test_support.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/character/skill_selector.h"

namespace
{
    using UI::Controls::InGame::SkillPtr;
    using UI::Controls::InGame::SkillSelector;

    // The selector sits in the UI root for the whole test, and each choice it announces lands in
    // the heard list in order, so tests clear that list before the step they check.
    struct SkillSelectorTest : HudTest::HudFixture
    {
        SkillSelectorTest()
        {
            // Defined before the selector is created, because its size, the clip window and the
            // cells are taken from these images: 900 by 120 for the strip, 90 by 90 for a cell.
            DefineImage(L"Art/2DArt/UIImages/CharacterPanel/SkillSelectorBackground", 900, 120);
            DefineImage(L"Art/2DArt/UIImages/CharacterPanel/SkillSelectorSelectedFrame", 96, 96);
            DefineImage(L"Art/2DArt/UIImages/Items/Background2x2", 90, 90);
            selector = std::make_unique<SkillSelector>();
            selector->SetPosition(100.0f, 200.0f);
            Show(selector);
            selector->SkillSelected.Subscribe(this, &SkillSelectorTest::Heard);
        }
        // Runs before the members are destroyed, so the root has let go of the selector by the
        // time its pointer frees it.
        ~SkillSelectorTest() override { Top().children.Remove(selector.get()); }
        void Heard(const SkillPtr& skill) { heard.push_back(skill); }
        // Ids run from 1, so skill id n is at index n - 1. The caller has to keep the returned
        // list, as the strip does not keep its skills alive.
        static std::vector<SkillPtr> Skills(std::uint16_t count)
        {
            std::vector<SkillPtr> skills;
            for (std::uint16_t id = 1; id <= count; ++id)
                skills.push_back(MakeSkill(id, HudTest::kSpellRow));
            return skills;
        }
        void PressCell(std::uint16_t id)
        {
            const UI::Controls::Element* cell = selector->GetCell(id);
            // An assertion leaves just this helper; the calling test goes on and fails at its own
            // checks.
            ASSERT_NE(cell, nullptr);
            const UI::FloatPoint p = cell->GetScreenPosition();
            // Adding 45 gives the centre of a 90 by 90 cell. The move comes first so that the cell
            // is under the pointer when the button goes down.
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(p.x + 45.0f), static_cast<std::int32_t>(p.y + 45.0f));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }

        std::unique_ptr<SkillSelector> selector;
        std::vector<SkillPtr> heard;
    };

    TEST_F(SkillSelectorTest, CellsLieBehindTheClipWindowAHundredApartWithTheirPopups)
    {
        EXPECT_EQ(selector->GetClipFrame()->GetPosition(), (UI::FloatPoint{44.0f, 12.0f}));
        // The window is inset by 44 on both sides and by 12 at the top and bottom, which leaves
        // 812 by 96 of the background.
        EXPECT_FLOAT_EQ(selector->GetClipFrame()->GetWidth(), 900.0f - 88.0f);
        EXPECT_FLOAT_EQ(selector->GetClipFrame()->GetHeight(), 120.0f - 24.0f);
        EXPECT_TRUE(selector->GetClipFrame()->IsClipping());
        const float barHeight = selector->GetScrollbar()->GetHeight();
        EXPECT_FLOAT_EQ(selector->GetHeight(), std::trunc(120.0f + barHeight));
        EXPECT_FLOAT_EQ(selector->GetScrollbar()->GetPosition().y, selector->GetHeight() - barHeight) << "under the background";

        const auto skills = Skills(3);
        selector->SetSkills(skills);
        ASSERT_EQ(selector->GetCellCount(), 3u);
        for (std::uint16_t id = 1; id <= 3; ++id)
        {
            const auto* cell = selector->GetCell(id);
            EXPECT_FLOAT_EQ(cell->GetWidth(), 90.0f);
            EXPECT_FLOAT_EQ(cell->GetHeight(), 90.0f);
            // Cells are 90 wide and start at 10, 110 and 210, so 10 units stay free between
            // neighbours.
            EXPECT_FLOAT_EQ(cell->GetPosition().x, 10.0f + 100.0f * (id - 1)) << id;
            const auto* popup = dynamic_cast<const UI::Controls::InGame::SkillPopup*>(cell->GetAttachedControl(1));
            ASSERT_NE(popup, nullptr);
            // Filling the strip builds no popup content; that waits until a cell is hovered.
            EXPECT_TRUE(popup->IsRefreshPending());
            EXPECT_FLOAT_EQ(popup->GetWidth(), 920.0f);
            EXPECT_EQ(popup->GetBorderPosition(), 1);
        }
        // The first is chosen and framed; the frame takes no hovering from its cell.
        EXPECT_EQ(selector->GetSelectedId(), 1);
        EXPECT_EQ(selector->GetHighlight()->GetParent(), selector->GetCell(1));
        EXPECT_EQ(heard, std::vector<SkillPtr>{skills[0]});
        const UI::FloatPoint p = selector->GetCell(2)->GetScreenPosition();
        // The search has to return the cell itself, not a control inside it, or a press would miss
        // the cell.
        EXPECT_EQ(selector->GetUIRoot()->GetRootControl().FindControlAt({p.x + 45.0f, p.y + 45.0f}), selector->GetCell(2));
    }

    TEST_F(SkillSelectorTest, ARefillKeepsTheChosenSkillInViewAndFramed)
    {
        const auto skills = Skills(12);
        selector->SetSkills(skills);
        // Id 10 is at index 9. With eight cells in view the bar has to move to 9 - 7 = 2, which
        // puts the strip at -200 and the chosen cell last in the window.
        selector->Select(10);
        // Drops what the first fill and the choice announced, so the list below shows the refill's
        // single announcement.
        heard.clear();
        selector->SetSkills(skills);
        EXPECT_EQ(selector->GetScrollbar()->model.position, 2) << "positions 2 to 9 show";
        EXPECT_FLOAT_EQ(selector->GetStrip()->GetPosition().x, -200.0f);
        EXPECT_EQ(selector->GetHighlight()->GetParent(), selector->GetCell(10));
        EXPECT_EQ(heard, std::vector<SkillPtr>{skills[9]});

        // One step of the bar moves the strip one cell.
        selector->GetScrollbar()->ScrollBy(1);
        EXPECT_FLOAT_EQ(selector->GetStrip()->GetPosition().x, -300.0f);

        // The chosen skill leaves the list: the first listed one is chosen.
        heard.clear();
        // Keeps ids 1 to 9, so the chosen id 10 is just missing. The choice falls back to id 1 and
        // the strip returns to 0.
        std::vector<SkillPtr> fewer(skills.begin(), skills.begin() + 9);
        selector->SetSkills(fewer);
        EXPECT_EQ(selector->GetSelectedId(), 1);
        EXPECT_EQ(selector->GetHighlight()->GetParent(), selector->GetCell(1));
        EXPECT_EQ(heard, std::vector<SkillPtr>{skills[0]});
        EXPECT_FLOAT_EQ(selector->GetStrip()->GetPosition().x, 0.0f);
    }

    TEST_F(SkillSelectorTest, PressesChooseAgainAndAGoneSkillAnnouncesNothing)
    {
        auto skills = Skills(3);
        selector->SetSkills(skills);
        heard.clear();
        PressCell(2);
        // Pressing the cell already chosen must be announced too, so listeners cannot take an
        // event as a change of the choice.
        PressCell(2);
        EXPECT_EQ(heard, (std::vector<SkillPtr>{skills[1], skills[1]})) << "the chosen cell raises the event again";
        EXPECT_EQ(selector->GetHighlight()->GetParent(), selector->GetCell(2));

        // The strip holds its skills weakly: a cell of a skill that went chooses nothing.
        heard.clear();
        // The cell stays in the strip although its skill is gone; PressCell still finds it, and
        // only the announcement is left out.
        skills[2].reset();
        PressCell(3);
        EXPECT_TRUE(heard.empty());
    }

    TEST_F(SkillSelectorTest, SkillsWithoutDataMakeNoCellsAndChooseNothing)
    {
        // Neither entry gets a cell, so there is no first skill to fall back to: no event, no
        // frame and a bar range of 0 to 0.
        selector->SetSkills({MakeAction(4, "Move"), MakeAction(5, "Melee")});
        EXPECT_EQ(selector->GetCellCount(), 0u);
        EXPECT_EQ(selector->GetStrip()->children.Size(), 0u);
        EXPECT_EQ(selector->GetScrollbar()->model.minimum, 0);
        EXPECT_EQ(selector->GetScrollbar()->model.maximum, 0);
        EXPECT_TRUE(heard.empty());
        EXPECT_EQ(selector->GetHighlight()->GetParent(), nullptr);

        // A refill after a choice takes the frame out of the old cells without destroying it.
        selector->SetSkills(Skills(2));
        // The list passed in is a temporary and its skills are gone after the call, yet the cells
        // and the frame remain. Asserted so that the empty refill really has a frame to take out.
        ASSERT_EQ(selector->GetHighlight()->GetParent(), selector->GetCell(1));
        selector->SetSkills({});
        EXPECT_EQ(selector->GetHighlight()->GetParent(), nullptr);
    }
}
