#pragma once
// The area the player stands in as the client shows it: the client tile map (awake window of
// client-side objects) plus one tile instance per cell, the corner ground materials and doodad
// layers, the cells' override materials, the decal grid and the doodad streamer, and the roof
// fade while the player stands on ground that hides roofs. It lives above the renderer, so the
// tile map's object core knows nothing of drawing.

#include "renderer/draw_call_effect.h"
#include "renderer/scene.h"
#include "tile_map/client_tile_map.h"
#include "terrain/scene/decal_grid.h"
#include "terrain/scene/doodad_streamer.h"
#include "terrain/scene/tile_instance.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Terrain
{
    struct CellInfo
    {
        TileDataHandle tile;
        std::int32_t orientation = 0;
        std::int32_t originColumn = 0, originRow = 0;
        std::int32_t heightLevel = 0;
    };

    class ClientArea : public ClientTileMap, public TileInstanceSource, public DoodadArea
    {
    public:
        static constexpr const wchar_t* SoundEmitterType = L"Metadata/MiscellaneousObjects/SoundEmitter";

        explicit ClientArea(Game::World* world);
        ~ClientArea() override;

        void Resize(std::uint32_t width, std::uint32_t height) override;
        void SetCell(std::int32_t x, std::int32_t y, const PieceReference& piece, std::int32_t rotation, std::int32_t heightLevel) override;
        void SetTileHeight(std::int32_t x, std::int32_t y, std::int32_t heightLevel) override;
        void SpawnSoundEmitter(Utility::Point subTile, const TileSoundEmitter& record) override;
        // The tile map's doodad, turned by the record's quaternion when it has a "Render" component.
        Game::GameObject* SpawnDoodad(const DoodadRecord& record, bool placeExactly) override;
        // The player's sub-tile: moves the awake window, the decal and doodad windows, and starts
        // or ends the roof fade.
        void SetFocus(std::int32_t x, std::int32_t y) override;
        // A frame: fills a budget of what the doodad window waits for, else of the decal window,
        // unless the focus stepped onto another tile in it; ages the disturbances and runs the roof fade.
        void Update(float seconds);

        // device: for the decal and doodad buffers; none files decals and streams no doodads.
        void Attach(Renderer::SceneGrid& grid, Renderer::Scene& scene, Platform::GraphicsDevice* device);
        void Detach();
        bool Attached() const { return m_scene != nullptr; }

        // A new tile instance for the cell: its mesh (the area's alternative mesh when the area has
        // a name and the tile one) placed by the cell's orientation and height.
        std::unique_ptr<TileInstance> BuildTileInstance(const Cell& cell, std::int32_t x, std::int32_t y);

        // Accessors of the decal grid and the doodad streamer.
        const TileInstance* TileInstanceAt(std::int32_t column, std::int32_t row) const override;
        bool Contains(std::int32_t column, std::int32_t row) const;
        CellInfo GetCellInfo(std::int32_t column, std::int32_t row) const;
        DoodadCell GetDoodadCell(std::int32_t column, std::int32_t row) const override;
        DoodadLayerProperties* GetCornerDoodadLayer(std::int32_t column, std::int32_t row) const override;

        TileInstance& Instance(std::int32_t x, std::int32_t y) { return *m_instances[std::size_t(x + y * std::int32_t(GetWidth()))]; }
        DecalGrid& Decals() { return *m_decals; }
        DoodadStreamer& Doodads() { return *m_doodads; }
        float RoofFadeValue() const;
        int RoofFadeState() const { return m_roofState; }
        const std::unordered_set<std::wstring>& TilesWithoutAlternativeMesh() const { return m_withoutAlternative; }

        // (width + 1) x (height + 1), index x + y x (width + 1); filled by the corner stage.
        std::vector<Renderer::DrawCalls::Terrain::MaterialHandle> cornerMaterials;
        std::vector<::Resource::Handle<DoodadLayerProperties>> cornerDoodadLayers;
        // width x height.
        std::vector<Renderer::DrawCalls::Terrain::MaterialHandle> cellOverrideMaterials;

    private:
        void SwitchRoofFade(bool on);

        std::vector<std::unique_ptr<TileInstance>> m_instances;
        std::unique_ptr<DecalGrid> m_decals;
        std::unique_ptr<DoodadStreamer> m_doodads;
        std::unordered_set<std::wstring> m_withoutAlternative;
        std::unique_ptr<Renderer::DrawCallEffectList> m_roofFade;
        int m_roofState = 0;
        // The focus's tile, and whether the frame's focus left the previous one: such a frame
        // moves the windows (and places the doodad blocks entering) and fills nothing besides.
        std::int32_t m_focusColumn = -1, m_focusRow = -1;
        bool m_focusStepped = false;
        Renderer::SceneGrid* m_grid = nullptr;
        Renderer::Scene* m_scene = nullptr;
    };
}
