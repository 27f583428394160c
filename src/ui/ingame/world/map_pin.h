#pragma once
// The world map's locations: the questions the map, its pins and its popup ask of a Data/MapPins.dat
// row (its areas and waypoint area at a difficulty, whether it is a town, revealed or visited, whether
// a waypoint is activated) and of a Data/MapConnections.dat row (blocked, or closed to quest routes),
// and the pin control that shows what the player knows of one location.

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>

#include "data/map_tables.h"
#include "data/row_reference.h"
#include "ui/controls/standard/picture.h"

namespace Game::Components
{
    class Player;
}

namespace UI::Controls::InGame
{
    // The server's activated waypoints: waypoint index n is bit n.
    using WaypointSet = std::bitset<192>;

    // A route flag of this value stands for no flag and is never tested.
    inline constexpr std::uint32_t kNoRouteFlag = 485;

    // Whether the player has a flag that a data row names, at a difficulty (1-based; the player's
    // first set for any difficulty past the three). A flag outside 1 to 512 is a broken row: it counts
    // as clear, and the row is reported once (a warning naming the table), not every frame.
    bool HasRowFlag(const Game::Components::Player& player, std::uint32_t flag, std::uint32_t difficulty, const void* row, const wchar_t* table);
    // Each in-game screen reports every broken row once: its world panel starts the reports afresh.
    void ForgetReportedRowFlags();

    const Data::RowReference& GetWaypointArea(const Data::MapPins_Row& pin, std::int32_t difficulty);
    std::span<const Data::RowReference> GetAreas(const Data::MapPins_Row& pin, std::int32_t difficulty);
    // Exactly one area at the difficulty, and that area is a town.
    bool IsTown(const Data::MapPins_Row& pin, std::int32_t difficulty);
    // The area's place among the areas with a waypoint, in table order; -1 for an area without one.
    std::int32_t GetWaypointIndex(const Data::RowReference& area);
    // False for an empty area, an area without a waypoint and any index from 192 on.
    bool IsWaypointActivated(const Data::RowReference& area, const WaypointSet& activated);
    bool IsRevealed(const Data::MapPins_Row& pin, const Game::Components::Player& player, std::int32_t difficulty);
    bool IsVisited(std::int32_t difficulty, const Game::Components::Player& player, const Data::MapPins_Row& pin, const WaypointSet& activated);
    // Drawn blocked: the blocking flag is set and the clearing flag is not.
    bool IsConnectionBlocked(const Data::MapConnections_Row& connection, const Game::Components::Player& player, std::int32_t difficulty);
    // Closed to quest routes: its route-blocking flag is set and its route-clearing flag is not
    // (either may be "no flag").
    bool IsRouteBlocked(const Data::MapConnections_Row& connection, const Game::Components::Player& player, std::int32_t difficulty);

    // The icon of one location on an act's map. It hides itself until the player has revealed or
    // visited the location, and shows the revealed, town, waypoint (active or not) or visited icon,
    // with the quest-location, player and ladder overlays. A location without areas at the map's
    // difficulty is drawn red, overlays included.
    class MapPin : public Standard::Picture
    {
    public:
        MapPin(const Data::RowReference& pin, std::int32_t difficulty, FloatPoint point);
        ~MapPin() override;
        MapPin(const MapPin&) = delete;
        MapPin& operator=(const MapPin&) = delete;

        void Update(float time, float elapsed) override;
        void DrawBackground(const DrawContext& context) override;
        void DrawOverlay(const DrawContext& context) override;

        // Swaps the active-waypoint and town icons for their highlighted forms and back.
        void SetHighlighted(bool on);
        bool IsHighlighted() const { return highlighted_; }

        const Data::RowReference& GetPin() const { return pin_; }
        const Data::MapPins_Row& Row() const { return *pin_.Get<Data::MapPins_Row>(); }
        FloatPoint GetPoint() const { return point_; }
        bool IsRevealedNow() const { return revealed_; }
        bool IsVisitedNow() const { return visited_; }
        bool HasNoAreas() const { return hasNoAreas_; }
        // The rows' tests of this location at the pin's difficulty, its waypoint index looked up
        // once: the lookup walks the areas table, too much for every pin and connection each frame.
        bool IsWaypointActivated(const WaypointSet& activated) const;
        bool IsVisitedBy(const Game::Components::Player& player, const WaypointSet& activated) const;
        bool IsKnownTo(const Game::Components::Player& player, const WaypointSet& activated) const;
        bool HasLadder() const { return ladderImage_ != nullptr; }

        // Set by the map.
        void SetPlayer(const Game::Components::Player* player) { player_ = player; }
        void SetActivatedWaypoints(const WaypointSet& activated)
        {
            activated_ = activated;
            needsUpdate_ = true;
        }
        const WaypointSet& GetActivatedWaypoints() const { return activated_; }
        bool questLocation = false;
        bool playerHere = false;
        bool pulsing = false;

    private:
        const Game::Components::Player* player_ = nullptr;
        Data::RowReference pin_;
        std::int32_t difficulty_;
        FloatPoint point_;
        std::shared_ptr<Image> visitedWaypointImage_, activatedWaypointImage_, activatedWaypointHighlightedImage_, visitedImage_, revealedImage_,
            visitedQuestLocationImage_, revealedQuestLocationImage_, playerImage_, townImage_, townHighlightedImage_, ladderImage_;
        WaypointSet activated_;
        std::int32_t waypointIndex_ = -1;
        bool needsUpdate_ = false;
        bool revealed_ = false;
        bool visited_ = false;
        bool hasNoAreas_ = false;
        bool highlighted_ = false;
    };
}
