#pragma once
// The (stat, value) list that items, skills and messages carry: sorted by stat, at most one pair
// per stat, never a pair of value 0.

#include <algorithm>
#include <cstdint>

#include "stats/stat_lookup.h"
#include "utility/inline_vector.h"

namespace Network
{
    class TcpStream;
}

namespace Stats
{
    struct StatPair
    {
        int stat = 0;
        int value = 0;
        friend bool operator==(const StatPair&, const StatPair&) = default;
    };

    // An item's or a skill's list is short: that many pairs are held in place, more take memory of
    // their own.
    using StatPairList = Utility::InlineVector<StatPair, 8>;

    // Inline: items sum and look up their stats by the thousand as records are read.
    class SortedStatLookup final : public StatLookup
    {
    public:
        int GetStatValue(int stat) const override
        {
            const StatPair* const found = LowerBound(pairs_, stat);
            return found != pairs_.end() && found->stat == stat ? found->value : 0;
        }
        // Replaces a present value; 0 removes the pair; a new non-zero value goes to its sorted place.
        void SetStatValue(int stat, int value)
        {
            StatPair* const found = LowerBound(pairs_, stat);
            if (found != pairs_.end() && found->stat == stat)
            {
                if (value != 0)
                    found->value = value;
                else
                    pairs_.erase(found);
            }
            else if (value != 0)
                pairs_.insert(found, {stat, value});
        }
        // SetStatValue(stat, GetStatValue(stat) + delta), the sum wrapping in 32 bits.
        void AddStatValue(int stat, int delta)
        {
            StatPair* const found = LowerBound(pairs_, stat);
            if (found != pairs_.end() && found->stat == stat)
            {
                found->value = static_cast<int>(static_cast<std::uint32_t>(found->value) + static_cast<std::uint32_t>(delta));
                if (found->value == 0)
                    pairs_.erase(found);
            }
            else if (delta != 0)
                pairs_.insert(found, {stat, delta});
        }
        const StatPairList& Pairs() const { return pairs_; }
        void Clear() { pairs_.clear(); }

        // Wire form: u16 count, then count times {u16 stat; i32 value}, big-endian.
        void Write(Network::TcpStream& stream) const;
        // Reads a whole list. A short stream leaves the list as it was (the message is read again
        // when more bytes arrive). Pairs that break the list's order, repeat a stat or hold 0 are
        // folded in as SetStatValue would, so lookups stay correct whatever a sender wrote.
        void Read(Network::TcpStream& stream);

    private:
        // The pair of the stat or the place where it would go.
        static const StatPair* LowerBound(const StatPairList& pairs, int stat)
        {
            return std::lower_bound(pairs.begin(), pairs.end(), stat, [](const StatPair& pair, int value) { return pair.stat < value; });
        }
        static StatPair* LowerBound(StatPairList& pairs, int stat)
        {
            return pairs.begin() + (LowerBound(static_cast<const StatPairList&>(pairs), stat) - pairs.data());
        }

        StatPairList pairs_;
    };
}
