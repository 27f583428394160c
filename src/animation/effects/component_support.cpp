/*
 * Gives the timeline components their shared parsing and writing of section lines. A component
 * passes its own current animation index into the reader, which updates it on an "animation" line
 * and requires it on a time line. The writer reverses this with the last written index, also held
 * by the caller, so nothing here keeps state between calls.
 */
#include "animation/effects/component_support.h"

#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <cmath>
#include <cstdio>
#include <cwctype>

namespace Animation::Components
{
    std::optional<float> ReadEventTime(const std::string& key)
    {
        float time = 0.0f;
        if (std::sscanf(key.c_str(), "%f", &time) != 1)
            return std::nullopt;
        // "%f" also converts text such as "inf" and "nan", so a successful conversion does not yet
        // mean a usable time.
        if (!std::isfinite(time))
            throw ::Resource::Exception() << L"Invalid event time " << key;
        return time;
    }

    std::optional<TimelineLine> ReadTimelineLine(const Game::ObjectType& owner, int& currentAnimation, const std::string& name,
                                                 const std::wstring& value, const wchar_t* notFound)
    {
        if (name == "animation")
        {
            const int index = FindAnimationIndex(owner, value);
            if (index < 0)
                throw ::Resource::Exception() << value << notFound;
            // Set only after the lookup succeeded, so an unknown name leaves the earlier selection
            // in place.
            currentAnimation = index;
            return TimelineLine{true, 0.0f};
        }
        // The key is tested before the selection, so a key that is no time returns none even when
        // no animation is selected yet.
        const std::optional<float> time = ReadEventTime(name);
        if (!time)
            return std::nullopt;
        if (currentAnimation < 0)
            throw ::Resource::Exception() << L"No current animation set";
        return TimelineLine{false, *time};
    }

    int FindAnimationIndex(const Game::ObjectType& owner, const std::wstring& name)
    {
        const auto* controller = FindComponentType<AnimationControllerType>(owner);
        return controller ? controller->GetAnimationIndex(Utility::ToNarrowString(name)) : -1;
    }

    std::wstring AnimationName(const Game::ObjectType& owner, int animation)
    {
        const auto* controller = FindComponentType<AnimationControllerType>(owner);
        // The order matters: the metadata is tested before its count is read, and a negative index
        // is refused before the cast to unsigned.
        if (!controller || !controller->GetMetadata() || animation < 0 || std::size_t(animation) >= controller->GetMetadata()->GetAnimationCount())
            return {};
        return Utility::ToWideString(controller->GetMetadata()->GetAnimation(std::size_t(animation)).name);
    }

    void WriteAnimationLine(std::wostream& out, const Game::ObjectType& owner, int animation, int& last)
    {
        // Only neighbours are compared: animations 2, 2, 5, 2 write three lines, for 2, 5 and 2
        // again.
        if (animation == last)
            return;
        last = animation;
        out << L"\tanimation = \"" << AnimationName(owner, animation) << L"\"\r\n";
    }

    bool SplitFirstToken(const std::wstring& value, std::wstring& token, std::wstring& rest)
    {
        std::size_t begin = 0;
        while (begin < value.size() && std::iswspace(value[begin]))
            ++begin;
        std::size_t end = begin;
        while (end < value.size() && !std::iswspace(value[end]))
            ++end;
        token = value.substr(begin, end - begin);
        // Only spaces and tabs are skipped here, unlike before the token, so a line feed stays at
        // the start of the rest. For "  a  b c" the token is "a" and the rest "b c"; a blank value
        // leaves both empty and returns false.
        std::size_t next = end;
        while (next < value.size() && (value[next] == L' ' || value[next] == L'\t'))
            ++next;
        rest = value.substr(next);
        return !token.empty();
    }
}
