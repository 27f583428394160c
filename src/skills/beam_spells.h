#pragma once
// The spells that draw lightning between two points: Arc's beam from the caster or the last struck
// enemy to the next, and the ball lightning's beams from the flying ball to what it strikes and to
// random ground around it. A beam is an effect object stretched and tilted from its start to its
// end; the copy of the action that drew it keeps it in place every frame and ends with it.

#include <cstdint>

#include "actions/arc_action.h"
#include "actions/weapon_projectiles.h"

namespace Skills
{
    // A beam's end: world x, y and height.
    struct BeamPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // How a beam stands between its ends.
    struct BeamShape
    {
        float rotation;
        Utility::Point cell;
        // The Render length factor: the 3D distance over the model's own length.
        float length;
        float tilt;
    };
    // The beam from start to end for a model `unitLength` world units long; a vertical beam (same x
    // and y) keeps the tilt it had.
    BeamShape ShapeBeam(const BeamPoint& start, const BeamPoint& end, float unitLength, float previousTilt);
    // The object's position (its height, or the ground's) moved by the offset of its skeleton's
    // bone 0 in the current pose; the position alone without a skeleton.
    BeamPoint BonePointOf(const Game::GameObject& object);
    // Where a beam aimed at a cell ends: the cell's centre on the ground.
    BeamPoint GroundPointOf(const Game::GameObject& anyInWorld, Utility::Point cell);
    // Places, turns, raises and stretches the beam object.
    void PlaceBeam(Game::GameObject& beam, const BeamPoint& start, const BeamPoint& end, float unitLength);

    // The object a beam copy keeps, cleared when the world destroys it.
    class KeptObject
    {
    public:
        KeptObject() = default;
        KeptObject(const KeptObject&) : KeptObject() {}
        KeptObject& operator=(const KeptObject&) = delete;
        ~KeptObject() { Set(nullptr); }

        void Set(Game::GameObject* object);
        Game::GameObject* Get() const { return object_; }
        // Called after the pointer was cleared by the object's destruction.
        void (*onGone)(void* owner) = nullptr;
        void* owner = nullptr;

    private:
        void OnDestroyed(Game::GameObject& object);
        Game::GameObject* object_ = nullptr;
    };

    // "Arc": a beam from the caster to the target point when nothing was struck; each jump copy
    // draws its beam from the object the jump came from to the one it strikes, with end particles
    // there and a flash (row 111) at its source, and lives as long as its beam.
    class Arc final : public Actions::ArcAction
    {
    public:
        Arc(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key);
        // The copy shares nothing the original keeps.
        Arc(const Arc& other);
        ~Arc() override;

        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<Arc>(*this); }
        void OnContact(const Animation::AnimationEvent& event) override;
        void ActivateJump(Game::GameObject& target, Game::GameObject* previous) override;
        void Update(float seconds) override;

        // Rows 132, 133 and 110 for stat 356 = 1, 2 and others.
        int GetBeamRow() const;
        // 145 world units for stat 356 = 1, else 508.41.
        float GetBeamUnitLength() const;

        KeptObject beam;
        KeptObject source;
        BeamPoint start;
        BeamPoint end;

    private:
        void RefreshBeam();
    };

    // "BallLightning": each strike of the flying ball is a copy drawing a beam (row 121) from the ball
    // to the object struck; every 0.3 s a ball without a beam of its own throws a spark copy (row 122)
    // at a random walkable point within 26 sub-tiles.
    class BallLightning final : public Actions::BallLightningAction
    {
    public:
        static constexpr float kSparkSeconds = 0.3f;

        BallLightning(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key);
        BallLightning(const BallLightning& other);
        ~BallLightning() override;

        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<BallLightning>(*this); }
        void Update(float seconds) override;
        void Zap(Game::GameObject& target) override;
        void BeamToObject(Game::GameObject& target, Game::GameObject& ball);
        void BeamToPoint(Utility::Point point, Game::GameObject& ball);

        KeptObject beam;
        KeptObject ball;
        BeamPoint start;
        BeamPoint end;
        float sparkTime = kSparkSeconds;

    private:
        BallLightning* MakeBeamCopy();
        void BuildBeam(int row);
        void RefreshBeam();
    };
}
