#include "client_world/world_base.h"

#include <algorithm>
#include <tuple>

#include "game/components/portal.h"
#include "data/audio_environment_tables.h"
#include "data/monster_world_tables.h"
#include "game/components/positioned.h"
#include "terrain/generation/generator.h"
#include "tile_map/tile_map.h"
#include "utility/log.h"

namespace Game
{
    namespace
    {
        constexpr int MapSizeStat = 1041;
        constexpr int LabyrinthStat = 1042;

        auto Key(const World::PortalEntry& entry) { return std::tie(entry.objectId, entry.areaIndex, entry.areaName); }
        bool Less(const World::PortalEntry& a, const World::PortalEntry& b) { return Key(a) < Key(b); }

        GameObject* FindObject(ObjectRegistry& registry, std::uint32_t id) { return registry.FindEntity(id); }
    }

    WorldBase::WorldBase() { registry_.AddListener(this); }

    WorldBase::~WorldBase() { DestroyObjects(); }

    void WorldBase::DestroyObjects()
    {
        if (localPlayer_ != nullptr)
            if (auto* player = localPlayer_->GetComponent<Components::Player>("Player"))
                player->RemoveListener(this);
        localPlayer_ = nullptr;
        registry_.DestroyAll();
    }

    void WorldBase::OnObjectRemoved(GameObject& object)
    {
        if (&object == localPlayer_)
            localPlayer_ = nullptr;
    }

    void WorldBase::GenerateArea(const GenerationInput& input)
    {
        // A world that held an area loses its objects before its tiles: they are filed in cells the
        // generator replaces, and unfiling them afterwards would write into the new cells. (The
        // generator destroys every object anyway; the server sends the next area's own.)
        DestroyObjects();
        areaStats_ = input.stats;
        areaRow_ = input.area;
        // The size stat goes to the generator as it is: the generator takes the integer square root
        // of 100 x (stat + 100) in unsigned arithmetic, as the server does.
        const auto sizeIncrease = static_cast<std::uint32_t>(areaStats_.GetStatValue(MapSizeStat));
        const bool labyrinth = areaStats_.GetStatValue(LabyrinthStat) != 0;
        RunGenerator(areaRow_, input.seed, sizeIncrease, labyrinth);
    }

    Terrain::Generation::AreaDescription DescribeArea(const Data::RowReference& area)
    {
        Terrain::Generation::AreaDescription description;
        const auto* row = area.Get<Data::WorldAreas_Row>();
        if (row == nullptr)
            return description;
        description.id = row->Id();
        // Byte 12 of the row (the town flag) is the flag the server's generation copies: a town's
        // hand-made layout skips the tile-edge check.
        description.skipPostProcessing = row->HidesMonsterLevel();
        description.level = row->MonsterLevel();
        for (const Data::RowReference& topology : row->Topologies())
            if (const auto* topologyRow = topology.Get<Data::Topologies_Row>())
                description.topologies.emplace_back(topologyRow->Path());
        return description;
    }

    WorldBase::GenerationResult WorldBase::RunGenerator(const Data::RowReference& area, std::uint32_t seed, std::uint32_t sizeIncreasePercent,
                                                        bool labyrinth)
    {
        // An area without a row (none is known by that hash) reaches the generator without a
        // description, which reports it as an area that does not exist.
        const Terrain::Generation::AreaDescription description = DescribeArea(area);
        Terrain::Generation::GenerationData data;
        data.seed = seed;
        data.worldArea = area ? &description : nullptr;
        Terrain::Generation::Generator generator(GetTileMap(), data, sizeIncreasePercent, labyrinth);
        generator.Generate();
        GenerationResult result;
        result.doodadHash = generator.GetDoodadHash();
        result.sizePercent = generator.GetSizePercent();
        // The description lists only the topologies with a row: find the chosen one among those.
        if (data.topology && area)
        {
            std::size_t listed = 0;
            for (const Data::RowReference& topology : area.Get<Data::WorldAreas_Row>()->Topologies())
                if (topology.Get<Data::Topologies_Row>() != nullptr && listed++ == *data.topology)
                {
                    result.topology = topology;
                    break;
                }
        }
        LOG_INFO(L"Tile hash: " << GetTileMap().ComputeTileHash());
        LOG_INFO(L"Doodad hash: " << result.doodadHash);
        OnGenerated(generator, result);
        return result;
    }

    void WorldBase::SetLocalPlayer(GameObject* object, std::uint32_t id)
    {
        localPlayerId_ = id;
        localPlayer_ = object;
        if (object == nullptr)
            return;
        if (auto* player = object->GetComponent<Components::Player>("Player"))
            player->AddListener(this);
        SetFocus(object->GetPositioned().GetCell());
    }

    void WorldBase::Update(float seconds)
    {
        registry_.Update(seconds);
        ExpireDelayedPlacements(seconds);
        if (localPlayer_ != nullptr)
            SetFocus(localPlayer_->GetPositioned().GetCell());
        DeleteCondemnedClientObjects();
    }

    void WorldBase::SetPortals(std::vector<PortalEntry> list)
    {
        std::vector<PortalEntry> oldSorted = portals;
        std::vector<PortalEntry> newSorted = list;
        std::stable_sort(oldSorted.begin(), oldSorted.end(), Less);
        std::stable_sort(newSorted.begin(), newSorted.end(), Less);
        std::vector<PortalEntry> removed, added;
        std::set_difference(oldSorted.begin(), oldSorted.end(), newSorted.begin(), newSorted.end(), std::back_inserter(removed), Less);
        std::set_difference(newSorted.begin(), newSorted.end(), oldSorted.begin(), oldSorted.end(), std::back_inserter(added), Less);
        for (const PortalEntry& entry : removed)
            if (GameObject* object = FindObject(registry_, entry.objectId))
                if (auto* portal = object->GetComponent<Components::ClientPortal>("Portal"))
                    portal->ClearTarget();
        for (const PortalEntry& entry : added)
            if (GameObject* object = FindObject(registry_, entry.objectId))
                if (auto* portal = object->GetComponent<Components::ClientPortal>("Portal"))
                {
                    portal->SetTarget(entry.areaIndex, entry.areaName);
                    PortalChangedEvent.Raise(*object);
                }
        portals = std::move(list);
    }

    WorldBase::PortalTarget WorldBase::FindPortalTarget(std::uint32_t objectId) const
    {
        if (const PortalEntry* entry = FindPortal(objectId))
            return {entry->areaIndex, entry->areaName};
        return {};
    }
}
