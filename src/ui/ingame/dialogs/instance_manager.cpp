/*
 * Turns a list of instance records into table rows with a button each, and sends the byte
 * belonging to the clicked button to the session. Show lays out the window, refills or appends
 * rows through FillInstanceRow and removes the surplus; BuildRowContents makes a row's controls
 * only when its kind changes. The table's rows, rowControls_ and choices_ run in parallel and must
 * grow and shrink together. Rows without players also add an entry to countdowns_, whose label
 * Update rewrites as the seconds pass. The entries and row records hold plain pointers to controls
 * inside the cells, so Show empties the countdowns before it touches any row.
 */
#include "ui/ingame/dialogs/instance_manager.h"

#include <cmath>
#include <ctime>
#include <cwchar>
#include <utility>

#include "data/monster_world_tables.h"
#include "data/realm_tables.h"
#include "session/instance_session.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/table.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Keeps a number and its unit together when a label wraps.
        constexpr wchar_t kNoBreakSpace = L'\u00A0';

        // One part of a countdown text: only when the remaining seconds strictly exceed the unit
        // and a part is left.
        void AppendDurationPart(int& partsLeft, double& remaining, const wchar_t* unit, double unitSeconds, std::wstring& text)
        {
            // The strict test leaves an exact unit to the next smaller one: 3600 seconds is not an
            // hour here but becomes 60 minutes. It also means that n below is at least 1.
            if (!(remaining > unitSeconds) || partsLeft == 0)
                return;
            --partsLeft;
            // With 3725 seconds the hour part takes n = 1 and leaves 125; the minute part then
            // takes 2 and leaves 5.
            const double n = std::trunc(remaining / unitSeconds);
            remaining -= n * unitSeconds;
            text += std::to_wstring(static_cast<std::int64_t>(n));
            text += kNoBreakSpace;
            text += unit;
            text += n != 1.0 ? L"s " : L" ";
        }
    }

    // Empty unless set from outside, in which case Now falls back to the system time.
    std::function<std::int64_t()> InstanceManagerWindow::wallClock;

    // The remaining time is still relative here; it becomes an absolute expiry only when
    // FillInstanceRow adds the countdown.
    InstanceRecord InstanceRecord::From(const Sessions::InstanceListEntry& entry)
    {
        return {entry.CreatedTime(), entry.SecondsLeft(), entry.realm, entry.players.items};
    }

    std::int64_t InstanceManagerWindow::Now() { return wallClock ? wallClock() : static_cast<std::int64_t>(std::time(nullptr)); }

    // Builds everything that does not depend on a list. The member pointers refer to controls
    // appended to children, and no code here deletes them. Positions that depend on the message's
    // height are left to Show.
    InstanceManagerWindow::InstanceManagerWindow() : Window(L"Instance Manager", std::wstring(), true, true, true, true)
    {
        SetSizeXY(kWidth, kHeight);
        const std::shared_ptr<Image> background = ImageLibrary::Get().Find(kBackgroundImage);

        messageLabel_ = new Standard::AdvancedLabel();
        children.Append(messageLabel_);
        messageLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        messageLabel_->SetForegroundColour(StyleColour(L"$globalTextColour"));
        messageLabel_->SetAutoSize(true, true);
        const Standard::Frame* bar = GetTitleBar();
        messageLabel_->SetY(bar->GetPosition().y + bar->GetHeight() + 10.0f);
        messageLabel_->SetHorizontalAnchor(kAnchorInsideLeft, 30.0f);

        table_ = new Standard::Table();
        children.Append(table_);
        // The table's own headings stay hidden; the captions in headerFrame_ take their place.
        table_->columnHeadersFrame->SetVisible(false);
        table_->UpdateLayout();
        table_->rowHeight = kRowHeight;
        table_->horizontalPolicy = Standard::kScrollNone;
        table_->verticalPolicy = Standard::kScrollAsNeeded;
        table_->SetAutoSize(false, false);
        table_->mouseEnabled = true;
        table_->SetBackground(background);
        table_->SetBackgroundDisplayType(kBackgroundTile);
        // The order fixes the cell indexes that BuildRowContents uses: 0 button, 1 players, 2 time
        // left, 3 created, 4 realm. The widths also place the header captions, so the columns must
        // exist before AddHeaderLabel is called.
        for (auto [name, width] : {std::pair{L".", 190.0f}, {L"Current Players", 500.0f}, {L"Time Left", 300.0f}, {L"Created", 350.0f}, {L"Realm", 190.0f}})
            table_->AddColumn(name, width);
        // The cells place their own contents: the table re-anchors nothing.
        for (Standard::Table::Column& column : table_->columns)
            column.alignment = Standard::Table::kAlignNone;
        table_->UpdateLayout();
        table_->UpdateBodyHeight();

        headerFrame_ = new Standard::Frame();
        headerFrame_->SetName(L"header_frame");
        children.Append(headerFrame_);
        // The width is provisional: Show sets it again once the table has its final size.
        headerFrame_->SetSizeXY(table_->GetWidth(), 60.0f);
        table_->SetPixelBorderColour(StyleColour(L"$globalBorderColour"));
        // The theme colour under the name without its "$": none unless a theme defines one.
        headerFrame_->SetPixelBorderColour(StyleColour(L"globalBorderColour"));
        headerFrame_->SetBorderPosition(kBorderOutside);
        headerFrame_->SetBackground(background);
        headerFrame_->SetBackgroundDisplayType(kBackgroundTile);

        // Starts 20 past the 190 wide button column, which has no caption, so the first caption
        // belongs to column 1. The four labels land at x = 210, 710, 1010 and 1360.
        float x = 210.0f;
        std::size_t column = 1;
        for (const wchar_t* caption : {L"Players<size:-14>{\nin this instance}", L"Time Left<size:-14>{\nbefore instance closes}", L"Created", L"Realm"})
            AddHeaderLabel(x, column, caption);

        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Subscribe(this, &InstanceManagerWindow::OnCloseClicked);
    }

    InstanceManagerWindow::~InstanceManagerWindow()
    {
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Unsubscribe(this, &InstanceManagerWindow::OnCloseClicked);
        countdowns_.clear();
    }

    // Places one caption and moves x and column on to the next, so the calls must follow the
    // column order.
    void InstanceManagerWindow::AddHeaderLabel(float& x, std::size_t& column, const std::wstring& caption)
    {
        auto* label = new Standard::AdvancedLabel();
        headerFrame_->children.Append(label);
        label->SetX(x);
        const float width = column < table_->columns.size() ? table_->columns[column].width : 0.0f;
        ++column;
        label->SetMaxWidth(width);
        x += width;
        label->SetForegroundColour(0xFFFFFFFFu);
        label->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        label->SetText(caption);
        // Aligns the captions at the bottom whatever their number of lines, which is why the text
        // is set before the height is read: a label 40 high in the 60 high frame gets y = 17.
        label->SetY(headerFrame_->GetHeight() - label->GetHeight() - 3.0f);
    }

    void InstanceManagerWindow::Show(const Data::RowReference& area, const std::vector<InstanceRecord>& instances)
    {
        // FillInstanceRow only appends countdowns, and rebuilding or removing a row drops the
        // labels they point to, so the old entries must go before any row changes.
        countdowns_.clear();
        const auto* row = area.Get<Data::WorldAreas_Row>();
        if (row == nullptr)
            LOG_WARN(L"An instance list names an area the table does not hold; it is shown without a name");
        const std::wstring name = row != nullptr ? std::wstring(row->Name()) : std::wstring();
        // The area row's monster level flag decides whether the New row is left out. An area
        // without a row does not count as a town and still gets one.
        const bool town = row != nullptr && row->HidesMonsterLevel();
        messageLabel_->SetText(L"You are about to enter area \"" + name + L"\"\nChoose an instance to enter below.");

        // Worked out on each call because the message's height varies with the area name. With the
        // label at y 60 and 70 high, the table starts at 60 + 70 + 30 + 60 = 220 and the header
        // frame at 160, directly above it.
        const float tableY = messageLabel_->GetPosition().y + messageLabel_->GetHeight() + 30.0f + headerFrame_->GetHeight();
        table_->SetPosition(30.0f, tableY);
        table_->SetSizeXY(GetWidth() - 60.0f, GetHeight() - tableY - 30.0f);
        headerFrame_->SetPosition(table_->GetPosition().x, tableY - headerFrame_->GetHeight());
        headerFrame_->SetWidth(table_->GetWidth());

        // The realm names once per list rather than once per row.
        static const std::wstring noRealm = L"-";
        // Filled at the first record with a realm other than 0, and not changed after that read,
        // so the references the lambda returns stay valid for the rest of the call.
        std::vector<std::wstring> realms;
        bool realmsRead = false;
        const auto realmName = [&](std::uint32_t realm) -> const std::wstring& {
            if (realm == 0)
                return noRealm;
            if (!realmsRead)
            {
                // Set before the attempt so that a failing read is not repeated for each row.
                // Names read before the failure are kept; the other realms show "-".
                realmsRead = true;
                try
                {
                    const auto table = Data::GetRealmsTable();
                    for (std::uint32_t i = 0; table && i < table->RowCount(); ++i)
                        realms.emplace_back((*table)[i].Gateway());
                }
                catch (const std::exception& error)
                {
                    LOG_WARN(L"The realm table could not be read: " << error.what());
                }
            }
            // Realm numbers count from 1: realm 1 is entry 0. A number past the end of the table
            // gives "-".
            return realm - 1 < realms.size() ? realms[realm - 1] : noRealm;
        };

        const std::uint32_t textColour = StyleColour(L"$globalTextColour");
        // At most 255 rows: the index of an Enter button is one byte, and 255 is New.
        const std::size_t count = std::min<std::size_t>(instances.size(), kNewInstance);
        // The button's byte is the record's position in the received list, so the records must not
        // be sorted or filtered here. With 300 instances the first 255 are shown, with bytes 0 to
        // 254.
        for (std::size_t i = 0; i < count; ++i)
            FillInstanceRow(i, instances[i], textColour, L"Enter", {}, {}, {}, i % 2 == 0 ? kEvenRowColour : kOddRowColour, static_cast<std::uint8_t>(i),
                            realmName(instances[i].realm));
        std::size_t used = count;
        // The players text passed for this row must not be empty: that is what makes
        // FillInstanceRow treat it as Given and ignore the blank record.
        if (!town)
        {
            FillInstanceRow(used, InstanceRecord{}, ScaleColour(textColour, 0.1f), L"New", L"This option will put you in a new instance of " + name,
                            L"Instances stay open for 8-15 minutes", L"-", kNewRowColour, kNewInstance, realmName(0));
            ++used;
        }
        // A shorter list leaves old rows at the end. With five rows built and two instances
        // outside a town, used is 3 and rows 4 and 3 are removed, from all three parallel lists at
        // once.
        while (table_->rows.size() > used)
        {
            table_->RemoveRow(table_->rows.size() - 1);
            rowControls_.pop_back();
            choices_.pop_back();
        }
        SetVisible(true);
    }

    // Replaces the contents of all cells of a row. The caller must have set controls.kind, which
    // picks the controls made here; the old pointers in controls are stale once the cells are
    // cleared, so each branch assigns new ones. Texts that differ from list to list are set by
    // FillInstanceRow.
    void InstanceManagerWindow::BuildRowContents(Standard::Table::Row& row, RowControls& controls, std::uint32_t textColour, const std::wstring& caption)
    {
        for (Standard::Frame* cell : row.cells)
            cell->children.Clear();
        const FontDescriptor normal = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        const FontDescriptor smallcaps = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal");

        Standard::Frame& buttonCell = *row.cells[0];
        buttonCell.SetPropagateProperties(false);
        auto* button = new Standard::Button();
        buttonCell.children.Append(button);
        button->SetSizeXY(150.0f, StyleNumber(L"$buttonHeight"));
        button->SetText(caption);
        button->CentreInParent();
        // The rows share one handler; OnRowButton tells them apart by the button's address.
        button->Click.Subscribe(this, &InstanceManagerWindow::OnRowButton);

        Standard::Frame& playersCell = *row.cells[1];
        // Only a Players row has this frame, so a pointer from an earlier kind must not survive.
        controls.playersInner = nullptr;
        if (controls.kind == RowKind::Given)
            controls.players = AddCellText(playersCell, std::wstring());
        else if (controls.kind == RowKind::Players)
        {
            // A long list of names scrolls inside its cell instead of making the row higher. In a
            // 500 wide cell the scroll frame is 496 wide, the inner frame 464, and the names wrap
            // at 450; only the inner frame's height follows its content.
            auto* scroll = new Standard::ScrollableFrame();
            playersCell.children.Append(scroll);
            scroll->horizontalPolicy = Standard::kScrollNone;
            scroll->verticalPolicy = Standard::kScrollAsNeeded;
            scroll->mouseEnabled = true;
            scroll->SetAutoSize(false, false);
            scroll->SetSizeXY(playersCell.GetWidth() - 4.0f, playersCell.GetHeight() - 12.0f);
            scroll->SetY(6.0f);
            auto* inner = new Standard::Frame();
            scroll->children.Append(inner);
            inner->SetSizeXY(playersCell.GetWidth() - 36.0f, playersCell.GetHeight());
            inner->CentreInParent();
            inner->SetAutoSize(false, true);
            auto* names = new Standard::AdvancedLabel();
            inner->children.Append(names);
            names->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            names->SetFont(normal);
            names->SetMaxWidth(playersCell.GetWidth() * 0.9f);
            controls.players = names;
            controls.playersInner = inner;
        }
        else
        {
            auto* none = new Standard::AdvancedLabel();
            playersCell.children.Append(none);
            none->SetFont(normal);
            // Set once here: refilling a Counting row does not touch this label.
            none->SetText(L"None");
            none->CentreInParent();
            controls.players = none;
        }

        Standard::Frame& timeCell = *row.cells[2];
        if (controls.kind == RowKind::Given)
            controls.time = AddCellText(timeCell, std::wstring());
        else
        {
            auto* left = new Standard::AdvancedLabel();
            timeCell.children.Append(left);
            left->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            left->SetForegroundColour(textColour);
            left->SetFont(smallcaps);
            left->SetMaxWidth(timeCell.GetWidth() * 0.9f);
            controls.time = left;
        }

        Standard::Frame& createdCell = *row.cells[3];
        if (controls.kind == RowKind::Given)
            controls.created = AddCellText(createdCell, std::wstring());
        else
        {
            auto* created = new Standard::AdvancedLabel();
            createdCell.children.Append(created);
            created->SetForegroundColour(textColour);
            created->SetFont(smallcaps);
            created->SetMaxWidth(createdCell.GetWidth());
            created->SetX(16.0f);
            controls.created = created;
        }

        controls.realm = AddCellText(*row.cells[4], std::wstring());
    }

    // The index may be at most the number of rows, so the rows have to be filled in ascending
    // order. A row that exists is reused, and only its texts, colours and choice are renewed
    // unless its kind has changed.
    void InstanceManagerWindow::FillInstanceRow(std::size_t index, const InstanceRecord& record, std::uint32_t textColour, const std::wstring& caption,
                                                const std::wstring& playersText, const std::wstring& timeText, const std::wstring& createdText,
                                                std::uint32_t rowColour, std::uint8_t choice, const std::wstring& realmName)
    {
        // A given players text takes precedence over the record; otherwise an empty player list
        // selects the countdown.
        const RowKind kind = !playersText.empty() ? RowKind::Given : record.players.empty() ? RowKind::Counting : RowKind::Players;
        if (index == table_->rows.size())
        {
            table_->AddRow();
            rowControls_.emplace_back();
            // The null button marks the row as not built yet. The kind alone could not show that,
            // because a new RowControls already says Counting.
            choices_.emplace_back(nullptr, choice);
        }
        Standard::Table::Row& row = *table_->rows[index];
        RowControls& controls = rowControls_[index];
        row.SetBackgroundColour(rowColour);
        for (Standard::Frame* cell : row.cells)
            cell->SetForegroundColour(textColour);
        // A row that showed players and now has none is rebuilt; one that keeps its kind keeps its
        // button. The caption needs no refresh then, since "New" is used only with Given and
        // "Enter" only with the other kinds.
        if (choices_[index].first == nullptr || controls.kind != kind)
        {
            controls.kind = kind;
            BuildRowContents(row, controls, textColour, caption);
            // BuildRowContents cleared the cell and appended the button first, so child 0 is the
            // new button. An old address left here would make its clicks find no choice.
            choices_[index].first = row.cells[0]->children[0];
        }
        choices_[index].second = choice;

        switch (kind)
        {
        case RowKind::Given:
            controls.players->SetText(playersText);
            controls.players->CentreVertically();
            controls.time->SetText(timeText);
            controls.time->CentreVertically();
            controls.created->SetText(createdText);
            controls.created->CentreVertically();
            break;
        case RowKind::Players:
        {
            std::wstring joined;
            for (const std::wstring& player : record.players)
                joined += (joined.empty() ? L"" : L", ") + player;
            controls.players->SetText(joined);
            // The inner frame's height has to follow the new names, which may take more or fewer
            // lines than the last list's.
            controls.playersInner->UpdateAutoSpan();
            controls.playersInner->UpdateAutoSize();
            // An instance with players inside gets no countdown entry, so this dash stays until
            // the next list.
            controls.time->SetText(L"-");
            controls.time->CentreVertically();
            break;
        }
        // The relative time becomes a fixed end: at 1000 with 600 seconds left the expiry is 1600.
        // The entry's initial shown value differs from any real remainder, so the first update
        // writes the label.
        case RowKind::Counting:
            // The label shows the time left from the next update on.
            countdowns_.push_back({Now() + record.secondsLeft, controls.time, choices_[index].first});
            break;
        }
        // A Given row already has its own created text, and its record holds no real time.
        if (kind != RowKind::Given)
        {
            controls.time->SetForegroundColour(textColour);
            controls.created->SetForegroundColour(textColour);
            controls.created->SetText(CreatedText(record.created, Now()));
            controls.created->CentreVertically();
        }
        controls.realm->SetText(realmName);
        controls.realm->CentreVertically();
    }

    // Makes a centred label limited to 90 percent of the cell's width. Callers that pass an empty
    // text must centre it again after setting the real one, as its height may change.
    Standard::AdvancedLabel* InstanceManagerWindow::AddCellText(Standard::Frame& cell, const std::wstring& text)
    {
        auto* label = new Standard::AdvancedLabel();
        label->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        label->SetForegroundColour(StyleColour(L"$globalTextColour"));
        label->SetPosition(0.0f, 0.0f);
        cell.children.Append(label);
        label->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        label->SetMaxWidth(cell.GetWidth() * 0.9f);
        label->SetText(text);
        label->CentreVertically();
        return label;
    }

    // Looks the button up in choices_ and sends its byte; without a session the window just
    // closes. The countdowns are left in place, idle while the window is hidden, until Show or
    // Close empties them.
    void InstanceManagerWindow::OnRowButton(Element* button)
    {
        for (const auto& [made, choice] : choices_)
            if (made == button)
            {
                if (session_ != nullptr)
                    session_->SendChooseInstance(choice);
                SetVisible(false);
                return;
            }
    }

    void InstanceManagerWindow::Close()
    {
        countdowns_.clear();
        SetVisible(false);
    }

    // A press that reaches this handler closes the window without choosing an instance. Listeners
    // are told first, while the window is still open.
    void InstanceManagerWindow::OnMouseDown(MouseEventArgs& args)
    {
        MouseDown.Raise(this, &args);
        args.handled = true;
        Close();
    }

    void InstanceManagerWindow::OnKeyDown(KeyEventArgs& args)
    {
        KeyDown.Raise(this, &args);
        // Both keys close the window without sending a choice, but only 27 is marked as handled
        // here; for 13 the flag stays as the listeners left it.
        if (args.key == 27)
        {
            args.handled = true;
            Close();
        }
        else if (args.key == 13)
            Close();
    }

    void InstanceManagerWindow::Update(float time, float elapsed)
    {
        Window::Update(time, elapsed);
        // Nobody sees a hidden window's countdowns: its first shown frame brings them up to date.
        if (!IsVisible() || countdowns_.empty())
            return;
        // Read once so that all rows count from the same second.
        const std::int64_t now = Now();
        for (InstanceCountdown& countdown : countdowns_)
        {
            // Both times are whole seconds: the text changes once a second at most.
            const std::int64_t left = countdown.expiry - now;
            if (left != countdown.shown)
            {
                countdown.shown = left;
                // Zero still counts as open and reads "0 seconds"; from -1 on the label says
                // "Closed". The row itself stays, and its button still sends its choice.
                countdown.label->SetText(left >= 0 ? CountdownText(static_cast<double>(left)) : std::wstring(L"Closed"));
            }
            countdown.label->CentreVertically();
        }
    }

    // Takes the largest units first and lets the seconds use up a part only if one is left. 3725
    // gives "1 hour 2 minutes " with the 5 seconds dropped and the separator kept at the end; 600
    // gives "10 minutes 0 seconds"; 7200 gives "2 hours 0 seconds", as no minutes remain.
    std::wstring InstanceManagerWindow::CountdownText(double seconds)
    {
        std::wstring text;
        int partsLeft = 2;
        double remaining = seconds;
        AppendDurationPart(partsLeft, remaining, L"day", 86400.0, text);
        AppendDurationPart(partsLeft, remaining, L"hour", 3600.0, text);
        AppendDurationPart(partsLeft, remaining, L"minute", 60.0, text);
        if (partsLeft != 0)
        {
            // The cast cuts off a fraction: 59.9 reads "59 seconds".
            const auto n = static_cast<std::int64_t>(remaining);
            text += std::to_wstring(n);
            text += kNoBreakSpace;
            text += n == 1 ? L"second" : L"seconds";
        }
        return text;
    }

    std::wstring InstanceManagerWindow::CreatedText(std::int64_t created, std::int64_t now)
    {
        std::tm made{}, today{};
        const auto madeTime = static_cast<std::time_t>(created), nowTime = static_cast<std::time_t>(now);
        // localtime_r returns null for a time it cannot convert, and made and today would then
        // hold nothing usable.
        if (localtime_r(&madeTime, &made) == nullptr || localtime_r(&nowTime, &today) == nullptr)
            return {};
        std::wstring format;
        // The calendar fields are compared rather than the elapsed time: something made at 23:59
        // is no longer "Today" two minutes later.
        if (made.tm_year == today.tm_year && made.tm_mon == today.tm_mon && made.tm_mday == today.tm_mday)
            format = L"Today at ";
        else if (made.tm_year == today.tm_year && made.tm_mon == today.tm_mon)
            format = L"%a at ";
        else
        {
            // A different month is enough for this form: 28 February seen on 1 March of the same
            // year reads "28 February, " and the time. The year is added only when it differs.
            format = L"%d %B";
            if (made.tm_year != today.tm_year)
                format += L" %Y";
            format += L", ";
        }
        format += L"%H:%M:%S";
        wchar_t buffer[64];
        // The weekday and month names follow the C locale. A result of 0 means the text did not
        // fit, and the buffer's contents are then unspecified, so it must not be read.
        const std::size_t written = std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], format.c_str(), &made);
        return written == 0 ? std::wstring() : std::wstring(buffer, written);
    }
}
