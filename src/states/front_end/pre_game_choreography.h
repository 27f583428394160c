#pragma once
// The pre-game scene's rules that depend on times and names only: which environment the ship's
// animation calls for at a moment, how a reversed animation takes over from its opposite, and when
// a class character next plays its alternate idle. The scene applies them to its animated objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Client::PreGame
{
    struct EnvironmentEntry
    {
        float time = 0.0f; // seconds into the ship's animation
        std::wstring path;
    };

    // The schedule entry an animation event asks for: events of kind 0 named "env_<name>" give
    // "Metadata/EnvironmentSettings/<name>.env"; any other event gives nothing. "env_" alone throws
    // std::runtime_error("Environment name not specified in event name").
    std::optional<EnvironmentEntry> EnvironmentEntryFromEvent(int kind, const std::wstring& name, float time);

    // Whether an event names an environment switch (kind 0, "env_" prefix).
    bool IsEnvironmentEvent(int kind, const std::wstring& name);

    // Sorts by time; entries at the same time keep their event order.
    void SortSchedule(std::vector<EnvironmentEntry>& entries);

    // With one entry, that one; otherwise the last entry at or before t, or the first when t is
    // before all. Null for an empty list.
    const EnvironmentEntry* ChooseEnvironment(const std::vector<EnvironmentEntry>& entries, float t);

    // Where an animation of duration `newDuration` starts when it replaces its opposite, which has
    // played `currentTime` of `currentDuration`: for equal lengths, where the old one would be if it
    // ran backwards.
    float ReversedStartTime(float currentTime, float currentDuration, float newDuration);

    // The next moment (tick count, ms) the selected character plays its alternate idle: 5 to 25 s on.
    std::uint32_t NextAlternateTime(std::uint32_t tickCount, int randValue);

    // A walk-back lets the selected character start walking in once more than 35 % of it played.
    bool WalkBackFarEnough(float currentTime, float duration);
}
