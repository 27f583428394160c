#pragma once
// Stats::StatSet: an object type's base stats as sums of modifiers, falling back to a parent set,
// keeping its calculated stats current and telling listeners of every change.

#include <compare>
#include <exception>
#include <cstdint>
#include <vector>

#include "data/stats_tables.h"
#include "stats/stat_lookup.h"

namespace Stats
{
    // Where a modifier came from; base values of types and tables use the all-zero key.
    struct SourceKey
    {
        std::int32_t first = 0;
        std::uint32_t second = 0;
        friend auto operator<=>(const SourceKey&, const SourceKey&) = default;
    };

    struct Modifier
    {
        SourceKey source;
        int value = 0;
    };

    class StatSet : public StatLookup, public Game::StatsListener
    {
    public:
        struct StatValue
        {
            int value = 0;
            // The last `localModifierCount` modifiers are this set's own; the ones before them are
            // copies of the parent's, taken when the record was made or last re-based.
            int localModifierCount = 0;
            std::vector<Modifier> modifiers;
        };
        struct Record
        {
            int stat = 0;
            StatValue value;
        };
        struct SourceEntry
        {
            SourceKey source;
            std::vector<int> stats; // in order of addition, repeats kept
        };

        // Takes a handle of "Data/Stats.dat" from the global cache (its notify flags); a child set
        // registers with its parent, which must outlive it.
        explicit StatSet(StatSet* parent = nullptr);
        ~StatSet() override;
        StatSet(const StatSet&) = delete;
        StatSet& operator=(const StatSet&) = delete;

        int GetStatValue(int stat) const override { return LookUpStat(stat); }
        int GetStat(int stat) const { return LookUpStat(stat); }
        // The value held by the nearest set of the parent chain that has a record; 0 when none has.
        int LookUpStat(int stat) const;
        // The same walk returning the record; a shared all-zero record when none has one.
        const StatValue& LookUpStatValue(int stat) const;

        void AddModifier(int stat, const SourceKey& source, int value);
        void RemoveModifiers(const SourceKey& source, int stat);
        // Replaces the zero-key modifiers of a stat ("set_" parameters of type files).
        void SetBaseValue(int stat, int value);

        // Announces a change: notify-flag listeners when the stat's row has the flag, then all listeners.
        virtual void OnStatChanged(int stat);
        // Recomputes every calculated stat that reads `stat`, depth first (see calculated_stats.h).
        void RecalculateDependants(int stat);
        void OnParentStatChanged(StatSet& parent, int stat);

        void AddNotifyListener(Game::StatsListener& listener) { notifyListeners_.push_back(&listener); }
        void RemoveNotifyListener(Game::StatsListener& listener);
        void AddListener(Game::StatsListener& listener) { listeners_.push_back(&listener); }
        void RemoveListener(Game::StatsListener& listener);

        StatSet* Parent() const { return parent_; }
        const std::vector<Record>& Records() const { return records_; }
        const std::vector<SourceEntry>& SourceIndex() const { return sourceIndex_; }
        // This set's own record of the stat; null when only the parent chain has one.
        const StatValue* FindOwnRecord(int stat) const;

    private:
        void OnStatChanged(const StatLookup& changed, int stat) override;
        // The record of the stat in this set, made from the parent chain's when absent; null when
        // there is neither a record nor a parent and `create` is false.
        StatValue* FindOrMakeRecord(int stat, bool create);
        std::vector<Record>::iterator LowerBound(int stat);
        std::vector<Record>::const_iterator LowerBound(int stat) const;
        bool HasNotifyFlag(int stat) const;
        // Tells each listener; one that throws does not stop the others or the recomputation:
        // the first error is kept and raised when the outermost change has finished.
        void Tell(const std::vector<Game::StatsListener*>& listeners, int stat);
        void RaiseHeldError();
        void OnParentStatChangedInScope(StatSet& parent, int stat);

        struct ChangeScope;
        int changeDepth_ = 0;
        std::exception_ptr heldError_;

        Data::TableHandle<Data::Stats_Row> table_;
        StatSet* parent_;
        std::vector<Record> records_;
        std::vector<SourceEntry> sourceIndex_;
        std::vector<Game::StatsListener*> notifyListeners_;
        std::vector<Game::StatsListener*> listeners_;
    };
}
