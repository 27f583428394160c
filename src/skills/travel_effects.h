#pragma once
// The skills that move their caster out of sight: the lightning warp's rune, departure and arrival
// with the caster shrinking away and growing back, and the boss that vanishes and comes back.

#include <cstdint>
#include <memory>

#include "actions/area_skill_actions.h"
#include "actions/boss_skill_actions.h"

namespace Game
{
    class GameObject;
}

namespace Skills
{
    // Sets the Render X and Y scale of the object; nothing for an object without Render.
    void SetRenderScale(Game::GameObject& object, float scale);

    class LightningWarp final : public Actions::LightningWarpAction // LightningWarpSkill
    {
    public:
        using LightningWarpAction::LightningWarpAction;
        // A copy shares no rune: the rune belongs to the copy that travels.
        LightningWarp(const LightningWarp& other);
        LightningWarp& operator=(const LightningWarp&) = delete;
        // Shows the caster at full size again and takes the rune away.
        ~LightningWarp() override;

        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<LightningWarp>(*this); }
        void StartTravel(float seconds) override;
        void OnPreArrival(Utility::Point cell) override;
        void OnArrival(Utility::Point cell) override;
        void Update(float seconds) override;

        // The caster's scale while departing: (remaining - 0.18) x 6.25, within [0, 1].
        static float DepartureScale(float remaining);
        // The rune's animation speed for a travel time: 1.2 / seconds, from the clamped time so a
        // travel of 0 gives a finite speed.
        static float RuneSpeed(float seconds);

        Game::GameObject* GetRune() const { return rune_; }
        // Counts up from the arrival until the caster is at full size again; 0 when not growing.
        float fadeClock = 0.0f;
        // The scale last given to the caster.
        float casterScale = 1.0f;

    private:
        void OnRuneDestroyed(Game::GameObject& object);
        void ScaleCaster(float scale);

        Game::GameObject* rune_ = nullptr;
    };

    class QuorlBossTravel final : public Actions::BossTravelAction // BossTravelSkill
    {
    public:
        using BossTravelAction::BossTravelAction;
        QuorlBossTravel(const QuorlBossTravel&) = delete;
        QuorlBossTravel& operator=(const QuorlBossTravel&) = delete;
        // A boss still away when the action goes comes back first.
        ~QuorlBossTravel() override;

        void OnContact(const Animation::AnimationEvent& event) override;
        void Reappear() override;
    };
}
