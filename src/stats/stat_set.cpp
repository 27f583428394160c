/*
 * Holds one record per stat, sorted by stat, whose modifiers add up to its value, and falls back
 * to the parent chain where it has no record. A modifier change updates the record first, then
 * recomputes the calculated stats that read it, and announces the stat last. A child set listens
 * to its parent, re-bases its own record on the parent's new one and repeats the same steps for
 * its own listeners. Errors thrown by listeners are held during all this and raised when the
 * outermost change scope has closed.
 */
#include "stats/stat_set.h"

#include <algorithm>

#include "stats/calculated_stats.h"

namespace Stats
{
    namespace
    {
        const StatSet::StatValue& ZeroValue()
        {
            static const StatSet::StatValue zero;
            return zero;
        }

        void EraseFirst(std::vector<Game::StatsListener*>& listeners, Game::StatsListener* listener)
        {
            // Drops one registration and keeps the order of the rest; a listener that is not in
            // the list is ignored.
            const auto it = std::find(listeners.begin(), listeners.end(), listener);
            if (it != listeners.end())
                listeners.erase(it);
        }
    }

    // Marks a public change in progress; the outermost one raises a listener's held error once the
    // set is consistent again.
    struct StatSet::ChangeScope
    {
        explicit ChangeScope(StatSet& set) : set(set) { ++set.changeDepth_; }
        ~ChangeScope() { --set.changeDepth_; }
        StatSet& set;
    };

    void StatSet::Tell(const std::vector<Game::StatsListener*>& listeners, int stat)
    {
        // Listeners may not add or remove listeners while being told, but a list that changes
        // anyway is walked by position so that it can never be read past its end.
        for (std::size_t i = 0; i < listeners.size(); ++i)
        {
            try
            {
                listeners[i]->OnStatChanged(*this, stat);
            }
            catch (...)
            {
                // Later errors in the same change are dropped, since one exception is all that can
                // be raised at the end.
                if (!heldError_)
                    heldError_ = std::current_exception();
            }
        }
    }

    void StatSet::RaiseHeldError()
    {
        // Callers close their ChangeScope before coming here. If a listener adds a modifier while
        // being told, that inner change runs at depth 2 and returns to depth 1, so the error waits
        // for the outer change. The exchange empties the slot before throwing, so the next change
        // does not raise the same error again.
        if (changeDepth_ == 0 && heldError_)
            std::rethrow_exception(std::exchange(heldError_, nullptr));
    }

    StatSet::StatSet(StatSet* parent) : table_(Data::GetStatsTable()), parent_(parent)
    {
        // Joins the list that hears every change, not the notify-flag list, because a child's
        // copied records must follow the parent whether or not a stat has the flag.
        if (parent_ != nullptr)
            parent_->AddListener(*this);
    }

    StatSet::~StatSet()
    {
        if (parent_ != nullptr)
            parent_->RemoveListener(*this);
    }

    std::vector<StatSet::Record>::iterator StatSet::LowerBound(int stat)
    {
        return std::lower_bound(records_.begin(), records_.end(), stat,
                                [](const Record& record, int value) { return record.stat < value; });
    }

    std::vector<StatSet::Record>::const_iterator StatSet::LowerBound(int stat) const
    {
        return std::lower_bound(records_.begin(), records_.end(), stat,
                                [](const Record& record, int value) { return record.stat < value; });
    }

    const StatSet::StatValue* StatSet::FindOwnRecord(int stat) const
    {
        // The returned pointer points into the vector, so it is good only until a record is next
        // inserted into this set.
        const auto it = LowerBound(stat);
        return it != records_.end() && it->stat == stat ? &it->value : nullptr;
    }

    int StatSet::LookUpStat(int stat) const
    {
        for (const StatSet* set = this; set != nullptr; set = set->parent_)
            if (const StatValue* record = set->FindOwnRecord(stat))
                return record->value;
        return 0;
    }

    const StatSet::StatValue& StatSet::LookUpStatValue(int stat) const
    {
        for (const StatSet* set = this; set != nullptr; set = set->parent_)
            if (const StatValue* record = set->FindOwnRecord(stat))
                return *record;
        return ZeroValue();
    }

    StatSet::StatValue* StatSet::FindOrMakeRecord(int stat, bool create)
    {
        auto it = LowerBound(stat);
        if (it != records_.end() && it->stat == stat)
            return &it->value;
        if (parent_ != nullptr)
        {
            // Copies the parent chain's whole record, modifiers included, so that the new record
            // starts at the inherited value. The local count becomes 0 because none of the copied
            // modifiers was added here. With a parent this happens even when create is false.
            StatValue copy = parent_->LookUpStatValue(stat);
            copy.localModifierCount = 0;
            it = records_.insert(it, Record{stat, std::move(copy)});
            return &it->value;
        }
        if (!create)
            return nullptr;
        it = records_.insert(it, Record{stat, StatValue{}});
        return &it->value;
    }

    void StatSet::AddModifier(int stat, const SourceKey& source, int value)
    {
        {
            ChangeScope scope(*this);
            StatValue& record = *FindOrMakeRecord(stat, true);
            // Values wrap like the 32-bit sums they are.
            record.value = static_cast<int>(static_cast<unsigned>(record.value) + static_cast<unsigned>(value));
            // Appended at the end because localModifierCount counts this set's own modifiers from
            // the back of the list.
            record.modifiers.push_back({source, value});
            ++record.localModifierCount;

            // The source index is kept sorted by source for this search, so a new source is
            // inserted at the position found.
            const auto entry = std::lower_bound(sourceIndex_.begin(), sourceIndex_.end(), source,
                                                [](const SourceEntry& e, const SourceKey& key) { return e.source < key; });
            if (entry != sourceIndex_.end() && entry->source == source)
                entry->stats.push_back(stat);
            else
                sourceIndex_.insert(entry, SourceEntry{source, {stat}});

            // Dependants come first, so a listener told about this stat already reads calculated
            // stats that match it. This may insert records and move the vector, so the record
            // reference must not be used from here on.
            RecalculateDependants(stat);
            OnStatChanged(stat);
        }
        RaiseHeldError();
    }

    void StatSet::RemoveModifiers(const SourceKey& source, int stat)
    {
        StatValue* record = FindOrMakeRecord(stat, false);
        if (record == nullptr)
            return;
        {
            ChangeScope scope(*this);
            const auto oldCount = record->modifiers.size();
            std::erase_if(record->modifiers, [&](const Modifier& modifier) { return modifier.source == source; });
            record->localModifierCount += static_cast<int>(record->modifiers.size()) - static_cast<int>(oldCount);
            // Sums the remaining modifiers afresh, unsigned so that the total wraps as in
            // AddModifier. With modifiers 10 and 5, removing the source of the 10 leaves the value
            // at 5.
            unsigned sum = 0;
            for (const Modifier& modifier : record->modifiers)
                sum += static_cast<unsigned>(modifier.value);
            record->value = static_cast<int>(sum);

            RecalculateDependants(stat);
            OnStatChanged(stat);
        }
        RaiseHeldError();
    }

    void StatSet::SetBaseValue(int stat, int value)
    {
        // Each of the two calls announces the stat by itself. With a zero-key 10 and another
        // modifier of 5, setting 20 lets listeners see 5 first and then 25.
        RemoveModifiers(SourceKey{}, stat);
        AddModifier(stat, SourceKey{}, value);
    }

    bool StatSet::HasNotifyFlag(int stat) const
    {
        // An index without a row (0, 1243 and beyond the table) has no flag to read.
        if (stat <= 0 || !table_ || static_cast<std::uint32_t>(stat - 1) >= table_->RowCount())
            return false;
        return (*table_)[static_cast<std::uint32_t>(stat - 1)].AnnouncedToFirstListeners();
    }

    void StatSet::OnStatChanged(int stat)
    {
        // Notify-flag listeners hear the change before the others; a listener in both lists is
        // told twice for a flagged stat.
        if (HasNotifyFlag(stat))
            Tell(notifyListeners_, stat);
        Tell(listeners_, stat);
    }

    void StatSet::RecalculateDependants(int stat)
    {
        const CalculatedStatTable& table = GetCalculatedStatTable();
        for (const int dependant : table.GetDependants(stat))
        {
            const int old = LookUpStat(dependant);
            const int computed = table.GetCompute(dependant)(*this);
            // An unchanged result ends this branch: nothing is stored, told or recomputed further.
            // The old value may come from the parent chain, so a child that computes the same
            // number as its parent gets no record of its own.
            if (computed == old)
                continue;
            // Looked up only now, after the compute call, so the position is fresh for the
            // insertion. A new record carries no modifiers, because its value comes from the
            // compute function and not from a sum.
            auto it = LowerBound(dependant);
            if (it != records_.end() && it->stat == dependant)
                it->value.value = computed;
            else
                records_.insert(it, Record{dependant, StatValue{computed, 0, {}}});
            RecalculateDependants(dependant);
            OnStatChanged(dependant);
        }
    }

    void StatSet::OnParentStatChanged(StatSet& parent, int stat)
    {
        {
            ChangeScope scope(*this);
            OnParentStatChangedInScope(parent, stat);
        }
        RaiseHeldError();
    }

    void StatSet::OnParentStatChangedInScope(StatSet& parent, int stat)
    {
        // A calculated stat is not copied from the parent: this set computes it from its own
        // inputs, which may differ from the parent's.
        if (!GetCalculatedStatTable().IsCalculated(stat))
        {
            const auto it = LowerBound(stat);
            // Without an own record there is nothing to re-base, since lookups already reach the
            // parent's new value; dependants and listeners are still served below.
            if (it != records_.end() && it->stat == stat)
            {
                StatValue& record = it->value;
                // The old modifiers and the local count must be saved before the parent's record
                // overwrites both.
                std::vector<Modifier> taken = std::move(record.modifiers);
                const int local = record.localModifierCount;
                record = parent.LookUpStatValue(stat);
                record.localModifierCount = 0;
                // Finds where this set's own modifiers start. Say the old list is 10 and 5 with a
                // local count of 1, and the parent now holds 10 and 2: first is 2 - 1 = 1, so only
                // the 5 is put back, giving 10, 2, 5, a value of 17 and a local count of 1. The
                // min and max keep first inside the list.
                const std::size_t first = taken.size() - std::min<std::size_t>(taken.size(), static_cast<std::size_t>(std::max(local, 0)));
                for (std::size_t i = first; i < taken.size(); ++i)
                {
                    record.value = static_cast<int>(static_cast<unsigned>(record.value) + static_cast<unsigned>(taken[i].value));
                    record.modifiers.push_back(taken[i]);
                    ++record.localModifierCount;
                }
            }
        }
        RecalculateDependants(stat);
        OnStatChanged(stat);
    }

    void StatSet::OnStatChanged(const StatLookup& changed, int stat)
    {
        // Only a parent set registers this listener base.
        if (parent_ != nullptr && &changed == static_cast<const StatLookup*>(parent_))
            OnParentStatChanged(*parent_, stat);
    }

    void StatSet::RemoveNotifyListener(Game::StatsListener& listener) { EraseFirst(notifyListeners_, &listener); }
    void StatSet::RemoveListener(Game::StatsListener& listener) { EraseFirst(listeners_, &listener); }
}
