#pragma once
// The melee skills that hit one enemy per swing ("DoubleStrike", "DualStrike", "GlacialHammer",
// "HeavyStrike", "LightningStrike", "FlickerStrike") and the area swings that hit every enemy in their arc one
// after another ("Cleave", "Sweep").

#include <array>
#include <memory>

#include "actions/melee_action.h"

namespace Actions
{
    class LightningStrikeProjectileAction;

    class StrikeAction : public MeleeAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            DoubleStrike,
            DualStrike,
            GlacialHammer,
            HeavyStrike,
            LightningStrike,
            // Flicker strike's swing is the lightning strike's, without the slash.
            FlickerStrike,
        };
        StrikeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind) : MeleeAction(owner, skill, actionKey), kind(kind) {}

        void Start() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        float GetAttackTimeFactor() override;
        virtual void OnPredictedHit(Game::GameObject& /*target*/) {}
        virtual void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event);
        virtual bool PredictHit(Game::GameObject& target);
        // "LightningStrike": the slash that flies on from the strike; null when it could not be made.
        virtual void CreateProjectileAction(const Animation::AnimationEvent& event);
        // The slash object CreateProjectileAction fills in and launches; a client class may give its own.
        virtual std::unique_ptr<LightningStrikeProjectileAction> MakeSlash(std::uint16_t slashKey);

        void BeginStrike(bool hand, int animationType, float baseSeconds);
        // The first hostile object (line form) met walking from the owner towards the point; none
        // when a layer-1 value below 2 comes first.
        Game::GameObject* SearchLine(Utility::Point towards);
        // 1 when bit 0 of the flags is set (the use happens where the actor stands), else 10.
        std::int32_t GetTolerance() const { return (flags & 1) != 0 ? 1 : 10; }
        std::int32_t GetGap() const;

        Kind kind;
        bool hitApplied = false;
        bool mainHandPredicted = false;
        bool offHandPredicted = false;
    };

    // "FlickerStrike": a strike whose owner teleports next to its target at contact; without a target
    // it picks one of the enemies around it by a rule the server evaluates alike.
    class FlickerStrikeAction : public StrikeAction
    {
    public:
        static constexpr std::int32_t kSearchRadius = 40;
        static constexpr std::size_t kCapacity = 20;
        // Rings searched for a spot beyond this are not (stat 331 is the server's).
        static constexpr std::int64_t kMostRings = 128;

        FlickerStrikeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : StrikeAction(owner, skill, actionKey, Kind::FlickerStrike) {}

        bool CanPerform() override;
        std::int32_t GetRange() override { return GetTarget() != nullptr ? 40 : 255; }
        void OnContact(const Animation::AnimationEvent& event) override;
        virtual void TeleportToTarget();

        // Nothing when there is a target; else one of the first 20 enemies found around the owner.
        void ChooseRandomTarget();
        // Ids of the enemies within 40 (plus their footprint) in sight of the owner, in cell order.
        std::vector<std::uint32_t> FindEnemiesAround() const;
        // The id at (sequence x 1652 + remaining uses x 8364) mod count of the ids sorted ascending.
        static std::uint32_t PickId(std::vector<std::uint32_t> ids, std::uint16_t sequence, std::int32_t remainingUses);
        // The offsets of the ring of half-size k in visiting order for the parity bits of p.
        static std::vector<Utility::Point> RingOrder(std::int32_t k, std::uint8_t p);
        // The first usable spot next to the target at T, or T itself.
        Utility::Point FindTeleportSpot(Utility::Point t);
    };

    class AreaSwingAction : public MeleeAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            Cleave,
            Sweep,
        };
        struct HitRecord
        {
            std::uint32_t objectId = 0;
            float key = 0.0f;
        };

        AreaSwingAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind) : MeleeAction(owner, skill, actionKey), kind(kind) {}

        void Start() override;
        void Update(float seconds) override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void ConsumeUse() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        float GetAttackTimeFactor() override;
        std::int32_t GetRange() override;
        virtual void OnPredictedHit(Game::GameObject& /*target*/, bool /*mainHit*/, bool /*offHit*/) {}
        virtual void ApplyHit(const HitRecord& record) { ApplyPendingResult(static_cast<std::int32_t>(record.objectId), 0); }

        // (stat 216 x 20 + 2000) / 100.
        std::int32_t GetAreaRadius() const;
        std::size_t GetCapacity() const { return kind == Kind::Cleave ? 20 : 30; }
        // Calls visit with every object of the area search (Cleave's only in front of the owner).
        template <typename F>
        void SearchArea(F&& visit);
        void CollectCleave();
        void CollectSweep();

        Kind kind;
        std::uint32_t hitCount = 0;
        std::uint32_t nextHit = 0;
        float elapsed = 0.0f;
        std::array<HitRecord, 30> records{};
    };
}
