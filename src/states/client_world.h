#pragma once
// STAND-IN for the in-game state's area world, which belongs to the front end and game states and
// is not built yet. It holds only what the instance session calls on it: loading an area runs the
// real terrain generation of the world base and keeps the area's id and name; the local player goes
// to the world base; the town flag, the environment change and the values AreaReady and the world
// map state carry are plain recorded values that tests set and read.

#include <array>
#include <cstdint>
#include <string>

#include "states/world_base.h"
#include "terrain/client_tile_map.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Client
{
    class ClientWorld : public Game::WorldBase
    {
    public:
        struct EnvironmentChange
        {
            std::uint32_t objectId = 0;
            float transitionTime = 0.0f;
            std::int32_t e = 0, f = 0, g = 0;
            std::int32_t environment = -1;
            std::uint8_t flag = 0;
        };

        ClientWorld();
        ~ClientWorld() override;

        Terrain::TileMap& GetTileMap() override { return tileMap_; }
        const AreaDescription* GetArea() const override { return &area_; }

        // Generates the area and keeps its stats.
        void LoadArea(const Data::RowReference& area, std::uint32_t seed, const Stats::SortedStatLookup& stats);
        using WorldBase::SetLocalPlayer;
        void SetLocalPlayer(Game::GameObject* object, Sessions::InstanceSession* session, std::uint32_t playerValue);
        void ChangeEnvironment(const EnvironmentChange& change) { lastEnvironmentChange = change; }
        bool IsTown() const { return area_.isTown; }
        void SetTown(bool town) { area_.isTown = town; }

        // The two values AreaReady carries and the value handed on with the world map state.
        std::array<std::uint32_t, 2> areaReadyValues{};
        std::uint32_t worldMapValue = 0;
        std::uint32_t playerValue = 0;
        EnvironmentChange lastEnvironmentChange;
        // Text to show as a chat line: text, speaker, delay in milliseconds.
        Utility::Event<const std::wstring&, const std::wstring&, std::uint32_t> TextEvent;

    protected:
        void SetFocus(Utility::Point cell) override { tileMap_.SetFocus(cell.x, cell.y); }

    private:
        Terrain::ClientTileMap tileMap_{this};
        AreaDescription area_;
    };
}
