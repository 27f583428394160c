#pragma once
// The ClientAnimationController component: names the object's skeleton, mirrors the play state of
// the object's AnimationController onto the skeleton's pose (starts, cross-fades, speed, seeks)
// and keeps the skin matrices that skinned meshes are drawn with.

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "animation/mesh/animated_skeleton.h"
#include "animation/mesh/skeleton_pose.h"
#include "resource/handle.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Animation::Components
{
    class ClientAnimationControllerType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "ClientAnimationController";

        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "skeleton": acquires the skeleton by path, replacing the one held.
        bool SetString(const std::string& name, const std::wstring& value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // Resource::Exception "Skeleton file not specified" without a skeleton; records where the
        // AnimationController is.
        void Validate() override;
        void WriteAsText(std::wostream& out) const override;
        // The skeleton of the type's "ast_table" entry.
        void SetFromRegisterEntry(const std::wstring& skeletonPath);

        const ::Resource::Handle<AnimatedSkeleton>& GetSkeleton() const { return skeleton_; }
        int GetAnimationControllerIndex() const { return animationControllerIndex_; }
        // The skeleton's bones; -1 without a skeleton.
        int PosedBoneCount() const override { return skeleton_ ? int(skeleton_->Bones().size()) : -1; }

    private:
        ::Resource::Handle<AnimatedSkeleton> skeleton_;
        int animationControllerIndex_ = -1;
    };

    class ClientAnimationController : public AnimatedObjectComponent, public AnimationListener
    {
    public:
        static constexpr const char* Name = "ClientAnimationController";

        // Listens to the owner's AnimationController (when it has one).
        ClientAnimationController(AnimatedObject& owner, const ClientAnimationControllerType& type);
        ~ClientAnimationController() override;

        // The first pose: Update(0).
        void Initialise() override;
        // Advances the pose and recomputes the skin matrices.
        void Update(float dt) override;

        void OnAnimationStarted(const PlaybackState& state, bool interrupted) override;
        void OnSpeedChanged(const PlaybackState& state) override;
        void OnAnimationSeek(const PlaybackState& state) override;

        const ClientAnimationControllerType& GetType() const { return *type_; }
        const SkeletonPose& GetPose() const { return *pose_; }
        // The bone's current transform in model space (bind x skin).
        void GetBoneTransform(int bone, Renderer::Matrix4& out) const { out = pose_->GetBoneTransform(bone); }

    private:
        float Rate() const;

        const ClientAnimationControllerType* type_;
        AnimationController* controller_ = nullptr;
        // Holds pointers into itself: built in place, in the component, which never moves.
        std::optional<SkeletonPose> pose_;
    };
}
