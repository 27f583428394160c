#pragma once
// The "ParticleEffects" component: particle effects on an animated object's bone groups. Its
// section lists continuous effects, which run as long as the object, and effects timed on
// animations; code starts more on a bone group (effect packs) or between a bone and a world point
// (hit and skill effects). Every set is updated each frame, finished ones are dropped (those of
// hits and timelines kept aside for their effect's next start), and all are drawn through the
// object's AnimatedRender.

#include "animation/animated_object.h"
#include "animation/client/animated_render.h"
#include "animation/components/animation_controller.h"
#include "animation/components/particle_effect_removal.h"
#include "animation/particles/particle_effect.h"

#include <memory>
#include <string>
#include <vector>

namespace Animation::Components
{
    class BoneGroups;

    struct ParticleEffectTimedEvent : AnimationEvent
    {
        int boneGroup = -1;
        int animation = -1;
        ParticleEffectHandle effect;
        // As the section named it, for writing back.
        std::wstring boneGroupName;
    };

    class ParticleEffectsType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "ParticleEffects";
        static constexpr std::uint32_t kEventKind = 2;

        struct ContinuousEffect
        {
            int boneGroup = -1;
            ParticleEffectHandle effect;
            std::wstring boneGroupName;
        };

        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // "continuous_effect" and "animation", and times: "<bone group> <effect path>". Resource
        // exceptions: value + " animation not found when setting particle effects.", "No current
        // animation set", "No bone group with name " + name, and the .pet file's errors.
        bool SetString(const std::string& name, const std::wstring& value) override;
        // Nothing without effects.
        void WriteAsText(std::wostream& out) const override;

        const std::vector<ContinuousEffect>& ContinuousEffects() const { return continuous_; }
        const std::vector<std::unique_ptr<ParticleEffectTimedEvent>>& TimedEffects() const { return timed_; }

    private:
        // Bone group index and effect of "<bone group> <path>".
        void ReadEffectReference(const std::wstring& value, int& group, std::wstring& groupName, ParticleEffectHandle& effect) const;

        std::vector<ContinuousEffect> continuous_;
        std::vector<std::unique_ptr<ParticleEffectTimedEvent>> timed_;
        int currentAnimation_ = -1;
    };

    class ParticleEffects : public AnimatedObjectComponent,
                            public AnimationListener,
                            public ContinuousParticleSets,
                            public ParticleEffectRemoval
    {
    public:
        static constexpr const char* Name = "ParticleEffects";

        ParticleEffects(AnimatedObject& owner, const ParticleEffectsType& type);
        ~ParticleEffects() override;

        void Update(float dt) override;
        // Timed sets of effects with an infinite template stop emitting.
        void OnAnimationStarted(const PlaybackState& state, bool interrupted) override;
        void OnAnimationEvent(const AnimationEvent& event) override;

        // A set on the group's current points; null for a group the object does not have.
        ParticleEffectSet* AddBoneGroupEffect(int boneGroup, const ParticleEffectHandle& effect);
        // A set between the bone's current position and a world point (kept in object space).
        ParticleEffectSet* CreateEffectInstance(int bone, const ParticleEffectHandle& effect, const Renderer::Vector3& worldTarget);
        // The continuous sets and their draw calls go until the component is built again.
        void RemoveEffects() override;

        const std::vector<std::unique_ptr<ParticleEffectSet>>& ContinuousSets() const override { return continuous_; }
        struct TimedSet
        {
            const ParticleEffectTimedEvent* event;
            int boneGroup;
            std::unique_ptr<ParticleEffectSet> set;
        };
        struct BoneGroupSet
        {
            int boneGroup;
            std::unique_ptr<ParticleEffectSet> set;
        };
        struct TargetSet
        {
            Renderer::Vector3 target;
            int bone;
            std::unique_ptr<ParticleEffectSet> set;
        };
        const std::vector<TimedSet>& TimedSets() const { return timed_; }
        const std::vector<BoneGroupSet>& BoneGroupSets() const { return boneGroupSets_; }
        const std::vector<TargetSet>& TargetSets() const { return targetSets_; }
        // The finished sets kept for their effect's next start.
        std::size_t SpareCount() const { return spares_.size(); }

    private:
        int GroupCount() const;
        std::vector<Renderer::Vector3> GroupPoints(int group) const;
        // The group's points into points_, whose room is kept from frame to frame.
        const std::vector<Renderer::Vector3>& FrameGroupPoints(int group);
        Renderer::Vector3 BonePosition(int bone) const;
        Renderer::Matrix4 RenderTransform() const;
        // Updates each set and drops the finished ones (out of the AnimatedRender first).
        template <typename Entry, typename PointsOf>
        void UpdateAndDrop(std::vector<Entry>& entries, float dt, PointsOf&& pointsOf);
        void DropAll();
        // A set of the effect on the points, restarted from the spares when one of the same
        // effect waits there (the caller enters it into the AnimatedRender).
        std::unique_ptr<ParticleEffectSet> StartSet(const ParticleEffectHandle& effect, const std::vector<Renderer::Vector3>& points);
        // A finished set goes to the spares (with its draw calls, in the AnimatedRender) unless
        // they are full.
        void Retire(std::unique_ptr<ParticleEffectSet> set);
        // Spares of the effect made beside a set started when none waited.
        void MakeSpares(const ParticleEffectHandle& effect, const std::vector<Renderer::Vector3>& points);

        const ParticleEffectsType* type_;
        AnimationController* controller_ = nullptr;
        AnimatedRender* render_ = nullptr;
        // Required, so built before this component.
        const BoneGroups* groups_ = nullptr;
        std::vector<std::unique_ptr<ParticleEffectSet>> continuous_;
        std::vector<TimedSet> timed_;
        std::vector<BoneGroupSet> boneGroupSets_;
        std::vector<TargetSet> targetSets_;
        // Reused each frame for the points of one set.
        std::vector<Renderer::Vector3> points_;
        // Finished timed and target sets kept for their effect's next start: hits and skill effects
        // play the same few effects over and over, and making a set allocates its emitters, their
        // particle pools and draw calls. Up to twice as many as once ran together (see MakeSpares),
        // up to the limit.
        // Bone-group sets are not kept: effect packs hold them by address.
        std::vector<std::unique_ptr<ParticleEffectSet>> spares_;

    public:
        static constexpr std::size_t kMostSpareSets = 64;
    };
}
