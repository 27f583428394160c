#pragma once
// Stand-in for the animated objects of the animation subsystem, as the script commands and the world
// components drive them: an animated-object type with its component names, animations, skinned-mesh
// segments and hull; and an animated object with an animation controller, attachments, segment
// visibility and particle effects. Nothing is drawn or animated: the controller keeps the state the
// commands set and tells its listeners, and a test (or the real subsystem) reports finished animations.

#include <bitset>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "terrain/tile_map.h"

namespace Animation
{
    class AnimatedObject;

    namespace Components
    {
        class AnimationController;
    }

    class AnimationListener
    {
    public:
        virtual ~AnimationListener() = default;
        virtual void OnAnimationStarted(Components::AnimationController&, bool /*playing*/, bool /*flag*/) {}
        virtual void OnSpeedChanged(Components::AnimationController&, bool /*playing*/) {}
        virtual void OnAnimationSeek(Components::AnimationController&, bool /*playing*/) {}
        virtual void OnAnimationEvent(Components::AnimationController&) {}
        virtual void OnAnimationFinished(Components::AnimationController&, int /*animation*/) {}
    };

    // The type of an animated object (.ao).
    struct AnimatedObjectDefinition
    {
        struct Animation
        {
            std::string name;
            std::uint32_t lengthMs = 0;
        };

        std::wstring path;
        // The components of the type in order: "AnimationController", "SkinMesh",
        // "AttachedAnimatedObject", "ParticleEffects", "Hull".
        std::vector<std::string> components;
        std::vector<Animation> animations;
        // Per skinned mesh, its segment names in order.
        std::vector<std::vector<std::wstring>> meshSegments;
        std::shared_ptr<const Terrain::HullShape> hull;

        // -1 when absent.
        int FindComponent(std::string_view name) const;
        // The key of the path: MurmurHash2 (seed 0) over the low byte of each unit.
        std::uint32_t PathHash() const;
    };
    using AnimatedObjectDefinitionHandle = std::shared_ptr<const AnimatedObjectDefinition>;

    namespace Components
    {
        class AnimationController
        {
        public:
            explicit AnimationController(const AnimatedObjectDefinition& type) : type_(&type) {}
            ~AnimationController() { *alive_ = false; }
            AnimationController(const AnimationController&) = delete;
            AnimationController& operator=(const AnimationController&) = delete;

            // Index -1 throws; an index beyond the animations is refused in the same way.
            void PlayAnimation(int index, float speed, bool flag = false);
            void PlayAnimationByName(std::string_view name, float speed);
            void SetCurrentTime(float seconds);
            void UpdateNextEvent() {}
            void Pause();
            // What the animation subsystem reports when the current animation ends.
            void Finish();
            int GetAnimationIndex(std::string_view name) const;
            const AnimatedObjectDefinition& GetType() const { return *type_; }
            bool IsPlaying() const { return currentAnimation >= 0 && speed != 0.0f; }

            int currentAnimation = -1;
            float currentTime = 0.0f;
            float speed = 0.0f;
            float savedSpeed = 0.0f;
            std::vector<AnimationListener*> listeners;
            // Every animation started, in order.
            std::vector<int> played;

        private:
            const AnimatedObjectDefinition* type_;
            // A listener told of a finish may delete the object, and this controller with it.
            std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
        };

        struct Attachment
        {
            std::shared_ptr<AnimatedObject> object;
            std::uint32_t bone = 0;
        };
    }

    class AnimatedObject
    {
    public:
        explicit AnimatedObject(AnimatedObjectDefinitionHandle type);

        const AnimatedObjectDefinition& GetType() const { return *type_; }
        const AnimatedObjectDefinitionHandle& GetTypeHandle() const { return type_; }
        bool HasComponent(std::string_view name) const { return type_->FindComponent(name) >= 0; }
        // Null when the type has no "AnimationController".
        Components::AnimationController* GetController() { return controller_.get(); }
        const std::shared_ptr<const Terrain::HullShape>& GetHull() const { return type_->hull; }

        // "SkinMesh": per mesh, one visibility bit per segment (set = shown).
        std::vector<std::vector<bool>> visibleSegments;
        // Every set handed to SetVisibleSegments, in order.
        std::vector<std::vector<bool>> appliedSegments;
        void SetVisibleSegments(std::size_t mesh, const std::vector<bool>& segments);
        // "ParticleEffects".
        std::size_t particleEffects = 0;
        // "AttachedAnimatedObject", in the order of attaching (the deterministic order the commands walk).
        std::vector<Components::Attachment> attachments;
        std::vector<Components::Attachment> detached;
        // Resolved by the test or the animation subsystem: the type a file names.
        static AnimatedObjectDefinitionHandle (*resolveFile)(const std::wstring& file);
        void AttachObjectFromFile(const std::wstring& file, std::uint32_t bone);

    private:
        AnimatedObjectDefinitionHandle type_;
        std::unique_ptr<Components::AnimationController> controller_;
    };
}
