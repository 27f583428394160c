#pragma once
// Visuals bound to a buff on the caster: the copy that the cast leaves behind watches the owner's
// Life and shows what it must when the buff goes.

#include <cstdint>
#include <memory>
#include <string_view>

#include "actions/buff_skill_actions.h"

namespace Skills
{
    // "BloodRage": the cast shows row 8 "bloodfrenzy_cast" at the caster; its copy ends with any
    // "blood_rage" removal and shows "bloodfrenzy_exit" only for the buff this cast applied. The
    // action's part is the spell defaults with animation type 17.
    class BloodRage final : public Actions::BuffWatchAction // BloodRageSkill
    {
    public:
        BloodRage(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 17) {}
        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<BloodRage>(*this); }
        std::wstring_view GetBuffId() const override { return L"blood_rage"; }
        void OnContact(const Animation::AnimationEvent& event) override;
        void Activate() override;
        void OnWatchedBuffRemoved(const Game::BuffEntry& entry) override;
        void Update(float seconds) override;

        // The sequence id of the cast whose buff this copy waits for.
        std::uint32_t watchedSequence = 0;
    };
}
