#pragma once
// What the timeline components share: finding a sibling component type, reading a time key, and
// writing the "animation = " lines of a section.

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"

#include <optional>
#include <ostream>
#include <string>

namespace Animation::Components
{
    // The component type of that name in the owner type, or null.
    template <typename T>
    T* FindComponentType(const Game::ObjectType& owner)
    {
        const int index = owner.FindComponent(T::Name);
        return index < 0 ? nullptr : dynamic_cast<T*>(&owner.GetComponentType(std::size_t(index)));
    }

    // A key read as "%f" reads: none when nothing converts. A time that converts to a value that
    // is not finite cannot be placed on a timeline: Resource::Exception "Invalid event time " + key.
    std::optional<float> ReadEventTime(const std::string& key);

    // One line of a timeline section. An "animation" line selects the animation that the event lines
    // after it belong to (Resource::Exception value + `notFound` when the owner has no such
    // animation); a time line gives its time once an animation is selected (else the exception "No
    // current animation set"). `animation` is true for an "animation" line; none for any other key.
    struct TimelineLine
    {
        bool animation = false;
        float time = 0.0f;
    };
    std::optional<TimelineLine> ReadTimelineLine(const Game::ObjectType& owner, int& currentAnimation, const std::string& name,
                                                 const std::wstring& value, const wchar_t* notFound);

    // The animation index of a name in the owner's AnimationController type; -1 without one.
    int FindAnimationIndex(const Game::ObjectType& owner, const std::wstring& name);
    // The animation's name for writing; empty when it cannot be named.
    std::wstring AnimationName(const Game::ObjectType& owner, int animation);

    // Writes "\tanimation = \"name\"" when the animation differs from the last one written.
    void WriteAnimationLine(std::wostream& out, const Game::ObjectType& owner, int animation, int& last);

    // Up to the first blank: the token and the rest of the value after the blanks that follow.
    bool SplitFirstToken(const std::wstring& value, std::wstring& token, std::wstring& rest);
}
