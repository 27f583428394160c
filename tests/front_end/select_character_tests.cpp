// The character-selection screen: the account panel and its character bars on the UI tests' screen
// with the sample art, and the selection state on the pre-game state against the login peer (the
// character list, the filter, play and the hand-over to the game, logging out).
#include "recording_state_stack.h"
#include "await_login_peer.h"
#include "pump_until.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/all_tables.h"
#include "data/level_tables.h"
#include "file/input_file_stream.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/world/loading_spinner.h"
#include "ui/ingame/hud/message_list.h"
#include "data/sample_data.h"
#include "font_fixture.h"
#include "login_server.h"
#include "network/login_session.h"
#include "platform/socket/socket.h"
#include "recording_device.h"
#include "renderer/device_resource_manager.h"
#include "state_stack/state_stack.h"
#include "states/front_end/account_panel.h"
#include "states/front_end/character_selection_bar.h"
#include "states/front_end/league_choice.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/select_character_state.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

namespace
{
    using UI::Controls::InGame::AccountPanel;
    using UI::Controls::InGame::CharacterSelectionBar;
    using UI::Controls::InGame::CharacterList;
    using Character = Network::CharacterRecord;
    using League = Network::LeagueRecord;

    // Reads a sample file whole, as bytes. A missing file records a failure under its relative
    // name and yields an empty vector; the check is non-fatal because a fatal one cannot be used
    // in a function that returns a value.
    std::vector<std::uint8_t> SelectionContent(const std::string& relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        EXPECT_TRUE(in) << relative;
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Sets just the four fields the panel tests look at; the rest of the record keeps its
    // defaults.
    Character MakeCharacter(const std::wstring& name, const std::wstring& league, std::uint32_t level, std::uint8_t classId)
    {
        Character c;
        c.name = name;
        c.league = league;
        c.level = level;
        c.classIndex = classId;
        return c;
    }

    // Folds ASCII letters alone, by their fixed distance of 32: 'A' is 65 and becomes 97, 'a'.
    // Other characters pass unchanged, independent of the locale.
    std::wstring Lower(std::wstring text)
    {
        for (wchar_t& c : text)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c + 32);
        return text;
    }

    // Whether a league is hardcore travels in the first flag; the panel's colour and icon tests
    // depend on it.
    League MakeLeague(const std::wstring& name, bool hardcore)
    {
        League l;
        l.name = name;
        l.flags[0] = hardcore ? 1 : 0;
        return l;
    }

    using SelectionStack = Fixtures::RecordingStateStack;

    // A state that only has a name (login, waiting, deletion, the game).
    class NamedState : public States::State
    {
    public:
        // The tests look at such states by name and position on the stack, so no behaviour is
        // needed.
        explicit NamedState(const std::wstring& name) : State(name, false, false, false) {}
    };

    // The creation screen as the selection screen reaches it: it keeps the league choice.
    class CreationState : public States::State, public States::LeagueChoice
    {
    public:
        CreationState() : State(L"CreateCharacterState", false, false, false) {}
        // Replaces what the previous call left, so the two fields show the latest hand-over, while
        // calls tells one hand-over from several.
        void SetLeagues(const std::wstring& selected, const std::vector<League>& leagues) override
        {
            selectedLeague = selected;
            leagueNames.clear();
            for (const League& league : leagues)
                leagueNames.push_back(league.name);
            ++calls;
        }
        std::wstring selectedLeague;
        std::vector<std::wstring> leagueNames;
        int calls = 0;
    };

    // Writes into a log owned by the test, which the deck audio callback shares. One common list
    // is what lets a test check the order between scenery and sound. The log is held by reference
    // and must still exist whenever Descend or Ascend runs.
    class RecordingScenery : public States::PreGameScenery
    {
    public:
        explicit RecordingScenery(std::vector<std::wstring>& log) : log_(log) {}
        void Update(float) override {}
        void Descend() override { log_.push_back(L"descend"); }
        void Ascend() override { log_.push_back(L"ascend"); }

    private:
        std::vector<std::wstring>& log_;
    };

    // Load answers null, so controls built under this player get no click sound and OnClick can be
    // called without an audio device.
    struct SilentClickSounds : UI::Controls::Standard::ClickSoundPlayer
    {
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    // The UI renderer at the 2560 x 1600 reference on the recording device, the test fonts, the
    // sample data tables and the sample front-end layouts and art.
    class SelectionScreen : public ::testing::Test
    {
    protected:
        // The order matters: the pack must be in place before anything is read by a Metadata path,
        // the device before the renderer creates its resources, and the image definitions before a
        // control looks an image up.
        SelectionScreen()
        {
            previousClicks_ = UI::Controls::Standard::SetClickSoundPlayer(&clicks_);
            EXPECT_TRUE(UITest::AddTestFonts());
            auto files = Data::Testing::SampleDataFiles();
            // The layouts, colours, image definitions and art are added on top of the sample data
            // tables, so one pack serves them all. The keys are widened character by character,
            // which is right for plain ASCII paths.
            for (const char* path : {"Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/PreGameState/CharacterSelectionScreen.ui",
                                     "Metadata/UI/named_colours.txt", "Metadata/UI/ImageDefinitions.txt", "Art/2DArt/UIImages/AccountPanel.png",
                                     "Art/2DArt/UIImages/Common.png"})
                files[std::wstring(path, path + std::strlen(path))] = SelectionContent(path);
            pack_ = std::make_unique<Data::Testing::DataPack>(files);
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device_);
            manager.OnDeviceReset(device_);
            UI::Renderer2D& r = UI::Renderer2D::Get();
            // The renderer is a singleton that outlives the test, so the sizes and scales changed
            // below are saved for the destructor to put back.
            previous_ = {r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY};
            r.uiSettingsLoaded = true;
            r.referenceWidth = 2560;
            r.referenceHeight = 1600;
            r.uiScaleFactor = 1.0f;
            EXPECT_EQ(r.OnCreateDevice(device_), Platform::kOk);
            EXPECT_EQ(r.OnResetDevice(device_, device_.GetBackBufferDescription()), Platform::kOk);
            // Names left by an earlier test are dropped first, so that a lookup can find nothing
            // but this pack's definitions.
            UI::ImageLibrary::Get().Clear();
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            UI::ImageLibrary::Get().ReadDefinitions(definitions);
            // Repeated in the destructor: table data belongs to one pack, so cached tables are
            // dropped both when a pack arrives and before it goes.
            Data::ResetCharacterAndLevelTables();
        }
        // Takes things down in dependency order: the renderer's device objects, then the image and
        // style tables that can hold resources, then the manager's device, and the unused
        // resources last. The pack goes after them, and the earlier click player returns at the
        // very end.
        ~SelectionScreen() override
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.OnLostDevice();
            r.OnDestroyDevice();
            r.referenceWidth = previous_.referenceWidth;
            r.referenceHeight = previous_.referenceHeight;
            r.backBufferWidth = previous_.backBufferWidth;
            r.backBufferHeight = previous_.backBufferHeight;
            r.scaleX = previous_.scaleX;
            r.scaleY = previous_.scaleY;
            UI::ImageLibrary::Get().Clear();
            UI::Controls::ClearStyleTables();
            Data::ResetCharacterAndLevelTables();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            UITest::CollectUnusedResources();
            pack_.reset();
            UI::Controls::Standard::SetClickSoundPlayer(previousClicks_);
        }

        // The screen's styles, as the layouts give them.
        static void LoadStyles()
        {
            // The container is thrown away at once. Loading the layouts has the side effect of
            // filling the shared style tables, which stay until ClearStyleTables in the
            // destructor.
            UI::Controls::Container scratch;
            scratch.LoadLayout(L"Metadata/UI/PreGameState/PreGameState.ui");
            scratch.LoadLayout(L"Metadata/UI/PreGameState/CharacterSelectionScreen.ui");
        }

    private:
        SilentClickSounds clicks_;
        UI::Controls::Standard::ClickSoundPlayer* previousClicks_ = nullptr;
        UITest::RecordingDevice device_;
        std::unique_ptr<Data::Testing::DataPack> pack_;
        // The constructor fills this by position, so the order of the members must match the list
        // assigned there.
        struct Screen
        {
            std::uint32_t referenceWidth, referenceHeight, backBufferWidth, backBufferHeight;
            float scaleX, scaleY;
        } previous_{};
    };

    // The panel alone, in a UI root, fed records directly.
    class AccountPanelTest : public SelectionScreen
    {
    protected:
        AccountPanelTest()
        {
            // Styles come before the panel is built, because its controls take measures such as
            // $buttonHeight from them.
            LoadStyles();
            root = std::make_unique<UI::Controls::UIRoot>();
            // The test keeps a plain pointer for access and deletes nothing itself; it must not be
            // used once root is gone.
            panel = new AccountPanel();
            root->GetRootControl().children.Append(panel);
            panel->SetVisible(true);
            // One update lays the panel out, so that tests can read sizes and positions straight
            // away.
            root->Update(16);
        }
        // This body runs before the base destructor, so the controls go while the renderer, the
        // device and the pack are still there.
        ~AccountPanelTest() override { root.reset(); }

        CharacterList& List() const { return *panel->GetCharacterList(); }
        // The row must exist: the index is not checked here, so tests assert the row count first
        // or have just filled the list.
        CharacterSelectionBar& Bar(std::size_t row) const { return *List().GetRow(row)->bar; }
        // Raises the key on the root's unhandled input, which is where a key ends up when no
        // focused control has used it. The panel has to listen there for the arrow keys to work.
        void Key(std::int32_t key)
        {
            UI::Controls::KeyEventArgs args;
            args.key = key;
            root->unhandledInput.keyDown.Raise(&args);
        }
        std::vector<std::wstring> BoxItems() const
        {
            std::vector<std::wstring> items;
            for (const auto& item : panel->GetLeagueBox()->items)
                items.push_back(item.text);
            return items;
        }
        // Choosing the text and announcing the change are two steps here; the filter is applied in
        // response to the event. A name missing from the box fails the assertion before the event
        // is raised.
        void SelectLeague(const std::wstring& name)
        {
            auto* box = panel->GetLeagueBox();
            ASSERT_TRUE(box->SelectByText(name));
            box->RaiseSelectionChanged();
        }
        // One entry per row in list order. Filtered rows stay in the list and are merely
        // invisible, so the result is as long as the character list.
        std::vector<bool> Visible() const
        {
            std::vector<bool> visible;
            for (std::size_t i = 0; i < List().GetRowCount(); ++i)
                visible.push_back(Bar(i).IsVisible());
            return visible;
        }

        std::unique_ptr<UI::Controls::UIRoot> root;
        AccountPanel* panel = nullptr;
    };

    const std::vector<League> kTwoLeagues{MakeLeague(L"Standard", false), MakeLeague(L"Hardcore", true)};
    // The Hardcore character sits in the middle, at index 1, so that a Standard filter leaves the
    // visible rows 0 and 2 with a gap. The tests below rely on these indices.
    const std::vector<Character> kThree{MakeCharacter(L"Wavecutter", L"Standard", 12, 2), MakeCharacter(L"Ironkeel", L"Hardcore", 7, 1),
                                        MakeCharacter(L"Saltwhisper", L"Standard", 3, 3)};

    // Checks the panel as built, before it has received leagues or characters.
    TEST_F(AccountPanelTest, ButtonsListAndLoadingRowAreBuiltAsTheScreenNeedsThem)
    {
        struct Case
        {
            UI::Controls::Standard::Button* button;
            float x;
            const wchar_t* text;
        };
        // Two rows of three buttons share the same columns: each x is 303 further on, the width of
        // 255 plus a gap of 48. Both rows give y as 11, so positions are relative to each row's
        // own parent.
        for (const Case& c : {Case{panel->GetLogoutButton(), 17.0f, L"Logout"}, Case{panel->GetOptionsButton(), 320.0f, L"Options"},
                              Case{panel->GetPasswordButton(), 623.0f, L"Password"}, Case{panel->GetCreateButton(), 17.0f, L"Create"},
                              Case{panel->GetDeleteButton(), 320.0f, L"Delete"}, Case{panel->GetPlayButton(), 623.0f, L"Play"}})
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.text));
            EXPECT_EQ(c.button->GetWidth(), 255.0f);
            EXPECT_EQ(c.button->GetHeight(), 52.0f) << "$buttonHeight of the screen's layout";
            EXPECT_EQ(c.button->GetPosition().x, c.x);
            EXPECT_EQ(c.button->GetPosition().y, 11.0f);
            // The caption may be shown in lower case; its letters are what counts.
            EXPECT_EQ(Lower(c.button->GetText()), Lower(c.text));
        }
        // Delete and Play need a selected character, and there is none yet; Create needs none and
        // is available from the start.
        EXPECT_FALSE(panel->GetDeleteButton()->IsEnabled());
        EXPECT_FALSE(panel->GetPlayButton()->IsEnabled());
        EXPECT_TRUE(panel->GetCreateButton()->IsEnabled());

        EXPECT_EQ(List().GetWidth(), 897.0f);
        EXPECT_EQ(List().GetHeight(), 720.0f);
        CharacterSelectionBar& bar = *List().GetRowTemplate();
        ASSERT_GT(bar.GetHeight(), 0.0f) << "the sample bar art is loaded";
        // The row step is stretched so that a whole number of rows fills the list. If a bar were
        // 100 high, trunc(720 / 100) gives 7 rows, and the step would be 720 / 7, about 102.86,
        // instead of 100.
        const float perView = std::trunc(720.0f / bar.GetHeight());
        EXPECT_FLOAT_EQ(List().GetRowStep() * perView, 720.0f) << "whole rows fill the list exactly";
        EXPECT_EQ(panel->GetLoadingLabel()->GetText(), L"Loading characters...");
        EXPECT_TRUE(BoxItems().empty());
    }

    TEST_F(AccountPanelTest, RowsShowNameLevelClassLeagueAndPortrait)
    {
        panel->SetLeagues(kTwoLeagues);
        std::vector<Character> characters = kThree;
        // The level is above 2147483647, so it would show as negative if it passed through a
        // signed 32-bit integer. Class 200 covers an index beyond the class table.
        characters.push_back(MakeCharacter(L"Nobody", L"Standard", 4000000000u, 200));
        panel->SetCharacters(characters, 0);
        ASSERT_EQ(List().GetRowCount(), 4u);
        EXPECT_EQ(panel->GetLoadingLabel()->GetText(), L"");
        EXPECT_FALSE(panel->GetLoadingSpinner()->IsVisible());

        // A null description marks the row whose class name comes from the sample table; its
        // expected text is put together at run time.
        struct Case
        {
            std::size_t row;
            const wchar_t* description;
            const wchar_t* league;
            std::uint32_t colour;
            const wchar_t* icon;
            const wchar_t* portrait;
        };
        const std::wstring brute = Data::GetClassName(1);
        // Guards the comparison below: with an empty name, row 1 would no longer show that the
        // class name reaches the label.
        ASSERT_FALSE(brute.empty());
        // Classes 1 and 2 map to their own portraits, and class 200 falls back to the unannounced
        // one. Between them the rows also cover both league colours and icons.
        for (const Case& c : {Case{1, nullptr, L"Hardcore League", CharacterSelectionBar::kHardcoreColour, CharacterSelectionBar::kHardcoreLeagueImage,
                                   L"Art/2DArt/UIImages/Social/IconStr"},
                              Case{0, L"Level 12 ", L"Standard League", CharacterSelectionBar::kDefaultColour, CharacterSelectionBar::kDefaultLeagueImage,
                                   L"Art/2DArt/UIImages/Social/IconDex"},
                              Case{3, L"Level 4000000000 ", L"Standard League", CharacterSelectionBar::kDefaultColour, CharacterSelectionBar::kDefaultLeagueImage,
                                   AccountPanel::kUnannouncedPortrait}})
        {
            SCOPED_TRACE(c.row);
            CharacterSelectionBar& bar = Bar(c.row);
            EXPECT_EQ(bar.GetName(), characters[c.row].name);
            if (c.description != nullptr)
            {
                // Class 2 has no row in the sample tables, class 200 none at all: the name is empty.
                EXPECT_EQ(bar.GetDescriptionLabel()->GetText(), c.description);
            }
            else
            {
                EXPECT_EQ(bar.GetDescriptionLabel()->GetText(), L"Level 7 " + brute);
            }
            EXPECT_EQ(bar.GetLeagueLabel()->GetText(), c.league);
            EXPECT_EQ(bar.GetLeagueLabel()->GetForegroundColour(), c.colour);
            EXPECT_EQ(bar.GetLeagueIcon()->GetImage(), UI::ImageLibrary::Get().Find(c.icon));
            EXPECT_EQ(bar.GetPortrait()->GetImage(), UI::ImageLibrary::Get().Find(c.portrait));
            EXPECT_EQ(bar.GetPortrait()->GetPosition().x, 12.0f);
            EXPECT_EQ(bar.GetPortrait()->GetPosition().y, 6.0f);
        }
        // A league the records do not name counts as not hardcore.
        panel->SetCharacters({MakeCharacter(L"Drifter", L"Elsewhere", 1, 0)}, 0);
        EXPECT_EQ(Bar(0).GetLeagueLabel()->GetForegroundColour(), CharacterSelectionBar::kDefaultColour);
        EXPECT_EQ(Bar(0).GetLeagueLabel()->GetText(), L"Elsewhere League");
    }

    TEST_F(AccountPanelTest, SelectionHighlightAndLastPlayedIndex)
    {
        panel->SetLeagues(kTwoLeagues);
        struct Case
        {
            std::int32_t lastPlayed;
            std::int32_t selected;
        };
        // The index comes from outside and may not fit the list: 7 with three rows selects the
        // last, index 2, while -1 means no selection at all.
        for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{7, 2}, Case{-1, -1}})
        {
            SCOPED_TRACE(c.lastPlayed);
            panel->SetCharacters(kThree, c.lastPlayed);
            EXPECT_EQ(List().GetSelectedIndex(), c.selected);
            // Exactly the selected row is drawn at full brightness and saturation; with -1 all
            // three stay dimmed at 0.88 and 0.5.
            for (std::size_t i = 0; i < 3; ++i)
            {
                const bool chosen = static_cast<std::int32_t>(i) == c.selected;
                EXPECT_FLOAT_EQ(Bar(i).GetBrightness(), chosen ? 1.0f : 0.88f) << i;
                EXPECT_FLOAT_EQ(Bar(i).GetSaturation(), chosen ? 1.0f : 0.5f) << i;
            }
            EXPECT_EQ(panel->GetPlayButton()->IsEnabled(), c.selected >= 0);
            EXPECT_EQ(panel->GetDeleteButton()->IsEnabled(), c.selected >= 0);
            // Without a selection the name is an empty string, which callers can test before they
            // play or delete.
            EXPECT_EQ(panel->GetSelectedCharacterName(), c.selected >= 0 ? kThree[std::size_t(c.selected)].name : L"");
        }
    }

    TEST_F(AccountPanelTest, AnEmptyListShowsTheHintAndDisablesPlayAndDelete)
    {
        panel->SetLeagues(kTwoLeagues);
        // The list is filled first, so the empty one has to undo a real selection, the enabled
        // buttons and the cleared label text.
        panel->SetCharacters(kThree, 0);
        panel->SetCharacters({}, 0);
        EXPECT_EQ(List().GetRowCount(), 0u);
        EXPECT_EQ(panel->GetLoadingLabel()->GetText(), L"Click \"Create\" to create a new character.");
        EXPECT_FALSE(panel->GetPlayButton()->IsEnabled());
        EXPECT_FALSE(panel->GetDeleteButton()->IsEnabled());
        EXPECT_EQ(panel->GetSelectedCharacterName(), L"");
    }

    TEST_F(AccountPanelTest, TheLeagueFilterHidesOtherLeaguesAndAHiddenSelectionPlaysNothing)
    {
        // Before any league list only characters without a league show.
        std::vector<Character> characters = kThree;
        // Becomes index 3, a character whose league is empty and which thus matches the panel's
        // state before leagues are known.
        characters.push_back(MakeCharacter(L"Unbound", L"", 1, 0));
        // Ironkeel is selected but hidden. The list keeps index 1, while the panel reports no name
        // and keeps Play off.
        panel->SetCharacters(characters, 1);
        EXPECT_EQ(Visible(), (std::vector<bool>{false, false, false, true}));
        EXPECT_EQ(panel->GetSelectedCharacterName(), L"");
        EXPECT_FALSE(panel->GetPlayButton()->IsEnabled());
        EXPECT_EQ(panel->GetSelectedLeague(), L"Default");

        // No new character list is sent. The leagues alone re-run the filter, and the kept
        // selection becomes usable again.
        panel->SetLeagues(kTwoLeagues);
        EXPECT_EQ(BoxItems(), (std::vector<std::wstring>{L"[Show All]", L"Standard", L"Hardcore"}));
        EXPECT_EQ(Visible(), (std::vector<bool>{true, true, true, true}));
        EXPECT_EQ(panel->GetSelectedLeague(), L"Default") << "[Show All] reads as Default";
        EXPECT_EQ(panel->GetSelectedCharacterName(), L"Ironkeel");

        SelectLeague(L"Standard");
        EXPECT_EQ(Visible(), (std::vector<bool>{true, false, true, false}));
        EXPECT_EQ(panel->GetSelectedLeague(), L"Standard");
        EXPECT_EQ(panel->GetSelectedCharacterName(), L"") << "the selected Hardcore row is hidden";
        EXPECT_FALSE(panel->GetPlayButton()->IsEnabled());
        EXPECT_FALSE(panel->GetDeleteButton()->IsEnabled());

        // A new list that still has the league keeps it; one without it goes back to [Show All].
        panel->SetLeagues({MakeLeague(L"Hardcore", true), MakeLeague(L"Standard", false)});
        // The choice is kept by name, not by position: Standard was entry 1 after [Show All] and
        // is entry 2 in the reordered list.
        EXPECT_EQ(panel->GetLeagueBox()->GetSelectedText(), L"Standard");
        EXPECT_EQ(Visible(), (std::vector<bool>{true, false, true, false}));
        // Two changes at once: the chosen Standard league is gone, and Hardcore now arrives with
        // its flag off, which the colour check below picks up.
        panel->SetLeagues({MakeLeague(L"Hardcore", false)});
        EXPECT_EQ(panel->GetLeagueBox()->GetSelectedText(), L"[Show All]");
        EXPECT_EQ(Visible(), (std::vector<bool>{true, true, true, true}));
        EXPECT_EQ(Bar(1).GetLeagueLabel()->GetForegroundColour(), CharacterSelectionBar::kDefaultColour)
            << "the rows' leagues follow the new records";
        // Row 1 was selected throughout; being visible again is enough to make it playable.
        EXPECT_TRUE(panel->GetPlayButton()->IsEnabled());
    }

    TEST_F(AccountPanelTest, ArrowKeysStopAtTheEndsAndMayChooseFilteredRows)
    {
        panel->SetLeagues(kTwoLeagues);
        panel->SetCharacters(kThree, -1);
        struct Step
        {
            std::int32_t key;
            std::int32_t selected;
            bool playable;
        };
        // The Windows virtual-key codes for the arrow keys, which the panel expects in
        // KeyEventArgs.
        const std::int32_t up = 0x26, down = 0x28;
        // From no selection, Up stays at -1 and Down picks row 0. After that Up stays at 0 and the
        // last Down stays at 2, so there is no wrapping and no way back to an empty selection.
        for (const Step& s : {Step{up, -1, false}, Step{down, 0, true}, Step{up, 0, true}, Step{down, 1, true}, Step{down, 2, true},
                              Step{down, 2, true}})
        {
            Key(s.key);
            EXPECT_EQ(List().GetSelectedIndex(), s.selected);
            EXPECT_EQ(panel->GetPlayButton()->IsEnabled(), s.playable);
        }
        SelectLeague(L"Standard");
        // The step goes from row 2 to row 1 by index, without skipping rows the filter hides. The
        // buttons must therefore follow visibility and not just the selected index.
        Key(up);
        EXPECT_EQ(List().GetSelectedIndex(), 1) << "the hidden Hardcore row";
        EXPECT_FALSE(panel->GetPlayButton()->IsEnabled());
        EXPECT_FALSE(panel->GetDeleteButton()->IsEnabled());
    }

    TEST_F(AccountPanelTest, MoreCharactersThanFitScrollByWholeRowsWithTheFades)
    {
        // Ten rows, all Standard, exceed the page; the page size itself follows from the height of
        // the bar art.
        panel->SetLeagues(kTwoLeagues);
        std::vector<Character> many;
        for (int i = 0; i < 10; ++i)
            many.push_back(MakeCharacter(L"Sailor" + std::to_wstring(i), L"Standard", 1, 0));
        panel->SetCharacters(many, 0);
        root->Update(16);
        const std::int32_t page = List().GetPageSize();
        // The art decides the page size, so the test asserts what it needs: fewer rows on a page
        // than the ten in the list, and at least two. The numbers below are computed from page.
        ASSERT_GE(page, 2);
        ASSERT_LT(page, 10);
        EXPECT_EQ(List().GetScrollPosition(), 0);
        EXPECT_FALSE(panel->GetTopFade()->IsVisible());
        EXPECT_TRUE(panel->GetBottomFade()->IsVisible());

        // Nine steps down from row 0 reach row 9, the last, and the list has to scroll along to
        // keep the selection in view.
        for (std::int32_t i = 0; i < 9; ++i)
            Key(0x28);
        EXPECT_EQ(List().GetSelectedIndex(), 9);
        EXPECT_EQ(List().GetScrollPosition(), 10 - page) << "the last page is full";
        // The scroll position counts rows and the offset is in units. With a page of 4, the
        // position would be 6 and the offset minus six row steps.
        EXPECT_FLOAT_EQ(List().GetContentOffset().y, -float(10 - page) * List().GetRowStep()) << "whole rows";
        EXPECT_TRUE(panel->GetTopFade()->IsVisible());
        EXPECT_FALSE(panel->GetBottomFade()->IsVisible());

        // The filter leaves fewer rows than a page: no scrolling, no fades.
        SelectLeague(L"Hardcore");
        // None of the ten is Hardcore, so the old position must fall back to 0 instead of pointing
        // past the end.
        EXPECT_EQ(List().GetScrollPosition(), 0);
        EXPECT_TRUE(panel->GetTopFade()->IsVisible()) << "no visible rows";
        EXPECT_FALSE(panel->GetBottomFade()->IsVisible());
    }

    TEST_F(AccountPanelTest, ALongNameShrinksButNotBelowTenAndAClonesPartsAreItsOwn)
    {
        CharacterSelectionBar& bar = *List().GetRowTemplate();
        // The size before a name is set is the reference; it comes from the style, so the test
        // does not name a number.
        const std::uint16_t full = bar.GetNameLabel()->GetFont().GetSize();
        bar.SetName(L"Short");
        EXPECT_EQ(bar.GetNameLabel()->GetFont().GetSize(), full);
        // Sixty wide letters need a smaller font, while 400 cannot fit even at the smallest size
        // and show where the shrinking stops.
        bar.SetName(std::wstring(60, L'W'));
        const std::uint16_t shrunk = bar.GetNameLabel()->GetFont().GetSize();
        EXPECT_LT(shrunk, full);
        EXPECT_GE(shrunk, 10);
        bar.SetName(std::wstring(400, L'W'));
        EXPECT_EQ(bar.GetNameLabel()->GetFont().GetSize(), 10) << "at 10 a longer name overflows";
        EXPECT_FLOAT_EQ(bar.GetNameLabel()->GetPosition().y, 38.0f - 5.0f);

        bar.SetName(L"Original");
        bar.SetLeague(L"Hardcore", true);
        // Set twice on purpose: the suffix must be added to the plain name and not to the label's
        // present text, which would give \"Hardcore League League\".
        bar.SetLeague(L"Hardcore", true);
        EXPECT_EQ(bar.GetLeagueLabel()->GetText(), L"Hardcore League");
        // Clone hands back a base pointer to a new control that the caller must delete, hence the
        // cast and the unique_ptr.
        std::unique_ptr<CharacterSelectionBar> copy(static_cast<CharacterSelectionBar*>(bar.Clone()));
        EXPECT_EQ(copy->GetName(), L"Original");
        EXPECT_EQ(copy->GetLeague(), L"Hardcore");
        EXPECT_EQ(copy->GetTextOrigin(), bar.GetTextOrigin());
        // A clone that copied the part pointers as they are would still refer to the original's
        // labels. Each part must lie within the copy itself, or changing one row would change
        // another.
        for (UI::Controls::Element* part : std::initializer_list<UI::Controls::Element*>{
                 copy->GetNameLabel(), copy->GetDescriptionLabel(), copy->GetLeagueLabel(), copy->GetLeagueIcon(), copy->GetPortrait()})
        {
            ASSERT_NE(part, nullptr);
            EXPECT_TRUE(part->IsDescendantOf(copy.get()));
        }
        // Writing through the copy confirms it from the other side: the original keeps its name.
        copy->SetName(L"Copy");
        EXPECT_EQ(bar.GetName(), L"Original");
        EXPECT_EQ(copy->GetLeagueIcon()->GetImage(), UI::ImageLibrary::Get().Find(CharacterSelectionBar::kHardcoreLeagueImage));
    }

    // The state on the pre-game state, against the login peer in account mode.
    class SelectCharacterStateTest : public SelectionScreen
    {
    protected:
        // The base constructor has already installed the sample pack, which PeerOptions needs to
        // look up an area hash.
        SelectCharacterStateTest() : server(PeerOptions(true)) {}
        ~SelectCharacterStateTest() override
        {
            // Pops whatever is left, so that the states' exit code runs while the members and the
            // device still exist.
            stack.PopStates(stack.GetStateCount());
            // The sender captured this test object in Start and would otherwise be left pointing
            // at a destroyed one.
            States::SetStatusSender(nullptr);
        }

        // The peer's account and its three characters, the same ones as kThree, with Ironkeel as
        // last played. Without an instance the peer refuses a play request; with one it answers
        // with the details set here.
        static Peers::LoginServer::Options PeerOptions(bool withInstance)
        {
            Peers::LoginServer::Options options;
            options.account = Peers::LoginServer::Options::Account{L"sailor", L"harbour-lights"};
            options.leagues = {{L"Standard", false}, {L"Hardcore", true}};
            options.characters = {{L"Wavecutter", L"Standard", 12, 2}, {L"Ironkeel", L"Hardcore", 7, 1}, {L"Saltwhisper", L"Standard", 3, 3}};
            options.lastPlayed = 1;
            if (withInstance)
            {
                Peers::LoginServer::Options::Instance instance;
                instance.port = 4321;
                instance.ticket = 0xCAFE;
                instance.keyBlock.fill(7);
                // Taken from a real row of the sample area table, so the client can find the area
                // that the instance names.
                instance.areaHash = Data::GetWorldAreasRow(0, Data::GetWorldAreasTable()).Get<Data::WorldAreas_Row>()->AreaHash();
                options.instance = instance;
            }
            return options;
        }

        // The pre-game state entered, the session secured with the peer, selection in the login
        // screen's place, as the login screen leaves it.
        void Start(Peers::LoginServer& peer)
        {
            States::SetStatusSender([this](const std::wstring& name, const std::wstring&) { statuses.push_back(name); });
            // The callback stands in for the game: it keeps what the host hands over, so a test
            // can wait for handedTo and then examine the rest.
            host = std::make_shared<States::PreGameHost>(
                stack, [this](const std::shared_ptr<States::State>& inGame, std::shared_ptr<Sessions::LoginSession> session,
                              const Sessions::InstanceDetails& details) {
                    handedTo = inGame;
                    handedSession = std::move(session);
                    handedDetails = details;
                });
            host->SetSceneryFactory([this] { return std::make_unique<RecordingScenery>(log); });
            host->SetDeckAudio([this](bool lower) { log.push_back(lower ? L"below-deck loop in" : L"above-deck loop in"); });
            selection = std::make_shared<States::SelectCharacterState>(stack);
            // States are reached by name, so each screen that the host or the selection can go to
            // has to be registered beforehand.
            for (const wchar_t* name : {L"LoginState", L"WaitingState", L"DeleteCharacterState", L"ChangePasswordState", L"InGameState"})
                stack.Register(std::make_shared<NamedState>(name));
            stack.Register(host);
            stack.Register(selection);
            stack.Register(creation);
            stack.PushState(host);
            // Pushing the host alone brings up the login screen on top of it.
            ASSERT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
            host->GetLoginSession()->Connect(L"127.0.0.1", std::to_wstring(peer.Port()));
            ASSERT_TRUE(Pump([&] { return host->GetLoginSession()->GetState() == Sessions::LoginSession::State::Secured; }));
            // The handshake message is taken off the queue here, so that the next one a test reads
            // comes from the selection screen.
            const auto key = peer.NextMessage();
            ASSERT_TRUE(key && key->id == 1);
            // Swaps the login screen for the selection without running a frame; what the screen
            // does on entering has happened when Start returns, but nothing from the peer has been
            // applied.
            stack.PopStates(1);
            stack.PushState(selection);
        }

        // One frame: the pre-game state (its session first), then the screens above it.
        void Frame()
        {
            // Works on a copy, because a state may push or pop others during its update. A state
            // popped meanwhile is skipped, and one pushed meanwhile waits for the next frame.
            const auto states = stack.stack;
            for (const auto& state : states)
                if (std::find(stack.stack.begin(), stack.stack.end(), state) != stack.stack.end())
                    state->FrameMove(0, 16);
        }
        // Waits briefly for data from the peer before each frame, so that the loop neither spins
        // nor depends on a fixed number of frames. Returns whether done became true.
        bool Pump(const std::function<bool()>& done)
        {
            return Fixtures::PumpUntil(done, [this] {
                FrontEndTest::AwaitLoginPeer(host->GetLoginSession()->GetStream(), std::chrono::milliseconds(2));
                Frame();
            });
        }
        // Dereferences without a check, so it is valid only while the selection screen has its
        // panel; WaitForList tests the pointer first.
        AccountPanel& Panel() const { return *selection->GetAccountPanel(); }
        // Uses the host's UI root, which the screens share, so a key also shows whether a covered
        // screen wrongly reacts.
        void Key(std::int32_t key)
        {
            UI::Controls::KeyEventArgs args;
            args.key = key;
            host->GetUIRoot().unhandledInput.keyDown.Raise(&args);
        }
        // Waits for the characters to be listed on the panel.
        void WaitForList()
        {
            // Three is the number of characters in PeerOptions, so this wait suits only peers
            // started with those options.
            ASSERT_TRUE(Pump([&] { return selection->GetAccountPanel() != nullptr && Panel().GetCharacterList()->GetRowCount() == 3; }));
        }
        // The next client message other than a keep-alive.
        std::optional<Peers::ClientMessage> NextFrom(Peers::LoginServer& peer) { return peer.NextMessage(std::chrono::seconds(5)); }

        SelectionStack stack;
        Peers::LoginServer server;
        std::shared_ptr<States::PreGameHost> host;
        std::shared_ptr<States::SelectCharacterState> selection;
        std::shared_ptr<CreationState> creation = std::make_shared<CreationState>();
        std::vector<std::wstring> log;
        std::vector<std::wstring> statuses;
        std::shared_ptr<States::State> handedTo;
        std::shared_ptr<Sessions::LoginSession> handedSession;
        // Empty until the hand-over, which tells it apart from details that merely hold default
        // values.
        std::optional<Sessions::InstanceDetails> handedDetails;
    };

    TEST_F(SelectCharacterStateTest, EnterAsksForTheListGoesBelowDeckAndShowsBothListsAtTheNextFrame)
    {
        Start(server);
        const auto ask = NextFrom(server);
        ASSERT_TRUE(ask);
        // Entering the screen sends the request for the character list by itself, with no frame
        // needed.
        EXPECT_EQ(ask->id, 15);
        // The scenery moves before the sound changes; both entries share one log, so the order is
        // checked as well.
        EXPECT_EQ(log, (std::vector<std::wstring>{L"descend", L"below-deck loop in"}));
        EXPECT_EQ(statuses, (std::vector<std::wstring>{L"AtCharacterSelect"}));
        ASSERT_NE(selection->GetAccountPanel(), nullptr);
        EXPECT_TRUE(Panel().IsVisible());
        // No frame has run since the push, so even a quick answer from the peer cannot have
        // reached the panel.
        EXPECT_EQ(Panel().GetLoadingLabel()->GetText(), L"Loading characters...");

        // Both lists arrive in one frame's session update and are both applied in that frame.
        WaitForList();
        // The two leagues of the peer plus the [Show All] entry in front.
        EXPECT_EQ(Panel().GetLeagueBox()->items.size(), 3u);
        EXPECT_EQ(Panel().GetSelectedCharacterName(), L"Ironkeel") << "the server's last played";
        EXPECT_EQ(creation->calls, 1) << "creation learns the leagues without being pushed";
        EXPECT_EQ(creation->selectedLeague, L"Default");
        // Creation was told about the leagues through its interface and must not have appeared on
        // the stack.
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"SelectCharacterState"}));

        // Covered and Uncovered hide and show the panel; Exit goes back up.
        stack.PushState(stack.FindState(L"ChangePasswordState"));
        EXPECT_FALSE(Panel().IsVisible());
        stack.PopStates(1);
        EXPECT_TRUE(Panel().IsVisible());
        // This pop takes the selection screen itself away, which triggers the way back up on deck.
        stack.PopStates(1);
        EXPECT_EQ(log, (std::vector<std::wstring>{L"descend", L"below-deck loop in", L"ascend", L"above-deck loop in"}));
        EXPECT_EQ(host->GetArea(0)->children.Size(), 0u) << "the screen removes what it laid out";
    }

    TEST_F(SelectCharacterStateTest, ListsAreStoredUntilTheNextFrameInEitherOrder)
    {
        Peers::LoginServer quiet;  // answers nothing: the lists are raised by hand
        // No characters or leagues are configured for this peer, so the events raised below are
        // the sole source of lists.
        Start(quiet);
        Sessions::LoginSession& session = *host->GetLoginSession();
        Sessions::CharacterList list;
        list.characters = {MakeCharacter(L"Wavecutter", L"Standard", 12, 2), MakeCharacter(L"Ironkeel", L"Hardcore", 7, 1)};
        list.trailing = 0;

        // The event stores the list and returns. The panel changes in FrameMove, so a handler
        // never alters controls in the middle of a session update.
        session.OnCharacterList.Raise(list);
        EXPECT_EQ(Panel().GetCharacterList()->GetRowCount(), 0u) << "nothing before the frame";
        Frame();
        EXPECT_EQ(Panel().GetCharacterList()->GetRowCount(), 2u);
        // The row exists but is filtered out, since it names a league and the panel knows none so
        // far.
        EXPECT_FALSE(Panel().GetCharacterList()->GetRow(0)->bar->IsVisible()) << "no league list yet";
        EXPECT_EQ(Panel().GetCharacterList()->GetRow(1)->bar->GetLeagueLabel()->GetForegroundColour(), CharacterSelectionBar::kDefaultColour);

        // The reverse arrival order: characters are already shown when the leagues come, and the
        // rows have to be updated afterwards.
        session.OnLeagueList.Raise(std::vector<League>{MakeLeague(L"Standard", false), MakeLeague(L"Hardcore", true)});
        EXPECT_TRUE(Panel().GetLeagueBox()->items.empty());
        Frame();
        EXPECT_TRUE(Panel().GetCharacterList()->GetRow(0)->bar->IsVisible());
        EXPECT_EQ(Panel().GetCharacterList()->GetRow(1)->bar->GetLeagueLabel()->GetForegroundColour(), CharacterSelectionBar::kHardcoreColour)
            << "a later league list refreshes every row";
    }

    TEST_F(SelectCharacterStateTest, AnEmptyListPushesCreationWithThePanelsLeagues)
    {
        Peers::LoginServer quiet;
        Start(quiet);
        Sessions::LoginSession& session = *host->GetLoginSession();
        // The leagues go first and get a frame of their own, so they are on the panel when the
        // empty character list opens creation.
        session.OnLeagueList.Raise(std::vector<League>{MakeLeague(L"Standard", false)});
        Frame();
        session.OnCharacterList.Raise(Sessions::CharacterList{});
        Frame();
        // Creation goes on top of the selection, which stays below and can be returned to without
        // a new request.
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"SelectCharacterState", L"CreateCharacterState"}));
        EXPECT_EQ(creation->selectedLeague, L"Default");
        EXPECT_EQ(creation->leagueNames, (std::vector<std::wstring>{L"Standard"}));
        stack.PopStates(1);
        // Popping creation uncovers the panel, still empty, with the hint in place of the loading
        // text.
        EXPECT_EQ(Panel().GetLoadingLabel()->GetText(), L"Click \"Create\" to create a new character.");
    }

    TEST_F(SelectCharacterStateTest, PlayByButtonDoubleClickOrEnterWaitsAndSendsTheName)
    {
        // A peer that refuses every play: each case ends with the waiting state gone.
        Peers::LoginServer refusing(PeerOptions(false));
        Start(refusing);
        // Takes the list request off the queue, so that the next message read in the loop is the
        // play request.
        ASSERT_EQ(NextFrom(refusing)->id, 15);
        WaitForList();
        struct Case
        {
            const char* how;
            std::function<void()> play;
        };
        // Three ways to start the same play; each entry looks the controls up when it runs, so it
        // acts on the current selection.
        const std::vector<Case> cases{
            {"button", [&] { Panel().GetPlayButton()->OnClick(); }},
            {"double click",
             [&] {
                 UI::Controls::MouseEventArgs args;
                 Panel().GetCharacterList()->GetSelectedRow()->bar->OnMouseDoubleClick(args);
             }},
            {"enter", [&] { Key(13); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.how);
            c.play();
            // The waiting state is pushed within the call itself, before a frame or an answer from
            // the peer.
            EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"SelectCharacterState", L"WaitingState"}));
            EXPECT_FALSE(Panel().IsVisible()) << "covered by the waiting state";
            const auto play = NextFrom(refusing);
            ASSERT_TRUE(play);
            EXPECT_EQ(play->id, 8);
            // The character is sent by name, not by its place in the list.
            EXPECT_EQ(play->strings.at(0), L"Ironkeel");
            // Keys reach the screen only while it is on top: neither plays again nor logs out.
            Key(13);
            // 13 is Enter and 27 is Escape; an Escape that got through would show as a login
            // screen after the next frame.
            Key(27);
            ASSERT_TRUE(Pump([&] { return stack.GetTopState() == selection; }));
            // One more frame gives a wrongly stored play or logout the chance to take effect
            // before the stack is checked.
            Frame();
            EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"SelectCharacterState"}));
            // A second play request would arrive here; a short wait is enough, since the peer is
            // local.
            EXPECT_FALSE(refusing.NextMessage(std::chrono::milliseconds(50)));
        }
        // Nothing selected, nothing played.
        Panel().GetCharacterList()->SetSelectedIndex(-1);
        // With index -1 there is no name to send, so Enter must not even push the waiting state.
        Key(13);
        EXPECT_EQ(stack.GetTopState(), selection);
    }

    // Follows a successful play from the button to the game: the peer answers with its instance,
    // and the host passes the session on.
    TEST_F(SelectCharacterStateTest, TheInstanceDetailsHandTheSessionToTheGameAtTheNextFrame)
    {
        Start(server);
        ASSERT_EQ(NextFrom(server)->id, 15);
        WaitForList();
        Panel().GetPlayButton()->OnClick();
        ASSERT_TRUE(Pump([&] { return handedTo != nullptr; }));
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"InGameState"})) << "every front-end state popped";
        EXPECT_EQ(handedTo, stack.FindState(L"InGameState"));
        // The same session object is handed over, not a new connection, so the host and the game
        // refer to one session here.
        EXPECT_EQ(handedSession, host->GetLoginSession());
        ASSERT_TRUE(handedDetails);
        // These values come from PeerOptions and have travelled through the peer's message and the
        // session's parser.
        EXPECT_EQ(handedDetails->ticket, 0xCAFEu);
        ASSERT_EQ(handedDetails->addresses.size(), 1u);
        EXPECT_EQ(handedDetails->addresses[0].Port(), 4321);
        EXPECT_EQ(handedDetails->keyBlock[0], 7);
        EXPECT_EQ(log.back(), L"above-deck loop in") << "the selection screen left with the pop";
    }

    TEST_F(SelectCharacterStateTest, ARefusedPlayPopsOnlyTheWaitingStateAndShowsNoText)
    {
        Peers::LoginServer refusing(PeerOptions(false));
        Start(refusing);
        ASSERT_EQ(NextFrom(refusing)->id, 15);
        WaitForList();
        // Enter plays the last played character that the server named, so no row has to be chosen
        // first.
        Key(13);
        ASSERT_EQ(stack.GetTopState()->GetName(), L"WaitingState");
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == selection; }));
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"SelectCharacterState"}));
        // Neither a dialog nor a message line reports the refusal; the extra frame lets a delayed
        // message appear before the list is checked.
        EXPECT_FALSE(host->GetConfirmationWindow()->IsVisible());
        Frame();
        EXPECT_TRUE(host->GetMessageList()->GetLines().empty());
        EXPECT_TRUE(Panel().IsVisible());
    }

    TEST_F(SelectCharacterStateTest, EscapeClosesTheOptionsPanelFirstAndThenLogsOut)
    {
        Start(server);
        WaitForList();
        UI::Controls::Element& options = *host->GetOptionsPanel();
        Panel().GetOptionsButton()->OnClick();
        EXPECT_TRUE(options.IsVisible());
        // Enter would normally play Ironkeel, which is selected, so staying on this screen shows
        // that the open panel holds the key back.
        Key(13);
        EXPECT_EQ(stack.GetTopState(), selection) << "Enter does not play while the options panel shows";
        Key(27);
        EXPECT_FALSE(options.IsVisible());
        // A logout takes effect one frame after its key, so this frame proves that the first
        // Escape closed the panel and requested nothing more.
        Frame();
        EXPECT_EQ(stack.GetTopState(), selection);
        Key(27);
        EXPECT_EQ(stack.GetTopState(), selection) << "the logout happens at the next frame";
        Frame();
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        // Logging out also ends the connection, so a new login starts from an unconnected session.
        EXPECT_EQ(host->GetLoginSession()->GetState(), Sessions::LoginSession::State::NotConnected);
    }

    TEST_F(SelectCharacterStateTest, ALostConnectionReturnsToTheLoginScreen)
    {
        Start(server);
        WaitForList();
        // Closes the connection from the peer's side; the client learns of it during a later
        // session update, hence the pumping.
        server.CloseClient();
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() != selection; }));
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
    }

    TEST_F(SelectCharacterStateTest, DeleteAndCreateGoToTheirScreensOnlyWithWhatTheyNeed)
    {
        Start(server);
        WaitForList();
        Panel().GetDeleteButton()->OnClick();
        EXPECT_EQ(stack.GetTopState()->GetName(), L"DeleteCharacterState");
        // The deletion screen asks the selection for the name, so it has to remain available while
        // the selection is covered.
        EXPECT_EQ(selection->GetSelectedCharacterName(), L"Ironkeel");
        stack.PopStates(1);

        // With the selected row filtered out, Delete does nothing.
        auto* box = Panel().GetLeagueBox();
        ASSERT_TRUE(box->SelectByText(L"Standard"));
        box->RaiseSelectionChanged();
        // The event is raised directly, because the disabled button would not get that far; the
        // state has to check the name on its own.
        Panel().Delete.Raise();
        EXPECT_EQ(stack.GetTopState(), selection);

        Panel().GetCreateButton()->OnClick();
        EXPECT_EQ(stack.GetTopState(), creation);
        // Creation receives the league chosen in the filter, here Standard, where [Show All] would
        // have given Default.
        EXPECT_EQ(creation->selectedLeague, L"Standard");
        EXPECT_EQ(creation->leagueNames, (std::vector<std::wstring>{L"Standard", L"Hardcore"}));
    }
}

namespace
{
    // A reference screen lower than the panel: the panel is drawn smaller, rows included.
    TEST_F(AccountPanelTest, APanelTallerThanTheScreenIsScaledToFitWithItsRows)
    {
        EXPECT_EQ(panel->GetCharacterList()->GetScaleFactor(), 1.0f) << "it fits the 1600-unit reference";
        // Changed after the fixture's panel was built and before the next one, because the fit is
        // worked out for a new panel. The fixture's destructor restores the height.
        UI::Renderer2D::Get().referenceHeight = 768;
        auto* small = new AccountPanel();
        root->GetRootControl().children.Append(small);
        small->SetVisible(true);
        root->Update(16);
        const float factor = small->GetCharacterList()->GetScaleFactor();
        EXPECT_LT(factor, 1.0f);
        EXPECT_GT(factor, 0.0f);
        small->SetLeagues(kTwoLeagues);
        small->SetCharacters(kThree, 0);
        // Rows are made from the template later than the panel, so they have to take over its
        // factor; otherwise full-size bars would sit in a smaller list.
        EXPECT_EQ(small->GetCharacterList()->GetRow(2)->bar->GetScaleFactor(), factor);
        EXPECT_EQ(small->GetTopFade()->GetScaleFactor(), factor);
        const UI::FloatRect list = small->GetCharacterList()->GetScreenRect();
        const UI::FloatRect content = small->GetContentFrame()->GetScreenRect();
        // Compared in screen coordinates, where the scaling of both the list and its frame has
        // been applied.
        EXPECT_GE(list.top, content.top);
        EXPECT_LE(list.bottom, content.bottom);
    }
}
