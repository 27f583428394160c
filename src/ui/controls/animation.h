#pragma once
// Keyframed animations of a control's opacity, brightness, saturation, scale factor and centre
// offset. An animation is a value built once; playing it copies it into an instance that an
// animator frame in the same tree advances every frame, writing the sampled values into the
// control and calling the play's completion callback once when it ends.

#include "ui/controls/standard/frame.h"

#include <functional>
#include <vector>

namespace UI::Controls
{
    struct PositionKey
    {
        float time = 0.0f;
        float x = 0.0f, y = 0.0f;
    };

    struct ValueKey
    {
        float time = 0.0f;
        float value = 0.0f;
    };

    class Animation
    {
    public:
        Animation() = default;
        // Copies and stably sorts each track by time; duration and length become the latest key time.
        Animation(std::vector<PositionKey> position, std::vector<ValueKey> opacity, std::vector<ValueKey> brightness,
                  std::vector<ValueKey> saturation, std::vector<ValueKey> scale);

        // A track at animation time x: 1 (or (0, 0)) for an empty track, a zero duration or x below 0;
        // a key within 0.001 of x; the last key's value outside the keys; otherwise linear between
        // the neighbouring keys.
        float SampleValue(const std::vector<ValueKey>& track, float x) const;
        FloatPoint SamplePosition(float x) const;

        std::vector<PositionKey> positionKeys;
        std::vector<ValueKey> opacityKeys;
        std::vector<ValueKey> brightnessKeys;
        std::vector<ValueKey> saturationKeys;
        std::vector<ValueKey> scaleKeys;
        float duration = 0.0f;
        float length = 0.0f;
        float elapsed = 0.0f;
    };

    // The banner pop-in: grows from nothing while its opacity rises from 0.25, then holds.
    const Animation& GetBannerPopInAnimation();

    struct AnimationInstance
    {
        // Null once the control is destroyed: the play then ends without its callback.
        ElementRef target;
        FloatPoint anchor;
        Animation animation;
        std::function<void()> callback;

        // Moves the play on by dt seconds and writes its values into the target.
        void Advance(float dt);
    };

    class Animator : public Standard::Frame
    {
    public:
        Animator() = default;
        ~Animator() override = default;
        Element* Clone() const override { return new Animator(*this); }

        void Update(float totalTime, float elapsed) override;
        // Queued here; the play starts at the next update.
        void AddInstance(AnimationInstance instance) { pending.push_back(std::move(instance)); }

        std::size_t GetActiveCount() const { return active.size(); }
        std::size_t GetPendingCount() const { return pending.size(); }

    protected:
        // A copy plays nothing: instances point at the source tree's controls.
        Animator(const Animator& other) : Frame(other) {}

    private:
        std::vector<AnimationInstance> active;
        std::vector<AnimationInstance> pending;
    };
}
