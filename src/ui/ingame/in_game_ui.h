#pragma once
// STAND-IN for the in-game UI object (the root of the in-game HUD and panels), which is not built
// yet: it makes the three world frames the in-game state listens to, under the root it is given,
// and keeps what the state asks of it (binding, the area-entry notice, the minimap file, the death
// screen, the side and options panels, the quit timer, chat lines received while connecting) so
// that the state runs and tests can read it. The work that builds the in-game UI root replaces
// this class with the real one.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/row_reference.h"
#include "items/item_entry_list.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Client
{
    class ClientWorld;
}

namespace Renderer
{
    class Camera;
}

namespace UI::Controls
{
    class Element;
}

namespace UI::Controls::InGame
{
    class InGameUI
    {
    public:
        struct ChatLine
        {
            std::wstring first;
            std::wstring second;
            Items::ItemEntryList entries;
            std::uint8_t channel = 0;
        };

        // Builds its three world frames under the root; they fill it.
        explicit InGameUI(Element& root);
        ~InGameUI();
        InGameUI(const InGameUI&) = delete;
        InGameUI& operator=(const InGameUI&) = delete;

        void Bind(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera);
        void Unbind();
        Sessions::InstanceSession* GetSession() const { return session_; }
        Client::ClientWorld* GetWorld() const { return world_; }

        // The world area frame and the frames of the life and mana orbs.
        Element& GetWorldFrame() const { return *worldFrame_; }
        Element& GetLifeOrbFrame() const { return *lifeOrbFrame_; }
        Element& GetManaOrbFrame() const { return *manaOrbFrame_; }
        bool IsWorldFrame(const Element* element) const;

        void ShowAreaEntering(const Data::RowReference& area) { areaEntering = area; areaEnteringShown = true; }
        void HideAreaEntering() { areaEnteringShown = false; }
        void SetMinimapPath(const std::wstring& path) { minimapPath = path; }
        void AddChatMessage(const std::wstring& first, const std::wstring& second, const Items::ItemEntryList& entries, std::uint8_t channel)
        {
            chatLines.push_back({first, second, entries, channel});
        }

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
        // The skills of the three mouse slots (left, middle, right) and the five skill keys.
        std::array<std::shared_ptr<BoundSkill>, 3> mouseSkills;
        std::array<std::shared_ptr<BoundSkill>, 5> keySkills;
        std::shared_ptr<BoundSkill> GetMouseSkill(std::uint32_t button) const
        {
            switch (button)
            {
            case 1: return mouseSkills[0];
            case 4: return mouseSkills[1];
            case 2: return mouseSkills[2];
            default: return nullptr;
            }
        }

        // The confirmation window: a button with an empty caption is hidden; cancel only closes it.
        struct Confirmation
        {
            std::wstring title;
            std::wstring message;
            std::wstring actionCaption;
            std::wstring cancelCaption;
            bool swapped = false;
            std::function<void()> action;
        };
        void ShowConfirmation(Confirmation confirmation) { shownConfirmation = std::move(confirmation); }
        std::optional<Confirmation> shownConfirmation;
        bool inventoryPanelOpen = false;
        bool npcDialogueShown = false;
        int interactionWindowsClosed = 0;
        void CloseInteractionWindows() { ++interactionWindowsClosed; }

        // Nonzero while the logout countdown of a timed logout runs.
        float quitTimeRemaining = 0.0f;
        bool exitAfterLogout = false;
        bool hudShown = false;
        bool deathScreenShown = false;
        bool targetFrameShown = true;
        bool sidePanelsOpen = false;
        bool optionsPanelOpen = false;
        // One panel spread over both side slots: the 3-D scene is not drawn then.
        bool onePanelInBothSlots = false;
        bool labelsHighlighted = false;
        bool areaEnteringShown = false;
        Data::RowReference areaEntering;
        std::wstring minimapPath;
        std::vector<ChatLine> chatLines;

    private:
        // The quit timer runs from the logout countdown the server starts.
        void OnLogoutCountdown(std::uint32_t seconds) { quitTimeRemaining = static_cast<float>(seconds); }

        Element& root_;
        Element* worldFrame_ = nullptr;
        Element* lifeOrbFrame_ = nullptr;
        Element* manaOrbFrame_ = nullptr;
        Sessions::InstanceSession* session_ = nullptr;
        Client::ClientWorld* world_ = nullptr;
        Renderer::Camera* camera_ = nullptr;
    };
}
