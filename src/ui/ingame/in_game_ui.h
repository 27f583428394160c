#pragma once
// The in-game UI: the one object that turns the loaded in-game layout into the playing screen. It
// finds the HUD frames of the layout, creates every HUD control, side panel, window and overlay
// under them, and afterwards is the hub between the game and the screen: it binds the controls to
// the instance session of each area, keeps the big panels to their two side slots, and keeps the
// HUD, the anchored windows and the camera fitted to the part of the screen the panels leave free.
//
// The controls it creates are owned by the control tree; this object points at them. Because the
// in-game state may replace this object while the layout stays loaded, the destructor takes out of
// the tree every control it made and unsubscribes from the layout's own controls, so nothing in
// the tree calls into a destroyed object.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/row_reference.h"
#include "game/components/player.h"
#include "items/item_entry_list.h"
#include "stats/passive_skill_allocation.h"
#include "session/instance_messages.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/item_panel_host.h"
#include "ui/ui_geometry.h"

namespace Sessions
{
    class InstanceSession;
    struct PartyInfo;
}

namespace Game
{
    class GameObject;
    namespace Components
    {
        class ActorSkill;
    }
}

namespace Items
{
    class Item;
}

namespace Client
{
    class ClientWorld;
    class Minimap;
}

namespace Renderer
{
    class Camera;
}

namespace UI::Controls
{
    class Element;
    struct KeyEventArgs;
    struct MouseEventArgs;
    class UIRoot;

    namespace Standard
    {
        class AdvancedLabel;
        class Frame;
        class Picture;
        class ThemedLabel;
    }

    namespace Layout
    {
        class FlowFrame;
        class LayoutFrame;
    }
}

namespace UI::Controls::InGame
{
    class BuffBar;
    class CharacterPanel;
    class ChatWindow;
    class ConfirmationWindow;
    class CornerMapFrame;
    class CountdownWindow;
    class CursorItemFrame;
    class ExperienceBar;
    class FlaskBar;
    class GemLevelNoticeList;
    class InGamePanel;
    class InstanceManagerWindow;
    class InteractionWindow;
    class InventoryPanel;
    class LifeOrb;
    class ManaOrb;
    class MapDeviceWindow;
    class MatchmakingWindow;
    class MicrotransactionPanel;
    class MinionFrames;
    class NotificationList;
    class NpcDialogue;
    class PassiveSkillScreen;
    class PlayerContextMenu;
    class PlayerFrameList;
    class PurchasePanel;
    class PvPMatchesWindow;
    class PvpRoundBanner;
    class PvpScorePanel;
    class QuestMessagePanel;
    class ReportAbuseWindow;
    class SellPanel;
    class ShieldOrbOverlay;
    class SkillChooser;
    class SkillsBar;
    class SocialPanel;
    class SplitStackWindow;
    class StashPanel;
    class StashTabCustomiseWindow;
    class TargetFrame;
    class TradeWindow;
    class TutorialTooltip;
    class QuestMessage;
    class VoteWindow;
    class WaitingForTradeWindow;
    class WorldLabels;
    class WorldPanel;

    class InGameUI : public ItemPanelHost, private Game::PlayerListener, private Skills::PassiveSkillAllocationListener
    {
    public:
        // A control kept inside the world view: horizontal mode 0 leave, 1 left edge, 3 right edge,
        // 5 centred; vertical mode 0 leave, 5 centred; fit width also gives it the view's width.
        struct AnchoredControl
        {
            Element* control = nullptr;
            std::int32_t horizontalMode = 0;
            float horizontalOffset = 0.0f;
            std::int32_t verticalMode = 0;
            float verticalOffset = 0.0f;
            bool fitWidth = false;
        };

        // Builds the screen under the root (the loaded in-game layout's root frame). A layout that
        // lacks one of the HUD frames gets an empty one of that name, with a warning. The settings
        // are the registered ones unless given; they must outlive this object.
        explicit InGameUI(Element& root);
        InGameUI(Element& root, InGameSettings& settings);
        ~InGameUI() override;
        InGameUI(const InGameUI&) = delete;
        InGameUI& operator=(const InGameUI&) = delete;

        // Detaches from the previous session (every window of an interaction closed, every control
        // unbound) and attaches to the new one; none detaches.
        void SetSession(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera);
        void Bind(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera) { SetSession(session, world, camera); }
        void Unbind() { SetSession(nullptr, nullptr, nullptr); }
        Sessions::InstanceSession* GetSession() const { return session_; }
        Client::ClientWorld* GetWorld() const { return world_; }

        // ---- side panels and windows
        void ShowPanel(InGamePanel* panel, bool openedAutomatically);
        void HidePanel(InGamePanel* panel, bool onlyIfAutomatic);
        void TogglePanel(InGamePanel* panel);
        void CloseSidePanels();
        void CloseNpcInteraction();
        bool IsNpcDialogueShown() const;
        void CloseInteractionWindows();
        InGamePanel* GetLeftPanel() const { return leftPanel_; }
        InGamePanel* GetRightPanel() const { return rightPanel_; }
        bool IsLeftOpenedAutomatically() const { return leftAuto_; }
        bool IsRightOpenedAutomatically() const { return rightAuto_; }
        // One panel spread over both slots: the 3-D scene behind it is not drawn.
        bool IsOnePanelInBothSlots() const;
        Element* GetCurrentModalWindow() const { return currentModal_; }

        // ---- world view and layout
        void AddAnchoredControl(Element& control, std::int32_t horizontalMode, std::int32_t verticalMode, bool fitWidth);
        void UpdateWorldView();
        void UpdateOrbTexts();
        // Left, top, width, height in back-buffer pixels.
        const FloatRect& GetWorldView() const { return worldView_; }
        const std::vector<AnchoredControl>& GetAnchoredControls() const { return anchored_; }
        // Where the camera's view offset goes (left, width), besides the attached camera.
        std::function<void(std::int32_t left, std::int32_t width)> viewOffsetSink;
        // The lowest screen line ground labels may use, in back-buffer pixels.
        float GetLabelLimit() const { return labelLimit_; }
        void SetMinimapSource(Client::Minimap* minimap);
        InGameSettings& GetSettings() const { return *settings_; }

        // ---- action keys and settings
        // Rebuilds the UI root's key bindings from the ACTION_KEYS settings, then the tooltips of the
        // HUD buttons and the key labels of the flask and skills bars.
        void BindActionKeys();
        // Labels over the world on while the highlight key is held or "always_highlight" is on.
        void UpdateHighlight(bool keyHeld);
        // The settings' change event.
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        // Whether the key bound to "highlight" is down on the keyboard now.
        bool IsHighlightKeyDown() const;


        // ---- what the in-game state calls and reads
        // The world click frame and the frames of the life and mana orbs.
        Element& GetWorldFrame() const;
        Element& GetLifeOrbFrame() const;
        Element& GetManaOrbFrame() const;
        bool IsWorldFrame(const Element* element) const;

        void ShowAreaEntering(const Data::RowReference& area);
        void ShowAreaEntering(const std::wstring& areaName);
        // "Entering " and the area's name with its article, in the area label's outline.
        static std::wstring AreaEnteringText(const std::wstring& areaName);
        void HideAreaEntering();
        void SetMinimapPath(const std::wstring& path) { minimapPath = path; }
        // The player context menu at the mouse, for a player or for a chat line of one (with its
        // text and key, for a report).
        void ShowPlayerContextMenu(const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade);
        void ShowPlayerContextMenuForMessage(const std::wstring& reportText, const std::wstring& character, const std::wstring& account,
                                             const std::array<std::uint8_t, 32>& reportKey);
        void SetHudShown(bool shown);
        void SetDeathScreenShown(bool shown);
        void SetTargetFrameShown(bool shown);
        // The target frame shows that object and is shown; none empties and hides it.
        void ShowTarget(Game::GameObject* object);
        bool IsDeathScreenShown() const;
        bool IsTargetFrameShown() const;
        void SetOptionsPanelOpen(bool open);
        bool IsOptionsPanelOpen() const;
        bool IsInventoryPanelOpen() const override;

        // A skill of the skills bar as the world input reads it: its id, whether it has skill data,
        // its ActiveSkills types (1, 2, 3, 4, 6), whether it is deployed (stats 339, 884, 903) and
        // its cost.
        struct BoundSkill
        {
            std::uint16_t id = 0;
            bool hasData = true;
            bool type1 = false, type2 = false, type3 = false, type4 = false, type6 = false;
            bool deployed = false;
            bool lifeCost = false;
            std::int32_t baseCost = 0;
            bool percentageCost = false;
            std::int32_t lifePercent = 0, manaPercent = 0;
            bool reservation = false;
            std::int32_t reservationReduction = 0, costReduction = 0;
        };
        // The skill in the skills bar's slot of a mouse button (1 left, 4 middle, 2 right) or of a
        // skill key (0-4), read when asked so that stats and slots are current; none for a clear
        // slot, another button or before the bar exists.
        std::shared_ptr<BoundSkill> GetMouseSkill(std::uint32_t button) const;
        std::shared_ptr<BoundSkill> GetKeySkill(std::size_t slot) const;
        static std::shared_ptr<BoundSkill> MakeBoundSkill(const Game::Components::ActorSkill& skill);

        // What the action keys ask of the in-game state, which gives these.
        struct StateHooks
        {
            // A bound skill key: the code 32, the action index and the skill of that slot.
            std::function<void(std::uint32_t code, std::uint32_t index, std::shared_ptr<BoundSkill> skill)> useSkill;
            std::function<void()> attackInPlace;
            std::function<void(bool on)> setCorpseTargeting;
            // Negative zooms in; 0 stops.
            std::function<void(float speed)> setZoomSpeed;
            // False when no picture was saved; without one the registered screenshot taker serves.
            std::function<bool()> takeScreenshot;
            // The object the player interacts with is the hovered one (both may be none).
            std::function<bool()> interactionTargetIsHovered;
            // The object under the pointer in the world; none without one.
            std::function<Game::GameObject*()> hoveredObject;
            // Queues a sound file with the frame's interface sounds (one play however often queued).
            std::function<void(const std::wstring& path)> queueInterfaceSound;
            // The id of the trade open in the in-game state (its blocking window): -1 none, 0 a
            // sale to an NPC.
            std::function<std::int32_t()> openTradeId;
            // A line of the character's voice by event id ("LowSTR", ...).
            std::function<void(const std::wstring& id)> playVoiceEvent;
        };
        StateHooks stateHooks;

        // The confirmation window: a button with an empty caption is hidden; cancel only closes it.
        void ShowConfirmation(Confirmation confirmation) override;

        // ---- what the item grids ask of the screen
        // The UI bound to a session last; none once it is unbound or gone.
        static InGameUI* GetActive();
        std::int32_t GetOpenTradeId() const override { return stateHooks.openTradeId ? stateHooks.openTradeId() : -1; }
        void PlayVoiceEvent(const std::wstring& id) override
        {
            if (stateHooks.playVoiceEvent)
                stateHooks.playVoiceEvent(id);
        }
        // A notice of the client in the chat: channel 1, without a sender.
        void PrintNotice(const std::wstring& text) override;
        // Links the item in the chat's input, opening it.
        void LinkItemInChat(bool ownSet, std::uint32_t inventoryId, std::uint32_t itemId) override;

        // ---- notices of the local player's state
        // Announces every quest whose state changed since it was last seen in this difficulty; a
        // difficulty seen for the first time is only remembered.
        void CheckQuestStates();
        // Shows availablePointsButton with the count of unspent passive points, hidden at 0.
        void RefreshPassivePointButton();
        const Data::RowReference& GetLastChangedQuest() const { return lastChangedQuest_; }
        bool IsRefundNoteShown() const { return refundNoteShown_; }
        // The misc animated object a gem ready to level up puts on the player (its socket colour).
        static int GemLevelEffectNumber(std::int32_t socketColour) { return socketColour == 2 ? 71 : socketColour == 3 ? 72 : 70; }
        // Leaving a party: the notice, and the hostile sound for a reason code above 2 outside a
        // town with a player of another team about. The session's party removal carries no reason
        // code, so it comes here as 0.
        void OnPartyLeftFor(std::uint32_t reason);
        // Attaches the gem effect to the local player; the application gives the animated side.
        std::function<void(Game::GameObject& player, int miscAnimated)> attachGemEffect;

        // ---- the controls, for the state, the panels and tests
        Element& GetRoot() const { return root_; }
        Element* GetHud() const { return hud_; }
        Element* GetHudLeft() const { return hudLeft_; }
        Element* GetHudRight() const { return hudRight_; }
        Standard::Frame* GetPvpOverlay() const { return pvpOverlay_; }
        Standard::Frame* GetWorldClickFrame() const { return worldClick_; }
        CornerMapFrame* GetMapFrame() const { return mapFrame_; }
        GemLevelNoticeList* GetGemNotices() const { return gemNotices_; }
        WorldLabels* GetWorldLabels() const { return worldLabels_; }
        QuestMessagePanel* GetQuestMessagePanel() const { return questMessage_; }
        Layout::FlowFrame* GetLeftColumn() const { return leftColumn_; }
        MinionFrames* GetMinionFrames() const { return minionFrames_; }
        PlayerFrameList* GetPlayerFrameList() const { return playerFrames_; }
        Standard::Frame* GetDivider() const { return divider_; }
        BuffBar* GetBuffBar() const { return buffBar_; }
        Layout::LayoutFrame* GetTopColumn() const { return topColumn_; }
        PvpScorePanel* GetPvpScorePanel() const { return pvpScore_; }
        MatchmakingWindow* GetMatchmakingWindow() const { return matchmaking_; }
        PvPMatchesWindow* GetPvpMatchList() const { return pvpMatchList_; }
        VoteWindow* GetVoteWindow() const { return vote_; }
        NpcDialogue* GetNpcDialogue() const { return npcDialogue_; }
        CountdownWindow* GetSkullWindow() const { return skull_; }
        CountdownWindow* GetLogoutSkullWindow() const { return logoutSkull_; }
        TargetFrame* GetTargetFrame() const { return targetFrame_; }
        InGamePanel* GetOptionsPanel() const { return optionsPanel_; }
        MicrotransactionPanel* GetMicrotransactionPanel() const { return microtransactionPanel_; }
        SocialPanel* GetSocialPanel() const { return socialPanel_; }
        WorldPanel* GetWorldPanel() const { return worldPanel_; }
        CharacterPanel* GetCharacterPanel() const { return characterPanel_; }
        PassiveSkillScreen* GetPassiveSkillScreen() const { return passiveScreen_; }
        InventoryPanel* GetInventoryPanel() const { return inventoryPanel_; }
        StashPanel* GetStashPanel() const override { return stashPanel_; }
        ChatWindow* GetChatWindow() const { return chat_; }
        MapDeviceWindow* GetMapDeviceWindow() const { return mapDevice_; }
        InteractionWindow* GetRewardWindow() const { return reward_; }
        PurchasePanel* GetPurchasePanel() const { return purchase_; }
        SellPanel* GetSellPanel() const { return sell_; }
        TradeWindow* GetTradeWindow() const { return trade_; }
        Element* GetDeathScreen() const { return deathScreen_; }
        Element* GetRespawnButton() const { return respawn_; }
        StashTabCustomiseWindow* GetStashTabCustomiseWindow() const override { return stashTabCustomise_; }
        SplitStackWindow* GetSplitStackWindow() const override { return splitStack_; }
        Standard::AdvancedLabel* GetAreaLabel() const { return areaLabel_; }
        Standard::Picture* GetPvpSpectatingPicture() const { return spectating_; }
        Standard::Picture* GetPvpWarmupPicture() const { return warmup_; }
        // The banner of quest steps and PvP results (the centre message).
        QuestMessage* GetQuestMessage() const { return questBanner_; }
        LifeOrb* GetLifeOrb() const { return lifeOrb_; }
        ManaOrb* GetManaOrb() const { return manaOrb_; }
        FlaskBar* GetFlaskBar() const { return flaskBar_; }
        ShieldOrbOverlay* GetShieldOverlay() const { return shield_; }
        SkillsBar* GetSkillsBar() const { return skillsBar_; }
        SkillChooser* GetSkillChooser() const { return skillChooser_; }
        ExperienceBar* GetExperienceBar() const { return experienceBar_; }
        PvpRoundBanner* GetPvpBanner() const { return pvpBanner_; }
        NotificationList* GetNotificationList() const { return notifications_; }
        TutorialTooltip* GetTutorialTooltip() const { return tutorialTip_; }
        Standard::Frame* GetDimmer() const { return dimmer_; }
        InstanceManagerWindow* GetInstanceManager() const { return instanceManager_; }
        WaitingForTradeWindow* GetWaitingForTradeWindow() const { return waitingForTrade_; }
        ConfirmationWindow* GetConfirmationWindow() const { return confirmation_; }
        ReportAbuseWindow* GetReportWindow() const { return report_; }
        CursorItemFrame* GetCursorItemFrame() const override { return cursorItem_; }
        PlayerContextMenu* GetPlayerContextMenu() const { return contextMenu_.get(); }
        // The twelve HUD buttons of the layout (none when the layout lacks one).
        Element* GetHudButton(const std::wstring& name) const;

        // The in-game state's restricted mode: 1 and 2 allow only the character and options panels.
        std::int32_t restrictedMode = 0;
        // Raised when Escape finds nothing to close: the in-game state opens its escape menu.
        std::function<void()> openEscapeMenu;
        // Asks the window to close once the logout countdown ran out (the close request that skips
        // the countdown); the in-game state gives it.
        std::function<void()> postCloseRequest;

        // Read and written by the in-game state.
        std::optional<Confirmation> shownConfirmation;
        int interactionWindowsClosed = 0;
        // Nonzero while the logout countdown of a timed logout runs.
        float quitTimeRemaining = 0.0f;
        bool exitAfterLogout = false;
        // The chat's do-not-disturb: no invites or trade requests are shown while it is on.
        bool doNotDisturb = false;
        bool labelsHighlighted = false;
        bool areaEnteringShown = false;
        Data::RowReference areaEntering;
        std::wstring minimapPath;

    private:
        struct HudButton
        {
            const wchar_t* name;
            Element* control;
        };

        void Build();
        // Unsubscribes from everything outside this object and takes out of the tree what it made.
        void TakeDown();
        Element* FindOrMake(Element& parent, const std::wstring& name);
        template <typename T>
        T* Add(Element& parent, T* control);
        void LayoutAnchored();
        void ApplyCornerMapRule();
        void ApplyMapOpacity();
        void AddActionBinding(int action, std::function<void()> press, std::function<void()> release);
        void SetButtonTooltip(const wchar_t* button, const std::wstring& text);
        void OnChatKey();
        void OnMapKey();
        void OnCloseKey();
        void OnWeaponSwapKey();
        void OnScreenshotKey();
        void OnHighlightKey(bool pressed);
        void OnHighlightToggleKey();
        void ApplyDividerRule();
        bool IsTown() const;

        // Event handlers.
        void OnHudButtonClick(Element* button);
        void OnQuestButtonMouseDown(Element* button, MouseEventArgs* args);
        void OnChatButtonClick(Element*);
        void OnPanelClosed(Element* panel);
        void OnRespawnClick(Element*);
        void OnWorldMouseDown(Element*, MouseEventArgs* args);
        void OnWorldMouseUp(Element*, MouseEventArgs* args);
        // A size the layout itself gives an anchored control needs no second layout: a control that
        // keeps to its own limits would otherwise lay the screen out again without end.
        void OnAnchoredSizeChanged(Element*)
        {
            if (!layingOutAnchored_)
                UpdateWorldView();
        }
        // The other players' frames sit under the left column.
        void OnLeftColumnSize(Element*);
        void OnAnchoredVisibilityChanged(Element* control);
        void OnScreenResized(Element*)
        {
            FitHudToScreen();
            UpdateWorldView();
        }
        // The HUD frame spans the screen's width in its own units, so that its left and right parts
        // (the right one floats inside right) keep to the screen's edges at every aspect ratio.
        void FitHudToScreen();
        void OnDividerPartVisibility(Element*) { ApplyDividerRule(); }
        void OnWorldPanelVisibility(Element* panel);
        void OnPassiveScreenVisibility(Element* panel);
        void OnStashVisibility(Element* panel);
        void OnQuestButtonVisibility(Element* button);
        void OnFullMapVisibility(Element*) { ApplyCornerMapRule(); }
        void OnGemNoticesSize(Element*);
        void OnTutorialTipSize(Element*);
        void OnTutorialText(const std::wstring& text);
        void OnInteractionWindowVisibility(Element* window);
        void OnModalVisibility(Element* window);
        void OnChatFadeIn();
        void OnChatFadedOut();
        void OnOrbLabelSize(Element*) { UpdateOrbTexts(); }
        void OnKeyPressed(KeyEventArgs* args);
        void OnKeyReleased(KeyEventArgs* args);
        void OnCharacterTyped(KeyEventArgs* args);
        void OnLogoutCountdown(std::uint32_t seconds);
        void Subscribe(Sessions::InstanceSession& session, bool subscribe);
        void OnNpcTalkStarted(Game::GameObject& object, const Data::RowReference& page);
        void OnNpcTalkEnded();
        void OnRewardOffered(std::uint32_t offer);
        void OnPurchaseOffered(const std::vector<std::uint32_t>& offer);
        void OnWorldPanelRequested();
        void OnStashRequested();
        void OnMapDeviceRequested();
        void OnSocialPanelRequested();
        // The menu as the root's pop-up at the mouse, kept inside the screen.
        void ShowPlayerContextMenuAtPointer();
        void OnMatchmakingStarted(const std::wstring& text, std::uint8_t value);
        void OnMatchmakingEnded();
        void OnPvpResult(const Sessions::Server::PvPScore& result);
        void OnGemReadyToLevel(const Items::Item& gem, std::uint32_t inventory, std::uint32_t item);
        void OnPartyJoined(Sessions::InstanceSession&);
        void OnPartyLeft(Sessions::InstanceSession&) { OnPartyLeftFor(0); }
        void OnTradeState(const Sessions::Server::TradeState& state);
        void OnTradeClosed(std::uint32_t tradeId, std::uint8_t completed);
        void OnPvpRoundState(std::uint8_t kind, std::uint32_t seconds, std::uint16_t round, const std::vector<std::uint16_t>& scores);
        void OnPlayerInfoChanged(const Sessions::PlayerRecord& now, const Sessions::PlayerRecord& before);
        void OnSocialListEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t pending);
        void OnPartyInvitation(const Sessions::PartyInfo& party);
        void OnPartyMemberChanged(const Sessions::PlayerRecord* member, std::uint8_t role);
        void OnInstanceList(const Data::RowReference& area, const std::vector<Sessions::InstanceListEntry>& entries);
        void OnPvPMatchList(const std::vector<Sessions::PvPMatchRecord>& matches);
        // The session's "local player acted" (a request went out).
        void OnLocalPlayerActed();
        // The other players of the area with a team value other than the local player's; with a name,
        // only a player of that character name counts.
        bool HasHostilePlayer(const std::wstring* name) const;
        void StopAndHideDialogue();
        // The local player's and the passive state's listeners, following the attached session.
        void ListenToPlayer(bool listen);
        void AttachQuestMemory();
        void ShowRefundNoteOnce();
        // The Sound tab's samples: the voice folder of the player's class (emptied without one).
        void PreloadClassVoices(const Game::GameObject* player);
        void OnLevelChanged(std::uint32_t level) override;
        void OnPlayerStateChanged() override { CheckQuestStates(); }
        void OnPassiveAllocated(Skills::PassiveSkillAllocation&, const Data::RowReference&) override { RefreshPassivePointButton(); }
        void OnPassiveRemoved(Skills::PassiveSkillAllocation&, const Data::RowReference&) override { RefreshPassivePointButton(); }
        void OnChanged(Skills::PassiveSkillAllocation&) override { RefreshPassivePointButton(); }
        Skills::PassiveSkillAllocation* FindPassives() const;
        Game::Components::Player* FindLocalPlayer() const;

        Element& root_;
        UIRoot* uiRoot_ = nullptr;
        InGameSettings* settings_;
        Sessions::InstanceSession* session_ = nullptr;
        Client::ClientWorld* world_ = nullptr;
        Renderer::Camera* camera_ = nullptr;

        // Everything this object put into the tree, last first when taken out.
        std::vector<Element*> made_;
        Element* hud_ = nullptr;
        Element* hudLeft_ = nullptr;
        Element* hudRight_ = nullptr;
        std::vector<HudButton> hudButtons_;
        Standard::Frame* pvpOverlay_ = nullptr;
        Standard::Frame* worldClick_ = nullptr;
        CornerMapFrame* mapFrame_ = nullptr;
        GemLevelNoticeList* gemNotices_ = nullptr;
        WorldLabels* worldLabels_ = nullptr;
        QuestMessagePanel* questMessage_ = nullptr;
        Layout::FlowFrame* leftColumn_ = nullptr;
        MinionFrames* minionFrames_ = nullptr;
        PlayerFrameList* playerFrames_ = nullptr;
        Standard::Frame* divider_ = nullptr;
        BuffBar* buffBar_ = nullptr;
        Layout::LayoutFrame* topColumn_ = nullptr;
        PvpScorePanel* pvpScore_ = nullptr;
        MatchmakingWindow* matchmaking_ = nullptr;
        PvPMatchesWindow* pvpMatchList_ = nullptr;
        VoteWindow* vote_ = nullptr;
        NpcDialogue* npcDialogue_ = nullptr;
        CountdownWindow* skull_ = nullptr;
        CountdownWindow* logoutSkull_ = nullptr;
        TargetFrame* targetFrame_ = nullptr;
        InGamePanel* optionsPanel_ = nullptr;
        MicrotransactionPanel* microtransactionPanel_ = nullptr;
        SocialPanel* socialPanel_ = nullptr;
        WorldPanel* worldPanel_ = nullptr;
        CharacterPanel* characterPanel_ = nullptr;
        PassiveSkillScreen* passiveScreen_ = nullptr;
        InventoryPanel* inventoryPanel_ = nullptr;
        StashPanel* stashPanel_ = nullptr;
        ChatWindow* chat_ = nullptr;
        MapDeviceWindow* mapDevice_ = nullptr;
        InteractionWindow* reward_ = nullptr;
        PurchasePanel* purchase_ = nullptr;
        SellPanel* sell_ = nullptr;
        TradeWindow* trade_ = nullptr;
        Element* deathScreen_ = nullptr;
        Element* respawn_ = nullptr;
        StashTabCustomiseWindow* stashTabCustomise_ = nullptr;
        SplitStackWindow* splitStack_ = nullptr;
        Standard::AdvancedLabel* areaLabel_ = nullptr;
        Standard::Picture* spectating_ = nullptr;
        Standard::Picture* warmup_ = nullptr;
        QuestMessage* questBanner_ = nullptr;
        LifeOrb* lifeOrb_ = nullptr;
        ManaOrb* manaOrb_ = nullptr;
        FlaskBar* flaskBar_ = nullptr;
        ShieldOrbOverlay* shield_ = nullptr;
        SkillsBar* skillsBar_ = nullptr;
        SkillChooser* skillChooser_ = nullptr;
        ExperienceBar* experienceBar_ = nullptr;
        Standard::ThemedLabel* availablePointsTip_ = nullptr;
        Standard::ThemedLabel* questChangedTip_ = nullptr;
        PvpRoundBanner* pvpBanner_ = nullptr;
        NotificationList* notifications_ = nullptr;
        // The menu opener registered before this UI's, restored when it goes.
        std::function<void(const std::wstring&, const std::wstring&, bool, bool)> previousMenuOpener_;
        TutorialTooltip* tutorialTip_ = nullptr;
        Standard::Frame* dimmer_ = nullptr;
        InstanceManagerWindow* instanceManager_ = nullptr;
        WaitingForTradeWindow* waitingForTrade_ = nullptr;
        ConfirmationWindow* confirmation_ = nullptr;
        ReportAbuseWindow* report_ = nullptr;
        CursorItemFrame* cursorItem_ = nullptr;
        std::unique_ptr<PlayerContextMenu> contextMenu_;

        FloatRect worldView_;
        std::vector<AnchoredControl> anchored_;
        InGamePanel* leftPanel_ = nullptr;
        InGamePanel* rightPanel_ = nullptr;
        bool leftAuto_ = false;
        bool layingOutAnchored_ = false;
        bool rightAuto_ = false;
        Element* currentModal_ = nullptr;
        float labelLimit_ = 0.0f;
        Client::Minimap* minimap_ = nullptr;
        // Tooltips this object attached to the layout's buttons.
        std::vector<std::pair<Element*, Standard::ThemedLabel*>> madeTips_;

        // Per difficulty 1 to 3: quest row -> the state last announced, empty once it has none.
        std::array<std::map<const void*, Data::RowReference>, 3> questMemory_;
        Data::RowReference lastChangedQuest_;
        bool refundNoteShown_ = false;
        // Whom this object listens to: the local player by id (it may go first) and the passives.
        std::uint32_t listenedPlayerId_ = 0;
        Skills::PassiveSkillAllocation* listenedPassives_ = nullptr;
    };
}
