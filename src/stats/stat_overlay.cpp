/*
 * Keeps its own stat values in a list sorted by stat and answers lookups from that list first,
 * then from the parent. Reads and writes both use a binary search, so every insertion must keep
 * the order. A value set here is announced directly, while a parent's change is passed on when no
 * own pair hides it. ReadStatList fills the list through SetStatValue, so listeners hear each
 * accepted pair as it is read.
 */
#include "stats/stat_overlay.h"

#include <algorithm>
#include <cstdint>

#include "network/packet.h"
#include "network/tcp_stream.h"
#include "stats/stat_index.h"
#include "stats/stat_set.h"
#include "utility/log.h"

namespace Stats
{
    namespace
    {
        auto LowerBound(std::vector<StatPair>& pairs, int stat)
        {
            return std::lower_bound(pairs.begin(), pairs.end(), stat, [](const StatPair& p, int s) { return p.stat < s; });
        }

        void Tell(const std::vector<Game::StatsListener*>& listeners, const StatLookup& changed, int stat)
        {
            // By position, so that a listener that changes the list cannot make the walk read past it.
            for (std::size_t i = 0; i < listeners.size(); ++i)
                listeners[i]->OnStatChanged(changed, stat);
        }
    }

    StatOverlay::StatOverlay() = default;

    StatOverlay::StatOverlay(StatOverlay& parent)
        : parent_(&parent), parentOverlay_(&parent), parentIsOverlay_(true), detached_(false)
    {
        parent.AddListener(*this);
    }

    StatOverlay::StatOverlay(StatSet& parent) : parent_(&parent), parentSet_(&parent), parentIsOverlay_(false), detached_(false)
    {
        parent.AddNotifyListener(*this);
    }

    StatOverlay::StatOverlay(const StatLookup& parent) : parent_(&parent) {}

    StatOverlay::~StatOverlay()
    {
        // A detached overlay never registered and both typed parent pointers are null, so it must
        // leave before the branch below uses one.
        if (detached_)
            return;
        if (parentIsOverlay_)
            parentOverlay_->RemoveListener(*this);
        else
            parentSet_->RemoveNotifyListener(*this);
    }

    const StatPair* StatOverlay::Find(int stat) const
    {
        const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), stat, [](const StatPair& p, int s) { return p.stat < s; });
        return it != pairs_.end() && it->stat == stat ? &*it : nullptr;
    }

    int StatOverlay::GetStatValue(int stat) const
    {
        if (const StatPair* pair = Find(stat))
            return pair->value;
        return parent_ != nullptr ? parent_->GetStatValue(stat) : 0;
    }

    void StatOverlay::SetStatValue(int stat, int value)
    {
        const auto it = LowerBound(pairs_, stat);
        if (it != pairs_.end() && it->stat == stat)
            it->value = value;
        else
            pairs_.insert(it, StatPair{stat, value});
        // Told after the pair is stored, so a listener that reads the stat back gets the new
        // value.
        Tell(listeners_, *this, stat);
    }

    int StatOverlay::GetOwnDelta(int stat) const
    {
        const StatPair* pair = Find(stat);
        if (pair == nullptr)
            return 0;
        const int parentValue = parent_ != nullptr ? parent_->GetStatValue(stat) : 0;
        // Subtracts as unsigned so that an extreme difference wraps instead of overflowing a
        // signed int; an own 30 over a parent's 100 gives -70.
        return static_cast<int>(static_cast<std::uint32_t>(pair->value) - static_cast<std::uint32_t>(parentValue));
    }

    void StatOverlay::RemoveListener(Game::StatsListener& listener)
    {
        // Takes out one registration: a listener added twice stays once, and an unknown one is
        // ignored.
        const auto it = std::find(listeners_.begin(), listeners_.end(), &listener);
        if (it != listeners_.end())
            listeners_.erase(it);
    }

    void StatOverlay::OnStatChanged(const StatLookup& /*changed*/, int stat)
    {
        // With an own pair the value read through this overlay stays the same, so its listeners
        // are not told.
        if (Find(stat) == nullptr)
            Tell(listeners_, *this, stat);
    }
}

namespace Network
{
    void ReadStatList(TcpStream& stream, Stats::StatOverlay& overlay)
    {
        std::uint16_t count = 0;
        ReadU16(stream, count);
        if (stream.IsUnderflow())
            return;
        for (std::uint16_t i = 0; i < count; ++i)
        {
            std::uint16_t stat = 0;
            std::int32_t value = 0;
            ReadU16(stream, stat);
            ReadI32(stream, value);
            if (stream.IsUnderflow())
                return;
            // Checked after both fields are read, so skipping a pair leaves the stream at the
            // start of the next one.
            if (!Stats::IsStatIndex(stat))
            {
                LOG_WARN(L"Ignored a received value for stat index " << stat << L", which no stat has");
                continue;
            }
            overlay.SetStatValue(stat, value);
        }
    }
}
