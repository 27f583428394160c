#pragma once
// Monster and totem spells whose client adds one effect after the spell's own work at "contact":
// the two Sarneth forms, the suicide explosion, the totem's corpse consumption and the poison trap.

#include <memory>

#include "actions/area_actions.h"
#include "actions/skill_searches.h"
#include "actions/spell_defaults_action.h"

namespace Skills
{
    // Effect at the centre of the owner's cell, its Render at its own size.
    class SarnethForm : public Actions::FormAction
    {
    public:
        SarnethForm(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey, int animationType, int row)
            : FormAction(owner, skill, actionKey, animationType), row(row)
        {
        }
        void OnContact(const Animation::AnimationEvent& event) override;

        const int row;
    };

    class SarnethFireForm final : public SarnethForm
    {
    public:
        SarnethFireForm(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : SarnethForm(owner, skill, actionKey, 21, 60)
        {
        }
    };

    class SarnethIceForm final : public SarnethForm
    {
    public:
        SarnethIceForm(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : SarnethForm(owner, skill, actionKey, 22, 61)
        {
        }
    };

    // Shows nothing of its own.
    class SuicideExplosion final : public Actions::SuicideExplosionAction
    {
    public:
        using SuicideExplosionAction::SuicideExplosionAction;
    };

    class TotemConsumeCorpse final : public Actions::TotemConsumeCorpseAction
    {
    public:
        using TotemConsumeCorpseAction::TotemConsumeCorpseAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        // A copy of this class with every field of the action.
        std::unique_ptr<Actions::TotemConsumeCorpseAction> Clone() const override;
    };

    // A trap laid at the ground (the cast's own work is the spell's default: nothing at contact);
    // the client shows the poison cloud at the owner's exact position.
    class TrapGroundPoison final : public Actions::TrapGroundPoisonAction
    {
    public:
        using TrapGroundPoisonAction::TrapGroundPoisonAction;
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // Random rotation of a corpse effect: r x 6.28318 / 1024 for r below 1024 from the shared generator.
    float RandomCorpseRotation();
}
