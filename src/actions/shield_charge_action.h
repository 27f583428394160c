#pragma once
// "ShieldCharge": the owner runs in a straight line to the target point, pushing enemies aside,
// strikes the target at its run animation's "contact" (or on the way with stat 638), and ends with
// a short slide and a recovery animation. The run animation's time follows the ground speed with
// stride constants chosen by the owner's action set.

#include <cstdint>
#include <memory>
#include <string>

#include "actions/melee_action.h"
#include "game/components/positioned.h"
#include "stats/stat_lookup.h"

namespace Actions
{
    class ShieldChargeAction : public MeleeAction, public Game::PositionedListener, public Game::StatsListener
    {
    public:
        ShieldChargeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : MeleeAction(owner, skill, actionKey) {}
        ShieldChargeAction(const ShieldChargeAction&) = delete;
        ~ShieldChargeAction() override;

        void Start() override;
        void Update(float seconds) override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        std::int32_t GetRange() override { return remainingUses == useCount ? 120 : StatOf(GetStatSource(), 333); }
        void ConsumeUse() override { CountedAction::ConsumeUse(); }
        void OnContact(const Animation::AnimationEvent&) override {}
        // Moves an enemy out of the run's way; the client class adds its effects.
        virtual void PushAside(Game::Components::Positioned& other);
        // True when a result was applied to the target.
        virtual bool ApplyHit();

        // The run animation's seconds (0 when the charge cannot move); stores the charge speed.
        float ComputeChargeTiming();
        // t / (type scale x scale x (speed x 10.869565 / v)) with the stride constants of the path.
        static float RunAnimationTime(const std::wstring& actionSetPath, float typeScale, float scale, float speed);
        void StartCharge();
        void Finish();
        // Arrival or a blocked move.
        void EndCharge();
        // Whether an object stops the run; pushes enemies aside first.
        bool BlocksRun(const Game::Components::Positioned& other);

        // Positioned listener of the owner.
        void OnMoveFinished(Game::GameObject&) override { EndCharge(); }
        void OnMoveBlocked(Game::GameObject&) override { EndCharge(); }
        void OnMoveCancelled(Game::GameObject&) override
        {
            if (!restarting)
                Finish();
        }
        void OnPositionSet(Game::GameObject&, std::int32_t, std::int32_t) override { Finish(); }
        // Stats listener of the owner.
        void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;

        Utility::Point startPoint{0, 0};
        bool attached = false;
        bool charging = false;
        bool finished = false;
        float chargeSpeed = 0.0f;
        bool restarting = false;

    private:
        void Attach();
        void Detach();
        // The run's step filter stays in the owner's Positioned after the run, and later walks
        // (pathfinding, a trap's pull) reuse whatever filter the Positioned holds. The filter asks
        // this action only while its run is under way; afterwards, and after this action is gone,
        // it answers as the filter held before the charge did.
        void EndRunFilter() { run_.reset(); }

        std::shared_ptr<ShieldChargeAction*> run_;
    };
}
