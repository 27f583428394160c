#pragma once
// The (stat, value) list that items, skills and messages carry: sorted by stat, at most one pair
// per stat, never a pair of value 0.

#include <vector>

#include "stats/stat_lookup.h"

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

    class SortedStatLookup : public StatLookup
    {
    public:
        int GetStatValue(int stat) const override;
        // Replaces a present value; 0 removes the pair; a new non-zero value goes to its sorted place.
        void SetStatValue(int stat, int value);
        const std::vector<StatPair>& Pairs() const { return pairs_; }
        void Clear() { pairs_.clear(); }

        // Wire form: u16 count, then count times {u16 stat; i32 value}, big-endian.
        void Write(Network::TcpStream& stream) const;
        // Reads a whole list. A short stream leaves the list as it was (the message is read again
        // when more bytes arrive). Pairs that break the list's order, repeat a stat or hold 0 are
        // folded in as SetStatValue would, so lookups stay correct whatever a sender wrote.
        void Read(Network::TcpStream& stream);

    private:
        std::vector<StatPair> pairs_;
    };
}
