#pragma once
// The melee skills that carry their owner along: the leap slam, which jumps to the target point and
// strikes around the landing spot, and the blade flurry, which dashes a short line and shows its
// results on every enemy it passes. Both are timed by the "leave_ground" and "hit_ground" events of
// their animations.

#include <array>
#include <cstdint>

#include "actions/melee_action.h"

namespace Animation
{
    struct MetadataEvent;
}

namespace Actions
{
    // The time of the first event with the id after `from` in its animation's list and of the list's
    // closing entry after it; false when the list has no such event after `from`.
    bool FindLaterEvent(const Animation::AnimationEvent& from, std::uint16_t id, float& eventTime, float& closingTime);

    class LeapSlamAction : public MeleeAction
    {
    public:
        using MeleeAction::MeleeAction;

        void Start() override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        std::int32_t GetRange() override { return remainingUses == useCount ? 70 : StatOf(GetStatSource(), 333); }
        std::int32_t GetPathingMode(std::int32_t) override { return GetOwnerSize(*owner) + 1; }
        bool CanBeReplaced() override { return !airborne; }
        void ConsumeUse() override
        {
            airborne = false;
            CountedAction::ConsumeUse();
        }
        virtual void StartLeap();
        virtual void Land();
        // Each enemy the landing strikes; the client class shows it.
        virtual void HitLandingTarget(Game::GameObject& /*target*/) {}

        // Whether the owner may land at the point: room in layer 0 and no object there other than
        // an enemy (chests block unless `chestsBlock` is false).
        bool IsLandingSpotFree(Utility::Point spot, bool chestsBlock) const;

        float flightTime = 0.0f;
        bool airborne = false;
    };

    class BladeFlurryAction : public MeleeAction
    {
    public:
        static constexpr std::size_t kCapacity = 20;
        struct Entry
        {
            std::uint32_t objectId = 0;
            std::uint32_t squaredDistance = 0;
        };

        using MeleeAction::MeleeAction;

        void Start() override;
        void Update(float seconds) override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        std::int32_t GetRange() override { return StatOf(GetStatSource(), 901) != 0 ? 30 : 120; }
        std::int32_t GetPathingMode(std::int32_t) override { return GetOwnerSize(*owner) + 1; }
        void ConsumeUse() override
        {
            entryCount = 0;
            cursor = 0;
            CountedAction::ConsumeUse();
        }
        // Each listed enemy whose hit roll succeeds, at the start; the client class shows it.
        virtual void HitDashTarget(Game::GameObject& /*target*/, bool /*hand*/) {}
        // An entry the owner has passed; the client class applies its result.
        virtual void ReleaseDashEntry(const Entry& /*entry*/) {}

        std::int32_t entryCount = 0;
        std::int32_t cursor = 0;
        Utility::Point dashStart{0, 0};
        std::array<Entry, kCapacity> entries{};
        bool dashing = false;
        float dashLength = 0.0f;

    private:
        void CollectTargets();
    };
}
