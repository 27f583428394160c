// The in-game UI root: the screen it builds from the in-game layout, binding to the instance
// session of the loopback peer, the side-slot rules, the modal windows, Escape, and the world view
// that the panels leave free.
#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "in_game_ui_fixture.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/ingame/items/split_stack_window.h"
#include "chat_test_support.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/hud/experience_bar.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/inventory_grid.h"
#include "platform/input/window_messages.h"
#include "ui/ingame/dialogs/map_device_window.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/hud/minion_frames.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/ingame/dialogs/matchmaking_window.h"
#include "utility/string_conversion.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/ingame/items/purchase_panel.h"
#include "ui/ingame/world/quest_message_panel.h"
#include "ui/ingame/dialogs/report_window.h"
#include "ui/ingame/dialogs/reward_window.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/dialogs/skull_window.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/items/stash_panel.h"
#include "ui/ingame/hud/target_frame.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/world/world_panel.h"
#include "ui/renderer_2d.h"

namespace
{
    using UI::Controls::Element;
    using UI::Controls::InGame::InGamePanel;
    using UI::Controls::InGame::InGameUI;

    // Reads the screen as construction leaves it, with no session bound: child order, positions,
    // names, colours and first visibility are compared with fixed values. Changing the sample
    // layout or the order in which the controls are made shows up here first.
    TEST_F(InGameUiTest, ConstructionPlacesTheHudWindowsAndOverlaysFromTheLayout)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        Element& root = Top();

        // The PvP overlay is lowest; the HUD is brought above the windows made before it.
        EXPECT_EQ(root.children[0], u.GetPvpOverlay());
        // A higher index in the root's child list means the control lies further up, so this pair
        // pins the quest message under the HUD and the PvP banner over it.
        EXPECT_LT(IndexIn(root, u.GetQuestMessage()), IndexIn(root, u.GetHud()));
        EXPECT_GT(IndexIn(root, u.GetPvpBanner()), IndexIn(root, u.GetHud()));

        // The orbs go to the back of their HUD frames.
        EXPECT_EQ(u.GetHudLeft()->children[0], &u.GetLifeOrbFrame());
        EXPECT_EQ(u.GetHudRight()->children[0], &u.GetManaOrbFrame());
        // An expected top-left corner in layout units, before the window's scale is applied. The
        // life orb and the shield overlay share 18, 1287, so the overlay starts exactly on the
        // orb.
        struct Place
        {
            const Element* control;
            float x, y;
        };
        for (const Place& p : {Place{u.GetLifeOrb(), 18, 1287}, Place{u.GetManaOrb(), 527, 1287}, Place{u.GetFlaskBar(), 453, 1450},
                               Place{u.GetShieldOverlay(), 18, 1287}, Place{u.GetSkillsBar(), 106, 1412}, Place{u.GetSkillChooser(), 102, 1382}})
        {
            // One pair of checks serves six controls, so the control's name is added to a failure
            // to tell which one is misplaced.
            EXPECT_EQ(p.control->GetPosition().x, p.x) << Utility::ToNarrowString(p.control->GetName());
            EXPECT_EQ(p.control->GetPosition().y, p.y) << Utility::ToNarrowString(p.control->GetName());
        }
        EXPECT_EQ(u.GetExperienceBar()->GetPosition().y, 1567.0f);
        EXPECT_EQ(u.GetSkillsBar()->GetName(), L"skillsBar");
        EXPECT_EQ(u.GetSkillChooser()->GetName(), L"skillsList");
        EXPECT_FALSE(u.GetSkillChooser()->IsVisible());

        EXPECT_EQ(u.GetAreaLabel()->GetPosition().y, 50.0f);
        EXPECT_EQ(u.GetAreaLabel()->GetForegroundColour(), 0xFFAA9E82u);
        // The label stays hidden until ShowAreaEntering gives it a text; HideAreaEntering takes it
        // away again.
        EXPECT_FALSE(u.GetAreaLabel()->IsVisible());
        EXPECT_EQ(u.GetQuestMessagePanel()->GetPosition().y, 228.0f);
        EXPECT_TRUE(u.GetQuestMessagePanel()->IsVisible());
        EXPECT_EQ(u.GetChatWindow()->GetSize(), (UI::FloatSize{1040.0f, 640.0f}));
        EXPECT_EQ(ChatTesting::SelectedChannel(*u.GetChatWindow()), 1) << "global chat is selected";
        EXPECT_FALSE(u.GetChatWindow()->IsInputOpen());
        EXPECT_EQ(u.GetDeathScreen()->GetPosition().y, 300.0f);
        EXPECT_FALSE(u.GetDeathScreen()->IsVisible());
        EXPECT_EQ(u.GetDimmer()->GetBackgroundColour(), 0xB4000000u);
        EXPECT_FALSE(u.GetDimmer()->IsVisible());
        EXPECT_EQ(u.GetWorldFrame().GetName(), L"world_overlay_frame");
        // The layout's full extent. The tests that change the window derive their scales from it,
        // for example 1280 / 2560 = 0.5.
        EXPECT_EQ(u.GetWorldFrame().GetSize(), (UI::FloatSize{2560.0f, 1600.0f}));
        EXPECT_TRUE(u.GetTargetFrame()->IsVisible()) << "shown at the end of construction";
        for (Element* panel : std::initializer_list<Element*>{u.GetOptionsPanel(), u.GetInventoryPanel(), u.GetStashPanel(), u.GetPassiveSkillScreen()})
            EXPECT_FALSE(panel->IsVisible());
        EXPECT_EQ(u.GetHudButton(L"ladderButton")->GetName(), L"ladderButton");
        // Attached control 1 is put on the layout's button during construction. The destruction
        // test checks that the slot is empty again afterwards.
        EXPECT_NE(u.GetHudButton(L"questStateChangedButton")->GetAttachedControl(1), nullptr);

        // The anchored controls in registration order.
        std::vector<const Element*> anchored;
        for (const auto& record : u.GetAnchoredControls())
            anchored.push_back(record.control);
        // Comparing the whole vector of pointers catches a missing, an additional or a swapped
        // registration at once. A newly anchored control has to be entered here at its place.
        EXPECT_EQ(anchored, (std::vector<const Element*>{u.GetMapFrame(), u.GetGemNotices(), u.GetWorldLabels(), u.GetTopColumn(), u.GetPvpSpectatingPicture(),
                                                        u.GetPvpWarmupPicture(), u.GetLeftColumn(), u.GetPlayerFrameList(), u.GetMapDeviceWindow(), u.GetRewardWindow(),
                                                        u.GetPurchasePanel(), u.GetSellPanel(), u.GetTradeWindow(), u.GetDeathScreen(), u.GetSkullWindow(),
                                                        u.GetLogoutSkullWindow(), u.GetChatWindow(), u.GetNotificationList()}));

        // The divider shows only while both the minion frames and the buffs do.
        for (auto [minions, buffs] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}})
        {
            // Each pass starts from the state the last one left. In the third, the minion frames
            // are shown while the buffs still are, so the divider is due for a moment, and hiding
            // the buffs must take it away again.
            u.GetMinionFrames()->SetVisible(minions);
            u.GetBuffBar()->SetVisible(buffs);
            EXPECT_EQ(u.GetDivider()->IsVisible(), minions && buffs) << minions << buffs;
        }
    }

    // A session is bound and released before the object goes, so the test covers what construction
    // added to the layout as well as what SetSession subscribed to. The layout's controls outlive
    // the UI object and are compared with what the fixture noted about them beforehand.
    TEST_F(InGameUiTest, DestructionTakesOutEverythingItMadeAndListensToNothing)
    {
        ui_ = Make();
        EnterWorld();
        ui_->SetSession(session.get(), &world, nullptr);
        ui_->SetSession(nullptr, nullptr, nullptr);
        ui_.reset();
        EXPECT_EQ(Top().children.Size(), layoutChildren);
        // Construction put the life orb's frame at index 0 of this HUD frame; with it gone, the
        // layout's own first child must be back in that place.
        EXPECT_EQ(Top().children.FindByPath(L"HUD.HUDLeft")->children[0], layoutFirst);
        EXPECT_EQ(Top().children.FindByPath(L"HUD.HUDLeft.questStateChangedButton")->GetAttachedControl(1), nullptr);
        // Events of the layout's own controls and of the UI root reach no destroyed object.
        for (const wchar_t* name : {L"HUD.HUDLeft.optionsButton", L"HUD.chatButton", L"death_screen.respawn"})
        {
            // These buttons belong to the layout and still exist after the reset. A handler left
            // on one of them would now run on a destroyed object, which is why they are clicked
            // only after the object is gone.
            auto* button = static_cast<UI::Controls::Standard::ButtonBase*>(Top().children.FindByPath(name));
            button->Click.Raise(button);
        }
        // 27 is Escape. The key and the resize event below go to long-lived UI objects, which
        // could hold a leftover handler just as the buttons could.
        Key(27);
        Top().ScreenResized.Raise(&Top());

        // A second object over the same layout builds the same screen again.
        ui_ = Make();
        // The second construction finds the named layout controls again only because the first
        // object left them where they were.
        EXPECT_EQ(ui_->GetHudLeft()->children[0], &ui_->GetLifeOrbFrame());
    }

    // The sample layout's inventory button, pressed and released by the mouse, opens the paper doll
    // with all its grids, and again closes it.
    TEST_F(InGameUiTest, TheInventoryButtonOpensThePanelWithItsFourteenGrids)
    {
        ui_ = Make();
        EnterWorld();
        ui_->SetSession(session.get(), &world, nullptr);
        UI::Controls::Element* button = ui_->GetHudButton(L"inventoryButton");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown());
        // The rectangle is in screen pixels, which is what the mouse messages carry, so the click
        // goes through the real hit test instead of raising Click directly.
        const auto r = button->GetScreenRect();
        const auto press = [&] {
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(r.left + r.Width() * 0.5f), static_cast<std::int32_t>(r.top + r.Height() * 0.5f));
            // Move, button down and button up arrive in the order a real mouse produces them, all
            // at the centre of the button.
            for (std::uint32_t message : {Platform::Message::kMouseMove, Platform::Message::kLeftButtonDown, Platform::Message::kLeftButtonUp})
                ui->HandleWindowMessage(nullptr, message, 0, at);
            ui->Update(16);
        };
        auto& panel = *ui_->GetInventoryPanel();
        press();
        ASSERT_TRUE(panel.IsVisible());
        // Visibility alone would not show that the panel was opened through the root; the right
        // slot must hold it too, since that is what the slot rules and the world view go by.
        EXPECT_EQ(ui_->GetRightPanel(), &panel);
        std::size_t grids = 0;
        panel.children.ForEachWithTag(UI::Controls::ItemControls::kInventoryViewTag, [&](UI::Controls::Element&) { ++grids; });
        EXPECT_EQ(grids, 14u);
        press();
        EXPECT_FALSE(panel.IsVisible());
        // The UI was handed a plain pointer to the session, so it is detached while the session
        // still exists.
        ui_->SetSession(nullptr, nullptr, nullptr);
    }

    TEST_F(InGameUiTest, TheChatButtonOpensTheChatAndClosesItAgain)
    {
        ui_ = Make();
        EnterWorld();
        ui_->SetSession(session.get(), &world, nullptr);
        UI::Controls::Element* button = ui_->GetHudButton(L"chatButton");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown());
        // Taken once, before the chat opens, so both clicks hit the same point although the chat
        // window has changed by the second one.
        const auto r = button->GetScreenRect();
        const auto press = [&] {
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(r.left + r.Width() * 0.5f), static_cast<std::int32_t>(r.top + r.Height() * 0.5f));
            for (std::uint32_t message : {Platform::Message::kMouseMove, Platform::Message::kLeftButtonDown, Platform::Message::kLeftButtonUp})
                ui->HandleWindowMessage(nullptr, message, 0, at);
            ui->Update(16);
        };
        auto& chat = *ui_->GetChatWindow();
        ASSERT_FALSE(chat.IsInputOpen());
        press();
        EXPECT_TRUE(chat.IsInputOpen());
        // The input needs the focus as well as being open, or typed text would not reach it.
        EXPECT_TRUE(chat.GetInput().HasFocus());
        EXPECT_EQ(chat.GetInput().GetText(), L"#") << "on the channel it had";
        // Fully shown, the window takes the mouse; the button below it still closes it.
        ticks += 300;
        // The window's alpha follows the test clock. 300 ticks and two updates bring it to the
        // full 255, which is asserted before the second click so that the click meets a finished
        // window and not one still fading in.
        ui->Update(16);
        ui->Update(16);
        ASSERT_EQ(chat.GetCurrentAlpha(), 255);
        press();
        EXPECT_FALSE(chat.IsInputOpen());
        ui_->SetSession(nullptr, nullptr, nullptr);
    }

    // Removes the two layout branches the UI looks its controls up in. Construction must still
    // succeed, with frames of its own in place of the missing ones.
    TEST_F(InGameUiTest, LayoutWithoutHudFramesGetsEmptyOnes)
    {
        Top().children.Remove(Top().children.FindByPath(L"HUD"));
        Top().children.Remove(Top().children.FindByPath(L"death_screen"));
        ui_ = Make();
        ASSERT_NE(ui_->GetHudLeft(), nullptr);
        EXPECT_EQ(ui_->GetHudLeft()->GetName(), L"HUDLeft");
        // Only the frames are replaced. Buttons the layout does not have are reported as null, so
        // a caller of GetHudButton or GetRespawnButton has to expect that.
        EXPECT_EQ(ui_->GetHudButton(L"optionsButton"), nullptr);
        EXPECT_EQ(ui_->GetRespawnButton(), nullptr);
        // The death screen can be shown and queried even though neither its layout control nor a
        // respawn button exists.
        ui_->SetDeathScreenShown(true);
        EXPECT_TRUE(ui_->IsDeathScreenShown());
        ui_.reset();
        // With both branches removed beforehand nothing of the layout is left, so a count of zero
        // means the replacement frames were taken out too.
        EXPECT_EQ(Top().children.Size(), 0u);
    }

    // Follows one session from before binding to after release: first nothing acts, then the HUD
    // listens and sends, then the windows close and the HUD stops listening. The life value 40 set
    // in the middle is reused at the end.
    TEST_F(InGameUiTest, SessionBindsTheHudAndDetachingClosesTheInteraction)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        // Without a session nothing that needs one acts.
        u.GetDeathScreen()->SetVisible(true);
        // With no session there is nobody to ask for a respawn, so the click must leave the death
        // screen up instead of hiding it.
        static_cast<UI::Controls::Standard::ButtonBase*>(u.GetRespawnButton())->Click.Raise(u.GetRespawnButton());
        EXPECT_TRUE(u.GetDeathScreen()->IsVisible());

        EnterWorld();
        u.SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(u.GetWorldLabels()->GetSession(), session.get());
        EXPECT_EQ(u.GetNpcDialogue()->GetSession(), session.get());
        EXPECT_EQ(u.GetQuestMessagePanel()->GetSession(), session.get());
        // The pools are written first and announced afterwards, because the orb picks up the new
        // value on the announcement.
        SetPools(*hero, 40, 100, 10, 50);
        AnnounceLife(*hero);
        EXPECT_EQ(u.GetLifeOrb()->GetCurrent(), 40u) << "the orbs follow the local player";

        static_cast<UI::Controls::Standard::ButtonBase*>(u.GetRespawnButton())->Click.Raise(u.GetRespawnButton());
        EXPECT_FALSE(u.GetDeathScreen()->IsVisible());
        // Exactly one request, id 34, went out, and the screen was hidden at once without an
        // answer from the server being delivered.
        EXPECT_EQ(SentIds(), (std::vector<std::uint8_t>{34}));

        // Windows of the interaction close when the session goes.
        u.ShowPanel(u.GetStashPanel(), false);
        u.GetNpcDialogue()->SetVisible(true);
        u.GetSellPanel()->SetVisible(true);
        u.GetMapDeviceWindow()->SetVisible(true);
        u.GetInstanceManager()->SetVisible(true);
        u.GetLogoutSkullWindow()->SetVisible(true);
        // Shown after the instance manager, so this is the modal window in force, with the dimmer
        // behind it, when the session goes.
        u.GetConfirmationWindow()->SetVisible(true);
        u.SetSession(nullptr, nullptr, nullptr);
        // The target frame and the dimmer are in the list because detaching must leave neither a
        // target nor a shaded screen behind.
        for (Element* window : std::initializer_list<Element*>{u.GetStashPanel(), u.GetInventoryPanel(), u.GetNpcDialogue(), u.GetSellPanel(),
                                                              u.GetMapDeviceWindow(), u.GetInstanceManager(), u.GetLogoutSkullWindow(),
                                                              u.GetConfirmationWindow(), u.GetTargetFrame(), u.GetDimmer()})
            EXPECT_FALSE(window->IsVisible()) << Utility::ToNarrowString(window->GetName());
        EXPECT_EQ(u.GetNpcDialogue()->GetSession(), nullptr);
        EXPECT_EQ(u.GetNpcDialogue()->GetOptionList()->GetItemCount(), 0u) << "cleared as it held a session";
        // The slots and the modal pointer have to be emptied along with the windows; a slot still
        // naming a hidden panel would distort the rules the next time one is opened.
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
        EXPECT_EQ(u.GetCurrentModalWindow(), nullptr);
        EXPECT_EQ(u.GetWorldLabels()->GetSession(), nullptr);
        EXPECT_EQ(u.GetQuestMessagePanel()->GetSession(), nullptr);
        SetPools(*hero, 90, 100);
        // Life is now 90 and announced just as before. The orb must still read 40, the value from
        // its last bound moment.
        AnnounceLife(*hero);
        EXPECT_EQ(u.GetLifeOrb()->GetCurrent(), 40u) << "an unbound orb no longer listens";
        // Detaching twice is allowed: the second call finds no session to unbind.
        u.SetSession(nullptr, nullptr, nullptr);
    }

    // The steps run on one UI object, and several build on the state left by the one before. The
    // inventory opened in the second step, for example, is still there for the passive screen to
    // push out, so moving a step means checking what is open at that point.
    TEST_F(InGameUiTest, SidePanelsShareTheirSlots)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        InGamePanel* stash = u.GetStashPanel();
        InGamePanel* inventory = u.GetInventoryPanel();

        // The stash brings the inventory as automatic and takes it away again.
        u.ShowPanel(stash, false);
        EXPECT_EQ(u.GetLeftPanel(), stash);
        EXPECT_EQ(u.GetRightPanel(), inventory);
        // The automatic flag is what later decides whether closing the stash also closes the
        // inventory. It is set here because the stash opened it, and stays false below where the
        // inventory was there first.
        EXPECT_TRUE(u.IsRightOpenedAutomatically());
        u.HidePanel(stash, false);
        EXPECT_FALSE(inventory->IsVisible());
        EXPECT_EQ(u.GetRightPanel(), nullptr);
        // An inventory the player opened stays, and keeps its flag when shown again.
        u.ShowPanel(inventory, false);
        u.ShowPanel(stash, false);
        EXPECT_FALSE(u.IsRightOpenedAutomatically());
        u.HidePanel(stash, false);
        EXPECT_TRUE(inventory->IsVisible());

        // A left panel closes the reward window, the purchase panel and the map device window.
        u.GetRewardWindow()->SetVisible(true);
        // These three windows are shown with SetVisible and not through ShowPanel, yet opening a
        // left panel must still hide them.
        u.GetPurchasePanel()->SetVisible(true);
        u.GetMapDeviceWindow()->SetVisible(true);
        u.ShowPanel(u.GetCharacterPanel(), false);
        EXPECT_FALSE(u.GetRewardWindow()->IsVisible());
        EXPECT_FALSE(u.GetPurchasePanel()->IsVisible());
        EXPECT_FALSE(u.GetMapDeviceWindow()->IsVisible());

        // The passive screen takes both slots, hides the full map and ends the NPC dialogue.
        u.GetMapFrame()->bigView->SetVisible(true);
        u.GetNpcDialogue()->SetVisible(true);
        u.ShowPanel(u.GetPassiveSkillScreen(), false);
        EXPECT_FALSE(u.GetCharacterPanel()->IsVisible());
        EXPECT_FALSE(inventory->IsVisible());
        EXPECT_EQ(u.GetLeftPanel(), u.GetPassiveSkillScreen());
        // The same panel pointer stands in both slots, so the character panel on the left and the
        // inventory on the right both had to give way.
        EXPECT_TRUE(u.IsOnePanelInBothSlots());
        EXPECT_FALSE(u.GetMapFrame()->bigView->IsVisible());
        EXPECT_FALSE(u.GetNpcDialogue()->IsVisible());
        // Toggling an open panel closes it, and for this screen that must free both slots and not
        // just one.
        u.TogglePanel(u.GetPassiveSkillScreen());
        EXPECT_FALSE(u.IsOnePanelInBothSlots());

        // Showing what is already open changes nothing, not even its flag.
        u.ShowPanel(stash, false);
        // The stash has just brought the inventory automatically. Asking for it again as the
        // player would must not clear that flag, so the inventory still belongs to the stash.
        u.ShowPanel(inventory, false);
        EXPECT_TRUE(u.IsRightOpenedAutomatically());

        // Restricted modes let only the character and options panels open.
        u.CloseSidePanels();
        // The side panels were closed just before, so an empty left slot after the next call
        // really means that the social panel was refused.
        u.restrictedMode = 1;
        u.ShowPanel(u.GetSocialPanel(), false);
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
        u.ShowPanel(u.GetCharacterPanel(), false);
        EXPECT_EQ(u.GetLeftPanel(), u.GetCharacterPanel());
        // Must be reset here, since the steps below open panels the restricted mode would refuse.
        u.restrictedMode = 0;

        // A panel's own close hides it; the ladder button does nothing.
        u.GetCharacterPanel()->Close(nullptr);
        // The panel is closed from its own side, not through HidePanel. The root has to notice and
        // empty the slot.
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
        Click(L"ladderButton");
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
        EXPECT_EQ(u.GetRightPanel(), nullptr);
        Click(L"inventoryButton");
        EXPECT_EQ(u.GetRightPanel(), inventory);
        Click(L"inventoryButton");
        EXPECT_EQ(u.GetRightPanel(), nullptr);
        Click(L"buyButton");
        EXPECT_EQ(u.GetLeftPanel(), u.GetMicrotransactionPanel());
        Click(L"buyButton");
        EXPECT_EQ(u.GetLeftPanel(), nullptr);
        // The world panel hides the quest-state button.
        Click(L"worldButton");
        EXPECT_FALSE(u.GetHudButton(L"questStateChangedButton")->IsVisible());
        // A hidden button does nothing.
        u.GetHudButton(L"characterButton")->SetVisible(false);
        Click(L"characterButton");
        // The world panel still holding the slot shows that the click on the hidden button did not
        // reach the slot rules.
        EXPECT_EQ(u.GetLeftPanel(), u.GetWorldPanel());
    }

    // Covers two rules that work through SetVisible alone: a window that needs the inventory
    // brings it and takes it away again, and modal windows replace one another over a single
    // dimmer.
    TEST_F(InGameUiTest, NpcWindowsBringTheInventoryAndModalWindowsShareOneDimmer)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        u.ShowPanel(u.GetSocialPanel(), false);
        u.GetSellPanel()->SetVisible(true);
        EXPECT_EQ(u.GetLeftPanel(), nullptr) << "the sell window hides the left panel";
        EXPECT_EQ(u.GetRightPanel(), u.GetInventoryPanel());
        EXPECT_TRUE(u.IsRightOpenedAutomatically());
        u.GetSellPanel()->SetVisible(false);
        EXPECT_EQ(u.GetRightPanel(), nullptr);

        u.GetConfirmationWindow()->SetVisible(true);
        EXPECT_TRUE(u.GetDimmer()->IsVisible());
        EXPECT_EQ(u.GetCurrentModalWindow(), u.GetConfirmationWindow());
        u.GetReportWindow()->SetVisible(true);
        EXPECT_FALSE(u.GetConfirmationWindow()->IsVisible()) << "a second modal window replaces the first";
        // Showing the second window hides the first, and that hide must not switch off the dimmer,
        // which by now serves the new window.
        EXPECT_TRUE(u.GetDimmer()->IsVisible());
        EXPECT_EQ(u.GetCurrentModalWindow(), u.GetReportWindow());
        // Above the dimmer, or the modal window would be shaded along with the rest of the screen.
        EXPECT_GT(IndexIn(Top(), u.GetReportWindow()), IndexIn(Top(), u.GetDimmer()));
        u.GetReportWindow()->SetVisible(false);
        EXPECT_FALSE(u.GetDimmer()->IsVisible());
        EXPECT_EQ(u.GetCurrentModalWindow(), nullptr);
    }

    // Opens one thing for each step of Escape, then presses the key repeatedly and checks after
    // each press that the next thing went while a later one stayed. The second part sends arrow
    // keys with and without a tabbed panel open.
    TEST_F(InGameUiTest, EscapeClosesTheFirstOfItsTenStepsAndArrowsSwitchTabs)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        EnterWorld();
        u.SetSession(session.get(), &world, nullptr);

        // Set up one thing per step, then each Escape must close exactly the next.
        u.ShowPanel(u.GetInventoryPanel(), false);
        // The setup uses only the right slot. A left panel shown after this line would close the
        // map device window again, and the passive screen would end the dialogue opened next.
        u.GetMapDeviceWindow()->SetVisible(true);
        u.GetNpcDialogue()->SetVisible(true);
        u.GetSplitStackWindow()->SetVisible(true);
        u.GetChatWindow()->ActivateInput();
        // The countdown is started by the session's event, as the server would do it, so Escape
        // meets a running timer and not merely a visible window.
        session->LogoutCountdownStarted.Raise(10);
        u.GetInstanceManager()->SetVisible(true);

        Key(27);
        EXPECT_FALSE(u.GetInstanceManager()->IsVisible()) << "the modal window first";
        EXPECT_TRUE(u.GetLogoutSkullWindow()->IsVisible());
        Key(27);
        EXPECT_FALSE(u.GetLogoutSkullWindow()->IsVisible()) << "then the countdown";
        EXPECT_TRUE(u.GetChatWindow()->IsInputOpen());
        Key(27);
        EXPECT_FALSE(u.GetChatWindow()->IsInputOpen());
        Key(27);
        EXPECT_FALSE(u.GetSplitStackWindow()->IsVisible());
        EXPECT_TRUE(u.GetMapDeviceWindow()->IsVisible());
        Key(27);
        EXPECT_FALSE(u.GetMapDeviceWindow()->IsVisible());
        Key(27);
        EXPECT_EQ(u.GetRightPanel(), nullptr) << "then the side panels";
        // The dialogue was opened after the inventory and still outlives it, so the steps follow a
        // fixed order and not the reverse of opening.
        EXPECT_TRUE(u.IsNpcDialogueShown());
        // Empties the record of sent requests, so that the check after the next key sees only what
        // closing the dialogue sends.
        Sent();
        Key(27);
        EXPECT_FALSE(u.IsNpcDialogueShown());
        EXPECT_EQ(SentIds(), (std::vector<std::uint8_t>{47})) << "the dialogue ends the interaction";
        EXPECT_EQ(escapeMenus, 0);
        Key(27);
        EXPECT_EQ(escapeMenus, 1) << "only with nothing left to close";

        // Left and Right go to the shown stash's tabs (StashTest has them move through its tabs) and stop there.
        u.ShowPanel(u.GetStashPanel(), false);
        UI::Controls::KeyEventArgs args;
        // 37 is the Left arrow and 39 the Right. The event is raised directly, not through Key,
        // because the test needs to read the handled flag back.
        args.key = 37;
        ui->unhandledInput.keyDown.Raise(&args);
        EXPECT_TRUE(args.handled);
        // Clears the handled flag the stash has just set; left true, it would spoil the check for
        // the second key.
        args = {};
        args.key = 39;
        u.CloseSidePanels();
        ui->unhandledInput.keyDown.Raise(&args);
        EXPECT_FALSE(args.handled) << "with no tabbed panel the arrow pans the map";
        EXPECT_LT(u.GetMapFrame()->bigView->GetPanVelocity().x, 0.0f);
    }

    // Runs at half scale with panels of known size so that each expected pixel value can be worked
    // out by hand. Positions are in layout units and the world view in pixels, hence the divisions
    // by 0.5 below.
    TEST_F(InGameUiTest, WorldViewFollowsThePanelsAtHalfScale)
    {
        UI::Renderer2D& r = UI::Renderer2D::Get();
        // The renderer is shared by the whole process, so its size and scale are saved here and
        // must be put back, or later tests would be laid out for this window.
        const auto saved = std::tuple{r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY};
        r.backBufferWidth = 1280;
        r.backBufferHeight = 800;
        r.scaleX = r.scaleY = 0.5f;
        ui_ = Make();
        InGameUI& u = *ui_;
        std::vector<std::pair<int, int>> offsets;
        // The callback holds a reference to the local vector, so the UI object has to be destroyed
        // before this test returns; the reset at the end does that.
        u.viewOffsetSink = [&](int left, int width) { offsets.emplace_back(left, width); };
        for (InGamePanel* panel : std::initializer_list<InGamePanel*>{u.GetCharacterPanel(), u.GetInventoryPanel(), u.GetPassiveSkillScreen()})
            panel->SetSizeXY(panel == u.GetPassiveSkillScreen() ? 2560.0f : 986.0f, 1600.0f);

        u.UpdateWorldView();
        // The view ends at 800 - 102 = 698. The strip is cut down from 102.5 to whole pixels, not
        // rounded.
        EXPECT_EQ(u.GetWorldView(), (UI::FloatRect{0.0f, 0.0f, 1280.0f, 698.0f})) << "the strip is trunc(205 x 0.5) = 102";
        EXPECT_EQ(offsets.back(), (std::pair{0, 1280}));
        u.ShowPanel(u.GetCharacterPanel(), false);
        // The panel covers 986 x 0.5 = 493 pixels, which leaves 1280 - 493 = 787.
        EXPECT_EQ(offsets.back(), (std::pair{493, 787}));
        EXPECT_EQ(u.GetMapFrame()->GetPosition().x, 493.0f / 0.5f) << "anchored left at the view's edge";
        u.ShowPanel(u.GetInventoryPanel(), false);
        // A panel on each side leaves 1280 - 493 - 493 = 294 pixels starting at 493.
        EXPECT_EQ(offsets.back(), (std::pair{493, 294}));
        u.ShowPanel(u.GetPassiveSkillScreen(), false);
        // The passive screen covers the whole window, yet the view is not narrowed for it and gets
        // its full width back.
        EXPECT_EQ(offsets.back(), (std::pair{0, 1280}));

        // Hidden anchored controls keep their place until shown.
        u.CloseSidePanels();
        u.GetSellPanel()->SetSizeXY(200.0f, 100.0f);
        u.ShowPanel(u.GetCharacterPanel(), false);
        // The view has just changed, but the hidden window was not moved; it takes its place only
        // when it is shown.
        EXPECT_EQ(u.GetSellPanel()->GetPosition().x, 0.0f);
        u.GetSellPanel()->SetVisible(true);
        // The sell window hid the character panel and brought the inventory on the right.
        EXPECT_EQ(u.GetWorldView(), (UI::FloatRect{0.0f, 0.0f, 787.0f, 698.0f}));
        // Centred in the view: the window is 200 x 0.5 = 100 pixels wide, so (393.5 - 50) / 0.5 =
        // 687. The next line gives (349 - 25) / 0.5 = 648 in the same way.
        EXPECT_EQ(u.GetSellPanel()->GetPosition().x, (787.0f / 2.0f - 100.0f / 2.0f) / 0.5f);
        EXPECT_EQ(u.GetSellPanel()->GetPosition().y, (698.0f / 2.0f - 50.0f / 2.0f) / 0.5f);

        // Orb texts: the inventory hides the mana orb's, a left panel or the trade window the life orb's.
        settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::showLifeLevels, true, L"show_life_levels");
        // The setting asks for permanent texts, but an open window that would get in the way takes
        // precedence for as long as it is shown.
        EXPECT_FALSE(u.GetLifeOrb()->IsPinned()) << "the sell window is open";
        EXPECT_FALSE(u.GetManaOrb()->IsPinned()) << "the inventory is open";
        EXPECT_EQ(u.GetLabelLimit(), 0.5f * (1287.0f - 28.0f)) << "the mana text is hidden: h = 28";
        u.GetSellPanel()->SetVisible(false);
        EXPECT_TRUE(u.GetLifeOrb()->IsPinned());
        // Closing the sell window also took away the inventory it had brought, so the mana text
        // may come back too.
        EXPECT_TRUE(u.GetManaOrb()->IsPinned());
        // Measured and not written as a number, because the height of the text depends on the font
        // in use.
        const float manaText = u.GetManaOrb()->GetValueLabel().GetHeight();
        // With the text shown its height is added to the fixed 18 + 10, which alone make up the 28
        // used while it was hidden.
        EXPECT_EQ(u.GetLabelLimit(), 0.5f * (1287.0f - (manaText + 18.0f + 10.0f)));
        u.GetTradeWindow()->SetVisible(true);
        EXPECT_FALSE(u.GetLifeOrb()->IsPinned());
        // Chat sits 20 units above the life orb's text.
        const float text = u.GetLifeOrb()->GetValueLabel().GetHeight();
        // 1287 is the top of the orb and 640 the chat window's own height. The room for the life
        // text is kept even though the trade window has just unpinned it.
        EXPECT_EQ(u.GetChatWindow()->GetPosition().y, 1287.0f - text - 20.0f - 640.0f);

        // The UI goes first, while the renderer still has the size it was laid out for; only then
        // are the saved values restored.
        ui_.reset();
        std::tie(r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY) = saved;
    }

    // At 16:10 and at 4:3 every side panel, opened through the root, ends above the HUD's globes
    // and leaves the notice buttons beside the life globe clear, and a request box rises at the
    // right edge of the world view rather than over an open panel on the right.
    TEST_F(InGameUiTest, OpenPanelsLeaveTheHudFreeAndBoxesRiseBesideThem)
    {
        UI::Renderer2D& r = UI::Renderer2D::Get();
        const auto saved = std::tuple{r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY};
        // The comparisons are strict, so rectangles that merely share an edge do not overlap: one
        // ending at 493 and another starting at 493 count as clear.
        const auto overlap = [](const UI::FloatRect& a, const UI::FloatRect& b) {
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        };
        for (const auto& [width, height] : {std::pair{1280u, 800u}, std::pair{1024u, 768u}})
        {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            r.backBufferWidth = width;
            r.backBufferHeight = height;
            // At 1280 x 800 both scales are 0.5. At 1024 x 768 they differ, 0.4 across and 0.48
            // down, so a mix-up of the two axes fails only in the second round.
            r.scaleX = float(width) / 2560.0f;
            r.scaleY = float(height) / 1600.0f;
            ui_ = Make();
            InGameUI& u = *ui_;
            // Writing the renderer's fields tells nobody, so the resize is announced by hand to
            // have the screen laid out for the new size.
            Top().ScreenResized.Raise(&Top());
            std::vector<Element*> notices;
            for (const wchar_t* name : {L"availablePointsButton", L"questStateChangedButton"})
            {
                Element* button = u.GetHudButton(name);
                ASSERT_NE(button, nullptr) << Utility::ToNarrowString(name);
                // Shown explicitly, since the overlap check below is about the buttons as the
                // player would see them.
                button->SetVisible(true);
                notices.push_back(button);
            }
            const UI::FloatRect life = u.GetLifeOrb()->GetScreenRect(), mana = u.GetManaOrb()->GetScreenRect();
            // The inventory comes last on purpose: it has to be the panel still open on the right
            // when the request box is added after the loop.
            for (InGamePanel* panel : std::initializer_list<InGamePanel*>{u.GetCharacterPanel(), u.GetSocialPanel(), u.GetWorldPanel(), u.GetOptionsPanel(),
                                                                          u.GetMicrotransactionPanel(), u.GetStashPanel(), u.GetInventoryPanel()})
            {
                SCOPED_TRACE(Utility::ToNarrowString(panel->GetTitleLabel()->GetText()));
                u.ShowPanel(panel, false);
                ASSERT_TRUE(panel->IsVisible());
                const UI::FloatRect drawn = panel->GetScreenRect();
                EXPECT_LE(drawn.bottom, life.top) << "above the life globe";
                EXPECT_LE(drawn.bottom, mana.top) << "above the mana globe";
                for (const Element* notice : notices)
                    EXPECT_FALSE(overlap(drawn, notice->GetScreenRect())) << Utility::ToNarrowString(notice->GetName());
            }
            // The inventory stays open on the right: a request box rises beside it.
            ASSERT_EQ(u.GetRightPanel(), u.GetInventoryPanel());
            u.GetNotificationList()->AddText(L"Saltbeard has invited you to a party.");
            // Thirty steps of 100, 3000 in all, let the box rise gradually as it would over many
            // frames.
            for (int i = 0; i < 30; ++i)
                ui->Update(100);
            ASSERT_EQ(u.GetNotificationList()->GetEntries().size(), 1u);
            const UI::FloatRect box = u.GetNotificationList()->GetEntries()[0].notification->GetScreenRect();
            EXPECT_FALSE(overlap(box, u.GetInventoryPanel()->GetScreenRect()));
            // Together with the next line this allows the box's edge from 1 pixel inside the view
            // to half a pixel beyond it, which absorbs rounding in the scaled positions.
            EXPECT_LE(box.right, u.GetWorldView().right + 0.5f) << "at the world view's right edge";
            EXPECT_GE(box.right, u.GetWorldView().right - 1.0f);
            EXPECT_GT(box.bottom, 0.0f) << "risen into sight";
            // The next round needs an object built for its own window size, so this one is removed
            // before the renderer's values change.
            ui_.reset();
        }
        std::tie(r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY) = saved;
    }

    // A window narrower than both side panels together (the stash beside the inventory in a
    // narrow window): the world gets no room, and the controls that fit its width are laid out
    // once rather than laying the screen out again without end.
    TEST_F(InGameUiTest, SidePanelsWiderThanTheScreenLeaveTheWorldNoRoom)
    {
        UI::Renderer2D& r = UI::Renderer2D::Get();
        const auto saved = std::tuple{r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY};
        r.backBufferWidth = 900;
        r.backBufferHeight = 800;
        // The scale is kept at 0.5 although the window is only 900 wide, so the two panels still
        // take 493 pixels each, 986 together.
        r.scaleX = r.scaleY = 0.5f;
        ui_ = Make();
        InGameUI& u = *ui_;
        std::vector<std::pair<int, int>> offsets;
        u.viewOffsetSink = [&](int left, int width) { offsets.emplace_back(left, width); };
        for (InGamePanel* panel : std::initializer_list<InGamePanel*>{u.GetCharacterPanel(), u.GetInventoryPanel()})
            panel->SetSizeXY(986.0f, 1600.0f);
        u.ShowPanel(u.GetCharacterPanel(), false);
        u.ShowPanel(u.GetInventoryPanel(), false);
        // The right panel starts at 900 - 493 = 407, left of where the left panel ends. The view's
        // right edge is held at 493, giving a width of 0 and not -86.
        EXPECT_EQ(u.GetWorldView(), (UI::FloatRect{493.0f, 0.0f, 493.0f, 698.0f}));
        EXPECT_EQ(offsets.back(), (std::pair{493, 0}));
        u.CloseSidePanels();
        // The collapsed view leaves no trace: with the panels gone the full 900 pixels are back.
        EXPECT_EQ(u.GetWorldView(), (UI::FloatRect{0.0f, 0.0f, 900.0f, 698.0f}));

        ui_.reset();
        std::tie(r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY) = saved;
    }
}

namespace
{
    using UI::Controls::InGame::InGameUI;

    TEST(InGameUiText, AreaEnteringKeepsArticlesAndPossessives)
    {
        // An article is added unless the name begins with the word "The" or holds a possessive.
        // "Them Hills" shows that the whole word must match, "the Quay" that case counts, and the
        // empty name that it gets the article alone.
        for (auto [name, shown] : {std::pair{L"The Quay", L"The Quay"}, {L"Mara's Rest", L"Mara's Rest"}, {L"Sample Dungeon", L"the Sample Dungeon"},
                                   {L"Wardens' Hall", L"Wardens' Hall"}, {L"Town", L"the Town"}, {L"Them Hills", L"the Them Hills"},
                                   {L"the Quay", L"the the Quay"}, {L"", L"the "}})
            EXPECT_EQ(InGameUI::AreaEnteringText(name), std::wstring(L"<outlinecolour:argb(128,0,0,0)>{Entering ") + shown + L"...}")
                << Utility::ToNarrowString(name);
    }

    // Raises the session's events directly and checks what the UI makes of each. The blocks share
    // one UI object, and the sound, the notices and the sent requests are recorded, so the log is
    // emptied with Sent() wherever only new requests should count.
    TEST_F(InGameUiTest, SessionEventsBecomeWindowsNoticesAndTheQuitTimer)
    {
        ui_ = Make();
        InGameUI& u = *ui_;
        EnterWorld(true);
        u.SetSession(session.get(), &world, nullptr);

        u.GetMatchmakingWindow()->SetVisible(true);
        u.ShowAreaEntering(L"Sample Dungeon");
        EXPECT_TRUE(u.GetAreaLabel()->IsVisible());
        EXPECT_EQ(u.GetAreaLabel()->GetText(), L"<outlinecolour:argb(128,0,0,0)>{Entering the Sample Dungeon...}");
        EXPECT_FALSE(u.GetMatchmakingWindow()->IsVisible());
        u.HideAreaEntering();
        EXPECT_FALSE(u.GetAreaLabel()->IsVisible());

        // The NPC dialogue closes the reward window without telling the server; a reward offer ends the dialogue.
        u.GetRewardWindow()->SetVisible(true);
        Sent();
        // An empty row is enough here: the dialogue opens for the character all the same.
        session->NpcTalkStarted.Raise(*hero, Data::RowReference());
        EXPECT_TRUE(u.IsNpcDialogueShown());
        EXPECT_EQ(u.GetNpcDialogue()->GetCharacter(), hero);
        EXPECT_FALSE(u.GetRewardWindow()->IsVisible());
        EXPECT_TRUE(SentIds().empty()) << "closed without telling the server";
        session->OpenRewardWindowReceived.Raise(7);
        EXPECT_FALSE(u.IsNpcDialogueShown());
        EXPECT_TRUE(u.GetRewardWindow()->IsVisible());
        EXPECT_EQ(u.GetRightPanel(), u.GetInventoryPanel()) << "the reward window brings the inventory";

        // Panels the server opens come as automatic, the stash only in a town.
        u.GetRewardWindow()->SetVisible(false);
        // Nobody clicked anything for this, so the stash arrives marked as automatic, unlike a
        // panel opened by the player.
        session->StashPanelRequested.Raise();
        EXPECT_EQ(u.GetLeftPanel(), u.GetStashPanel());
        EXPECT_TRUE(u.IsLeftOpenedAutomatically());

        // PvP results in the centre of the screen.
        for (auto [kind, team, text] : {std::tuple{1, 0u, L"Red Team gains a point"}, {1, 0xFFFFFFFFu, L"Draw"}, {2, 1u, L"Blue Team has won the match"},
                                        {2, 0xFFFFFFFFu, L"Match ended in a draw"}})
        {
            Sessions::Server::PvPScore score;
            // The first value tells a point (1) from the end of the match (2). The second is the
            // team, 0 for red and 1 for blue, with 0xFFFFFFFF meaning that neither won.
            std::get<0>(score.values) = static_cast<std::uint8_t>(kind);
            std::get<1>(score.values) = team;
            session->PvPScore.Raise(score);
            // No update runs between the four results, so each new text must replace the one still
            // waiting and not queue behind it.
            EXPECT_EQ(u.GetQuestMessage()->GetWaitingText(), text);
        }

        session->PartyJoined.Raise(*session);
        EXPECT_EQ(InGameUiTesting::NoticesOf(*u.GetNotificationList()), (std::vector<std::wstring>{L"You have joined a party."}));
        EXPECT_EQ(sounds.back(), L"Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg");

        // The quit timer: not restarted by a second countdown; its end closes the window only when
        // the close was asked for; Escape cancels it with request 6.
        int closeRequests = 0;
        u.postCloseRequest = [&] { ++closeRequests; };
        session->LogoutCountdownStarted.Raise(10);
        ui->Update(1000);
        // Arrives one second into the first countdown. Had it been taken, the label would read 3
        // seconds and not 9.
        session->LogoutCountdownStarted.Raise(3);
        ui->Update(0);
        EXPECT_EQ(u.GetLogoutSkullWindow()->GetSecondsLabel().GetText(), L"9 seconds") << "not restarted";
        EXPECT_EQ(u.GetLogoutSkullWindow()->GetTitleLabel().GetText(), L"Quit Timer");
        // The field holds the length the countdown was started with, not what is left: it still
        // reads 10 after one second and falls to 0 only when the timer ends.
        EXPECT_EQ(u.quitTimeRemaining, 10.0f);
        // 1000 + 9000 completes the ten seconds. The window closes by itself, but no close is
        // requested because exitAfterLogout was not set.
        ui->Update(9000);
        EXPECT_EQ(closeRequests, 0);
        EXPECT_EQ(u.quitTimeRemaining, 0.0f);
        EXPECT_FALSE(u.GetLogoutSkullWindow()->IsVisible());
        u.exitAfterLogout = true;
        session->LogoutCountdownStarted.Raise(5);
        // The flag is cleared as the countdown starts, while the request it stands for comes only
        // when the five seconds are over. It therefore applies to this one countdown.
        EXPECT_FALSE(u.exitAfterLogout) << "taken by the countdown";
        ui->Update(5000);
        EXPECT_EQ(closeRequests, 1);
        session->LogoutCountdownStarted.Raise(5);
        u.CloseSidePanels();
        u.GetRewardWindow()->SetVisible(false);
        // Called after the other windows are closed, so that anything their closing sends is not
        // mixed up with the cancel request.
        Sent();
        Key(27);
        EXPECT_FALSE(u.GetLogoutSkullWindow()->IsVisible());
        EXPECT_EQ(SentIds(), (std::vector<std::uint8_t>{6}));

        // Detached, the session's events reach nothing.
        u.SetSession(nullptr, nullptr, nullptr);
        session->LogoutCountdownStarted.Raise(10);
        session->NpcTalkStarted.Raise(*hero, Data::RowReference());
        session->PartyJoined.Raise(*session);
        EXPECT_FALSE(u.GetLogoutSkullWindow()->IsVisible());
        EXPECT_FALSE(u.IsNpcDialogueShown());
        // Still the single notice from the first party event; the one raised after detaching added
        // nothing.
        EXPECT_EQ(u.GetNotificationList()->GetEntries().size(), 1u);
    }
}
