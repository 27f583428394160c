#pragma once
// The client's tile map: a window of at most 15 x 15 tiles around the player. The client's own
// objects (ids with bit 31 set) filed inside the window are awake, those outside asleep; objects
// of the server are never touched here.

#include "tile_map/tile_map.h"

namespace Terrain
{
    class ClientTileMap : public TileMap
    {
    public:
        explicit ClientTileMap(Game::World* world);

        // Per frame with the local player's cell: the window follows the player's tile.
        virtual void SetFocus(std::int32_t x, std::int32_t y);
        void UpdateTileWindow(std::int32_t x, std::int32_t y);
        bool IsOutsideWindow(const Game::Components::Positioned& positioned) const;
        const Utility::Rect& GetWindow() const { return window_; }

        void AddObject(Game::Components::Positioned& positioned, CellLink& link) override;
        void MoveObject(Game::Components::Positioned& positioned, CellLink& link) override;
        void RemoveObject(Game::Components::Positioned& positioned, CellLink& link) override;

    private:
        bool InWindow(std::int32_t tileX, std::int32_t tileY) const
        {
            return tileX >= window_.left && tileX < window_.right && tileY >= window_.top && tileY < window_.bottom;
        }
        void VisitTile(std::int32_t x, std::int32_t y, bool wake);

        Utility::Rect window_{};
    };
}
