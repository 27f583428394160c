#pragma once
// Stats::StatOverlay: stats received from the server over a parent lookup (an object type's stat set
// or a source object's overlay). Its own pairs hide the parent's values, 0 included.

#include <vector>

#include "stats/sorted_stat_lookup.h"
#include "stats/stat_lookup.h"

namespace Network
{
    class TcpStream;
}

namespace Stats
{
    class StatSet;

    class StatOverlay : public StatLookup, public Game::StatsListener
    {
    public:
        // No parent: absent stats read 0.
        StatOverlay();
        // Hears the parent overlay's changes; the parent must outlive this overlay.
        explicit StatOverlay(StatOverlay& parent);
        // Over a stat set: hears the set's notify-flag changes; the set must outlive it.
        explicit StatOverlay(StatSet& parent);
        // Detached over any lookup: never registers, hears nothing, so the parent may go first
        // (what the Stats component does over its type's set).
        explicit StatOverlay(const StatLookup& parent);
        ~StatOverlay() override;
        StatOverlay(const StatOverlay&) = delete;
        StatOverlay& operator=(const StatOverlay&) = delete;

        int GetStatValue(int stat) const override;
        // Stores the value (0 too) and tells every listener, changed or not.
        void SetStatValue(int stat, int value);
        // The own value minus the parent's; 0 for a stat the overlay does not hold.
        int GetOwnDelta(int stat) const;
        const std::vector<StatPair>& Pairs() const { return pairs_; }

        void AddListener(Game::StatsListener& listener) { listeners_.push_back(&listener); }
        void RemoveListener(Game::StatsListener& listener);

        void OnStatChanged(const StatLookup& changed, int stat) override;

    private:
        const StatPair* Find(int stat) const;

        const StatLookup* parent_ = nullptr;
        // The parent again by its kind, for unregistering.
        StatOverlay* parentOverlay_ = nullptr;
        StatSet* parentSet_ = nullptr;
        bool parentIsOverlay_ = false;
        bool detached_ = true;
        std::vector<StatPair> pairs_;
        std::vector<Game::StatsListener*> listeners_;
    };
}

namespace Network
{
    // u16 n, then n times (u16 stat, i32 value), big-endian; each complete pair is set as it is
    // read and a short stream stops at the first missing field (the message is read again when
    // more bytes arrive). A stat index outside 1 to 1242 is skipped with a WARN line.
    void ReadStatList(TcpStream& stream, Stats::StatOverlay& overlay);
}
