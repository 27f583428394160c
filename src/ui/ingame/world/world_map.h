#pragma once
// The map of one act at one difficulty: the act's picture with a pin per location, the connections
// between locations the player knows (a blocked one broken around its blockage icon, whose text shows
// under the mouse), the player's location, the selected quest's locations and the route to them, a
// popup for the location under the mouse and a legend. While the player uses a waypoint (travel
// mode), the activated waypoints pulse and a click on one asks the server to travel there.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "data/map_tables.h"
#include "data/quest_tables.h"
#include "data/row_reference.h"
#include "game/components/player.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/world/map_pin.h"
#include "ui/ingame/world/quest_route.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class Picture;
    class ThemedLabel;
}

namespace UI::Controls::InGame
{
    class WaypointPopup;

    class WorldMap : public Standard::Frame, public Game::PlayerListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<WorldMap>(); }
        static constexpr float kBlockageHoverRange = 15.0f;
        static constexpr float kBlockageGap = 16.0f;

        WorldMap(std::int32_t act, std::int32_t difficulty);
        ~WorldMap() override;
        WorldMap(const WorldMap&) = delete;
        WorldMap& operator=(const WorldMap&) = delete;

        // The map picture of an act: "MapAct1" to "MapAct3" and the end-game map for act 4; empty
        // for any other act.
        static std::wstring MapImageName(std::int32_t act);

        void SetSession(Sessions::InstanceSession* session);
        void SetSelectedQuest(const Data::RowReference& quest);
        void SetTravelMode(bool enabled);
        bool AnyPinRevealed() const;
        bool AnyWaypointActivated() const;

        void OnPlayerStateChanged() override;
        void DrawBackground(const DrawContext& context) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseLeave(MouseEventArgs& args) override;

        // What the map holds, for the panel and tests.
        std::int32_t GetAct() const { return act_; }
        std::int32_t GetDifficulty() const { return difficulty_; }
        const std::vector<MapPin*>& GetPins() const { return pins_; }
        MapPin* FindPin(std::wstring_view id) const;
        MapPin* GetCurrentPin() const { return currentPin_; }
        MapPin* GetHighlightedPin() const { return highlightedPin_; }
        const Data::RowReference& GetSelectedQuest() const { return selectedQuest_; }
        const Data::RowReference& GetSelectedQuestState() const { return selectedQuestState_; }
        const std::unordered_set<ConnectionKey>& GetRouteConnections() const { return routeConnections_; }
        bool IsTravelMode() const { return travelMode_; }
        const WaypointSet& GetActivatedWaypoints() const { return activatedWaypoints_; }
        std::uint32_t GetWaypointObjectId() const { return waypointObjectId_; }
        std::uint32_t GetWaypointAreaKey() const { return waypointAreaKey_; }
        WaypointPopup* GetPopup() const { return popup_; }
        Standard::ThemedLabel* GetBlockageLabel() const { return blockageLabel_; }
        Standard::Frame* GetLegend() const { return legend_; }
        Standard::Picture* GetLegendIcon() const { return legendIcon_; }
        Standard::Frame* GetPinsFrame() const { return pinsFrame_; }

        // How a connection between two known locations is drawn this frame: its segments (two with
        // a gap around the blockage icon when blocked, none when its ends coincide) and, when
        // blocked, the icon's centre and angle.
        struct ConnectionShape
        {
            bool blocked = false;
            bool highlighted = false;
            std::array<std::pair<FloatPoint, FloatPoint>, 2> segments{};
            std::size_t segmentCount = 0;
            FloatPoint iconCentre;
            float iconAngle = 0.0f;
        };
        // The blockage icon's rotation for a connection running along (dx, dy), not both 0.
        static float BlockageAngle(float dx, float dy);
        // False for a connection that is not drawn (another act, an end unknown, no player).
        bool ShapeOf(const Data::MapConnections_Row& connection, ConnectionShape& shape) const;

    private:
        void ReleasePlayer();
        void OnWaypointStateChanged(std::uint32_t objectId, const std::array<std::uint8_t, 24>& activated, std::uint32_t areaKey);
        void OnPinMouseEnter(Element* pin, MouseEventArgs* args);
        void OnPinMouseLeave(Element* pin, MouseEventArgs* args);
        void OnPinMouseDown(Element* pin, MouseEventArgs* args);
        void OnLegendIconEnter(Element*, MouseEventArgs*);
        void OnLegendIconLeave(Element*, MouseEventArgs*);
        void RefreshQuestState();
        void RefreshQuestRoute();
        void RefreshQuestLocations();
        // A connection of the act, with the pins at its ends.
        struct ActConnection
        {
            const Data::MapConnections_Row* row;
            const MapPin* a;
            const MapPin* b;
        };
        bool ShapeOf(const ActConnection& connection, ConnectionShape& shape) const;

        Data::TableHandle<Data::MapPins_Row> pinsTable_;
        Data::TableHandle<Data::MapConnections_Row> connectionsTable_;
        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch playerWatch_;
        Game::Components::Player* player_ = nullptr;
        std::int32_t act_;
        std::int32_t difficulty_;
        Data::RowReference selectedQuest_;
        Data::RowReference selectedQuestState_;
        MapPin* currentPin_ = nullptr;
        std::unordered_set<ConnectionKey> routeConnections_;
        std::shared_ptr<Image> connectionImage_, connectionHighlightedImage_, blockageImage_, blockageHighlightedImage_, legendIconImage_;
        bool travelMode_ = false;
        std::uint32_t waypointObjectId_ = 0;
        std::uint32_t waypointAreaKey_ = 0;
        WaypointSet activatedWaypoints_;
        MapPin* highlightedPin_ = nullptr;

        std::vector<MapPin*> pins_;
        // The connections between two of the act's locations, in table order, found once.
        std::vector<ActConnection> connections_;
        Standard::Frame* pinsFrame_ = nullptr;
        WaypointPopup* popup_ = nullptr;
        Standard::ThemedLabel* blockageLabel_ = nullptr;
        Standard::Frame* legend_ = nullptr;
        Standard::Picture* legendIcon_ = nullptr;
    };
}
