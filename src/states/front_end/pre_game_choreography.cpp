/*
 * Stateless rules over times and names. Animation events become environment entries, the caller
 * gathers and sorts them, and the lookup by time relies on that order. The remaining functions
 * work out animation timing from plain numbers.
 */
#include "states/front_end/pre_game_choreography.h"

#include <algorithm>
#include <stdexcept>

namespace Client::PreGame
{
    bool IsEnvironmentEvent(int kind, const std::wstring& name)
    {
        return kind == 0 && name.size() >= 4 && name.compare(0, 4, L"env_") == 0;
    }

    std::optional<EnvironmentEntry> EnvironmentEntryFromEvent(int kind, const std::wstring& name, float time)
    {
        if (!IsEnvironmentEvent(kind, name))
            return std::nullopt;
        // Drops the four characters of the prefix: "env_storm" becomes
        // "Metadata/EnvironmentSettings/storm.env".
        const std::wstring environment = name.substr(4);
        if (environment.empty())
            throw std::runtime_error("Environment name not specified in event name");
        return EnvironmentEntry{time, L"Metadata/EnvironmentSettings/" + environment + L".env"};
    }

    void SortSchedule(std::vector<EnvironmentEntry>& entries)
    {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const EnvironmentEntry& a, const EnvironmentEntry& b) { return a.time < b.time; });
    }

    const EnvironmentEntry* ChooseEnvironment(const std::vector<EnvironmentEntry>& entries, float t)
    {
        if (entries.empty())
            return nullptr;
        if (entries.size() == 1)
            return &entries.front();
        const EnvironmentEntry* chosen = &entries.front();
        // The loop keeps the latest match, so the list must be sorted: with times 0, 5 and 9, t =
        // 6 picks 5.
        for (const EnvironmentEntry& entry : entries)
            if (entry.time <= t)
                chosen = &entry;
        return chosen;
    }

    float ReversedStartTime(float currentTime, float currentDuration, float newDuration)
    {
        if (currentDuration <= 0.0f)
            return 0.0f; // a zero-length animation has no position to mirror
        // With both lengths 4 s and 1 s played, the start is 0.75 * 4 * 4 / 4 = 3 s.
        return (1.0f - currentTime / currentDuration) * newDuration * newDuration / currentDuration;
    }

    std::uint32_t NextAlternateTime(std::uint32_t tickCount, int randValue)
    {
        // The remainder is 0 to 19999 for a non-negative randValue: 32767 gives 12767 + 5000 =
        // 17767 ms on.
        return tickCount + static_cast<std::uint32_t>(randValue % 20000) + 5000u;
    }

    bool WalkBackFarEnough(float currentTime, float duration)
    {
        return duration > 0.0f && currentTime / duration > 0.35f;
    }
}
