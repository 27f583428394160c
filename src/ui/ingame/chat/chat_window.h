#pragma once
// The chat window: a transparent frame above the life globe in which new chat lines linger and fade
// while the player is not typing, and which fades in a dark background, the channel box and the
// input line when the player opens it. It formats what the instance server delivers, prints the
// client's own notices, keeps the channel filter in step with the settings and learns the names of
// the players nearby from the world's object registry.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/object_registry.h"
#include "items/item_entry_list.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/ingame/chat/chat_channels.h"
#include "ui/ingame/chat/chat_input_box.h"
#include "ui/ingame/chat/chat_output.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Item;
}

namespace UI::Controls::InGame
{
    class InGameSettings;

    class ChatWindow : public Standard::Frame, public Game::GameObjectListener
    {
    public:
        struct HistoryEntry
        {
            std::wstring text;
            ChatItemLinks links;
        };
        // What the window asks of the in-game UI that holds it; each may be empty.
        struct Hooks
        {
            // (account, character)
            std::function<void(const std::wstring&, const std::wstring&)> showPlayerContextMenu;
            // (report text, character, account, message key)
            std::function<void(const std::wstring&, const std::wstring&, const std::wstring&, const ChatMessageKey&)> showPlayerContextMenuForMessage;
            // Queues a sound with the interface sounds of the frame (a sound queued twice plays once).
            std::function<void(const std::wstring& path)> queueInterfaceSound;
            // The in-game UI's do-not-disturb flag; null: never set.
            bool* doNotDisturb = nullptr;
            // The item the cursor holds as a local selection (cursor kind 3), or null.
            std::function<const Items::Item*()> cursorSelection;
            // Shows a notice in the confirmation window with only a cancel button: (text, cancel caption).
            std::function<void(const std::wstring&, const std::wstring&)> showNotice;
        };

        static constexpr const wchar_t* kWhisperSound = L"Audio/Sound Effects/UI/Whisper/Whisper_01.ogg";
        static constexpr std::uint32_t kFadeDuration = 200;
        static constexpr std::uint8_t kOpenAlpha = 140;
        static constexpr std::uint8_t kHoverAlpha = 80;

        explicit ChatWindow(InGameSettings& settings);
        ~ChatWindow() override;
        ChatWindow(const ChatWindow&) = delete;
        ChatWindow& operator=(const ChatWindow&) = delete;

        Utility::Event<std::int32_t, bool> ChannelShownChanged;
        Utility::Event<> FadeInStarted;
        Utility::Event<> FadeOutStarted;
        Utility::Event<> Activated;

        // A notice of the client: "sender: text", or the text alone without a sender.
        void AddMessage(std::int32_t channel, const std::wstring& sender, const std::wstring& text);
        // A chat message of the server (the session's chat event).
        void ReceiveMessage(const std::wstring& sender, const std::wstring& text, const Items::ItemEntryList& itemLinks, std::uint8_t flags);
        void ActivateInput();
        void ActivateInputOnChannel(std::int32_t channel);
        void CloseInput();
        void SubmitInput();
        void SetWhisperTarget(const std::wstring& name);
        // Links an item of the player's inventories (ownInventory) or of the session's second set
        // at the caret of the input line and announces it; nothing for an 11th link, a missing
        // item or a line with no room for the item's name.
        void InsertItemLink(bool ownInventory, std::uint32_t inventoryId, std::uint32_t itemKey);
        void AcceptCompletion();
        void CloseCompletion();
        void PreviousHistory();
        void NextHistory();
        void SetChannelShown(std::int32_t channel, bool shown);
        void SetSession(Sessions::InstanceSession* session);

        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;
        void OnSizeChanged() override;
        void OnFocusGained() override;
        void OnObjectAdded(Game::GameObject& object) override;
        void OnObjectRemoved(Game::GameObject& object) override;

        Hooks hooks;

        bool IsInputOpen() const { return active_ != 0; }
        std::uint8_t GetCurrentAlpha() const { return currentAlpha_; }
        bool LinesFade() const { return linesFade_ != 0; }
        bool IsChatSuppressed() const { return suppressed_; }
        const std::wstring& GetWhisperTarget() const { return whisperTarget_; }
        const std::set<std::wstring>& GetNearbyPlayers() const { return nearby_; }
        const std::deque<HistoryEntry>& GetHistory() const { return history_; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        ChatOutput& GetOutput() const { return *output_; }
        Standard::ComboBox& GetChannelBox() const { return *channels_; }
        ChatInputBox& GetInput() const { return *input_; }
        Standard::Frame& GetOptions() const { return *options_; }
        Standard::CheckBox& GetHideGlobalBox() const { return *hideGlobal_; }
        Standard::CheckBox& GetHideTradeBox() const { return *hideTrade_; }
        Standard::Label& GetHideGlobalLabel() const { return *hideGlobalLabel_; }
        Standard::Label& GetHideTradeLabel() const { return *hideTradeLabel_; }
        Standard::ControlListBox& GetCompletionList() const { return *completion_; }
        const std::vector<std::wstring>& GetCompletionNames() const { return completionNames_; }
        const ChatItemLinks& GetItemLinks() const { return links_; }
        std::int32_t GetHistoryCursor() const { return historyCursor_; }

        // "    " and the item's name (its words and base, "Superior " for quality), or " " for an
        // item without a name.
        static std::wstring BuildItemLinkText(const Items::Item& item);
        static std::uint32_t GetItemLinkColour(const Items::Item& item);
        // The item's icon; of a flask, the front of its art.
        static std::shared_ptr<Image> GetItemLinkIcon(const Items::Item& item);
        static constexpr std::size_t kLinkLimit = 10;

        // The input's channel prefix: [start, end) from a position.
        struct Prefix
        {
            bool found = false;
            std::int32_t start = 0;
            std::int32_t end = 0;
        };
        Prefix FindPrefix(std::int32_t from, bool fromStart) const;

    private:
        void SetActive(bool active, std::uint8_t target);
        void FadeOut();
        void OnHover(Element*, MouseEventArgs*);
        void OnLeave(Element*, MouseEventArgs*);
        void OnBarMouseDown(Element*, MouseEventArgs*);
        void OnWheel(Element*, MouseEventArgs* args);
        void OnHideGlobalToggled(Element*);
        void OnHideTradeToggled(Element*);
        void OnCloseClicked(Element*) { CloseInput(); }
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        void OnChannelSelected(Standard::ComboBox*);
        void OnCompletionSelected(Standard::ControlListBox*, Standard::ControlListBox::Item*);
        void OnCompletionDeselected(Standard::ControlListBox*, Standard::ControlListBox::Item*);
        void OnSenderClicked(const ChatOutput::LineInfo& line, const std::wstring& name);
        void OnChatReceived(const std::wstring& sender, const std::wstring& text, const Items::ItemEntryList& links, std::uint8_t flags)
        {
            ReceiveMessage(sender, text, links, flags);
        }
        void StoreHideSetting(std::int32_t channel, bool hidden);
        void ListenToRegistry(bool listen);
        // The session's record of a character name ignoring case: its account and stored spelling.
        bool FindPlayerByCharacterName(const std::wstring& name, std::wstring* account, std::wstring* character) const;
        void SetInputText(const std::wstring& text);
        void DeletePrefix(std::int32_t from);
        void InsertPrefix(const std::wstring& prefix);
        void ResetInput();
        void OnInputTextChanged(Standard::AdvancedLabel*);
        void OnInputTextChanging(Standard::AdvancedTextBox*, TextChangeEventArgs* change);
        void OnInputEdited(Standard::AdvancedTextBox*, TextChangeEventArgs* change);
        bool OnInputKeyDown(KeyEventArgs& args);
        void OnCompletionActivated(Standard::ControlListBox*, Standard::ControlListBox::Item*) { AcceptCompletion(); }
        void FillCompletion(const std::wstring& typed);
        // The stored spelling of a name the chat knows (an online player of the session's records,
        // or a player nearby), ignoring case; empty when none.
        std::wstring FindKnownName(const std::wstring& name) const;
        void RefreshInputLinkIcons();
        void RestoreHistoryEntry(const HistoryEntry& entry);
        // The placed item (which owns the item) of an inventory of either set; null when missing.
        std::shared_ptr<Items::PlacedItem> FindLinkedItem(bool ownInventory, std::uint32_t inventoryId, std::uint32_t itemKey) const;
        ChatItemLink MakeLink(std::int32_t start, std::int32_t length, std::shared_ptr<Items::PlacedItem> item, bool ownInventory,
                              std::uint32_t inventoryId, std::uint32_t itemKey) const;
        // Tells the server the links of the line by index in position order, changing only the
        // indices whose link changed and releasing those no longer used.
        void AnnounceLinks();
        bool HandleFadeCommand(const std::wstring& text);
        void HandleLocalCommand(const HistoryEntry& entry);
        void AddHistory(const HistoryEntry& entry);
        // An item with cosmetic effects (of its own or socketed) in the cursor inventory.
        bool CursorHoldsCosmeticItem() const;

        InGameSettings& settings_;
        Standard::Frame* options_ = nullptr;
        Standard::CheckBox* hideGlobal_ = nullptr;
        Standard::CheckBox* hideTrade_ = nullptr;
        Standard::Label* hideGlobalLabel_ = nullptr;
        Standard::Label* hideTradeLabel_ = nullptr;
        Standard::ImageButton* close_ = nullptr;
        ChatOutput* output_ = nullptr;
        Standard::ComboBox* channels_ = nullptr;
        ChatInputBox* input_ = nullptr;
        std::shared_ptr<ChatInputColouring> inputColouring_;
        ChatItemLinks links_;
        struct AnnouncedLink
        {
            std::uint8_t ownInventory = 0;
            std::uint32_t inventoryId = 0;
            std::uint32_t itemKey = 0;
            bool operator==(const AnnouncedLink&) const = default;
        };
        // What the server holds for each link index.
        std::vector<AnnouncedLink> announced_;
        // Set while the window itself rewrites the input: the text's own rules wait for the result.
        std::int32_t quietInput_ = 0;
        Standard::ControlListBox* completion_ = nullptr;
        std::vector<std::wstring> completionNames_;
        Sessions::InstanceSession* session_ = nullptr;
        Game::ObjectRegistry* registry_ = nullptr;
        std::wstring characterName_;
        std::set<std::wstring> nearby_;
        std::wstring whisperTarget_;
        std::deque<HistoryEntry> history_;
        std::int32_t historyCursor_ = 0;
        std::int32_t historyLimit_ = 200;
        std::uint8_t active_ = 0;
        std::uint8_t fading_ = 0;
        std::uint8_t linesFade_ = 1;
        std::uint8_t fadeFrom_ = 0;
        std::uint8_t fadeTo_ = 0;
        std::uint8_t currentAlpha_ = 0;
        std::uint32_t fadeStart_ = 0;
        std::uint32_t closeDuration_ = kFadeDuration;
        std::uint32_t hoverDuration_ = kFadeDuration;
        std::uint32_t openDuration_ = kFadeDuration;
        std::uint32_t duration_ = kFadeDuration;
        bool suppressed_ = false;
    };
}
