#pragma once
// What the item grids and panels ask of the in-game screen that holds them: the chat's notices and
// item links, confirmations, the character's voice, the open trade and the item windows beside
// them. The in-game UI builds the item panels and so stands above them: it implements this and is
// the active host while it is bound to a session.

#include <cstdint>
#include <functional>
#include <string>

namespace UI::Controls::InGame
{
    class CursorItemFrame;
    class SplitStackWindow;
    class StashPanel;
    class StashTabCustomiseWindow;

    class ItemPanelHost
    {
    public:
        struct Confirmation
        {
            std::wstring title;
            std::wstring message;
            std::wstring actionCaption;
            std::wstring cancelCaption;
            bool swapped = false;
            std::function<void()> action;
        };

        // The host bound to a session last; none once it is unbound or gone.
        static ItemPanelHost* GetActive();

        virtual void ShowConfirmation(Confirmation confirmation) = 0;
        // The open trade's id: 0 for a trade with an NPC, -1 when none is open.
        virtual std::int32_t GetOpenTradeId() const = 0;
        virtual void PlayVoiceEvent(const std::wstring& id) = 0;
        // A notice of the client in the chat: channel 1, without a sender.
        virtual void PrintNotice(const std::wstring& text) = 0;
        // Links the item in the chat's input, opening it.
        virtual void LinkItemInChat(bool ownSet, std::uint32_t inventoryId, std::uint32_t itemId) = 0;
        virtual bool IsInventoryPanelOpen() const = 0;
        virtual CursorItemFrame* GetCursorItemFrame() const = 0;
        virtual SplitStackWindow* GetSplitStackWindow() const = 0;
        virtual StashPanel* GetStashPanel() const = 0;
        virtual StashTabCustomiseWindow* GetStashTabCustomiseWindow() const = 0;

    protected:
        ItemPanelHost() = default;
        ItemPanelHost(const ItemPanelHost&) = delete;
        ItemPanelHost& operator=(const ItemPanelHost&) = delete;
        ~ItemPanelHost();
        // Makes this host the active one; none (or another host) leaves it as it is.
        void BecomeActive();
        // Stops this host from being the active one, when it is.
        void StopBeingActive();
    };
}
