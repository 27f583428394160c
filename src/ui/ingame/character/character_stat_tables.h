#pragma once
// The stat tables of the character panel. Which rows exist, how they are grouped and how each value
// is worded comes from the panel's description file: entries of a context ("player", "skill"), a
// group, a row title and one stat description. A stat context evaluates its entries against a
// source of stat values and sends each row's text to the table views that show it, again for just
// the entries a stat change touches.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "stats/stat_descriptions.h"
#include "stats/stat_overlay.h"

namespace UI::Controls::Standard
{
    class Table;
}

namespace UI::Controls::InGame
{
    // One table filled row by row: row i shows the i-th description of its group.
    class StatsTableView
    {
    public:
        StatsTableView(std::vector<int> stats, Standard::Table& table);
        virtual ~StatsTableView() = default;
        StatsTableView(const StatsTableView&) = delete;
        StatsTableView& operator=(const StatsTableView&) = delete;

        // An empty value or "Do Not Display" hides the row; angle brackets show as square ones.
        virtual void UpdateRow(std::size_t row, const std::wstring& name, const std::wstring& value, const std::wstring& hover);

        const std::vector<int>& GetStats() const { return stats_; }
        Standard::Table& GetTable() const { return table_; }

    private:
        std::vector<int> stats_;
        Standard::Table& table_;
    };

    class StatContext : private Game::StatsListener
    {
    public:
        struct Listener
        {
            std::shared_ptr<StatsTableView> view;
            std::size_t row = 0;
        };
        struct Entry
        {
            std::shared_ptr<const Stats::PlainStatDescription> description;
            std::wstring title;
            std::vector<Listener> listeners;
        };

        StatContext() = default;
        virtual ~StatContext();
        StatContext(const StatContext&) = delete;
        StatContext& operator=(const StatContext&) = delete;

        // Leaves the old source, listens to the new one and refreshes every entry. `keep` holds
        // whatever owns the source for as long as the binding lasts.
        void BindSource(Stats::StatOverlay* source, std::shared_ptr<const void> keep = {});
        bool IsBound() const { return source_ != nullptr; }
        const Stats::StatOverlay* GetSource() const { return source_; }
        void AddEntry(std::wstring title, std::shared_ptr<const Stats::PlainStatDescription> description);
        void AddView(const std::shared_ptr<StatsTableView>& view);
        void RefreshEntry(const Entry& entry);
        void RefreshAll();
        // Unbinds and drops entries, the stat index and the views.
        void Clear();

        const std::vector<Entry>& GetEntries() const { return entries_; }
        const std::vector<std::shared_ptr<StatsTableView>>& GetViews() const { return views_; }

    private:
        void OnStatChanged(const Stats::StatLookup& changed, int stat) override;

        Stats::StatOverlay* source_ = nullptr;
        std::shared_ptr<const void> keep_;
        std::vector<Entry> entries_;
        std::unordered_multimap<int, std::size_t> byStat_;
        std::vector<std::shared_ptr<StatsTableView>> views_;
    };

    // Reads the panel's description file, handing each entry to `add` (context, group, title,
    // description) in file order. Errors are Resource::Exception named after the file; the entries
    // handed over before an error stay with the caller.
    using AddStatDescription = std::function<void(const std::wstring& context, const std::wstring& group, const std::wstring& title,
                                                  std::shared_ptr<const Stats::PlainStatDescription> description)>;
    void ReadCharacterStatDescriptions(const std::wstring& path, const AddStatDescription& add);

    inline constexpr const wchar_t* kCharacterStatDescriptionsPath = L"Metadata/character_panel_stats_descriptions.txt";
}
