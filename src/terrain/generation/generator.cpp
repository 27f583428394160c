/*
 * Turns an area description and a seed into a tiled map with doodads, trying again when an attempt
 * throws a generation error. Generate picks a topology, whose file extension selects the dungeon,
 * outdoor or fixed-layout path; these size the map, tile it and record graphs, placements and
 * layouts for the closing doodad pass. graphs_ and data_->placements run in parallel, so entry i
 * of one belongs to entry i of the other. Random draws share Utility::RandomState, so adding,
 * dropping or reordering one changes what follows. Reset must run between attempts.
 */
#include "terrain/generation/generator.h"

#include <array>
#include <cmath>
#include <sstream>

#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "game/object_registry.h"
#include "object_model/object_type.h"
#include "game/game_object.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/layout_sequence.h"
#include "terrain/generation/dungeon/room_tiliser.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/generation/room.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/generation/tile_map_validation.h"
#include "terrain/generation/walkable_area.h"
#include "terrain/generation/map_view_expansion.h"
#include "terrain/generation/outer_ground_fill.h"
#include "tile_map/tile_key.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        constexpr float Pi = 3.14159265358979f;

        // A room doodad's orientation turned with its room: mirrored rooms negate y and z, then the
        // room's quarter turns about the vertical axis are applied on the left.
        std::array<float, 4> TurnQuaternion(const std::array<float, 4>& doodad, std::int32_t orientation)
        {
            const bool mirrored = orientation >= 4;
            const float x = doodad[0];
            const float y = mirrored ? -doodad[1] : doodad[1];
            const float z = mirrored ? -doodad[2] : doodad[2];
            const float w = doodad[3];
            // A quaternion stores the sine and cosine of half its turn, so a quarter turn
            // contributes 45 degrees here: orientation 1 gives t = Pi/4 and orientation 6, a
            // mirrored half turn, gives Pi/2.
            const float t = static_cast<float>(orientation % 4) * (Pi / 4.0f);
            const float s = std::sin(t);
            const float c = std::cos(t);
            // This is the product (0, 0, s, c) * (x, y, z, w) written out. Swapping the factors
            // would turn the doodad in its own frame instead of turning it with the room.
            return {c * x - s * y, c * y + s * x, c * z + s * w, c * w - s * z};
        }

        std::wstring FileNamePart(const std::wstring& path)
        {
            // Only the forward slash separates folders here; a path without one is returned whole.
            const std::size_t slash = path.rfind(L'/');
            return slash == std::wstring::npos ? path : path.substr(slash + 1);
        }

        bool EndsWith(const std::wstring& text, std::wstring_view suffix)
        {
            // The size test comes first because the subtraction is unsigned and would wrap for a
            // text shorter than the suffix. The comparison is case-sensitive.
            return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
        }

        void SetStoreyHeight(std::uint32_t levels)
        {
            // Both values are shared state outside the generator and must change together, since
            // one is the other in world units. PlaceRoomDoodads reads StoreyWorldHeight later.
            HeightUnitsPerStorey = static_cast<std::int32_t>(levels);
            StoreyWorldHeight = static_cast<float>(levels) * WorldUnitsPerHeightUnit;
        }

        // The exception's narrow text, widened character by character.
        std::wstring Widen(const char* text)
        {
            std::wstring wide;
            // Going through unsigned char keeps bytes above 127 from being sign-extended into
            // unrelated wide characters.
            for (const char* c = text; *c != '\0'; ++c)
                wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
            return wide;
        }

        // The tiles a layout of `count` room units spans, overlap + (unitSize - overlap) x count, which
        // the server computes in 32-bit arithmetic. Content whose extent is negative or past the
        // area bounds is refused; inside them the 32-bit result is this exact value.
        std::int32_t LayoutExtent(std::int64_t unitSize, std::int64_t overlap, std::int64_t count, const std::wstring& source)
        {
            // Neighbouring units share their overlap, so each one adds unitSize - overlap tiles
            // and the last overlap is added once: 4 units of 9 tiles overlapping by 1 span 1 + 8 *
            // 4 = 33 tiles. An overlap larger than the unit makes the step negative, which the
            // extent check below catches.
            const std::int64_t extent = overlap + (unitSize - overlap) * count;
            if (unitSize < 0 || overlap < 0 || unitSize > Generator::MaxAreaSide || overlap > Generator::MaxAreaSide || count > Generator::MaxAreaSide ||
                extent < 0 || extent > Generator::MaxAreaSide)
                throw CriticalTerrainGenerationError() << L"Layout of " << count << L" units of " << unitSize << L" tiles overlapping by " << overlap
                                                       << L" is out of range in " << source;
            return static_cast<std::int32_t>(extent);
        }

        // The tile map's size for an area of w x h cells with a border of b on every side.
        std::pair<std::uint32_t, std::uint32_t> MapSize(std::int64_t w, std::int64_t h, std::int64_t b, const std::wstring& source)
        {
            // The border counts twice per axis: 33 cells with a border of 10 need a map side of
            // 53. The cell product is limited separately from the sides, because two permitted
            // sides can still multiply to too many cells.
            const std::int64_t mapW = w + 2 * b;
            const std::int64_t mapH = h + 2 * b;
            if (b > Generator::MaxAreaSide || mapW > Generator::MaxAreaSide || mapH > Generator::MaxAreaSide || mapW * mapH > Generator::MaxAreaCells)
                throw CriticalTerrainGenerationError() << L"Area of " << mapW << L" x " << mapH << L" cells is too large in " << source;
            return {static_cast<std::uint32_t>(mapW), static_cast<std::uint32_t>(mapH)};
        }

        Game::ObjectRegistry* RegistryOf(TileMap& map)
        {
            // A map without a world has no registry, so callers must test for null before clearing
            // objects.
            return map.GetWorld() != nullptr ? &map.GetWorld()->GetRegistry() : nullptr;
        }
    }

    void GenerationData::ForEachPlacement(const std::function<void(const GraphPlacement&, const RoomLayout*, const Outdoor::OutdoorGraph*)>& f) const
    {
        // Layouts and outdoor graphs sit in separate lists, so each kind has its own cursor: the
        // nth dungeon placement gets the nth room layout. This holds because graphs are processed
        // in placement order and append their result in that order. Where a list has run out, the
        // callback receives two null pointers and has to cope with them.
        std::size_t nextLayout = 0;
        std::size_t nextGraph = 0;
        for (const GraphPlacement& placement : placements)
        {
            if (placement.isDungeon)
                f(placement, nextLayout < roomLayouts.size() ? roomLayouts[nextLayout++].get() : nullptr, nullptr);
            else
                f(placement, nullptr, nextGraph < outdoorGraphs.size() ? outdoorGraphs[nextGraph++].get() : nullptr);
        }
    }

    std::uint32_t SizePercentFor(std::uint32_t sizeIncreasePercent)
    {
        // The percentage enlarges the area, so a side grows by its square root: an increase of 44
        // gives the root of 100 * 144 = 14400, or 120 percent per side, and 1.2 * 1.2 = 1.44. No
        // increase gives 100.
        return Utility::IntegerSquareRoot(100u * (sizeIncreasePercent + 100u));
    }

    std::wstring FixedLayoutSettingsPath(const std::wstring& layoutPath)
    {
        // The settings folder is the file name up to its first underscore:
        // "Rooms/cave_large_01.arl" leads to "Metadata/Terrain/cave/master.tsi". A name without an
        // underscore is used whole.
        std::wstring set = FileNamePart(layoutPath);
        const std::size_t underscore = set.find(L'_');
        if (underscore != std::wstring::npos)
            set.resize(underscore);
        return L"Metadata/Terrain/" + set + L"/master.tsi";
    }

    // The map and the data are kept as pointers, so both must outlive the generator.
    Generator::Generator(TileMap& tileMap, GenerationData& data, std::uint32_t sizeIncreasePercent, bool labyrinthine)
        : labyrinthine_(labyrinthine), tileMap_(&tileMap), data_(&data), sizePercent_(SizePercentFor(sizeIncreasePercent)),
          sizeIncreasePercent_(sizeIncreasePercent)
    {
    }

    Generator::~Generator() = default;

    std::wstring Generator::Describe() const
    {
        // The path stays empty when no area is set or the topology is unset or out of range, so a
        // failure message can be built in those states too. The result starts with a space, ready
        // to be appended to other text.
        std::wstring path;
        if (data_->worldArea != nullptr && data_->topology && *data_->topology < data_->worldArea->topologies.size())
            path = data_->worldArea->topologies[*data_->topology];
        const std::wstring id = data_->worldArea != nullptr ? data_->worldArea->id : std::wstring();
        return L" " + id + L" " + FileNamePart(path) + L" " + std::to_wstring(data_->attemptSeed);
    }

    void Generator::Generate()
    {
        const AreaDescription* area = data_->worldArea;
        if (area == nullptr)
            throw CriticalTerrainGenerationError() << L"Terrain generation failed: World Area '' does not exist";
        if (area->topologies.empty())
            throw CriticalTerrainGenerationError() << L"No topologies have been specified for this area";
        // The size increase comes from the server's stat: an absurd one fails here, not in the allocator.
        if (sizeIncreasePercent_ > MaxSizeIncreasePercent)
            throw CriticalTerrainGenerationError() << L"Area size increase of " << sizeIncreasePercent_ << L"% is out of range for area " << area->id;

        const bool quiet = tileMap_->IsQuiet();
        if (!quiet)
        {
            LOG_INFO(L"Generating terrain...");
            if (labyrinthine_)
                LOG_INFO(L"Map is Labyrinthine");
            if (sizePercent_ > 100)
                LOG_INFO(L"Map is " << sizeIncreasePercent_ << L"% larger");
        }

        data_->areaLevel = 0;
        Utility::RandomState = data_->seed;
        data_->skipPostProcessing = area->skipPostProcessing;
        // The caller's choice is saved before the loop because a draw overwrites data_->topology.
        // Without the copy, a retry would take the previously drawn topology for a requested one
        // and never draw again.
        const std::optional<std::size_t> requested = data_->topology;
        std::uint32_t attempts = 0;
        for (;;)
        {
            attempts_ = attempts + 1;
            // The state is recorded before the first draw so that the attempt can be replayed from
            // it. A retry does not return to data_->seed; it goes on from where the failed attempt
            // left the sequence and so sees different numbers.
            data_->attemptSeed = Utility::RandomState;
            if (!requested)
                data_->topology = Utility::RandomBelow(static_cast<std::uint32_t>(area->topologies.size()));
            // This error is thrown outside the try block, so a bad index ends generation at once
            // instead of using up attempts.
            if (*data_->topology >= area->topologies.size())
                throw std::range_error("Attempted to get invalid index for '_Topologies'");
            const std::wstring path = area->topologies[*data_->topology];
            if (!quiet)
                LOG_INFO(L"Seed: " << data_->attemptSeed << L", File: '" << path << L"'");
            // The attempt replays the topology draw.
            Utility::RandomState = data_->attemptSeed;
            // With the state put back, this roll is the attempt's first draw whether the topology
            // was drawn or requested, so naming the drawn topology with the same seed repeats the
            // same sequence. A chance of 30 succeeds for rolls 0 to 29; 0 cannot succeed and 100
            // cannot fail.
            goldenChestPending_ = Utility::RandomBelow(100) < area->goldenChestPercent;
            data_->areaLevel = area->level;

            try
            {
                RunAttempt(path);
                break;
            }
            catch (const TerrainGenerationFailure& e)
            {
                // The half-built attempt is dropped before the failure is reported or rethrown, so
                // the lists in data_ are empty when the last exception reaches the caller. The
                // topology and attempt seed survive, and Describe needs them.
                Reset();
                if (!quiet)
                    LOG_INFO(Widen(e.what()));
                // The counter goes up before the test, so exactly MaxAttempts attempts run, and
                // the last failure is rethrown with its own type. Both kinds of generation error
                // share the one counter.
                if (++attempts >= MaxAttempts)
                {
                    if (!quiet)
                        LOG_CRIT(L"Failed to generate level " << Describe());
                    throw;
                }
            }
            catch (const CriticalTerrainGenerationError& e)
            {
                Reset();
                if (!quiet)
                    LOG_INFO(Widen(e.what()));
                if (++attempts >= MaxAttempts)
                {
                    if (!quiet)
                        LOG_CRIT(L"Failed to generate level " << Describe());
                    throw;
                }
            }
        }

        if (!quiet)
        {
            // The flag is still set when the roll succeeded but no graph of the successful attempt
            // offered a chest node, as with a fixed layout, which does not look for one.
            if (goldenChestPending_)
                LOG_WARN(L"Failed to spawn golden chest in area " << area->id << Describe());
            LOG_INFO(L"Terrain generation complete.");
        }
    }

    void Generator::RunAttempt(const std::wstring& path)
    {
        // The extension match is case-sensitive, and an unknown extension raises an error that
        // Generate retries like the others. FinishAttempt runs inside the same attempt, so a
        // failure in validation or doodad placement also discards the layout.
        if (EndsWith(path, L".dgr"))
            GenerateDungeon(path);
        else if (EndsWith(path, L".tgr"))
            GenerateOutdoor(path);
        else if (EndsWith(path, L".arl"))
            GenerateFixedLayout(path);
        else
            throw CriticalTerrainGenerationError() << L"Unknown file extension. Cannot load " << path << L".";
        FinishAttempt();
    }

    void Generator::FinishAttempt()
    {
        // The steps depend on each other: GenerateDoodads reads pathing values, so pathing is
        // built first, and old objects are destroyed before new ones are spawned. Tile objects
        // come last and need a world.
        if (!data_->skipPostProcessing)
            ValidateTileMap(*tileMap_);
        tileMap_->BuildPathing();
        if (Game::ObjectRegistry* registry = RegistryOf(*tileMap_))
            registry->DestroyAll();
        if (!tileMap_->IsQuiet())
            LOG_INFO(L"Generating doodads...");
        GenerateDoodads();
        if (tileMap_->GetWorld() != nullptr)
            tileMap_->PopulateTileObjects(data_);
    }

    void Generator::Reset()
    {
        // graphs_ and placements are indexed together and have to be emptied together. raised_ is
        // not touched here; GenerateDungeon clears it for its own attempt.
        graphs_.clear();
        data_->roomLayouts.clear();
        data_->outdoorGraphs.clear();
        data_->placements.clear();
        doodadHash_ = 0;
        // The tags point into the spawn ids of the layouts just released.
        tileMap_->ClearCellTags();
        tileMap_->ClearPathing();
        if (Game::ObjectRegistry* registry = RegistryOf(*tileMap_))
            registry->DestroyAll();
    }

    // Graph instances.

    void Generator::GenerateDungeon(const std::wstring& path)
    {
        // The strict flag is left alone: a dungeon attempt keeps what the map or an earlier attempt had.
        raised_ = false;
        // The instance and its placement are pushed as a pair to keep the indices equal. The zeros
        // are provisional: ProcessDungeonGraph fills in the size, settings and position.
        graphs_.push_back({0, 0, path, {}});
        data_->placements.push_back({0, 0, true});
        // Sub-graphs appended meanwhile are processed too.
        for (std::size_t i = 0; i < graphs_.size(); ++i)
            ProcessDungeonGraph(i);
        if (data_->skipPostProcessing)
            return;

        // These references are taken after the loop on purpose, since processing a graph can
        // append to graphs_ and move its elements.
        const GraphInstance& master = graphs_[0];
        const TerrainSettings& settings = *master.settings;
        // This view covers the master graph without its border, while the walkability check
        // further down looks at the whole map, border and expansion included.
        TileGridView view(*tileMap_, data_->placements[0].x, data_->placements[0].y, static_cast<std::uint32_t>(master.width),
                          static_cast<std::uint32_t>(master.height));
        if (!settings.OuterGroundType.empty())
            FillOuterGround(GetGroundType(settings.OuterGroundType), view, settings.FillTiles, raised_);
        ExpandMapView(settings, view, tileSet_);
        TileGridView whole(*tileMap_, 0, 0, tileMap_->GetWidth(), tileMap_->GetHeight());
        CheckWalkableArea(whole);
    }

    void Generator::GenerateOutdoor(const std::wstring& path)
    {
        graphs_.push_back({0, 0, path, {}});
        data_->placements.push_back({0, 0, false});
        // Only dungeon room layouts add sub-graphs; the loop reads the list by index all the same.
        for (std::size_t i = 0; i < graphs_.size(); ++i)
        {
            if (data_->placements[i].isDungeon)
                ProcessDungeonGraph(i);
            else
                ProcessOutdoorGraph(i);
        }
    }

    void Generator::ProcessOutdoorGraph(std::size_t i)
    {
        // The loaded graph is left unchanged: scaling, chest placement and generation work on the
        // copy, so a retry starts from the original sizes. The copy also holds the handle to its
        // source.
        const OutdoorGraphHandle source = GetOutdoorGraph(graphs_[i].path);
        auto graph = std::make_shared<Outdoor::OutdoorGraph>();
        Outdoor::OutdoorGraph::CopyFrom(*graph, source->graph);
        graph->source = source;
        // Outdoor sizes are multiples of 3 cells: a remainder of 2 rounds up, of 1 down. The copy
        // takes the scaled size, since the driver scales every position by the graph's size.
        const auto scale = [this](std::uint32_t v) {
            // At 122 percent, 100 cells become 122, which leaves 2 over 3 and rounds up to 123;
            // 121 would leave 1 and drop to 120.
            const std::uint32_t w = v * sizePercent_ / 100u;
            return w % 3u == 2u ? w + 1u : w - w % 3u;
        };
        graph->width = scale(graph->width);
        graph->height = scale(graph->height);
        PlaceGoldenChest(*graph, goldenChestPending_);
        if (graph->masterFile.empty())
            throw CriticalTerrainGenerationError() << L"No master file specified by " << graphs_[i].path;
        graphs_[i].settings = GetTerrainSettings(graph->masterFile);
        const TerrainSettings& settings = *graphs_[i].settings;
        const auto [mapWidth, mapHeight] = MapSize(graph->width, graph->height, settings.OuterBufferSize, graphs_[i].path);
        graphs_[i].width = static_cast<std::int32_t>(graph->width);
        graphs_[i].height = static_cast<std::int32_t>(graph->height);
        const auto buffer = static_cast<std::int32_t>(settings.OuterBufferSize);
        data_->outerBuffer = buffer;
        data_->placements[i].x = buffer;
        data_->placements[i].y = buffer;
        tileMap_->SetName(settings.Reskin);
        tileSet_.Load(settings.TileSet);
        SetStoreyHeight(settings.StoreyHeight);
        const GroundFillTilesHandle fillTiles = GetGroundFillTiles(settings.FillTiles);
        const RoomSetHandle roomSet = settings.RoomSet.empty() ? RoomSetHandle{} : GetRoomSet(settings.RoomSet);
        // The map must have its final size before the view is laid over the part inside the
        // border. Generation then works in coordinates relative to that view.
        tileMap_->Resize(mapWidth, mapHeight);
        TileGridView view(*tileMap_, buffer, buffer, graph->width, graph->height);
        Outdoor::OutdoorGenerator generator(*graph, view, tileSet_, fillTiles, roomSet);
        tileMap_->SetStrict(true);
        generator.Generate();
        ExpandMapView(settings, view, tileSet_);
        for (const auto& node : graph->nodes)
        {
            // Node positions are in sub-tiles, 23 to a cell, relative to the inner view. Adding
            // the border makes them map positions: a border of 10 cells shifts them by 230. This
            // has to wait until generation is over.
            node->x += 23 * buffer;
            node->y += 23 * buffer;
        }
        data_->outdoorGraphs.push_back(std::move(graph));
    }

    void Generator::PlaceGoldenChest(Graph& graph, bool& pending)
    {
        std::vector<GraphNode*> chests;
        // A node counts once however many of its descriptions match. Without a candidate the
        // function returns before drawing, and pending stays set for a later graph or for the
        // warning in Generate.
        for (const auto& node : graph.nodes)
            for (const std::wstring& description : node->descriptions)
                if (description == L"goldenchest")
                {
                    chests.push_back(node.get());
                    break;
                }
        if (chests.empty())
            return;
        const std::size_t n = chests.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            // This is a forward shuffle: with 3 chests the ranges are 3, 2 and 1, and position i
            // takes one of the chests not yet fixed. It runs even when no chest is pending, so the
            // number of calls depends on the candidates and not on the roll.
            const std::uint32_t k = Utility::RandomBelow(static_cast<std::uint32_t>(n - i));
            std::swap(chests[i], chests[i + k]);
        }
        std::size_t first = 0;
        if (pending)
        {
            // The flag is the caller's and is cleared here, so one attempt places at most one
            // golden chest; a sub-graph processed later has its candidates switched off. The
            // winner's description is replaced, so it no longer matches as a candidate.
            pending = false;
            chests[0]->existPercent = 100;
            chests[0]->descriptions = {L"accessible"};
            first = 1;
        }
        for (std::size_t i = first; i < n; ++i)
        {
            // The losing nodes get a zero chance to exist and lose their descriptions. When
            // nothing is pending this covers every candidate, the first included.
            chests[i]->existPercent = 0;
            chests[i]->descriptions.clear();
        }
    }

    void Generator::MakeLabyrinthine(Dungeon::DungeonGraph& graph)
    {
        for (const auto& edge : graph.edges)
        {
            // The cast is unchecked, so the edges of a dungeon graph must be DungeonEdge objects.
            // Edges that are not accessible keep their own values.
            auto& dungeonEdge = static_cast<Dungeon::DungeonEdge&>(*edge);
            if (!dungeonEdge.isAccessible)
                continue;
            dungeonEdge.fuzzyPercent = 70;
            dungeonEdge.branchingPercent = 100;
            dungeonEdge.branchingFactor = 70;
            dungeonEdge.extraDoorPercent = 100;
        }
    }

    void Generator::PrepareDungeonGraph(Dungeon::DungeonGraph& graph)
    {
        // Both sides are scaled with truncation: 7 units at 120 percent become 8. Chest placement
        // comes before PruneGraph because it sets the existence chances of the chest nodes, and
        // the labyrinthine values are applied to the edges left afterwards.
        graph.width = graph.width * sizePercent_ / 100u;
        graph.height = graph.height * sizePercent_ / 100u;
        PlaceGoldenChest(graph, goldenChestPending_);
        PruneGraph(graph);
        if (labyrinthine_)
            MakeLabyrinthine(graph);
    }

    void Generator::ProcessDungeonGraph(std::size_t i)
    {
        const DungeonGraphHandle source = GetDungeonGraph(graphs_[i].path);
        // Scaling and pruning change the graph, so they work on a local copy and leave the loaded
        // one as it was for the next use.
        Dungeon::DungeonGraph graph;
        graph.CopyFrom(source->graph);
        PrepareDungeonGraph(graph);
        if (graph.masterFile.empty())
            throw CriticalTerrainGenerationError() << L"No master file specified by " << graphs_[i].path;

        graphs_[i].settings = GetTerrainSettings(graph.masterFile);
        const TerrainSettings& settings = *graphs_[i].settings;
        tileMap_->SetName(settings.Reskin);
        graphs_[i].width = LayoutExtent(settings.RoomUnitSize, settings.RoomOverlap, graph.width, graphs_[i].path);
        graphs_[i].height = LayoutExtent(settings.RoomUnitSize, settings.RoomOverlap, graph.height, graphs_[i].path);

        GraphPlacement& placement = data_->placements[i];
        // A sub-graph arrives with the cell of its slot in the container, and its own border is
        // added to that. It has to fit the map the first graph sized, because resizing now would
        // disturb cells already tiled.
        if (i > 0)
        {
            // Within the area bounds the 32-bit sums are exact.
            const std::int64_t x = static_cast<std::int64_t>(placement.x) + settings.OuterBufferSize;
            const std::int64_t y = static_cast<std::int64_t>(placement.y) + settings.OuterBufferSize;
            if (x + graphs_[i].width > static_cast<std::int64_t>(tileMap_->GetWidth()) || y + graphs_[i].height > static_cast<std::int64_t>(tileMap_->GetHeight()))
                throw CriticalTerrainGenerationError() << L"Sub-graph is larger than container graph";
            placement.x = static_cast<std::int32_t>(x);
            placement.y = static_cast<std::int32_t>(y);
        }
        else
        {
            // The first graph fixes the map size for the whole attempt: a 33 cell side with a
            // border of 10 gives 53 cells and a placement at 10.
            const auto [mapWidth, mapHeight] = MapSize(graphs_[0].width, graphs_[0].height, settings.OuterBufferSize, graphs_[i].path);
            const auto buffer = static_cast<std::int32_t>(settings.OuterBufferSize);
            placement.x = buffer;
            placement.y = buffer;
            data_->outerBuffer = buffer;
            tileMap_->Resize(mapWidth, mapHeight);
        }
        // The position is copied because generating the layout can append sub-graphs to
        // placements, which may move the vector and leave the reference dangling.
        const GraphPlacement origin = placement;
        GenerateDungeonLayout(graph, source->Path(), origin.x, origin.y);
    }

    void Generator::GenerateDungeonLayout(Dungeon::DungeonGraph& graph, const std::wstring& path, std::int32_t x, std::int32_t y)
    {
        if (graph.masterFile.empty())
            throw CriticalTerrainGenerationError() << L"No master file specified by graph";
        const TerrainSettingsHandle settings = GetTerrainSettings(graph.masterFile);
        tileSet_.Load(settings->TileSet);
        SetStoreyHeight(settings->StoreyHeight);
        const RoomSetHandle roomSet = GetRoomSet(settings->RoomSet);
        Dungeon::DungeonContext context(graph, *settings, roomSet, sizePercent_, path, {x, y});
        const std::shared_ptr<RoomLayout> layout = Dungeon::GenerateLayout(context);
        TileRoomLayout(*settings, {x, y}, graph.defaultGroundType, graph.topGroundType, graph.bottomGroundType, layout);
        // The failure flag is looked at after tiling, so a failed layout is already in roomLayouts
        // by then and is released by Reset. Its sub-graphs are not queued.
        if (context.failed)
            throw CriticalTerrainGenerationError() << context.failureMessage;
        layout->ForEachRoomInstance([&](const RoomInstance& room) { AddSubGraph(room, *layout, {x, y}); });
    }

    void Generator::AddSubGraph(const RoomInstance& room, const RoomLayout& layout, Utility::Point origin)
    {
        // A slot asks for a sub-graph when it has no room but does have spawn ids; the first id is
        // then used as the path of a dungeon graph.
        if (room.room || room.spawnIds.empty())
            return;
        // Slots advance by the unit size less the overlap: with units of 9 overlapping by 1, slot
        // 3 of a layout at cell 10 starts at 10 + 3 * 8 = 34. ProcessDungeonGraph adds the
        // sub-graph's border later.
        const std::int32_t step = layout.unitSize - layout.overlap;
        graphs_.push_back({0, 0, room.spawnIds.front(), {}});
        data_->placements.push_back({origin.x + room.x * step, origin.y + room.y * step, true});
    }

    void Generator::TileRoomLayout(const TerrainSettings& settings, Utility::Point origin, const GroundTypeHandle& defaultGround,
                                   const GroundTypeHandle& topGround, const GroundTypeHandle& bottomGround, std::shared_ptr<RoomLayout> layout)
    {
        // The layout is stored before tiling so that data_ owns it while cell tags point into its
        // spawn ids, also when tiling throws. The order of these pushes is what ForEachPlacement
        // relies on.
        data_->roomLayouts.push_back(layout);
        const std::int32_t w = LayoutExtent(layout->unitSize, layout->overlap, layout->width, layout->name);
        const std::int32_t h = LayoutExtent(layout->unitSize, layout->overlap, layout->height, layout->name);
        TileGridView view(*tileMap_, origin.x, origin.y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        Dungeon::RoomTiliserContext context(settings, tileSet_, view, defaultGround, bottomGround, topGround);
        Dungeon::RoomTiliser::Run(context, *layout, settings.FillTiles);
        // The flag gathers over the layouts of an attempt, and GenerateDungeon hands it to the
        // outer ground fill; one raised view is enough to set it.
        raised_ = raised_ || view.raised;
    }

    void Generator::GenerateFixedLayout(const std::wstring& path)
    {
        auto layout = std::make_shared<RoomLayout>(Dungeon::ReadRoomLayoutFile(path));
        const TerrainSettingsHandle settings = GetTerrainSettings(FixedLayoutSettingsPath(path));
        const std::int32_t w = LayoutExtent(layout->unitSize, layout->overlap, layout->width, path);
        const std::int32_t h = LayoutExtent(layout->unitSize, layout->overlap, layout->height, path);
        const auto [mapWidth, mapHeight] = MapSize(w, h, settings->OuterBufferSize, path);
        const auto buffer = static_cast<std::int32_t>(settings->OuterBufferSize);
        data_->outerBuffer = buffer;
        // The instance is complete from the start, because no graph is processed for a fixed
        // layout and GenerateDoodads needs the size and the settings.
        graphs_.push_back({w, h, path, settings});
        data_->placements.push_back({buffer, buffer, true});
        tileSet_.Load(settings->TileSet);
        SetStoreyHeight(settings->StoreyHeight);
        tileMap_->Resize(mapWidth, mapHeight);
        tileMap_->SetStrict(false);
        // Tiled at (0, 0) as the server tiles it, so that the tile hash agrees; the room doodads
        // follow the placement at (B, B).
        TileRoomLayout(*settings, {0, 0}, {}, {}, {}, layout);
    }

    // Doodads.

    bool Generator::IsTopmostInstanceAt(Utility::Point p, std::size_t d) const
    {
        // Instances later in the list lie over earlier ones, so just those after d can hide the
        // point. The last instance is therefore topmost everywhere.
        for (std::size_t k = d + 1; k < graphs_.size() && k < data_->placements.size(); ++k)
        {
            const std::int64_t x0 = 23ll * data_->placements[k].x;
            const std::int64_t y0 = 23ll * data_->placements[k].y;
            // The far edge is exclusive: a placement at cell 34 with a width of 17 covers
            // sub-tiles 782 to 1172. The 64-bit arithmetic keeps the products from overflowing.
            const std::int64_t x1 = 23ll * (static_cast<std::int64_t>(data_->placements[k].x) + graphs_[k].width);
            const std::int64_t y1 = 23ll * (static_cast<std::int64_t>(data_->placements[k].y) + graphs_[k].height);
            if (x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1)
                return false;
        }
        return true;
    }

    void Generator::PlaceDoodad(const DoodadEntry& entry, Utility::Point p, bool placeExactly, bool allowMirror)
    {
        // An entry without a file name stands for no doodad and returns before any draw.
        if (entry.fileName.empty())
            return;
        // The parameter is a fraction of a full turn. When missing, it is one of 512 equal steps:
        // a draw of 128 gives 0.25, which the next line makes Pi/2.
        float angle = entry.parameterMissing ? static_cast<float>(Utility::RandomBelow(512)) / 512.0f : entry.parameter;
        angle = angle * 2.0f * Pi;
        // The mirror draw happens only when the angle was random and mirroring is allowed. The
        // order of the conditions matters, since testing the draw first would consume a number for
        // entries that must not use one.
        const bool flip = entry.parameterMissing && allowMirror && Utility::RandomBelow(2) != 0;

        DoodadRecord record;
        record.mirrored = flip;
        record.subTileX = p.x;
        record.subTileY = p.y;
        record.angle = angle;
        record.quaternion = VerticalTurnQuaternion(angle);
        record.scale = 1.0f;
        record.animatedObjectPath = entry.fileName;
        record.objectType = doodadType_;
        tileMap_->SpawnDoodad(record, placeExactly);

        std::uint32_t h = 0;
        // Hashing UTF-16 units makes the value independent of the width of wchar_t. For "ab" it
        // goes from 97 to 194 xor 98 = 160.
        for (const char16_t unit : Utility::ToUtf16(entry.fileName))
            h = (h << 1) ^ static_cast<std::uint32_t>(unit);
        // Entries are summed with unsigned wraparound, so the total does not depend on the order
        // of placement. Doodads belonging to rooms are not counted.
        doodadHash_ += (static_cast<std::uint32_t>(p.x) << 16) + static_cast<std::uint32_t>(p.y) + h;
    }

    void Generator::GenerateDoodads()
    {
        doodadType_ = GetDoodadObjectType();
        const std::uint32_t side = doodadType_->GetType().GetSide();
        const bool quiet = tileMap_->IsQuiet();
        // Side 0 runs on both kinds of map, side 1 on a quiet map, and other sides on one that is
        // not quiet. Returning here skips the room doodads as well.
        if (side != 0 && (side == 1) != quiet)
            return;

        for (std::size_t d = 0; d < graphs_.size() && d < data_->placements.size(); ++d)
        {
            const GraphInstance& instance = graphs_[d];
            if (!instance.settings || instance.settings->Doodads.empty())
                continue;
            const DoodadSetHandle set = GetDoodadSet(instance.settings->Doodads);
            const GraphPlacement& placement = data_->placements[d];
            const std::int32_t w = instance.width;
            const std::int32_t h = instance.height;

            // The count is maxDensity per cell times the area, rounded to nearest: 33 x 33 cells
            // at 0.1 give 108.9 + 0.5, so 109. The float operations are done in separate steps,
            // and regrouping them can change the rounding and with it the number of draws.
            float density = static_cast<float>(w) * set->maxDensity;
            density = density * static_cast<float>(h);
            density = density + 0.5f;
            // A set whose density is not a number, or asks for more than one doodad per
            // sub-tile, is broken data; it must not send the loop on for ever.
            if (!std::isfinite(density) || density < 0.0f || density > 529.0f * static_cast<float>(w) * static_cast<float>(h) + 1.0f)
                throw CriticalTerrainGenerationError() << L"Doodad density " << set->maxDensity << L" out of range in " << instance.settings->Doodads;
            const auto n = static_cast<std::int64_t>(std::floor(density));
            for (std::int64_t i = 0; i < n; ++i)
            {
                // Both coordinates are drawn before any rejection, y ahead of x, so a rejected
                // candidate uses them up too. n is thus the number of tries, not of doodads
                // placed.
                const auto dy = static_cast<std::int32_t>(Utility::RandomBelow(23u * static_cast<std::uint32_t>(h)));
                const auto dx = static_cast<std::int32_t>(Utility::RandomBelow(23u * static_cast<std::uint32_t>(w)));
                const Utility::Point p{23 * placement.x + dx, 23 * placement.y + dy};
                if (!IsTopmostInstanceAt(p, d))
                    continue;
                // Points with a pathing value below 5 and blocked spawn points are dropped without
                // a replacement draw.
                if (tileMap_->GetPathingValue(p, 0) < 5 || tileMap_->IsSpawnPointBlocked(p))
                    continue;
                const Utility::Point cell{p.x / 23, p.y / 23};
                if (cell.x < 0 || cell.y < 0 || static_cast<std::uint32_t>(cell.x) >= tileMap_->GetWidth() ||
                    static_cast<std::uint32_t>(cell.y) >= tileMap_->GetHeight())
                    continue;
                const TileMap::Cell& mapCell = tileMap_->GetCell(cell.x, cell.y);
                if (mapCell.piece == nullptr || (mapCell.piece->flags & TilePiece::OpenGround) == 0)
                    continue;
                // The nearest cell corner decides the ground: offsets 0 to 11 take the near corner
                // and 12 to 22 the next one. For p.x = 250 the cell is 10, the offset 20 and the
                // column 11.
                const std::int32_t column = cell.x + (p.x - 23 * cell.x > 11 ? 1 : 0);
                const std::int32_t row = cell.y + (p.y - 23 * cell.y > 11 ? 1 : 0);
                const GroundTypeHandle ground = tileMap_->GetCornerGroundType(column, row);
                PlaceDoodad(set->PickDoodad(ground), p, false, true);
            }

            if (set->cornerLists.empty() && set->defaultAllList.empty() && set->allLists.empty())
                continue;
            static const std::vector<DoodadEntry> none;
            // The second pass visits the corners inside the instance, starting at 1 and stopping
            // before the far edge: a width of 4 gives columns 1 to 3. Corners on the outline are
            // left out.
            for (std::int32_t r = 1; r < h; ++r)
                for (std::int32_t c = 1; c < w; ++c)
                {
                    const std::int32_t x = placement.x + c;
                    const std::int32_t y = placement.y + r;
                    const Utility::Point p{23 * x, 23 * y};
                    if (!IsTopmostInstanceAt(p, d))
                        continue;
                    const GroundTypeHandle ground = tileMap_->GetCornerGroundType(x, y);
                    // The default list serves corners without a ground type. A ground type that
                    // has no list of its own gets the empty one, not the default.
                    const std::vector<DoodadEntry>* all = &set->defaultAllList;
                    if (ground)
                    {
                        const auto found = set->allLists.find(ground->name);
                        all = found != set->allLists.end() ? &found->second : &none;
                    }
                    // The whole list is placed here, exactly on the corner and unmirrored; the
                    // corner pick that follows adds at most one more, which may be mirrored.
                    for (const DoodadEntry& entry : *all)
                        PlaceDoodad(entry, p, true, false);
                    PlaceDoodad(set->PickCornerDoodad(ground), p, true, true);
                }
        }

        // One-sided room doodads draw from this private copy of the random state. It is passed by
        // reference through the rooms, so their sequence carries on from one room to the next.
        RandomSnapshot snapshot{Utility::RandomState, quiet};
        data_->ForEachPlacement([&](const GraphPlacement& placement, const RoomLayout* layout, const Outdoor::OutdoorGraph* graph) {
            if (layout != nullptr)
            {
                const std::int32_t step = layout->unitSize - layout->overlap;
                layout->ForEachRoomInstance([&](const RoomInstance& room) {
                    if (room.room)
                        PlaceRoomDoodads(*room.room, {23 * (placement.x + room.x * step), 23 * (placement.y + room.y * step)}, room.orientation,
                                         room.heightLevel, snapshot);
                });
                // Extra rooms are positioned in cells, not in layout units, so the step is not
                // applied to them.
                layout->ForEachExtraRoom([&](const RoomInstance& room) {
                    if (room.room)
                        PlaceRoomDoodads(*room.room, {23 * (placement.x + room.x), 23 * (placement.y + room.y)}, room.orientation,
                                         room.heightLevel, snapshot);
                });
            }
            else if (graph != nullptr)
            {
                for (const Outdoor::PlacedRoom& record : graph->placedRooms)
                {
                    if (!record.room || record.room->tiles.empty())
                        continue;
                    const Room& room = *record.room;
                    const OrientationRow& o = Orientations[static_cast<std::size_t>(record.rotation & 7)];
                    // The table holds the mirrored and kept offset per axis for the room's local
                    // cell (0, 0), so dx and dy tell where the turn moves that cell. For a 3 x 2
                    // room with swap 0, keepX 0 and keepY 1 they are 2 and 0.
                    const std::int32_t v[4] = {room.Width() - 1, 0, room.Height() - 1, 0};
                    const std::int32_t dx = v[2 * o.swap + o.keepX];
                    const std::int32_t dy = v[2 * (1 - o.swap) + o.keepY];
                    const std::int32_t cx = placement.x + record.x + dx;
                    const std::int32_t cy = placement.y + record.y + dy;
                    std::int32_t level = 0;
                    if (cx >= 0 && cy >= 0 && static_cast<std::uint32_t>(cx) < tileMap_->GetWidth() &&
                        static_cast<std::uint32_t>(cy) < tileMap_->GetHeight())
                        level = tileMap_->GetCell(cx, cy).heightLevel;
                    // The map cell's level includes the first tile's own base height, so
                    // subtracting that leaves the level of the room as a whole. A cell outside the
                    // map counts as level 0.
                    PlaceRoomDoodads(room, {23 * (placement.x + record.x), 23 * (placement.y + record.y)}, record.rotation,
                                     level - room.KeyOf(room.tiles.front()).baseHeight, snapshot);
                }
            }
        });
    }

    void Generator::PlaceRoomDoodads(const Room& room, Utility::Point origin, std::int32_t orientation, std::int32_t heightLevel, RandomSnapshot& snapshot)
    {
        // An unset orientation (8) reads as the identity.
        const std::int32_t q = orientation & 7;
        const OrientationRow& o = Orientations[static_cast<std::size_t>(q)];
        const std::int32_t w = 23 * room.Width();
        const std::int32_t h = 23 * room.Height();
        for (const DoodadPlacement& doodad : room.doodads)
        {
            // A doodad without an object type counts as side 0 and is placed on both kinds of map;
            // the others follow the same side rule as GenerateDoodads.
            const std::uint32_t side = doodad.objectType ? doodad.objectType->GetType().GetSide() : 0;
            const bool own = side != 0;
            if (own && (side == 1) != snapshot.quiet)
                continue;

            // Each axis has a mirrored and a kept value, and swap decides which axis feeds x. In a
            // room 3 cells wide, w is 69, so x = 10 stays 10 or becomes 69 - 10 - 1 = 58; the 1
            // keeps the result within 0 to 68.
            const std::int32_t v[4] = {w - doodad.x - 1, doodad.x, h - doodad.y - 1, doodad.y};
            DoodadRecord record;
            record.subTileX = origin.x + v[2 * o.swap + o.keepX];
            record.subTileY = origin.y + v[2 * (1 - o.swap) + o.keepY];
            // Mirroring reverses the sense of rotation, so the angle is negated before the quarter
            // turns are added. The loop below lifts negative results; angles of a full turn or
            // more are passed on as they are.
            const float a = q >= 4 ? 2.0f * Pi - doodad.angle : doodad.angle;
            float angle = static_cast<float>(q % 4) * (Pi / 2.0f) + a;
            while (angle < 0.0f)
                angle += 2.0f * Pi;
            record.angle = angle;
            // A flipped doodad in a mirrored room comes out unmirrored, because the two
            // reflections cancel.
            record.mirrored = (q >= 4) != doodad.flip;
            record.hasHeight = doodad.hasFixedHeight;
            // Heights are stored for a room at level 0, and each level lowers the number by one
            // storey's world height. Without a fixed height the record's height is left unset.
            if (doodad.hasFixedHeight)
                record.height = doodad.fixedHeight - static_cast<float>(heightLevel) * StoreyWorldHeight;
            record.scale = doodad.scale;
            record.quaternion = TurnQuaternion(doodad.quaternion, q);
            record.animatedObjectPath = doodad.fileName;
            record.objectType = doodad.objectType;

            // Objects of one side only draw from the snapshot, so the shared sequence is the same
            // whether they are placed or skipped.
            if (own)
            {
                // The private state is swapped in around the spawn and its advance is saved for
                // the next one-sided doodad. Restoring the shared state afterwards hides whatever
                // the spawn drew.
                const std::uint32_t shared = Utility::RandomState;
                Utility::RandomState = snapshot.state;
                tileMap_->SpawnDoodad(record, true);
                snapshot.state = Utility::RandomState;
                Utility::RandomState = shared;
            }
            else
                tileMap_->SpawnDoodad(record, true);
        }
    }
}
