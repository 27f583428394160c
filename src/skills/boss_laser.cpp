/*
 * Draws a boss's beam and decides when it may be cast. On contact the start comes from the event's
 * offset on the boss and the end from GetBeamStop; the distance between them becomes the stretch
 * of effect row 75, and then the base class handles the event.
 */
#include "skills/boss_laser.h"

#include <cmath>

#include "actions/action.h"
#include "actions/grid_line.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "tile_map/tile_map.h"

namespace Skills
{
    bool QuorlBossLaser::SkillCanPerform()
    {
        if (Actions::StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        return GetActor().IsInStance(L"stance3");
    }

    Utility::Point QuorlBossLaser::GetBeamStop() const
    {
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const Utility::Point o = Actions::GetOwnerCell(*owner);
        // Starts at the caster's own cell, which is the answer when the first cell visited is
        // blocked. Pathing values 5, 5, 3 along the line give the second cell: returning false
        // ends the walk before last is moved.
        Utility::Point last = o;
        Actions::WalkGridLine(o, GetBeamEnd(), [&](Utility::Point p) {
            if (map.GetPathingValue(p, 1) < 5)
                return false;
            last = p;
            return true;
        });
        return last;
    }

    void QuorlBossLaser::OnContact(const Animation::AnimationEvent& event)
    {
        ShowVisual(*this, [&] {
            // The beam leaves from the event's point on the boss, turned with it.
            const float* offset = event.kind == 0 ? static_cast<const Animation::MetadataEvent&>(event).values : nullptr;
            const Game::Components::Positioned& at = GetOwnerObject().GetPositioned();
            // Without an event of kind 0 the offset is zero and the beam leaves from the boss's
            // own position.
            const auto origin = at.LocalToWorld(offset != nullptr ? offset[0] : 0.0f, offset != nullptr ? offset[1] : 0.0f, offset != nullptr ? offset[2] : 0.0f);
            const Utility::FloatPoint end = CellCentreOf(GetBeamStop());
            const Utility::FloatPoint start = CellCentreOf(origin.cell);
            const float length = std::hypot(end.x - start.x, end.y - start.y);
            EffectSettings settings;
            settings.rotation = WrapRotation(Game::TwoPi - std::atan2(end.x - origin.world.x, end.y - origin.world.y));
            settings.height = std::pair{origin.height, origin.heightLevel};
            // 870 world units give a factor of 2; a beam stopped on its start cell gives 0.
            settings.renderY = length / 435.0f;
            SpawnEffectObject(GetOwnerObject(), 75, origin.cell, settings);
        });
        BossLaserAction::OnContact(event);
    }
}
