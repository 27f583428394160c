#pragma once
// The base of the client's area world: what the instance protocol fills in (the area and its
// stats, the local player, the portal list) and the registry of the area's objects.

#include <cstdint>
#include <string>
#include <vector>

#include "data/row_reference.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "stats/sorted_stat_lookup.h"
#include "utility/event.h"

namespace Terrain::Generation
{
    struct AreaDescription;
    class Generator;
}

namespace Game
{
    class WorldBase : public World, private PlayerListener, private GameObjectListener
    {
    public:
        struct GenerationInput
        {
            Data::RowReference area;
            std::uint32_t seed = 0;
            Stats::SortedStatLookup stats;
        };

        struct GenerationResult
        {
            std::uint32_t doodadHash = 0;
            std::uint32_t sizePercent = 100;
            // The Topologies row of the topology the generator chose; null when it names none.
            Data::RowReference topology;
        };

        struct PortalTarget
        {
            std::uint32_t areaIndex = 0xFFFFFFFFu;
            std::wstring areaName;
        };

        WorldBase();
        // The registry's objects go first: they still reach the world while they are deleted.
        ~WorldBase() override;

        ObjectRegistry& GetRegistry() override { return registry_; }

        // Keeps the area and its stats, runs the terrain generator and logs the tile and doodad hashes.
        virtual void GenerateArea(const GenerationInput& input);
        // Stores the object and listens to its "Player" component.
        virtual void SetLocalPlayer(GameObject* object, std::uint32_t id);
        // Registry, delayed placements, the tile window on the local player, then this client's
        // condemned objects.
        virtual void Update(float seconds);

        // Clears the target of every portal that left the list, sets it on every new or changed one
        // and raises PortalChangedEvent for those; objects the registry lacks are only kept in the list.
        void SetPortals(std::vector<PortalEntry> list);
        // {all bits set, empty} when the list has no record of the object.
        PortalTarget FindPortalTarget(std::uint32_t objectId) const;

        GameObject* GetLocalPlayer() const override { return localPlayer_; }
        std::uint32_t GetLocalPlayerId() const { return localPlayerId_; }
        const Stats::SortedStatLookup& GetAreaStats() const { return areaStats_; }
        const Data::RowReference& GetAreaRow() const { return areaRow_; }

        Utility::Event<std::uint32_t> ExperienceChangedEvent;
        Utility::Event<std::uint32_t> EnvironmentChangedEvent;
        Utility::Event<GameObject&> PortalChangedEvent;

    protected:
        // Deletes every object (the local player first forgotten); the client world calls it before
        // its tile map goes.
        void DestroyObjects();
        // Generates the area's terrain into the tile map from its row and the seed, with the area's
        // size stat and labyrinth flag; answers the doodad hash and the topology used. The
        // generator's errors leave it (after its own retries), the area row and stats already taken.
        virtual GenerationResult RunGenerator(const Data::RowReference& area, std::uint32_t seed, std::uint32_t sizeIncreasePercent, bool labyrinth);
        // Runs after the hash lines while the generator still holds its results (the client world
        // takes the topology's environment and decorates the area from them).
        virtual void OnGenerated(const Terrain::Generation::Generator&, const GenerationResult&) {}
        // Centres the tile window on a cell (the client world's tile map does it).
        virtual void SetFocus(Utility::Point) {}

    private:
        void OnExperienceChanged(std::uint32_t experience) override { ExperienceChangedEvent.Raise(experience); }
        // The local player's object may be removed by the server: it is forgotten then.
        void OnObjectRemoved(GameObject& object) override;

        Data::RowReference areaRow_;
        std::uint32_t localPlayerId_ = 0;
        GameObject* localPlayer_ = nullptr;
        Stats::SortedStatLookup areaStats_;
        ObjectRegistry registry_;
    };

    // What the terrain generator needs of a WorldAreas row: its id, its town flag (byte 12, which
    // skips the tile-edge check), monster level and topology paths.
    Terrain::Generation::AreaDescription DescribeArea(const Data::RowReference& area);
}
