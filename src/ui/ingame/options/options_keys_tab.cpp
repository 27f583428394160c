/*
 * Lists one row per action with its key and lets the player click a row and press a new key. A
 * capture runs from OnRowMouseDown through the key handlers and is tied to keyboard focus:
 * cancelling clears the focus, and OnRowFocusLost puts the old binding back. Accepting a key takes
 * the same route first and then writes the new binding over the restored one. rowKeys_ runs
 * parallel to the table rows, and capturing_ is the row being changed, or null. Rebuild brings the
 * rows in line with the settings and highlights differences from the snapshot taken by Refresh.
 */
#include "ui/ingame/options/options_keys_tab.h"

#include "settings/client_settings.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/options/options_table.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::int32_t kEscapeKey = 27;
        constexpr const wchar_t* kPromptName = L"capture_prompt";

        // An empty result marks a code that has no name; the capture handlers refuse to bind such
        // a key.
        std::wstring NameOfKey(std::int32_t code)
        {
            std::wstring name;
            if (!Client::Settings::GetKeyName(code, name))
                name.clear();
            return name;
        }

        // Clicks reach the row itself, not the labels in its cells.
        void PassClicksToRow(Element& element)
        {
            for (Element* child : element.children.Items())
            {
                child->mouseEnabled = false;
                PassClicksToRow(*child);
            }
        }
    }

    // Creates the frame around an empty table; Refresh adds the rows. The settings object is kept
    // by reference and must outlive the tab, because the destructor unsubscribes from it.
    KeyBindingsTab::KeyBindingsTab(Client::Settings& settings, float width, float height) : settings_(settings)
    {
        using namespace Standard;
        const float buttonHeight = OptionsButtonHeight();
        title_ = new AdvancedLabel();
        children.Append(title_);
        title_->SetText(L"Bindings");
        title_->SetForegroundColour(OptionsStyleColour(L"$globalTitleTextColour", 0xFFFFFFFFu));
        title_->SetFont(OptionsFont());
        title_->SetX(15.0f);

        reset_ = new Button();
        children.Append(reset_);
        reset_->SetSizeXY(width * 0.4f, buttonHeight);
        reset_->SetText(L"Reset Keys to Defaults");
        reset_->SetPosition(width - reset_->GetWidth() - 15.0f, 20.0f);
        reset_->Click.Subscribe(this, &KeyBindingsTab::ResetKeys);
        title_->SetY(reset_->GetPosition().y + reset_->GetHeight() / 2.0f - title_->GetHeight() / 2.0f);

        table_ = new Table();
        children.Append(table_);
        table_->SetPosition(15.0f, reset_->GetPosition().y + reset_->GetHeight() + 15.0f);
        // The table starts at 20 + buttonHeight + 15, so subtracting buttonHeight + 50 from the
        // height ends it 15 units above the bottom edge.
        table_->SetSizeXY(width - 30.0f, height - buttonHeight - 50.0f);
        table_->rowHeight = buttonHeight;
        table_->headerHeight = 0.0f;
        if (table_->columnHeadersFrame != nullptr)
            table_->columnHeadersFrame->SetVisible(false);
        table_->SetFont(OptionsFont());
        table_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                                 L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                                 L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                                 L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
        table_->SetBorderPosition(1);
        table_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        table_->SetBackgroundDisplayType(2);
        descriptionColumn_ = table_->AddColumn(L"Description", 600.0f);
        keyColumn_ = table_->AddColumn(L"Key", width - 600.0f);
        table_->horizontalPolicy = kScrollNone;
        table_->verticalPolicy = kScrollAsNeeded;

        settings_.SettingChanged.Subscribe(this, &KeyBindingsTab::OnSettingChanged);
    }

    KeyBindingsTab::~KeyBindingsTab()
    {
        settings_.SettingChanged.Unsubscribe(this, &KeyBindingsTab::OnSettingChanged);
        reset_->Click.Unsubscribe(this, &KeyBindingsTab::ResetKeys);
        for (Standard::Table::Row* row : table_->rows)
            UnsubscribeRow(row);
    }

    // Must mirror the subscriptions made in Rebuild: a handler added there also has to be removed
    // here.
    void KeyBindingsTab::UnsubscribeRow(Standard::Table::Row* row)
    {
        row->MouseWheel.Unsubscribe(this, &KeyBindingsTab::OnRowWheel);
        row->MouseDown.Unsubscribe(this, &KeyBindingsTab::OnRowMouseDown);
        row->KeyDown.Unsubscribe(this, &KeyBindingsTab::OnRowKeyDown);
        row->KeyUp.Unsubscribe(this, &KeyBindingsTab::OnRowKeyUp);
        row->FocusLost.Unsubscribe(this, &KeyBindingsTab::OnRowFocusLost);
    }

    Standard::AdvancedLabel* KeyBindingsTab::GetKeyLabel(std::size_t row) const
    {
        return keyColumn_ >= 0 ? table_->GetCellLabel(row, std::size_t(keyColumn_)) : nullptr;
    }

    Element* KeyBindingsTab::GetPrompt(std::size_t row) const
    {
        // A key column of -1 turns into a huge unsigned number and fails the cell test, so it
        // needs no check of its own.
        if (row >= table_->rows.size() || std::size_t(keyColumn_) >= table_->rows[row]->cells.size())
            return nullptr;
        return table_->rows[row]->cells[std::size_t(keyColumn_)]->children.FindByPath(kPromptName);
    }

    // Answers the row count when the row is not found. Callers compare the result with
    // rowKeys_.size(), which Rebuild keeps equal to that count.
    std::size_t KeyBindingsTab::RowIndex(const Element* row) const
    {
        for (std::size_t i = 0; i < table_->rows.size(); ++i)
            if (table_->rows[i] == row)
                return i;
        return table_->rows.size();
    }

    void KeyBindingsTab::SetKeyText(std::size_t row, const std::wstring& text, std::uint32_t colour)
    {
        if (Standard::AdvancedLabel* label = GetKeyLabel(row))
        {
            label->SetText(text);
            label->SetForegroundColour(colour);
        }
    }

    // Takes a new snapshot before rebuilding, so the current bindings become the baseline and
    // earlier highlights disappear.
    void KeyBindingsTab::Refresh()
    {
        snapshot_ = settings_.GetActionKeys();
        Rebuild(snapshot_);
    }

    // Reuses existing rows, removes surplus ones from the end and appends missing ones. A reused
    // row keeps its description, so a position must stand for the same action on each call.
    void KeyBindingsTab::Rebuild(const Client::ActionKeyList& bindings)
    {
        while (table_->rows.size() > bindings.size())
        {
            // The capture pointer is dropped before the row is removed, so it cannot be left
            // pointing at a destroyed row.
            if (capturing_ == table_->rows.back())
                capturing_ = nullptr;
            UnsubscribeRow(table_->rows.back());
            table_->RemoveRow(table_->rows.size() - 1);
            rowKeys_.pop_back();
        }
        const auto& actions = Client::GetActions();
        for (std::size_t p = 0; p < bindings.size(); ++p)
        {
            const auto [action, code] = bindings[p];
            const std::wstring name = NameOfKey(code);
            bool changed = false;
            if (p < table_->rows.size())
            {
                if (Standard::AdvancedLabel* label = GetKeyLabel(p))
                    label->SetText(name);
                // An action missing from the snapshot counts as unbound before. If the snapshot
                // holds 87 and the binding is now 69, the row is marked as changed; newly added
                // rows are not compared.
                std::int32_t before = 0;
                for (const auto& [snapshotAction, snapshotCode] : snapshot_)
                    if (snapshotAction == action)
                        before = snapshotCode;
                changed = before != code;
                rowKeys_[p] = code;
            }
            else
            {
                rowKeys_.push_back(code);
                Standard::Table::Row* row = table_->AddRow();
                // An action number outside the known range gets an empty description instead of
                // reading past the action table.
                const std::wstring caption = action >= 0 && action < Client::ActionCount ? actions[std::size_t(action)].displayText : L"";
                if (auto* label = table_->SetCellText(std::size_t(descriptionColumn_), p, caption))
                {
                    label->SetForegroundColour(OptionsStyleColour(L"$globalTextColour", 0xFFFFFFFFu));
                    label->SetHorizontalAnchor(kAnchorInsideLeft, 10.0f);
                    label->CentreVertically();
                }
                if (auto* label = table_->SetCellText(std::size_t(keyColumn_), p, name))
                {
                    label->SetFont(OptionsFont(L"$fontNameSmallcaps"));
                    label->CentreVertically();
                }
                auto* prompt = new Standard::AdvancedLabel();
                prompt->SetName(kPromptName);
                row->cells[std::size_t(keyColumn_)]->children.Append(prompt);
                prompt->SetPosition(80.0f, 60.0f);
                prompt->SetAutoSize(true, true);
                prompt->SetPixelBorderColour(OptionsStyleColour(L"$globalBorderColour", 0xFF808080u));
                prompt->SetBorderPosition(1);
                prompt->SetBackgroundColour(0xFD000000u);
                prompt->SetText(L"Press a key\n\t(Press [Esc] to cancel)");
                prompt->SetVisible(false);
                // Runs after the prompt is added so that the prompt is covered too. Only
                // descendants are switched off, and the row itself is enabled on the next line.
                PassClicksToRow(*row);
                row->mouseEnabled = true;
                row->acceptsFocus = true;
                row->MouseWheel.Subscribe(this, &KeyBindingsTab::OnRowWheel);
                row->MouseDown.Subscribe(this, &KeyBindingsTab::OnRowMouseDown);
                row->KeyDown.Subscribe(this, &KeyBindingsTab::OnRowKeyDown);
                row->KeyUp.Subscribe(this, &KeyBindingsTab::OnRowKeyUp);
                row->FocusLost.Subscribe(this, &KeyBindingsTab::OnRowFocusLost);
            }
            Standard::Table::Row* row = table_->rows[p];
            // Changed rows get their own background and key colour, the others alternate by
            // position, and a code of 0 uses the unbound colour in both cases.
            if (changed)
            {
                row->SetBackgroundColour(kChangedRowColour);
                SetKeyText(p, name, code != 0 ? kChangedKeyColour : kUnboundColour);
            }
            else
            {
                row->SetBackgroundColour(p % 2 == 0 ? kEvenRowColour : 0u);
                SetKeyText(p, name, code != 0 ? kKeyColour : kUnboundColour);
            }
        }
    }

    // The row position serves as the action number, so key codes 87, 0 and 65 give the pairs (0,
    // 87), (1, 0) and (2, 65). This holds only while rows follow action order without gaps.
    Client::ActionKeyList KeyBindingsTab::CollectBindings() const
    {
        Client::ActionKeyList bindings;
        for (std::size_t i = 0; i < rowKeys_.size(); ++i)
            bindings.emplace_back(int(i), rowKeys_[i]);
        return bindings;
    }

    // Only the settings are written here; the table follows when OnSettingChanged hears about the
    // ACTION_KEYS section.
    void KeyBindingsTab::ResetKeys(Element*) { settings_.SetActionKeys(settings_.GetDefaultActionKeys()); }

    void KeyBindingsTab::OnSettingChanged(const std::wstring& section, const std::wstring&)
    {
        // The snapshot stays, so changes since the last Refresh stay highlighted.
        if (section == L"ACTION_KEYS")
            Rebuild(settings_.GetActionKeys());
    }

    // Turning the wheel cancels a capture by clearing the focus, which leaves the restoring to
    // OnRowFocusLost.
    void KeyBindingsTab::OnRowWheel(Element* row, MouseEventArgs*)
    {
        if (capturing_ == row)
            if (UIRoot* root = row->GetUIRoot())
                root->ClearFocus();
    }

    // Starts a capture on button 1: saves the current binding, shows the prompt, sets the row to
    // unbound and gives it the focus so that the key events reach it.
    void KeyBindingsTab::OnRowMouseDown(Element* row, MouseEventArgs* args)
    {
        if (args->button != 1)
            return;
        UIRoot* root = row->GetUIRoot();
        const std::size_t index = RowIndex(row);
        if (root == nullptr || index >= rowKeys_.size())
            return;
        // A press handled by this row while the cursor is over something else starts no capture,
        // and it ends the one this row may have running.
        if (root->FindControlUnderCursor().second != row)
        {
            if (capturing_ == row)
                root->ClearFocus();
            return;
        }
        Standard::AdvancedLabel* label = GetKeyLabel(index);
        // Text and code must be saved before the lines below replace them with "..." and 0, since
        // OnRowFocusLost has no other source for the old binding.
        savedText_ = label != nullptr ? label->GetText() : std::wstring();
        savedCode_ = rowKeys_[index];
        if (Element* prompt = GetPrompt(index))
            prompt->SetVisible(true);
        SetKeyText(index, L"...", kWaitingColour);
        row->mouseEnabled = false;
        capturing_ = row;
        root->SetFocus(row);
        rowKeys_[index] = 0;
        args->handled = true;
    }

    // Marks the key as handled even when no capture is running, and binds nothing itself: a valid
    // key is taken on release. Esc clears the focus and so cancels.
    void KeyBindingsTab::OnRowKeyDown(Element* row, KeyEventArgs* args)
    {
        args->handled = true;
        const std::size_t index = RowIndex(row);
        if (index >= rowKeys_.size() || capturing_ != row)
            return;
        if (args->key == kEscapeKey)
        {
            if (UIRoot* root = row->GetUIRoot())
                root->ClearFocus();
            return;
        }
        // The repeat test keeps a held key from writing the same message over and over.
        if (!args->repeat && NameOfKey(args->key).empty())
        {
            SetKeyText(index, L"Invalid Key", kUnboundColour);
            rowKeys_[index] = 0;
        }
    }

    // Commits the binding when a key with a name is released. Unbinding the duplicates, writing
    // this row and storing the list must stay in that order.
    void KeyBindingsTab::OnRowKeyUp(Element* row, KeyEventArgs* args)
    {
        args->handled = true;
        const std::size_t index = RowIndex(row);
        // Esc ends the capture on its press; its release binds nothing.
        if (index >= rowKeys_.size() || capturing_ != row)
            return;
        const std::wstring name = NameOfKey(args->key);
        // A refused key does not end the capture; the row goes back to waiting for another one.
        if (name.empty() || args->key == kEscapeKey)
        {
            SetKeyText(index, L"...", kWaitingColour);
            rowKeys_[index] = 0;
            return;
        }
        // Ending the capture first restores the old text and code, which the new binding replaces.
        if (UIRoot* root = row->GetUIRoot())
            root->ClearFocus();
        // This row's restored label may hold the same name and be cleared as well, which does no
        // harm because the next lines write its new text and code.
        UnbindDuplicates(name, NameOfKey(0));
        SetKeyText(index, name, kChangedKeyColour);
        table_->rows[index]->SetBackgroundColour(kChangedRowColour);
        rowKeys_[index] = args->key;
        // The whole list is stored in one call, so a key moved from row 0 to row 2 arrives with
        // row 0 already at 0.
        settings_.SetActionKeys(CollectBindings());
    }

    // Common end of a capture, whether cancelled or accepted: hides the prompt, makes the row
    // clickable again and restores the saved text and code. Focus lost by a row that is not
    // capturing changes nothing.
    void KeyBindingsTab::OnRowFocusLost(Element* row)
    {
        const std::size_t index = RowIndex(row);
        if (index >= rowKeys_.size() || capturing_ != row)
            return;
        // Cleared first, so the handlers treat the capture as over while the rest of the row is
        // being restored.
        capturing_ = nullptr;
        if (Element* prompt = GetPrompt(index))
            prompt->SetVisible(false);
        SetKeyText(index, savedText_, kKeyColour);
        row->mouseEnabled = true;
        rowKeys_[index] = savedCode_;
    }

    // Compares the names shown in the labels, not the codes, so two codes with the same name count
    // as the same key. The caller passes a non-empty name, which keeps rows with blank labels from
    // matching.
    void KeyBindingsTab::UnbindDuplicates(const std::wstring& name, const std::wstring& replacement)
    {
        for (std::size_t i = 0; i < table_->rows.size(); ++i)
        {
            Standard::AdvancedLabel* label = GetKeyLabel(i);
            if (label != nullptr && label->GetText() == name)
            {
                SetKeyText(i, replacement, kUnboundColour);
                rowKeys_[i] = 0;
            }
        }
    }
}
