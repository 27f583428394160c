/*
 * Samples keyframe tracks and plays them on controls. PlayAnimation copies an animation into an
 * instance and queues it on an animator; the animator's next Update makes it active and advances
 * it each frame until its elapsed time reaches its duration. Key times, duration and elapsed share
 * one animation time scale, while length is the playing time that the duration is stretched or
 * squeezed into. Sampling relies on the tracks having been sorted by the constructor.
 */
#include "ui/controls/animation.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls
{
    namespace
    {
        constexpr float kKeyTolerance = 0.001f;

        template <typename Key>
        void SortByTime(std::vector<Key>& keys)
        {
            // Stable, so keys with equal times keep the order they were given in, and the
            // exact-key search in Sample finds the first of them.
            std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
        }

        template <typename Key>
        float LatestTime(const std::vector<Key>& keys, float latest)
        {
            for (const Key& key : keys)
                latest = std::max(latest, key.time);
            return latest;
        }

        // The keys around x: the index of a key within the tolerance, else of the last key before x
        // and the first after it (size() for none).
        template <typename Key, typename Value, typename Lerp>
        Value Sample(const std::vector<Key>& track, float x, float duration, Value none, Value (*get)(const Key&), Lerp lerp)
        {
            // An unused track yields the neutral value the caller passes: 1 for factors, (0, 0)
            // for the offset.
            if (duration == 0.0f || track.empty() || x < 0.0f)
                return none;
            // Tried before interpolation, so a time within the tolerance of a key gives that key's
            // value unblended.
            for (const Key& key : track)
                if (std::fabs(key.time - x) <= kKeyTolerance)
                    return get(key);
            const Key* before = nullptr;
            const Key* after = nullptr;
            // With the keys in time order, before is overwritten until the last earlier key, while
            // after is set once, at the first later key.
            for (const Key& key : track)
            {
                if (key.time < x)
                    before = &key;
                else if (key.time > x && after == nullptr)
                    after = &key;
            }
            // Applies on both sides of the track: a time past the last key holds the last value,
            // and a time ahead of the first key also gets the last key's value, not the first's.
            if (before == nullptr || after == nullptr)
                return get(track.back());
            // before is strictly earlier than x and after strictly later, so the divisor is
            // positive. With opacity keys 0.25 at 0 and 0.75 at 0.6, x = 0.3 gives a fraction of
            // 0.5 and an opacity of 0.5.
            return lerp(get(*before), get(*after), (x - before->time) / (after->time - before->time));
        }

        float ValueOf(const ValueKey& key) { return key.value; }
        FloatPoint PointOf(const PositionKey& key) { return {key.x, key.y}; }
    }

    Animation::Animation(std::vector<PositionKey> position, std::vector<ValueKey> opacity, std::vector<ValueKey> brightness,
                         std::vector<ValueKey> saturation, std::vector<ValueKey> scale)
        : positionKeys(std::move(position)), opacityKeys(std::move(opacity)), brightnessKeys(std::move(brightness)),
          saturationKeys(std::move(saturation)), scaleKeys(std::move(scale))
    {
        SortByTime(positionKeys);
        SortByTime(opacityKeys);
        SortByTime(brightnessKeys);
        SortByTime(saturationKeys);
        SortByTime(scaleKeys);
        // Starting from 0 gives an animation without keys a duration of 0, which Sample answers
        // with neutral values.
        float latest = LatestTime(positionKeys, 0.0f);
        for (const auto* track : {&opacityKeys, &brightnessKeys, &saturationKeys, &scaleKeys})
            latest = LatestTime(*track, latest);
        // Both start equal, which plays at normal speed; PlayAnimation then replaces length in its
        // own copy.
        duration = latest;
        length = latest;
    }

    float Animation::SampleValue(const std::vector<ValueKey>& track, float x) const
    {
        return Sample(track, x, duration, 1.0f, &ValueOf, [](float a, float b, float t) { return a + (b - a) * t; });
    }

    FloatPoint Animation::SamplePosition(float x) const
    {
        return Sample(positionKeys, x, duration, FloatPoint{0.0f, 0.0f}, &PointOf,
                      [](FloatPoint a, FloatPoint b, float t) { return FloatPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; });
    }

    const Animation& GetBannerPopInAnimation()
    {
        // The empty position, brightness and saturation tracks sample as no offset and 1, so the
        // control stays centred on its anchor while opacity and scale change.
        static const Animation animation({}, {{0.0f, 0.25f}, {0.6f, 0.75f}, {1.0f, 1.0f}, {5.0f, 1.0f}}, {}, {},
                                         {{0.0f, 0.0f}, {0.6f, 1.0f}, {5.0f, 1.0f}});
        return animation;
    }

    void AnimationInstance::Advance(float dt)
    {
        // A copy: the callback may start plays or otherwise touch the animator's vectors.
        const std::function<void()> call = callback;
        Animation& a = animation;
        Element* const controlPointer = target.Get();
        if (controlPointer == nullptr)
        {
            // Marks the play as finished, so that Animator::Update erases it in the same pass.
            a.elapsed = a.duration;
            return;
        }
        // Time advances by duration / length per second: a duration of 5 played over a length of
        // 2.5 moves 0.2 for a dt of 0.1. The last step may overshoot the duration; sampling then
        // holds the last key's value, so the end state is still written. An animation of zero
        // duration skips this block and goes straight to its callback.
        if (a.elapsed < a.duration)
        {
            // A play of no length ends at once rather than dividing by zero.
            a.elapsed = a.length > 0.0f ? a.elapsed + a.duration / a.length * dt : a.duration;
            Element& control = *controlPointer;
            control.SetOpacity(a.SampleValue(a.opacityKeys, a.elapsed));
            control.SetBrightness(a.SampleValue(a.brightnessKeys, a.elapsed));
            control.SetSaturation(a.SampleValue(a.saturationKeys, a.elapsed));
            control.SetScaleFactor(a.SampleValue(a.scaleKeys, a.elapsed), true, true);
            const FloatPoint offset = a.SamplePosition(a.elapsed);
            // Read after SetScaleFactor, since the position below has to match the scale of this
            // frame.
            const float s = control.GetScaleFactor();
            // At scale 0 the control has no size on screen: it keeps its position rather than an infinite one.
            if (s != 0.0f)
            {
                // Solves (position + size / 2) x s = anchor + offset for the position, which keeps
                // the centre in place as the scale changes. With anchor 100, no offset, s = 0.5
                // and width 40, x is 200 - 20 = 180, and (180 + 20) x 0.5 is 100 again.
                const FloatSize size = control.GetSize();
                control.SetPosition((anchor.x + offset.x) / s - size.width * 0.5f, (anchor.y + offset.y) / s - size.height * 0.5f);
            }
        }
        if (a.elapsed >= a.duration && call)
            call();
    }

    void Animator::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // Queued plays join before the advance loop, so they get their first step in this update;
        // one queued by a callback in the loop waits for the next.
        for (AnimationInstance& instance : pending)
            active.push_back(std::move(instance));
        pending.clear();
        // By index: a callback may queue plays (into pending) but never touches the active list.
        // It may delete this animator, which the update walk keeps valid until it ends.
        for (std::size_t i = 0; i < active.size(); ++i)
            active[i].Advance(elapsed);
        // Erasing after the loop keeps its indexes valid, and removing a finished play here is
        // what stops its callback from running again.
        std::erase_if(active, [](const AnimationInstance& instance) { return instance.animation.elapsed >= instance.animation.duration; });
    }

    void Element::PlayAnimation(Animator& animator, const Animation& animation, float length, std::function<void()> callback)
    {
        const FloatSize size = GetSize();
        // The anchor is the control's centre at the time of this call; Advance places the control
        // relative to it, so a later move by other code is overwritten while the play runs.
        AnimationInstance instance{ElementRef(this), {GetPosition().x + size.width * 0.5f, GetPosition().y + size.height * 0.5f}, animation, std::move(callback)};
        instance.animation.length = length;
        animator.AddInstance(std::move(instance));
    }
}
