/*
 * Stamps an object's hull into the tile map's pathing values while the blockage is on and writes
 * the saved values back when it goes off. StartBlocking gets the covered rectangle from
 * GetHullBounds, saves the values inside it and only then adds the hull; StopBlocking restores
 * from the same rect_ and saved_, so the two members belong together. The switch is thrown by the
 * type's start_blocked setting when the first animated object appears, by a byte from the network,
 * or by a direct call. A later change of animated object takes the old hull out and puts the new
 * one in.
 */
#include "game/components/triggerable_blockage.h"

#include <algorithm>
#include <cmath>

#include "game/components/animated.h"
#include "game/game_object.h"
#include "network/packet.h"

namespace Game
{
    // The bounds grow from an empty rectangle at the origin, so the origin is part of the result
    // once a point has been added, and a hull without usable points gives 0, 0, 0, 0.
    Utility::Rect GetHullBounds(const Terrain::HullShape& hull, float rotation, bool mirrored, float scale)
    {
        const float s = std::sin(rotation) * scale;
        const float c = std::cos(rotation) * scale;
        // Mirroring negates x before the rotation, so only the two factors applied to p.x change
        // sign. With rotation 0 and scale 1 the point (3, 2) becomes (-3, 2).
        const float cx = mirrored ? -c : c;
        const float sx = mirrored ? -s : s;
        Utility::Rect r{0, 0, 0, 0};
        auto add = [&](const std::vector<Terrain::HullShape::Triangle>& list) {
            for (const Terrain::HullShape::Triangle& triangle : list)
                for (const Utility::FloatPoint& p : triangle)
                {
                    const float fx = p.x * cx - p.y * s;
                    const float fy = p.x * sx + p.y * c;
                    // A point beyond any map (or not a number) cannot be truncated: leave it out.
                    if (!(std::fabs(fx) < 1.0e9f) || !(std::fabs(fy) < 1.0e9f))
                        continue;
                    // The cast cuts toward zero: 3.7 becomes 3, and the exclusive right edge
                    // becomes 4.
                    const auto x = static_cast<std::int32_t>(fx);
                    const auto y = static_cast<std::int32_t>(fy);
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        };
        add(hull.walk);
        add(hull.projectile);
        return r;
    }

    namespace Components
    {
        Component* TriggerableBlockageType::CreateComponent(Object& owner) const
        {
            return new TriggerableBlockage(owner, *this);
        }

        bool TriggerableBlockageType::SetBool(const std::string& name, bool value)
        {
            if (name != "start_blocked")
                return false;
            startBlocked = value;
            return true;
        }

        TriggerableBlockage::~TriggerableBlockage()
        {
            StopBlocking();
            if (animated_ != nullptr)
                animated_->RemoveListener(this);
        }

        void TriggerableBlockage::Initialise()
        {
            if (auto* animated = GetOwner().GetComponent<Animated>("Animated"))
            {
                // Only an Animated listed earlier is used, because it outlives this component and
                // the destructor must still be able to call RemoveListener on it.
                if (!ListedBefore(GetOwner(), *animated, *this))
                    return;
                animated->AddListener(this);
                animated_ = animated;
                // An object set before the listener was added would otherwise go unnoticed, and
                // start_blocked with it.
                if (animated->GetAnimatedObject() != nullptr)
                    OnAnimatedObjectChanged(*animated);
            }
        }

        void TriggerableBlockage::WriteChanges(Network::TcpStream& stream)
        {
            Network::WriteU8(stream, blocking_ ? 1 : 0);
        }

        void TriggerableBlockage::ReadChanges(Network::TcpStream& stream)
        {
            std::uint8_t value = 0;
            Network::ReadU8(stream, value);
            if (stream.IsUnderflow())
                return;
            // Only a difference acts, so a repeated value neither saves nor stamps again.
            if (value != 0 && !blocking_)
                StartBlocking();
            else if (value == 0 && blocking_)
                StopBlocking();
        }

        void TriggerableBlockage::OnAnimatedObjectChanged(Animated& animated)
        {
            if (animated.GetAnimatedObject() == nullptr)
                return;
            if (!seenAnimatedObject_)
            {
                if (type_->startBlocked)
                    StartBlocking();
                seenAnimatedObject_ = true;
                return;
            }
            if (blocking_)
            {
                // The old values must go back first: StartBlocking returns at once while blocking_
                // is set. If the new object has no hull, the blockage stays off.
                StopBlocking();
                StartBlocking();
            }
        }

        std::vector<GameObject*> TriggerableBlockage::StartBlocking()
        {
            std::vector<GameObject*> standing;
            auto* animated = GetOwner().GetComponent<Animated>("Animated");
            if (blocking_ || animated == nullptr || animated->GetAnimatedObject() == nullptr)
                return standing;
            const auto& hull = animated->GetHull();
            if (hull == nullptr)
                return standing;
            GameObject& owner = GetGameObject();
            Positioned& p = owner.GetPositioned();
            Terrain::TileMap& map = owner.GetWorld().GetTileMap();
            const bool mirrored = (p.GetFlags() & Positioned::Mirrored) != 0;
            const float scale = p.scale * p.GetType().scale;
            Utility::Rect r = GetHullBounds(*hull, p.GetRotation(), mirrored, scale);
            const Utility::Point at = p.GetCell();
            const std::int64_t width = static_cast<std::int64_t>(map.GetWidth()) * 23;
            const std::int64_t height = static_cast<std::int64_t>(map.GetHeight()) * 23;
            auto clip = [](std::int64_t v, std::int64_t hi) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, hi)); };
            // Each side is widened by 5 and clipped to the map: a left of -10 with the object at x
            // 12 gives -3, clipped to 0.
            rect_ = {clip(static_cast<std::int64_t>(r.left) - 5 + at.x, width), clip(static_cast<std::int64_t>(r.top) - 5 + at.y, height),
                     clip(static_cast<std::int64_t>(r.right) + 5 + at.x, width), clip(static_cast<std::int64_t>(r.bottom) + 5 + at.y, height)};
            if (rect_.right <= rect_.left || rect_.bottom <= rect_.top)
            {
                // Wholly outside the area: nothing to save, nothing to block.
                rect_ = {};
                saved_.clear();
                // The state still turns on, and the empty saved_ later makes StopBlocking skip the
                // write.
                blocking_ = true;
                changed = true;
                return standing;
            }
            // Saved before the hull is added; afterwards the copy would contain the hull itself.
            saved_ = map.GetPathingRect(rect_);
            map.AddObjectHull(*hull, at, p.GetRotation(), mirrored, scale);
            // Right and bottom are exclusive in tiles too: a right edge of 46 gives 2, one of 47
            // gives 3.
            const Utility::Rect tiles{rect_.left / 23, rect_.top / 23, (rect_.right - 1) / 23 + 1, (rect_.bottom - 1) / 23 + 1};
            for (std::int32_t y = tiles.top; y < tiles.bottom; ++y)
                for (std::int32_t x = tiles.left; x < tiles.right; ++x)
                    for (std::int32_t kind = 0; kind < 3; ++kind)
                        map.ForEachInList(x, y, kind, [&](Positioned* other) {
                            // Read after the hull was added: with GetSizeMinusOne() at 2, a cell
                            // value below 3 puts the object on the list.
                            if (static_cast<std::int32_t>(map.GetPathingValue(other->GetCell(), 0)) < other->GetSizeMinusOne() + 1)
                                standing.push_back(&other->GetObject());
                        });
            blocking_ = true;
            changed = true;
            return standing;
        }

        void TriggerableBlockage::StopBlocking()
        {
            if (!blocking_)
                return;
            if (!saved_.empty())
                GetGameObject().GetWorld().GetTileMap().SetPathingRect(rect_, saved_);
            blocking_ = false;
            changed = true;
        }
    }
}
