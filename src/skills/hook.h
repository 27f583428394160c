#pragma once
// "MorwickHook" as the client shows it: a chain thrown from the owner ("spellcast_chain_out") and
// drawn back ("spellcast_chain_in"), an impact and a grapple on what it caught ("playerpull_end" as
// the pull ends), and the owner's own held chain hidden while the thrown one is out.

#include <cstdint>
#include <memory>

#include "actions/hook_action.h"

namespace Animation
{
    class AnimatedObject;
    class MeshSegmentVisibility;
}

namespace Skills
{
    // Shows or hides the last nine segments of the first skin mesh: the chain the model holds. A
    // mesh of fewer than nine segments is left as it is.
    void SetHeldChainVisible(Animation::MeshSegmentVisibility& mesh, bool visible);
    // The same on the object's "SkinMesh"; nothing without one.
    void SetHeldChainVisible(Animation::AnimatedObject* object, bool visible);

    class MorwickHook final : public Actions::HookAction // MorwickHookSkill
    {
    public:
        using HookAction::HookAction;
        MorwickHook(const MorwickHook&) = delete;
        MorwickHook& operator=(const MorwickHook&) = delete;
        ~MorwickHook() override;

        void Start() override;
        void HookIn() override;
        void SeekAnimation(float seconds) override;
        void HookArrived() override;
        void OnHookBack() override;
        void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;

        Animation::AnimatedObject* GetChain() const { return chain_.get(); }
        Animation::AnimatedObject* GetGrapple() const { return grapple_.get(); }

    private:
        void ApplyChainSpeed();

        std::shared_ptr<Animation::AnimatedObject> chain_;
        std::shared_ptr<Animation::AnimatedObject> grapple_;
        // The object the grapple went onto; its id, since it may be gone by the end.
        std::uint32_t grappled_ = 0;
    };
}
