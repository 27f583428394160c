#pragma once
// The "Pathfinding" component: walks its object to a target on the sub-tile grid along a path that
// an A* search finds inside an ellipse around start and goal, straightened into few waypoints, and
// plans again when the target moves. It has no network state: it moves objects the client moves.

#include <cstdint>
#include <vector>

#include "object_model/component.h"
#include "game/components/actor_pathing.h"
#include "game/components/positioned.h"
#include "utility/geometry.h"

namespace Game
{
    namespace Components
    {
        class Pathfinding;
    }

    class PathfindingListener
    {
    public:
        virtual ~PathfindingListener() = default;
        virtual void OnPathStarted() {}
        virtual void OnPathFailed() {}
        virtual void OnPathArrived() {}
    };

    // Room for the waypoints of one path. A straightened path that needs more keeps the part next
    // to the start; the mover plans again from where that part ends.
    inline constexpr std::size_t MaxPathWaypoints = 136;

    struct PathResult
    {
        bool found = false;
        std::uint32_t count = 0;
        bool startBlocked = false;
        // The cost of the path to its end node, and its waypoints before a cut.
        float cost = 0.0f;
        std::uint32_t total = 0;
    };

    // Blocked for the mover: the walking layer is below its clearance, or another object is in the way.
    bool IsPathCellBlocked(const Components::Pathfinding& mover, Utility::Point cell);
    bool IsPathLineBlocked(const Components::Pathfinding& mover, Utility::Point from, Utility::Point to);
    // Waypoints from the goal end (index 0) to the start (index count - 1).
    PathResult FindPath(const Components::Pathfinding& mover, Utility::Point goal, Utility::Point (&waypoints)[MaxPathWaypoints]);

    namespace Components
    {
        class Stats;

        class PathfindingType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetInt(const std::string& name, std::int32_t value) override;
            void OnLoaded(const std::wstring& typePath) override;
            // The component reads its owner's position and speed stats: a type without them is refused
            // at load rather than failing on its first move.
            void AddRequiredComponents(std::vector<std::string>& names) const override;

            std::int32_t baseSpeed = 10;
            bool immobile = false;
            int positionedIndex = -1;
            int statsIndex = -1;
            int ownIndex = -1;
        };

        class Pathfinding : public NetworkedComponent, public PositionedListener, public ActorPathing
        {
        public:
            Pathfinding(Object& owner, const PathfindingType& type);
            ~Pathfinding() override;

            void Initialise() override;
            void OnSleep() override { Stop(); }
            void Update(float dt) override;

            void OnMoveFinished(GameObject&) override;
            void OnMoveBlocked(GameObject&) override { Stop(); }
            void OnMoveCancelled(GameObject&) override
            {
                if (!internalMove_)
                    Stop();
            }

            // The target stays the caller's and must stay valid until arrival or failure is reported.
            // True when already within range (or the request ended at once), false when no path was started.
            bool StartPathTo(const Utility::Point* target, std::int32_t lineValue, std::int8_t targetSize, std::uint32_t minimum, std::uint32_t maximum);
            // The Actor's request: the goal is kept here, so it need not outlive the call. A target
            // size below 0 means none; negative distances count as 0.
            bool StartPathTo(Utility::Point target, std::int32_t lineValue, std::int32_t targetSize, std::int32_t minimumDistance,
                             std::int32_t maximumDistance) override;
            // Moves the goal of the Actor's request (a target object that walks), read at the next replan.
            void SetActorGoal(Utility::Point goal) { actorGoal_ = goal; }
            void Stop() override;
            float GetSpeed() const override;
            void ResumeMove();
            bool IsInRange() const;

            void AddListener(PathfindingListener* listener) { listeners_.push_back(listener); }
            void RemoveListener(PathfindingListener* listener);

            const PathfindingType& GetType() const { return *type_; }
            Positioned& GetPositioned() const;
            std::int32_t GetMoverSize() const;
            bool IsMoving() const { return moving_; }
            std::int8_t GetTargetSize() const { return targetSize_; }
            std::uint32_t GetMinimum() const { return minimum_; }
            std::uint32_t GetMaximum() const { return maximum_; }
            std::int32_t GetLineValue() const { return lineValue_; }
            std::uint32_t GetWaypointCount() const { return waypointCount_; }
            std::uint32_t GetCurrentWaypoint() const { return currentWaypoint_; }
            const Utility::Point* GetWaypoints() const { return waypoints_; }
            float GetReplanTimer() const { return replanTimer_; }
            std::uint32_t GetReplanCount() const { return replans_; }

        private:
            bool Replan();
            void MoveToWaypoint(std::uint32_t index);
            template <typename F>
            void TellListeners(F&& f);

            const PathfindingType* type_;
            std::vector<PathfindingListener*> listeners_;
            float baseSpeed_;
            bool moving_ = false;
            bool internalMove_ = false;
            bool cannotMove_ = false;
            std::int8_t targetSize_ = 0;
            Utility::Point plannedGoal_;
            const Utility::Point* target_ = nullptr;
            Utility::Point actorGoal_;
            std::uint32_t minimum_ = 0;
            std::uint32_t maximum_ = 0;
            std::int32_t lineValue_ = 1;
            Utility::Point waypoints_[MaxPathWaypoints];
            std::uint32_t waypointCount_ = 0;
            std::uint32_t currentWaypoint_ = 0;
            float replanTimer_ = 10000.0f;
            std::uint32_t replans_ = 0;
            bool listening_ = false;
        };
    }
}
