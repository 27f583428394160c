/*
 * Holds an object's place and keeps it filed in the tile map, whose lists the placement and step
 * tests search. A move runs on two tracks that StartMove sets up together: a walk that steps from
 * cell to cell and can be blocked, and a glide that slides the world point evenly to the target.
 * Update advances both and tells listeners how the walk ends. Code that changes the cell or size
 * of a filed object must also refile or refresh it, or other objects test against stale data. Full
 * states and change records rebuild the world point from the cell.
 */
#include "game/components/positioned.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "game/components/animated.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "network/packet.h"
#include "tile_map/tile_map.h"

namespace Game
{
    namespace
    {
        // On underflow the caller's value stays untouched, so defaults set before the call survive
        // a short stream.
        void ReadF32(Network::TcpStream& stream, float& value)
        {
            std::uint32_t bits = 0;
            Network::ReadU32(stream, bits);
            if (!stream.IsUnderflow())
                value = std::bit_cast<float>(bits);
        }

        void WriteF32(Network::TcpStream& stream, float value)
        {
            Network::WriteU32(stream, std::bit_cast<std::uint32_t>(value));
        }

        // The flag words travel unswapped: least significant byte first.
        void ReadFlagWord(Network::TcpStream& stream, std::uint32_t& value)
        {
            std::uint8_t bytes[4] = {};
            Network::ReadRaw(stream, bytes, 4);
            if (!stream.IsUnderflow())
                value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        }

        void WriteFlagWord(Network::TcpStream& stream, std::uint32_t value)
        {
            // Bit 4 alone, the value 16, goes out as the bytes 16, 0, 0, 0, whatever the byte
            // order of the machine.
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
            Network::WriteRaw(stream, bytes, 4);
        }

        // Zero counts as positive. An axis with no distance still gets a step of 1, but its error
        // term never rises above zero, so the step is not taken. For the height axis, a nonzero
        // step marks a walk that has levels at all.
        std::int32_t Sign(std::int64_t v) { return v < 0 ? -1 : 1; }
    }

    float ReduceRotation(float rotation)
    {
        // A rotation from the server may be infinite or so large that subtracting 2 pi no longer
        // changes it; the loop would never end. Such values are brought down in one step first.
        if (std::isinf(rotation) && rotation > 0.0f)
            return 0.0f;
        // Caps the loop below at about 4096 rounds. Infinity has to be gone by now, because fmod
        // of it gives NaN.
        if (rotation >= TwoPi * 4096.0f)
            rotation = std::fmod(rotation, TwoPi);
        // Only the upper end is reduced: 7.0 becomes about 0.717, while a negative rotation or NaN
        // fails the comparison and is returned unchanged.
        while (rotation >= TwoPi)
            rotation -= TwoPi;
        return rotation;
    }

    float RotationTowards(Utility::Point from, Utility::Point to)
    {
        // Subtracted in 64 bits, as two 32-bit cells can lie further apart than 32 bits hold.
        const auto difference = [](std::int32_t a, std::int32_t b) { return static_cast<float>(static_cast<std::int64_t>(a) - b); };
        // atan2 gives -pi to pi, so the result runs from pi to 3 pi and callers reduce it. From
        // (0, 0) to (10, 0), atan2(-10, 0) is -pi/2, which makes 5 pi/2, or pi/2 once reduced.
        return TwoPi - std::atan2(difference(from.x, to.x), difference(from.y, to.y));
    }

    Utility::FloatPoint CellCentre(Utility::Point cell)
    {
        // A cell is 250 / 23 = 10.869565 world units wide, so cell 2 has its centre at 2.5 *
        // 10.869565 = 27.17. LocalToWorld goes back with 0.092, which is 23 / 250.
        return {(static_cast<float>(cell.x) + 0.5f) * 10.869565f, (static_cast<float>(cell.y) + 0.5f) * 10.869565f};
    }

    // Lets a walk pass through objects; the map's pathing values still block it, as IsStepBlocked
    // tests them before it asks the filter.
    StepFilter NeverBlockFilter()
    {
        return [](const Components::Positioned&) { return false; };
    }

    StepFilter SameTeamFilter(const Components::Positioned& mover)
    {
        // The filter keeps a bare pointer, so the mover has to outlive it.
        const Components::Positioned* self = &mover;
        return [self](const Components::Positioned& other) {
            const std::uint8_t own = self->GetObject().team;
            const std::uint8_t theirs = other.GetObject().team;
            // True means the other object blocks. A mover without the top bit passes an object
            // that has it when the low seven bits agree: 0x02 passes 0x82 but is blocked by 0x83.
            // In all other pairings everything but the mover itself blocks.
            if ((own & 0x80) == 0 && (theirs & 0x80) != 0)
                return (own & 0x7F) != (theirs & 0x7F);
            return &other != self;
        };
    }

    // ---- GridLineStepper ----

    void GridLineStepper::Start(Utility::Point from, std::int32_t fromLevel, Utility::Point to, std::int32_t toLevel, float speed)
    {
        const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
        const std::int64_t dy = static_cast<std::int64_t>(to.y) - from.y;
        // The axis with the longer distance leads and moves one cell on every step; a tie goes to
        // x. From (0, 0) to (2, 5) the walk is steep, y leads, and it takes five steps.
        steep = std::abs(dx) < std::abs(dy);
        const std::int32_t majorFrom = steep ? from.y : from.x;
        const std::int32_t majorTo = steep ? to.y : to.x;
        const std::int32_t minorFrom = steep ? from.x : from.y;
        const std::int32_t minorTo = steep ? to.x : to.y;
        majorDelta = std::abs(static_cast<std::int64_t>(majorTo) - majorFrom);
        minorDelta = std::abs(static_cast<std::int64_t>(minorTo) - minorFrom);
        majorStep = Sign(static_cast<std::int64_t>(majorTo) - majorFrom);
        minorStep = Sign(static_cast<std::int64_t>(minorTo) - minorFrom);
        major = majorFrom;
        minor = minorFrom;
        endMajor = majorTo;
        endMinor = minorTo;
        // Starting at minus half the distance spreads the sideways steps evenly. For 5 by 2 cells
        // the error starts at -2 and the walk visits (1, 0), (2, 1), (3, 1), (4, 2) and (5, 2).
        error = -(majorDelta / 2);
        heightError = error;
        // A stepper is started again for each walk, so the choice left by an earlier climb has to
        // be reset.
        heightMajor = false;
        elapsed = 0.0f;
        // A walk has a height axis only between two levels. Otherwise it is flat, and the walker
        // keeps the level it started with: none, or the one it stands at when the target gives none.
        const bool withHeight = fromLevel != NoHeightLevel && toLevel != NoHeightLevel;
        if (!withHeight)
        {
            heightLevel = fromLevel;
            endHeight = fromLevel;
            heightDelta = 0;
            heightStep = 0;
            // Squared as doubles, since 64-bit integers could overflow. For 3 by 4 cells at speed
            // 10, the length 5 takes 0.5, and each of the four steps takes 0.125.
            totalTime = std::sqrt(static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy)) / speed;
            timePerStep = majorDelta != 0 ? static_cast<float>(totalTime / static_cast<double>(majorDelta)) : 0.0f;
            return;
        }
        heightLevel = fromLevel;
        endHeight = toLevel;
        const std::int64_t dz = static_cast<std::int64_t>(toLevel) - fromLevel;
        heightDelta = std::abs(dz);
        heightStep = Sign(dz);
        // When there are more levels to climb than cells to cross, the height leads and sets the
        // number of steps: 2 cells and 6 levels make six steps.
        heightMajor = heightDelta > majorDelta;
        const std::int64_t steps = heightMajor ? heightDelta : majorDelta;
        error = -(steps / 2);
        heightError = -(steps / 2);
        totalTime = std::sqrt(static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy) +
                              static_cast<double>(dz) * static_cast<double>(dz)) /
                    speed;
        timePerStep = steps != 0 ? static_cast<float>(totalTime / static_cast<double>(steps)) : 0.0f;
    }

    // Advances one step on the leading axis and lets the others follow by their error terms. It
    // tests neither the map nor the time; Update does both around the call.
    GridLineStepper::StepResult GridLineStepper::Step()
    {
        bool arrived = false;
        if (!heightMajor)
        {
            error += minorDelta;
            if (error > 0)
            {
                minor += minorStep;
                error -= majorDelta;
            }
            // Zero only in a flat walk, which keeps its starting level throughout.
            if (heightStep != 0)
            {
                heightError += heightDelta;
                if (heightError > 0)
                {
                    heightLevel += heightStep;
                    heightError -= majorDelta;
                }
            }
            major += majorStep;
            arrived = major == endMajor;
        }
        else
        {
            // The height axis leads: the planar major axis follows it, the minor axis the major one.
            heightError += majorDelta;
            if (heightError > 0)
            {
                error += minorDelta;
                if (error > 0)
                {
                    minor += minorStep;
                    error -= majorDelta;
                }
                major += majorStep;
                heightError -= heightDelta;
            }
            heightLevel += heightStep;
            arrived = heightLevel == endHeight;
            if (arrived)
            {
                // The minor axis can still lag behind here. With 2 by 2 cells and 10 levels, error
                // starts at -5 and gains 2 twice, so it never passes zero and minor has not moved;
                // the snap makes the walk end on its target.
                major = endMajor;
                minor = endMinor;
            }
        }
        // Subtracted, not reset, so time left over counts towards the next step: 0.3 at 0.125 per
        // step gives two steps and leaves 0.05. This has to come before timePerStep is zeroed on
        // arrival.
        elapsed -= timePerStep;
        // A zero step time marks the walk as over, the same sign that StopMovement leaves.
        if (arrived)
            timePerStep = 0.0f;
        const Utility::Point cell = steep ? Utility::Point{minor, major} : Utility::Point{major, minor};
        return {cell, heightLevel, arrived};
    }

    Utility::Point GridLineStepper::GetTarget() const
    {
        // Undoes the axis swap made in Start, so the caller gets x and y again.
        return steep ? Utility::Point{endMinor, endMajor} : Utility::Point{endMajor, endMinor};
    }

    namespace Components
    {
        // ---- PositionedType ----

        Component* PositionedType::CreateComponent(Object& owner) const
        {
            return new Positioned(owner, *this);
        }

        bool PositionedType::SetBool(const std::string& name, bool value)
        {
            if (name == "blocking")
                blocking = value;
            else if (name == "force_placement")
                forcePlacement = value;
            else if (name == "static")
                isStatic = value;
            else
                return false;
            return true;
        }

        namespace
        {
            // Sizes are small; bounding them keeps every size sum of the placement tests in range.
            std::int32_t StoredSize(std::int32_t size) { return std::clamp(size, -(1 << 30), 1 << 30) - 1; }
        }

        bool PositionedType::SetInt(const std::string& name, std::int32_t value)
        {
            // Sizes are kept minus one: an object_size of 3 is stored as 2, and the tests add the
            // one back. The scale comes in percent, so 150 becomes 1.5.
            if (name == "object_size")
                sizeMinusOne = StoredSize(value);
            else if (name == "scale")
                scale = static_cast<float>(value) * 0.01f;
            else
                return false;
            return true;
        }

        // ---- Positioned ----

        void Positioned::SetObjectSize(std::int32_t size)
        {
            sizeMinusOne_ = StoredSize(size);
            // The map's filed entry holds its own copy of the size, which other objects' overlap
            // tests read.
            if (link_.IsFiled())
                GetMap().RefreshFiled(link_);
        }

        Positioned::Positioned(Object& owner, const PositionedType& type)
            : NetworkedComponent(owner), type_(&type), sizeMinusOne_(type.sizeMinusOne), flags_(type.blocking ? 0x15u : 0x11u)
        {
            // IsStepBlocked gets from a filed entry to its object through this pointer, so it is
            // set before the object can be filed.
            link_.owner = this;
            const ObjectType& objectType = owner.GetType();
            link_.marks = static_cast<std::uint8_t>((objectType.FindComponent("Actor") >= 0 ? ActorMark : 0) |
                                                    (objectType.FindComponent("Player") >= 0 ? PlayerMark : 0));
        }

        Positioned::~Positioned()
        {
            // Otherwise the map would keep an entry whose link points into a destroyed object.
            if (link_.IsFiled())
                GetMap().RemoveObject(*this, link_);
        }

        Terrain::TileMap& Positioned::GetMap() const
        {
            return GetObject().GetWorld().GetTileMap();
        }

        void Positioned::Initialise()
        {
            // Static objects are skipped by Update, so the walk never refiles them; a change of
            // their animated object does it instead.
            if (type_->isStatic)
                if (auto* animated = GetObject().GetComponent<Animated>("Animated"))
                    animated->AddListener(this);
        }

        void Positioned::OnAnimatedObjectChanged(Animated&)
        {
            if (link_.IsFiled())
                GetMap().MoveObject(*this, link_);
        }

        void Positioned::RemoveListener(PositionedListener* listener)
        {
            for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
                if (*it == listener)
                {
                    // Removes the first entry only: a listener added twice is still told once
                    // after this.
                    listeners_.erase(it);
                    return;
                }
        }

        template <typename F>
        void Positioned::TellListeners(F&& f)
        {
            // Listeners may remove themselves while told.
            for (std::size_t i = 0; i < listeners_.size(); ++i)
                f(*listeners_[i]);
        }

        // Ends both tracks where they stand and tells nobody. Each caller picks the event that
        // fits: cancelled, blocked or finished.
        void Positioned::StopMovement()
        {
            walk_.timePerStep = 0.0f;
            glide_.rate = 0.0f;
        }

        void Positioned::ClearChangeFlags()
        {
            flags_ &= ~(PositionChanged | MovementChanged | RotationChanged | FromParent);
        }

        void Positioned::WriteState(Network::TcpStream& stream)
        {
            Network::WriteI32(stream, cell_.x);
            Network::WriteI32(stream, cell_.y);
            WriteF32(stream, rotation_);
            std::uint32_t word = 0;
            if ((flags_ & Mirrored) != 0)
                word |= 1;
            if ((flags_ & FromParent) != 0)
                word |= 2;
            // This bit announces the two height fields at the end of the record; ReadState would
            // misread what follows if it and the fields disagreed.
            if (heightLevel_ != NoHeightLevel)
                word |= 4;
            WriteFlagWord(stream, word);
            WriteF32(stream, scale);
            if (heightLevel_ != NoHeightLevel)
            {
                Network::WriteI32(stream, heightLevel_);
                WriteF32(stream, height_);
            }
        }

        void Positioned::ReadState(Network::TcpStream& stream)
        {
            Network::ReadI32(stream, cell_.x);
            Network::ReadI32(stream, cell_.y);
            float rotation = 0.0f;
            ReadF32(stream, rotation);
            std::uint32_t word = 0;
            ReadFlagWord(stream, word);
            ReadF32(stream, scale);
            // A record cut short returns before the object is filed in the map.
            if (stream.IsUnderflow())
                return;
            if ((word & 4) != 0)
            {
                Network::ReadI32(stream, heightLevel_);
                ReadF32(stream, height_);
                if (stream.IsUnderflow())
                    return;
            }
            rotation_ = ReduceRotation(rotation);
            SetFlag(Mirrored, (word & 1) != 0);
            // The record has no world point, so the object starts at the centre of its cell.
            worldPoint_ = CellCentre(cell_);
            GetMap().AddObject(*this, link_);
            // The parent's cell, world point, rotation and scale replace those just read. Without
            // a linked parent the object keeps its own.
            if ((word & 2) != 0)
                if (GameObject* parent = GetObject().FindLink(ParentLinkTag()))
                {
                    const Positioned& p = parent->GetPositioned();
                    rotation_ = ReduceRotation(p.rotation_);
                    scale = p.scale;
                    SetPosition(p.cell_, p.worldPoint_);
                }
        }

        void Positioned::WriteChanges(Network::TcpStream& stream)
        {
            std::uint32_t word = 0;
            if ((flags_ & RotationChanged) != 0)
                word |= 1u << 3;
            if ((flags_ & PositionChanged) != 0)
                word |= 1u << 4;
            // A walk that ended before the record is written is left out, as there is no target
            // left to follow.
            if ((flags_ & MovementChanged) != 0 && IsMoving())
                word |= 1u << 5;
            WriteFlagWord(stream, word);
            if ((word & (1u << 4)) != 0)
            {
                Network::WriteI32(stream, cell_.x);
                Network::WriteI32(stream, cell_.y);
                // Written even when there is no level, unlike in WriteState, so a reader also
                // learns that the object has lost its level.
                Network::WriteI32(stream, heightLevel_);
                WriteF32(stream, height_);
            }
            if ((word & (1u << 3)) != 0)
                WriteF32(stream, rotation_);
            if ((word & (1u << 5)) != 0)
            {
                const Utility::Point target = walk_.GetTarget();
                Network::WriteI32(stream, target.x);
                Network::WriteI32(stream, target.y);
                // The duration travels in place of the speed; ReadChanges works the speed out
                // again from its own cell.
                WriteF32(stream, static_cast<float>(walk_.totalTime));
                Network::WriteU8(stream, static_cast<std::uint8_t>(pathingLayer_));
            }
        }

        void Positioned::ReadChanges(Network::TcpStream& stream)
        {
            std::uint32_t word = 0;
            ReadFlagWord(stream, word);
            Utility::Point cell;
            std::int32_t level = 0;
            float height = 0.0f;
            float rotation = 0.0f;
            Utility::Point target;
            float duration = 0.0f;
            std::uint8_t layer = 0;
            if ((word & (1u << 4)) != 0)
            {
                Network::ReadI32(stream, cell.x);
                Network::ReadI32(stream, cell.y);
                Network::ReadI32(stream, level);
                ReadF32(stream, height);
            }
            if ((word & (1u << 3)) != 0)
                ReadF32(stream, rotation);
            if ((word & (1u << 5)) != 0)
            {
                Network::ReadI32(stream, target.x);
                Network::ReadI32(stream, target.y);
                ReadF32(stream, duration);
                Network::ReadU8(stream, layer);
            }
            // Nothing has been applied up to here, so a short record leaves the object as it was.
            if (stream.IsUnderflow())
                return;
            if ((word & (1u << 3)) != 0)
                rotation_ = rotation;
            // The position goes before the movement, because the speed below is measured from the
            // updated cell.
            if ((word & (1u << 4)) != 0)
            {
                heightLevel_ = level;
                height_ = height;
                SetPosition(cell, CellCentre(cell));
            }
            if ((word & (1u << 5)) != 0 && target != cell_)
            {
                const double dx = static_cast<double>(cell_.x) - target.x;
                const double dy = static_cast<double>(cell_.y) - target.y;
                // From (0, 0) to (30, 40) in a duration of 2, the distance 50 gives a speed of 25.
                // A duration of zero gives infinity, which the test below turns away.
                const float speed = static_cast<float>(std::sqrt(dx * dx + dy * dy) / duration);
                // A duration that is not a positive number gives no movement to follow.
                if (std::isfinite(speed) && speed > 0.0f)
                    MoveTo(target, speed, layer & 1, NeverBlockFilter());
            }
        }

        // Puts the object anywhere without testing bounds or blocking; PlaceAt is the tested way.
        void Positioned::SetPosition(Utility::Point cell, Utility::FloatPoint world)
        {
            {
                // The lock covers the refiling and ends with the inner block, so listeners are
                // told without it.
                ObjectRegistry::ScopedLock lock(GetObject().GetWorld().GetRegistry());
                Terrain::TileMap& map = GetMap();
                if (link_.IsFiled())
                    map.RemoveObject(*this, link_);
                cell_ = cell;
                worldPoint_ = world;
                map.AddObject(*this, link_);
            }
            if (IsMoving())
            {
                // Stopped before the listeners hear of it, so one that starts a new move from the
                // callback does not have it stopped here.
                StopMovement();
                TellListeners([this](PositionedListener& l) { l.OnMoveCancelled(GetObject()); });
            }
            // Listeners get the new cell here, whereas PlaceAt passes the previous one.
            TellListeners([this, cell](PositionedListener& l) { l.OnPositionSet(GetObject(), cell.x, cell.y); });
            flags_ |= PositionChanged;
            changed = true;
        }

        bool Positioned::PlaceAt(int mode, Utility::Point cell, Utility::FloatPoint world)
        {
            Terrain::TileMap& map = GetMap();
            // The signs are tested before the casts to unsigned. A tile is 23 cells wide, so a map
            // of 10 tiles takes x from 0 to 229.
            if (cell.x < 0 || cell.y < 0 || static_cast<std::uint32_t>(cell.x) >= map.GetWidth() * 23u ||
                static_cast<std::uint32_t>(cell.y) >= map.GetHeight() * 23u)
                return false;
            // With mode 0 a non-blocking object needs only to be within the map. Any positive mode
            // tests it as well, and mode 2 searches all three lists of filed objects.
            if (((flags_ & Blocking) != 0 || mode > 0) && CheckPlacement(map, sizeMinusOne_ + 1, mode == 2, cell))
                return false;
            const Utility::Point previous = cell_;
            {
                ObjectRegistry::ScopedLock lock(GetObject().GetWorld().GetRegistry());
                if (link_.IsFiled())
                    map.RemoveObject(*this, link_);
                flags_ |= PositionChanged;
                changed = true;
                cell_ = cell;
                worldPoint_ = world;
                map.AddObject(*this, link_);
            }
            if (IsMoving())
            {
                StopMovement();
                TellListeners([this](PositionedListener& l) { l.OnMoveCancelled(GetObject()); });
            }
            TellListeners([this, previous](PositionedListener& l) { l.OnPositionSet(GetObject(), previous.x, previous.y); });
            return true;
        }

        // Tries the cell itself, then square rings up to 10 cells out, and takes the first that
        // PlaceAtCell accepts. When none fits, the object stays where it was.
        bool Positioned::PlaceNear(Utility::Point cell)
        {
            // Cells beyond the 32-bit range are off every map: they are skipped, not wrapped.
            for (std::int64_t r = 0; r <= 10; ++r)
                for (std::int64_t y = cell.y - r; y <= cell.y + r; ++y)
                {
                    // The top and bottom rows of a ring are tried whole, the rows between only at
                    // their two ends, so no cell is tried twice. Ring 2 has 5 + 2 + 2 + 2 + 5 = 16
                    // cells.
                    const bool wholeRow = y == cell.y - r || y == cell.y + r;
                    for (std::int64_t x = cell.x - r; x <= cell.x + r; x += (wholeRow || r == 0) ? 1 : 2 * r)
                        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX &&
                            PlaceAtCell(0, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}))
                            return true;
                }
            return false;
        }

        namespace
        {
            struct TileRange
            {
                std::int32_t x0, y0, x1, y1;
            };

            // In 64 bits: cells and sizes may come from the server or a pack at any 32-bit value.
            TileRange TilesAround(const Terrain::TileMap& map, std::int32_t size, Utility::Point cell)
            {
                // The margin of 3 covers every distance at which an object with a sizeMinusOne of
                // up to 4 can overlap.
                const std::int64_t r = static_cast<std::int64_t>(size) + 3;
                const auto clamp = [](std::int64_t value, std::int64_t limit) {
                    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, limit));
                };
                const std::int64_t width = map.GetWidth();
                const std::int64_t height = map.GetHeight();
                // The upper ends are exclusive. Size 2 at x 50 gives r = 5, so 45 / 23 = 1 and 55
                // / 23 + 1 = 3: tiles 1 and 2 are searched.
                return {clamp((cell.x - r) / 23, width), clamp((cell.y - r) / 23, height), clamp((cell.x + r) / 23 + 1, width),
                        clamp((cell.y + r) / 23 + 1, height)};
            }

            bool Overlaps(const Terrain::TileMap::FiledObject& other, std::int32_t size, Utility::Point cell)
            {
                const Utility::Point c = other.cell;
                // The larger of the two axis distances, so objects count as squares. Sizes 2 and 3
                // overlap at distance 3, as 3 - 2 < 2, but no longer at distance 4.
                const std::int64_t distance = std::max(std::abs(static_cast<std::int64_t>(c.x) - cell.x), std::abs(static_cast<std::int64_t>(c.y) - cell.y));
                return distance - other.sizeMinusOne < size;
            }
        }

        // True means the place is refused. The pathing value is compared with the size first, then
        // any overlapping object is enough, with no filter asked.
        bool Positioned::CheckPlacement(const Terrain::TileMap& map, std::int32_t size, bool strict, Utility::Point cell)
        {
            if (map.GetPathingValue(cell, 0) < size)
                return true;
            const TileRange range = TilesAround(map, size, cell);
            for (std::int32_t y = range.y0; y < range.y1; ++y)
                for (std::int32_t x = range.x0; x < range.x1; ++x)
                    for (std::int32_t kind = 0; kind < (strict ? 3 : 1); ++kind)
                        for (const Terrain::TileMap::FiledObject& other : map.GetFiled(x, y, kind))
                            if (Overlaps(other, size, cell))
                                return true;
            return false;
        }

        // Does not stop at the first hit: the filter is asked about every overlapping object. The
        // mover may be among them, so a filter has to sort it out itself. As the map's list is
        // being walked, a filter must not file or remove objects.
        bool Positioned::IsStepBlocked(const Terrain::TileMap& map, std::int32_t size, std::int32_t layer, const StepFilter& filter, Utility::Point cell)
        {
            if (map.GetPathingValue(cell, layer) < size)
                return true;
            const TileRange range = TilesAround(map, size, cell);
            bool blocked = false;
            for (std::int32_t y = range.y0; y < range.y1; ++y)
                for (std::int32_t x = range.x0; x < range.x1; ++x)
                {
                    // Newest first, as the list holds them: the filter sees the objects in that order.
                    const std::span<const Terrain::TileMap::FiledObject> filed = map.GetFiled(x, y, 0);
                    for (std::size_t i = filed.size(); i-- > 0;)
                        if (Overlaps(filed[i], size, cell) && filter(*filed[i].link->owner))
                            blocked = true;
                }
            return blocked;
        }

        void Positioned::MoveTo(Utility::Point target, float speed, std::int32_t pathingLayer, StepFilter filter)
        {
            // Without a target level the walk is flat and keeps the object's present level.
            StartMove(target, NoHeightLevel, speed, pathingLayer, std::move(filter));
        }

        void Positioned::StartMove(Utility::Point target, std::int32_t targetLevel, float speed, std::int32_t pathingLayer, StepFilter filter)
        {
            // Told while the old walk is still in place, before any of its values are replaced.
            if (IsMoving())
                TellListeners([this](PositionedListener& l) { l.OnMoveCancelled(GetObject()); });
            if (speed == 0.0f)
            {
                StopMovement();
                return;
            }
            // Already there: listeners hear that the move finished without having heard that it
            // started. This also keeps the duration below from being zero.
            if (target == cell_)
            {
                StopMovement();
                TellListeners([this](PositionedListener& l) { l.OnMoveFinished(GetObject()); });
                return;
            }
            stepFilter_ = std::move(filter);
            pathingLayer_ = pathingLayer;
            if ((flags_ & FaceTarget) != 0)
                rotation_ = ReduceRotation(RotationTowards(cell_, target));
            walk_.Start(cell_, heightLevel_, target, targetLevel, speed);
            // Update ignores an inactive object, and switches it off again once walk and glide are
            // both over.
            SetActive(true);
            // Starts from the present world point, not the cell's centre, so a new order in
            // mid-glide causes no jump.
            glide_.startPoint = worldPoint_;
            glide_.startHeight = height_;
            glide_.endPoint = CellCentre(target);
            if (heightLevel_ != NoHeightLevel && targetLevel != NoHeightLevel)
            {
                // One level is 7.8125 units, and higher levels have lower values: level 2 lies at
                // -15.625. LocalToWorld goes back with -0.128, which is -1 / 7.8125.
                glide_.endHeight = -(static_cast<float>(targetLevel) * 7.8125f);
                glide_.heightChange = glide_.endHeight - glide_.startHeight;
            }
            else
            {
                // A flat walk keeps the height: gliding from a height towards "none" (or from none
                // towards a height) would pass through meaningless values.
                glide_.endHeight = glide_.startHeight;
                glide_.heightChange = 0.0f;
            }
            const float dx = static_cast<float>(static_cast<std::int64_t>(target.x) - cell_.x);
            const float dy = static_cast<float>(static_cast<std::int64_t>(target.y) - cell_.y);
            const float duration = std::sqrt(dx * dx + dy * dy) / speed;
            // Progress runs from 0 to 1, so the rate is its share per unit of time: 5 cells at
            // speed 10 take 0.5, which gives a rate of 2.
            glide_.rate = 1.0f / duration;
            glide_.pointChange = {glide_.endPoint.x - glide_.startPoint.x, glide_.endPoint.y - glide_.startPoint.y};
            glide_.progress = 0.0f;
            // Comes last, so listeners find walk and glide fully set up.
            TellListeners([this, target](PositionedListener& l) { l.OnMoveStarted(GetObject(), target); });
        }

        void Positioned::CancelMove()
        {
            if (!IsMoving())
                return;
            StopMovement();
            TellListeners([this](PositionedListener& l) { l.OnMoveCancelled(GetObject()); });
        }

        void Positioned::SetActive(bool active)
        {
            active_ = active;
            // The owner is told only by the component it has registered as its positioned one.
            if (GameObject& owner = GetObject(); owner.positioned_ == this)
                owner.SetPositionedActive(active);
        }

        void Positioned::Update(float dt)
        {
            if (!active_ || type_->isStatic)
                return;
            if (IsMoving())
            {
                Terrain::TileMap& map = GetMap();
                walk_.elapsed += dt;
                // A long frame can take several steps. IsMoving is asked again each time, because
                // a listener may have stopped or replaced the walk.
                while (IsMoving() && walk_.elapsed >= walk_.timePerStep)
                {
                    const GridLineStepper::StepResult step = walk_.Step();
                    // Checked before the map is asked about the cell.
                    if (step.cell.x < 0 || step.cell.y < 0 || static_cast<std::uint32_t>(step.cell.x) >= map.GetWidth() * 23u ||
                        static_cast<std::uint32_t>(step.cell.y) >= map.GetHeight() * 23u)
                    {
                        StopMovement();
                        TellListeners([this](PositionedListener& l) { l.OnMoveBlocked(GetObject()); });
                        return;
                    }
                    // A copy, so that a filter whose call leads to a new StartMove is not
                    // destroyed while it runs.
                    const StepFilter filter = stepFilter_;
                    bool blocked = IsStepBlocked(map, sizeMinusOne_ + 1, pathingLayer_, filter ? filter : NeverBlockFilter(), step.cell);
                    if (!blocked && step.heightLevel != NoHeightLevel)
                        blocked = step.heightLevel < map.GetSubTileHeight(step.cell);
                    // While this flag is set, blocked steps are taken anyway. The first free step
                    // clears it, and from the next one on blocking counts: an object that starts
                    // inside an obstacle can walk out.
                    if ((flags_ & PassThrough) != 0)
                    {
                        if (!blocked)
                            flags_ &= ~PassThrough;
                    }
                    else if (blocked)
                    {
                        // cell_ has not been changed yet, so the object stays in the last free
                        // cell.
                        StopMovement();
                        TellListeners([this](PositionedListener& l) { l.OnMoveBlocked(GetObject()); });
                        break;
                    }
                    // A change of tile moves the entry to another list; within a tile, refreshing
                    // its copied data is enough.
                    const bool otherTile = step.cell.x / 23 != link_.cellX || step.cell.y / 23 != link_.cellY;
                    cell_ = step.cell;
                    heightLevel_ = step.heightLevel;
                    if (otherTile)
                        map.MoveObject(*this, link_);
                    else
                        map.RefreshFiled(link_);
                    if (step.arrived)
                    {
                        TellListeners([this](PositionedListener& l) { l.OnMoveFinished(GetObject()); });
                        // A listener may have started the next walk from the callback; the loop
                        // then goes on with that one and must not clear its time.
                        if (IsMoving())
                            continue;
                        walk_.elapsed = 0.0f;
                        break;
                    }
                }
            }
            if (glide_.rate != 0.0f)
            {
                // Runs apart from the walk's steps, so the world point moves smoothly between
                // cells. Capping progress at 1 lands it exactly on the end point.
                glide_.progress += glide_.rate * dt;
                if (glide_.progress > 1.0f)
                {
                    glide_.progress = 1.0f;
                    glide_.rate = 0.0f;
                }
                if (!(glide_.startHeight == FLT_MAX && glide_.endHeight == FLT_MAX))
                    height_ = glide_.startHeight + glide_.heightChange * glide_.progress;
                worldPoint_ = {glide_.startPoint.x + glide_.pointChange.x * glide_.progress,
                               glide_.startPoint.y + glide_.pointChange.y * glide_.progress};
            }
            // Both tracks must be over, as the glide can outlast the last step of the walk.
            if (!IsMoving() && glide_.rate == 0.0f)
                SetActive(false);
        }

        float Positioned::GetHeight() const
        {
            // Without a level the object stands on the ground, whose height is negated to match
            // the sign used for levels.
            if (heightLevel_ != NoHeightLevel)
                return height_;
            return -GetMap().GetWorldHeight(worldPoint_);
        }

        Positioned::WorldPlace Positioned::LocalToWorld(float x, float y, float z) const
        {
            const float s = std::sin(rotation_);
            const float c = std::cos(rotation_);
            WorldPlace place;
            // Turns the local offset by the rotation, then adds the world point: at a rotation of
            // pi/2 the offset (10, 0) becomes (0, 10).
            place.world = {worldPoint_.x + x * c - y * s, worldPoint_.y + x * s + y * c};
            place.height = z + GetHeight();
            // Truncated as the cell of any world point; a point beyond the 32-bit cell range (or not
            // a number) has no cell, and gets the one that no map holds.
            const auto truncate = [](float value, std::int32_t none) {
                return std::isfinite(value) && value > -2147483648.0f && value < 2147483648.0f ? static_cast<std::int32_t>(value) : none;
            };
            place.cell = {truncate(place.world.x * 0.092f, INT32_MIN), truncate(place.world.y * 0.092f, INT32_MIN)};
            place.heightLevel = truncate(place.height * -0.128f, NoHeightLevel);
            return place;
        }

        void Positioned::SetNonBlocking()
        {
            // Returning early spares the map a needless reclassification when nothing changes.
            if ((flags_ & Blocking) == 0)
                return;
            flags_ &= ~Blocking;
            if (link_.IsFiled())
                GetMap().ReclassifyObject(*this, link_);
        }

        void Positioned::SetBlocking()
        {
            if ((flags_ & Blocking) != 0)
                return;
            flags_ |= Blocking;
            if (link_.IsFiled())
                GetMap().ReclassifyObject(*this, link_);
        }

        void Positioned::FaceTowards(Utility::FloatPoint point, bool reverse)
        {
            // The same formula as RotationTowards, but from exact world points, so it also tells
            // directions apart within one cell.
            float rotation = TwoPi - std::atan2(worldPoint_.x - point.x, worldPoint_.y - point.y);
            // The rotation is at least about pi here, so taking off this half turn does not make
            // it negative, which ReduceRotation would not correct.
            if (reverse)
                rotation -= 3.1415925f;
            rotation_ = ReduceRotation(rotation);
        }
    }
}
