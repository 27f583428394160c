#pragma once
// The card a world map shows beside a visited location under the mouse: the location's picture, its
// name with town and waypoint icons after it, its monster level (or "Town"), and a description box
// that ends with "Click to travel to" and the waypoint's area when the player may travel there. An
// open card follows the player's quest flags.

#include <cstdint>
#include <memory>

#include "data/row_reference.h"
#include "game/components/player.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Picture;
}

namespace UI::Controls::InGame
{
    class WaypointPopup : public Standard::Frame, public Game::PlayerListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<WaypointPopup>(); }
        static constexpr const wchar_t* kPictureFolder = L"Art/2DArt/UIImages/WaypointPopups/";

        explicit WaypointPopup(std::int32_t difficulty);
        ~WaypointPopup() override;
        WaypointPopup(const WaypointPopup&) = delete;
        WaypointPopup& operator=(const WaypointPopup&) = delete;

        // Fills the card for a location; an empty reference keeps what it shows.
        void Show(const Data::RowReference& pin, bool travelable);
        void DrawBackground(const DrawContext& context) override;
        void OnPlayerStateChanged() override { Show(pin_, travelable_); }

        // The player the map gives it (not owned); its listener is the map's to add and remove.
        void SetPlayer(const Game::Components::Player* player) { player_ = player; }

        const Data::RowReference& GetPin() const { return pin_; }
        bool IsTravelable() const { return travelable_; }
        Standard::AdvancedLabel* GetTitle() const { return title_; }
        Standard::AdvancedLabel* GetSubtitle() const { return subtitle_; }
        Standard::AdvancedLabel* GetInfo() const { return info_; }
        Standard::Frame* GetDescriptionFrame() const { return description_; }
        const std::shared_ptr<Image>& GetBackgroundImage() const { return background_; }
        // Where the icons after the title go this frame; x is 0 for an icon not drawn.
        float TownIconX() const;
        float WaypointIconX() const;

    private:
        void PlaceSeparator(Element*);

        const Game::Components::Player* player_ = nullptr;
        std::int32_t difficulty_;
        Data::RowReference pin_;
        bool travelable_ = false;
        Standard::AdvancedLabel* title_ = nullptr;
        Standard::AdvancedLabel* subtitle_ = nullptr;
        Standard::AdvancedLabel* info_ = nullptr;
        Standard::Frame* description_ = nullptr;
        Standard::Picture* separator_ = nullptr;
        std::shared_ptr<Image> background_, waypointIcon_, townIcon_;
    };
}
