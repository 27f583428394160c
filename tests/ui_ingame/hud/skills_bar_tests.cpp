// The skills bar bound to a session on the loopback instance peer: slots from the server's
// skill-bar message and the player's choice, the notes and shades of the slot states, the cost
// rule, the recharge overlay, the aura turn, the detonate button and the mouse and key lookups.
#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/hud/skills_bar.h"

namespace
{
    using UI::Controls::InGame::SkillsBar;
    using UI::Controls::InGame::SkillPtr;

    // Gives an attached label as "name:text", so one comparison covers both which note it is and
    // what it says. Place 0 holds the state notes and place 1 the popup. dynamic_cast turns a null
    // pointer or another kind of control into null, so a missing note reads as an empty string.
    std::wstring NoteOf(const UI::Controls::Element& icon, std::size_t slot = 0)
    {
        const auto* note = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(icon.GetAttachedControl(slot));
        return note != nullptr ? note->GetName() + L":" + note->GetText() : L"";
    }

    struct SkillsBarTest : HudTest::HudFixture
    {
        // The order matters: EnterWorld sets up the session, the style numbers are in place before
        // the bar is constructed, and the bar joins the tree before it is bound. A test that needs
        // images or key names sets them before calling this.
        void Bind(bool town = false)
        {
            EnterWorld(town);
            UI::Controls::AddStyleNumber(L"$skillsBarButtonSize", 50.0f);
            UI::Controls::AddStyleNumber(L"$skillsBarKeySkillsX", 200.0f);
            bar = std::make_unique<SkillsBar>();
            Top().children.Append(bar.get());
            // The unique_ptr owns the bar, so the tree must not delete it as well.
            bar->ownedByParent = false;
            bar->SetSession(session.get());
        }
        // Takes the bar out of the tree before destroying it, so Top never holds a dangling child.
        // TearDown runs before the fixture's members are destroyed, so the session still exists
        // when the bar goes.
        void TearDown() override
        {
            if (bar)
                Top().children.Remove(bar.get());
            bar.reset();
        }
        UI::Controls::Element& Icon(std::size_t k) { return *bar->GetSlot(k).icon; }
        std::unique_ptr<SkillsBar> bar;
    };

    TEST_F(SkillsBarTest, TheServersSkillBarFillsAndClearsSlots)
    {
        Bind();
        const SkillPtr spell = MakeSkill(5, HudTest::kSpellRow), other = MakeSkill(6, HudTest::kSpellRow);
        Actor().AddSkill(spell);
        Actor().AddSkill(other);
        // One message carries all eight slots in order. Id 5 appears twice, 77 is an id the actor
        // does not have, and 0 stands for an empty slot.
        SendSkillBar({5, 6, 0, 5, 77, 0, 0, 6});
        EXPECT_EQ(bar->GetSlot(0).skill, spell);
        EXPECT_EQ(bar->GetSlot(3).skill, spell) << "one id in two slots shows in both";
        EXPECT_EQ(bar->GetSlot(1).skill, other);
        EXPECT_EQ(bar->GetSlot(2).skill, nullptr) << "id 0 clears";
        EXPECT_EQ(bar->GetSlot(4).skill, nullptr) << "an id the skill list lacks clears";
        // The argument is a button value and not a slot index: 1 gives the spell although slot 1
        // holds the other skill. A value that matches no button, such as 32, gives null.
        EXPECT_EQ(bar->GetMouseSkill(1), spell);
        EXPECT_EQ(bar->GetMouseSkill(4), other);
        EXPECT_EQ(bar->GetMouseSkill(2), nullptr);
        EXPECT_EQ(bar->GetMouseSkill(32), nullptr);
        // Key slots are counted from slot 3, after the first three: 4 means slot 7, which holds
        // skill 6, and 5 would be slot 8, past the end, so it gives null.
        EXPECT_EQ(bar->GetSlotSkill(4), other);
        EXPECT_EQ(bar->GetSlotSkill(5), nullptr);

        // A new message replaces the whole bar. Slot 0 is emptied because its id is now 0, and
        // slot 1 keeps its skill because its id is sent again.
        SendSkillBar({0, 6, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(bar->GetSlot(0).skill, nullptr);
        EXPECT_EQ(bar->GetSlot(1).skill, other);
    }

    TEST_F(SkillsBarTest, ASlotsPopupDescribesItsSkillOnceHovered)
    {
        Bind();
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow, {{6, 3}}));
        SendSkillBar({0, 0, 0, 5, 0, 0, 0, 0});
        auto* popup = dynamic_cast<UI::Controls::InGame::SkillPopup*>(Icon(3).GetAttachedControl(1));
        ASSERT_NE(popup, nullptr);
        // The name is filled in as soon as the slot has its skill, but the stat lines wait until
        // the popup is shown, so unhovered slots cost no description work.
        EXPECT_TRUE(popup->IsRefreshPending());
        EXPECT_FLOAT_EQ(popup->GetWidth(), 920.0f);
        EXPECT_EQ(popup->GetBorderPosition(), 1) << "outside";
        EXPECT_TRUE(popup->AreStatsDirty()) << "nothing built before it is shown";
        EXPECT_EQ(popup->GetNameLabel()->GetText(), L"Spark");

        // Ten pixels in from the icon's corner is enough to hover it. The popup is only checked
        // after the UI has had a frame following the move.
        const UI::FloatPoint p = Icon(3).GetScreenPosition();
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                Platform::MakePointParam(static_cast<std::int32_t>(p.x) + 10, static_cast<std::int32_t>(p.y) + 10));
        ui->Update(16);
        EXPECT_FALSE(popup->IsRefreshPending());
        EXPECT_FALSE(popup->AreStatsDirty());
        ASSERT_EQ(popup->GetSingleLines().size(), 1u);
        // The line comes from the stat given to MakeSkill above, id 6 with value 3.
        EXPECT_EQ(popup->GetSingleLines()[0]->GetText(), L"Own 3");
    }

    TEST_F(SkillsBarTest, InATownEveryChildHasOneNoteAndSkillsAreGreyed)
    {
        Bind(true);
        // The same session is bound a second time on purpose: binding again must not leave a child
        // with a second town note.
        bar->SetSession(session.get());
        // The eight slots and one more child, which carries the town note as well.
        ASSERT_EQ(bar->children.Size(), 9u);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(NoteOf(*bar->children[i]), L"disabled_note:[Skills disabled in town]") << i;
        EXPECT_TRUE(bar->IsInTown());

        // A skill in the slot keeps the town note and is greyed whatever its cost; clearing a slot
        // takes its town note with it.
        const SkillPtr spell = MakeSkill(5, HudTest::kSpellRow);
        Actor().AddSkill(spell);
        // Two messages are needed: the first fills slot 1 and the second empties it, so slot 1
        // goes from filled to empty while slot 2 was never filled. Only the slot that was cleared
        // loses its note.
        SendSkillBar({5, 5, 0, 0, 0, 0, 0, 0});
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(NoteOf(Icon(1)), L"");
        EXPECT_EQ(NoteOf(Icon(2)), L"disabled_note:[Skills disabled in town]") << "a slot that stayed empty keeps its note";
        // Town grey has values of its own: no saturation at all and brightness 0.66, against 0.7
        // and 0.58 for a skill that cannot be used.
        EXPECT_FLOAT_EQ(Icon(0).GetBrightness(), 0.66f);
        EXPECT_FLOAT_EQ(Icon(0).GetSaturation(), 0.0f);
        EXPECT_EQ(NoteOf(Icon(0)), L"disabled_note:[Skills disabled in town]");

        // Leaving the town takes every town note away.
        world.SetTown(false);
        // Binding the session again makes the bar take up the changed town flag. The skill in slot
        // 0 then returns to full brightness.
        bar->SetSession(session.get());
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(NoteOf(*bar->children[i]), L"") << i;
        EXPECT_FLOAT_EQ(Icon(0).GetBrightness(), 1.0f);
    }

    TEST_F(SkillsBarTest, UnusableSkillsAreDimmedWithTheirNote)
    {
        Bind();
        const SkillPtr weapons = MakeSkill(5, HudTest::kSpellRow);
        weapons->SetUsable(false);
        const SkillPtr expensive = MakeSkill(6, HudTest::kReserveRow);  // reserves: cost 20
        // Stat 869 makes the skill cost life instead of mana.
        const SkillPtr lifePaid = MakeSkill(7, HudTest::kSpellRow, {{869, 1}});
        for (const SkillPtr& s : {weapons, expensive, lifePaid})
            Actor().AddSkill(s);
        // Life is 5 of 100 and mana 15 of 100. The reserving skill needs 20 mana and the life-paid
        // one 10 life, so each falls short in its own pool.
        SetPools(*hero, 5, 100, 15, 100);
        Life().Update(0.0f);
        SendSkillBar({5, 6, 7, 0, 0, 0, 0, 0});
        EXPECT_EQ(NoteOf(Icon(0)), L"equip_disabled_note:[Skill can't be used with the equipped weapon(s)]");
        EXPECT_EQ(NoteOf(Icon(1)), L"insufficient_mana:[Not enough mana]");
        EXPECT_EQ(NoteOf(Icon(2)), L"insufficient_mana:[Not enough life]") << "life 5 is short of 10 although mana is 15";
        // All three reasons dim the icon in the same way; only the note tells them apart.
        for (std::size_t k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(Icon(k).GetBrightness(), 0.58f) << k;
            EXPECT_FLOAT_EQ(Icon(k).GetSaturation(), 0.7f) << k;
        }
        // Enough mana and life: the cost notes go, the weapon note stays.
        SetPools(*hero, 100, 100, 100, 100);
        // No skill-bar message follows the new pools, so the bar has to judge its slots again from
        // the change of life and mana alone.
        Life().Update(0.0f);
        EXPECT_EQ(NoteOf(Icon(1)), L"");
        EXPECT_EQ(NoteOf(Icon(2)), L"");
        EXPECT_FLOAT_EQ(Icon(1).GetBrightness(), 1.0f);
        EXPECT_EQ(NoteOf(Icon(0)), L"equip_disabled_note:[Skill can't be used with the equipped weapon(s)]");
        EXPECT_FLOAT_EQ(Icon(0).GetBrightness(), 0.58f);
    }

    TEST_F(SkillsBarTest, CostRuleOfPercentagesAndReductions)
    {
        Bind();
        // Each row gives a skill's stats and the cost they must lead to. 249 is the mana maximum,
        // and 248 the life maximum that 869 switches to, so its 95 counts and the 1000 mana does
        // not. Ten percent of 95 is 9.5, cut to 9. Stat 796 then changes that by a percentage
        // which is cut as well: -30 takes off 2 of 2.7 and leaves 7, +50 adds 4 of 4.5 and gives
        // 13. At -250 the cost stops at 0. Two billion times ten does not fit in 32 bits, so the
        // product needs a wider type.
        struct Case
        {
            std::vector<std::pair<int, int>> stats;
            std::int32_t cost;
        };
        // A percentage-cost skill (base 10) on a pool maximum of 95.
        for (const Case& c : std::vector<Case>{{{{249, 95}}, 9}, {{{249, 95}, {796, -30}}, 7}, {{{249, 95}, {796, -100}}, 0},
                                              {{{249, 95}, {796, -250}}, 0}, {{{249, 95}, {796, 50}}, 13},
                                              {{{869, 1}, {248, 95}, {249, 1000}}, 9}, {{{249, 2000000000}}, 200000000}})
            EXPECT_EQ(SkillsBar::ComputeCost(*MakeSkill(5, HudTest::kPercentRow, c.stats)), c.cost);
        EXPECT_EQ(SkillsBar::ComputeCost(*MakeSkill(5, HudTest::kReserveRow, {{796, -100}})), 20) << "a reservation reads 871, not 796";
        // Half of the reservation's 20 is taken off by its own stat.
        EXPECT_EQ(SkillsBar::ComputeCost(*MakeSkill(5, HudTest::kReserveRow, {{871, -50}})), 10);
    }

    TEST_F(SkillsBarTest, MoveShowsItsOwnImageAndNote)
    {
        // The image is defined before the bar exists and before the skill arrives, so the slot can
        // find it when Move is placed.
        DefineImage(L"Art/2DArt/UIImages/Skills/MoveOnly", 64, 64);
        Bind();
        const SkillPtr move = MakeAction(9, "Move");
        Actor().AddSkill(move);
        SendSkillBar({9, 0, 0, 0, 0, 0, 0, 0});
        auto* icon = bar->GetSlot(0).icon;
        const auto moveOnly = UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Skills/MoveOnly");
        ASSERT_NE(moveOnly, nullptr);
        EXPECT_EQ(icon->GetBackground(), moveOnly);
        // An ordinary skill has a SkillPopup in this place, but Move gets a plain label with fixed
        // text.
        const auto* popup = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(icon->GetAttachedControl(1));
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->GetText(), L"Move only");
        EXPECT_FLOAT_EQ(icon->GetBrightness(), 1.0f);
    }

    TEST_F(SkillsBarTest, RechargeOverlayShadesAndCount)
    {
        // Three uses, two of them recharging (the last comes back in 1,250 ms of 1,000 ms each).
        const SkillPtr three = MakeSkill(5, HudTest::kThreeUsesRow);
        const std::uint32_t ready = three->GetReadyTime();
        // With 1,250 ms to go at 1,000 ms a use, one whole use and part of another are missing, so
        // two are recharging. The current one has 250 ms left, a quarter, so the sweep has covered
        // three quarters of the circle.
        auto r = SkillsBar::ComputeRecharge(*three, ready - 1250);
        EXPECT_EQ(r.recharging, 2);
        EXPECT_EQ(r.sweptAlpha, 128u);
        EXPECT_EQ(r.restAlpha, 181u);
        EXPECT_NEAR(r.sweep, (1.0f - 0.25f) * 6.2831855f, 1e-5f);
        // The ready time is now 10 ms in the past. Ticks are unsigned, so a plain subtraction
        // would wrap to about four billion milliseconds and show every use as recharging.
        r = SkillsBar::ComputeRecharge(*three, ready + 10);
        EXPECT_EQ(r.recharging, 0) << "all uses back";
        EXPECT_EQ(r.restAlpha, 0u) << "invisible with no use recharging";
        EXPECT_FLOAT_EQ(r.sweep, 6.2831855f);
        const SkillPtr one = MakeSkill(6, HudTest::kOneUseRow);
        // Half a second before its only use returns, the swept part is already clear, while the
        // rest is darker than with several uses: 235 against 181.
        r = SkillsBar::ComputeRecharge(*one, one->GetReadyTime() - 500);
        EXPECT_EQ(r.recharging, 1);
        EXPECT_EQ(r.sweptAlpha, 0u) << "with one use the swept part is clear";
        EXPECT_EQ(r.restAlpha, 235u);
        // A recharge time of 0 counts no use recharging (and divides nothing by it).
        const SkillPtr broken = MakeSkill(7, HudTest::kNoCooldownRow);
        r = SkillsBar::ComputeRecharge(*broken, broken->GetReadyTime() - 5000);
        EXPECT_EQ(r.recharging, 0);
        EXPECT_EQ(r.restAlpha, 0u);

        // Drawn: both shades reach the device, with the count "1" for three uses.
        Bind();
        Actor().AddSkill(three);
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        // Sets the fixture's clock to the moment of the first case above, so the drawing should
        // show the same two shades.
        ticks = ready - 1250;
        BeginDraws();
        bar->DrawOverlay(Context());
        // The batch holds its shapes back until it is flushed, so the device is only inspected
        // after this.
        UI::Renderer2D::Get().batch.Flush();
        bool swept = false, rest = false;
        for (const auto& draw : device.draws)
        {
            // A colour can reach the device as a draw's own constant or on its vertices, depending
            // on the path taken, so both are gathered before looking for the shades.
            std::vector<std::uint32_t> colours = draw.userColours;
            for (const auto& v : draw.vertices)
                colours.push_back(v.colour);
            for (std::uint32_t colour : colours)
            {
                // The immediate path turns the colour to linear; the alpha stays.
                swept |= colour == 0x80000000u;
                // Black with alpha 0xB5 is the 181 of the unswept rest; 0x80 is the 128 of the
                // swept part.
                rest |= colour == 0xB5000000u;
            }
        }
        EndDraws();
        EXPECT_TRUE(swept);
        EXPECT_TRUE(rest);

        // Stored uses that recharge in no time are said once, however many frames draw them.
        HudTest::WarningLog log;
        // The skill without a recharge time takes over slot 0. The log is opened just before this,
        // so it holds only what these frames say.
        Actor().AddSkill(broken);
        SendSkillBar({7, 0, 0, 0, 0, 0, 0, 0});
        BeginDraws();
        for (int frame = 0; frame < 3; ++frame)
            bar->DrawOverlay(Context());
        UI::Renderer2D::Get().batch.Flush();
        EndDraws();
        EXPECT_EQ(log.lines.size(), 1u);
    }

    TEST_F(SkillsBarTest, ARechargeSweepCoversItsIconWhateverSizeTheIconTakesBetweenDraws)
    {
        Bind();
        const SkillPtr three = MakeSkill(5, HudTest::kThreeUsesRow);
        Actor().AddSkill(three);
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        // The same moment as in the test above, with two of three uses recharging, so both shades
        // are visible and can be measured.
        ticks = three->GetReadyTime() - 1250;
        // The extent of the sweep's two shades as drawn.
        const auto shaded = [&] {
            BeginDraws();
            bar->DrawOverlay(Context());
            UI::Renderer2D::Get().batch.Flush();
            // Starts inside out, so the first matching vertex sets all four sides. If no shade
            // were drawn, the extent would stay at these values and fail the checks.
            UI::FloatRect extent{1e9f, 1e9f, -1e9f, -1e9f};
            // Only untextured vertices in one of the two shade colours count, which keeps the
            // icon's picture and the count's text out of the measurement.
            for (const auto& draw : device.draws)
                for (const auto& v : draw.vertices)
                    if (v.untextured == 1.0f && (v.colour == 0x80000000u || v.colour == 0xB5000000u))
                        extent = {std::min(extent.left, v.x), std::min(extent.top, v.y), std::max(extent.right, v.x), std::max(extent.bottom, v.y)};
            EndDraws();
            return extent;
        };
        // A square, a wide and a tall size are drawn in turn on the same bar, so a sweep shape
        // kept from an earlier size would fail.
        for (const UI::FloatSize size : {UI::FloatSize{50.0f, 50.0f}, UI::FloatSize{80.0f, 60.0f}, UI::FloatSize{30.0f, 70.0f}})
        {
            Icon(0).SetSizeXY(size.width, size.height);
            const UI::FloatRect extent = shaded();
            // Snapped to pixel centres: the whole icon, half a pixel up and left.
            const UI::FloatPoint p = Icon(0).GetPosition();
            EXPECT_FLOAT_EQ(extent.left, p.x - 0.5f) << size.width << " x " << size.height;
            EXPECT_FLOAT_EQ(extent.top, p.y - 0.5f) << size.width << " x " << size.height;
            EXPECT_FLOAT_EQ(extent.right, p.x + size.width - 0.5f) << size.width << " x " << size.height;
            EXPECT_FLOAT_EQ(extent.bottom, p.y + size.height - 0.5f) << size.width << " x " << size.height;
        }
    }

    TEST_F(SkillsBarTest, AuraTurnsHalfWayInHalfASecondAndNeverReaches360)
    {
        Bind();
        // The aura turns 360 degrees a second, and the angle is cut to whole degrees. After 0.9999
        // s it stands at 359.96, which reads 359; another 0.0028 s brings it to 360.97, which
        // wraps to 0.97 and reads 0.
        bar->Update(0.0f, 0.5f);
        EXPECT_EQ(bar->GetAuraAngle(), 180u);
        bar->Update(0.0f, 0.4999f);
        EXPECT_EQ(bar->GetAuraAngle(), 359u);
        bar->Update(0.0f, 0.0028f);
        EXPECT_EQ(bar->GetAuraAngle(), 0u);
        // NaN added to the angle would stay there for good, as each later sum would be NaN too, so
        // such a frame has to be ignored.
        bar->Update(0.0f, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(bar->GetAuraAngle(), 0u) << "a broken frame time leaves the angle";
    }

    TEST_F(SkillsBarTest, ChoosingASkillShowsItAtOnceAndSendsTheSlot)
    {
        Bind();
        const SkillPtr spell = MakeSkill(5, HudTest::kSpellRow);
        Actor().AddSkill(spell);
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        UI::Controls::InGame::SkillChooser chooser;
        // The chooser lives on the stack, so the tree must not delete it. It is unbound and taken
        // out of the tree at the end of the test, before it goes out of scope.
        chooser.ownedByParent = false;
        chooser.SetPosition(102.0f, 1382.0f);
        chooser.SetVisible(false);
        Top().children.Append(&chooser);
        chooser.SetSession(session.get());
        bar->SetSkillChooser(&chooser);
        UI::Controls::Element& popup = *Icon(0).GetAttachedControl(1);
        // Presses and releases through the UI root, on a control's centre.
        const auto pressOn = [this](const UI::Controls::Element& control, std::uint32_t down = Platform::Message::kLeftButtonDown,
                                    std::uint32_t up = Platform::Message::kLeftButtonUp) {
            // Positions are in screen pixels, taken from the control's centre. The pointer moves
            // there first, so the press lands on a control that is already under it.
            const UI::FloatPoint p = control.GetScreenPosition();
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(p.x + control.GetWidth() / 2),
                                                                 static_cast<std::int32_t>(p.y + control.GetHeight() / 2));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            // The second argument says which buttons are held, as in a real window message: 1 for
            // the left button, 2 for the right and 0 on release.
            ui->HandleWindowMessage(nullptr, down, down == Platform::Message::kLeftButtonDown ? 1 : 2, at);
            ui->HandleWindowMessage(nullptr, up, 0, at);
        };

        pressOn(Icon(4), Platform::Message::kRightButtonDown, Platform::Message::kRightButtonUp);
        EXPECT_FALSE(chooser.IsVisible()) << "only the left button opens the chooser";
        pressOn(Icon(4));
        EXPECT_TRUE(chooser.IsVisible());
        EXPECT_FALSE(popup.IsVisible()) << "the slots' popups keep out of the chooser's way";
        ASSERT_EQ(chooser.children.Size(), 3u);
        pressOn(*chooser.children[0]);
        // Slot 4 is the second key slot, hence index 1 here. No skill-bar message has come back,
        // so the choice must show without waiting for the server.
        EXPECT_EQ(bar->GetSlotSkill(1), spell);
        EXPECT_FALSE(chooser.IsVisible());
        EXPECT_TRUE(popup.IsVisible()) << "and are back once it closes";

        // Slot 1 is already empty; clearing it is sent all the same.
        pressOn(Icon(1));
        pressOn(*chooser.children[2]);  // "Clear this slot"
        EXPECT_EQ(bar->GetSlot(1).skill, nullptr);
        // Requests hands over what was sent since it was last called. Each choice is one message
        // with the slot first and the skill id after it: 4 and 5 for the spell, 1 and 0 for the
        // cleared slot.
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, 32);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{4, 5}));
        EXPECT_EQ(sent[1].numbers, (std::vector<std::uint64_t>{1, 0}));

        // Unbound, a choice changes the slot and sends nothing.
        bar->SetSession(nullptr);
        pressOn(Icon(0));
        pressOn(*chooser.children[0]);
        EXPECT_TRUE(Requests().empty());
        chooser.SetSession(nullptr);
        Top().children.Remove(&chooser);
    }

    TEST_F(SkillsBarTest, DetonateButtonFollowsTheActorAndUsesTheMineSkillOnThePlayer)
    {
        Bind();
        Actor().AddSkill(MakeAction(12, "DetonateMines"));
        auto* button = bar->GetDetonateButton();
        EXPECT_FALSE(button->IsVisible());
        // The button sits above the bar's top edge: its own height up, plus a gap of 26.
        EXPECT_FLOAT_EQ(button->GetPosition().y, -button->GetHeight() - 26.0f);
        const auto* tip = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(button->GetAttachedControl(1));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->GetText(), L"Detonate all the Remote Mines you have placed.");

        // The replicated flag word with bit 8 set (least significant byte first).
        GameTest::StreamPair pair;
        // The first four bytes read as 0x00000100, which is bit 8 alone. The zeros after them fill
        // the remaining fields that the actor reads.
        pair.Feed({0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
        Actor().ReadChanges(*pair.stream);
        EXPECT_TRUE(button->IsVisible());
        EXPECT_TRUE(button->IsEnabled());
        // Raises the event directly, so the test does not depend on where the button lies on the
        // screen.
        button->Click.Raise(button);
        const auto sent = Requests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].id, 13) << "a skill on the player's own object";
        EXPECT_EQ(sent[0].numbers[0], hero->GetId());

        // Without the mine skill the button asks for nothing: not for skill 0, which the session
        // takes for the basic attack (here on the player itself), and the player has not acted.
        struct Acted
        {
            void Heard() { ++count; }
            int count = 0;
        } acted;
        // The session keeps a pointer to this local object, so it is unsubscribed before the test
        // ends.
        session->SkillUsed.Subscribe(&acted, &Acted::Heard);
        // With a basic attack available, a request for skill 0 would have something to fall back
        // on and would be noticed. The silence checked below therefore comes from the button
        // itself.
        Actor().AddSkill(MakeAction(13, "Melee"));
        Actor().RemoveSkill(12);
        // The button is still enabled, so a disabled button cannot be the reason that nothing is
        // sent.
        ASSERT_TRUE(button->IsEnabled());
        button->Click.Raise(button);
        session->SkillUsed.Unsubscribe(&acted, &Acted::Heard);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(acted.count, 0);
    }

    TEST_F(SkillsBarTest, KeyTextsComeFromTheBoundKeys)
    {
        // Keys are listed by action number: 5 to 9 are the five key slots in order and 12 is the
        // detonate button. They are set before Bind, so the bar finds them when it first reads its
        // texts.
        keyNames = {{5, L"Q"}, {6, L"W"}, {7, L"E"}, {8, L"R"}, {9, L"T"}, {12, L"D"}};
        Bind();
        bar->RefreshDetonateKeyText();
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(bar->GetKeyText(i), std::wstring(1, L"QWERT"[i]));
        EXPECT_EQ(bar->GetDetonateKeyText(), L"D");
        // Slot 0 reads its text from action 5, so removing that entry leaves the refresh with
        // nothing to show.
        keyNames.erase(5);
        bar->RefreshKeyText(0);
        EXPECT_EQ(bar->GetKeyText(0), L"Q") << "an action without a key keeps its text";
    }
}
