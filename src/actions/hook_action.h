#pragma once
// A boss's hook ("MorwickHook"): thrown along a line at the hook-out animation's "contact_release",
// it catches the first creature or chest on its way, and is pulled back by the hook-in animation;
// a caught object takes the server's result and is stunned.

#include <cstdint>

#include "actions/melee_action.h"
#include "stats/stat_lookup.h"

namespace Actions
{
    class HookAction : public MeleeAction, public Game::StatsListener
    {
    public:
        using MeleeAction::MeleeAction;
        HookAction(const HookAction&) = delete;
        ~HookAction() override;

        void Start() override;
        void Update(float seconds) override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override;
        std::int32_t GetRange() override { return 70; }
        // The hook-out animation type.
        virtual int GetHookOutAnimationType() { return 53; }
        virtual void HookIn();
        virtual void SeekAnimation(float seconds);
        virtual void OnCatch(Game::GameObject& /*object*/) {}
        virtual void HookArrived();
        virtual void OnHookBack() {}
        void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;

        // The hook leaves: what it catches, where it goes and how far.
        void ReleaseHook();

        bool hookingBack = false;
        bool hookOut = false;
        float travelled = 0.0f;
        float hookLength = 0.0f;
        float speedFactor = 1.0f;
        bool listening = false;
    };
}
