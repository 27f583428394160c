#pragma once
// The terrain generator of one area: seeds the shared random generator with the server's seed and
// runs up to 30 attempts, each picking a topology, filling the tile map from it, checking it and
// placing doodads. The server generates the same area from the same seed, so every draw made here
// and in the stages it calls is part of the result.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utility/geometry.h"
#include "terrain/generation/doodad_set.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/terrain_settings.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain
{
    class TileMap;
}

namespace Terrain::Generation
{
    class Graph;
    namespace Dungeon
    {
        class DungeonGraph;
    }
    namespace Outdoor
    {
        class OutdoorGraph;
    }

    // What the generator reads of the world-area row, copied in by the owner so that generation
    // stays below the tables. The row has no golden-chest chance: it stays 0, and its roll is still
    // drawn, so the draws keep in step with the server's.
    struct AreaDescription
    {
        std::wstring id;
        bool skipPostProcessing = false;
        std::int32_t level = 0;
        std::uint32_t goldenChestPercent = 0;
        // The file paths of the area's topologies, in list order.
        std::vector<std::wstring> topologies;
    };

    struct GraphPlacement
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool isDungeon = false;
    };

    struct GraphInstance
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::wstring path;
        TerrainSettingsHandle settings;
    };

    struct GenerationData
    {
        std::uint32_t seed = 0;
        std::uint32_t attemptSeed = 0;
        std::int32_t areaLevel = 0;
        bool skipPostProcessing = false;
        const AreaDescription* worldArea = nullptr;
        // Input: none lets every attempt draw one. Output: the topology used.
        std::optional<std::size_t> topology;
        std::int32_t outerBuffer = 0;
        std::vector<std::shared_ptr<RoomLayout>> roomLayouts;
        std::vector<std::shared_ptr<Outdoor::OutdoorGraph>> outdoorGraphs;
        std::vector<GraphPlacement> placements;

        // Each placement with its room layout (dungeon) or outdoor graph, in placement order.
        void ForEachPlacement(const std::function<void(const GraphPlacement&, const RoomLayout*, const Outdoor::OutdoorGraph*)>& f) const;
    };

    // The linear size factor in percent for an area that is the given percentage larger.
    std::uint32_t SizePercentFor(std::uint32_t sizeIncreasePercent);
    // The terrain set of a fixed layout file: its file name up to the first '_'.
    std::wstring FixedLayoutSettingsPath(const std::wstring& layoutPath);

    class Generator
    {
    public:
        static constexpr std::uint32_t MaxAttempts = 30;
        // Bounds on what the server's stat and the content may ask for, far beyond any real area:
        // past them generation fails with a critical error instead of sizing an allocation.
        static constexpr std::uint32_t MaxSizeIncreasePercent = 10000;
        static constexpr std::int64_t MaxAreaSide = 4096;
        static constexpr std::int64_t MaxAreaCells = 4096 * 1024;

        // sizeIncreasePercent and labyrinthine are the area's stats 1041 and 1042.
        Generator(TileMap& tileMap, GenerationData& data, std::uint32_t sizeIncreasePercent, bool labyrinthine);
        virtual ~Generator();
        Generator(const Generator&) = delete;
        Generator& operator=(const Generator&) = delete;

        virtual void Generate();
        // Undoes the outputs of a failed attempt.
        virtual void Reset();

        // " <area id> <topology file name> <attempt seed>".
        std::wstring Describe() const;
        bool IsTopmostInstanceAt(Utility::Point subTile, std::size_t instance) const;

        // The golden chest on a graph copy: shuffles the graph's "goldenchest" nodes (drawing even
        // when no chest is pending); the first takes a pending chest, the others are pruned.
        static void PlaceGoldenChest(Graph& graph, bool& pending);
        static void MakeLabyrinthine(Dungeon::DungeonGraph& graph);
        // Scales a graph copy, gives it the golden chest, prunes it and makes it labyrinthine where asked.
        void PrepareDungeonGraph(Dungeon::DungeonGraph& graph);

        // The doodad stage, and its parts.
        void GenerateDoodads();
        void PlaceDoodad(const DoodadEntry& entry, Utility::Point subTile, bool placeExactly, bool allowMirror);
        struct RandomSnapshot
        {
            std::uint32_t state = 0;
            bool quiet = false;
        };
        void PlaceRoomDoodads(const Room& room, Utility::Point origin, std::int32_t orientation, std::int32_t heightLevel, RandomSnapshot& snapshot);

        TileMap& GetTileMap() const { return *tileMap_; }
        GenerationData& GetData() const { return *data_; }
        std::uint32_t GetSizePercent() const { return sizePercent_; }
        std::uint32_t GetDoodadHash() const { return doodadHash_; }
        // The attempts the last Generate made, the successful one included.
        std::uint32_t GetAttempts() const { return attempts_; }
        bool IsGoldenChestPending() const { return goldenChestPending_; }
        bool IsLabyrinthine() const { return labyrinthine_; }
        bool IsRaised() const { return raised_; }
        const std::vector<GraphInstance>& GetGraphs() const { return graphs_; }
        TileSet& GetTileSet() { return tileSet_; }

    protected:
        // The three topology entries, chosen by the file's extension.
        virtual void GenerateDungeon(const std::wstring& path);
        virtual void GenerateOutdoor(const std::wstring& path);
        virtual void GenerateFixedLayout(const std::wstring& path);
        virtual void ProcessDungeonGraph(std::size_t index);
        virtual void ProcessOutdoorGraph(std::size_t index);
        // Places the dungeon of a prepared graph copy at (x, y); appends sub-graphs it reserves.
        virtual void GenerateDungeonLayout(Dungeon::DungeonGraph& graph, const std::wstring& path, std::int32_t x, std::int32_t y);
        // Tiles one room layout with its top-left at the origin.
        virtual void TileRoomLayout(const TerrainSettings& settings, Utility::Point origin, const GroundTypeHandle& defaultGround,
                                    const GroundTypeHandle& topGround, const GroundTypeHandle& bottomGround, std::shared_ptr<RoomLayout> layout);
        // The checks and object stages that follow the tiles of an attempt.
        virtual void FinishAttempt();
        void AddSubGraph(const RoomInstance& room, const RoomLayout& layout, Utility::Point origin);

        std::vector<GraphInstance> graphs_;
        bool raised_ = false;
        bool labyrinthine_ = false;
        bool goldenChestPending_ = false;
        std::uint32_t doodadHash_ = 0;

    private:
        void RunAttempt(const std::wstring& path);
        Game::GameObjectTypeHandle doodadType_;

        TileMap* tileMap_;
        GenerationData* data_;
        TileSet tileSet_;
        std::uint32_t sizePercent_ = 100;
        std::uint32_t sizeIncreasePercent_ = 0;
        std::uint32_t attempts_ = 0;
    };
}
