/*
 * Runs a dance as two objects: the action itself, and a registered copy that outlasts it. Start
 * makes the copy and lets it listen to the owner; the callbacks only set done, and the copy's next
 * Update turns that into a removal request.
 */
#include "skills/dance.h"

#include "game/components/animated.h"
#include "game/game_object.h"

namespace Skills
{
    // The listening flags and the controller pointer keep their defaults, so the copy's destructor
    // never removes a registration made by the source.
    Dance::Dance(const Dance& other) : DanceAction(other), Game::AnimatedListener(), Animation::AnimationListener(), done(other.done) {}

    Dance::~Dance()
    {
        Game::GameObject* self = owner != nullptr ? owner->object : nullptr;
        auto* animated = self != nullptr ? self->GetAnimated() : nullptr;
        if (listeningToController && controller_ != nullptr)
            controller_->RemoveListener(this);
        if (listeningToAnimated && animated != nullptr)
            animated->RemoveListener(this);
    }

    void Dance::Start()
    {
        // Comes before the copy listens, because the copy takes any animation start it hears as
        // its end.
        DanceAction::Start();
        auto copy = std::make_unique<Dance>(*this);
        copy->subId = 1;
        copy->registered = 1;
        // The listeners store the copy's address, which stays the same when the unique_ptr is
        // moved below.
        copy->Listen();
        GetActor().RegisterAction(std::move(copy));
    }

    void Dance::Listen()
    {
        auto* animated = GetOwnerObject().GetAnimated();
        if (animated == nullptr)
        {
            // Nothing to watch: nothing will ever end the copy.
            done = true;
            return;
        }
        animated->AddListener(this);
        listeningToAnimated = true;
        if ((controller_ = animated->GetController()) != nullptr)
        {
            controller_->AddListener(this);
            listeningToController = true;
        }
    }

    void Dance::Update(float seconds)
    {
        // Only the original, with registered at 0, runs the base update; the copy just waits for
        // done.
        if (registered == 0)
        {
            DanceAction::Update(seconds);
            return;
        }
        if (done)
            removeRequested = true;
    }

    void Dance::OnAnimationStarted(const Animation::PlaybackState& /*state*/, bool /*interrupted*/) { done = true; }

    void Dance::OnAnimatedObjectRemoved(Game::Components::Animated& /*animated*/)
    {
        // Its controller goes with it.
        if (listeningToController && controller_ != nullptr)
            controller_->RemoveListener(this);
        // Cleared with the pointer so that the destructor does not touch the old controller.
        // listeningToAnimated stays set, as that registration still has to be removed.
        listeningToController = false;
        controller_ = nullptr;
        done = true;
    }
}
