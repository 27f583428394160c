/*
 * Plays an object's animations one at a time and reports their progress to listeners. The type is
 * filled through SetString and SetBool; Validate then merges the metadata's events into one
 * time-ordered list per animation, which controllers only read. A controller keeps a cursor into
 * the current list and the time of the next stop, so Update needs a single comparison while
 * nothing is due. Listener calls go through Dispatch, which copes with listeners that leave or
 * destroy the controller during a call. Metadata must be set before a default animation is named,
 * and Validate must run before a controller walks the lists.
 */
#include "animation/components/animation_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "resource/exception.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace Animation::Components
{
    // ---- AnimationControllerType ----

    Game::Component* AnimationControllerType::CreateComponent(Game::Object& owner) const
    {
        // The cast is unchecked, so the owner must be an AnimatedObject. The controller keeps a
        // pointer to this type, which therefore has to outlive it.
        return new AnimationController(static_cast<AnimatedObject&>(owner), *this);
    }

    bool AnimationControllerType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "metadata")
        {
            SetMetadata(value);
            return true;
        }
        if (name == "default_animation")
        {
            const std::string animation = Utility::ToNarrowString(value);
            // The name is resolved at once against the metadata held now. With no metadata yet,
            // the index is -1 and even a correct name throws.
            const int index = GetAnimationIndex(animation);
            if (index < 0)
                throw std::runtime_error("Default animation set to invalid value" + animation);
            defaultAnimation_ = index;
            return true;
        }
        return false;
    }

    bool AnimationControllerType::SetBool(const std::string& name, bool value)
    {
        if (name != "randomise_start_position")
            return false;
        randomiseStart_ = value;
        return true;
    }

    void AnimationControllerType::SetMetadata(const std::wstring& path)
    {
        AnimationMetadataHandle metadata = GetAnimationMetadata(path);
        metadata_ = std::move(metadata);
        // The lists only grow here, so that events already filed by AddEvent stay; Validate cuts
        // them to the final count.
        if (events_.size() < metadata_->GetAnimationCount())
            events_.resize(metadata_->GetAnimationCount());
    }

    int AnimationControllerType::GetAnimationIndex(const std::string& name) const
    {
        return metadata_ ? metadata_->FindAnimation(name) : -1;
    }

    void AnimationControllerType::AddEvent(int animation, const AnimationEvent& event)
    {
        // The bound is the number of lists, which SetMetadata creates, so every index is refused
        // until metadata is set.
        if (animation < 0 || static_cast<std::size_t>(animation) >= events_.size())
            throw std::out_of_range("An event was added to an animation the metadata does not have");
        events_[static_cast<std::size_t>(animation)].push_back(&event);
    }

    void AnimationControllerType::Validate()
    {
        if (!metadata_)
            throw ::Resource::Exception(stem_) << L"Metadata file not specified";
        // A metadata set again may have fewer animations: lists past its count are dropped.
        events_.resize(metadata_->GetAnimationCount());
        // Each run appends the metadata's events again, so Validate should run once per type; a
        // second run would make them fire twice.
        for (std::size_t i = 0; i < metadata_->GetAnimationCount(); ++i)
        {
            std::vector<const AnimationEvent*>& list = events_[i];
            for (const MetadataEvent& event : metadata_->GetAnimation(i).events)
                list.push_back(&event);
            // The cursor and UpdateNextEvent both rely on ascending times. At equal times, events
            // from AddEvent come before the metadata's, because they were already in the list.
            std::stable_sort(list.begin(), list.end(), [](const AnimationEvent* a, const AnimationEvent* b) { return a->time < b->time; });
        }
    }

    void AnimationControllerType::WriteAsText(std::wostream& out) const
    {
        out << L"AnimationController\r\n{\r\n";
        out << L"\tmetadata = \"" << (metadata_ ? metadata_->Path() : std::wstring()) << L"\"\r\n";
        // An index of 0 or more was found in metadata, so metadata_ is set here. The random start
        // is written only with a default animation, since Initialise ignores it otherwise.
        if (defaultAnimation_ >= 0)
        {
            out << L"\tdefault_animation = \"" << Utility::ToWideString(metadata_->GetAnimation(static_cast<std::size_t>(defaultAnimation_)).name) << L"\"\r\n";
            if (randomiseStart_)
                out << L"\trandomise_start_position = true\r\n";
        }
        out << L"}\r\n";
    }

    float AnimationControllerType::GetAnimationLength(int animation) const
    {
        if (animation < 0 || !metadata_)
            return 0.0f;
        return metadata_->GetAnimation(static_cast<std::size_t>(animation)).endEvent.time;
    }

    bool AnimationControllerType::IsLooping(int animation) const
    {
        return animation >= 0 && metadata_ && metadata_->GetAnimation(static_cast<std::size_t>(animation)).loops;
    }

    // ---- AnimationController ----

    AnimationController::AnimationController(AnimatedObject& owner, const AnimationControllerType& type)
        : AnimatedObjectComponent(owner), type_(&type), alive_(std::allocate_shared<bool>(Utility::RecycledAllocator<bool>(), true))
    {
    }

    // A Dispatch further up the stack may hold a copy of this flag, and it is all that Dispatch
    // can still read once the members are gone.
    AnimationController::~AnimationController()
    {
        *alive_ = false;
    }

    template <typename F>
    bool AnimationController::Dispatch(F&& f)
    {
        // The local copy keeps the flag itself alive when a listener destroys the controller,
        // where alive_ would be gone.
        const std::shared_ptr<bool> alive = alive_;
        struct Depth
        {
            AnimationController& controller;
            const std::shared_ptr<bool>& alive;
            // Being a destructor, this also runs when a listener throws, so the depth count stays
            // balanced.
            ~Depth()
            {
                if (!*alive)
                    return;
                // Only the outermost dispatch compacts. If an inner one dropped A from A, B, C
                // while an outer loop stood at index 1, C would move to index 1 and the outer loop
                // would skip it.
                if (--controller.dispatching_ == 0 && controller.removedWhileDispatching_)
                {
                    auto& listeners = controller.listeners_;
                    listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
                    controller.removedWhileDispatching_ = false;
                }
            }
        };
        ++dispatching_;
        Depth depth{*this, alive};
        // Index and size are read afresh on each turn because AddListener may reallocate the list.
        // A listener added during the pass is appended and so is still called in it.
        for (std::size_t i = 0; i < listeners_.size(); ++i)
        {
            if (AnimationListener* listener = listeners_[i])
            {
                f(*listener);
                if (!*alive)
                    return false;
            }
        }
        return true;
    }

    void AnimationController::RemoveListener(AnimationListener* listener)
    {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        // Slots emptied during a dispatch are null, so a null argument could match one of them; it
        // is turned away here.
        if (it == listeners_.end() || listener == nullptr)
            return;
        if (dispatching_ > 0)
        {
            *it = nullptr;
            removedWhileDispatching_ = true;
        }
        else
            listeners_.erase(it);
    }

    void AnimationController::Initialise()
    {
        if (type_->GetDefaultAnimation() < 0)
            return;
        PlayAnimation(type_->GetDefaultAnimation(), 1.0f, false);
        if (type_->GetRandomiseStart())
        {
            const std::uint32_t r = Utility::RandomBelow(256);
            const std::uint32_t lengthMs = type_->GetMetadata()->GetAnimation(static_cast<std::size_t>(state_.animation)).lengthMs;
            // The draw becomes a fraction of the length: r = 128 with lengthMs = 2000 gives 0.5 x
            // 2.0, a start at 1.0 s. A draw below 256 keeps the start short of the end.
            const double length = static_cast<double>(static_cast<float>(lengthMs) * 0.001f);
            SetCurrentTime(static_cast<float>((static_cast<double>(r) / 256.0) * length));
        }
    }

    void AnimationController::PlayAnimation(int index, float speed, bool interrupted)
    {
        // The check comes before any assignment, so a refused index leaves the running animation
        // as it was.
        if (index < 0 || !type_->GetMetadata() || static_cast<std::size_t>(index) >= type_->GetMetadata()->GetAnimationCount())
            throw std::runtime_error("Trying to play an animation that doesn't exist or otherwise has an invalid index");
        interrupted = interrupted || state_.animation != -1;
        state_.animation = index;
        state_.time = 0.0f;
        state_.speed = speed;
        // Setting the cursor to the end makes AdvanceEventCursor wrap it to 0 and load the first
        // stop. With no events, 0 is also the end, and the stop is the animation's length.
        state_.cursor = static_cast<int>(type_->GetEvents(index).size());
        AdvanceEventCursor();
        Dispatch([&](AnimationListener& listener) { listener.OnAnimationStarted(state_, interrupted); });
    }

    void AnimationController::PlayAnimationByName(const std::string& name, float speed)
    {
        // An unknown name becomes -1, which PlayAnimation refuses by throwing.
        PlayAnimation(FindAnimation(name), speed, false);
    }

    void AnimationController::AdvanceEventCursor()
    {
        const auto& events = type_->GetEvents(state_.animation);
        const int length = static_cast<int>(events.size());
        // The cursor runs from 0 to the event count, the last value meaning the end. With events
        // at 0.2 and 0.7 and a length of 1.0, the stops are 0.2, 0.7, 1.0 and then 0.2 again.
        state_.cursor = state_.cursor == length ? 0 : state_.cursor + 1;
        state_.nextTime = state_.cursor == length ? type_->GetAnimationLength(state_.animation) : events[static_cast<std::size_t>(state_.cursor)]->time;
    }

    void AnimationController::UpdateNextEvent()
    {
        const auto& events = type_->GetEvents(state_.animation);
        const float t = state_.time;
        // Events before t are passed over without firing. One exactly at t is still ahead and
        // fires once the time moves beyond it.
        auto it = std::find_if(events.begin(), events.end(), [t](const AnimationEvent* e) { return !(e->time < t); });
        state_.cursor = static_cast<int>(it - events.begin());
        state_.nextTime = it == events.end() ? type_->GetAnimationLength(state_.animation) : (*it)->time;
    }

    void AnimationController::SetCurrentTime(float seconds)
    {
        if (state_.animation == -1)
            return;
        // The time is not clamped. Past the end, the cursor lands on the end and the next Update
        // wraps or finishes the animation.
        state_.time = seconds;
        UpdateNextEvent();
        Dispatch([&](AnimationListener& listener) { listener.OnAnimationSeek(state_); });
    }

    float AnimationController::GetCurrentAnimationLength() const
    {
        return type_->GetAnimationLength(state_.animation);
    }

    void AnimationController::SetRate(float rate)
    {
        // PlayAnimation sets the speed but not the rate, so a rate carries over to later
        // animations until it is set again.
        state_.rate = rate;
        Dispatch([&](AnimationListener& listener) { listener.OnSpeedChanged(state_); });
    }

    void AnimationController::Pause()
    {
        // The speed must be saved before it is cleared. Pause and Resume go in pairs, as a second
        // Pause in a row would save the 0 left by the first.
        state_.savedSpeed = state_.speed;
        state_.speed = 0.0f;
        Dispatch([&](AnimationListener& listener) { listener.OnSpeedChanged(state_); });
    }

    void AnimationController::SetSpeed(float speed)
    {
        state_.speed = speed;
        Dispatch([&](AnimationListener& listener) { listener.OnSpeedChanged(state_); });
    }

    void AnimationController::Resume()
    {
        state_.speed = state_.savedSpeed;
        Dispatch([&](AnimationListener& listener) { listener.OnSpeedChanged(state_); });
    }

    void AnimationController::Update(float dt)
    {
        if (state_.animation == -1)
            return;
        const float time = SteppedTime(dt);
        if (!std::isfinite(time))
        {
            const float step = state_.rate * state_.speed;
            // A rate from the server or a duration of 0 can make the step infinite or not a
            // number, which no comparison would ever end: a looping animation stands still, a
            // one-shot one runs to its end (its events fire and it finishes).
            if (!warnedNonFiniteStep_)
            {
                warnedNonFiniteStep_ = true;
                LOG_WARN(L"Animation " << state_.animation << L" of " << GetAnimatedObject().GetPath() << L" was stepped by " << step << L" x "
                                       << dt << L" s from " << state_.time << L" s; "
                                       << (type_->IsLooping(state_.animation) ? L"it stands still" : L"it runs to its end"));
            }
            // The loop below reacts only to a time strictly above nextTime, so a one-shot
            // animation is put one float step past its end; exactly at the end it would not
            // finish.
            if (type_->IsLooping(state_.animation))
                state_.time = std::isfinite(state_.time) ? state_.time : 0.0f;
            else
                state_.time = std::nextafter(std::max(type_->GetAnimationLength(state_.animation), std::isfinite(state_.time) ? state_.time : 0.0f),
                                             std::numeric_limits<float>::infinity());
        }
        else
            state_.time = time;
        // A looping animation of length 0 would wrap for ever: it wraps at most once per update.
        // Longer ones wrap pass by pass, firing each pass's events, for a few passes; the rest of a
        // step longer than that (or one so large that taking a length off no longer lowers it) is
        // wrapped at once, and only the last pass's events fire.
        constexpr int kPassesFiredInFull = 8;
        int passes = 0;
        bool wrapped = false;
        // Each turn handles one stop, either an event or the end, so a long step fires everything
        // it passed in time order.
        while (state_.time > state_.nextTime)
        {
            const auto& events = type_->GetEvents(state_.animation);
            if (state_.cursor == static_cast<int>(events.size()))
            {
                if (type_->IsLooping(state_.animation))
                {
                    const float length = type_->GetAnimationLength(state_.animation);
                    if (length <= 0.0f)
                    {
                        // Taking off a length of 0 leaves the time unchanged, so the second
                        // arrival at the end has to leave the loop. The cursor stays at the end
                        // for the next update.
                        if (wrapped)
                            break;
                        wrapped = true;
                    }
                    const float next = state_.time - length;
                    // With a length of 1.0, a time of 20.25 is lowered by eight full passes to
                    // 12.25, and the ninth wrap takes the remainder, 0.25.
                    if (length > 0.0f && (++passes > kPassesFiredInFull || !(next < state_.time)))
                        state_.time = std::fmod(state_.time, length);
                    else
                        state_.time = next;
                    AdvanceEventCursor();
                }
                else
                {
                    const int old = state_.animation;
                    // The state is cleared before listeners hear of it, so an animation started
                    // from OnAnimationFinished does not count as interrupting this one.
                    state_.animation = -1;
                    state_.speed = 0.0f;
                    AnimationController& self = *this;
                    if (!Dispatch([&](AnimationListener& listener) { listener.OnAnimationFinished(self, old); }))
                        return;
                    // With nothing new started, the animation is -1 and the update is over. A
                    // different animation begins at time 0 and takes no share of this step.
                    if (state_.animation != old)
                        return;
                }
            }
            else
            {
                const int old = state_.animation;
                const AnimationEvent& event = *events[static_cast<std::size_t>(state_.cursor)];
                if (!Dispatch([&](AnimationListener& listener) { listener.OnAnimationEvent(event); }))
                    return;
                // If a listener switched animations, the cursor already belongs to the new list,
                // and advancing it would skip that list's first stop.
                if (state_.animation != old)
                    return;
                AdvanceEventCursor();
            }
        }
    }
}
