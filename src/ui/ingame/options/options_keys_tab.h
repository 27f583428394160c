#pragma once
// The "Keys" tab of the options panel: the thirty bindable actions with the name of each one's
// key. A left click on a row captures the next named key (Esc cancels); the new binding, and the
// unbinding of an action that had the key, are written in one ACTION_KEYS write. Rows that differ
// from the bindings at the last Refresh are highlighted.

#include "settings/key_bindings.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Client
{
    class Settings;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Button;
}

namespace UI::Controls::InGame
{
    class KeyBindingsTab : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<KeyBindingsTab>(); }
        static constexpr std::uint32_t kKeyColour = 0xFFFFFFFFu;
        static constexpr std::uint32_t kUnboundColour = 0xFFC2240Eu;
        static constexpr std::uint32_t kChangedKeyColour = 0xFFFFFFC8u;
        static constexpr std::uint32_t kWaitingColour = 0xFFDFBE20u;
        static constexpr std::uint32_t kChangedRowColour = 0x64000628u;
        static constexpr std::uint32_t kEvenRowColour = 0x320B0B0Bu;

        KeyBindingsTab(Client::Settings& settings, float width, float height);
        ~KeyBindingsTab() override;
        KeyBindingsTab(const KeyBindingsTab&) = delete;
        Element* Clone() const override { return nullptr; }

        void Refresh();
        void Rebuild(const Client::ActionKeyList& bindings);
        Client::ActionKeyList CollectBindings() const;

        Standard::Table& GetTable() const { return *table_; }
        Standard::Button& GetResetButton() const { return *reset_; }
        // The key cell's label and the capture prompt of a row.
        Standard::AdvancedLabel* GetKeyLabel(std::size_t row) const;
        Element* GetPrompt(std::size_t row) const;
        std::int32_t GetRowKeyCode(std::size_t row) const { return row < rowKeys_.size() ? rowKeys_[row] : 0; }

    private:
        void ResetKeys(Element*);
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        void OnRowWheel(Element* row, MouseEventArgs* args);
        void OnRowMouseDown(Element* row, MouseEventArgs* args);
        void OnRowKeyDown(Element* row, KeyEventArgs* args);
        void OnRowKeyUp(Element* row, KeyEventArgs* args);
        void OnRowFocusLost(Element* row);
        void UnbindDuplicates(const std::wstring& name, const std::wstring& replacement);
        std::size_t RowIndex(const Element* row) const;
        void SetKeyText(std::size_t row, const std::wstring& text, std::uint32_t colour);
        void UnsubscribeRow(Standard::Table::Row* row);

        Client::Settings& settings_;
        std::int32_t descriptionColumn_ = -1;
        std::int32_t keyColumn_ = -1;
        Standard::Table* table_ = nullptr;
        Standard::Button* reset_ = nullptr;
        Standard::AdvancedLabel* title_ = nullptr;
        std::wstring savedText_;
        std::int32_t savedCode_ = 0;
        // The row waiting for a key; null when none.
        Element* capturing_ = nullptr;
        std::vector<std::int32_t> rowKeys_;
        Client::ActionKeyList snapshot_;
    };
}
