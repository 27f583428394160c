#pragma once
// The Positioned component: an object's cell on the area grid, world point, rotation, height and
// scale; its filing in the tile map's per-tile lists; cell-by-cell movement with a smooth glide;
// placement and step tests; and the replicated full state and change records.

#include <cfloat>
#include <cstdint>
#include <functional>
#include <vector>

#include "utility/geometry.h"
#include "object_model/component.h"
#include "tile_map/cell_link.h"
#include "utility/recycled_memory.h"

namespace Terrain
{
    class TileMap;
}

namespace Game
{
    class GameObject;

    namespace Components
    {
        class Positioned;
        class Animated;
    }

    // Kept in an "Animated" component's listener list.
    class AnimatedListener
    {
    public:
        virtual ~AnimatedListener() = default;
        // After a new animated object is installed.
        virtual void OnAnimatedObjectChanged(Components::Animated& animated) = 0;
        // Before the current animated object is replaced or taken away.
        virtual void OnAnimatedObjectRemoved(Components::Animated& /*animated*/) {}
        // Once per update of the Animated component, before its animated object's.
        virtual void Update(float /*dt*/) {}
    };

    class PositionedListener
    {
    public:
        virtual ~PositionedListener() = default;
        virtual void OnMoveStarted(GameObject&, Utility::Point /*target*/) {}
        virtual void OnMoveFinished(GameObject&) {}
        virtual void OnMoveBlocked(GameObject&) {}
        virtual void OnMoveCancelled(GameObject&) {}
        virtual void OnPositionSet(GameObject&, std::int32_t /*x*/, std::int32_t /*y*/) {}
    };

    // Whether another object blocks a step.
    using StepFilter = std::function<bool(const Components::Positioned&)>;
    StepFilter NeverBlockFilter();
    StepFilter SameTeamFilter(const Components::Positioned& mover);

    inline constexpr float TwoPi = 6.2831855f;
    inline constexpr std::int32_t NoHeightLevel = 0x7FFFFFFF;
    // While at least 2 pi, subtract 2 pi; negative values stay.
    float ReduceRotation(float rotation);
    float RotationTowards(Utility::Point from, Utility::Point to);
    Utility::FloatPoint CellCentre(Utility::Point cell);

    // A Bresenham walk over grid cells, with a height axis when both ends have a height level.
    // A flat walk keeps the start's height level (none, or the level the walker stands at) at every
    // step. Deltas and error terms are 64-bit: the cells of a server's record may lie anywhere in the
    // 32-bit range, and their differences need not fit in 32 bits.
    class GridLineStepper
    {
    public:
        struct StepResult
        {
            Utility::Point cell;
            std::int32_t heightLevel;
            bool arrived;
        };

        void Start(Utility::Point from, std::int32_t fromLevel, Utility::Point to, std::int32_t toLevel, float speed);
        StepResult Step();
        Utility::Point GetTarget() const;
        bool InProgress() const { return timePerStep != 0.0f; }

        bool steep = false;
        bool heightMajor = false;
        std::int64_t error = 0;
        std::int64_t heightError = 0;
        std::int32_t minorStep = 0;
        std::int32_t majorStep = 0;
        std::int32_t heightStep = 0;
        std::int64_t majorDelta = 0;
        std::int64_t minorDelta = 0;
        std::int64_t heightDelta = 0;
        std::int32_t endMajor = 0;
        std::int32_t endMinor = 0;
        std::int32_t major = 0;
        std::int32_t minor = 0;
        std::int32_t heightLevel = NoHeightLevel;
        std::int32_t endHeight = NoHeightLevel;
        double totalTime = 0.0;
        float timePerStep = 0.0f;
        float elapsed = 0.0f;
    };

    struct WorldInterpolator
    {
        Utility::FloatPoint startPoint;
        float startHeight = FLT_MAX;
        Utility::FloatPoint endPoint;
        float endHeight = FLT_MAX;
        Utility::FloatPoint pointChange;
        float heightChange = FLT_MAX;
        float rate = 0.0f;
        float progress = 0.0f;
    };

    namespace Components
    {
        class PositionedType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetInt(const std::string& name, std::int32_t value) override;

            std::int32_t sizeMinusOne = 0;
            bool blocking = false;
            bool forcePlacement = false;
            bool isStatic = false;
            float scale = 1.0f;
        };

        class Positioned : public NetworkedComponent, public AnimatedListener
        {
        public:
            enum Flags : std::uint32_t
            {
                FromParent = 0x01,
                PassThrough = 0x02,
                Blocking = 0x04,
                Mirrored = 0x08,
                FaceTarget = 0x10,
                RotationChanged = 0x20,
                MovementChanged = 0x40,
                PositionChanged = 0x80,
            };

            // Marks of the object's filing (Terrain::CellLink::marks), from its type's components:
            // searches for actors or players pass over tiles that hold none.
            static constexpr std::uint8_t ActorMark = 0x1;
            static constexpr std::uint8_t PlayerMark = 0x2;

            Positioned(Object& owner, const PositionedType& type);
            ~Positioned() override;

            void Initialise() override;
            void Update(float dt) override;
            void WriteState(Network::TcpStream& stream) override;
            void ReadState(Network::TcpStream& stream) override;
            void WriteChanges(Network::TcpStream& stream) override;
            void ReadChanges(Network::TcpStream& stream) override;
            void ClearChangeFlags() override;
            void OnAnimatedObjectChanged(Animated& animated) override;

            void SetPosition(Utility::Point cell, Utility::FloatPoint world);
            void SetPositionAtCell(Utility::Point cell) { SetPosition(cell, CellCentre(cell)); }
            // Mode 0: test only when blocking; 1: always test; 2: always test, strictly.
            bool PlaceAt(int mode, Utility::Point cell, Utility::FloatPoint world);
            bool PlaceAtCell(int mode, Utility::Point cell) { return PlaceAt(mode, cell, CellCentre(cell)); }
            bool PlaceNear(Utility::Point cell);
            void MoveTo(Utility::Point target, float speed, std::int32_t pathingLayer, StepFilter filter);
            void StartMove(Utility::Point target, std::int32_t targetLevel, float speed, std::int32_t pathingLayer, StepFilter filter);
            // Ends a movement under way (none: nothing); the listeners are told OnMoveCancelled.
            void CancelMove();
            const StepFilter& GetStepFilter() const { return stepFilter_; }
            float GetHeight() const;
            struct WorldPlace
            {
                Utility::FloatPoint world;
                Utility::Point cell;
                std::int32_t heightLevel;
                float height;
            };
            // A point given in the object's own frame (x, y turned by its rotation; z above the
            // ground under the object) as a place in the world.
            WorldPlace LocalToWorld(float x, float y, float z) const;
            void SetNonBlocking();
            // Collides again (refiled among the blocking objects).
            void SetBlocking();
            void FaceTowards(Utility::FloatPoint point, bool reverse);

            static bool CheckPlacement(const Terrain::TileMap& map, std::int32_t size, bool strict, Utility::Point cell);
            static bool IsStepBlocked(const Terrain::TileMap& map, std::int32_t size, std::int32_t layer, const StepFilter& filter, Utility::Point cell);

            GameObject& GetObject() const { return GetGameObject(); }
            const PositionedType& GetType() const { return *type_; }
            Utility::Point GetCell() const { return cell_; }
            Utility::FloatPoint GetWorldPoint() const { return worldPoint_; }
            float GetRotation() const { return rotation_; }
            void SetRotation(float rotation) { rotation_ = rotation; }
            std::int32_t GetHeightLevel() const { return heightLevel_; }
            void SetExplicitHeight(float height, std::int32_t level) { height_ = height; heightLevel_ = level; }
            std::int32_t GetSizeMinusOne() const { return sizeMinusOne_; }
            // The footprint size, held minus one as the type's "object_size" is.
            void SetObjectSize(std::int32_t size);
            std::uint32_t GetFlags() const { return flags_; }
            void SetFlag(std::uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
            bool IsBlocking() const { return (flags_ & Blocking) != 0; }
            bool IsStatic() const { return type_->isStatic; }
            bool IsMoving() const { return walk_.InProgress(); }
            const GridLineStepper& GetWalk() const { return walk_; }
            const WorldInterpolator& GetGlide() const { return glide_; }
            Terrain::CellLink& GetLink() { return link_; }
            const Terrain::CellLink& GetLink() const { return link_; }
            bool IsFiled() const { return link_.IsFiled(); }
            void AddListener(PositionedListener* listener) { listeners_.push_back(listener); }
            void RemoveListener(PositionedListener* listener);

            float scale = 1.0f;

        private:
            Terrain::TileMap& GetMap() const;
            void StopMovement();
            // Also tells the owner, whose frame leaves out the update of a Positioned at rest.
            void SetActive(bool active);
            template <typename F>
            void TellListeners(F&& f);

            const PositionedType* type_;
            // Set when a movement starts, cleared by the first update that finds neither a walk
            // nor a glide under way.
            bool active_ = false;
            // In the first cache line too: searches around an object read its cell.
            Utility::Point cell_{INT32_MIN, INT32_MIN};
            Terrain::CellLink link_;
            Utility::FloatPoint worldPoint_;
            float rotation_ = 0.0f;
            float height_ = FLT_MAX;
            std::int32_t heightLevel_ = NoHeightLevel;
            WorldInterpolator glide_;
            GridLineStepper walk_;
            StepFilter stepFilter_;
            std::int32_t pathingLayer_ = 0;
            std::int32_t sizeMinusOne_;
            std::vector<PositionedListener*, Utility::RecycledAllocator<PositionedListener*>> listeners_;
            std::uint32_t flags_;
        };
    }
}
