/*
 * Keeps the client's own objects awake while their tile lies in a window around the focus, and
 * requests sleep for them when it does not. Moving the focus visits just the tiles that enter or
 * leave the window, while adding, moving and removing an object compare its filed tile with the
 * current window. Both paths rely on the same rule, so tiles that stay inside need no visit.
 */
#include "tile_map/client_tile_map.h"

#include <algorithm>

#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/object_registry.h"

namespace Terrain
{
    namespace
    {
        // Gates the wake and sleep requests below; other objects are filed the same way, but their
        // sleep state is left alone here.
        bool IsClientOwn(const Game::Components::Positioned& positioned)
        {
            return positioned.GetObject().IsClientObject();
        }

        Game::ObjectRegistry& RegistryOf(const Game::Components::Positioned& positioned)
        {
            return positioned.GetObject().GetWorld().GetRegistry();
        }

        // Filing may meet an object that is already in the wanted state (an object being destroyed
        // is asleep when its destructor unfiles it): only real transitions are requested.
        void WakeObject(const Game::Components::Positioned& positioned)
        {
            RegistryOf(positioned).TryWake(positioned.GetObject().GetId());
        }

        void SleepObject(const Game::Components::Positioned& positioned)
        {
            Game::ObjectRegistry& registry = RegistryOf(positioned);
            const std::uint32_t id = positioned.GetObject().GetId();
            if (registry.IsAwake(id))
                registry.RequestSleep(id);
        }
    }

    ClientTileMap::ClientTileMap(Game::World* world) : TileMap(world)
    {
        isClient_ = true;
    }

    void ClientTileMap::SetFocus(std::int32_t x, std::int32_t y)
    {
        UpdateTileWindow(x, y);
    }

    void ClientTileMap::VisitTile(std::int32_t x, std::int32_t y, bool wake)
    {
        for (std::int32_t kind = 0; kind < 3; ++kind)
            ForEachInList(x, y, kind, [wake](Game::Components::Positioned* positioned) {
                if (!IsClientOwn(*positioned))
                    return;
                if (wake)
                    WakeObject(*positioned);
                else
                    SleepObject(*positioned);
            });
    }

    void ClientTileMap::UpdateTileWindow(std::int32_t x, std::int32_t y)
    {
        // The focus comes in sub-tiles, 23 to a tile. The window is half-open and at most 15 x 15
        // tiles: focus (230, 46) is tile (10, 2), giving columns 3 to 17 and, with the top clamped
        // from -5 to 0, rows 0 to 9 on a large enough map.
        const std::int32_t cx = x / 23;
        const std::int32_t cy = y / 23;
        Utility::Rect next;
        next.left = std::max(cx - 7, 0);
        next.top = std::max(cy - 7, 0);
        next.right = std::min(cx + 8, static_cast<std::int32_t>(GetWidth()));
        next.bottom = std::min(cy + 8, static_cast<std::int32_t>(GetHeight()));
        // Steps within one tile end here.
        if (next == window_)
            return;
        // The tiles of `from` outside `other` in row order, a row crossing `other` only its
        // columns left and right of it: a step looks at the window's edges, not at all of it.
        const auto visitOutside = [this](const Utility::Rect& from, const Utility::Rect& other, bool wake) {
            for (std::int32_t ty = from.top; ty < from.bottom; ++ty)
            {
                const bool crosses = ty >= other.top && ty < other.bottom;
                // When the window goes from columns 3-17 to 4-18, the sleep pass visits column 3
                // in this loop and the wake pass visits column 18 in the next one. The min and max
                // bounds also keep windows without a common column from visiting a tile twice.
                for (std::int32_t tx = from.left; tx < (crosses ? std::min(from.right, other.left) : from.right); ++tx)
                    VisitTile(tx, ty, wake);
                if (crosses)
                    for (std::int32_t tx = std::max(from.left, other.right); tx < from.right; ++tx)
                        VisitTile(tx, ty, wake);
            }
        };
        // Tiles left behind go to sleep before new ones wake, and window_ keeps the old bounds
        // until both passes are done.
        const Utility::Rect previous = window_;
        visitOutside(previous, next, false);
        visitOutside(next, previous, true);
        window_ = next;
    }

    bool ClientTileMap::IsOutsideWindow(const Game::Components::Positioned& positioned) const
    {
        // Works from the object's own position rather than its link, so the object need not be
        // filed.
        const Utility::Point cell = positioned.GetCell();
        return !InWindow(cell.x / 23, cell.y / 23);
    }

    void ClientTileMap::AddObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        // Filing comes first because the window test reads the tile from the link.
        if (FileObject(positioned, link) && IsClientOwn(positioned) && InWindow(link.cellX, link.cellY))
            WakeObject(positioned);
    }

    void ClientTileMap::MoveObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        // Read before refiling, while the link still names the old tile. An unfiled link counts as
        // outside.
        const bool wasInside = link.IsFiled() && InWindow(link.cellX, link.cellY);
        UnfileObject(link);
        const bool filed = FileObject(positioned, link);
        if (!IsClientOwn(positioned))
            return;
        // A failed filing counts as outside, so an object that was inside is put to sleep.
        const bool isInside = filed && InWindow(link.cellX, link.cellY);
        if (isInside && !wasInside)
            WakeObject(positioned);
        else if (!isInside && wasInside)
            SleepObject(positioned);
    }

    void ClientTileMap::RemoveObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        // Taken before unfiling, as in MoveObject; an object outside the window needs no sleep
        // request.
        const bool wasInside = link.IsFiled() && InWindow(link.cellX, link.cellY);
        UnfileObject(link);
        if (IsClientOwn(positioned) && wasInside)
            SleepObject(positioned);
    }
}
