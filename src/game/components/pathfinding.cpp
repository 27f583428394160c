/*
 * Plans and walks paths. StartPathTo stores a request and, when the mover is not yet in range,
 * calls Replan, which lets FindPath fill the waypoints and hands the first leg to Positioned.
 * OnMoveFinished then takes the legs one by one toward index 0 and replans at the end of the path,
 * while Update watches for arrival and for a target that has moved away. Stop ends a walk and
 * tells the listeners whether it arrived or failed. The searches share one static search space, so
 * a search must be over before the next one begins.
 */
#include "game/components/pathfinding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "game/components/stats.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Game
{
    namespace
    {
        // Offsets from the start run from -136 to 135 in each axis, giving 272 x 272 nodes.
        // FindPath caps its ellipse at GridHalf, which keeps the index in nodeAt inside this
        // window; raise one without the other and it can leave the array.
        constexpr std::int32_t GridHalf = 136;
        constexpr std::int32_t GridSize = 2 * GridHalf;

        // One grid cell of a search. The other fields count only while the stamp equals the
        // current search counter; otherwise they are leftovers from an earlier search.
        struct Node
        {
            // The search counter is 32 bits wide: a 16-bit stamp could, after 65536 searches, take an
            // untouched node for one of the current search.
            std::uint32_t stamp = 0;
            // Index into Steps that leads back to the parent; the start holds 4, which is no valid
            // index and must not be looked up.
            std::uint8_t direction = 0;
            bool closed = false;
            // True when the cell was entered although another object blocks it, or when it is a
            // blocked start.
            bool stuck = false;
            float g = 0.0f;
            float h = 0.0f;
            float f = 0.0f;
        };

        // A heap entry with its own copy of f. When a node is improved, its old entry stays in the
        // heap and is recognised later because the two values differ.
        struct OpenEntry
        {
            // Points into SearchSpace::nodes, which must not be resized while entries exist.
            Node* node;
            float f;
        };

        // Shared by every search and reset lazily by the stamp.
        struct SearchSpace
        {
            std::vector<Node> nodes = std::vector<Node>(static_cast<std::size_t>(GridSize) * GridSize);
            std::vector<OpenEntry> open;
            std::vector<Utility::Point> path;
            std::uint32_t counter = 0;
        };

        // Built at the first call and kept from then on, so the node array is allocated once and
        // the two vectors keep their capacity between searches.
        SearchSpace& Space()
        {
            static SearchSpace space;
            return space;
        }

        // Opposite directions lie two apart, which BackDirections relies on: step 0 goes to {0,
        // 1}, and its way back is entry 2, {0, -1}. Reordering one table means reordering the
        // other.
        constexpr Utility::Point Steps[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
        // Neighbour k of the visiting order points back to its parent by this direction.
        constexpr std::uint8_t BackDirections[4] = {2, 3, 0, 1};

        // Takes 64 bits so that the difference of two 32-bit coordinates cannot overflow.
        std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

        // The range distance between two grid points for a target of that size.
        std::int64_t RangeDistance(Utility::Point from, Utility::Point to, std::int32_t targetSize, std::int32_t moverSize, bool manhattan)
        {
            if (manhattan)
                return Abs64(static_cast<std::int64_t>(from.x) - to.x) + Abs64(static_cast<std::int64_t>(from.y) - to.y);
            // The same unsigned reading of the gap as in IsInRange, so that the search and the
            // walking mover judge a distance alike.
            return static_cast<std::uint32_t>(Utility::GetFootprintGap(from, to, targetSize, moverSize));
        }

        double Distance(Utility::Point a, Utility::Point b)
        {
            const double dx = static_cast<double>(a.x) - b.x;
            const double dy = static_cast<double>(a.y) - b.y;
            return std::sqrt(dx * dx + dy * dy);
        }

        bool InsideMap(const Terrain::TileMap& map, Utility::Point p)
        {
            // The map size is in tiles of 23 cells. The sign tests come first, because a negative
            // coordinate would turn into a huge number in the unsigned comparison.
            return p.x >= 0 && p.y >= 0 && static_cast<std::uint32_t>(p.x) < map.GetWidth() * 23u && static_cast<std::uint32_t>(p.y) < map.GetHeight() * 23u;
        }
    }

    // Tests the terrain first, then the objects nearby. The mover itself never blocks: compared
    // with its own team it falls into the last branch, which excludes it.
    bool IsPathCellBlocked(const Components::Pathfinding& mover, Utility::Point cell)
    {
        const Components::Positioned& self = mover.GetPositioned();
        Terrain::TileMap& map = self.GetObject().GetWorld().GetTileMap();
        const std::int32_t clearance = mover.GetMoverSize() + 1;
        if (static_cast<std::int32_t>(map.GetPathingValue(cell, 0)) < clearance)
            return true;
        const std::int64_t reach = static_cast<std::int64_t>(clearance) + 3;
        // Turns cells into tiles. The upper limit is one below INT32_MAX because the far edges of
        // the rectangle add 1. With x = 50 and a reach of 6 the columns run from 44 / 23 = 1 to 56
        // / 23 + 1 = 3.
        auto tile = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v / 23, INT32_MIN, INT32_MAX - 1)); };
        const Utility::Rect tiles{tile(cell.x - reach), tile(cell.y - reach), tile(cell.x + reach) + 1, tile(cell.y + reach) + 1};
        const std::uint8_t moverTeam = self.GetObject().team;
        bool blocked = false;
        map.ForEachCellInRect(tiles, [&](Components::Positioned* other) {
            if (blocked)
                return;
            const Utility::Point at = other->GetCell();
            // The larger of the two axis distances, less the other object's extent. With a
            // clearance of 3 and an object of size 2, a distance of 5 leaves a gap of 3 and is
            // free, while 4 leaves 2 and blocks.
            const std::int64_t gap = std::max(Abs64(static_cast<std::int64_t>(at.x) - cell.x), Abs64(static_cast<std::int64_t>(at.y) - cell.y)) -
                                     other->GetSizeMinusOne();
            if (gap >= clearance)
                return;
            const std::uint8_t otherTeam = other->GetObject().team;
            // A mover without the 0x80 bit passes objects that have it if the lower seven bits
            // agree: 0x01 passes 0x81 but not 0x82. In the other combinations every object but the
            // mover itself blocks.
            if ((moverTeam & 0x80) == 0 && (otherTeam & 0x80) != 0)
                blocked = ((moverTeam ^ otherTeam) & 0x7F) != 0;
            else
                blocked = other != &self;
        });
        return blocked;
    }

    // Steps along the longer axis and carries an error term for the shorter one. Each sideways
    // step also tests the cell at the corner, so the line cannot slip diagonally between two
    // blocked cells. From (0,0) to (4,2) it tests (0,0), (1,0), (1,1), (2,1), (3,1), (3,2) and
    // (4,2).
    bool IsPathLineBlocked(const Components::Pathfinding& mover, Utility::Point from, Utility::Point to)
    {
        const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
        const std::int64_t dy = static_cast<std::int64_t>(to.y) - from.y;
        const bool steep = Abs64(dy) > Abs64(dx);
        const std::int64_t length = steep ? Abs64(dy) : Abs64(dx);
        const std::int64_t shortLength = steep ? Abs64(dx) : Abs64(dy);
        const std::int32_t majorStep = (steep ? dy : dx) < 0 ? -1 : 1;
        const std::int32_t minorStep = (steep ? dx : dy) < 0 ? -1 : 1;
        std::int32_t major = steep ? from.y : from.x;
        std::int32_t minor = steep ? from.x : from.y;
        // Swaps the axes back, as the loop works in major and minor coordinates.
        auto cellAt = [steep](std::int32_t a, std::int32_t b) { return steep ? Utility::Point{b, a} : Utility::Point{a, b}; };
        std::int64_t error = -(length / 2);
        for (std::int64_t i = 0; i < length; ++i)
        {
            if (IsPathCellBlocked(mover, cellAt(major, minor)))
                return true;
            error += shortLength;
            if (error > 0)
            {
                minor += minorStep;
                error -= length;
                if (IsPathCellBlocked(mover, cellAt(major, minor)))
                    return true;
            }
            major += majorStep;
        }
        // The loop ends before the target cell, so it is tested here; for a line of length 0 this
        // is the whole test.
        return IsPathCellBlocked(mover, to);
    }

    // A* from the mover's cell over four neighbours. If no cell in range with a clear line to the
    // goal turns up, the path leads to the cell with the lowest heuristic and found stays false. A
    // count of 0 means there is no step to take; otherwise it is at least 2, the end and the
    // start.
    PathResult FindPath(const Components::Pathfinding& mover, Utility::Point goal, Utility::Point (&waypoints)[MaxPathWaypoints])
    {
        PathResult result;
        const Components::Positioned& self = mover.GetPositioned();
        Terrain::TileMap& map = self.GetObject().GetWorld().GetTileMap();
        if (!InsideMap(map, goal))
            return result;
        const Utility::Point start = self.GetCell();
        const std::int32_t clearance = mover.GetMoverSize() + 1;
        const std::int32_t targetSize = mover.GetTargetSize();
        const std::int32_t moverSize = mover.GetMoverSize();
        const bool manhattan = targetSize == -1;
        const std::uint32_t minimum = mover.GetMinimum();
        const std::uint32_t maximum = mover.GetMaximum();
        const std::int32_t lineValue = mover.GetLineValue();
        result.startBlocked = IsPathCellBlocked(mover, start);

        const std::int64_t directionX = static_cast<std::int64_t>(goal.x) - start.x;
        const std::int64_t directionY = static_cast<std::int64_t>(goal.y) - start.y;
        // How far the cell lies outside the allowed range, plus a small term that grows with its
        // offset from the straight line between start and goal, to choose among equal cells. With
        // a range of 4 to 10, a distance of 25 gives 15, 2 gives 2 and 7 gives exactly 0. Outside
        // the range the result is at least 1, so comparing with 0.0f is a sound test for being in
        // range.
        auto heuristic = [&](Utility::Point n) {
            const std::int64_t a = RangeDistance(n, goal, targetSize, moverSize, manhattan);
            const std::int64_t ox = static_cast<std::int64_t>(n.x) - goal.x;
            const std::int64_t oy = static_cast<std::int64_t>(n.y) - goal.y;
            const float tie = 0.001f * static_cast<float>(Abs64(ox * directionY - oy * directionX));
            if (a > static_cast<std::int64_t>(maximum))
                return static_cast<float>(a - maximum) + tie;
            if (a < static_cast<std::int64_t>(minimum))
                return static_cast<float>(minimum - a) + tie;
            return 0.0f;
        };
        // The largest sum of the distances to start and goal that a cell may have. A goal 5 away
        // gives 15, one 50 away gives 100, one 100 away gives 136. For a goal 136 or more away no
        // neighbour can pass, and the search ends at the start.
        const double bound = std::clamp(2.0 * Distance(start, goal), 15.0, static_cast<double>(GridHalf));

        SearchSpace& space = Space();
        const std::uint32_t stamp = ++space.counter;
        if (stamp == 0)
        {
            // Wrapped: every node's stamp is stale in one way or another; start all of them afresh.
            for (Node& node : space.nodes)
                node.stamp = 0;
            // Not 0, since that is the stamp the nodes have just been given.
            space.counter = 1;
        }
        // Read from the counter again, because stamp still holds 0 after a wrap.
        const std::uint32_t current = space.counter;
        auto nodeAt = [&](Utility::Point p) -> Node& {
            const std::size_t column = static_cast<std::size_t>(static_cast<std::int64_t>(p.x) - start.x + GridHalf);
            const std::size_t row = static_cast<std::size_t>(static_cast<std::int64_t>(p.y) - start.y + GridHalf);
            return space.nodes[row * GridSize + column];
        };
        auto pointOf = [&](const Node& node) {
            const std::ptrdiff_t index = &node - space.nodes.data();
            return Utility::Point{static_cast<std::int32_t>(start.x + (index % GridSize) - GridHalf),
                                  static_cast<std::int32_t>(start.y + (index / GridSize) - GridHalf)};
        };
        // The standard heap functions put the greatest element on top; the reversed comparison
        // brings up the lowest f instead.
        auto later = [](const OpenEntry& a, const OpenEntry& b) { return a.f > b.f; };
        std::vector<OpenEntry>& open = space.open;
        open.clear();

        Node& first = nodeAt(start);
        first.stamp = current;
        first.closed = false;
        first.stuck = result.startBlocked;
        first.direction = 4;
        first.g = 0.0f;
        first.h = heuristic(start);
        first.f = first.h;
        open.push_back({&first, first.f});

        float best = FLT_MAX;
        Node* bestNode = nullptr;
        Node* end = nullptr;
        while (!open.empty())
        {
            std::pop_heap(open.begin(), open.end(), later);
            const OpenEntry entry = open.back();
            open.pop_back();
            Node& node = *entry.node;
            // Skips entries that a cheaper route has replaced and nodes that are already finished.
            if (entry.f != node.f || node.closed)
                continue;
            const Utility::Point at = pointOf(node);
            // Remembers the most promising cell so far, the fallback end when the goal cannot be
            // reached.
            if (node.h < best)
            {
                best = node.h;
                bestNode = &node;
            }
            // Being in range is not enough: the line to the goal must be clear at the requested
            // line value too, otherwise the search goes on.
            if (node.h == 0.0f && !map.IsLineBlocked(at, goal, lineValue, 1))
            {
                end = &node;
                result.found = true;
                break;
            }
            node.closed = true;
            for (int k = 0; k < 4; ++k)
            {
                const Utility::Point next{at.x + Steps[k].x, at.y + Steps[k].y};
                // Keeps the search inside the ellipse and must come before nodeAt, which does no
                // range check of its own.
                if (Distance(next, goal) + Distance(next, start) >= bound)
                    continue;
                Node& neighbour = nodeAt(next);
                const bool seen = neighbour.stamp == current;
                if (seen && neighbour.closed)
                    continue;
                bool refused;
                // From a stuck cell just the terrain can refuse a step, so that a mover standing
                // inside another object can get out. From a free cell objects refuse it as well,
                // so the path does not enter one again.
                if (node.stuck)
                    refused = static_cast<std::int32_t>(map.GetPathingValue(next, 0)) < clearance;
                else
                    refused = IsPathCellBlocked(mover, next);
                if (refused)
                {
                    // Closed under the current stamp, so the costly blocking test is not repeated
                    // from other sides.
                    neighbour.stamp = current;
                    neighbour.closed = true;
                    continue;
                }
                float cost = 1.0f;
                bool stuck = false;
                // The terrain has already passed, so what blocks here is an object. The high price
                // favours the shortest way out: three blocked cells and then a free one cost 3 *
                // 21 + 1 = 64.
                if (node.stuck && IsPathCellBlocked(mover, next))
                {
                    cost = 21.0f;
                    stuck = true;
                }
                const float g = node.g + cost;
                // The seen test has to come first, as g of an unseen node belongs to an older
                // search.
                if (seen && neighbour.g <= g)
                    continue;
                neighbour.stamp = current;
                neighbour.closed = false;
                neighbour.h = heuristic(next);
                neighbour.g = g;
                neighbour.f = g + neighbour.h;
                neighbour.direction = BackDirections[k];
                neighbour.stuck = stuck;
                open.push_back({&neighbour, neighbour.f});
                std::push_heap(open.begin(), open.end(), later);
            }
        }
        if (end == nullptr)
            end = bestNode;
        // The start is itself the best cell, so there is nothing to walk.
        if (end == nullptr || end == &first)
        {
            result.found = false;
            return result;
        }

        // Straighten from the end toward the start, keeping only the corners a straight line cannot cut.
        std::vector<Utility::Point>& path = space.path;
        path.clear();
        Utility::Point cell = pointOf(*end);
        Utility::Point anchor = cell;
        path.push_back(cell);
        // Follows the parents back to the start, whose direction of 4 is never used because the
        // loop ends there. A cell is kept when the line from the last kept one to its parent is
        // blocked; in a stretch of blocked cells that keeps every cell.
        while (!(cell == start))
        {
            const std::uint8_t direction = nodeAt(cell).direction;
            const Utility::Point parent{cell.x + Steps[direction].x, cell.y + Steps[direction].y};
            if (IsPathLineBlocked(mover, anchor, parent))
            {
                path.push_back(cell);
                anchor = cell;
            }
            cell = parent;
        }
        path.push_back(start);
        result.cost = end->g;
        result.total = static_cast<std::uint32_t>(path.size());
        // A path too long for the array keeps its start side: the mover plans again at its end.
        const std::size_t skip = path.size() > MaxPathWaypoints ? path.size() - MaxPathWaypoints : 0;
        // With 150 points, 14 are skipped: index 0 receives path[14] and index 135 the start.
        std::copy(path.begin() + static_cast<std::ptrdiff_t>(skip), path.end(), waypoints);
        result.count = static_cast<std::uint32_t>(path.size() - skip);
        return result;
    }

    namespace Components
    {
        Component* PathfindingType::CreateComponent(Object& owner) const
        {
            return new Pathfinding(owner, *this);
        }

        // An unknown name changes nothing and returns false; SetInt does the same.
        bool PathfindingType::SetBool(const std::string& name, bool value)
        {
            if (name != "immobile")
                return false;
            immobile = value;
            return true;
        }

        bool PathfindingType::SetInt(const std::string& name, std::int32_t value)
        {
            if (name != "base_speed")
                return false;
            baseSpeed = value;
            return true;
        }

        void PathfindingType::AddRequiredComponents(std::vector<std::string>& names) const
        {
            names.push_back("Positioned");
            names.push_back("Stats");
        }

        // Looks the indices up once per type. GetSpeed uses statsIndex without a check and so
        // depends on "Stats" being a required component.
        void PathfindingType::OnLoaded(const std::wstring& typePath)
        {
            positionedIndex = GetOwnerType().FindComponent("Positioned");
            statsIndex = GetOwnerType().FindComponent("Stats");
            ownIndex = GetOwnerType().FindComponent("Pathfinding");
            ComponentType::OnLoaded(typePath);
        }

        // Keeps a pointer to the type, which must outlive the component.
        Pathfinding::Pathfinding(Object& owner, const PathfindingType& type)
            : NetworkedComponent(owner), type_(&type), baseSpeed_(static_cast<float>(type.baseSpeed))
        {
        }

        // Without a run of Initialise there is no registration to undo. A Positioned with a higher
        // index is already destroyed at this point and must not be touched.
        Pathfinding::~Pathfinding()
        {
            // Components go from the last to the first: a Positioned listed before this one is still there.
            if (listening_ && type_->positionedIndex >= 0 && type_->positionedIndex < type_->ownIndex)
                GetPositioned().RemoveListener(this);
        }

        // Registers for the move events that drive the walk from waypoint to waypoint.
        void Pathfinding::Initialise()
        {
            GetPositioned().AddListener(this);
            listening_ = true;
        }

        Positioned& Pathfinding::GetPositioned() const
        {
            return GetGameObject().GetPositioned();
        }

        std::int32_t Pathfinding::GetMoverSize() const
        {
            return GetPositioned().GetSizeMinusOne();
        }

        void Pathfinding::RemoveListener(PathfindingListener* listener)
        {
            // Removes every entry of this listener, even if it was added twice; an unknown one is
            // no error.
            std::erase(listeners_, listener);
        }

        template <typename F>
        void Pathfinding::TellListeners(F&& f)
        {
            // Listeners may remove themselves while told.
            for (std::size_t i = 0; i < listeners_.size(); ++i)
                f(*listeners_[i]);
        }

        // Stat 246 changes the speed by percent and 355 then reduces the result by percent; a
        // positive 1126 is an upper limit, while 0 or less means none. A base of 10 with 50 and 20
        // gives 10 * 1.5 * 0.8 = 12, and a limit of 9 makes it 9. At -100 or below in 246 the
        // speed is 0, which StartPathTo treats as unable to move.
        float Pathfinding::GetSpeed() const
        {
            const auto& stats = static_cast<const Stats&>(GetOwner().GetComponent(static_cast<std::size_t>(type_->statsIndex)));
            const ::Stats::StatLookup& lookup = stats.GetLookup();
            float m = 1.0f + static_cast<float>(std::max(lookup.GetStatValue(246), -100)) * 0.01f;
            if (const int slow = lookup.GetStatValue(355); slow != 0)
                m = m * (1.0f - static_cast<float>(std::min(slow, 100)) * 0.01f);
            float speed = baseSpeed_ * m;
            if (const int cap = std::max(lookup.GetStatValue(1126), 0); cap != 0)
                speed = std::min(speed, static_cast<float>(cap));
            return speed;
        }

        bool Pathfinding::IsInRange() const
        {
            if (target_ == nullptr)
                return false;
            const Utility::Point p = GetPositioned().GetCell();
            const Utility::Point t = *target_;
            // Without a target size the distance is the sum of both axes, and no line is tested:
            // from (10,10) to (13,14) it is 7.
            if (targetSize_ < 0)
            {
                const std::int64_t d = Abs64(static_cast<std::int64_t>(p.x) - t.x) + Abs64(static_cast<std::int64_t>(p.y) - t.y);
                return static_cast<std::int64_t>(minimum_) <= d && d <= static_cast<std::int64_t>(maximum_);
            }
            const std::uint32_t d = static_cast<std::uint32_t>(Utility::GetFootprintGap(p, t, targetSize_, GetMoverSize()));
            if (d > maximum_ || d < minimum_)
                return false;
            // On the target's own cell, or when the target's size reaches the maximum distance,
            // the line test is left out.
            if (p == t || static_cast<std::int64_t>(targetSize_) >= static_cast<std::int64_t>(maximum_))
                return true;
            return !GetGameObject().GetWorld().GetTileMap().IsLineBlocked(p, t, lineValue_, 1);
        }

        // Stores the whole request before the first test, because IsInRange and FindPath read it
        // from the fields. The target must not be null, as Replan reads through it. A request made
        // during a walk replaces the old one without a report about it.
        bool Pathfinding::StartPathTo(const Utility::Point* target, std::int32_t lineValue, std::int8_t targetSize, std::uint32_t minimum,
                                      std::uint32_t maximum)
        {
            minimum_ = minimum;
            maximum_ = maximum;
            lineValue_ = type_->immobile ? 1 : std::clamp(lineValue, 1, 5);
            targetSize_ = targetSize;
            target_ = target;
            cannotMove_ = type_->immobile || GetSpeed() <= 0.0f;
            // A mover that cannot move cannot back away either, so being too close no longer
            // counts against it.
            if (cannotMove_)
                minimum_ = 0;
            if (IsInRange())
            {
                // Stop finds the mover in range and reports the arrival itself.
                if (moving_)
                    Stop();
                else
                {
                    // Cleared before the listeners are told, so that a new request made by one of
                    // them is not wiped out.
                    target_ = nullptr;
                    TellListeners([](PathfindingListener& l) { l.OnPathArrived(); });
                }
                return true;
            }
            if (cannotMove_)
            {
                Stop();
                return false;
            }
            return Replan();
        }

        bool Pathfinding::StartPathTo(Utility::Point target, std::int32_t lineValue, std::int32_t targetSize, std::int32_t minimumDistance,
                                      std::int32_t maximumDistance)
        {
            actorGoal_ = target;
            // Limited before narrowing: 200 would become -56 in 8 bits and read as no size. Sizes
            // below 0 become exactly -1, the value FindPath tests for.
            const std::int8_t size = targetSize < 0 ? std::int8_t{-1} : static_cast<std::int8_t>(std::min(targetSize, 127));
            return StartPathTo(&actorGoal_, lineValue, size, static_cast<std::uint32_t>(std::max(minimumDistance, 0)),
                               static_cast<std::uint32_t>(std::max(maximumDistance, 0)));
        }

        // Reads the speed at the start of each leg, so a change takes effect at the next waypoint
        // or through ResumeMove.
        void Pathfinding::MoveToWaypoint(std::uint32_t index)
        {
            Positioned& positioned = GetPositioned();
            positioned.StartMove(waypoints_[index], NoHeightLevel, GetSpeed(), 0, positioned.GetStepFilter());
        }

        // Searches from the current cell to the current target and starts the first leg. The
        // result tells whether the goal can be reached, not whether the mover walks: on a path
        // that just brings it nearer it returns false.
        bool Pathfinding::Replan()
        {
            replanTimer_ = 0.0f;
            ++replans_;
            PathResult result = FindPath(*this, *target_, waypoints_);
            waypointCount_ = result.count;
            // Falls back to line value 1 for the rest of this request and tests the range again,
            // as the mover may already be in range under that value. The search is not repeated; a
            // partial path found above is still walked.
            if (!result.found && lineValue_ > 1)
            {
                replanTimer_ = 0.0f;
                lineValue_ = 1;
                if (IsInRange())
                {
                    if (moving_)
                        Stop();
                    else
                        TellListeners([](PathfindingListener& l) { l.OnPathArrived(); });
                    return true;
                }
            }
            if (waypointCount_ > 0)
            {
                // The start cell is blocked, the case in which FindPath may lead through other
                // objects, so the flag is set before the move begins.
                if (result.startBlocked)
                    GetPositioned().SetFlag(Positioned::PassThrough, true);
                // A copy, against which Update measures how far the live target has moved.
                plannedGoal_ = *target_;
                // A new plan during a walk keeps moving_ set, so the start is reported once per
                // walk.
                if (!moving_)
                {
                    TellListeners([](PathfindingListener& l) { l.OnPathStarted(); });
                    moving_ = true;
                }
                // The index of the waypoint being left; the leg leads to the one below it. With 4
                // waypoints it starts at 3 and the first leg goes to index 2. A path has at least
                // 2 points, so count - 2 cannot wrap.
                currentWaypoint_ = waypointCount_ - 1;
                // While this is set, OnMoveCancelled ignores a cancel caused by replacing the
                // running move instead of ending the walk.
                internalMove_ = true;
                MoveToWaypoint(waypointCount_ - 2);
                internalMove_ = false;
                return result.found;
            }
            if (moving_)
                Stop();
            else
            {
                target_ = nullptr;
                TellListeners([](PathfindingListener& l) { l.OnPathFailed(); });
            }
            return false;
        }

        void Pathfinding::OnMoveFinished(GameObject&)
        {
            // The object may have finished a move that was not part of a walk.
            if (!moving_)
                return;
            // Tested before the next leg, so the walk ends at the first waypoint that is in range.
            if (IsInRange())
            {
                Stop();
                return;
            }
            // The end of the path is reached without being in range: it was cut or partial, or the
            // target has moved. If the new search finds nothing better than the current cell, it
            // returns no waypoints and Replan ends the walk with a failure.
            if (currentWaypoint_ <= 1)
            {
                currentWaypoint_ = 0;
                Replan();
                return;
            }
            --currentWaypoint_;
            MoveToWaypoint(currentWaypoint_ - 1);
        }

        // Ends the walk as soon as the mover is in range, even between two waypoints. While
        // moving_ is set, target_ must be valid, since it is read on each update.
        void Pathfinding::Update(float dt)
        {
            replanTimer_ += dt;
            if (!moving_)
                return;
            if (IsInRange())
            {
                Stop();
                return;
            }
            const Utility::Point t = *target_;
            // A small shift of the target waits until the timer reaches 2.0, which limits how
            // often the search runs.
            if (replanTimer_ >= 2.0f && !(t == plannedGoal_))
            {
                Replan();
                return;
            }
            const std::int64_t dx = static_cast<std::int64_t>(t.x) - plannedGoal_.x;
            const std::int64_t dy = static_cast<std::int64_t>(t.y) - plannedGoal_.y;
            // A shift of 64 cells or more (64 * 64 = 4096) replans from 0.7 on: one of (40, 50)
            // gives 4100 and qualifies.
            if (replanTimer_ >= 0.7f && static_cast<float>(dx * dx + dy * dy) >= 4096.0f)
                Replan();
        }

        // Starts the current leg again from where the object stands, with the speed of this
        // moment. The test for 0 keeps the index below from wrapping.
        void Pathfinding::ResumeMove()
        {
            if (!moving_ || currentWaypoint_ == 0)
                return;
            internalMove_ = true;
            MoveToWaypoint(currentWaypoint_ - 1);
            internalMove_ = false;
        }

        // Does nothing when no walk is under way, so repeated calls report once.
        void Pathfinding::Stop()
        {
            if (!moving_)
                return;
            Positioned& positioned = GetPositioned();
            // Keeps the cancel from calling Stop again through OnMoveCancelled while moving_ is
            // still true.
            internalMove_ = true;
            positioned.CancelMove();
            internalMove_ = false;
            // Must be read before target_ is cleared, as IsInRange returns false without a target.
            const bool arrived = IsInRange();
            // The state is reset before the listeners hear of it, so one of them can start a new
            // path from its callback.
            moving_ = false;
            waypointCount_ = 0;
            target_ = nullptr;
            if (arrived)
                TellListeners([](PathfindingListener& l) { l.OnPathArrived(); });
            else
                TellListeners([](PathfindingListener& l) { l.OnPathFailed(); });
        }
    }
}
