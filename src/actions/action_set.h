#pragma once
// Actor action sets (.act files): for one kind of actor, which animations of its animated object
// play for each of the 56 animation types in each of its stances. Stances nest; a nested stance
// takes every type it leaves empty from its nearest enclosing stance that fills it.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "animation/animated_object_type.h"
#include "game/animation_types.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Game
{
    class ActionSet : public ::Resource::Resource
    {
    public:
        template <typename T>
        using PerType = std::array<T, AnimationTypeCount>;

        struct Stance
        {
            std::wstring name;
            PerType<std::vector<std::string>> animationNames;
            PerType<std::vector<std::int32_t>> animationIndices;
            PerType<Animation::AnimatedObjectTypeHandle> effects;
            PerType<std::vector<std::int32_t>> effectIndices;
            PerType<bool> detached{};
            PerType<std::int32_t> itemSlot{};
            float movementSpeed = 0.0f;

            explicit Stance(std::wstring stanceName);
        };

        enum Kind : std::int32_t
        {
            Monster = 0,
            Character = 1,
            Minion = 2,
        };

        // Loads the file through the metadata files; throws Resource::Exception named by the path
        // with the message of what was wrong.
        ActionSet(std::wstring path, ::Resource::Manager& manager);
        // Reads the set from an opened text stream (the loader after opening; fuzzing).
        ActionSet(std::wstring path, ::Resource::Manager& manager, std::wistream& stream);

        // The stance's index, or the stance count (no stance) for an unknown name.
        std::uint16_t FindStance(const std::wstring& name) const;
        std::uint16_t GetStanceCount() const { return static_cast<std::uint16_t>(stances_.size()); }
        const Stance& GetStance(std::size_t index) const { return *stances_[index]; }
        std::int32_t GetKind() const { return kind_; }
        const Animation::AnimatedObjectTypeHandle& GetAnimatedObject() const { return animatedObject_; }

    private:
        void Load(std::wistream& stream);
        void ParseStanceBlock(std::wistream& stream, Stance& stance, std::vector<Stance*>& descendants);
        Stance& AddStance(const std::wstring& name);

        std::unordered_map<std::wstring, std::uint16_t> stanceIndex_;
        std::vector<std::unique_ptr<Stance>> stances_;
        Animation::AnimatedObjectTypeHandle animatedObject_;
        std::int32_t kind_ = Monster;
    };
    using ActionSetHandle = ::Resource::Handle<ActionSet>;
}
