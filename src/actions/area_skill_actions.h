#pragma once
// Skills that strike every hostile object in a circle (the novas and the cold snap), the impact
// rains whose whole schedule is drawn when they start (fire storm, the boss's falling rocks), and
// the two skills that take their user away (the lightning warp and the portal escape).

#include <array>
#include <vector>

#include "actions/skill_searches.h"
#include "game/components/life.h"

namespace Actions
{
    // "IceNova": results as the ring, widening two radii a second, reaches each target.
    class IceNovaAction : public BackgroundSkillAction
    {
    public:
        static constexpr std::size_t kCapacity = 30;
        using BackgroundSkillAction::BackgroundSkillAction;
        void Update(float seconds) override;
        void OnContact(const Animation::AnimationEvent& event) override;
        void SkillOnAnimationComplete() override;
        int GetAnimationType() override { return 22; }
        std::int32_t GetAreaRadius() override { return GetRadius(); }
        std::int32_t GetRadius() const { return ScaledRadius(GetStatSource(), 30); }

        std::size_t targetCount = 0;
        std::size_t nextTarget = 0;
        float ringTime = 0.0f;
        std::array<FoundObject, kCapacity> targets{};
    };

    // "ShockNova", "ColdSnap", "TotemEarthquake": every result at contact.
    class NovaAction : public BackgroundSkillAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            ShockNova,
            ColdSnap,
            TotemEarthquake,
        };
        NovaAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind)
            : BackgroundSkillAction(owner, skill, actionKey), kind(kind)
        {
        }
        void SkillStart() override;
        bool SkillCanPerform() override { return kind == Kind::ColdSnap ? CanPerformAtGround() : BackgroundSkillAction::SkillCanPerform(); }
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return kind == Kind::ShockNova ? 23 : kind == Kind::ColdSnap ? 22 : 16; }
        std::int32_t GetAreaRadius() override { return GetRadius(); }
        std::int32_t GetRadius() const;
        Utility::Point GetCentre() const;

        Kind kind;
    };

    struct Impact
    {
        float time = 0.0f;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    // "FireStorm" and the boss's falling rocks: at contact a background copy draws the whole
    // schedule, then releases one use's results per impact as its time (plus a fall delay) comes.
    class ImpactRainAction : public BackgroundSkillAction, public Game::LifeListener
    {
    public:
        enum class Kind : std::uint8_t
        {
            FireStorm,
            BossRocks,
        };
        // Schedules longer than this are cut (a WARN line says so): the duration and interval are
        // the server's.
        static constexpr std::size_t kMostImpacts = 4096;
        // Rejected rock points drawn again before the schedule ends early.
        static constexpr int kMostRetries = 1000;

        ImpactRainAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind)
            : BackgroundSkillAction(owner, skill, actionKey), kind(kind)
        {
        }
        ImpactRainAction(const ImpactRainAction& other);
        ~ImpactRainAction() override;

        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<ImpactRainAction>(*this); }
        void Activate() override;
        void Update(float seconds) override;
        bool SkillCanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return kind == Kind::FireStorm ? 21 : 12; }
        // One impact: the results of one use; client classes show the impact at the point.
        virtual void OnImpact(Utility::Point /*point*/) { ReleaseUseResults(); }
        void OnDeath(Game::Components::Life&, std::uint32_t) override { finished = true; }
        float GetDelay() const { return kind == Kind::FireStorm ? 0.27f : 1.29f; }

        // The fire storm's schedule: impacts every `interval` ms from 0 to `duration` inclusive,
        // spread evenly over the disc of `radius` around the centre by MT19937 seeded with `seed`.
        static std::vector<Impact> FireStormSchedule(std::uint32_t seed, std::uint32_t duration, std::uint32_t interval, std::int32_t radius,
                                                     Utility::Point centre);

        Kind kind;
        std::vector<Impact> schedule;
        std::size_t nextImpact = 0;
        float elapsed = 0.0f;
        bool active = false;
        bool finished = false;
        bool watching = false;

    private:
        void BuildFireStorm();
        void BuildBossRocks();
    };

    // "LightningWarp": the owner travels to the point, arriving after a time that grows with the
    // distance, and strikes around it 0.34 s later.
    class LightningWarpAction : public BackgroundSkillAction
    {
    public:
        using BackgroundSkillAction::BackgroundSkillAction;
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<LightningWarpAction>(*this); }
        void Update(float seconds) override;
        void SkillStart() override;
        bool SkillCanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 23; }
        std::int32_t GetStrikeRadius() const;
        virtual void OnPreArrival(Utility::Point /*point*/) { ReleaseUseResults(); }
        virtual void OnArrival(Utility::Point /*point*/)
        {
            ReleaseUseResults();
            arrivalDelay = 0.34f;
        }
        // Never less than 0.0001 s, so that a travel always arrives.
        virtual void StartTravel(float seconds) { travelTime = std::max(seconds, 0.0001f); }

        float travelTime = 0.0f;
        bool preArrival = false;
        float arrivalDelay = 0.0f;
        bool finished = false;
    };

    // "PortalEscape": a monster turns to its destination, plays its portal and leaves the world.
    class PortalEscapeAction : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        void OnAnimationComplete() override;
        std::int32_t GetRange() override { return 255; }
        bool CanBeReplaced() override { return false; }
    };
}
