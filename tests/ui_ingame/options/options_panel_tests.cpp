// The options panel on the control screen: snapshot, Save, Cancel and the save-changes dialog
// against a settings file in a scratch folder; the tabs writing their keys; key capture on the
// Keys tab; the display-settings apply, confirm and revert flow against a scripted device.

#include "control_fixture.h"

#include "settings/client_settings.h"
#include "file/input_file_stream.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/slider.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/ingame/options/display_confirmation.h"
#include "ui/ingame/options/options_graphics_tab.h"
#include "ui/ingame/options/options_keys_tab.h"
#include "ui/ingame/options/options_panel.h"
#include "ui/ingame/options/options_sound_tab.h"
#include "ui/ingame/options/options_table.h"
#include "ui/ingame/options/options_ui_tab.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace
{
    using namespace UI::Controls;
    using UI::Controls::InGame::OptionsPanel;
    namespace fs = std::filesystem;

    // The device as main wires it: the applied record follows the settings' display event.
    class ScriptedDisplay : public InGame::DisplayDevice
    {
    public:
        // Starts from the settings' current record and then follows every change. The destructor
        // unsubscribes, so the settings must outlive this object.
        explicit ScriptedDisplay(Client::Settings& settings) : settings_(settings)
        {
            applied = settings.GetDisplaySettings();
            settings_.DisplaySettingsChanged.Subscribe(this, &ScriptedDisplay::OnChanged);
        }
        ~ScriptedDisplay() override { settings_.DisplaySettingsChanged.Unsubscribe(this, &ScriptedDisplay::OnChanged); }
        Client::DisplaySettings GetAppliedSettings() const override { return applied; }
        const InGame::DisplayCapabilities* GetCapabilities() const override { return &capabilities; }
        std::vector<Client::DisplayAdapter> GetAdapters() const override { return adapters; }
        void OnChanged(Client::DisplaySettings& record)
        {
            applied = record;
            ++applications;
        }

        Client::DisplaySettings applied;
        // 1280x1024 is deliberately absent from the resolutions, which is what makes the graphics
        // tab label it as custom.
        InGame::DisplayCapabilities capabilities{16, {{800, 600}, {1024, 768}, {1920, 1080}}, {{0, 0}, {1, 0}, {1, 1}}, true};
        // Ordinal 1 stands ahead of ordinal 0, so a tab that kept the device's order would show
        // Second first.
        std::vector<Client::DisplayAdapter> adapters{{1, L"Second"}, {0, L"First"}};
        int applications = 0;

    private:
        Client::Settings& settings_;
    };

    // Gives each test real settings on a file of its own and a scripted device following them. A
    // test then builds the whole panel through MakePanel, or only the tab it is about.
    class OptionsPanelTest : public UITest::ControlTest
    {
    protected:
        void SetUp() override
        {
            ControlTest::SetUp();
            // The process id and test name keep concurrent runs apart. A parameterised test's name
            // contains a slash, as in Name/0, so the path may be two levels deep, which is why
            // create_directories is used below.
            folder = fs::temp_directory_path() / ("options_panel_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // A folder left by an earlier run with the same process id would otherwise supply old
            // settings.
            fs::remove_all(folder);
            fs::create_directories(folder);
            settings = std::make_unique<Client::Settings>((folder / "production_Config.ini").wstring(), 64);
            display = std::make_unique<ScriptedDisplay>(*settings);
        }
        void TearDown() override
        {
            // The root's children own the panel.
            panel = nullptr;
            // The controls refer to the settings and the display, so they go first. The display
            // goes next because its destructor unsubscribes from the settings, and the folder
            // last, once nothing can write to it.
            ui.reset();
            display.reset();
            settings.reset();
            fs::remove_all(folder);
            ControlTest::TearDown();
        }

        OptionsPanel& MakePanel()
        {
            // Allocated with new because the root takes it over on Append; the member only points
            // to it. The subscription counts close events, so closes tells whether a button really
            // asked to close.
            panel = new OptionsPanel(*settings, display.get());
            Top().children.Append(panel);
            panel->CloseEvent.SubscribeFunctor([this](Element*) { ++closes; });
            return *panel;
        }
        // Reads what is on disk, where Get reads the settings in memory; comparing through both
        // shows whether a change was written or only made. A missing file gives an empty string.
        std::string FileText() const
        {
            std::ifstream in(folder / "production_Config.ini", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        // Raises Click without any mouse message, so the button needs no layout or visible place.
        // The cast is unchecked: pass only controls derived from ButtonBase.
        void Press(Element& button) { static_cast<Standard::ButtonBase&>(button).Click.Raise(&button); }
        std::wstring Get(const wchar_t* section, const wchar_t* key) const
        {
            std::wstring value;
            settings->GetSettingsFile().GetString(section, key, value);
            return value;
        }

        fs::path folder;
        std::unique_ptr<Client::Settings> settings;
        std::unique_ptr<ScriptedDisplay> display;
        // Not owned: it is valid only while the root lives, so TearDown clears it before
        // destroying the root.
        OptionsPanel* panel = nullptr;
        int closes = 0;
    };

    // Buttons keep their caption in lower case for the small-caps face; compared as written.
    std::wstring Caption(const Standard::Button& button)
    {
        std::wstring text = button.GetText();
        if (!text.empty())
            text[0] = wchar_t(std::towupper(text[0]));
        return text;
    }

    std::wstring TooltipText(Element& control, std::size_t slot)
    {
        auto* tip = dynamic_cast<Standard::AdvancedLabel*>(control.GetAttachedControl(slot));
        return tip != nullptr ? tip->GetText() : L"<none>";
    }

    // ---- the panel ----

    TEST_F(OptionsPanelTest, SaveIsEnabledExactlyWhileTheOptionSectionsDifferFromTheSnapshot)
    {
        OptionsPanel& p = MakePanel();
        // Set before the panel is shown, because showing it takes the snapshot that later changes
        // are compared with.
        settings->SetAlwaysHighlight(false);
        p.SetVisible(true);
        EXPECT_FALSE(p.GetSaveButton().IsEnabled());
        EXPECT_EQ(Caption(p.GetCloseButton()), L"Close");

        settings->SetAlwaysHighlight(true);
        // No frame is run in between: the buttons follow the settings' change event at once, not
        // the next update.
        EXPECT_TRUE(p.GetSaveButton().IsEnabled());
        EXPECT_EQ(Caption(p.GetCloseButton()), L"Cancel");
        EXPECT_EQ(TooltipText(p.GetCloseButton(), 1), L"Click to cancel all your changes");

        // Toggled back: the comparison is with the snapshot, not a change count.
        settings->SetAlwaysHighlight(false);
        EXPECT_FALSE(p.GetSaveButton().IsEnabled());
        EXPECT_EQ(Caption(p.GetCloseButton()), L"Close");
        EXPECT_EQ(TooltipText(p.GetCloseButton(), 1), L"<none>");

        // LOGIN is no option section.
        settings->SetUsername(L"someone_else");
        EXPECT_FALSE(p.GetSaveButton().IsEnabled());
        // Defaults is never offered.
        EXPECT_FALSE(p.GetDefaultsButton().IsVisible());
        EXPECT_FALSE(p.GetDefaultsButton().IsEnabled());
        EXPECT_FALSE(p.DiffersFromDefaults());
    }

    TEST_F(OptionsPanelTest, CloseAtOnceClosesAndWritesNothingWhileCancelRevertsWritesAndStaysOpen)
    {
        OptionsPanel& p = MakePanel();
        settings->SetMouseWheelZoom(false);
        // Puts a file on disk before the panel is shown, so there is a write time to compare;
        // closing without changes must leave that time alone.
        ASSERT_TRUE(settings->SaveIfDirty());
        const auto before = fs::last_write_time(folder / "production_Config.ini");
        p.SetVisible(true);
        Press(p.GetCloseButton());
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(fs::last_write_time(folder / "production_Config.ini"), before);

        p.SetVisible(true);
        settings->SetMouseWheelZoom(true);
        ASSERT_EQ(Caption(p.GetCloseButton()), L"Cancel");
        // It is the same button as before. Whether it closes or reverts depends on there being a
        // difference from the snapshot, which the caption shows.
        Press(p.GetCloseButton());
        EXPECT_EQ(closes, 1) << "Cancel leaves the panel open";
        EXPECT_FALSE(settings->GetMouseWheelZoom());
        EXPECT_NE(FileText().find("mouse_wheel_zoom=false"), std::string::npos) << "Cancel writes the file";
        EXPECT_EQ(Caption(p.GetCloseButton()), L"Close");
        EXPECT_FALSE(p.GetSaveButton().IsEnabled());
        // With the change reverted there is no difference left, so this press closes the panel
        // again.
        Press(p.GetCloseButton());
        EXPECT_EQ(closes, 2);

        // A key the snapshot lacks survives the revert: merging removes nothing.
        p.SetVisible(true);
        Utility::SettingsFile extra;
        extra.SetString(L"UI", L"added_later", L"7");
        settings->MergeSettings(extra);
        // Gives the revert a value it can restore, beside the added key that it must leave in
        // place.
        settings->SetMouseWheelZoom(true);
        Press(p.GetCloseButton());
        EXPECT_FALSE(settings->GetMouseWheelZoom());
        EXPECT_EQ(Get(L"UI", L"added_later"), L"7");
    }

    TEST_F(OptionsPanelTest, SaveWritesTheFileAndRetakesTheSnapshot)
    {
        OptionsPanel& p = MakePanel();
        p.SetVisible(true);
        // Toggles whatever the default is, so the test makes a real change without relying on that
        // default.
        settings->SetHideTradeChat(!settings->GetHideTradeChat());
        const bool wanted = settings->GetHideTradeChat();
        Press(p.GetSaveButton());
        EXPECT_FALSE(p.GetSaveButton().IsEnabled());
        EXPECT_NE(FileText().find(wanted ? "hide_trade_chat=true" : "hide_trade_chat=false"), std::string::npos);
        // After saving, a fresh copy of the option sections equals the snapshot, so the next
        // change is measured from the saved state and not from when the panel was opened.
        EXPECT_TRUE(OptionsPanel::CopyOptionSections(settings->GetSettingsFile()) == p.GetSnapshot());
        // LOGIN stays out of the snapshot, so Cancel cannot bring back an old user name, while the
        // key bindings are in it and can be reverted.
        EXPECT_FALSE(p.GetSnapshot().HasCategory(L"LOGIN"));
        EXPECT_TRUE(p.GetSnapshot().HasCategory(L"ACTION_KEYS"));
    }

    TEST_F(OptionsPanelTest, HidingWithUnsavedChangesAsksAndEnterSavesWhileEscDiscards)
    {
        // A virtual key code, 13 for Enter and 27 for Esc, and whether the changed value should
        // survive that answer.
        struct Case
        {
            std::int32_t key;
            bool kept;
        };
        for (const Case c : {Case{13, true}, Case{27, false}})
        {
            SCOPED_TRACE(c.key);
            // Both passes share one panel, which also shows that the dialog can be asked for a
            // second time after being answered.
            OptionsPanel& p = panel != nullptr ? *panel : MakePanel();
            settings->SetShowLifeLevels(false);
            // Each pass starts from false both in memory and on disk, and the panel is shown only
            // afterwards, so the snapshot holds false too.
            ASSERT_TRUE(settings->SaveIfDirty());
            p.SetVisible(true);
            settings->SetShowLifeLevels(true);
            // Hiding is what brings up the question, and only because the settings differ from the
            // snapshot at this moment.
            p.SetVisible(false);
            InGame::SaveOptionsDialog* dialog = p.GetSaveDialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->IsVisible());
            EXPECT_EQ(dialog->GetMessageLabel().GetText(), L"Do you want to save the changes made to the options?");
            // The dialog takes the focus by itself; without it Enter and Esc would go to some
            // other control.
            EXPECT_EQ(ui->GetFocusedControl(), dialog);
            EXPECT_TRUE(UITest::KeyTo(*dialog, std::uint32_t(c.key)));
            EXPECT_FALSE(dialog->IsVisible());
            EXPECT_EQ(settings->GetShowLifeLevels(), c.kept);
            // After Enter the file must have gained true. After Esc it must still hold the false
            // saved at the start of the pass, so the discarded value never stays on disk.
            EXPECT_NE(FileText().find(c.kept ? "show_life_levels=true" : "show_life_levels=false"), std::string::npos);
        }
    }

    TEST_F(OptionsPanelTest, AFailedWriteKeepsTheChangeForTheNextSave)
    {
        OptionsPanel& p = MakePanel();
        p.SetVisible(true);
        settings->SetAlwaysShowSockets(!settings->GetAlwaysShowSockets());
        const bool wanted = settings->GetAlwaysShowSockets();
        // The folder becomes a plain file: no write can succeed.
        fs::remove_all(folder);
        { std::ofstream(folder) << "x"; }
        Press(p.GetSaveButton());
        EXPECT_FALSE(p.GetSaveButton().IsEnabled()) << "the snapshot is retaken all the same";
        fs::remove(folder);
        fs::create_directories(folder);
        // True here means the settings still counted as dirty: the failed write did not clear the
        // mark, so the change reaches the disk once the folder is back.
        ASSERT_TRUE(settings->SaveIfDirty());
        EXPECT_NE(FileText().find(wanted ? "always_show_sockets=true" : "always_show_sockets=false"), std::string::npos);
    }

    // ---- Graphics tab and the display confirmation ----

    TEST_F(OptionsPanelTest, GraphicsTabListsWhatTheAdapterOffers)
    {
        // This size is not among the scripted device's resolutions, so the box has to add an entry
        // for it in order to show what is in use.
        settings->SetResolution(1280, 1024);
        settings->SetPostProcessing(true);
        // Sets the applied record by hand so that it agrees with the settings; the tab then opens
        // with no pending difference and Apply stays disabled.
        display->applied = settings->GetDisplaySettings();
        struct Case
        {
            std::uint32_t maxAnisotropy;
            std::vector<std::wstring> filtering;
        };
        // The filtering entries double from 2x up to the device's limit: 16 gives 2, 4, 8 and 16
        // after trilinear, and a limit of 1 leaves trilinear alone.
        for (const Case& c : {Case{1, {L"Trilinear Filtering"}},
                              Case{16, {L"Trilinear Filtering", L"2x Anisotropic Filtering", L"4x Anisotropic Filtering", L"8x Anisotropic Filtering",
                                        L"16x Anisotropic Filtering"}}})
        {
            display->capabilities.maxAnisotropy = c.maxAnisotropy;
            // Post-processing is on and the device cannot combine it with antialiasing, so the box
            // shrinks to Off and is disabled.
            display->capabilities.antialiasWithPostProcessing = false;
            // A new tab for each case, kept on the stack and never added to the root: its lists
            // can be read without layout or drawing.
            InGame::GraphicsOptionsTab tab(*settings, display.get());
            tab.Refresh();
            std::vector<std::wstring> filtering;
            for (const auto& item : tab.GetTextureFilteringBox().items)
                filtering.push_back(item.text);
            EXPECT_EQ(filtering, c.filtering);
            EXPECT_EQ(tab.GetResolutionBox().GetSelectedText(), L"1280x1024 (Custom)");
            ASSERT_EQ(tab.GetAntialiasBox().items.size(), 1u);
            EXPECT_EQ(tab.GetAntialiasBox().items[0].text, L"Off");
            EXPECT_FALSE(tab.GetAntialiasBox().IsEnabled());
            EXPECT_EQ(tab.GetAdapterBox().items[0].text, L"First") << "adapters in ordinal order";
            EXPECT_FALSE(tab.GetApplyButton().IsEnabled());
        }
    }

    TEST_F(OptionsPanelTest, GraphicsControlsWaitForApplyButScreenShakeWritesAtOnce)
    {
        InGame::GraphicsOptionsTab tab(*settings, display.get());
        tab.Refresh();
        const std::wstring displayBefore = Get(L"DISPLAY", L"vsync");
        // Passing true makes the box report the change to the tab as a user's click would. The tab
        // enables Apply but leaves the setting as it was.
        tab.GetVSyncBox().SetChecked(!tab.GetVSyncBox().IsChecked(), true);
        EXPECT_TRUE(tab.GetApplyButton().IsEnabled());
        EXPECT_EQ(Get(L"DISPLAY", L"vsync"), displayBefore);
        tab.GetVSyncBox().SetChecked(!tab.GetVSyncBox().IsChecked(), true);
        // Back at the starting value: Apply follows a comparison with the applied settings, so
        // undoing a change by hand disables it again.
        EXPECT_FALSE(tab.GetApplyButton().IsEnabled());

        // The adapter alone is no change.
        tab.GetAdapterBox().SetSelectedIndex(1);
        // Setting the index is followed by raising the event, as a choice from the list would do,
        // so the tab gets its chance to react before Apply is checked.
        tab.GetAdapterBox().RaiseSelectionChanged();
        EXPECT_FALSE(tab.GetApplyButton().IsEnabled());

        const bool shake = settings->GetScreenShake();
        tab.GetScreenShakeBox().SetChecked(!shake, true);
        EXPECT_EQ(settings->GetScreenShake(), !shake);

        // The third display mode is the borderless one, as ReadControls shows below. It leaves no
        // resolution to choose, so that box is disabled.
        tab.GetDisplayModeBox().SetSelectedIndex(2);
        tab.GetDisplayModeBox().RaiseSelectionChanged();
        EXPECT_FALSE(tab.GetResolutionBox().IsEnabled());
        EXPECT_EQ(tab.ReadControls().borderless, 1);
    }

    TEST_F(OptionsPanelTest, ApplyChangesTheDeviceOnTheSecondFrameThenAsksAndRevertsOnTheCountdown)
    {
        // On the heap because the root takes it over; the tab has to be in the tree here since it
        // puts up a dialog of its own.
        auto* tab = new InGame::GraphicsOptionsTab(*settings, display.get());
        Top().children.Append(tab);
        tab->Refresh();
        // A copy, not a reference: the device's record changes during the test and this one must
        // keep the starting values.
        const Client::DisplaySettings before = display->applied;
        // Given a known value before Apply, so it is part of the backup the tab takes at that
        // point. It shows later how much the revert restores.
        settings->SetHideGlobalChat(false);
        tab->GetVSyncBox().SetChecked(!before.vsync, true);
        // The press only puts up the waiting message. The device changes on the tab's second
        // update, so the message has been on screen for a frame before a change that may take a
        // while.
        Press(tab->GetApplyButton());
        InGame::DisplaySettingsConfirmDialog* dialog = tab->GetConfirmDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsVisible());
        EXPECT_EQ(dialog->GetMessageLabel().GetText(), L"Applying display settings.\nPlease wait...");
        EXPECT_FALSE(dialog->GetKeepButton().IsVisible());

        tab->Update(0.0f, 0.016f);
        EXPECT_EQ(display->applied.vsync, before.vsync) << "the first frame only shows the message";
        tab->Update(0.0f, 0.016f);
        EXPECT_EQ(display->applied.vsync, !before.vsync);
        // The settings change together with the device, before the user has agreed; keeping the
        // old values is the backup's job.
        EXPECT_EQ(settings->GetVSync(), !before.vsync);
        EXPECT_EQ(dialog->GetMessageLabel().GetText(), L"Do you want to keep these display settings?");
        EXPECT_FLOAT_EQ(dialog->GetCountdown(), 15.0f);

        // Enter is swallowed and changes nothing; a 5-second frame takes one second off.
        EXPECT_TRUE(UITest::KeyTo(*dialog, 13));
        EXPECT_TRUE(dialog->IsVisible());
        dialog->Update(0.0f, 5.0f);
        EXPECT_FLOAT_EQ(dialog->GetCountdown(), 14.0f);
        dialog->Update(0.0f, 0.4f);
        // 14 less 0.4 leaves 13.6, and the label rounds up, so it still shows 14; 0 would appear
        // only when the time is really over.
        EXPECT_EQ(dialog->GetCountdownLabel().GetText(), L"Reverting to previous settings in: 14");
        dialog->Update(0.0f, 0.0f);
        settings->SetHideGlobalChat(true); // changed after Apply: the whole backup comes back
        // From 13.6 it takes 14 one-second steps to run out. The limit of 20 keeps a countdown
        // that has stopped from hanging the test.
        for (int frame = 0; frame < 20 && dialog->GetCountdown() > 0.0f; ++frame)
            dialog->Update(0.0f, 1.0f);
        EXPECT_FALSE(dialog->IsVisible());
        EXPECT_EQ(settings->GetVSync(), before.vsync);
        EXPECT_FALSE(settings->GetHideGlobalChat());
        // Reverting takes the same two updates as applying: the settings are back already, but the
        // device follows only on the second.
        tab->Update(0.0f, 0.016f);
        tab->Update(0.0f, 0.016f);
        EXPECT_EQ(display->applied.vsync, before.vsync) << "the device follows the reverted record";
    }

    TEST_F(OptionsPanelTest, ConfirmDialogKeepsOrRevertsOnItsAnswers)
    {
        // The way the dialog is answered, and how often each of its two events must have been
        // raised by the end. Exactly one of them is raised once for each answer.
        struct Case
        {
            const char* answer;
            int keeps, reverts;
        };
        for (const Case& c : {Case{"keep", 1, 0}, Case{"revert", 0, 1}, Case{"esc", 0, 1}})
        {
            SCOPED_TRACE(c.answer);
            auto* dialog = new InGame::DisplaySettingsConfirmDialog();
            Top().children.Append(dialog);
            int keeps = 0, reverts = 0;
            // The handlers count into variables local to this pass, so the dialog is taken off the
            // root before they go out of scope.
            dialog->Keep.SubscribeFunctor([&] { ++keeps; });
            dialog->Revert.SubscribeFunctor([&] { ++reverts; });
            dialog->ShowApplying();
            dialog->ShowConfirm();
            dialog->Update(0.0f, 0.4f);
            EXPECT_EQ(dialog->GetCountdownLabel().GetText(), L"Reverting to previous settings in: 15") << "14.6 shows 15";
            for (int i = 0; i < 14; ++i)
                dialog->Update(0.0f, 1.0f);
            // 14.6 less fourteen one-second steps. The 0.4 that follows leaves about 0.2, so the
            // answer comes just before the countdown would have reverted by itself.
            ASSERT_NEAR(dialog->GetCountdown(), 0.6f, 1e-4f);
            dialog->Update(0.0f, 0.4f);
            if (std::string(c.answer) == "keep")
                Press(dialog->GetKeepButton());
            else if (std::string(c.answer) == "revert")
                Press(dialog->GetRevertButton());
            else
                UITest::KeyTo(*dialog, 27);
            EXPECT_FALSE(dialog->IsVisible());
            // Three more seconds is far beyond the 0.2 left. If the answer had not stopped the
            // countdown, Revert would be raised here, after Keep or for a second time.
            for (int i = 0; i < 3; ++i)
                dialog->Update(0.0f, 1.0f);
            EXPECT_EQ(keeps, c.keeps);
            EXPECT_EQ(reverts, c.reverts) << "the countdown never fires after an answer";
            Top().children.Remove(dialog);
        }
    }

    // ---- Sound and UI tabs ----

    TEST_F(OptionsPanelTest, SoundTabShowsTruncatedVolumesAndWritesItsKeys)
    {
        InGame::SoundOptionsTab::SoundOutput output;
        output.hasDevice = [] { return false; };
        // 0.559 is 55.9 percent: truncation shows 55 where rounding would show 56.
        output.effects = [] { return 0.559f; };
        // The sound system takes its volumes from the settings.
        output.music = [this] { return settings->GetMusicVolume(); };
        output.dialogue = [] { return 0.25f; };
        std::vector<const Audio::SoundBuffer*> played;
        // Records each sample the tab asks to play, so the test can tell silence from a call
        // without any sound device.
        output.play = [&](const ::Resource::Handle<Audio::SoundBuffer>& sample) { played.push_back(sample.Get()); };
        InGame::SoundOptionsTab tab(*settings, output);
        tab.Refresh();
        EXPECT_EQ(tab.GetEffectsSlider().GetValue(), 55);
        // A whole percent held as a float can lie a hair below its number, so the test rounds to
        // find the position the thumb should have.
        EXPECT_EQ(tab.GetMusicSlider().GetValue(), std::int32_t(std::lround(settings->GetMusicVolume() * 100.0f)));
        EXPECT_EQ(tab.GetDialogueSlider().GetValue(), 25);
        // Caption row 4 is the one that carries the warning when the output reports no device.
        auto* row = dynamic_cast<Standard::AdvancedLabel*>(tab.GetTable().GetCaptionLabel(4));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetText(), L"No sound driver detected");
        EXPECT_EQ(row->GetForegroundColour(), 0xFFFF0000u);

        // Every position stores as itself and reads back to itself (40 x 0.01 alone stores 39).
        for (std::int32_t value = 0; value <= 100; ++value)
        {
            tab.GetMusicSlider().SetValue(value, true);
            ASSERT_EQ(Get(L"SOUND", L"music_volume"), std::to_wstring(value));
            ASSERT_EQ(tab.GetMusicSlider().GetValue(), value) << "the thumb stays where it was put";
        }
        tab.GetMuteBox().SetChecked(!settings->GetMuteInBackground(), true);
        EXPECT_EQ(settings->GetMuteInBackground(), tab.GetMuteBox().IsChecked());

        // No samples (a missing folder): nothing plays.
        Client::PreloadSoundDirectory(L"Audio/No Such Folder", tab.samples);
        EXPECT_TRUE(tab.samples.empty());
        // With an empty list there is no last index to draw towards, so PlaySample has to stop
        // before it picks one.
        tab.PlaySample();
        EXPECT_TRUE(played.empty());
    }

    // The panel hands its text colour down to each tab page; the warning row must still be drawn
    // red over a page that does so, while the other captions take the page's colour.
    TEST_F(OptionsPanelTest, TheNoDriverRowStaysRedUnderAPageThatHandsDownItsColour)
    {
        constexpr std::uint32_t pageColour = 0xFFC8BEA0u;
        InGame::SoundOptionsTab::SoundOutput output;
        output.hasDevice = [] { return false; };
        auto* page = new Standard::Frame();
        Top().children.Append(page);
        page->SetSizeXY(780.0f, 560.0f);
        // The colour is handed down once before the tab is attached and again afterwards, so both
        // a tab built under a coloured page and one restyled later are covered.
        page->SetForegroundColour(pageColour);
        auto* tab = new InGame::SoundOptionsTab(*settings, output);
        page->children.Append(tab);
        tab->SetSize(page->GetSize());
        // No layout file gives the table its size here, so the table and each row get theirs by
        // hand; without a width the captions would have no area for the glyphs counted below.
        Standard::Table& grid = tab->GetTable().GetTable();
        grid.SetSizeXY(760.0f, 540.0f);
        for (Standard::Table::Row* row : grid.rows)
            row->SetWidth(grid.GetWidth());
        // Goes through another colour first so that setting the page colour again is a real change
        // and is passed on.
        page->SetForegroundColour(0xFFC8C8C8u);
        page->SetForegroundColour(pageColour);  // a second hand-down, as a restyle gives
        tab->Refresh();
        RunFrame(16);

        auto* warning = dynamic_cast<Standard::AdvancedLabel*>(tab->GetTable().GetCaptionLabel(4));
        auto* caption = dynamic_cast<Standard::AdvancedLabel*>(tab->GetTable().GetCaptionLabel(0));
        ASSERT_NE(warning, nullptr);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(warning->GetText(), L"No sound driver detected");
        EXPECT_EQ(warning->GetForegroundColour(), 0xFFFF0000u);
        EXPECT_EQ(caption->GetForegroundColour(), pageColour);

        // What reaches the device: inside the warning's rectangle red glyphs and none in the page's
        // colour.
        BeginDraws();
        ui->Render();
        EndDraws();
        const UI::FloatRect r = warning->GetScreenRect();
        std::size_t red = 0, light = 0;
        // The margin of one pixel allows for glyph edges that reach slightly beyond the label.
        // Each comparison adds 0 or 1, so both counts are numbers of vertices, not of glyphs.
        for (const UI::SpriteVertex& v : Vertices())
            if (v.x >= r.left - 1.0f && v.x <= r.right + 1.0f && v.y >= r.top - 1.0f && v.y <= r.bottom + 1.0f)
            {
                red += v.colour == 0xFFFF0000u;
                light += v.colour == pageColour;
            }
        EXPECT_GT(red, 0u) << "no red glyph inside the warning";
        EXPECT_EQ(light, 0u) << "the warning drawn in the page's colour";
    }

    TEST(SoundOptionsRandomIndex, TheLastSampleOnlyOnTheLargestDrawAndNeverPastTheList)
    {
        // The highest valid index, the raw random draw, and the index expected from the two.
        struct Case
        {
            std::size_t last;
            int draw;
            std::size_t index;
        };
        // The index is last * draw / 32767, rounded down: 3 * 32766 / 32767 is just under 3 and
        // gives 2, and 4 * 16384 / 32767 is just over 2 and gives 2. Only 32767 itself reaches the
        // last sample. Larger draws are held at the last index: 65535 would otherwise give 6 in a
        // list ending at 3.
        for (const Case& c : {Case{0, 32767, 0}, Case{0, 12345, 0}, Case{3, 32767, 3}, Case{3, 32766, 2}, Case{3, 0, 0}, Case{4, 16384, 2},
                              Case{3, 2147483647, 3}, Case{3, 65535, 3}})
            EXPECT_EQ(InGame::SoundOptionsTab::RandomIndex(c.last, c.draw), c.index) << c.last << " " << c.draw;
    }

    TEST_F(OptionsPanelTest, UITabWritesEachKeyAndKeepsItsGroundDescriptionMode)
    {
        InGame::UIOptionsTab tab(*settings);
        Utility::SettingsFile seed;
        seed.SetString(L"UI", L"ground_item_descriptions", L"full");
        // A transparency of 0.1 would put the thumb at 10, below the slider's lowest position, so
        // it is shown at 20. The loop below starts there for the same reason.
        seed.SetString(L"UI", L"minimap_alpha", L"0.1");
        settings->MergeSettings(seed);
        tab.Refresh();
        EXPECT_EQ(tab.GetMapTransparencySlider().GetValue(), 20);
        for (std::int32_t value = 20; value <= 100; ++value)
        {
            tab.GetMapTransparencySlider().SetValue(value, true);
            ASSERT_EQ(tab.GetMapTransparencySlider().GetValue(), value) << "the thumb stays where it was put";
        }
        // The box stands for more than two stored values: "full" already counts as checked, but
        // checking it again later writes "both", and unchecking writes "mini".
        Standard::CheckBox* full = tab.GetCheckBox(L"Show Full Descriptions");
        ASSERT_NE(full, nullptr);
        EXPECT_TRUE(full->IsChecked());
        full->SetChecked(false, true);
        EXPECT_EQ(Get(L"UI", L"ground_item_descriptions"), L"mini");
        full->SetChecked(true, true);
        EXPECT_EQ(Get(L"UI", L"ground_item_descriptions"), L"both");

        for (const wchar_t* caption : {L"Show Corner Map", L"Auto-Center Map", L"Always Highlight", L"Always Show Sockets", L"Key Pickup", L"Auto-equip",
                                       L"Show Life/Mana Levels", L"Hide global chat", L"Hide trade chat", L"Mouse wheel zoom"})
        {
            SCOPED_TRACE(caption);
            Standard::CheckBox* box = tab.GetCheckBox(caption);
            ASSERT_NE(box, nullptr);
            // Comparing all the option sections before and after shows that each box writes
            // something, without listing which key belongs to which caption.
            const auto before = OptionsPanel::CopyOptionSections(settings->GetSettingsFile());
            box->SetChecked(!box->IsChecked(), true);
            EXPECT_FALSE(OptionsPanel::CopyOptionSections(settings->GetSettingsFile()) == before);
        }

        // The corpse-targeting key's name follows a rebinding and the selection stays.
        tab.GetCorpseTargetingBox().SetSelectedIndex(1);
        tab.GetCorpseTargetingBox().RaiseSelectionChanged();
        EXPECT_EQ(Get(L"UI", L"corpse_targeting"), L"key");
        Client::ActionKeyList keys = settings->GetActionKeys();
        // Entry 15 of the action keys is the one whose name the second corpse-targeting item shows
        // in brackets.
        keys[15].second = 'G';
        settings->SetActionKeys(keys);
        // No Refresh is called: the tab rebuilds the two items in reply to the settings' event,
        // and rebuilding must neither add items nor lose the selected index 1.
        ASSERT_EQ(tab.GetCorpseTargetingBox().items.size(), 2u);
        EXPECT_EQ(tab.GetCorpseTargetingBox().items[0].text, L"Always Enabled");
        EXPECT_EQ(tab.GetCorpseTargetingBox().items[1].text, L"When key held (G)");
        EXPECT_EQ(tab.GetCorpseTargetingBox().selected, 1);
        tab.GetCorpseTargetingBox().SetSelectedIndex(0);
        tab.GetCorpseTargetingBox().RaiseSelectionChanged();
        EXPECT_EQ(Get(L"UI", L"corpse_targeting"), L"always");
    }

    // ---- Keys tab ----

    class KeyBindingsTest : public OptionsPanelTest
    {
    protected:
        InGame::KeyBindingsTab& MakeTab()
        {
            // Tall enough for all thirty rows to lie inside the tab without scrolling, so ClickRow
            // can aim at any row by its screen position.
            tab = new InGame::KeyBindingsTab(*settings, 780.0f, 2400.0f);
            Top().children.Append(tab);
            tab->SetSizeXY(780.0f, 2400.0f);
            tab->Refresh();
            return *tab;
        }
        // Clicks the middle of the row with real mouse messages, because the tab distinguishes the
        // buttons. It does not set capturing; a test has to do that itself before Press or
        // Release.
        void ClickRow(std::size_t row)
        {
            const UI::FloatRect r = tab->GetTable().rows[row]->GetScreenRect();
            Click(int((r.left + r.right) / 2), int((r.top + r.bottom) / 2));
        }
        std::wstring KeyText(std::size_t row) const { return tab->GetKeyLabel(row)->GetText(); }
        std::uint32_t KeyColour(std::size_t row) const { return tab->GetKeyLabel(row)->GetForegroundColour(); }
        // Hides the base fixture's Press for buttons, which therefore needs its class name in
        // front when it is wanted here.
        void Press(std::int32_t key)
        {
            KeyEventArgs down;
            down.key = key;
            tab->GetTable().rows[capturing]->KeyDown.Raise(tab->GetTable().rows[capturing], &down);
        }
        void Release(std::int32_t key)
        {
            KeyEventArgs up;
            up.key = key;
            tab->GetTable().rows[capturing]->KeyUp.Raise(tab->GetTable().rows[capturing], &up);
        }

        InGame::KeyBindingsTab* tab = nullptr;
        // The row that Press and Release send their events to. It should be the row last clicked,
        // since that is the one waiting for a key.
        std::size_t capturing = 0;
    };

    // Finds a code without a name by trying 255 down to 1, so the test doesn't depend on which
    // codes the platform leaves unnamed. 0 means that every code has a name, which the caller has
    // to check.
    std::int32_t UnnamedKey()
    {
        std::wstring name;
        for (std::int32_t code = 255; code > 0; --code)
            if (!Client::Settings::GetKeyName(code, name))
                return code;
        return 0;
    }

    TEST_F(KeyBindingsTest, ClickPressAndReleaseBindsAndTakesTheKeyFromAnotherAction)
    {
        InGame::KeyBindingsTab& t = MakeTab();
        ASSERT_EQ(t.GetTable().rows.size(), 30u);
        EXPECT_EQ(t.GetTable().GetCellLabel(27, 0)->GetText(), L"Take a screenshot");
        // Uses a key that belongs to action 5 at this moment, so binding it to action 0 has to
        // resolve a conflict whatever the defaults are.
        const std::int32_t q = settings->GetActionKeys()[5].second; // bound skill 1
        std::wstring qName;
        ASSERT_TRUE(Client::Settings::GetKeyName(q, qName));

        int writes = 0;
        // Counts only events for ACTION_KEYS: one is expected for the action that gains the key
        // and one for the action that loses it.
        settings->SettingChanged.SubscribeFunctor([&](const std::wstring& section, const std::wstring&) { writes += section == L"ACTION_KEYS"; });
        capturing = 0;
        ClickRow(0);
        EXPECT_EQ(KeyText(0), L"...");
        EXPECT_EQ(KeyColour(0), InGame::KeyBindingsTab::kWaitingColour);
        EXPECT_TRUE(t.GetPrompt(0)->IsVisible());
        Press(q);
        Release(q);
        EXPECT_EQ(settings->GetActionKeys()[0].second, q);
        EXPECT_EQ(settings->GetActionKeys()[5].second, 0) << "the other action lost the key";
        EXPECT_EQ(writes, 2) << "one write of both changed keys";
        EXPECT_EQ(KeyText(0), qName);
        EXPECT_EQ(KeyColour(0), InGame::KeyBindingsTab::kChangedKeyColour);
        EXPECT_EQ(t.GetTable().rows[0]->GetBackgroundColour(), InGame::KeyBindingsTab::kChangedRowColour);
        // Row 5 was never clicked, yet it changes colour as well: losing its key has to show at
        // once, without a Refresh.
        EXPECT_EQ(KeyColour(5), InGame::KeyBindingsTab::kUnboundColour);
        EXPECT_FALSE(t.GetPrompt(0)->IsVisible());
    }

    TEST_F(KeyBindingsTest, EscUnnamedKeysAndOtherMouseButtonsBindNothing)
    {
        InGame::KeyBindingsTab& t = MakeTab();
        // The whole list is kept, so the comparison at the end also catches a binding changed on
        // some other row.
        const Client::ActionKeyList before = settings->GetActionKeys();
        const std::wstring oldText = KeyText(3);
        capturing = 3;

        Post(Platform::Message::kRightButtonDown, 2, Point(int(t.GetTable().rows[3]->GetScreenRect().left + 5), int(t.GetTable().rows[3]->GetScreenRect().top + 5)));
        EXPECT_EQ(KeyText(3), oldText) << "a right click starts nothing";

        ClickRow(3);
        const std::int32_t unnamed = UnnamedKey();
        // Without an unnamed code the steps below would prove nothing, so the test stops here.
        ASSERT_NE(unnamed, 0);
        Press(unnamed);
        EXPECT_EQ(KeyText(3), L"Invalid Key");
        EXPECT_EQ(KeyColour(3), InGame::KeyBindingsTab::kUnboundColour);
        // The message about the invalid key lasts only while that key is down; releasing it
        // returns the row to waiting, and the capture goes on.
        Release(unnamed);
        EXPECT_EQ(KeyText(3), L"...");
        // A middle click on the capturing row binds nothing and leaves it waiting for a key.
        const Platform::LParam onRow = Point(int(t.GetTable().rows[3]->GetScreenRect().left + 5), int(t.GetTable().rows[3]->GetScreenRect().top + 5));
        Post(Platform::Message::kMiddleButtonDown, 0x10, onRow);
        Post(Platform::Message::kMiddleButtonUp, 0, onRow);
        EXPECT_EQ(KeyText(3), L"...");
        EXPECT_TRUE(t.GetPrompt(3)->IsVisible());
        Press(27);
        // Esc ends the capture on the press itself: the old text is back before the key is
        // released.
        EXPECT_EQ(KeyText(3), oldText);
        EXPECT_FALSE(t.GetPrompt(3)->IsVisible());
        // This release arrives with no capture running and must neither bind Esc nor start
        // anything again.
        Release(27);
        EXPECT_EQ(settings->GetActionKeys(), before);
    }

    TEST_F(KeyBindingsTest, ResetToDefaultsWritesThemAndHighlightsTheChangedRowsUntilRefresh)
    {
        Client::ActionKeyList keys = settings->GetActionKeys();
        keys[27].second = 'P' == keys[24].second ? 'J' : 'K';
        // Done before the tab exists, so the tab opens with row 27 off its default and the reset
        // has exactly that row to change.
        settings->SetActionKeys(keys);
        InGame::KeyBindingsTab& t = MakeTab();
        // The class name is needed because the Press for key codes hides the one that takes a
        // button.
        OptionsPanelTest::Press(t.GetResetButton());
        EXPECT_EQ(settings->GetActionKeys(), settings->GetDefaultActionKeys());
        EXPECT_EQ(t.GetTable().rows[27]->GetBackgroundColour(), InGame::KeyBindingsTab::kChangedRowColour);
        EXPECT_EQ(KeyColour(27), InGame::KeyBindingsTab::kChangedKeyColour);
        // Row 26 already had its default key, so it keeps the ordinary colour of an even row: the
        // highlight marks only what the reset changed.
        EXPECT_EQ(t.GetTable().rows[26]->GetBackgroundColour(), InGame::KeyBindingsTab::kEvenRowColour);
        t.Refresh();
        // Row 27 is an odd row, and odd rows have no background of their own, so 0 is its normal
        // state.
        EXPECT_EQ(t.GetTable().rows[27]->GetBackgroundColour(), 0u);
        EXPECT_EQ(KeyColour(27), InGame::KeyBindingsTab::kKeyColour);
    }
}

namespace
{
    using namespace UI::Controls;
    using UI::Controls::InGame::OptionsPanel;

    // Returns an empty vector when the file cannot be opened, which SetUp takes as a reason to
    // leave that file out of the pack.
    std::vector<std::uint8_t> SampleContent(const char* relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The panel with the sample front end's UI settings, styles and art, on a window of the given
    // size.
    class OptionsLayoutTest : public OptionsPanelTest, public ::testing::WithParamInterface<std::pair<std::uint32_t, std::uint32_t>>
    {
    protected:
        // Runs after the base set-up and replaces its pack, renderer settings, images and root in
        // that order, since the root's layout reads from the first three.
        void SetUp() override
        {
            OptionsPanelTest::SetUp();
            std::vector<Fixtures::PackEntry> files;
            for (const char* path : {"Metadata/UI/UISettings.xml", "Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/ImageDefinitions.txt",
                                     "Metadata/UI/PanelImageDefinitions.txt", "Metadata/UI/named_colours.txt",
                                     "Art/2DArt/UIImages/Common.png", "Art/2DArt/UIImages/AccountPanel.png", "Art/2DArt/UIImages/Panels.png"})
            {
                std::vector<std::uint8_t> bytes = SampleContent(path);
                // A missing file is left out and not packed as an empty one. Without the settings
                // file the test fails at the assertion below, and without the layout at the end of
                // this method.
                if (!bytes.empty())
                    files.push_back({std::wstring(path, path + std::strlen(path)), std::move(bytes)});
            }
            samplePack = std::make_unique<Fixtures::TestPack>(files);
            sampleReader = samplePack->Open();
            // The global is a plain pointer to the reader owned by this fixture, so TearDown has
            // to point it elsewhere before the fixture goes.
            File::CurrentPack = sampleReader.get();
            // The reference resolution and the images are the sample settings' own, as the client
            // reads them.
            UI::Renderer2D& r = UI::Renderer2D::Get();
            // Cleared so that the values can only come from the sample settings and none of the
            // base fixture's remain.
            r.referenceWidth = r.referenceHeight = 0;
            r.imageDefinitionFiles.clear();
            ASSERT_EQ(UI::ReadUISettings(L"Metadata/UI/UISettings.xml", r), 0);
            // Drops the images defined for the smaller tests; a definition left over under the
            // same name could give a control the wrong size.
            UI::ImageLibrary::Get().Clear();
            for (const std::wstring& list : r.imageDefinitionFiles)
            {
                File::InputFileStream definitions(list, File::CurrentPack);
                UI::ImageLibrary::Get().ReadDefinitions(definitions);
            }
            r.backBufferWidth = GetParam().first;
            r.backBufferHeight = GetParam().second;
            // The scale comes from the reference resolution and the window size, so both must be
            // set by now, and the root is created only afterwards so that its layout uses the new
            // scale.
            r.ComputeScale();
            ui = std::make_unique<UIRoot>();
            ASSERT_TRUE(ui->LoadLayoutOnce(L"Metadata/UI/PreGameState/PreGameState.ui"));
        }
        void TearDown() override
        {
            // As in the base class the root goes first, here while the sample pack it was loaded
            // from is still current. The base fixture's reader is then put back before the base
            // TearDown runs.
            panel = nullptr;
            ui.reset();
            UI::Renderer2D::Get().imageDefinitionFiles.clear();
            File::CurrentPack = reader.get();
            OptionsPanelTest::TearDown();
        }

        // Declared before the reader opened from it, so the reader is destroyed first.
        std::unique_ptr<Fixtures::TestPack> samplePack;
        std::unique_ptr<File::PackFile> sampleReader;
    };

    // Every control the shown panel draws lies inside the window (a pixel of rounding aside) and
    // inside the panel, whatever the window's size: the parts are measured in the panel's units.
    TEST_P(OptionsLayoutTest, EveryShownControlOfThePanelLiesInsideTheWindowAndThePanel)
    {
        OptionsPanel& p = MakePanel();
        p.SetVisible(true);
        // One frame lays the panel out; screen rectangles read before it would not yet be the
        // final ones.
        RunFrame(16);
        const float width = float(GetParam().first), height = float(GetParam().second);
        const UI::FloatRect outer = p.GetScreenRect();
        EXPECT_GE(outer.left, -1.0f);
        EXPECT_GE(outer.top, -1.0f);
        EXPECT_LE(outer.right, width + 1.0f);
        EXPECT_LE(outer.bottom, height + 1.0f);
        // Work list of elements still to visit, each with its path of names from the panel, so
        // that a failure can say which control is out of place.
        std::vector<std::pair<Element*, std::wstring>> pending{{&p, p.GetName()}};
        std::size_t checked = 0;
        while (!pending.empty())
        {
            // Copies the entry before it is popped: a reference into the vector would be invalid
            // after pop_back.
            auto [element, path] = pending.back();
            pending.pop_back();
            // Hidden children are not queued, and so nothing below them is visited either: a tab
            // page that is not shown does not count.
            for (Element* child : element->children.Items())
                if (child->IsVisible())
                    pending.emplace_back(child, path + L"/" + (child->GetName().empty() ? L"?" : child->GetName()));
            // An element without area draws nothing itself and is not measured, but its children
            // are already queued, so controls inside an empty container are still checked.
            if (element->GetWidth() <= 0.0f || element->GetHeight() <= 0.0f)
                continue;
            const UI::FloatRect r = element->GetScreenRect();
            ++checked;
            const std::string where = Utility::ToNarrowString(path);
            EXPECT_TRUE(r.left >= outer.left - 1.0f && r.top >= outer.top - 1.0f && r.right <= outer.right + 1.0f && r.bottom <= outer.bottom + 1.0f)
                << where << " at (" << r.left << ", " << r.top << ") - (" << r.right << ", " << r.bottom << ") leaves the panel (" << outer.left
                << ", " << outer.top << ") - (" << outer.right << ", " << outer.bottom << ")";
        }
        // Guards against passing on an empty walk: had the layout or the tabs failed to load,
        // there would be few controls and none out of place.
        EXPECT_GT(checked, 50u) << "the tabs' rows are part of the walk";
    }

    // Three window shapes, 4:3, 16:10 and 5:4, so the panel is tried under different scales as
    // well as different amounts of spare width.
    INSTANTIATE_TEST_SUITE_P(WindowSizes, OptionsLayoutTest,
                             ::testing::Values(std::make_pair(1024u, 768u), std::make_pair(2560u, 1600u), std::make_pair(1280u, 1024u)));
}
