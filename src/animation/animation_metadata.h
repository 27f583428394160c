#pragma once
// Animation metadata: the animations of an animated object (name, length, looping) and the named
// events on each timeline, read once per path and shared. Event names are compared as 16-bit ids.

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
// HashEventName: the action-name hash with bit 15 set.
#include "utility/hash_name.h"

namespace Animation
{
    // The head every timeline event record begins with; kind 0 is a metadata event, other kinds
    // belong to the components that add them (1 sound, 2 particles, 3 decal, 4 screen shake).
    struct AnimationEvent
    {
        std::uint32_t kind = 0;
        float time = 0.0f;
    };

    struct MetadataEvent : AnimationEvent
    {
        std::string name;
        // Bit 15 is set for every real event; the end event has 0.
        std::uint16_t id = 0;
        float values[3] = {0.0f, 0.0f, 0.0f};
        const MetadataEvent* next = nullptr;
    };

    // The id of a metadata event; 0 (which no named event has) for events of other kinds.
    inline std::uint16_t EventId(const AnimationEvent& event)
    {
        return event.kind == 0 ? static_cast<const MetadataEvent&>(event).id : 0;
    }

    struct AnimationEntry
    {
        std::string name;
        std::uint32_t lengthMs = 0;
        // In time order; stable for equal times.
        std::vector<MetadataEvent> events;
        bool loops = false;
        MetadataEvent endEvent;
    };

    // Milliseconds as an unsigned whole number to seconds, rounded once to single precision.
    float MillisecondsToSeconds(std::uint32_t milliseconds);


    class AnimationMetadata : public ::Resource::Resource
    {
    public:
        // Reads the file of the path (Game::GetMetadataFiles); throws File::FileNotFound when it
        // does not exist and Resource::Exception named by the path when it is malformed.
        AnimationMetadata(std::wstring path, ::Resource::Manager& owner);
        // Reads from a stream; errors are named by the path.
        AnimationMetadata(std::wstring path, ::Resource::Manager& owner, std::wistream& stream);

        // -1 when no animation has the name; a later animation of the same name hides an earlier one.
        int FindAnimation(const std::string& name) const;
        const std::vector<AnimationEntry>& GetAnimations() const { return animations_; }
        const AnimationEntry& GetAnimation(std::size_t index) const { return animations_[index]; }
        std::size_t GetAnimationCount() const { return animations_.size(); }

    private:
        void Read(std::wistream& stream);

        std::map<std::string, int> names_;
        std::vector<AnimationEntry> animations_;
    };
    using AnimationMetadataHandle = ::Resource::Handle<AnimationMetadata>;

    // Get-or-load by path; a missing file is retried once under its replacement name.
    AnimationMetadataHandle GetAnimationMetadata(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
