#pragma once
// The read-only view of stat values that everything else asks, and the listener that hears changes.

namespace Stats
{
    class StatLookup
    {
    public:
        // The stat's value; 0 for a stat the lookup does not hold.
        virtual int GetStatValue(int stat) const = 0;
        virtual ~StatLookup() = default;

    protected:
        StatLookup() = default;
        StatLookup(const StatLookup&) = default;
        StatLookup& operator=(const StatLookup&) = default;
    };
}

namespace Game
{
    class StatsListener
    {
    public:
        // `stat` changed in `changed` (a set or an overlay passes itself).
        virtual void OnStatChanged(const Stats::StatLookup& changed, int stat) = 0;

    protected:
        ~StatsListener() = default;
    };
}
