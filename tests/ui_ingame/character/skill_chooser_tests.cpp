// The skill chooser bound to the local player's skill list on the loopback instance peer: its
// entries and their order, the grid growing upward from a pinned bottom, the choice and the ways
// it closes, the dimmed entries and the fade-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_test_support.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/image_library.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/character/skill_popup.h"

namespace
{
    using UI::Controls::InGame::SkillChooser;
    using UI::Controls::InGame::SkillIcon;
    using UI::Controls::InGame::SkillPtr;

    // Fills the actor's skill list, binds the chooser with SetSession and then reads its children
    // or drives it with window messages through the UI root, so that presses pass through the
    // root's own hit testing and focus handling. Both chooser callbacks write to one list, which
    // lets a test check their order as well as their number. When a test changes the list after
    // binding, it calls AnnounceSkills before looking at the grid again. The second fixture runs
    // the whole in-game UI instead and follows a choice from the pressed slot to the requests
    // sent.
    struct SkillChooserTest : HudTest::HudFixture
    {
        // The chooser starts hidden so that Open is a real change from hidden to visible. Its y of
        // 1382 becomes the bottom edge the layout has to keep: with three rows of 96 the top moves
        // up to 1382 - 288 = 1094.
        SkillChooserTest()
        {
            DefineImage(L"Art/2DArt/UIImages/Skills/MoveOnly", 64, 64);
            DefineImage(L"Art/2DArt/UIImages/Skills/SkillClear", 64, 64);
            EnterWorld();
            chooser = std::make_unique<SkillChooser>();
            chooser->SetPosition(102.0f, 1382.0f);
            chooser->SetVisible(false);
            Show(chooser);
        }
        // Members are destroyed after this body, so the chooser is still alive while it is unbound
        // from the session and taken out of the tree, which refers to it by raw pointer.
        ~SkillChooserTest() override
        {
            chooser->SetSession(nullptr);
            Top().children.Remove(chooser.get());
        }
        // Opens as the skills bar does, recording what the chooser calls.
        void Open()
        {
            // Both callbacks are set again at each opening because hiding the chooser drops them.
            // Focus comes last, once it is visible, since losing focus is one of the things that
            // closes it.
            chooser->SetChoiceCallback([this](const SkillPtr& skill) {
                calls.push_back(L"chosen");
                chosen = skill;
            });
            chooser->SetCloseCallback([this] { calls.push_back(L"closed"); });
            chooser->SetVisible(true);
            ui->SetFocus(chooser.get());
        }
        // The cast is unchecked: index must be below children.Size() and the child must be a
        // SkillIcon. Child order is grid order, left to right and then down.
        SkillIcon& Entry(std::size_t index) { return static_cast<SkillIcon&>(*chooser->children[index]); }
        // A left press and release through the UI root at a screen point.
        void Press(float x, float y)
        {
            // Coordinates are cut to whole pixels. The move goes first, so the root knows where
            // the pointer is before the button goes down, as with real input.
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        void PressEntry(std::size_t index)
        {
            // 48 is half of a 96-unit entry, so the press lands in its middle. The position is
            // read at each call and therefore follows the grid when a rebuild moves it.
            const UI::FloatPoint p = Entry(index).GetScreenPosition();
            Press(p.x + 48.0f, p.y + 48.0f);
        }
        // Gives "name:text" for a label in the slot, so a label without a name starts with the
        // colon. An empty slot or a control of another type gives an empty string, as dynamic_cast
        // yields null for both.
        static std::wstring NoteOf(const UI::Controls::Element& entry, std::size_t slot)
        {
            const auto* label = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(entry.GetAttachedControl(slot));
            return label != nullptr ? label->GetName() + L":" + label->GetText() : L"";
        }

        // Owned here and not by the tree, hence the removal in the destructor.
        std::unique_ptr<SkillChooser> chooser;
        // In the order the calls came; tests clear it between openings.
        std::vector<std::wstring> calls;
        // Null both before the first choice and after the clear entry is chosen; only calls tells
        // the two apart.
        SkillPtr chosen;
    };

    TEST_F(SkillChooserTest, SkillsThenMoveThenClearInRowsOfThreeAboveAPinnedBottom)
    {
        // Kept in the order they are added, which is the order the entries must have.
        std::vector<SkillPtr> skills;
        for (std::uint16_t id = 1; id <= 5; ++id)
        {
            skills.push_back(MakeSkill(id, HudTest::kSpellRow));
            Actor().AddSkill(skills.back());
        }
        const SkillPtr move = MakeAction(9, "Move");
        Actor().AddSkill(move);
        chooser->SetSession(session.get());

        // Five skills plus the two fixed entries make seven. This is an ASSERT because the code
        // below indexes up to entry 6.
        ASSERT_EQ(chooser->children.Size(), 7u) << "a basic action has no entry of its own";
        for (std::size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(Entry(i).GetSkill(), skills[i]);
            EXPECT_EQ(chooser->GetEntries().at(&Entry(i)), skills[i]);
            // Slot 1 holds the popup on a skill's entry and the text label on the two fixed
            // entries.
            auto* popup = dynamic_cast<UI::Controls::InGame::SkillPopup*>(Entry(i).GetAttachedControl(1));
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(popup->IsRefreshPending());
            EXPECT_FLOAT_EQ(popup->GetWidth(), 920.0f);
            EXPECT_EQ(popup->GetBorderPosition(), 1);
        }
        EXPECT_EQ(chooser->GetEntries().at(&Entry(5)), move) << "Move only stands for the Move skill";
        EXPECT_EQ(NoteOf(Entry(5), 1), L":Move only");
        EXPECT_EQ(Entry(5).GetBackground(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Skills/MoveOnly"));
        // at() throws for an unknown key, so a null here means the entry is registered and stands
        // for no skill.
        EXPECT_EQ(chooser->GetEntries().at(&Entry(6)), nullptr);
        EXPECT_EQ(NoteOf(Entry(6), 1), L":Clear this slot");
        EXPECT_EQ(Entry(6).GetBackground(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Skills/SkillClear"));

        // Entry i sits in column i % 3 and row i / 3, each 96 units wide and high: entry 5 is in
        // column 2, row 1, at 192, 96.
        const UI::FloatPoint cells[] = {{0, 0}, {96, 0}, {192, 0}, {0, 96}, {96, 96}, {192, 96}, {0, 192}};
        for (std::size_t i = 0; i < 7; ++i)
        {
            EXPECT_EQ(Entry(i).GetPosition().x, cells[i].x) << i;
            EXPECT_EQ(Entry(i).GetPosition().y, cells[i].y) << i;
            EXPECT_FLOAT_EQ(Entry(i).GetWidth(), 96.0f);
        }
        // Three columns of 96 give 288. Seven entries need three rows, the last with one entry, so
        // the height is 288 as well.
        EXPECT_FLOAT_EQ(chooser->GetWidth(), 288.0f);
        EXPECT_FLOAT_EQ(chooser->GetHeight(), 288.0f);
        EXPECT_FLOAT_EQ(chooser->GetPosition().y + chooser->GetHeight(), 1382.0f);

        // Fewer skills: two rows, the bottom where the first layout left it; without Move the
        // entry stands for no skill.
        Actor().RemoveSkill(1);
        Actor().RemoveSkill(2);
        Actor().RemoveSkill(9);
        AnnounceSkills();
        // Skills 3, 4 and 5 remain, and with the two fixed entries they make five, or two rows.
        // The top therefore drops from 1094 to 1382 - 192 = 1190.
        ASSERT_EQ(chooser->children.Size(), 5u);
        EXPECT_FLOAT_EQ(chooser->GetHeight(), 192.0f);
        EXPECT_FLOAT_EQ(chooser->GetPosition().y + chooser->GetHeight(), 1382.0f);
        EXPECT_EQ(chooser->GetEntries().at(&Entry(3)), nullptr);
    }

    TEST_F(SkillChooserTest, AChoiceCallsChosenThenClosedAndAPressBesideOnlyCloses)
    {
        // With one skill the grid is a single row: the spell at 0, "Move only" at 1 and "Clear
        // this slot" at 2.
        const SkillPtr spell = MakeSkill(5, HudTest::kSpellRow);
        Actor().AddSkill(spell);
        chooser->SetSession(session.get());
        Open();
        PressEntry(0);
        EXPECT_EQ(calls, (std::vector<std::wstring>{L"chosen", L"closed"}));
        EXPECT_EQ(chosen, spell);
        EXPECT_FALSE(chooser->IsVisible());

        calls.clear();
        Open();
        PressEntry(2);
        EXPECT_EQ(calls, (std::vector<std::wstring>{L"chosen", L"closed"})) << "Clear this slot";
        // chosen still held the spell from the first press, so null shows that the callback ran
        // with no skill.
        EXPECT_EQ(chosen, nullptr);

        calls.clear();
        Open();
        const UI::FloatPoint p = chooser->GetScreenPosition();
        // The grid is 288 wide and one row high, so this point is level with the entries but 112
        // units past the right edge.
        Press(p.x + 400.0f, p.y + 10.0f);
        EXPECT_EQ(calls, std::vector<std::wstring>{L"closed"}) << "beside the grid: closed, not chosen";
        EXPECT_FALSE(chooser->IsVisible());

        // Hidden any other way, closed comes once and both calls are dropped.
        calls.clear();
        Open();
        chooser->SetVisible(false);
        // Shown directly and not through Open, so no callbacks are set again and the second hiding
        // has nobody to tell.
        chooser->SetVisible(true);
        chooser->SetVisible(false);
        EXPECT_EQ(calls, std::vector<std::wstring>{L"closed"});
    }

    TEST_F(SkillChooserTest, AnUnusableSkillIsDimmedWithItsNote)
    {
        const SkillPtr spell = MakeSkill(5, HudTest::kSpellRow);
        // Set before the session is bound, so the entry is dimmed as it is built.
        spell->SetUsable(false);
        Actor().AddSkill(spell);
        Actor().AddSkill(MakeSkill(6, HudTest::kSpellRow));
        chooser->SetSession(session.get());
        EXPECT_FLOAT_EQ(Entry(0).GetBrightness(), 0.3f);
        EXPECT_FLOAT_EQ(Entry(0).GetSaturation(), 0.7f);
        // The note takes slot 0 and leaves slot 1 to the popup, so an entry can have both. A
        // usable skill leaves slot 0 empty, as checked below.
        EXPECT_EQ(NoteOf(Entry(0), 0), L"equip_disabled_note:[Skill can't be used with the equipped weapon(s)]");
        EXPECT_NE(Entry(0).GetAttachedControl(1), nullptr) << "and still its popup";
        EXPECT_FLOAT_EQ(Entry(1).GetBrightness(), 1.0f);
        EXPECT_EQ(Entry(1).GetAttachedControl(0), nullptr);
    }

    TEST_F(SkillChooserTest, FadesInAtEveryOpeningAndRebuildsWhileOpenKeepingTheCalls)
    {
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow));
        chooser->SetSession(session.get());
        Open();
        // Opacity rises by 4 a second: 0.125 s gives 0.5 and 0.25 s gives 1, where it stays
        // however long the next step is.
        chooser->Update(0.0f, 0.125f);
        EXPECT_FLOAT_EQ(chooser->GetOpacity(), 0.5f);
        chooser->Update(0.0f, 0.125f);
        EXPECT_FLOAT_EQ(chooser->GetOpacity(), 1.0f);
        chooser->Update(0.0f, 0.5f);
        EXPECT_FLOAT_EQ(chooser->GetOpacity(), 1.0f);
        chooser->SetVisible(false);
        EXPECT_FLOAT_EQ(chooser->GetOpacity(), 0.0f);
        // Drops the "closed" from the hiding above, so the last check sees only the calls of the
        // second opening.
        calls.clear();
        Open();
        chooser->Update(0.0f, 0.1f);
        EXPECT_FLOAT_EQ(chooser->GetOpacity(), 0.4f) << "from 0 again";

        // A new skill while open: the grid is rebuilt and a press on the new entry still chooses.
        const SkillPtr later = MakeSkill(6, HudTest::kSpellRow);
        Actor().AddSkill(later);
        AnnounceSkills();
        ASSERT_EQ(chooser->children.Size(), 4u);
        // The new skill follows skill 5 and pushes the fixed entries to 2 and 3. The callbacks
        // were set before the rebuild, so this press also proves that they outlast it.
        PressEntry(1);
        EXPECT_EQ(chosen, later);
        EXPECT_EQ(calls, (std::vector<std::wstring>{L"chosen", L"closed"}));
    }

    TEST_F(SkillChooserTest, LosingFocusToAControlOutsideHidesIt)
    {
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow));
        chooser->SetSession(session.get());
        Open();
        // A sibling of the chooser rather than a child, and far from the grid. It has to accept
        // focus, or SetFocus would have nothing to move the focus to.
        auto other = std::make_unique<UI::Controls::Standard::Frame>();
        other->acceptsFocus = true;
        other->mouseEnabled = true;
        other->SetPosition(1500.0f, 100.0f);
        other->SetSizeXY(100.0f, 100.0f);
        Show(other);
        // Focus is moved without any mouse message, so the loss of focus alone must hide the
        // chooser.
        ui->SetFocus(other.get());
        EXPECT_FALSE(chooser->IsVisible());
        EXPECT_EQ(calls, std::vector<std::wstring>{L"closed"});
        // The frame is a local and dies before the fixture does, so it has to leave the tree here.
        Top().children.Remove(other.get());
    }
}

#include "in_game_ui_fixture.h"
#include "ui/ingame/hud/skills_bar.h"

namespace
{
    struct ChooserInGameTest : InGameUiTesting::InGameUiTest
    {
        void PressOn(const UI::Controls::Element& control)
        {
            // Position and size are in the control's own units and mouse messages in pixels, so
            // the centre is multiplied by the scale: at 100 with width 80 and scale 0.5, the press
            // goes to 70.
            const UI::FloatPoint p = control.GetScreenPosition();
            const UI::FloatPoint scale = control.GetScale();
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>((p.x + control.GetWidth() / 2) * scale.x),
                                                                 static_cast<std::int32_t>((p.y + control.GetHeight() / 2) * scale.y));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
    };

    TEST_F(ChooserInGameTest, ASlotPressOpensTheChooserAboveTheBarAndTheChoiceGoesToTheServer)
    {
        DefineImage(L"Art/2DArt/UIImages/Skills/MoveOnly", 64, 64);
        DefineImage(L"Art/2DArt/UIImages/Skills/SkillClear", 64, 64);
        ui_ = Make();
        EnterWorld();
        ui_->SetSession(session.get(), &world, nullptr);
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow));
        AnnounceSkills();
        SendSkillBar({0, 0, 0, 0, 5, 0, 0, 0});
        // Empties the requests recorded so far, so that the count at the end covers just the two
        // choices.
        Requests();

        auto* chooser = ui_->GetSkillChooser();
        auto* bar = ui_->GetSkillsBar();
        ASSERT_EQ(chooser->children.Size(), 3u) << "the root binds the chooser to the player's skills";
        // Slot 4 is the one the bar message filled with skill 5. Its popup is watched while a
        // different slot, 5, is being changed.
        UI::Controls::Element* slotPopup = bar->GetSlot(4).icon->GetAttachedControl(1);
        ASSERT_NE(slotPopup, nullptr);
        PressOn(*bar->GetSlot(5).icon);
        ASSERT_TRUE(chooser->IsVisible());
        EXPECT_TRUE(chooser->HasFocus());
        EXPECT_FALSE(slotPopup->IsVisible()) << "the slots' popups keep out of the chooser's way";
        // y grows downward, so the chooser's bottom edge may touch the bar's top but not pass it.
        EXPECT_LE(chooser->GetScreenPosition().y + chooser->GetHeight(), bar->GetScreenPosition().y) << "above the bar";
        ui->Update(300);
        PressOn(*chooser->children[0]);
        EXPECT_FALSE(chooser->IsVisible());
        EXPECT_TRUE(slotPopup->IsVisible()) << "and are back once it closes";
        // GetSlot and GetSlotSkill count differently: the slot pressed as 5 is read back here as
        // 2.
        EXPECT_EQ(bar->GetSlotSkill(2), Actor().GetSkills().front());

        PressOn(*bar->GetSlot(5).icon);
        ASSERT_TRUE(chooser->IsVisible());
        PressOn(*chooser->children[2]);  // "Clear this slot"
        EXPECT_EQ(bar->GetSlotSkill(2), nullptr);
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, 32);
        // The slot comes first, numbered as for GetSlot, then the skill's id. Both are 5 here; the
        // second request, with 0 for a cleared slot, shows which is which.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{5, 5}));
        EXPECT_EQ(sent[1].id, 32);
        EXPECT_EQ(sent[1].numbers, (std::vector<std::uint64_t>{5, 0}));

        // Left open, the chooser goes with the in-game UI without calling into the bar gone before it.
        PressOn(*bar->GetSlot(3).icon);
        ASSERT_TRUE(chooser->IsVisible());
        // Destroys the UI while the chooser is visible and its callbacks are still set.
        ui_.reset();
    }
}
