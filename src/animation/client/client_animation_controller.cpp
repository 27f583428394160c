/*
 * Ties an object's animation playback to a skeleton pose. The type holds the skeleton handle, set
 * from a section string or a register entry; the component builds its pose from that skeleton and
 * registers as a listener of the owner's AnimationController. From then on, starts, speed changes
 * and seeks arrive as callbacks that alter the pose's playback, while Update moves time on and
 * recomputes the result.
 */
#include "animation/client/client_animation_controller.h"

#include "animation/animated_object_register.h"
#include "resource/exception.h"

#include <ostream>

namespace Animation::Components
{
    Game::Component* ClientAnimationControllerType::CreateComponent(Game::Object& owner) const
    {
        return new ClientAnimationController(static_cast<AnimatedObject&>(owner), *this);
    }

    bool ClientAnimationControllerType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "skeleton")
            return false;
        SetFromRegisterEntry(value);
        return true;
    }

    void ClientAnimationControllerType::SetFromRegisterEntry(const std::wstring& skeletonPath)
    {
        // Acquired first, so that a failure keeps the skeleton held before.
        ::Resource::Handle<AnimatedSkeleton> skeleton = Animation::GetSkeleton(skeletonPath);
        skeleton_ = std::move(skeleton);
    }

    void ClientAnimationControllerType::AddRequiredComponents(std::vector<std::string>& names) const { names.push_back(AnimationController::Name); }

    void ClientAnimationControllerType::Validate()
    {
        if (!skeleton_)
            throw ::Resource::Exception() << L"Skeleton file not specified";
        animationControllerIndex_ = GetOwnerType().FindComponent(AnimationController::Name);
    }

    void ClientAnimationControllerType::WriteAsText(std::wostream& out) const
    {
        out << L"ClientAnimationController\r\n{\r\n\tskeleton = \"" << (skeleton_ ? skeleton_->Path() : std::wstring()) << L"\"\r\n}\r\n";
    }

    ClientAnimationController::ClientAnimationController(AnimatedObject& owner, const ClientAnimationControllerType& type)
        : AnimatedObjectComponent(owner), type_(&type)
    {
        if (!type.GetSkeleton())
            throw ::Resource::Exception(owner.GetPath()) << L"Skeleton file not specified";
        // Built before AddListener: if this throws, the destructor does not run, so nothing would
        // take a dead listener out of the controller.
        pose_.emplace(*type.GetSkeleton());
        controller_ = owner.GetComponent<AnimationController>();
        if (controller_)
            controller_->AddListener(this);
    }

    ClientAnimationController::~ClientAnimationController()
    {
        // The controller comes before this component, so it is destroyed after it.
        if (controller_)
            controller_->RemoveListener(this);
    }

    void ClientAnimationController::Initialise() { Update(0.0f); }

    // dt goes in unscaled, because the controller's rate is already part of the speed given to the
    // pose.
    void ClientAnimationController::Update(float dt) { pose_->Update(double(dt)); }

    float ClientAnimationController::Rate() const { return controller_ ? controller_->GetRate() : 1.0f; }

    void ClientAnimationController::OnAnimationStarted(const PlaybackState& state, bool interrupted)
    {
        // The pose gets one combined speed: a state speed of 2 at a controller rate of 0.5 plays
        // at 1. OnSpeedChanged forms the same product.
        pose_->Start(state.animation, state.speed * Rate(), interrupted);
    }

    void ClientAnimationController::OnSpeedChanged(const PlaybackState& state) { pose_->SetSpeed(state.speed * Rate()); }

    void ClientAnimationController::OnAnimationSeek(const PlaybackState& state) { pose_->Seek(double(state.time)); }
}
