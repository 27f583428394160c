/*
 * Keeps the drawable side of the client's tile map in step with its tile data. Edits go to TileMap
 * first; the cell's TileInstance is then refreshed from the stored cell and the doodad streamer is
 * told. Attach connects instances, decals and doodads to a scene, and Detach undoes that. SetFocus
 * records where the player stands and chooses the roof state, while Update spends the streaming
 * budget and moves the fade. The roof state is 0 with no effect applied, 1 while fading out or
 * hidden, and 2 while fading back in.
 */
#include "terrain/scene/client_area.h"

#include "animation/client/render_component.h"
#include "file/file_exceptions.h"
#include "file/file_system.h"
#include "file/load_or_replacement.h"
#include "file/pack_file.h"
#include "game/components/positioned.h"
#include "game/components/sound_emitter_configuration.h"
#include "game/game_object.h"
#include "object_model/object_type.h"
#include "renderer/named_effects.h"
#include "terrain/scene/materials_list.h"
#include "tile_map/tile_object_list.h"

#include <algorithm>
#include <utility>

namespace Terrain
{
    namespace
    {
        // Compared with the kind of the ground type at the corner nearest the focus; a match hides
        // the roofs.
        constexpr std::int32_t kHideRoof = 1;
    }

    ClientArea::ClientArea(Game::World* world) : ClientTileMap(world), m_withoutAlternative(8), m_roofFade(Renderer::CreateRoofFadeEffect())
    {
        m_withoutAlternative.max_load_factor(1.0f);
        // Empty streamers stand in until the first Resize, because SetFocus, Update and Detach use
        // both pointers without a null check.
        m_decals = std::make_unique<DecalGrid>(*this, 0, 0);
        m_doodads = std::make_unique<DoodadStreamer>(*this, 0, 0);
    }

    ClientArea::~ClientArea()
    {
        // Detaching comes first, while the instances, streamers and fade effect still exist. The
        // streamers were built on this area, so they are destroyed here, before its members and
        // base go.
        Detach();
        m_doodads.reset();
        m_decals.reset();
        m_instances.clear();
    }

    float ClientArea::RoofFadeValue() const
    {
        // The same float that Update moves: 0 is fully faded, 1 fully back.
        return static_cast<Renderer::BoundEffect&>(*m_roofFade).Value<Renderer::FloatObject>(0).value;
    }

    void ClientArea::Resize(std::uint32_t width, std::uint32_t height)
    {
        TileMap::Resize(width, height);
        // Corners form a grid one larger each way, so 10 x 10 cells have 121 corners.
        const std::size_t cells = std::size_t(width) * height, corners = std::size_t(width + 1) * (height + 1);
        // Existing instances are reused by index and just the added slots get new ones, so no slot
        // is left null for the loops that dereference them.
        const std::size_t kept = std::min(cells, m_instances.size());
        m_instances.resize(cells);
        for (std::size_t i = kept; i < cells; ++i)
            m_instances[i] = std::make_unique<TileInstance>();
        cornerMaterials.resize(corners);
        cornerDoodadLayers.resize(corners);
        cellOverrideMaterials.resize(cells);
        // The streamers are built anew for the new size and know no scene yet, so Attach has to
        // follow a Resize.
        m_decals = std::make_unique<DecalGrid>(*this, std::int32_t(width), std::int32_t(height));
        m_doodads = std::make_unique<DoodadStreamer>(*this, std::int32_t(width), std::int32_t(height));
    }

    // Builds a detached instance from a stored cell. An area with a name tries its alternative
    // mesh first and falls back to the plain one; an empty cell gets a zero transform and no mesh.
    std::unique_ptr<TileInstance> ClientArea::BuildTileInstance(const Cell& cell, std::int32_t x, std::int32_t y)
    {
        auto instance = std::make_unique<TileInstance>();
        if (!cell.piece)
        {
            instance->SetTransform(0, 0, 0, 0);
            return instance;
        }
        const std::wstring& piecePath = cell.piece->name;
        const std::wstring& tilePath = cell.tile->Path();
        if (GetName().empty() || m_withoutAlternative.count(tilePath) != 0)
            instance->mesh = GetTileMesh(piecePath);
        else
        {
            const std::wstring alternative = GetAltTileObjectListPath(piecePath, GetName());
            try
            {
                // A mesh reads its file only once the device exists: a missing alternative is
                // found out here, while the plain mesh can still stand in.
                if (alternative.empty() || !File::Exists(alternative, File::CurrentPack))
                    throw File::FileNotFound(alternative, 2);
                instance->mesh = GetAlternativeTileMesh(alternative);
            }
            catch (const File::FileNotFound&)
            {
                // Tried once per tile: its later cells take the plain mesh at once.
                m_withoutAlternative.insert(tilePath);
                instance->mesh = GetTileMesh(piecePath);
            }
        }
        instance->SetTransform(cell.rotation, x, y, cell.heightLevel);
        return instance;
    }

    void ClientArea::SetCell(std::int32_t x, std::int32_t y, const PieceReference& piece, std::int32_t rotation, std::int32_t heightLevel)
    {
        // The base has to store the cell first, since the instance is built from what GetCell
        // returns. The result is then copied into the existing instance, which stays in its slot.
        TileMap::SetCell(x, y, piece, rotation, heightLevel);
        const std::unique_ptr<TileInstance> built = BuildTileInstance(GetCell(x, y), x, y);
        Instance(x, y).CopyFrom(*built);
        m_doodads->CellChanged(x, y);
    }

    void ClientArea::SetTileHeight(std::int32_t x, std::int32_t y, std::int32_t heightLevel)
    {
        TileMap::SetTileHeight(x, y, heightLevel);
        const Cell& cell = GetCell(x, y);
        if (!cell.piece)
            return;
        std::int32_t w = cell.tile->width, h = cell.tile->height;
        // An odd rotation is a quarter turn, so a 2 x 3 tile covers 3 x 2 cells.
        if (cell.rotation & 1)
            std::swap(w, h);
        // The cells are counted up from x, y, so the whole tile is refreshed only if x, y is its
        // lowest column and row. Cells past the map's edge are skipped.
        for (std::int32_t j = 0; j < h; ++j)
            for (std::int32_t i = 0; i < w; ++i)
                if (Contains(x + i, y + j))
                {
                    Instance(x + i, y + j).SetTransform(cell.rotation, x + i, y + j, cell.heightLevel);
                    m_doodads->CellChanged(x + i, y + j);
                }
    }

    void ClientArea::SpawnSoundEmitter(Utility::Point subTile, const TileSoundEmitter& record)
    {
        Game::World* world = GetWorld();
        if (!world)
            return;
        Game::GameObject* object = nullptr;
        {
            const auto type = File::LoadOrReplacement<Game::GameObjectTypeResource>(SoundEmitterType, ::Resource::Manager::GetGlobal());
            object = world->ConstructGameObject(type);
        }
        if (!object)
            return;
        // The centre of the sub-tile.
        object->GetPositioned().SetPosition(subTile, {(float(subTile.x) + 0.5f) * WorldUnitsPerSubTile, (float(subTile.y) + 0.5f) * WorldUnitsPerSubTile});
        // An object without this component stays in the world unconfigured.
        if (auto* emitter = object->GetComponent<Game::Components::ConfigurableSoundEmitter>("SoundEmitter"))
            emitter->Configure(record);
    }

    Game::GameObject* ClientArea::SpawnDoodad(const DoodadRecord& record, bool placeExactly)
    {
        // The base creates and places the object; this override just passes the record's
        // quaternion to its render component, if it has one.
        Game::GameObject* object = TileMap::SpawnDoodad(record, placeExactly);
        if (object)
            if (auto* render = object->GetComponent<Animation::Components::RenderComponent>("Render"))
                render->SetOrientation(record.quaternion);
        return object;
    }

    void ClientArea::SetFocus(std::int32_t x, std::int32_t y)
    {
        ClientTileMap::SetFocus(x, y);
        // The comparison needs the previous tile, so it comes before the update of the focus
        // fields. Steps within a tile leave the flag alone.
        if (x / 23 != m_focusColumn || y / 23 != m_focusRow)
            m_focusStepped = true;
        m_focusColumn = x / 23, m_focusRow = y / 23;
        m_decals->SetPlayerTile(m_focusColumn, m_focusRow);
        m_doodads->SetPlayerTile(m_focusColumn, m_focusRow);
        // Rounds to the nearest corner: 34 gives 45 / 23 = 1 and 35 gives 46 / 23 = 2. Off the map
        // the ground stays empty, which counts as having left the roofed ground.
        const std::int32_t cx = (x + 11) / 23, cy = (y + 11) / 23;
        GroundTypeHandle ground;
        if (cx >= 0 && cy >= 0 && cx <= std::int32_t(GetWidth()) && cy <= std::int32_t(GetHeight()))
            ground = GetCornerGroundType(cx, cy);
        if (m_scene && ground && ground->kind == kHideRoof)
        {
            // The effect is added only when coming from state 0. In state 2 it is still on the
            // draw calls, so returning under the roof just reverses the fade.
            if (m_roofState == 0)
                SwitchRoofFade(true);
            m_roofState = 1;
        }
        else if (m_roofState != 0)
            m_roofState = 2;
    }

    void ClientArea::Update(float seconds)
    {
        // One streamer's budget a frame, so that a doodad block and a decal entry never land together.
        if (!std::exchange(m_focusStepped, false) && !m_doodads->FillPending())
            m_decals->BuildPending();
        m_doodads->Update(seconds);
        float& fade = static_cast<Renderer::BoundEffect&>(*m_roofFade).Value<Renderer::FloatObject>(0).value;
        // The fade changes by 2 per second, so a full change takes half a second; after 0.25 s it
        // has gone from 1 to 0.5.
        if (m_roofState == 1)
            fade = std::max(0.0f, fade - 2.0f * seconds);
        else if (m_roofState == 2)
        {
            fade = std::min(1.0f, fade + 2.0f * seconds);
            // The exact comparison works because min returns 1.0 itself once the limit is reached.
            // Only then is the effect taken off, so the roof does not jump.
            if (fade == 1.0f)
            {
                m_roofState = 0;
                SwitchRoofFade(false);
            }
        }
    }

    void ClientArea::SwitchRoofFade(bool on)
    {
        for (const auto& instance : m_instances)
            for (std::size_t i = 0; i + 1 < instance->drawCalls.size() && i < instance->normalRangeMaterials.size(); ++i)
            {
                Renderer::DrawCall* call = instance->drawCalls[i + 1].get();
                const auto& material = instance->normalRangeMaterials[i];
                if (!call || !material || material->definition.roofSection == 0)
                    continue;
                if (on)
                    call->AddEffects(*m_roofFade);
                else
                    call->RemoveEffects(*m_roofFade);
            }
    }

    void ClientArea::Attach(Renderer::SceneGrid& grid, Renderer::Scene& scene, Platform::GraphicsDevice* device)
    {
        m_grid = &grid;
        m_scene = &scene;
        // Cells without a piece are passed over, and Detach uses the same test, so the two calls
        // match as long as the cells do not change between them.
        for (std::int32_t y = 0; y < std::int32_t(GetHeight()); ++y)
            for (std::int32_t x = 0; x < std::int32_t(GetWidth()); ++x)
                if (GetCell(x, y).piece)
                    Instance(x, y).Attach(grid, scene);
        m_decals->Attach(scene, grid, device);
        // Without a device the doodads stay detached, while the decals are attached with the null
        // pointer.
        if (device)
            m_doodads->Attach(grid, scene, *device);
    }

    void ClientArea::Detach()
    {
        // The effect comes off before the instances are detached and before the state is reset,
        // because the state is what tells whether it was applied.
        if (m_roofState != 0)
            SwitchRoofFade(false);
        m_grid = nullptr;
        m_scene = nullptr;
        m_decals->Detach();
        m_doodads->Detach();
        for (std::int32_t y = 0; y < std::int32_t(GetHeight()); ++y)
            for (std::int32_t x = 0; x < std::int32_t(GetWidth()); ++x)
                if (GetCell(x, y).piece)
                    Instance(x, y).Detach();
        m_roofState = 0;
    }

    bool ClientArea::Contains(std::int32_t column, std::int32_t row) const
    {
        // The cast turns a negative index into a huge one, so one comparison covers both ends: -1
        // becomes 4294967295.
        return std::uint32_t(column) < GetWidth() && std::uint32_t(row) < GetHeight();
    }

    const TileInstance* ClientArea::TileInstanceAt(std::int32_t column, std::int32_t row) const
    {
        // Cells are stored row by row: column 3, row 2 of a map 10 wide is index 23.
        return Contains(column, row) ? m_instances[std::size_t(column + row * std::int32_t(GetWidth()))].get() : nullptr;
    }

    CellInfo ClientArea::GetCellInfo(std::int32_t column, std::int32_t row) const
    {
        if (!Contains(column, row))
            return {{}, 0, column, row, 0};
        const Cell& cell = GetCell(column, row);
        // An empty cell answers like one off the map: no tile, with the asked position as its
        // origin.
        if (!cell.piece)
            return {{}, 0, column, row, 0};
        return {cell.tile, cell.rotation, cell.originX, cell.originY, cell.heightLevel};
    }

    DoodadCell ClientArea::GetDoodadCell(std::int32_t column, std::int32_t row) const
    {
        if (!Contains(column, row))
            return {};
        const Cell& cell = GetCell(column, row);
        return {cell.piece, cell.rotation, cell.heightLevel};
    }

    DoodadLayerProperties* ClientArea::GetCornerDoodadLayer(std::int32_t column, std::int32_t row) const
    {
        // Equality is allowed because each row has one corner more than cells. At width 10 the
        // stride is 11, so column 10, row 2 is index 32.
        if (std::uint32_t(column) > GetWidth() || std::uint32_t(row) > GetHeight())
            return nullptr;
        return cornerDoodadLayers[std::size_t(column + row * std::int32_t(GetWidth() + 1))].Get();
    }
}
