#pragma once
// The character-selection screen's panel: Logout, Options and Password at the top, the scrolling
// list of the account's characters, a league filter, and Create, Delete and Play at the bottom,
// with a loading row until the first character list. It sends nothing and changes no state: every
// button raises an event its owner acts on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/shared_records.h"
#include "states/front_end/character_selection_bar.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "utility/event.h"

namespace UI::Controls
{
    struct KeyEventArgs;
    namespace Layout
    {
        class FlowFrame;
        class LayoutFrame;
    }
    namespace Standard
    {
        class Button;
        class ComboBox;
        class Label;
    }
}

namespace UI::Controls::InGame
{
    class LoadingSpinner;

    // The hardcore flag of the first league of that name; false when none has it.
    bool IsHardcoreLeague(const std::vector<Network::LeagueRecord>& leagues, const std::wstring& name);
    // "Art/2DArt/UIImages/Social/Icon" + the class key for classes 0 to 6; empty for any other.
    std::wstring PortraitImageName(std::uint32_t classId);

    // The list of character bars: whole rows, selection by mouse or index, double-click activation,
    // and scrolling by whole visible rows.
    class CharacterList : public Standard::ScrollableFrame
    {
    public:
        static constexpr float kSelectedBrightness = 1.0f, kSelectedSaturation = 1.0f;
        static constexpr float kDimmedBrightness = 0.88f, kDimmedSaturation = 0.5f;

        struct Row
        {
            CharacterSelectionBar* bar = nullptr;
            std::int32_t dataIndex = 0;
        };

        CharacterList();
        ~CharacterList() override;
        CharacterList(const CharacterList&) = delete;
        Element* Clone() const override { return nullptr; }

        Utility::Event<CharacterList*> Activated;
        Utility::Event<CharacterList*> Scrolled;
        Utility::Event<CharacterList*, std::int32_t> SelectionChanged;

        // Takes the template (deleting the old one); the row step follows its height and bottom margin.
        void SetRowTemplate(CharacterSelectionBar* bar);
        CharacterSelectionBar* GetRowTemplate() const { return template_.get(); }
        std::shared_ptr<Row> AddRow(std::int32_t dataIndex);
        std::shared_ptr<Row> GetRow(std::size_t index) const { return index < rows_.size() ? rows_[index] : nullptr; }
        std::shared_ptr<Row> GetSelectedRow() const;
        std::size_t GetRowCount() const { return rows_.size(); }
        std::int32_t GetSelectedIndex() const { return selected_; }
        void Clear();
        void SetSelectedIndex(std::int32_t index);
        void ScrollToSelected();
        void Relayout();

        float GetRowStep() const { return rowStep_; }
        // In whole visible rows.
        std::int32_t GetScrollPosition() const;
        std::int32_t GetPageSize() const;
        std::int32_t GetScrollEnd() const;
        std::size_t GetVisibleRowCount() const;

        void Update(float totalTime, float elapsed) override;
        void ApplyScrollOffset() override;

    private:
        void OnRowMouseDown(Element* sender, MouseEventArgs* args);
        void OnRowDoubleClick(Element* sender, MouseEventArgs* args);
        void OnRowVisibility(Element*) { Relayout(); }
        void OnBarScrolled(Standard::Scrollbar*, Standard::ScrollEventArgs*) { Scrolled.Raise(this); }
        void Highlight();
        std::int32_t IndexOfBar(const Element* bar) const;
        void Select(std::int32_t index);

        Layout::LayoutFrame* content_ = nullptr;
        std::unique_ptr<CharacterSelectionBar> template_;
        std::vector<std::shared_ptr<Row>> rows_;
        std::int32_t selected_ = -1;
        float rowStep_ = 0.0f;
        bool relayingOut_ = false;
    };

    class AccountPanel : public InGamePanel
    {
    public:
        static constexpr const wchar_t* kShowAll = L"[Show All]";
        static constexpr const wchar_t* kLoadingText = L"Loading characters...";
        static constexpr const wchar_t* kEmptyHint = L"Click \"Create\" to create a new character.";
        static constexpr const wchar_t* kUnannouncedPortrait = L"Art/2DArt/UIImages/Social/Icon/IconUnannounced";
        static constexpr float kButtonWidth = 255.0f;
        static constexpr float kListWidth = 897.0f;
        static constexpr float kListHeight = 720.0f;

        AccountPanel();
        ~AccountPanel() override;

        Utility::Event<const std::wstring&> Play;
        Utility::Event<> Create, Delete, Logout, Options, Password;

        void SetLeagues(const std::vector<Network::LeagueRecord>& leagues);
        void SetCharacters(const std::vector<Network::CharacterRecord>& characters, std::int32_t lastPlayed);
        // "Default" when nothing or "[Show All]" is selected.
        std::wstring GetSelectedLeague() const;
        // Empty when no row is selected or the selected row is hidden by the filter.
        std::wstring GetSelectedCharacterName() const;
        const std::vector<Network::LeagueRecord>& GetLeagues() const { return leagues_; }

        void ApplyLeagueFilter();
        void UpdateButtons();
        void UpdateScrollFades();

        void OnUIRootChanged(UIRoot* newRoot, UIRoot* oldRoot) override;

        // Parts, for the owner and tests.
        Standard::Button* GetPlayButton() const { return play_; }
        Standard::Button* GetCreateButton() const { return create_; }
        Standard::Button* GetDeleteButton() const { return delete_; }
        Standard::Button* GetLogoutButton() const { return logout_; }
        Standard::Button* GetOptionsButton() const { return options_; }
        Standard::Button* GetPasswordButton() const { return password_; }
        Standard::ComboBox* GetLeagueBox() const { return leagueBox_; }
        CharacterList* GetCharacterList() const { return list_; }
        Standard::Frame* GetTopFade() const { return topFade_; }
        Standard::Frame* GetBottomFade() const { return bottomFade_; }
        Standard::Label* GetLoadingLabel() const { return loadingLabel_; }
        LoadingSpinner* GetLoadingSpinner() const { return spinner_; }

    private:
        void OnKey(KeyEventArgs* args);
        void OnLeagueBoxChanged(Standard::ComboBox*) { ApplyLeagueFilter(); }
        void OnListScrolled(CharacterList*) { UpdateScrollFades(); }
        void OnListSelectionChanged(CharacterList*, std::int32_t);
        void OnListActivated(CharacterList*) { Play.Raise(GetSelectedCharacterName()); }
        void OnOuterSizeChanged(Element*);
        // A panel taller than the screen's reference height is drawn smaller, whole.
        void FitToPanel();
        void OnButton(Element* sender);
        void FillBar(CharacterSelectionBar& bar, const Network::CharacterRecord& record);

        Layout::LayoutFrame* outer_ = nullptr;
        Layout::LayoutFrame* bordered_ = nullptr;
        Standard::Button* play_ = nullptr;
        Standard::Button* create_ = nullptr;
        Standard::Button* delete_ = nullptr;
        Standard::Button* logout_ = nullptr;
        Standard::Button* options_ = nullptr;
        Standard::Button* password_ = nullptr;
        Standard::ComboBox* leagueBox_ = nullptr;
        CharacterList* list_ = nullptr;
        Standard::Frame* topFade_ = nullptr;
        Standard::Frame* bottomFade_ = nullptr;
        Layout::FlowFrame* loadingRow_ = nullptr;
        Standard::Label* loadingLabel_ = nullptr;
        LoadingSpinner* spinner_ = nullptr;
        std::vector<Network::LeagueRecord> leagues_;
        std::vector<Network::CharacterRecord> characters_;
        std::int32_t lastPlayed_ = -1;
        UIRoot* keyRoot_ = nullptr;
    };
}
