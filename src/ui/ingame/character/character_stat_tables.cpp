/*
 * Reads stat descriptions from a text file, evaluates them against a source of stat values and
 * writes the resulting text into table rows. Entries have to be added to a context before the
 * views that show them, because a view is joined to the entries already filed when it arrives.
 * Binding a source then renders the whole set once, and later stat changes come back through the
 * listener and render just the entries filed under that stat. The file reader knows nothing of
 * contexts or views: it hands its results to a callback.
 */
#include "ui/ingame/character/character_stat_tables.h"

#include <algorithm>

#include "data/stats_tables.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "stats/content_file.h"
#include "stats/stat_index.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/table.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint32_t kStatTableOutline = 0xFF000000u;

        // Being noreturn, it lets callers use their values straight after a failed check without a
        // return of their own.
        [[noreturn]] void FailStatFile(const std::wstring& path, const std::wstring& message)
        {
            ::Resource::Exception error(path);
            error << message;
            throw error;
        }

        // Swaps angle brackets for square ones and trims blanks at both ends, so " <5> " becomes
        // "[5]". Blanks inside the text stay.
        std::wstring TableText(std::wstring text)
        {
            std::replace(text.begin(), text.end(), L'<', L'[');
            std::replace(text.begin(), text.end(), L'>', L']');
            const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; };
            const auto first = std::find_if_not(text.begin(), text.end(), blank);
            const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
            // For text made of blanks alone, first is the end and last the beginning, so this test
            // is what keeps a reversed range from being built.
            return first < last ? std::wstring(first, last) : std::wstring();
        }

        // "\n" and "\t" written out become a line break and a tab.
        std::wstring UnescapedStatText(const std::wstring& text)
        {
            std::wstring out;
            out.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i)
            {
                // Other escapes stay as written: a backslash before "q" keeps both characters, and
                // so does a lone backslash at the end, which the length test keeps from reading
                // past the text.
                if (text[i] == L'\\' && i + 1 < text.size() && (text[i + 1] == L'n' || text[i + 1] == L't'))
                {
                    out.push_back(text[i + 1] == L'n' ? L'\n' : L'\t');
                    ++i;
                }
                else
                    out.push_back(text[i]);
            }
            return out;
        }

        // The text up to the closing quote, the opening one already read; false at the end of the
        // stream before it.
        bool ReadStatQuoted(std::wistream& stream, std::wstring& text)
        {
            // On a stream that has already failed, getline leaves the string as it was, so old
            // text is dropped here first.
            text.clear();
            // Without its closing quote the text ran into the end of the file.
            return static_cast<bool>(std::getline(stream, text, L'"')) && !stream.eof();
        }

        // Skips blanks and line breaks before the quote. The character it reads is consumed even
        // when it is not a quote.
        bool ReadStatOpeningQuote(std::wistream& stream)
        {
            wchar_t c = 0;
            return static_cast<bool>(stream >> c) && c == L'"';
        }

        void OutlineStatLabel(Standard::AdvancedLabel* label)
        {
            if (label != nullptr)
                label->GetOwnFormat().GetDefaultStyle().outline = kStatTableOutline;
        }
    }

    StatsTableView::StatsTableView(std::vector<int> stats, Standard::Table& table) : stats_(std::move(stats)), table_(table)
    {
        // The table ends up with exactly one row per stat, which is what lets a listener's row
        // number index both the stats and the table.
        while (table.rows.size() > stats_.size())
            table.RemoveRow(0);
        while (table.rows.size() < stats_.size())
            table.AddRow();
        for (std::size_t row = 0; row < table.rows.size(); ++row)
        {
            // Mind the argument order: GetCellLabel takes the row first, SetCellText the column
            // first.
            Standard::AdvancedLabel* name = table.GetCellLabel(row, 0);
            if (name == nullptr)
                name = table.SetCellText(0, row, L"");
            Standard::AdvancedLabel* value = table.GetCellLabel(row, 1);
            if (value == nullptr)
            {
                value = table.SetCellText(1, row, L"");
                if (value != nullptr)
                    value->mouseEnabled = true;
            }
            OutlineStatLabel(name);
            OutlineStatLabel(value);
            // A popup the table already has is kept; a new one is made only where none is
            // attached.
            if (value != nullptr && value->GetAttachedControl(Element::kAttachCursor) == nullptr)
            {
                value->SetAttachedControl(Element::kAttachCursor, new Standard::ThemedLabel());
                value->mouseEnabled = true;
            }
        }
    }

    void StatsTableView::UpdateRow(std::size_t row, const std::wstring& name, const std::wstring& value, const std::wstring& hover)
    {
        if (row >= table_.rows.size())
            return;
        // Leaves before the cells are touched, so a hidden row keeps its former texts until a
        // value shows it again.
        if (value.empty() || value == L"Do Not Display")
        {
            table_.HideRow(row);
            return;
        }
        table_.ShowRow(row);
        // The view made both cell labels; a table changed under it gets them again.
        Standard::AdvancedLabel* nameCell = table_.GetCellLabel(row, 0);
        if (nameCell == nullptr)
            nameCell = table_.SetCellText(0, row, L"");
        Standard::AdvancedLabel* cell = table_.GetCellLabel(row, 1);
        if (cell == nullptr)
            cell = table_.SetCellText(1, row, L"");
        if (nameCell != nullptr)
            nameCell->SetText(TableText(name));
        if (cell == nullptr)
            return;
        cell->SetText(TableText(value));
        const std::wstring tip = TableText(hover);
        if (Element* popup = cell->GetAttachedControl(Element::kAttachCursor))
        {
            // Without hover text the popup is hidden and ignores the mouse. RefreshEntry passes an
            // empty hover, so rows fed by a StatContext show none.
            popup->mouseEnabled = !tip.empty();
            if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(popup))
                label->SetText(tip);
            popup->SetVisible(!tip.empty());
        }
    }

    // Leaves the source as well, which would otherwise go on holding a listener that no longer
    // exists.
    StatContext::~StatContext() { Clear(); }

    void StatContext::BindSource(Stats::StatOverlay* source, std::shared_ptr<const void> keep)
    {
        // The old source has to be left before keep_ is replaced below, since keep_ may be the
        // last thing holding that source alive.
        if (source_ != nullptr)
            source_->RemoveListener(*this);
        source_ = source;
        keep_ = std::move(keep);
        if (source_ == nullptr)
        {
            keep_.reset();
            return;
        }
        source_->AddListener(*this);
        RefreshAll();
    }

    // Files the entry under each stat its description names: with stats 5 and 7, a change to
    // either one renders it again.
    void StatContext::AddEntry(std::wstring title, std::shared_ptr<const Stats::PlainStatDescription> description)
    {
        // An index rather than a pointer, as entries_ may move its contents when it grows. It
        // stays valid because entries are only appended until Clear empties both containers.
        const std::size_t position = entries_.size();
        for (int stat : description->GetStats())
            byStat_.emplace(stat, position);
        entries_.push_back({std::move(description), std::move(title), {}});
    }

    // A row joins the entries that name its stat, in whatever place of their stat list. Nothing is
    // rendered here, so with a source already bound the new rows stay unfilled until the next
    // refresh.
    void StatContext::AddView(const std::shared_ptr<StatsTableView>& view)
    {
        views_.push_back(view);
        const std::vector<int>& stats = view->GetStats();
        for (std::size_t row = 0; row < stats.size(); ++row)
        {
            const auto [first, last] = byStat_.equal_range(stats[row]);
            for (auto it = first; it != last; ++it)
                entries_[it->second].listeners.push_back({view, row});
        }
    }

    // Renders the value once and sends the same text to every listening row. Without a source the
    // rows are left as they are.
    void StatContext::RefreshEntry(const Entry& entry)
    {
        if (source_ == nullptr)
            return;
        const std::wstring value = entry.description->Render(*source_);
        for (const Listener& listener : entry.listeners)
            listener.view->UpdateRow(listener.row, entry.title, value, std::wstring());
    }

    void StatContext::RefreshAll()
    {
        for (const Entry& entry : entries_)
            RefreshEntry(entry);
    }

    void StatContext::OnStatChanged(const Stats::StatLookup&, int stat)
    {
        const auto [first, last] = byStat_.equal_range(stat);
        // Entries are filed in file order; a multimap's equal range is not ordered, so the entry
        // refreshed last (the one shown when several share a row) is the last in the file.
        std::vector<std::size_t> positions;
        for (auto it = first; it != last; ++it)
            positions.push_back(it->second);
        // Positions found as 7 and 3 are refreshed as 3, then 7, the same order RefreshAll uses,
        // so both paths leave the same entry showing.
        std::sort(positions.begin(), positions.end());
        for (std::size_t position : positions)
            if (position < entries_.size())
                RefreshEntry(entries_[position]);
    }

    void StatContext::Clear()
    {
        // Unbinding comes first so that no stat change can arrive while the lists are being
        // emptied.
        BindSource(nullptr);
        entries_.clear();
        byStat_.clear();
        views_.clear();
    }

    // The file opens with a quoted name, followed by blocks: the word "description", a context
    // word, a quoted group, a title in quotes or angle brackets, and the description body, which
    // PlainStatDescription reads from the same stream.
    void ReadCharacterStatDescriptions(const std::wstring& path, const AddStatDescription& add)
    {
        std::unique_ptr<File::InputFileStream> stream;
        try
        {
            // Whatever goes wrong while opening is reported in the same way as a null or failed
            // stream below, with the path in the error.
            stream = Stats::OpenContentFile(path);
        }
        catch (const std::exception&)
        {
            FailStatFile(path, L"Failed to open character panel stats descriptions file");
        }
        if (!stream || !*stream)
            FailStatFile(path, L"Failed to open character panel stats descriptions file");
        std::wistream& in = *stream;

        std::wstring statsList;
        if (!ReadStatOpeningQuote(in) || !ReadStatQuoted(in, statsList))
            FailStatFile(path, L"Failed to read stats list filename.");

        std::wstring word;
        while (in >> word)
        {
            if (word != L"description")
                FailStatFile(path, L"Expected \"description\" but got \"" + word + L"\"");
            std::wstring context;
            if (!(in >> context))
                FailStatFile(path, L"Failed to read stat context name");
            std::wstring group;
            if (!ReadStatOpeningQuote(in) || !ReadStatQuoted(in, group))
                FailStatFile(path, L"Failed to read group name");
            group = UnescapedStatText(group);

            std::wstring title;
            wchar_t open = 0;
            if (!(in >> open))
                FailStatFile(path, L"Failed to read the row title");
            // The opening character decides where the title ends: a quote runs to the next quote,
            // otherwise it runs to ">".
            if (!(open == L'"' ? ReadStatQuoted(in, title) : static_cast<bool>(std::getline(in, title, L'>'))))
                FailStatFile(path, L"Failed to read the row title");
            title = UnescapedStatText(title);

            std::shared_ptr<const Stats::PlainStatDescription> description;
            try
            {
                description = std::make_shared<const Stats::PlainStatDescription>(in);
            }
            catch (const ::Resource::Exception& error)
            {
                // Thrown again so that the error carries this file's path along with the parser's
                // own message.
                FailStatFile(path, error.Message());
            }
            // Rows are keyed by their description's first stat.
            if (description->GetStats().empty())
                FailStatFile(path, L"A description of group \"" + group + L"\" names no stat");
            // Both "default_title" and <default_title> arrive here as the same text. The title
            // then comes from the row of the description's first stat, or is empty if there is no
            // such row.
            if (title == L"default_title")
            {
                const auto row = Stats::GetStatRow(description->GetStats().front()).Get<Data::Stats_Row>();
                title = row != nullptr ? std::wstring(row->DefaultTitle()) : std::wstring();
            }
            add(context, group, title, std::move(description));
        }
    }
}
