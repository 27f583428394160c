/*
 * Parses sound cues for animations and plays them at the moving position of the object. SetString
 * builds the events and gives them to the controller, which calls back into each SoundEvents
 * component as a listener. One-shot cues are simply started, while looping cues take an entry in
 * loops_, where index -1 marks a free entry. Update keeps position_ in step with the render
 * transform, and the start of an animation stops the loops and empties the list.
 */
#include "animation/effects/sound_events.h"

#include "animation/client/animated_render.h"
#include "animation/effects/component_support.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/random.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

namespace Animation::Components
{
    // Picks one of n evenly spaced values, about 1/1024 apart whatever the width of the range. For
    // 0.5 to 1.0, steps is 512.5 and n is 512, so the results run from 0.5 to 0.5 + 0.5 * 511 /
    // 512, and b itself is not among the choices.
    float RandomInRange(float a, float b)
    {
        // Written as a negated comparison so that a NaN bound also ends here, as does a reversed
        // range.
        if (!(b > a))
            return a;
        const double steps = double(b - a) * 1024.0 + 0.5;
        // A range narrower than about 0.0005 gives no whole step; returning here keeps n from
        // being zero in the division below.
        if (!(steps >= 1.0))
            return a;
        // Converting a double too large for the integer type is undefined, so the count is capped
        // first.
        const std::uint32_t n = steps >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(steps);
        return a + (b - a) * float(Utility::RandomBelow(n)) / float(n);
    }

    Game::Component* SoundEventsType::CreateComponent(Game::Object& owner) const
    {
        return new SoundEvents(static_cast<AnimatedObject&>(owner), *this);
    }

    bool SoundEventsType::SetString(const std::string& name, const std::wstring& value)
    {
        const std::optional<TimelineLine> line = ReadTimelineLine(GetOwnerType(), currentAnimation_, name, value, L" animation not found when setting sound event.");
        if (!line)
            return false;
        if (line->animation)
            return true;
        const std::optional<float> time = line->time;
        std::wistringstream in(value);
        std::wstring file;
        // Everything before the first @ is the file name. Without an @ the whole value is the name
        // and all the numbers below take their defaults.
        if (!std::getline(in, file, L'@') || file.empty())
            throw ::Resource::Exception() << L" unable to read sound filename.";
        auto event = std::make_unique<SoundEvent>();
        event->kind = kEventKind;
        event->time = *time;
        event->animation = currentAnimation_;
        // Looping is decided by the file name alone: it must end in the nine characters
        // ".loop.ogg".
        event->loop = file.size() >= 9 && file.compare(file.size() - 9, 9, L".loop.ogg") == 0;
        // Each number takes its default once a read fails, and every read after it fails too.
        float volume = 1.0f;
        unsigned priority = 1;
        float variance = 0.0f, down = 0.0f, up = 0.0f;
        if (!(in >> volume))
            volume = 1.0f;
        if (!(in >> priority))
            priority = 1;
        if (!(in >> variance))
            variance = 0.0f;
        // The two pitch values stand or fall together: "0.8 2 0.1 0.05" has no last number, so
        // both become 0 while the first three are kept.
        if (!(in >> down >> up))
            down = up = 0.0f;
        event->volume = volume;
        // Only the low eight bits are kept and they may read as negative: 200 is stored as -56,
        // and WriteAsText casts back to unsigned to print 200 again.
        event->priority = std::int8_t(std::uint8_t(priority));
        event->volumeVariance = variance;
        event->pitchDown = down;
        event->pitchUp = up;
        Audio::GetSoundGroup(event->group, file + L"SG");
        events_.push_back(std::move(event));
        if (auto* controller = FindComponentType<AnimationControllerType>(GetOwnerType()))
            controller->AddEvent(currentAnimation_, *events_.back());
        return true;
    }

    void SoundEventsType::WriteAsText(std::wostream& out) const
    {
        if (events_.empty())
            return;
        out << L"SoundEvents\r\n{\r\n";
        int last = -1;
        for (const auto& e : events_)
        {
            WriteAnimationLine(out, GetOwnerType(), e->animation, last);
            std::wstring path = e->group ? e->group->Path() : std::wstring();
            // Drops the "SG" that SetString appended to the file name, so the written line can be
            // read back.
            path.resize(path.size() >= 2 ? path.size() - 2 : 0);
            out << L"\t\t" << e->time << L" = \"" << path << L'@' << e->volume << L' ' << unsigned(std::uint8_t(e->priority)) << L' '
                << e->volumeVariance << L' ' << e->pitchDown << L' ' << e->pitchUp << L"\"\r\n";
        }
        out << L"}\r\n";
    }

    SoundEvents::SoundEvents(AnimatedObject& owner, const SoundEventsType& type) : AnimatedObjectComponent(owner), type_(&type)
    {
        try
        {
            position_.system = &Audio::SoundSystem::GetInstance();
        }
        catch (const std::exception& e)
        {
            // No sound system: the object stays silent.
            LOG_WARN(L"Sound events of " << owner.GetPath() << L" stay silent: " << e.what());
        }
        controller_ = owner.GetComponent<AnimationController>();
        if (controller_)
            controller_->AddListener(this);
    }

    SoundEvents::~SoundEvents()
    {
        if (controller_)
            controller_->RemoveListener(this);
        loops_.clear();
        position_.StopSounds();
    }

    void SoundEvents::Initialise() { render_ = GetAnimatedObject().GetComponent<AnimatedRender>(); }

    void SoundEvents::Update(float dt)
    {
        // Rejects a zero, negative or NaN time step, since the velocity below divides by dt.
        if (!(dt > 0.0f) || !render_)
            return;
        const auto& m = render_->GetTransform();
        const float x = 0.01f * m[12], y = 0.01f * m[13], z = -0.01f * m[14];
        // The velocities need the previous position, so they are worked out before it is
        // overwritten. With the old x at 0.9, m[12] at 100 and dt at 0.1, the new x is 1.0 and the
        // velocity is 1.0.
        position_.velocityX = (x - position_.x) / dt;
        position_.velocityY = (y - position_.y) / dt;
        position_.velocityZ = (z - position_.z) / dt;
        position_.x = x;
        position_.y = y;
        position_.z = z;
    }

    // Frees the entries but keeps them in the vector with their event pointers, so an entry counts
    // as playing only while its index is not -1.
    void SoundEvents::StopLoops()
    {
        for (Loop& loop : loops_)
        {
            if (loop.index != -1 && position_.system)
                position_.system->StopSource(loop.index);
            loop.index = -1;
        }
    }

    void SoundEvents::OnAnimationStarted(const PlaybackState&, bool)
    {
        for (Loop& loop : loops_)
            loop.event = nullptr;
        // Sources must stop before the entries go, because the pool still holds the addresses of
        // their indices.
        StopLoops();
        loops_.clear();
    }

    void SoundEvents::OnAnimationEvent(const AnimationEvent& base)
    {
        if (base.kind != SoundEventsType::kEventKind)
            return;
        const auto& e = static_cast<const SoundEvent&>(base);
        // Both draws are made before the checks below, so the use of random numbers does not
        // depend on a sound system being present. A pitchDown of 0.1 and pitchUp of 0.2 give a
        // pitch from 0.9 up to 1.2.
        const float volume = RandomInRange(e.volume - e.volumeVariance, e.volume + e.volumeVariance);
        const float pitch = RandomInRange(1.0f - e.pitchDown, 1.0f + e.pitchUp);
        if (!position_.system || !e.group)
            return;
        if (!e.loop)
        {
            position_.system->PlaySoundGroupAt(context, e.group->Definition(), position_, e.priority, volume, pitch);
            return;
        }
        // A cue that is passed again while its loop is still playing must not start a second copy.
        for (const Loop& loop : loops_)
            if (loop.event == &e && loop.index != -1)
                return;
        Loop* free = nullptr;
        for (Loop& loop : loops_)
            if (loop.index == -1)
            {
                free = &loop;
                break;
            }
        // The first loop finds an empty list and grows it to three entries. With three different
        // loops playing, a fourth stops them all, grows the list to six and takes the first entry.
        if (!free)
        {
            StopLoops();
            loops_.resize(loops_.size() + 3);
            free = &loops_.front();
        }
        free->event = &e;
        position_.system->PlaySoundGroupLoopingAt(context, e.group->Definition(), position_, &free->index, e.priority, volume);
    }

    // Plays at the object's position with the current context, without the volume and pitch
    // variation that timeline events get.
    void SoundEvents::PlaySoundGroup(const ::Resource::Handle<Audio::SoundGroup>& group, std::int32_t priority)
    {
        if (position_.system && group)
            position_.system->PlaySoundGroupAt(context, group->Definition(), position_, priority, 1.0f, 1.0f);
    }
}

namespace Audio
{
    void PlaySoundAtObject(Animation::Components::SoundEvents& component, const ::Resource::Handle<SoundBuffer>& buffer)
    {
        if (Audio::SoundPosition& position = component.Position(); position.system)
            position.system->PlayAt(buffer, position, 2, 1.0f, 1.0f);
    }
}
