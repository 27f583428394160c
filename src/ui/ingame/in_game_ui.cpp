/*
 * Builds the in-game control tree under one root element and keeps its parts in step while a
 * session runs. Build makes the controls in stacking order and wires their events, SetSession
 * leaves the old session and moves the controls to the new one, and TakeDown undoes Build. Side
 * panels occupy a left and a right slot that only ShowPanel and HidePanel change; both then
 * recompute the free world view, which places the anchored controls, shifts the camera and decides
 * on the corner map and the orb texts. Session messages, buttons and keys lead into these same
 * methods, so a panel hidden without them would leave its slot taken.
 */
#include "ui/ingame/in_game_ui.h"

#include <algorithm>
#include <cmath>

#include "renderer/camera.h"
#include "session/instance_session.h"
#include "game/components/actor_skill.h"
#include "game/components/player.h"
#include "client_world/client_world.h"
#include "ui/controls/element.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/options/options_graphics_tab.h"
#include "ui/ingame/options/options_panel.h"
#include "ui/ingame/options/options_sound_tab.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/hud/experience_bar.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/items/inventory_grid.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/hud/local_player_frame.h"
#include "ui/ingame/dialogs/map_device_window.h"
#include "ui/ingame/dialogs/matchmaking_window.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/hud/minion_frames.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/items/purchase_panel.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/ingame/dialogs/pvp_match_list.h"
#include "ui/ingame/world/quest_message_panel.h"
#include "ui/ingame/dialogs/report_window.h"
#include "ui/ingame/dialogs/reward_window.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/dialogs/skull_window.h"
#include "ui/ingame/social/player_context_menu.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/items/split_stack_window.h"
#include "ui/ingame/items/stash_panel.h"
#include "ui/ingame/items/stash_tab_customise_window.h"
#include "ui/ingame/hud/target_frame.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/world/tutorial_tooltip.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/dialogs/vote_window.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/world/world_panel.h"
#include "data/monster_world_tables.h"
#include "items/item.h"
#include "items/base.h"
#include "items/skill_gem.h"
#include "ui/ingame/common/hud_services.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // The reference height the HUD rows are placed in, and the HUD strip at its bottom.
        constexpr float kHudStrip = 205.0f;
        constexpr std::uint32_t kAreaLabelColour = 0xFFAA9E82;
        // The colours are written as alpha, red, green, blue. Alpha 0xB4 is 180 of 255, so about
        // 29 percent of what lies under the dimmer still shows through.
        constexpr std::uint32_t kDimmerColour = 0xB4000000;
        constexpr std::uint32_t kButtonTipColour = 0xFFFF2800;
        // The character voices the Sound tab samples: this folder plus the class's key.
        constexpr const wchar_t* ClassVoiceFolder = L"Audio/Sound Effects/CharacterSounds/Vocal/";
        // These are Windows virtual-key codes, compared with the key of a key event in
        // OnKeyPressed and OnKeyReleased.
        constexpr int kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40, kKeyEscape = 27, kKeySpace = 32, kKeyReturn = 13;

        // Each axis falls back on its own to 2560 or 1600 while the renderer still reports 0, so
        // Build never lays its screen-wide frames out with a size of zero.
        FloatSize ReferenceSize()
        {
            const Renderer2D& renderer = Renderer2D::Get();
            return {static_cast<float>(renderer.referenceWidth != 0 ? renderer.referenceWidth : 2560),
                    static_cast<float>(renderer.referenceHeight != 0 ? renderer.referenceHeight : 1600)};
        }

        // In real pixels, and without the fallback of ReferenceSize: a renderer that has no screen
        // yet gives zeros here, and the callers divide by a control's scale to get to its own
        // units.
        FloatSize BackBufferSize()
        {
            const Renderer2D& renderer = Renderer2D::Get();
            return {static_cast<float>(renderer.backBufferWidth), static_cast<float>(renderer.backBufferHeight)};
        }

        // A null control is skipped, and SetVisible is called only when the state differs. Rules
        // that are applied over and over, such as the one for the corner map, can therefore go
        // through here without setting the same state again.
        void ShowControlIf(Element* element, bool shown)
        {
            if (element != nullptr && element->IsVisible() != shown)
                element->SetVisible(shown);
        }

        void HideControl(Element* element) { ShowControlIf(element, false); }
        // A control that does not exist counts as hidden, so the conditions built from this need
        // no null check of their own.
        bool IsControlShown(const Element* element) { return element != nullptr && element->IsVisible(); }

        // The panel button names in the order the layout's HUD holds them.
        constexpr const wchar_t* kLeftButtons[] = {L"optionsButton", L"socialButton", L"characterButton", L"passiveButton",
                                                   L"inventoryButton", L"worldButton", L"mapButton", L"ladderButton"};
    }

    // Every active host is an in-game UI: it is the only one the program has.
    InGameUI* InGameUI::GetActive() { return static_cast<InGameUI*>(ItemPanelHost::GetActive()); }

    InGameUI::InGameUI(Element& root) : InGameUI(root, GetInGameSettings()) {}

    // The root is kept by reference and the settings by pointer, and TakeDown still unsubscribes
    // from both, so they must outlive this object. uiRoot_ may be null; what needs it checks
    // first.
    InGameUI::InGameUI(Element& root, InGameSettings& settings) : root_(root), uiRoot_(root.GetUIRoot()), settings_(&settings)
    {
        // No destructor runs for an object whose constructor throws, so the clean-up has to be
        // called here before the exception goes on to the caller.
        try
        {
            Build();
        }
        catch (...)
        {
            // Nothing half built stays in the tree or subscribed.
            TakeDown();
            throw;
        }
    }

    // Appends the control and records it in made_, from which TakeDown later removes it. A control
    // appended straight to a parent made here, such as minionFrames_ in leftColumn_, is not
    // recorded, because it leaves together with that parent.
    template <typename T>
    T* InGameUI::Add(Element& parent, T* control)
    {
        parent.children.Append(control);
        made_.push_back(control);
        return control;
    }

    Element* InGameUI::FindOrMake(Element& parent, const std::wstring& name)
    {
        if (Element* found = parent.children.FindByPath(name))
            return found;
        LOG_WARN(L"The in-game layout has no \"" << name << L"\"; an empty frame stands in for it");
        auto* frame = Add(parent, new Standard::Frame());
        frame->SetName(name);
        return frame;
    }

    // The order of the Add calls is the stacking order: a later child lies above an earlier one
    // unless BringToFront or SendToBack moves it. Several handlers use other controls without a
    // null check, so moving a subscription ahead of the controls its handler touches can break
    // start-up.
    void InGameUI::Build()
    {
        const FloatSize reference = ReferenceSize();
        const FloatSize backBuffer = BackBufferSize();

        pvpOverlay_ = Add(root_, new Standard::Frame());
        pvpOverlay_->SetName(L"pvp_overlay");

        hud_ = FindOrMake(root_, L"HUD");
        hudLeft_ = FindOrMake(*hud_, L"HUDLeft");
        hudRight_ = FindOrMake(*hud_, L"HUDRight");
        FitHudToScreen();
        // A button that the layout lacks is stored with a null control. GetHudButton then answers
        // null for it, and the loops over hudButtons_ pass it by.
        for (const wchar_t* name : kLeftButtons)
            hudButtons_.push_back({name, hudLeft_->children.FindByPath(name)});
        hudButtons_.push_back({L"buyButton", hudRight_->children.FindByPath(L"buyButton")});
        hudButtons_.push_back({L"chatButton", hud_->children.FindByPath(L"chatButton")});
        // Found by a path through HUDLeft but stored under its bare name, because GetHudButton
        // compares with the stored name only.
        hudButtons_.push_back({L"availablePointsButton", hud_->children.FindByPath(L"HUDLeft.availablePointsButton")});
        hudButtons_.push_back({L"questStateChangedButton", hud_->children.FindByPath(L"HUDLeft.questStateChangedButton")});

        // 1: the frame that takes clicks on the world.
        worldClick_ = Add(root_, new Standard::Frame());
        worldClick_->SetName(L"world_overlay_frame");
        worldClick_->SetScaleMode(kScaleBoth);
        worldClick_->SetSizeXY(reference.width, reference.height);
        worldClick_->mouseEnabled = true;

        // 2-4: the maps, the gem notices and the ground labels.
        mapFrame_ = Add(root_, new CornerMapFrame());
        mapFrame_->SetPosition(0.0f, 0.0f);
        {
            // Sizes are in the control's own units, so the pixel size is divided by its scale:
            // 1920 pixels at scale 0.75 need a width of 2560. A scale of 0 counts as 1 to avoid
            // dividing by zero.
            const FloatPoint scale = mapFrame_->GetScale();
            mapFrame_->SetSizeXY(backBuffer.width / (scale.x != 0.0f ? scale.x : 1.0f), backBuffer.height / (scale.y != 0.0f ? scale.y : 1.0f));
        }
        mapFrame_->bigView->SetVisible(false);
        gemNotices_ = Add(root_, new GemLevelNoticeList());
        gemNotices_->SetHorizontalAnchor(kAnchorInsideRight, 10.0f);
        worldLabels_ = Add(root_, new WorldLabels(*settings_));
        worldLabels_->highlightKeyHeld = [this] { return IsHighlightKeyDown(); };
        worldLabels_->SetPosition(0.0f, 0.0f);
        {
            const FloatPoint scale = worldLabels_->GetScale();
            worldLabels_->SetSizeXY(backBuffer.width / (scale.x != 0.0f ? scale.x : 1.0f), backBuffer.height / (scale.y != 0.0f ? scale.y : 1.0f));
        }

        // 5: quest messages.
        questMessage_ = Add(root_, new QuestMessagePanel());
        questMessage_->SetY(228.0f);
        questMessage_->SetHorizontalAnchor(kAnchorInsideLeft, questMessage_->anchorOffset);
        questMessage_->SetVisible(true);

        // 6-9: the left column of minions, divider and buffs.
        leftColumn_ = Add(root_, new Layout::FlowFrame());
        leftColumn_->SetPadding({10.0f, 10.0f, 0.0f, 0.0f});
        leftColumn_->SetAutoSize(true, true);
        minionFrames_ = new MinionFrames();
        leftColumn_->children.Append(minionFrames_);
        minionFrames_->SetMargin({});
        divider_ = new Standard::Frame();
        {
            const auto dividerImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/Divider");
            const auto buffFrame = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/BuffFrame");
            divider_->SetBackground(dividerImage);
            divider_->SetSizeXY(ImageWidth(dividerImage), ImageHeight(dividerImage));
            // The second margin centres the divider against a buff frame: a frame 64 high and a
            // divider 40 high give (64 - 40) / 2 = 12 units above the divider.
            divider_->SetMargin({10.0f, (ImageHeight(buffFrame) - ImageHeight(dividerImage)) / 2.0f, 10.0f, 0.0f});
        }
        leftColumn_->children.Append(divider_);
        divider_->SetVisible(false);
        buffBar_ = new BuffBar();
        leftColumn_->children.Append(buffBar_);
        // The divider is wanted only while the minions and the buffs are both visible, so a change
        // of either one has to be heard.
        minionFrames_->VisibilityChanged.Subscribe(this, &InGameUI::OnDividerPartVisibility);
        buffBar_->VisibilityChanged.Subscribe(this, &InGameUI::OnDividerPartVisibility);
        playerFrames_ = Add(root_, new PlayerFrameList());
        leftColumn_->SizeChanged.Subscribe(this, &InGameUI::OnLeftColumnSize);
        // The column already has a size and no event will report it, so the handler is called once
        // by hand to give playerFrames_ its first position.
        OnLeftColumnSize(leftColumn_);

        // 10-18: the top column.
        topColumn_ = Add(root_, new Layout::LayoutFrame());
        topColumn_->SetAutoSize(true, true);
        // Appends to the column without recording in made_, since the column itself is recorded.
        // Passing the control's present anchorOffset changes the anchor's kind and keeps whatever
        // offset the control came with.
        auto centred = [this](Element* control) {
            topColumn_->children.Append(control);
            control->SetHorizontalAnchor(kAnchorCentre, control->anchorOffset);
            return control;
        };
        pvpScore_ = new PvpScorePanel();
        centred(pvpScore_);
        pvpScore_->SetMargin({0.0f, 0.0f, 0.0f, 5.0f});
        pvpScore_->SetVisible(false);
        matchmaking_ = new MatchmakingWindow();
        centred(matchmaking_);
        matchmaking_->SetVisible(false);
        pvpMatchList_ = new PvPMatchesWindow();
        centred(pvpMatchList_);
        pvpMatchList_->SetVisible(false);
        vote_ = new VoteWindow();
        centred(vote_);
        vote_->SetVisible(false);
        npcDialogue_ = new NpcDialogue();
        centred(npcDialogue_);
        npcDialogue_->SetVisible(false);
        skull_ = new CountdownWindow();
        centred(skull_);
        skull_->SetVisible(false);
        logoutSkull_ = new CountdownWindow();
        centred(logoutSkull_);
        logoutSkull_->SetVisible(false);
        targetFrame_ = new TargetFrame();
        centred(targetFrame_);
        targetFrame_->SetMargin({0.0f, 10.0f, 0.0f, 0.0f});
        targetFrame_->SetVisible(false);

        // 19-26: the side panels, all hidden.
        optionsPanel_ = Add(root_, new OptionsPanel(GetOptionsSettings(), GetDisplayDevice()));
        microtransactionPanel_ = Add(root_, new MicrotransactionPanel());
        socialPanel_ = Add(root_, new SocialPanel());
        worldPanel_ = Add(root_, new WorldPanel());
        worldPanel_->VisibilityChanged.Subscribe(this, &InGameUI::OnWorldPanelVisibility);
        characterPanel_ = Add(root_, new CharacterPanel());
        passiveScreen_ = Add(root_, new PassiveSkillScreen());
        passiveScreen_->VisibilityChanged.Subscribe(this, &InGameUI::OnPassiveScreenVisibility);
        inventoryPanel_ = Add(root_, new InventoryPanel(new GemLevelupList()));
        stashPanel_ = Add(root_, new StashPanel());
        stashPanel_->VisibilityChanged.Subscribe(this, &InGameUI::OnStashVisibility);
        // A panel that asks to be closed goes through HidePanel, which frees its slot. If it were
        // merely hidden, the slot would still hold it, and ShowPanel would take it for open and
        // refuse to show it again.
        for (InGamePanel* panel : std::initializer_list<InGamePanel*>{optionsPanel_, microtransactionPanel_, socialPanel_, characterPanel_, passiveScreen_,
                                                                      inventoryPanel_, worldPanel_, stashPanel_})
            panel->CloseEvent.Subscribe(this, &InGameUI::OnPanelClosed);

        // 27: the chat window; opening the input on channel 1 and closing it selects global chat.
        chat_ = Add(root_, new ChatWindow(*settings_));
        chat_->SetSizeXY(1040.0f, 640.0f);
        // The chat gets the address of this object's flag and not a copy, so both sides always see
        // one value.
        chat_->hooks.doNotDisturb = &doNotDisturb;
        chat_->hooks.showPlayerContextMenu = [this](const std::wstring& account, const std::wstring& character) {
            ShowPlayerContextMenu(account, character, true, true);
        };
        chat_->hooks.showPlayerContextMenuForMessage = [this](const std::wstring& text, const std::wstring& character, const std::wstring& account,
                                                              const ChatMessageKey& key) { ShowPlayerContextMenuForMessage(text, character, account, key); };
        chat_->hooks.cursorSelection = [this]() -> const Items::Item* {
            // cursorItem_ is made much later in Build, so until then this answers null, as it does
            // for an item on the pointer that is not a local selection.
            return cursorItem_ != nullptr && cursorItem_->GetKind() == CursorItemFrame::kLocalSelection ? cursorItem_->GetItem() : nullptr;
        };
        chat_->hooks.showNotice = [this](const std::wstring& text, const std::wstring& cancel) { ShowConfirmation({text, {}, {}, cancel, false, [] {}}); };
        // The hook is looked up at each call, so it may be set after Build or not at all; without
        // it the sound is dropped.
        chat_->hooks.queueInterfaceSound = [this](const std::wstring& path) {
            if (stateHooks.queueInterfaceSound)
                stateHooks.queueInterfaceSound(path);
        };
        if (!settings_->GetHideGlobalChat())
        {
            chat_->ActivateInputOnChannel(kChatGlobal);
            chat_->CloseInput();
        }
        // Subscribed after the input was opened and closed above: OnChatFadeIn uses cursorItem_
        // without a check, and at this point of Build that control does not exist yet.
        chat_->FadeInStarted.Subscribe(this, &InGameUI::OnChatFadeIn);
        chat_->FadeOutStarted.Subscribe(this, &InGameUI::OnChatFadedOut);

        // 28-32: the NPC interaction windows.
        mapDevice_ = Add(root_, new MapDeviceWindow());
        mapDevice_->SetVisible(false);
        reward_ = Add(root_, new InteractionWindow());
        reward_->SetVisible(false);
        purchase_ = Add(root_, new PurchasePanel());
        sell_ = Add(root_, new SellPanel());
        trade_ = Add(root_, new TradeWindow());
        // Hiding mapDevice_ and reward_ above comes before this on purpose of order: once
        // subscribed, each change of visibility opens or closes side panels through
        // OnInteractionWindowVisibility.
        for (Element* window : std::initializer_list<Element*>{mapDevice_, reward_, purchase_, sell_, trade_})
            window->VisibilityChanged.Subscribe(this, &InGameUI::OnInteractionWindowVisibility);

        // The layout's death screen.
        deathScreen_ = root_.children.FindByPath(L"death_screen");
        if (deathScreen_ == nullptr)
        {
            LOG_WARN(L"The in-game layout has no \"death_screen\"; an empty frame stands in for it");
            deathScreen_ = Add(root_, new Standard::Frame());
            deathScreen_->SetName(L"death_screen");
        }
        // A death screen that came with the layout is older than the controls added so far and
        // would lie under them. Controls added after this line still come above it.
        root_.children.BringToFront(deathScreen_);
        deathScreen_->SetY(300.0f);
        deathScreen_->SetVisible(false);
        respawn_ = deathScreen_->children.FindByPath(L"respawn");
        // The cast gives null both for a missing element and for one that is no button; the death
        // screen then has no respawn click.
        if (auto* button = dynamic_cast<Standard::ButtonBase*>(respawn_))
            button->Click.Subscribe(this, &InGameUI::OnRespawnClick);

        // 33-38.
        stashTabCustomise_ = Add(root_, new StashTabCustomiseWindow());
        splitStack_ = Add(root_, new SplitStackWindow());
        areaLabel_ = Add(root_, new Standard::AdvancedLabel());
        areaLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeLarge"));
        areaLabel_->SetAutoSize(true, true);
        areaLabel_->SetHorizontalAnchor(kAnchorCentre, areaLabel_->anchorOffset);
        areaLabel_->SetY(50.0f);
        areaLabel_->SetForegroundColour(kAreaLabelColour);
        areaLabel_->SetVisible(false);
        auto picture = [this](const wchar_t* image) {
            auto* control = Add(root_, new Standard::Picture());
            control->SetImage(ImageLibrary::Get().Find(image), true);
            // Centres the picture on the height 1339 whatever its size: an image 100 units high
            // gets y = 1339 - 50 = 1289.
            control->SetY(1339.0f - control->GetHeight() / 2.0f);
            control->SetVisible(false);
            return control;
        };
        spectating_ = picture(L"Art/2DArt/UIImages/HUD/PVPSpectating");
        warmup_ = picture(L"Art/2DArt/UIImages/HUD/PVPWarmup");
        questBanner_ = Add(root_, new QuestMessage());
        questBanner_->SetHorizontalAnchor(kAnchorCentre, questBanner_->anchorOffset);
        questBanner_->SetVerticalCentre(reference.height * 0.75f);
        // With a reference height of 1600 the centre is at 1200, so a banner 200 units high starts
        // at y = 1100.
        questBanner_->SetY(questBanner_->GetVerticalCentre() - questBanner_->GetHeight() / 2.0f);
        questBanner_->SetVisible(true);
        // Raises the layout's HUD above the panels and windows added so far. The banners, modal
        // windows and the pointer's item are added later and so end up above it again.
        root_.children.BringToFront(hud_);

        // 39-45: the HUD rows.
        lifeOrb_ = Add(*hudLeft_, new LifeOrb());
        // Behind the row's own children, so that the layout's parts of the HUD are drawn over the
        // orb. The shield overlay below has the orb's position but is not sent back, and so stays
        // above it.
        hudLeft_->children.SendToBack(lifeOrb_);
        lifeOrb_->SetPosition(18.0f, 1287.0f);
        manaOrb_ = Add(*hudRight_, new ManaOrb());
        hudRight_->children.SendToBack(manaOrb_);
        manaOrb_->SetPosition(527.0f, 1287.0f);
        flaskBar_ = Add(*hudLeft_, new FlaskBar());
        flaskBar_->SetPosition(453.0f, 1450.0f);
        shield_ = Add(*hudLeft_, new ShieldOrbOverlay());
        shield_->SetPosition(18.0f, 1287.0f);
        skillsBar_ = Add(*hudRight_, new SkillsBar());
        skillsBar_->SetName(L"skillsBar");
        skillsBar_->SetPosition(106.0f, 1412.0f);
        skillChooser_ = Add(*hudRight_, new SkillChooser());
        skillChooser_->SetName(L"skillsList");
        skillChooser_->SetPosition(102.0f, 1382.0f);
        skillChooser_->SetVisible(false);
        skillsBar_->SetSkillChooser(skillChooser_);
        experienceBar_ = Add(*hud_, new ExperienceBar());
        experienceBar_->SetPosition(0.0f, 1567.0f);
        experienceBar_->SetFillImage(L"Art/2DArt/UIImages/HUD/ExperienceBarFill");

        // The two notice buttons get a red tooltip each.
        for (const wchar_t* name : {L"availablePointsButton", L"questStateChangedButton"})
        {
            Element* button = GetHudButton(name);
            if (button == nullptr)
                continue;
            auto* tip = new Standard::ThemedLabel();
            tip->SetForegroundColour(kButtonTipColour);
            // The tip is not recorded in made_. TakeDown finds it through slot 1 of the button and
            // compares it with the two stored pointers before removing it.
            button->SetAttachedControl(1, tip);
            button->mouseEnabled = true;
            (std::wstring(name) == L"availablePointsButton" ? availablePointsTip_ : questChangedTip_) = tip;
            if (std::wstring(name) == L"questStateChangedButton")
            {
                button->VisibilityChanged.Subscribe(this, &InGameUI::OnQuestButtonVisibility);
                button->MouseDown.Subscribe(this, &InGameUI::OnQuestButtonMouseDown);
            }
        }

        // 46-55.
        pvpBanner_ = Add(root_, new PvpRoundBanner());
        notifications_ = Add(root_, new NotificationList());
        notifications_->SetScaleMode(kScaleBoth);
        notifications_->SetSizeXY(reference.width, 1200.0f);
        notifications_->SetY(0.0f);
        notifications_->SetVisible(true);
        tutorialTip_ = Add(root_, new TutorialTooltip());
        tutorialTip_->SetHorizontalAnchor(kAnchorCentre, tutorialTip_->anchorOffset);
        tutorialTip_->SizeChanged.Subscribe(this, &InGameUI::OnTutorialTipSize);
        tutorialTip_->SetVisible(false);
        // Called once by hand, because the tip got its size before the subscription and would
        // otherwise stay unplaced until its text changes its size.
        OnTutorialTipSize(tutorialTip_);
        dimmer_ = Add(root_, new Standard::Frame());
        dimmer_->SetScaleMode(kScaleBoth);
        dimmer_->SetSizeXY(reference.width, reference.height);
        dimmer_->SetBackgroundColour(kDimmerColour);
        // As large as the screen and open to the mouse, so that while a modal window is up a click
        // beside it lands on the dimmer and not on the controls below.
        dimmer_->mouseEnabled = true;
        dimmer_->SetVisible(false);
        instanceManager_ = Add(root_, new InstanceManagerWindow());
        instanceManager_->SetVisible(false);
        instanceManager_->SetHorizontalAnchor(kAnchorCentre, instanceManager_->anchorOffset);
        waitingForTrade_ = Add(root_, new WaitingForTradeWindow());
        confirmation_ = Add(root_, new ConfirmationWindow());
        confirmation_->SetVisible(false);
        report_ = Add(root_, new ReportAbuseWindow());
        report_->SetVisible(false);
        report_->SetChatWindow(chat_);
        // Showing or hiding one of these windows is enough: the shared handler looks after the
        // dimmer, the stacking and which window is the current modal one.
        for (Element* window : std::initializer_list<Element*>{instanceManager_, waitingForTrade_, confirmation_, report_})
            window->VisibilityChanged.Subscribe(this, &InGameUI::OnModalVisibility);
        // The last child that Build adds to the root, so that the item on the pointer lies above
        // the windows. OnChatFadeIn puts it back there after it has raised the chat.
        cursorItem_ = Add(root_, new CursorItemFrame());
        // Sockets follow a gem coming onto the pointer or leaving it, in every grid.
        cursorItem_->changed.SubscribeFunctor([](std::int32_t) { ItemControls::RefreshAllSocketDisplays(); });
        reward_->SetCursorItemFrame(cursorItem_);
        contextMenu_ = std::make_unique<PlayerContextMenu>();
        // The menu belongs to contextMenu_ and is only lent to the root control as its tooltip.
        // Without this the tree could delete it too, and it would be freed twice.
        contextMenu_->ownedByParent = false;
        contextMenu_->SetWindows(
            chat_,
            [window = confirmation_](const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption,
                                     const std::wstring& cancelCaption, bool swapButtons, std::function<void()> action) {
                window->Show(title, message, actionCaption, cancelCaption, swapButtons, std::move(action));
            },
            [window = report_](const PlayerContextMenu::ReportContext& context, const std::wstring& characterName, const std::wstring& text) {
                window->Show(context, characterName, text);
            });
        // The social rows open the menu through the HUD's services while this UI lives.
        previousMenuOpener_ = SetPlayerMenuOpener([this](const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade) {
            ShowPlayerContextMenu(account, character, allowIgnore, allowTrade);
        });

        // Step 5: what stays inside the world view.
        AddAnchoredControl(*mapFrame_, 1, 0, true);
        // The numbers are the modes that LayoutAnchored reads: 1 is the left edge of the world
        // view, 3 its right edge and 5 its centre. A vertical 0 leaves y to whoever else sets it.
        // The last argument stretches the control to the view's width.
        AddAnchoredControl(*gemNotices_, 3, 0, false);
        AddAnchoredControl(*worldLabels_, 1, 0, true);
        AddAnchoredControl(*topColumn_, 5, 0, false);
        AddAnchoredControl(*spectating_, 5, 0, false);
        AddAnchoredControl(*warmup_, 5, 0, false);
        AddAnchoredControl(*leftColumn_, 1, 0, false);
        AddAnchoredControl(*playerFrames_, 1, 0, false);
        for (Element* window : std::initializer_list<Element*>{mapDevice_, reward_, purchase_, sell_, trade_})
            AddAnchoredControl(*window, 5, 5, false);
        AddAnchoredControl(*deathScreen_, 5, 0, false);
        AddAnchoredControl(*skull_, 5, 0, false);
        AddAnchoredControl(*logoutSkull_, 5, 0, false);
        AddAnchoredControl(*chat_, 1, 0, false);
        // The boxes rise along the right edge of the world view, never over an open side panel.
        AddAnchoredControl(*notifications_, 1, 0, true);
        gemNotices_->SizeChanged.Subscribe(this, &InGameUI::OnGemNoticesSize);

        // Steps 7-8: input and buttons.
        if (uiRoot_ != nullptr)
        {
            uiRoot_->unhandledInput.keyDown.Subscribe(this, &InGameUI::OnKeyPressed);
            uiRoot_->previewInput.keyUp.Subscribe(this, &InGameUI::OnKeyReleased);
            uiRoot_->previewInput.keyDown.Subscribe(this, &InGameUI::OnCharacterTyped);
        }
        root_.ScreenResized.Subscribe(this, &InGameUI::OnScreenResized);
        for (const HudButton& entry : hudButtons_)
        {
            auto* button = dynamic_cast<Standard::ButtonBase*>(entry.control);
            if (button == nullptr)
                continue;
            // The chat button opens the chat's input and no side panel, so it has its own handler;
            // OnHudButtonClick knows nothing of its name.
            if (std::wstring(entry.name) == L"chatButton")
                button->Click.Subscribe(this, &InGameUI::OnChatButtonClick);
            else
                button->Click.Subscribe(this, &InGameUI::OnHudButtonClick);
        }
        worldClick_->MouseDown.Subscribe(this, &InGameUI::OnWorldMouseDown);
        worldClick_->MouseUp.Subscribe(this, &InGameUI::OnWorldMouseUp);

        // Steps 12-13.
        BindActionKeys();
        targetFrame_->SetVisible(true);
        lifeOrb_->GetValueLabel().SizeChanged.Subscribe(this, &InGameUI::OnOrbLabelSize);
        manaOrb_->GetValueLabel().SizeChanged.Subscribe(this, &InGameUI::OnOrbLabelSize);
        mapFrame_->bigView->VisibilityChanged.Subscribe(this, &InGameUI::OnFullMapVisibility);
        settings_->SettingChanged.Subscribe(this, &InGameUI::OnSettingChanged);
        // The subscriptions report only changes, so the present state of the key and the settings
        // is applied once here. It comes last because these rules touch the labels, the orbs, the
        // chat and both maps.
        UpdateHighlight(IsHighlightKeyDown());
        UpdateOrbTexts();
        ApplyMapOpacity();
        ApplyCornerMapRule();
    }

    InGameUI::~InGameUI()
    {
        // The session goes first, while the controls still exist: this ends the subscriptions to
        // the session, the world and the player and hands null to the controls. TakeDown
        // afterwards takes the controls out of the tree.
        SetSession(nullptr, nullptr, nullptr);
        StopBeingActive();
        TakeDown();
    }

    // Also runs after a Build that stopped half way, so a pointer is checked before use, and
    // handlers are unsubscribed without asking whether Build got as far as subscribing them.
    void InGameUI::TakeDown()
    {
        // Build makes the menu just before it replaces the opener. Without a menu the opener was
        // not replaced, previousMenuOpener_ is empty, and putting it back would wipe out an opener
        // that someone else had set.
        if (contextMenu_)
            SetPlayerMenuOpener(std::move(previousMenuOpener_));
        if (uiRoot_ != nullptr)
        {
            uiRoot_->unhandledInput.keyDown.Unsubscribe(this, &InGameUI::OnKeyPressed);
            uiRoot_->previewInput.keyUp.Unsubscribe(this, &InGameUI::OnKeyReleased);
            uiRoot_->previewInput.keyDown.Unsubscribe(this, &InGameUI::OnCharacterTyped);
            // The menu dies with this object, so the UI root must neither show it as a tooltip nor
            // keep a pointer to it.
            if (contextMenu_ && uiRoot_->tooltipOwner != nullptr && uiRoot_->tooltipOwner->GetTooltip() == contextMenu_.get())
                uiRoot_->HideTooltip();
            if (contextMenu_)
                uiRoot_->ForgetControl(contextMenu_.get());
        }
        root_.ScreenResized.Unsubscribe(this, &InGameUI::OnScreenResized);
        if (leftColumn_ != nullptr)
            leftColumn_->SizeChanged.Unsubscribe(this, &InGameUI::OnLeftColumnSize);
        settings_->SettingChanged.Unsubscribe(this, &InGameUI::OnSettingChanged);
        // The bindings call into this object: none outlives it.
        if (uiRoot_ != nullptr)
            uiRoot_->keyBindings.clear();
        // Slot 1 is cleared only if it still holds the tip recorded for this button; a tip that
        // was attached there since then is left alone.
        for (const auto& [button, tip] : madeTips_)
            if (button->GetAttachedControl(1) == tip)
                button->RemoveAttachedControl(1);
        madeTips_.clear();
        // Buttons from the layout stay in the tree after this object is gone, so each handler and
        // tip has to come off them here, or a later click would call into a dead object.
        for (const HudButton& entry : hudButtons_)
        {
            if (entry.control == nullptr)
                continue;
            if (auto* button = dynamic_cast<Standard::ButtonBase*>(entry.control))
            {
                // Which of the two click handlers a button got is not recorded, so both are taken
                // off.
                button->Click.Unsubscribe(this, &InGameUI::OnHudButtonClick);
                button->Click.Unsubscribe(this, &InGameUI::OnChatButtonClick);
            }
            entry.control->VisibilityChanged.Unsubscribe(this, &InGameUI::OnQuestButtonVisibility);
            entry.control->MouseDown.Unsubscribe(this, &InGameUI::OnQuestButtonMouseDown);
            if (Element* tip = entry.control->GetAttachedControl(1); tip != nullptr && (tip == availablePointsTip_ || tip == questChangedTip_))
                entry.control->RemoveAttachedControl(1);
        }
        if (auto* button = dynamic_cast<Standard::ButtonBase*>(respawn_))
            button->Click.Unsubscribe(this, &InGameUI::OnRespawnClick);
        // The death screen can be the layout's own and outlive this object, so removing the made
        // controls is not enough to end these subscriptions. The loop runs before that removal,
        // while the stored pointers are still good.
        for (const AnchoredControl& record : anchored_)
        {
            record.control->SizeChanged.Unsubscribe(this, &InGameUI::OnAnchoredSizeChanged);
            record.control->VisibilityChanged.Unsubscribe(this, &InGameUI::OnAnchoredVisibilityChanged);
        }
        // Every control made here leaves the tree, the last made first; controls inside one made
        // here go with it.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        {
            Element* control = *it;
            if (Element* parent = control->GetParent())
                parent->children.Remove(control);
        }
    }

    // ---- session

    void InGameUI::SetSession(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera)
    {
        // All of this block runs with session_ still naming the old session, because closing the
        // panels can send a trade's cancellation through it. The old session must therefore still
        // be alive when this is called.
        if (session_ != nullptr)
        {
            // Listening stops first, so that nothing the old session reports while the windows
            // close is acted on.
            ListenToPlayer(false);
            Subscribe(*session_, false);
            HidePanel(stashPanel_, false);
            HidePanel(worldPanel_, false);
            if (IsNpcDialogueShown())
            {
                npcDialogue_->StopVoice();
                HideControl(npcDialogue_);
            }
            if (IsControlShown(reward_))
                reward_->Close(false);
            if (IsControlShown(purchase_))
                purchase_->Close(false);
            for (Element* window : std::initializer_list<Element*>{pvpMatchList_, matchmaking_, pvpBanner_, sell_, trade_, targetFrame_, stashTabCustomise_,
                                                                   splitStack_, instanceManager_, skull_, logoutSkull_, mapDevice_})
                HideControl(window);
            // The logout countdown went with its window: a later close must not wait for it.
            quitTimeRemaining = 0.0f;
            // A request sent on the old connection means nothing to the next one: it is not withdrawn.
            waitingForTrade_->ClearCallback();
            // currentModal_ is cleared before its window is hidden, so OnModalVisibility finds no
            // current modal window and does nothing. That is why the dimmer has to be hidden here
            // by hand.
            if (Element* modal = currentModal_)
            {
                currentModal_ = nullptr;
                HideControl(modal);
                HideControl(dimmer_);
            }
            HideControl(confirmation_);
        }
        session_ = session;
        if (session != nullptr)
            BecomeActive();
        else
            StopBeingActive();
        // world_ is still the old world at this line and must be alive until the handler has been
        // taken off.
        if (world_ != nullptr)
            world_->ShowTutorialTextEvent.Unsubscribe(this, &InGameUI::OnTutorialText);
        world_ = session != nullptr ? world : nullptr;
        // Hints that the world's scripts ask for.
        if (world_ != nullptr)
            world_->ShowTutorialTextEvent.Subscribe(this, &InGameUI::OnTutorialText);
        // As with world_, a camera passed without a session is not kept, so UpdateWorldView then
        // shifts no camera.
        camera_ = session != nullptr ? camera : nullptr;
        mapFrame_->SetSession(session);
        // Closes whatever panel is still open. After the clean-up of an old session sell_ and
        // trade_ are already hidden, so closing the inventory here sends no cancellation through
        // the new session.
        HidePanel(leftPanel_, false);
        HidePanel(rightPanel_, false);
        if (session != nullptr)
            Subscribe(*session, true);

        // The controls that talk to the server, or follow the local player, move to the new one.
        Game::GameObject* player = world_ != nullptr ? world_->GetLocalPlayer() : nullptr;
        // The voice and text of the old session's character are dropped before npcDialogue_ gets
        // the new session.
        if (npcDialogue_->GetSession() != nullptr)
        {
            npcDialogue_->StopVoice();
            npcDialogue_->Clear();
        }
        notifications_->SetSession(session);
        npcDialogue_->SetSession(session);
        questMessage_->SetSession(session);
        sell_->SetSession(session);
        trade_->SetSession(session);
        splitStack_->SetSession(session);
        stashTabCustomise_->SetSession(session);
        purchase_->SetSession(session);
        purchase_->ClearItems();
        chat_->SetSession(session);
        instanceManager_->SetSession(session);
        reward_->SetSession(session);
        report_->SetSession(session);
        contextMenu_->SetSession(session);
        pvpMatchList_->SetSession(session);
        vote_->SetSession(session);
        matchmaking_->SetSession(session);
        mapDevice_->SetSession(session);
        microtransactionPanel_->SetSession(session);
        inventoryPanel_->SetSession(session);
        stashPanel_->SetSession(session);
        passiveScreen_->SetSession(session);
        socialPanel_->SetSession(session);
        worldPanel_->SetSession(session);
        characterPanel_->SetSession(session);
        worldLabels_->SetSession(session, world_, camera_);
        flaskBar_->SetSession(session);
        cursorItem_->SetSession(session);
        buffBar_->SetSession(session);
        minionFrames_->SetSession(session);
        playerFrames_->SetSession(session);
        experienceBar_->SetWorld(world_);
        lifeOrb_->SetTarget(player);
        manaOrb_->SetTarget(player);
        shield_->SetTarget(player);
        skillsBar_->SetSession(session);
        skillChooser_->SetSession(session);
        gemNotices_->SetSession(session);
        targetFrame_->SetSession(session);
        // The banner answers round and match ends for the local player's team in this session. It
        // has nothing to show of its own: hidden with the old session, it shows again with a new
        // one (else no match after an area change would show its countdown), its countdown cleared.
        pvpBanner_->session = session;
        pvpBanner_->SetCountdown(0.0f, 0, false);
        ShowControlIf(pvpBanner_, session != nullptr);
        UpdateHighlight(IsHighlightKeyDown());
        // Comes after the controls have been moved over, since the player's state that is read and
        // followed from here on is that of the new session_ and world_.
        if (session_ != nullptr)
        {
            ListenToPlayer(true);
            AttachQuestMemory();
            RefreshPassivePointButton();
            ShowRefundNoteOnce();
        }
        PreloadClassVoices(player);
    }

    // Called with each change of session, so the list follows the character in play. The old
    // samples are cleared first, and with no player, or one without a "Player" component, the list
    // stays empty.
    void InGameUI::PreloadClassVoices(const Game::GameObject* player)
    {
        auto* options = dynamic_cast<OptionsPanel*>(optionsPanel_);
        if (options == nullptr)
            return;
        // The effects slider plays the voice of the character in play; none without one.
        Client::SoundSampleList& samples = options->GetSoundTab().samples;
        samples.clear();
        const auto* component = player != nullptr ? player->GetComponent<Game::Components::Player>("Player") : nullptr;
        if (component != nullptr)
            Client::PreloadSoundDirectory(std::wstring(ClassVoiceFolder) + CharacterClassKey(component->GetClass()), samples);
    }

    // One list serves both directions, so an event added here is also unsubscribed when the
    // session is left. Kept in two lists, a forgotten entry would let an old session call this
    // object.
    void InGameUI::Subscribe(Sessions::InstanceSession& session, bool subscribe)
    {
        auto on = [&](auto& event, auto handler) {
            if (subscribe)
                event.Subscribe(this, handler);
            else
                event.Unsubscribe(this, handler);
        };
        on(session.LogoutCountdownStarted, &InGameUI::OnLogoutCountdown);
        on(session.NpcTalkStarted, &InGameUI::OnNpcTalkStarted);
        on(session.NpcTalkEnded, &InGameUI::OnNpcTalkEnded);
        on(session.OpenRewardWindowReceived, &InGameUI::OnRewardOffered);
        on(session.OpenPurchaseWindowReceived, &InGameUI::OnPurchaseOffered);
        on(session.WorldPanelRequested, &InGameUI::OnWorldPanelRequested);
        on(session.StashPanelRequested, &InGameUI::OnStashRequested);
        on(session.MapDevicePanelRequested, &InGameUI::OnMapDeviceRequested);
        on(session.SocialPanelRequested, &InGameUI::OnSocialPanelRequested);
        on(session.PvPQueueJoined, &InGameUI::OnMatchmakingStarted);
        on(session.PvPQueueCancelled, &InGameUI::OnMatchmakingEnded);
        on(session.PvPScore, &InGameUI::OnPvpResult);
        on(session.GemReadyToLevel, &InGameUI::OnGemReadyToLevel);
        on(session.PartyJoined, &InGameUI::OnPartyJoined);
        on(session.PartyLeft, &InGameUI::OnPartyLeft);
        on(session.TradeState, &InGameUI::OnTradeState);
        on(session.TradeClosed, &InGameUI::OnTradeClosed);
        on(session.PvPRoundState, &InGameUI::OnPvpRoundState);
        on(session.PlayerInfoChanged, &InGameUI::OnPlayerInfoChanged);
        on(session.SocialListEntryChanged, &InGameUI::OnSocialListEntryChanged);
        on(session.PartyInvitationReceived, &InGameUI::OnPartyInvitation);
        on(session.PartyMemberRoleChanged, &InGameUI::OnPartyMemberChanged);
        on(session.InstanceListReceived, &InGameUI::OnInstanceList);
        on(session.PvPMatchList, &InGameUI::OnPvPMatchList);
        on(session.SkillUsed, &InGameUI::OnLocalPlayerActed);
    }

    // Acting on the object that is being dealt with leaves the windows open. Without the hook that
    // cannot be told, and nothing is closed.
    void InGameUI::OnLocalPlayerActed()
    {
        // Walking off or using a skill on something else ends the interaction in progress.
        if (stateHooks.interactionTargetIsHovered && !stateHooks.interactionTargetIsHovered())
            CloseInteractionWindows();
    }

    // ---- session events

    void InGameUI::StopAndHideDialogue()
    {
        // Unlike CloseNpcInteraction this sends nothing: its callers answer messages of the
        // session, so the server already knows that the talk has moved on.
        if (IsNpcDialogueShown())
        {
            npcDialogue_->StopVoice();
            HideControl(npcDialogue_);
        }
    }

    void InGameUI::OnNpcTalkStarted(Game::GameObject& object, const Data::RowReference& talk)
    {
        // The other windows are closed only when a talk begins. A further talk while the dialogue
        // is open goes straight to Show and replaces what is displayed.
        if (!IsNpcDialogueShown())
        {
            npcDialogue_->SetVisible(true);
            if (IsControlShown(reward_))
                reward_->Close(false);
            if (IsControlShown(purchase_))
                purchase_->Close(false);
            HideControl(sell_);
        }
        npcDialogue_->Show(&object, talk);
    }

    void InGameUI::OnNpcTalkEnded()
    {
        npcDialogue_->Clear();
        StopAndHideDialogue();
    }

    void InGameUI::OnRewardOffered(std::uint32_t offer)
    {
        StopAndHideDialogue();
        reward_->ShowRewards(offer);
    }

    void InGameUI::OnPurchaseOffered(const std::vector<std::uint32_t>& offer)
    {
        StopAndHideDialogue();
        purchase_->SetItems(offer);
    }

    void InGameUI::OnWorldPanelRequested()
    {
        // Opened as automatic, so that CloseInteractionWindows may close it again when the player
        // walks off. Travel mode is set in either case, also on a panel that the player had open
        // already.
        if (!worldPanel_->IsVisible())
            ShowPanel(worldPanel_, true);
        worldPanel_->SetTravelMode(true);
    }

    void InGameUI::OnStashRequested()
    {
        // The request counts only in a town and only while the stash is closed. ShowPanel then
        // brings the inventory along.
        if (!stashPanel_->IsVisible() && IsTown())
            ShowPanel(stashPanel_, true);
    }

    // Showing the window is enough: OnInteractionWindowVisibility hears it and opens the inventory
    // beside it.
    void InGameUI::OnMapDeviceRequested() { mapDevice_->SetVisible(true); }

    void InGameUI::OnSocialPanelRequested()
    {
        if (!socialPanel_->IsVisible() && IsTown())
            ShowPanel(socialPanel_, true);
    }

    void InGameUI::OnMatchmakingStarted(const std::wstring& text, std::uint8_t otherPlayers) { matchmaking_->ShowQueueStatus(text, otherPlayers); }

    void InGameUI::OnMatchmakingEnded() { HideControl(matchmaking_); }

    void InGameUI::OnPvPMatchList(const std::vector<Sessions::PvPMatchRecord>& matches)
    {
        StopAndHideDialogue();
        pvpMatchList_->ShowMatches(matches);
    }

    void InGameUI::OnPvpResult(const Sessions::Server::PvPScore& result)
    {
        const std::uint8_t kind = result.Get<0>();
        // The same field is a number of rounds for kind 0 and a team for kinds 1 and 2. Reading it
        // as signed lets -1 stand for a draw.
        const auto team = static_cast<std::int32_t>(result.Get<1>());
        // A team of -1 gives "Blue" here, but the texts for a draw do not use it.
        const std::wstring colour = team == 0 ? L"Red" : L"Blue";
        switch (kind)
        {
        case 0:
            // At the match's start the value is the rounds a team needs to win.
            pvpScore_->StartMatch(result.Get<1>());
            pvpBanner_->StartMatch(result.Get<1>());
            break;
        case 1:
            pvpBanner_->SetCountdown(0.0f, 0, false);
            pvpBanner_->EndRound(team);
            questBanner_->Queue(team == -1 ? std::wstring(L"Draw") : colour + L" Team gains a point", {}, 0.0f);
            break;
        case 2:
            pvpBanner_->SetCountdown(0.0f, 0, false);
            pvpBanner_->EndMatch(team);
            questBanner_->Queue(team == -1 ? std::wstring(L"Match ended in a draw") : colour + L" Team has won the match", {}, 0.0f);
            break;
        default:
            LOG_WARN(L"PvP result of unknown kind " << kind);
            break;
        }
    }

    void InGameUI::OnGemReadyToLevel(const Items::Item& gem, std::uint32_t, std::uint32_t)
    {
        const auto* base = gem.GetComponent<Items::Base>();
        const std::wstring name = base != nullptr ? base->GetName() : std::wstring();
        chat_->AddMessage(0, {}, L"Your " + name + L" gem is now ready to level up.");
        PlayHudSound(L"Audio/Sound Effects/Misc/Skill_Gem_Level_Button.ogg");
        // The chat line and the sound above need no player; only the effect does, and it is left
        // out when there is no player or no hook to attach it.
        Game::GameObject* player = world_ != nullptr ? world_->GetLocalPlayer() : nullptr;
        if (player == nullptr || !attachGemEffect)
            return;
        const auto* skillGem = gem.GetComponent<Items::SkillGem>();
        attachGemEffect(*player, GemLevelEffectNumber(skillGem != nullptr ? skillGem->GetType().socketColour : 0));
    }

    void InGameUI::OnPartyJoined(Sessions::InstanceSession&)
    {
        notifications_->AddText(L"You have joined a party.");
        PlayHudSound(L"Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg");
    }



    void InGameUI::OnLogoutCountdown(std::uint32_t seconds)
    {
        // A countdown already running is not started again.
        if (logoutSkull_->IsCounting())
            return;
        quitTimeRemaining = static_cast<float>(seconds);
        // Copied into the callback because the member is reset at the end of this method, long
        // before the countdown runs out. A logout asked for later thus starts again without the
        // exit.
        const bool exitWhenDone = exitAfterLogout;
        logoutSkull_->Start(
            seconds,
            [this, exitWhenDone] {
                quitTimeRemaining = 0.0f;
                if (exitWhenDone && postCloseRequest)
                    postCloseRequest();
                logoutSkull_->SetVisible(false);
            },
            L"Quit Timer",
            [this] {
                quitTimeRemaining = 0.0f;
                // Checked when the button is pressed and not when the countdown starts, because
                // the session can be gone by then.
                if (session_ != nullptr)
                    session_->SendCancelLogout();
                logoutSkull_->SetVisible(false);
            });
        exitAfterLogout = false;
    }

    // ---- side panels and windows

    void InGameUI::ShowPanel(InGamePanel* panel, bool openedAutomatically)
    {
        // A panel that already sits in a slot is open, and returning here also keeps its automatic
        // mark: an inventory that the player opened does not become automatic when the stash asks
        // for it.
        if (panel == nullptr || panel == leftPanel_ || panel == rightPanel_)
            return;
        // In restricted modes 1 and 2 only the character and options panels open; a request for
        // another one is dropped without changing the slots.
        if ((restrictedMode == 1 || restrictedMode == 2) && panel != characterPanel_ && panel != optionsPanel_)
            return;
        const std::int32_t side = panel->GetKind();
        // A full-screen panel passes through this branch and the next and fills both slots, which
        // is how IsOnePanelInBothSlots knows it. Each branch first closes the slot's previous
        // panel through HidePanel, so that what depended on it closes too.
        if (side == InGamePanel::kLeftSide || side == InGamePanel::kFullScreen)
        {
            HidePanel(leftPanel_, false);
            leftPanel_ = panel;
            leftAuto_ = openedAutomatically;
        }
        if (side == InGamePanel::kRightSide || side == InGamePanel::kFullScreen)
        {
            HidePanel(rightPanel_, false);
            rightPanel_ = panel;
            rightAuto_ = openedAutomatically;
        }
        // A left panel ends an offered reward or purchase and the map device. Selling and trading
        // may go on beside it until the other side is taken as well.
        if (side == InGamePanel::kLeftSide)
        {
            if (IsControlShown(reward_))
                reward_->Close(true);
            if (IsControlShown(purchase_))
                purchase_->Close(true);
            HideControl(mapDevice_);
        }
        if (side == InGamePanel::kFullScreen)
        {
            HideControl(mapFrame_->bigView);
            HideControl(mapDevice_);
        }
        // With a full-screen panel or both slots filled the talk or sale is ended and the trade
        // cancelled. -1 means that no trade is in focus. The trade window itself is not hidden
        // here; only the cancellation is sent.
        if (side == InGamePanel::kFullScreen || (leftPanel_ != nullptr && rightPanel_ != nullptr))
        {
            CloseNpcInteraction();
            if (IsControlShown(trade_) && trade_->GetTradeInFocus() != -1 && session_ != nullptr)
                session_->SendCancelTrade(static_cast<std::uint32_t>(trade_->GetTradeInFocus()));
        }
        HideControl(skillChooser_);
        if (uiRoot_ != nullptr)
            uiRoot_->HideTooltip();
        panel->SetVisible(true);
        // The inventory opens as automatic, so that HidePanel takes it away again together with
        // the stash. If it is already open, the nested call returns at once and its mark stays as
        // it was.
        if (panel == stashPanel_ && !(IsControlShown(reward_) && IsControlShown(purchase_)))
            ShowPanel(inventoryPanel_, true);
        UpdateWorldView();
        UpdateOrbTexts();
    }

    void InGameUI::HidePanel(InGamePanel* panel, bool onlyIfAutomatic)
    {
        // A panel in neither slot is taken as closed, and null is accepted, so callers can pass an
        // empty slot without checking it.
        if (panel == nullptr || (panel != leftPanel_ && panel != rightPanel_))
            return;
        // Spares a panel that the player opened: someone who opens the inventory by its button and
        // then the stash keeps the inventory when the stash closes, while an inventory that came
        // with the stash goes with it.
        if (onlyIfAutomatic && !((panel == leftPanel_ && leftAuto_) || (panel == rightPanel_ && rightAuto_)))
            return;
        panel->SetVisible(false);
        // The stash takes its companion on the other side along, but only an automatic one. The
        // slots must still be filled here, or the other side could not be told.
        if (panel == stashPanel_)
            HidePanel(panel == leftPanel_ ? rightPanel_ : leftPanel_, true);
        // Reward, purchase, sale and trade do not go on without the inventory. A sale is cancelled
        // as trade 0, a trade by the number that is in focus.
        if (panel == inventoryPanel_)
        {
            if (IsControlShown(reward_))
                reward_->Close(true);
            if (IsControlShown(purchase_))
                purchase_->Close(true);
            if (session_ != nullptr)
            {
                if (IsControlShown(sell_))
                    session_->SendCancelTrade(0);
                if (IsControlShown(trade_) && trade_->GetTradeInFocus() != -1)
                    session_->SendCancelTrade(static_cast<std::uint32_t>(trade_->GetTradeInFocus()));
            }
        }
        // The slots are cleared only now. A window closed above can call HidePanel for this same
        // panel through OnInteractionWindowVisibility; the nested call may then have cleared the
        // slot already, and these checks find nothing left to do. A full-screen panel empties both
        // slots.
        if (panel == leftPanel_)
        {
            leftPanel_ = nullptr;
            leftAuto_ = false;
        }
        if (panel == rightPanel_)
        {
            rightPanel_ = nullptr;
            rightAuto_ = false;
        }
        UpdateWorldView();
        UpdateOrbTexts();
    }

    void InGameUI::TogglePanel(InGamePanel* panel)
    {
        if (panel == nullptr)
            return;
        // Opened by the player's own act and so not marked automatic: it stays when the window or
        // panel beside it closes.
        if (panel->IsVisible())
            HidePanel(panel, false);
        else
            ShowPanel(panel, false);
    }

    void InGameUI::CloseSidePanels()
    {
        // A full-screen panel leaves both slots with the first call, and the second check then
        // finds nothing.
        if (leftPanel_ != nullptr)
            HidePanel(leftPanel_, false);
        if (rightPanel_ != nullptr)
            HidePanel(rightPanel_, false);
    }

    void InGameUI::CloseNpcInteraction()
    {
        // While selling, only the cancellation is sent and sell_ stays visible;
        // CloseInteractionWindows is the one that hides it as well. The dialogue is looked at only
        // when nothing is being sold.
        if (IsControlShown(sell_))
        {
            if (session_ != nullptr)
                session_->SendCancelTrade(0);
        }
        else if (IsNpcDialogueShown())
        {
            npcDialogue_->StopVoice();
            // The end is sent through the session that the dialogue itself holds, which may be
            // null, and not through session_.
            if (Sessions::InstanceSession* session = npcDialogue_->GetSession())
                session->SendEndInteraction();
            HideControl(npcDialogue_);
        }
    }

    bool InGameUI::IsNpcDialogueShown() const { return npcDialogue_ != nullptr && npcDialogue_->IsShown(); }

    void InGameUI::CloseInteractionWindows()
    {
        // Counts each call, also one that finds no window open.
        ++interactionWindowsClosed;
        if (IsControlShown(reward_))
            reward_->Close(true);
        if (IsControlShown(purchase_))
            purchase_->Close(true);
        // The player has turned to something else, so the window goes at once and does not wait
        // for the cancellation to be answered.
        if (IsControlShown(sell_))
        {
            if (session_ != nullptr)
                session_->SendCancelTrade(0);
            HideControl(sell_);
        }
        if (IsControlShown(pvpMatchList_) && pvpMatchList_->IsShown())
        {
            HideControl(pvpMatchList_);
            if (Sessions::InstanceSession* session = pvpMatchList_->GetSession())
                session->SendEndInteraction();
        }
        // Walking off from the character talked to ends the talk; acting on that character does not.
        Game::GameObject* hovered = stateHooks.hoveredObject ? stateHooks.hoveredObject() : nullptr;
        // sell_ is hidden by now, so CloseNpcInteraction takes its dialogue branch and tells the
        // server that the talk is over. Without a hook nothing counts as hovered, which differs
        // from the character talked to and ends the talk.
        if (IsControlShown(npcDialogue_) && hovered != npcDialogue_->GetCharacter())
            CloseNpcInteraction();
        HideControl(mapDevice_);
        // The stash closes however it was opened, unlike the world and social panels below, which
        // stay if the player opened them.
        if (IsControlShown(stashPanel_))
            HidePanel(stashPanel_, false);
        if (IsControlShown(worldPanel_))
        {
            // A world panel that the player opened stays on screen but loses its travel mode,
            // which belonged to the object just left.
            HidePanel(worldPanel_, true);
            worldPanel_->SetTravelMode(false);
        }
        if (IsControlShown(socialPanel_))
            HidePanel(socialPanel_, true);
    }

    bool InGameUI::IsOnePanelInBothSlots() const { return leftPanel_ != nullptr && leftPanel_ == rightPanel_; }

    // Anything that is no InGamePanel turns into null here, and HidePanel ignores that.
    void InGameUI::OnPanelClosed(Element* panel) { HidePanel(dynamic_cast<InGamePanel*>(panel), false); }

    void InGameUI::OnHudButtonClick(Element* button)
    {
        if (button == nullptr || !button->IsVisible())
            return;
        // The element's own name selects the panel, so a layout button must keep that name. The
        // button for unspent points opens the same screen as the passive one.
        const std::wstring& name = button->GetName();
        if (name == L"optionsButton")
            TogglePanel(optionsPanel_);
        else if (name == L"buyButton")
            TogglePanel(microtransactionPanel_);
        else if (name == L"socialButton")
            TogglePanel(socialPanel_);
        else if (name == L"characterButton")
            TogglePanel(characterPanel_);
        else if (name == L"passiveButton" || name == L"availablePointsButton")
            TogglePanel(passiveScreen_);
        else if (name == L"questStateChangedButton")
        {
            // Showing picks the player's own act: the quest's act is selected after it.
            TogglePanel(worldPanel_);
            worldPanel_->ShowQuest(lastChangedQuest_);
        }
        else if (name == L"inventoryButton")
            TogglePanel(inventoryPanel_);
        else if (name == L"worldButton")
            TogglePanel(worldPanel_);
        else if (name == L"mapButton")
            mapFrame_->bigView->SetVisible(!mapFrame_->bigView->IsVisible());
        // The ladder button does nothing.
    }

    // Button 2 dismisses the notice without opening the world panel. Hiding the button also
    // empties its tooltip through OnQuestButtonVisibility.
    void InGameUI::OnQuestButtonMouseDown(Element* button, MouseEventArgs* args)
    {
        if (args != nullptr && args->button == 2)
            button->SetVisible(false);
    }

    void InGameUI::OnQuestButtonVisibility(Element* button)
    {
        // Emptied when the notice goes, so that the next one does not come up with the text of the
        // last.
        if (!button->IsVisible() && questChangedTip_ != nullptr)
            questChangedTip_->SetText(std::wstring());
    }

    void InGameUI::OnChatButtonClick(Element*)
    {
        if (chat_->IsInputOpen())
            chat_->CloseInput();
        else
            chat_->ActivateInput();
    }

    void InGameUI::OnRespawnClick(Element*)
    {
        if (session_ == nullptr || !IsControlShown(deathScreen_))
            return;
        // Hidden before the request goes out, so that a second click fails the check above and
        // sends nothing.
        HideControl(deathScreen_);
        session_->SendRespawn();
    }

    void InGameUI::OnWorldMouseDown(Element*, MouseEventArgs* args)
    {
        if (chat_->IsInputOpen())
            chat_->CloseInput();
        // While the logout countdown is up a click on the world is marked as handled, which tells
        // later receivers to leave it alone. The chat's input has been closed all the same.
        if (args != nullptr && IsControlShown(logoutSkull_))
            args->handled = true;
    }

    void InGameUI::OnWorldMouseUp(Element*, MouseEventArgs* args)
    {
        if (args == nullptr || static_cast<std::uint32_t>(args->button) != 2 || !IsTown() || !stateHooks.hoveredObject)
            return;
        // Another player under the pointer in a town: the same menu its party frame opens.
        const Game::GameObject* hovered = stateHooks.hoveredObject();
        const auto* player = hovered != nullptr ? hovered->GetComponent<Game::Components::Player>("Player") : nullptr;
        // The object in the world gives only the character's name, so the account is passed empty.
        // Ignoring is switched off for this menu and trading on.
        if (player != nullptr)
            ShowPlayerContextMenu(std::wstring(), player->GetName(), false, true);
    }

    void InGameUI::OnWorldPanelVisibility(Element* panel)
    {
        // Opening the world panel, by whatever way, counts as having seen the quest notice.
        if (panel->IsVisible())
            if (Element* button = GetHudButton(L"questStateChangedButton"))
                button->SetVisible(false);
    }

    // The HUD was raised above the passive screen in Build, so without this the bar would go on
    // taking the mouse from the screen under it.
    void InGameUI::OnPassiveScreenVisibility(Element* panel) { experienceBar_->mouseEnabled = !panel->IsVisible(); }

    void InGameUI::OnStashVisibility(Element* panel)
    {
        // The customise window works on the stash, so it does not stay open without it.
        if (!panel->IsVisible() && IsControlShown(stashTabCustomise_))
            HideControl(stashTabCustomise_);
    }

    void InGameUI::OnInteractionWindowVisibility(Element* window)
    {
        // Read before the calls below change the panels. An inventory that was closed is opened as
        // automatic and leaves again with the window; one that was already in its slot is left as
        // it is by ShowPanel.
        const bool inventoryHidden = !inventoryPanel_->IsVisible();
        if (window->IsVisible())
        {
            // Only the reward window leaves a left panel standing; the others take its place.
            if (window != reward_)
                HidePanel(leftPanel_, false);
            ShowPanel(inventoryPanel_, inventoryHidden);
        }
        else
        {
            if (window != mapDevice_)
                HidePanel(stashPanel_, true);
            HidePanel(inventoryPanel_, true);
        }
    }

    void InGameUI::OnModalVisibility(Element* window)
    {
        if (window->IsVisible())
        {
            if (currentModal_ != nullptr && currentModal_ != window && currentModal_->IsVisible())
            {
                Element* previous = currentModal_;
                // Cleared before the old window is hidden. The nested call of this handler then
                // does not see it as the current one and leaves the dimmer up for the new window.
                currentModal_ = nullptr;
                previous->SetVisible(false);
            }
            dimmer_->SetVisible(true);
            // First the dimmer and then the window, so that the window ends up directly above it
            // and everything else below. With the order swapped the dimmer would cover the window.
            root_.children.BringToFront(dimmer_);
            currentModal_ = window;
            if (Element* parent = window->GetParent())
                parent->children.BringToFront(window);
            window->CentreInParent();
        }
        else if (window == currentModal_)
        {
            // Only the current modal window takes the dimmer with it; hiding any other one changes
            // nothing here.
            currentModal_ = nullptr;
            dimmer_->SetVisible(false);
        }
    }

    void InGameUI::OnChatFadeIn()
    {
        if (Element* parent = chat_->GetParent())
            parent->children.BringToFront(chat_);
        // Raised after the chat, because otherwise an item on the pointer would slip under the
        // chat window.
        if (Element* parent = cursorItem_->GetParent())
            parent->children.BringToFront(cursorItem_);
    }

    void InGameUI::OnChatFadedOut()
    {
        Element* parent = chat_->GetParent();
        if (parent == nullptr)
            return;
        // Taken out first, so that the index counted below is right for a list without the chat.
        // With the children a, stash, b the stash is at 1 and the chat goes in at 2: just above
        // the stash and below b. If no stash is found, it goes to the very bottom.
        parent->children.Detach(chat_);
        std::size_t index = 0;
        for (std::size_t i = 0; i < parent->children.Size(); ++i)
            if (parent->children[i] == stashPanel_)
                index = i + 1;
        parent->children.Insert(index, chat_);
    }

    void InGameUI::OnLeftColumnSize(Element*)
    {
        // A column at y = 0 that is 120 units high puts the player frames at 130, so they move up
        // and down as minions and buffs come and go.
        if (playerFrames_ != nullptr)
            playerFrames_->SetY(leftColumn_->GetPosition().y + leftColumn_->GetHeight() + 10.0f);
    }

    void InGameUI::OnGemNoticesSize(Element*)
    {
        Element* corner = mapFrame_->cornerView;
        // Five units under the corner map: a map view at y = 10 that is 300 high puts the notices
        // at 315.
        gemNotices_->SetY(corner->GetPosition().y + corner->GetHeight() + 5.0f);
    }

    void InGameUI::OnTutorialTipSize(Element*)
    {
        // The tip sits with its bottom on the HUD's top row.
        tutorialTip_->SetY(1379.0f - tutorialTip_->GetHeight());
    }

    void InGameUI::OnTutorialText(const std::wstring& text) { tutorialTip_->Show(text); }

    // Codes below 32 and 127 are control characters, for instance 13 for Return, and do not count
    // as typing.
    void InGameUI::OnCharacterTyped(KeyEventArgs* args)
    {
        // Typing while the chat is open and nothing has the focus (a click elsewhere took it) goes
        // on into the chat's input.
        if (args == nullptr || args->handled || args->character < 32 || args->character == 127 || chat_ == nullptr || !chat_->IsInputOpen() ||
            uiRoot_ == nullptr || uiRoot_->GetFocusedControl() != nullptr)
            return;
        // The event is not marked as handled, so that the first character typed is not lost.
        chat_->ActivateInput();
    }

    void InGameUI::OnKeyPressed(KeyEventArgs* args)
    {
        if (args == nullptr || args->handled)
            return;
        switch (args->key)
        {
        case kKeyLeft:
        case kKeyRight:
            // The first visible one of these windows takes the key to change its tab. If none is
            // open, the break leaves the switch and the key goes on to the map below.
            if (IsControlShown(purchase_))
                args->key == kKeyLeft ? purchase_->PreviousTab() : purchase_->NextTab();
            else if (IsControlShown(stashPanel_))
                args->key == kKeyLeft ? stashPanel_->PreviousTab() : stashPanel_->NextTab();
            else if (IsControlShown(microtransactionPanel_))
                args->key == kKeyLeft ? microtransactionPanel_->PreviousTab() : microtransactionPanel_->NextTab();
            else
                break;
            args->handled = true;
            return;
        // One press undoes one step: the selection on the pointer, then the modal window, a
        // countdown, the chat, the smaller windows, the side panels and the talk. Only when none
        // of these is left does the escape menu open. A new window belongs in this chain at the
        // place of its stacking.
        case kKeyEscape:
            if (cursorItem_->GetKind() == 2 || cursorItem_->GetKind() == 3 || cursorItem_->GetKind() == 4)
                cursorItem_->SetItem(0, 0, false, 0, 0);
            else if (currentModal_ != nullptr)
            {
                // Finds out which of the two lies on top. The walk goes from back to front and
                // remembers having passed the modal window: for modal, chat the chat is above and
                // closes first; for chat, modal it is below and the modal window closes.
                bool chatAbove = false;
                // Only children of the same parent can be compared by their order; otherwise the
                // modal window is the one to close.
                if (chat_->IsInputOpen() && chat_->GetParent() == currentModal_->GetParent())
                    for (std::size_t i = 0, seenModal = 0; i < chat_->GetParent()->children.Size(); ++i)
                    {
                        Element* child = chat_->GetParent()->children[i];
                        seenModal |= child == currentModal_ ? 1u : 0u;
                        if (child == chat_)
                            chatAbove = seenModal != 0;
                    }
                if (chatAbove)
                    chat_->CloseInput();
                else if (currentModal_ == instanceManager_)
                    instanceManager_->Close();
                else
                    currentModal_->SetVisible(false);
            }
            else if (IsControlShown(skull_))
                skull_->Cancel();
            else if (IsControlShown(logoutSkull_))
                logoutSkull_->Cancel();
            else if (chat_->IsInputOpen())
                chat_->CloseInput();
            else if (instanceManager_->IsShown())
                instanceManager_->Close();
            else if (stashTabCustomise_->IsShown())
                HideControl(stashTabCustomise_);
            else if (splitStack_->IsShown())
                HideControl(splitStack_);
            else if (IsControlShown(sell_))
            {
                if (session_ != nullptr)
                    session_->SendCancelTrade(0);
            }
            else if (IsControlShown(mapDevice_))
                HideControl(mapDevice_);
            else if (leftPanel_ != nullptr || rightPanel_ != nullptr)
                CloseSidePanels();
            else if (IsNpcDialogueShown())
                CloseNpcInteraction();
            else if (openEscapeMenu)
                openEscapeMenu();
            return;
        case kKeySpace:
            if (IsNpcDialogueShown())
                CloseNpcInteraction();
            else if (IsControlShown(mapDevice_))
                HideControl(mapDevice_);
            // Space goes on into the case for Return, so it also closes the instance manager, even
            // right after it has closed a talk or the map device.
            [[fallthrough]];
        case kKeyReturn:
            if (IsControlShown(instanceManager_))
                instanceManager_->Close();
            return;
        default:
            return;
        }
        // Map panning.
        if (chat_->IsInputOpen() || IsControlShown(purchase_) || IsControlShown(stashPanel_) || IsControlShown(microtransactionPanel_))
            return;
        MinimapView::Arrow arrow = args->key == kKeyLeft    ? MinimapView::Arrow::Left
                                   : args->key == kKeyRight ? MinimapView::Arrow::Right
                                   : args->key == kKeyUp    ? MinimapView::Arrow::Up
                                                            : MinimapView::Arrow::Down;
        // The true starts the panning, and it goes on until OnKeyReleased passes false for the
        // same arrow.
        mapFrame_->bigView->OnArrowKey(arrow, true);
    }

    // Does not look at handled or at open windows, unlike the press. A window opened while an
    // arrow is held must not keep the release from the map, or the panning would never stop.
    void InGameUI::OnKeyReleased(KeyEventArgs* args)
    {
        if (args == nullptr)
            return;
        switch (args->key)
        {
        case kKeyLeft: mapFrame_->bigView->OnArrowKey(MinimapView::Arrow::Left, false); break;
        case kKeyRight: mapFrame_->bigView->OnArrowKey(MinimapView::Arrow::Right, false); break;
        case kKeyUp: mapFrame_->bigView->OnArrowKey(MinimapView::Arrow::Up, false); break;
        case kKeyDown: mapFrame_->bigView->OnArrowKey(MinimapView::Arrow::Down, false); break;
        default: break;
        }
    }

    // ---- world view

    void InGameUI::AddAnchoredControl(Element& control, std::int32_t horizontalMode, std::int32_t verticalMode, bool fitWidth)
    {
        // Only a pointer is stored, so the control must live until TakeDown. Nothing is placed
        // yet: the control gets its position with the next LayoutAnchored.
        anchored_.push_back({&control, horizontalMode, 0.0f, verticalMode, 0.0f, fitWidth});
        control.SizeChanged.Subscribe(this, &InGameUI::OnAnchoredSizeChanged);
        control.VisibilityChanged.Subscribe(this, &InGameUI::OnAnchoredVisibilityChanged);
    }

    void InGameUI::OnAnchoredVisibilityChanged(Element* control)
    {
        // LayoutAnchored passes hidden controls by, so one that was hidden while the view changed
        // has a stale place and has to be laid out again when it is shown.
        if (control->IsVisible())
            UpdateWorldView();
    }

    void InGameUI::UpdateWorldView()
    {
        const FloatSize backBuffer = BackBufferSize();
        // The strip is given in reference units and cut to whole pixels: at a root scale of 0.675
        // it is 205 * 0.675 = 138.375, so 138, and a back buffer 1080 high leaves the view 942.
        const float strip = std::trunc(kHudStrip * root_.GetScale().y);
        float left = 0.0f;
        float width = backBuffer.width;
        const float height = backBuffer.height - strip;
        if (leftPanel_ != nullptr)
        {
            // Panel widths are brought to pixels: 600 units at scale 0.675 are 405, so on a screen
            // 1920 wide the view starts at 405 and is 1515 wide.
            left = leftPanel_->GetWidth() * leftPanel_->GetScale().x;
            width -= left;
        }
        if (rightPanel_ != nullptr)
            width -= rightPanel_->GetWidth() * rightPanel_->GetScale().x;
        // A full-screen panel sits in both slots and has just been subtracted twice. The view is
        // set back to the whole width, so that the camera and the anchored controls do not
        // collapse to nothing.
        if (leftPanel_ != nullptr && leftPanel_->GetKind() == InGamePanel::kFullScreen)
        {
            left = 0.0f;
            width = backBuffer.width;
        }
        // Side panels wider together than the screen leave the world no room, not less than none.
        width = std::max(width, 0.0f);
        worldView_ = {left, 0.0f, left + width, height};
        // worldView_ must be set before this, because the layout reads only that rectangle.
        LayoutAnchored();
        // The camera and the sink get the same whole pixels, with the fraction cut off: 405.6
        // becomes 405.
        const auto offset = static_cast<std::int32_t>(std::trunc(left));
        const auto visible = static_cast<std::int32_t>(std::trunc(width));
        if (camera_ != nullptr)
            camera_->SetViewOffset(static_cast<float>(offset), static_cast<float>(visible));
        if (viewOffsetSink)
            viewOffsetSink(offset, visible);
        ApplyCornerMapRule();
        UpdateOrbTexts();
    }

    void InGameUI::LayoutAnchored()
    {
        const float left = worldView_.left, width = worldView_.Width(), height = worldView_.Height();
        // The old value is put back by Restore when the method is left, also by an exception. A
        // call nested in another one therefore does not clear the flag while the outer loop is
        // still setting sizes.
        const bool wasLayingOut = layingOutAnchored_;
        layingOutAnchored_ = true;
        struct Restore
        {
            bool& flag;
            bool value;
            ~Restore() { flag = value; }
        } restore{layingOutAnchored_, wasLayingOut};
        for (const AnchoredControl& record : anchored_)
        {
            Element& control = *record.control;
            if (!control.IsVisible())
                continue;
            const FloatPoint scale = control.GetScale();
            // A scale of 0 counts as 1, since the results are divided by it further down.
            const float sx = scale.x != 0.0f ? scale.x : 1.0f, sy = scale.y != 0.0f ? scale.y : 1.0f;
            const float w = control.GetWidth() * sx, h = control.GetHeight() * sy;
            float x = 0.0f;
            // In pixels, for a view from 405 that is 1515 wide and a control 300 wide: mode 1
            // gives 405, mode 3 gives 405 + 1515 - 300 = 1620 and mode 5 gives 405 + 757.5 - 150 =
            // 1012.5. A positive offset moves inward from the right edge for mode 3.
            switch (record.horizontalMode)
            {
            case 1: x = left + record.horizontalOffset; break;
            case 3: x = left + width - w - record.horizontalOffset; break;
            case 5: x = left + width / 2.0f - w / 2.0f + record.horizontalOffset; break;
            default: break;
            }
            // Mode 5 centres in the height above the HUD strip: a view 942 high and a control 400
            // high give 271. The other modes yield 0, which is used only when the horizontal mode
            // is 0.
            const float y = record.verticalMode == 5 ? height / 2.0f - h / 2.0f + record.verticalOffset : 0.0f;
            const FloatPoint current = control.GetPosition();
            // Back from pixels to the control's own units: 1012.5 at scale 0.675 becomes 1500.
            const float ux = x / sx, uy = y / sy;
            // A control with an anchor of its own, such as gemNotices_ at the right edge, keeps
            // the x that its anchor gives it; setting it here too would make the two work against
            // each other.
            const bool ownAnchor = control.anchorMode != kAnchorNone;
            if (record.horizontalMode == 0)
            {
                if (current.y != uy)
                    control.SetY(uy);
            }
            else if (record.verticalMode == 0)
            {
                // y is left alone here because others set it: the chat's comes from
                // UpdateOrbTexts, and the death screen's is fixed in Build.
                if (!ownAnchor && current.x != ux)
                    control.SetX(ux);
            }
            else
            {
                if (current.y != uy)
                    control.SetY(uy);
                if (!ownAnchor && current.x != ux)
                    control.SetX(ux);
            }
            // The width changes after the position, which fits mode 1, the only one used with
            // fitWidth in Build: its left edge does not depend on the width. The comparison avoids
            // a size event when nothing changed.
            if (record.fitWidth && control.GetWidth() != width / sx)
                control.SetWidth(width / sx);
        }
    }

    void InGameUI::ApplyCornerMapRule()
    {
        if (mapFrame_ == nullptr)
            return;
        const bool panelOpen = leftPanel_ != nullptr || rightPanel_ != nullptr;
        // While the PvP score is shown an open side panel takes the corner map away, because the
        // two then share a narrower view. Otherwise the player's setting decides, and the corner
        // map yields to the big one.
        if (IsControlShown(pvpScore_) && panelOpen)
            ShowControlIf(mapFrame_->cornerView, false);
        else
            ShowControlIf(mapFrame_->cornerView, settings_->GetShowCornerMap() && !mapFrame_->bigView->IsVisible());
    }

    void InGameUI::ApplyDividerRule()
    {
        if (divider_ != nullptr && minionFrames_ != nullptr && buffBar_ != nullptr)
            ShowControlIf(divider_, minionFrames_->IsVisible() && buffBar_->IsVisible());
    }

    void InGameUI::UpdateOrbTexts()
    {
        if (lifeOrb_ == nullptr || manaOrb_ == nullptr)
            return;
        // The life text gives way to a left panel and to the trade and sell windows, the mana text
        // only to a right panel.
        const bool lifeFree = leftPanel_ == nullptr && !IsControlShown(trade_) && !IsControlShown(sell_);
        const bool manaFree = rightPanel_ == nullptr;
        const bool show = settings_->GetShowLifeLevels();
        auto apply = [&](Orb& orb, bool free) {
            const bool on = free && show;
            orb.SetPinned(on);
            // The orb under the mouse is left out, so that a text shown because of the hover is
            // not taken away while the pointer still rests on it.
            if (uiRoot_ == nullptr || uiRoot_->hovered != &orb)
                ShowControlIf(&orb.GetValueLabel(), on);
        };
        apply(*lifeOrb_, lifeFree);
        apply(*manaOrb_, manaFree);

        // The chat window sits above the life orb's text.
        if (chat_ != nullptr)
        {
            // The chat's bottom edge stays 20 units above the life text: an orb at 1287, a text 60
            // high and a chat 640 high give y = 1287 - 60 - 20 - 640 = 567. The text's height
            // counts even while it is hidden, so the chat does not jump when it appears.
            const float y = lifeOrb_->GetPosition().y - lifeOrb_->GetValueLabel().GetHeight() - 20.0f - chat_->GetHeight();
            if (chat_->GetPosition().y != y)
                chat_->SetY(y);
        }
        const Standard::ThemedLabel& manaLabel = manaOrb_->GetValueLabel();
        // Item descriptions must end above the mana orb and above its text if that is shown. A
        // text 60 high gives h = 88, so an orb at 1287 and a root scale of 0.675 put the limit at
        // 1199 * 0.675, about 809 pixels.
        const float h = manaLabel.IsVisible() ? manaLabel.GetHeight() + 18.0f + 10.0f : 28.0f;
        labelLimit_ = root_.GetScale().y * (manaOrb_->GetScreenPosition().y - h);
        if (worldLabels_ != nullptr)
            worldLabels_->SetDescriptionBottom(labelLimit_);
    }

    void InGameUI::FitHudToScreen()
    {
        const float rootScale = root_.GetScale().x, hudScale = hud_->GetScale().x;
        // Before the first device reset there is no screen to fit.
        if (!(rootScale > 0.0f) || !(hudScale > 0.0f))
            return;
        // Converts the root's width into the HUD's units: a root 1920 wide at scale 1 and a HUD at
        // scale 0.75 give 2560. Written as negated comparisons, the check above also turns away a
        // scale that is no number.
        const float width = root_.GetWidth() * rootScale / hudScale;
        if (width != hud_->GetWidth())
            hud_->SetWidth(width);
    }

    void InGameUI::SetMinimapSource(Client::Minimap* minimap)
    {
        minimap_ = minimap;
        // Both views get the same source together, so that the big map and the corner map cannot
        // show different areas.
        mapFrame_->bigView->SetMinimap(minimap);
        mapFrame_->cornerView->SetMinimap(minimap);
        ApplyMapOpacity();
        ApplyCornerMapRule();
    }

    void InGameUI::ApplyMapOpacity()
    {
        const float alpha = settings_->GetMinimapAlpha();
        mapFrame_->bigView->opacity = alpha;
        mapFrame_->cornerView->opacity = alpha;
    }

    // ---- what the in-game state calls

    Element& InGameUI::GetWorldFrame() const { return *worldClick_; }
    Element& InGameUI::GetLifeOrbFrame() const { return *lifeOrb_; }
    Element& InGameUI::GetManaOrbFrame() const { return *manaOrb_; }

    bool InGameUI::IsWorldFrame(const Element* element) const
    {
        // The two orbs count as part of the world, so the pointer over an orb is treated like the
        // pointer over the open view. Null belongs to nothing.
        return element != nullptr && (element == worldClick_ || element == lifeOrb_ || element == manaOrb_);
    }

    void InGameUI::ShowAreaEntering(const Data::RowReference& area)
    {
        areaEntering = area;
        // An area without a row still shows the label, with an empty name; the text is then
        // "Entering the ...".
        const auto* row = area.Get<Data::WorldAreas_Row>();
        ShowAreaEntering(row != nullptr ? std::wstring(row->Name()) : std::wstring());
    }

    void InGameUI::ShowAreaEntering(const std::wstring& areaName)
    {
        areaEnteringShown = true;
        areaLabel_->SetText(AreaEnteringText(areaName));
        areaLabel_->SetVisible(true);
        HideControl(matchmaking_);
    }

    // A one-word name gets the article, so "Docks" becomes "Entering the Docks...". The test for
    // "The " looks at the start only and is case sensitive.
    std::wstring InGameUI::AreaEnteringText(const std::wstring& name)
    {
        // Names that carry their own article or a possessive keep it: "The Quay", "Mara's Rest".
        bool keep = name.rfind(L"The ", 0) == 0;
        const std::size_t space = name.find(L' ');
        // Looks at the last two characters of the first word: in "Mara's Rest" the space is at 6
        // and the apostrophe at 4, so no article is added. The other test catches a plural like
        // "Sailors' Rest". For "Old Quay" neither holds, which gives "the Old Quay".
        if (!keep && space != std::wstring::npos)
            keep = (space >= 1 && name[space - 1] == L'\'') || (space >= 2 && name[space - 2] == L'\'');
        return L"<outlinecolour:argb(128,0,0,0)>{Entering " + (keep ? name : L"the " + name) + L"...}";
    }

    void InGameUI::HideAreaEntering()
    {
        areaEnteringShown = false;
        HideControl(areaLabel_);
    }

    void InGameUI::ShowPlayerContextMenu(const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade)
    {
        if (!contextMenu_ || uiRoot_ == nullptr)
            return;
        // The menu is filled before it is shown, so it comes up with the entries for this player
        // and not with those of the last one.
        contextMenu_->Open(account, character, allowIgnore, allowTrade);
        ShowPlayerContextMenuAtPointer();
    }

    void InGameUI::ShowPlayerContextMenuAtPointer()
    {
        // The menu is hung on the root control as its tooltip, so it needs no place in the tree.
        // TakeDown relies on this when it looks for the menu behind the UI root's tooltipOwner.
        Element& holder = uiRoot_->GetRootControl();
        holder.SetTooltip(contextMenu_.get());
        holder.ShowTooltipAt({static_cast<float>(uiRoot_->mouseX), static_cast<float>(uiRoot_->mouseY)}, true);
    }

    void InGameUI::ShowPlayerContextMenuForMessage(const std::wstring& reportText, const std::wstring& character, const std::wstring& account,
                                                   const std::array<std::uint8_t, 32>& reportKey)
    {
        if (!contextMenu_ || uiRoot_ == nullptr)
            return;
        contextMenu_->OpenWithReport(account, character, reportText, reportKey, true, true);
        ShowPlayerContextMenuAtPointer();
    }

    void InGameUI::SetHudShown(bool shown) { ShowControlIf(hud_, shown); }
    void InGameUI::SetDeathScreenShown(bool shown)
    {
        // The panels go through HidePanel and so free their slots. Hiding the death screen again
        // does not bring them back.
        if (shown)
            CloseSidePanels();
        ShowControlIf(deathScreen_, shown);
    }
    void InGameUI::SetTargetFrameShown(bool shown) { ShowControlIf(targetFrame_, shown); }
    void InGameUI::ShowTarget(Game::GameObject* object)
    {
        // The target is set before the frame is shown, so the frame does not appear with the
        // previous target. A null target hides it.
        targetFrame_->SetTarget(object);
        SetTargetFrameShown(object != nullptr);
    }
    bool InGameUI::IsDeathScreenShown() const { return IsControlShown(deathScreen_); }
    bool InGameUI::IsTargetFrameShown() const { return IsControlShown(targetFrame_); }

    void InGameUI::SetOptionsPanelOpen(bool open)
    {
        if (open)
            ShowPanel(optionsPanel_, false);
        else
            HidePanel(optionsPanel_, false);
    }

    bool InGameUI::IsOptionsPanelOpen() const { return IsControlShown(optionsPanel_); }
    bool InGameUI::IsInventoryPanelOpen() const { return IsControlShown(inventoryPanel_); }

    std::shared_ptr<InGameUI::BoundSkill> InGameUI::GetMouseSkill(std::uint32_t button) const
    {
        if (skillsBar_ == nullptr)
            return nullptr;
        // Null both for a button without a skill and before the bar exists, so a caller has one
        // case to check.
        const SkillPtr skill = skillsBar_->GetMouseSkill(button);
        return skill ? MakeBoundSkill(*skill) : nullptr;
    }

    std::shared_ptr<InGameUI::BoundSkill> InGameUI::GetKeySkill(std::size_t slot) const
    {
        if (skillsBar_ == nullptr)
            return nullptr;
        const SkillPtr skill = skillsBar_->GetSlotSkill(slot);
        return skill ? MakeBoundSkill(*skill) : nullptr;
    }

    // Copies the values out of the skill, so the result can be kept after the skill is gone. It
    // does not follow later changes of the stats; a caller that needs fresh costs has to ask
    // again.
    std::shared_ptr<InGameUI::BoundSkill> InGameUI::MakeBoundSkill(const Game::Components::ActorSkill& skill)
    {
        auto bound = std::make_shared<BoundSkill>();
        const ::Stats::StatLookup& stats = skill.GetStats();
        bound->id = skill.GetSkillId();
        bound->hasData = static_cast<bool>(skill.GetSkillData());
        bound->type1 = Skills::ListsActiveSkillType(skill, 1);
        bound->type2 = Skills::ListsActiveSkillType(skill, 2);
        bound->type3 = Skills::ListsActiveSkillType(skill, 3);
        bound->type4 = Skills::ListsActiveSkillType(skill, 4);
        bound->type6 = Skills::ListsActiveSkillType(skill, 6);
        // Set as soon as one of the three stats is not zero.
        bound->deployed = stats.GetStatValue(339) != 0 || stats.GetStatValue(884) != 0 || stats.GetStatValue(903) != 0;
        bound->lifeCost = stats.GetStatValue(869) != 0;
        bound->baseCost = skill.GetBaseCost();
        bound->percentageCost = Skills::HasPercentageManaCost(skill);
        bound->lifePercent = stats.GetStatValue(248);
        bound->manaPercent = stats.GetStatValue(249);
        bound->reservation = Skills::IsManaReservationSkill(skill);
        bound->reservationReduction = stats.GetStatValue(871);
        bound->costReduction = stats.GetStatValue(796);
        return bound;
    }

    void InGameUI::PrintNotice(const std::wstring& text) { chat_->AddMessage(1, L"", text); }

    void InGameUI::LinkItemInChat(bool ownSet, std::uint32_t inventoryId, std::uint32_t itemId) { chat_->InsertItemLink(ownSet, inventoryId, itemId); }

    void InGameUI::ShowConfirmation(Confirmation confirmation)
    {
        confirmation_->Show(confirmation.title, confirmation.message, confirmation.actionCaption, confirmation.cancelCaption, confirmation.swapped,
                            confirmation.action);
        // Moved only after Show has received the text and the action, since the moved-from object
        // is empty afterwards.
        shownConfirmation = std::move(confirmation);
    }

    Element* InGameUI::GetHudButton(const std::wstring& name) const
    {
        // Null comes back both for an unknown name and for a button that the layout lacks, so
        // callers have to check the result.
        for (const HudButton& entry : hudButtons_)
            if (name == entry.name)
                return entry.control;
        return nullptr;
    }

    // Without a world there is no town either, so the stash, the social panel on request and the
    // menu on other players stay closed until a session has brought one.
    bool InGameUI::IsTown() const { return world_ != nullptr && world_->IsTown(); }
}
