/*
 * Draws lightning beams by stretching one effect object between two points. ShapeBeam does the
 * arithmetic, PlaceBeam applies it, and KeptObject holds the world's objects a beam depends on,
 * clearing its pointer when one is destroyed. Arc and BallLightning use them alike: a copy of the
 * action spawns its beam, follows both ends in Update while their objects exist, and asks for
 * removal when the beam is gone. Both destructors let go of the beam before destroying it, so its
 * end cannot call back into a dying action.
 */
#include "skills/beam_spells.h"

#include <cmath>

#include "animation/animated_object.h"
#include "animation/client/client_animation_controller.h"
#include "animation/particles/particle_effect.h"
#include "game/client/render.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "tile_map/tile_map.h"
#include "utility/random.h"

namespace Skills
{
    namespace
    {
        constexpr const wchar_t* kArcEndParticles = L"Metadata/Particles/arc/end.pet";
    }

    BeamShape ShapeBeam(const BeamPoint& start, const BeamPoint& end, float unitLength, float previousTilt)
    {
        const float dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
        const float horizontal = std::sqrt(dx * dx + dy * dy);
        BeamShape shape{};
        // atan2 lies in [-pi, pi], so the difference lies in [pi, 3 pi] and has to be wrapped. An
        // end straight along +x gives atan2(-d, 0) = -pi/2 and thus 5 pi/2, a quarter turn past
        // the full circle.
        shape.rotation = WrapRotation(Game::TwoPi - std::atan2(start.x - end.x, start.y - end.y));
        shape.cell = CellOf({start.x, start.y});
        shape.length = std::sqrt(dx * dx + dy * dy + dz * dz) / unitLength;
        // Heights here grow downwards (GroundPointOf negates the map's), so an end 100 higher at
        // 100 horizontal distance has dz = -100 and tilt atan(1) = pi/4. The zero test keeps a
        // vertical beam from dividing by zero.
        shape.tilt = horizontal != 0.0f ? std::atan(-dz / horizontal) : previousTilt;
        return shape;
    }

    BeamPoint BonePointOf(const Game::GameObject& object)
    {
        const Game::Components::Positioned& at = object.GetPositioned();
        const Utility::FloatPoint world = at.GetWorldPoint();
        BeamPoint point{world.x, world.y, at.GetHeight()};
        Animation::AnimatedObject* shown = AnimatedObjectOf(object);
        auto* controller = shown != nullptr ? shown->GetComponent<Animation::Components::ClientAnimationController>() : nullptr;
        // An empty skeleton is turned away here because bone 0 is read below.
        if (controller == nullptr || !controller->GetType().GetSkeleton() || controller->GetType().GetSkeleton()->Bones().empty())
            return point;
        Renderer::Matrix4 bone{};
        controller->GetBoneTransform(0, bone);
        point.x += bone[12];
        point.y += bone[13];
        point.z += bone[14];
        return point;
    }

    BeamPoint GroundPointOf(const Game::GameObject& anyInWorld, Utility::Point cell)
    {
        const Utility::FloatPoint world = CellCentreOf(cell);
        return {world.x, world.y, -anyInWorld.GetWorld().GetTileMap().GetWorldHeight(world)};
    }

    void PlaceBeam(Game::GameObject& beam, const BeamPoint& start, const BeamPoint& end, float unitLength)
    {
        auto* render = RenderOf(beam);
        // The old tilt is read before it is overwritten below, so a beam that becomes vertical
        // keeps its last slant.
        const BeamShape shape = ShapeBeam(start, end, unitLength, render != nullptr ? render->tilt : 0.0f);
        Game::Components::Positioned& at = beam.GetPositioned();
        at.SetRotation(shape.rotation);
        at.PlaceAt(0, shape.cell, {start.x, start.y});
        at.SetExplicitHeight(start.z, Actions::TruncateToInt(start.z * -0.128f));
        if (render != nullptr)
        {
            render->yScale = shape.length;
            render->tilt = shape.tilt;
        }
    }

    void KeptObject::Set(Game::GameObject* object)
    {
        // Unsubscribing first keeps the old object's end from clearing the new pointer. Set itself
        // does not call onGone and destroys nothing, so Set(nullptr) is the quiet way to let go.
        if (object_ != nullptr)
            object_->destroyedEvent.Unsubscribe(this, &KeptObject::OnDestroyed);
        object_ = object;
        if (object_ != nullptr)
            object_->destroyedEvent.Subscribe(this, &KeptObject::OnDestroyed);
    }

    void KeptObject::OnDestroyed(Game::GameObject& /*object*/)
    {
        object_->destroyedEvent.Unsubscribe(this, &KeptObject::OnDestroyed);
        // Cleared before the callback, so onGone already sees Get() return null.
        object_ = nullptr;
        if (onGone != nullptr)
            onGone(owner);
    }

    // Arc

    namespace
    {
        // A jump copy ends with its beam.
        void EndArcJump(void* action) { static_cast<Arc*>(action)->removeRequested = true; }
        // Only raises a flag, as it runs inside the beam's destruction event. The cast is valid
        // because owner was stored from a BallLightning pointer.
        void EndBallBeam(void* action) { static_cast<BallLightning*>(action)->removeRequested = true; }
    }

    Arc::Arc(Actions::ActorContext* ownerContext, const Actions::SkillPtr& skillRecord, std::uint16_t key) : ArcAction(ownerContext, skillRecord, key)
    {
        beam.onGone = &EndArcJump;
        beam.owner = this;
    }

    Arc::Arc(const Arc& other) : ArcAction(other)
    {
        // Copying a KeptObject yields an empty one without callback or owner, so the copy has to
        // hook its own beam up to itself.
        beam.onGone = &EndArcJump;
        beam.owner = this;
    }

    Arc::~Arc()
    {
        source.Set(nullptr);
        if (Game::GameObject* shown = beam.Get())
        {
            beam.Set(nullptr);
            DestroyEffectObject(*shown);
        }
    }

    int Arc::GetBeamRow() const
    {
        switch (Actions::StatOf(GetStatSource(), 356))
        {
        case 1: return 132;
        case 2: return 133;
        default: return 110;
        }
    }

    float Arc::GetBeamUnitLength() const { return Actions::StatOf(GetStatSource(), 356) == 1 ? 145.0f : 508.41f; }

    void Arc::OnContact(const Animation::AnimationEvent& event)
    {
        ArcAction::OnContact(event);
        if (GetTarget() != nullptr)
            return;
        // Nothing struck: a beam from the caster to the point, left to the world.
        ShowVisual(*this, [this] {
            Game::GameObject& self = GetOwnerObject();
            const BeamPoint to = GroundPointOf(self, targetPosition);
            // This beam is not stored in the member, so neither Update nor the destructor touches
            // it.
            if (Game::GameObject* drawn = SpawnEffectObject(self, GetBeamRow(), self.GetPositioned().GetCell()))
                PlaceBeam(*drawn, BonePointOf(self), to, GetBeamUnitLength());
            SpawnEffectObject(self, 111, targetPosition);
        });
    }

    void Arc::ActivateJump(Game::GameObject& target, Game::GameObject* previous)
    {
        ArcAction::ActivateJump(target, previous);
        // The base has already handled the jump; without a source only the beam is left out, and
        // Update ends the copy once its hop is done.
        if (previous == nullptr || previous->IsBeingDestroyed())
            return;
        source.Set(previous);
        ShowVisual(*this, [&] {
            Game::GameObject& self = GetOwnerObject();
            beam.Set(SpawnEffectObject(self, GetBeamRow(), previous->GetPositioned().GetCell()));
            // Shapes the beam at once, so it does not show unstretched until the next Update.
            RefreshBeam();
            const BeamPoint from = BonePointOf(*previous);
            SpawnEffectObject(self, 111, previous->GetPositioned().GetCell());
            // Since heights grow downwards, the subtraction aims for the bone nearest to a point
            // 150 units above the source's.
            AttachParticlesToNearestBone(target, Animation::GetParticleEffect(kArcEndParticles), from.x, from.y, from.z - 150.0f);
        });
    }

    void Arc::RefreshBeam()
    {
        Game::GameObject* shown = beam.Get();
        if (shown == nullptr)
            return;
        // The ends follow their objects; one that is gone leaves its last place.
        if (Game::GameObject* from = source.Get())
            start = BonePointOf(*from);
        if (Game::GameObject* to = GetTarget())
            end = BonePointOf(*to);
        PlaceBeam(*shown, start, end, GetBeamUnitLength());
    }

    void Arc::Update(float seconds)
    {
        if (!active || removeRequested)
            return;
        if (hopDelay > 0.0f)
        {
            hopDelay -= seconds;
            if (hopDelay <= 0.0f)
            {
                // Exactly 0 closes the block above, so one delay continues the chain once. While a
                // beam is shown, done alone does not end the copy; the beam's end does.
                hopDelay = 0.0f;
                ContinueChain(GetTarget());
                done = true;
            }
        }
        if (beam.Get() != nullptr)
            ShowVisual(*this, [this] { RefreshBeam(); });
        else if (done)
            removeRequested = true;
    }

    // Ball lightning

    BallLightning::BallLightning(Actions::ActorContext* ownerContext, const Actions::SkillPtr& skillRecord, std::uint16_t key)
        : BallLightningAction(ownerContext, skillRecord, key)
    {
        // The ball itself strikes nothing; its zaps do.
        hitMask = 0;
        beam.onGone = &EndBallBeam;
        beam.owner = this;
    }

    BallLightning::BallLightning(const BallLightning& other) : BallLightningAction(other)
    {
        beam.onGone = &EndBallBeam;
        beam.owner = this;
    }

    BallLightning::~BallLightning()
    {
        ball.Set(nullptr);
        if (Game::GameObject* shown = beam.Get())
        {
            beam.Set(nullptr);
            DestroyEffectObject(*shown);
        }
    }

    BallLightning* BallLightning::MakeBeamCopy()
    {
        std::unique_ptr<Actions::ProjectileAction> made = Clone();
        // The raw pointer is taken before the move below, which passes ownership to the actor.
        // Clone makes a BallLightning, so the cast holds.
        auto* copy = static_cast<BallLightning*>(made.get());
        copy->subId = static_cast<std::uint8_t>(subId + 1);
        GetActor().RegisterAction(std::move(made));
        return copy;
    }

    void BallLightning::Zap(Game::GameObject& target)
    {
        // The strike's result and events go out even without a ball; only the beam needs one to
        // start from.
        ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
        ReleaseEvents();
        if (projectile == nullptr)
            return;
        MakeBeamCopy()->BeamToObject(target, *projectile);
    }

    void BallLightning::BeamToObject(Game::GameObject& target, Game::GameObject& ballObject)
    {
        SetTarget(&target);
        ball.Set(&ballObject);
        BuildBeam(121);
    }

    void BallLightning::BeamToPoint(Utility::Point point, Game::GameObject& ballObject)
    {
        // Without a target RefreshBeam leaves the end alone, so the ground point set below stays
        // fixed while the start follows the ball.
        SetTarget(nullptr);
        ball.Set(&ballObject);
        end = GroundPointOf(ballObject, point);
        BuildBeam(122);
    }

    void BallLightning::BuildBeam(int row)
    {
        ShowVisual(*this, [&] {
            Game::GameObject* from = ball.Get();
            beam.Set(SpawnEffectObject(GetOwnerObject(), row, from != nullptr ? from->GetPositioned().GetCell() : GetOwnerObject().GetPositioned().GetCell()));
            RefreshBeam();
        });
        // A beam that could not be shown leaves nothing for this copy to do.
        if (beam.Get() == nullptr)
            removeRequested = true;
    }

    void BallLightning::RefreshBeam()
    {
        Game::GameObject* shown = beam.Get();
        if (shown == nullptr)
            return;
        if (Game::GameObject* from = ball.Get())
            start = BonePointOf(*from);
        if (Game::GameObject* to = GetTarget())
            end = BonePointOf(*to);
        PlaceBeam(*shown, start, end, 145.0f);
    }

    void BallLightning::Update(float seconds)
    {
        BallLightningAction::Update(seconds);
        // Returning here keeps a beam copy from running the spark timer and making copies of its
        // own.
        if (beam.Get() != nullptr)
        {
            ShowVisual(*this, [this] { RefreshBeam(); });
            return;
        }
        if (projectile == nullptr || stopped)
            return;
        sparkTime -= seconds;
        if (sparkTime > 0.0f)
            return;
        // The timer restarts from the full 0.3 s without carrying the overshoot, so a long frame
        // of 1 s still throws one spark. It restarts before the ground test: a blocked point costs
        // its turn.
        sparkTime = kSparkSeconds;
        // The root spreads the points evenly over the disc: a draw of 169 gives r = 13, so a
        // quarter of the draws fall within half the radius. The largest, 675, gives just under 26.
        const float r = std::sqrt(static_cast<float>(Utility::RandomBelow(676)));
        const float a = static_cast<float>(Utility::RandomBelow(1024)) * Game::TwoPi / 1024.0f;
        const Utility::Point at = projectile->GetPositioned().GetCell();
        // Step 256 is a = pi/2: with r = 13 the spark lands 13 cells along +x. The casts cut
        // towards zero, so rounding cannot push the point beyond r.
        const Utility::Point point{at.x + static_cast<std::int32_t>(std::sin(a) * r), at.y - static_cast<std::int32_t>(std::cos(a) * r)};
        if (GetOwnerObject().GetWorld().GetTileMap().GetPathingValue(point, 0) == 0)
            return;
        MakeBeamCopy()->BeamToPoint(point, *projectile);
    }
}
