/*
 * Fills the world base's generation input from an area reference, a seed and stats, and hands the
 * local player on by object id.
 */
#include "states/client_world.h"

#include "data/monster_world_tables.h"

namespace Client
{
    ClientWorld::ClientWorld() = default;

    // Objects leave the tile map as they are deleted: they go before the map does.
    ClientWorld::~ClientWorld() { DestroyObjects(); }

    void ClientWorld::LoadArea(const Data::RowReference& area, std::uint32_t seed, const Stats::SortedStatLookup& stats)
    {
        GenerationInput input;
        input.area = area;
        input.seed = seed;
        input.stats = stats;
        // Without a row the previous id and name stay, and generation still runs.
        if (const auto* row = area.Get<Data::WorldAreas_Row>())
        {
            area_.id = row->Id();
            area_.name = row->Name();
        }
        GenerateArea(input);
    }

    void ClientWorld::SetLocalPlayer(Game::GameObject* object, Sessions::InstanceSession*, std::uint32_t value)
    {
        playerValue = value;
        // No object is handed on as id 0.
        WorldBase::SetLocalPlayer(object, object != nullptr ? object->GetId() : 0);
    }
}
