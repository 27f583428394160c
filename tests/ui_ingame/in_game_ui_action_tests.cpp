// The in-game UI's action keys, driven by key messages through the UI root as the window sends
// them: each action at its default key, the claiming order, tooltips, modifiers, and rebinding on a
// settings change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "in_game_ui_fixture.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "chat_test_support.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/hud/minimap_view.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/world/world_panel.h"
#include "utility/string_conversion.h"

namespace
{
    using UI::Controls::InGame::InGameSettingsStore;
    namespace Message = Platform::Message;

    // The fixture plays the part of the window: `ui` is the UI root that takes the messages, and
    // `ui_` is the in-game UI a test builds with Make(). The base fixture has already put the
    // default keys into `settings`, so a test that changes a key before Make() checks how the
    // bindings are first claimed, and one that changes it afterwards checks rebinding. Tests that
    // use skills or read what is sent enter the world and set the session first.
    struct ActionKeyTest : InGameUiTest
    {
        // The keyboard state outlives a single test, so it is emptied on both sides; otherwise a
        // modifier left by HoldModifiers would change what Enter does in the next test.
        ActionKeyTest() { Platform::GetKeyboardState().Set({}); }
        ~ActionKeyTest() override { Platform::GetKeyboardState().Set({}); }

        // A key as the window sends it: down, the character a typing key makes, up.
        void Down(std::int32_t code)
        {
            // Windows reports Alt (18) as a system key, 0x0104 down and 0x0105 up, and other keys
            // as ordinary key messages. Sending Alt as kKeyDown would test a message the window
            // does not produce for it.
            ui->HandleWindowMessage(nullptr, code == 18 ? 0x0104u : Message::kKeyDown, static_cast<Platform::WParam>(code), 0);
            // Key codes for letters are the upper-case characters, while typing without Shift
            // makes lower-case ones, so 'A' (65) is followed by the character 97. Digits, Enter
            // and Space use the same number for key and character.
            if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
                ui->HandleWindowMessage(nullptr, Message::kChar, static_cast<Platform::WParam>(code >= 'A' && code <= 'Z' ? code + 32 : code), 0);
            else if (code == 13 || code == 32)
                ui->HandleWindowMessage(nullptr, Message::kChar, static_cast<Platform::WParam>(code), 0);
        }
        void Up(std::int32_t code) { ui->HandleWindowMessage(nullptr, code == 18 ? 0x0105u : Message::kKeyUp, static_cast<Platform::WParam>(code), 0); }
        void Press(std::int32_t code)
        {
            Down(code);
            Up(code);
        }
        // Sets the polled state only and sends no message. The high bit, 0x80, marks a key as
        // down, as in the Win32 key array. The whole array is replaced, so a call with two false
        // arguments also releases what an earlier call held.
        static void HoldModifiers(bool shift, bool control)
        {
            Platform::KeyboardState::Keys keys{};
            keys[16] = shift ? 0x80 : 0;
            keys[17] = control ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }
        std::wstring Tooltip(const wchar_t* button)
        {
            auto* tip = dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(ui_->GetHudButton(button)->GetAttachedControl(1));
            return tip != nullptr ? tip->GetText() : L"<none>";
        }
    };

    TEST_F(ActionKeyTest, EveryActionRunsAtItsDefaultKey)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        EnterWorld();
        u.SetSession(session.get(), &world, nullptr);
        std::vector<std::wstring> hooks;
        // Each hook writes a line of text into one shared list, so a comparison checks the calls,
        // their arguments and their order together, and an unexpected extra call fails too.
        u.stateHooks.useSkill = [&](std::uint32_t code, std::uint32_t index, std::shared_ptr<InGameUI::BoundSkill> skill) {
            hooks.push_back(L"skill " + std::to_wstring(code) + L" " + std::to_wstring(index) + L" " + std::to_wstring(skill->id));
        };
        u.stateHooks.attackInPlace = [&] { hooks.push_back(L"attack"); };
        u.stateHooks.setCorpseTargeting = [&](bool on) { hooks.push_back(on ? L"corpses on" : L"corpses off"); };
        u.stateHooks.setZoomSpeed = [&](float speed) { hooks.push_back(L"zoom " + std::to_wstring(speed)); };
        u.stateHooks.takeScreenshot = [&] {
            hooks.push_back(L"screenshot");
            return true;
        };
        // The skill keys use what the server put in the skills bar's key slots.
        for (std::uint16_t id = 100; id < 105; ++id)
            Actor().AddSkill(MakeSkill(id, HudTest::kSpellRow));
        // The first three entries belong to mouse buttons and stay empty here; the next five
        // belong to Q, W, E, R and T. Q therefore finds 100 and T finds 104, and the index passed
        // to the hook is the action's own number, 5 for Q and 9 for T.
        SendSkillBar({0, 0, 0, 100, 101, 102, 103, 104});

        // Hooks of the in-game state, with what each press (and release) asked.
        struct HookCase
        {
            std::int32_t code;
            std::vector<std::wstring> expected;
        };
        // The lists cover press and release together. Zoom starts on the way down and is set to 0
        // on the way up, and under the default setting A asks for corpses on both times. The zoom
        // texts have six decimals because std::to_wstring formats a float that way.
        for (const HookCase& c : std::initializer_list<HookCase>{{'Q', {L"skill 32 5 100"}},
                                                                 {'T', {L"skill 32 9 104"}},
                                                                 {16, {L"attack"}},
                                                                 {'A', {L"corpses on", L"corpses on"}},
                                                                 {33, {L"zoom -0.750000", L"zoom 0.000000"}},
                                                                 {34, {L"zoom 0.750000", L"zoom 0.000000"}},
                                                                 {119, {L"screenshot"}}})
        {
            hooks.clear();
            Press(c.code);
            EXPECT_EQ(hooks, c.expected) << c.code;
        }
        // The screenshot key is last in the table, so its message is still the newest chat line
        // here.
        EXPECT_EQ(ChatTesting::LastText(*u.GetChatWindow()), L"Screenshot saved.");
        EXPECT_EQ(ChatTesting::LastChannel(*u.GetChatWindow()), 1);
        // A shot that was not saved claims nothing.
        u.stateHooks.takeScreenshot = [] { return false; };
        const std::size_t linesBefore = ChatTesting::LineCount(*u.GetChatWindow());
        Press(119);
        EXPECT_EQ(ChatTesting::LineCount(*u.GetChatWindow()), linesBefore);
        // With "corpse_targeting" = "key", letting the key go turns corpses off.
        settings.Set(&InGameSettingsStore::Values::corpseTargetingByKey, true, L"corpse_targeting");
        hooks.clear();
        Press('A');
        EXPECT_EQ(hooks, (std::vector<std::wstring>{L"corpses on", L"corpses off"}));

        // Panel keys toggle their panels.
        struct PanelCase
        {
            std::int32_t code;
            UI::Controls::Element* panel;
        };
        // Each panel is closed again before the next one is tried, so no row depends on a panel
        // left open by the row before.
        for (const PanelCase& c : std::initializer_list<PanelCase>{{'O', u.GetOptionsPanel()},
                                                                   {'C', u.GetCharacterPanel()},
                                                                   {'S', u.GetSocialPanel()},
                                                                   {'I', u.GetInventoryPanel()},
                                                                   {'U', u.GetWorldPanel()},
                                                                   {'P', u.GetPassiveSkillScreen()},
                                                                   {'M', u.GetMicrotransactionPanel()}})
        {
            Press(c.code);
            EXPECT_TRUE(c.panel->IsVisible()) << c.code;
            Press(c.code);
            EXPECT_FALSE(c.panel->IsVisible()) << c.code;
        }
        // "open_ladder_panel" has no record: L is not bound at all.
        EXPECT_EQ(ui->keyBindings.count('L'), 0u);

        // Tab opens the map; Space closes it when no panel is open, else closes the panels.
        Press(9);
        EXPECT_TRUE(u.GetMapFrame()->bigView->IsVisible());
        // No side panel is open at this point, so Space falls through to the map. The later Space
        // finds panels on both sides and closes those instead.
        Press(32);
        EXPECT_FALSE(u.GetMapFrame()->bigView->IsVisible());
        Press('C');
        Press('I');
        // Without this check the null results after Space could also mean that the panels had
        // never opened.
        ASSERT_NE(u.GetLeftPanel(), nullptr);
        Press(32);
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
        EXPECT_EQ(u.GetRightPanel(), nullptr);

        // Highlight while Alt is held; Z flips "always_highlight" and saves at once.
        Down(18);
        EXPECT_TRUE(u.GetWorldLabels()->IsHighlighted());
        Up(18);
        EXPECT_FALSE(u.GetWorldLabels()->IsHighlighted());
        Press('Z');
        EXPECT_TRUE(settings.GetAlwaysHighlight());
        EXPECT_TRUE(u.GetWorldLabels()->IsHighlighted());
        // The key handler saves on its own here: this first Z makes one save and the next Z a
        // second.
        EXPECT_EQ(settings.saves, 1);
        Press('Z');
        EXPECT_FALSE(u.GetWorldLabels()->IsHighlighted());
        // With the options panel open, the panel saves its own changes.
        Press('O');
        Press('Z');
        // The count stays at 2: the two earlier presses saved, and this third one, made with the
        // options panel open, did not.
        EXPECT_EQ(settings.saves, 2);

        // Enter opens the chat input; Enter again submits the line, which goes to the server once.
        u.GetChatWindow()->CloseInput();
        // A press also delivers the character 13 after the key down. The input must still be open
        // afterwards, so that trailing character must not submit the line it has just opened.
        Press(13);
        EXPECT_TRUE(u.GetChatWindow()->IsInputOpen());
        // Drops what earlier steps sent, so that the count below belongs to the second Enter
        // alone.
        Requests();
        u.GetChatWindow()->GetInput().SetText(L"#hello");
        Press(13);
        EXPECT_FALSE(u.GetChatWindow()->IsInputOpen());
        const auto chatSent = Requests();
        ASSERT_EQ(chatSent.size(), 1u);
        // The whole message is compared: the writer's 4, the line with its leading '#' kept, then
        // a zero byte.
        EXPECT_EQ(chatSent[0].bytes, std::vector<std::uint8_t>(Peers::InstanceWriter(4).String(L"#hello").U8(0).bytes));

        // Weapon swap with an empty second set: the hint, nothing sent; with the inventory open it sends.
        Requests();
        Press('X');
        EXPECT_EQ(ChatTesting::LastText(*u.GetChatWindow()), L"Set up a second weapon set in your inventory to use weapon swap");
        EXPECT_EQ(ChatTesting::LastChannel(*u.GetChatWindow()), 0);
        EXPECT_TRUE(Requests().empty());
        Press('I');
        // The same key with the second set still empty; only the open inventory differs from the
        // press before, and that turns the hint into a request.
        Press('X');
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 96);
    }

    TEST_F(ActionKeyTest, SkillKeysAndMouseButtonsUseTheSkillsBarSlots)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        EXPECT_EQ(u.GetMouseSkill(1), nullptr) << "nothing before a session";
        EnterWorld();
        u.SetSession(session.get(), &world, nullptr);
        std::vector<std::uint16_t> used;
        u.stateHooks.useSkill = [&](std::uint32_t, std::uint32_t, std::shared_ptr<InGameUI::BoundSkill> skill) { used.push_back(skill->id); };
        // The pairs are a stat and its value. For this skill they must come out as a life cost, a
        // deployed skill and a cost reduction of -20, the value of the third pair.
        Actor().AddSkill(MakeSkill(7, HudTest::kSpellRow, {{869, 1}, {884, 1}, {796, -20}}));
        Actor().AddSkill(MakeSkill(8, HudTest::kReserveRow, {{871, -30}}));
        Actor().AddSkill(MakeSkill(9, HudTest::kPercentRow, {{249, 25}, {248, 40}}));
        // Unlike the three skills above, this entry is a plain action, which must still be
        // bindable while reporting that it has no skill data.
        Actor().AddSkill(MakeAction(10, "Move"));
        // The entries by position: 7, 8 and 9 are on the mouse, Q is clear, W repeats skill 9, E
        // and R are clear, and T holds the move action. Repeating 9 shows that one skill may sit
        // in two slots.
        SendSkillBar({7, 8, 9, 0, 9, 0, 0, 10});

        struct MouseCase
        {
            std::uint32_t button;
            std::uint16_t id;
        };
        // Button values are not slot positions: 1 reads the first slot, 4 the second and 2 the
        // third.
        for (const MouseCase& c : {MouseCase{1, 7}, MouseCase{4, 8}, MouseCase{2, 9}})
        {
            const auto skill = u.GetMouseSkill(c.button);
            ASSERT_NE(skill, nullptr) << c.button;
            EXPECT_EQ(skill->id, c.id) << c.button;
        }
        // A button value with no slot behind it gives null even though the bar is filled.
        EXPECT_EQ(u.GetMouseSkill(32), nullptr);

        // What the world input needs of each skill comes from its stats and active-skill types.
        const auto paidWithLife = u.GetMouseSkill(1);
        EXPECT_TRUE(paidWithLife->hasData);
        EXPECT_TRUE(paidWithLife->lifeCost);
        EXPECT_TRUE(paidWithLife->deployed);
        EXPECT_EQ(paidWithLife->costReduction, -20);
        EXPECT_FALSE(paidWithLife->reservation);
        EXPECT_FALSE(paidWithLife->percentageCost);
        // The flags are checked in both directions: this skill must show its reservation and must
        // not pick up the life cost or deployed flag of the skill before it.
        const auto aura = u.GetMouseSkill(4);
        EXPECT_TRUE(aura->reservation);
        EXPECT_EQ(aura->reservationReduction, -30);
        EXPECT_FALSE(aura->lifeCost);
        EXPECT_FALSE(aura->deployed);
        const auto percent = u.GetMouseSkill(2);
        EXPECT_TRUE(percent->percentageCost);
        EXPECT_EQ(percent->manaPercent, 25);
        EXPECT_EQ(percent->lifePercent, 40);
        // Key skills count from zero after the three mouse slots, so 4 is position 7 in the bar,
        // the move action with id 10.
        const auto move = u.GetKeySkill(4);
        ASSERT_NE(move, nullptr);
        EXPECT_FALSE(move->hasData);

        // A clear key slot does nothing; a filled one passes its skill.
        Press('Q');
        Press('W');
        // Q was pressed first, so a single 9 proves that the clear slot made no call at all, not
        // even one with a null skill, which the hook would dereference.
        EXPECT_EQ(used, (std::vector<std::uint16_t>{9}));

        // The server's next assignment is used at once, and a cleared slot stops the key.
        SendSkillBar({0, 0, 0, 8, 0, 0, 0, 0});
        used.clear();
        Press('Q');
        Press('W');
        // Both keys have changed roles: Q now finds 8 in position 3, and W finds the 0 that
        // replaced skill 9.
        EXPECT_EQ(used, (std::vector<std::uint16_t>{8}));
        // The assignment replaces the whole bar, mouse slots included.
        EXPECT_EQ(u.GetMouseSkill(1), nullptr);
    }

    TEST_F(ActionKeyTest, ChatChannelsFollowTheModifiersHeld)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        // Opened so that the check after the loop can show that opening the chat hides it.
        u.GetInstanceManager()->SetVisible(true);
        struct Case
        {
            bool shift, control;
            std::int32_t channel;
        };
        // The order of the cases matters. Control alone selects 3, and the last case, with nothing
        // held, must still show 3; placed first, it would only show the starting channel. The case
        // with both held must give 2, not the result of either modifier alone.
        for (const Case& c : {Case{true, true, 2}, Case{true, false, 1}, Case{false, true, 3}, Case{false, false, 3}})
        {
            u.GetChatWindow()->CloseInput();
            // Set before the press, because the modifiers are taken from the keyboard state when
            // Enter is handled, and Press sends no Shift or Control message.
            HoldModifiers(c.shift, c.control);
            Press(13);
            EXPECT_TRUE(u.GetChatWindow()->IsInputOpen());
            // Neither modifier keeps the channel the input had.
            EXPECT_EQ(ChatTesting::SelectedChannel(*u.GetChatWindow()), c.channel) << c.shift << c.control;
        }
        EXPECT_FALSE(u.GetInstanceManager()->IsVisible());
    }

    // The options panel opened and closed by its key leaves no control holding the keys: the very
    // next Enter opens the chat.
    TEST_F(ActionKeyTest, TheFirstEnterAfterTheOptionsKeyClosesThePanelOpensTheChat)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        EnterWorld();
        u.SetSession(session.get(), &world, nullptr);
        Press('O');
        ASSERT_TRUE(u.GetOptionsPanel()->IsShown());
        Press('O');
        ASSERT_FALSE(u.GetOptionsPanel()->IsVisible());
        // The two checks above make this one meaningful: the panel did open and did close, so a
        // null focus means it was given up, not that it was never taken.
        EXPECT_EQ(ui->GetFocusedControl(), nullptr);
        Press(13);
        EXPECT_TRUE(u.GetChatWindow()->IsInputOpen());
    }

    TEST_F(ActionKeyTest, TheEarlierActionKeepsASharedKeyAndTooltipsNameTheKeys)
    {
        // Options (18) claims its key before the inventory (22); weapon swap (11) after the map (17).
        settings.SetActionKey(22, 'O');
        // Key 9 is the map's default. Action 11 has the lower number and still loses it, so the
        // order of claiming is not the order of the action numbers.
        settings.SetActionKey(11, 9);
        ui_ = Make();
        InGameUI& u = *ui_;
        Press('O');
        EXPECT_TRUE(u.GetOptionsPanel()->IsVisible());
        EXPECT_FALSE(u.GetInventoryPanel()->IsVisible());
        Press(9);
        EXPECT_TRUE(u.GetMapFrame()->bigView->IsVisible());

        EXPECT_EQ(Tooltip(L"chatButton"), L"Chat (ENTER, SHIFT + ENTER for Global chat, CTRL + ENTER for Whisper chat)");
        // The tooltip names the key set for the inventory, even though pressing O opens the
        // options. Its text follows the setting and not the action that holds the key.
        EXPECT_EQ(Tooltip(L"inventoryButton"), L"Open the inventory panel (O)");
        EXPECT_EQ(Tooltip(L"mapButton"), L"Open/close the map (TAB)");
        EXPECT_EQ(Tooltip(L"buyButton"), L"Open the microtransaction stash (M)");
        EXPECT_EQ(Tooltip(L"passiveButton"), L"Open the passive skills panel (P)");

        // A change in ACTION_KEYS rebinds keys and tooltips at once.
        settings.SetActionKey(22, 'B');
        settings.SetKeyName('B', L"B");
        // Action 16 is the chat. All three places in its tooltip where the key is named must
        // change, and the old key, 13, must lose its binding.
        settings.SetActionKey(16, 'Y');
        EXPECT_EQ(Tooltip(L"inventoryButton"), L"Open the inventory panel (B)");
        EXPECT_EQ(Tooltip(L"chatButton"), L"Chat (Y, SHIFT + Y for Global chat, CTRL + Y for Whisper chat)");
        // The options panel opened by O earlier is cleared away, so that the next press is judged
        // on the inventory alone.
        u.CloseSidePanels();
        Press('B');
        EXPECT_TRUE(u.GetInventoryPanel()->IsVisible());
        EXPECT_EQ(ui->keyBindings.count(13), 0u) << "Enter no longer chats";
        // An unbound action (0) and an unreadable one get no record.
        settings.SetActionKey(22, 0);
        // Takes O away from the options. The inventory gave it up when it moved to B, so no action
        // is left to claim O and its record must disappear.
        settings.SetActionKey(18, -1);
        EXPECT_EQ(ui->keyBindings.count(0), 0u);
        EXPECT_EQ(ui->keyBindings.count('O'), 0u);
    }

    TEST_F(ActionKeyTest, CloseKeyOnShiftClosesNothingWhileSelling)
    {
        settings.SetActionKey(26, 16);
        // Shift is the default key of action 10, the attack in place. It is unbound here so that
        // only the close action, 26, moved from Space to Shift, can answer the key.
        settings.SetActionKey(10, 0);
        ui_ = Make();
        InGameUI& u = *ui_;
        EnterWorld();
        u.SetSession(session.get(), &world, nullptr);
        u.GetSellPanel()->SetVisible(true);
        // Showing the sell panel brings up the inventory on the right. This has to hold first, or
        // the comparison after Shift would say nothing about what the key left open.
        ASSERT_EQ(u.GetRightPanel(), u.GetInventoryPanel());
        Press(16);
        EXPECT_EQ(u.GetRightPanel(), u.GetInventoryPanel());
        u.GetSellPanel()->SetVisible(false);
        // Gives the second Shift something to close, which shows that the key works and that it
        // was the sale that held it back before.
        u.ShowPanel(u.GetCharacterPanel(), false);
        Press(16);
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
    }

    TEST_F(ActionKeyTest, MapKeyRecentresAPannedMapInsteadOfClosing)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        UI::Controls::InGame::MinimapView& map = *u.GetMapFrame()->bigView;
        Press(9);
        ASSERT_TRUE(map.IsVisible());
        // An arrow pressed and released moves the map off its centre, which is what makes the next
        // map key recentre it.
        map.OnArrowKey(UI::Controls::InGame::MinimapView::Arrow::Left, true);
        map.OnArrowKey(UI::Controls::InGame::MinimapView::Arrow::Left, false);
        Press(9);
        EXPECT_TRUE(map.IsVisible());
        EXPECT_TRUE(map.IsReturning());
        // Without auto-recentring the key closes it.
        settings.Set(&InGameSettingsStore::Values::autoRecenterMap, false, L"auto_recenter_map");
        // The map is still open from the press before, so this is the same key again with only the
        // setting changed.
        Press(9);
        EXPECT_FALSE(map.IsVisible());
    }

    TEST_F(ActionKeyTest, UiSettingsChangesReachTheScreen)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        settings.Set(&InGameSettingsStore::Values::minimapAlpha, 0.25f, L"minimap_alpha");
        // Exact comparison is fine for this value, because 0.25 has an exact float representation
        // and is handed on unchanged to both views.
        EXPECT_EQ(u.GetMapFrame()->bigView->opacity, 0.25f);
        EXPECT_EQ(u.GetMapFrame()->cornerView->opacity, 0.25f);
        // The fixture starts with the corner map switched off, so this is a real change that must
        // be passed on.
        settings.Set(&InGameSettingsStore::Values::showCornerMap, true, L"show_corner_map");
        EXPECT_TRUE(u.GetMapFrame()->cornerView->IsVisible());
        settings.Set(&InGameSettingsStore::Values::alwaysHighlight, true, L"always_highlight");
        EXPECT_TRUE(u.GetWorldLabels()->IsHighlighted());

        // Destroyed, the UI leaves no binding and hears no setting.
        ui_.reset();
        // The UI root outlives the in-game UI, so bindings left in it would still point at the
        // destroyed object.
        EXPECT_TRUE(ui->keyBindings.empty());
        // Nothing is asserted after this; the setting change and the key press only have to pass
        // without reaching the destroyed UI.
        settings.Set(&InGameSettingsStore::Values::showCornerMap, false, L"show_corner_map");
        Press('I');
    }
}
