#pragma once
// "TrapBeartrap" as the client shows it: the trap snaps shut (MiscAnimated 91, "release") on the
// owner's cell, and a copy holds it shut at its "contact", where the victim is caught (the trap's
// hit hook runs), until the victim dies or leaves the world or the trap's own "beartrap_debuff" goes.

#include <cstdint>
#include <memory>

#include "actions/trap_actions.h"
#include "animation/components/animation_controller.h"
#include "game/components/life.h"

namespace Skills
{
    class TrapBeartrap final : public Actions::TrapBeartrapAction, public Game::LifeListener, public Animation::AnimationListener // TrapBeartrapSkill
    {
    public:
        using TrapBeartrapAction::TrapBeartrapAction;
        // A copy keeps the trap object (and follows its end by itself) but listens to nothing yet.
        TrapBeartrap(const TrapBeartrap& other);
        TrapBeartrap& operator=(const TrapBeartrap&) = delete;
        // Lets the trap's animation run on and stops listening.
        ~TrapBeartrap() override;

        void SkillStart() override;
        void Update(float seconds) override;
        void OnAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnDeath(Game::Components::Life& life, std::uint32_t killer) override;
        void OnBuffRemoved(Game::Components::Life& life, Game::BuffEntry& entry) override;

        Game::GameObject* GetTrapObject() const { return trap_; }

        bool paused = false;
        bool done = false;
        bool listening = false;

    private:
        Animation::Components::AnimationController* TrapController() const;
        void KeepTrap(Game::GameObject* trap);
        void OnTrapDestroyed(Game::GameObject& object);
        // The victim leaving the world alive ends the hold as its death would.
        void OnVictimDestroyed(Game::GameObject& object);

        Game::GameObject* trap_ = nullptr;
        // The victim the copy listens to, by id: it may be gone before the copy.
        std::uint32_t victim_ = 0;
        float savedSpeed_ = 1.0f;
    };
}
