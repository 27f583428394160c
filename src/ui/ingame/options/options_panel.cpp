/*
 * Builds the options panel and the dialog that asks about unsaved changes when the panel is
 * hidden. The tabs are handed the live settings, so the panel detects edits by comparing the
 * option sections of those settings with snapshot_, a copy taken when the panel is shown and again
 * after Save. RefreshButtons turns that comparison into the state of the Save button, and the rest
 * of the code reads that state: CloseOrCancel uses it to choose between closing and reverting, and
 * OnVisibilityChanged to decide whether the dialog appears. Reverting merges snapshot_ back into
 * the settings and writes them. The dialog's buttons run the panel's own Save and DiscardChanges
 * handlers.
 */
#include "ui/ingame/options/options_panel.h"

#include "settings/client_settings.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/options/options_graphics_tab.h"
#include "ui/ingame/options/options_keys_tab.h"
#include "ui/ingame/options/options_sound_tab.h"
#include "ui/ingame/options/options_table.h"
#include "ui/ingame/options/options_ui_tab.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace UI::Controls::InGame
{
    namespace
    {
        // The sections that count as options. CopyOptionSections keeps these and drops the rest,
        // so a tab that writes to another section must have it added here; otherwise its edits
        // would not enable Save and Cancel would not restore them.
        const wchar_t* const kOptionSections[] = {L"DISPLAY", L"SOUND", L"UI", L"ACTION_KEYS"};
        constexpr std::uint32_t kEnterKey = 13;
        constexpr std::uint32_t kEscKey = 27;

        // Returns a frame that has no parent yet; the callers in this file append it to a children
        // list and then size it from its image.
        Standard::Frame* OptionsImageFrame(const wchar_t* image)
        {
            auto* frame = new Standard::Frame();
            frame->SetBackground(ImageLibrary::Get().Find(image));
            return frame;
        }

        // Size of the background texture, used to give a frame the natural dimensions of its art.
        // The background must be set first.
        FloatSize OptionsImageSize(const Standard::Frame& frame) { return GetTextureSize(frame.GetBackground()); }
    }

    namespace
    {
        Client::Settings* g_optionsSettings = nullptr;
    }

    // Registers the settings that GetOptionsSettings hands out and returns the earlier
    // registration, so that a caller can put it back afterwards. The pointer is only stored, so
    // the object must stay alive while it is registered; null brings back the scratch settings.
    Client::Settings* SetOptionsSettings(Client::Settings* settings)
    {
        Client::Settings* previous = g_optionsSettings;
        g_optionsSettings = settings;
        return previous;
    }

    namespace
    {
        // Without a registration (programs that build a UI without the application: tests, tools)
        // the panels edit a scratch file of this process, never the player's settings.
        class ScratchOptionsSettings
        {
        public:
            // The process id in the folder name keeps two programs running at once from sharing a
            // scratch file. The settings path is built from folder_, so folder_ has to stay
            // declared before settings_.
            ScratchOptionsSettings()
                : folder_(std::filesystem::temp_directory_path() / ("kestrune-options-" + std::to_string(::getpid()))),
                  settings_(std::in_place, (folder_ / "production_Config.ini").wstring())
            {
            }
            ~ScratchOptionsSettings()
            {
                // The settings are destroyed before their folder is removed, so nothing their
                // destructor does with the file can come after the removal. This early reset is
                // why they are held in an optional.
                settings_.reset();
                std::error_code ignored;
                // The error_code overload reports failure without throwing, which matters in a
                // destructor; a folder that cannot be removed is left behind.
                std::filesystem::remove_all(folder_, ignored);
            }
            Client::Settings& Get() { return *settings_; }

        private:
            std::filesystem::path folder_;
            std::optional<Client::Settings> settings_;
        };
    }

    // The registration is looked up on each call, but a reference returned earlier keeps pointing
    // at the object it was taken from. Register the real settings before building panels that hold
    // on to the result.
    Client::Settings& GetOptionsSettings()
    {
        if (g_optionsSettings != nullptr)
            return *g_optionsSettings;
        // Created on the first call without a registration and kept until the program exits, so
        // such callers all share one scratch file.
        static ScratchOptionsSettings scratch;
        return scratch.Get();
    }

    // ---- save-changes dialog ----

    SaveOptionsDialog::SaveOptionsDialog()
    {
        using namespace Standard;
        const Renderer2D& renderer = Renderer2D::Get();
        // The dialog covers the whole reference area and takes mouse and focus itself; the visible
        // box is the smaller inner_ frame centred in it.
        SetSizeXY(float(renderer.referenceWidth), float(renderer.referenceHeight));
        SetScaleMode(kScaleBoth);
        acceptsFocus = true;
        mouseEnabled = true;
        SetBackgroundColour(0xC8000000u);
        const float buttonHeight = OptionsButtonHeight();

        inner_ = new Frame();
        children.Append(inner_);
        inner_->SetPropagateProperties(false);
        inner_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        inner_->SetBackgroundDisplayType(2);
        inner_->SetSizeXY(760.0f, 180.0f);
        inner_->SetBorderImages(BorderDefinition(
            L"Art/2DArt/UIImages/Borders/LoadingScreenBorderTopLeft", L"Art/2DArt/UIImages/Borders/LoadingScreenBorderTop",
            L"Art/2DArt/UIImages/Borders/LoadingScreenBorderTopRight", L"Art/2DArt/UIImages/Borders/LoadingScreenBorderLeft",
            L"Art/2DArt/UIImages/Borders/LoadingScreenBorderRight", L"Art/2DArt/UIImages/Borders/LoadingScreenBorderBottomLeft",
            L"Art/2DArt/UIImages/Borders/LoadingScreenBorderBottom", L"Art/2DArt/UIImages/Borders/LoadingScreenBorderBottomRight"));
        inner_->SetBorderPosition(1);
        inner_->CentreInParent();

        message_ = new Label();
        inner_->children.Append(message_);
        message_->SetFont(OptionsFont());
        message_->SetForegroundColour(OptionsStyleColour(L"$globalTextColour", 0xFFFFFFFFu));
        message_->SetText(L"Do you want to save the changes made to the options?");
        message_->SetY(10.0f);
        message_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        dontSave_ = new Button();
        inner_->children.Append(dontSave_);
        dontSave_->SetSizeXY(223.0f, buttonHeight);
        dontSave_->SetText(L"Don't Save");
        // Both buttons are placed from the bottom right corner with gaps of 10. With a box 760
        // wide, Don't Save starts at 760 - 10 - 223 = 527 and Save at 527 - 10 - 147 = 370, so the
        // box needs its size before this point and Don't Save its position before Save.
        dontSave_->SetPosition(inner_->GetWidth() - 10.0f - 223.0f, inner_->GetHeight() - 10.0f - buttonHeight);
        save_ = new Button();
        inner_->children.Append(save_);
        save_->SetSizeXY(147.0f, buttonHeight);
        save_->SetText(L"Save");
        save_->SetPosition(dontSave_->GetPosition().x - 10.0f - 147.0f, dontSave_->GetPosition().y);
        save_->Click.Subscribe(this, &SaveOptionsDialog::OnButton);
        dontSave_->Click.Subscribe(this, &SaveOptionsDialog::OnButton);
    }

    SaveOptionsDialog::~SaveOptionsDialog()
    {
        // The buttons are children of this dialog and still exist while the destructor body runs,
        // so the handlers can be removed here.
        save_->Click.Unsubscribe(this, &SaveOptionsDialog::OnButton);
        dontSave_->Click.Unsubscribe(this, &SaveOptionsDialog::OnButton);
    }

    // Esc stands for Don't Save and Enter for Save. Raising the button's Click runs the same
    // subscribers as a mouse click, including the handlers that the panel attaches to these
    // buttons. Other keys go to the base class.
    void SaveOptionsDialog::OnKeyDown(KeyEventArgs& args)
    {
        if (args.key == std::int32_t(kEscKey))
        {
            args.handled = true;
            dontSave_->Click.Raise(dontSave_);
        }
        else if (args.key == std::int32_t(kEnterKey))
        {
            args.handled = true;
            save_->Click.Raise(save_);
        }
        else
            Frame::OnKeyDown(args);
    }

    // ---- panel ----

    OptionsPanel::OptionsPanel(Client::Settings& settings, DisplayDevice* device)
        : InGamePanel(kLeftSide, L"Options", L"Art/2DArt/UIImages/IconOptionsPanel", false, true, L"", L""), settings_(settings), device_(device)
    {
        SetName(L"options_panel");
        content_ = new Layout::LayoutFrame();
        // The content goes into the panel's content frame if there is one, and otherwise directly
        // under the panel.
        if (Standard::Frame* body = GetContentFrame())
            body->children.Append(content_);
        else
            children.Append(content_);
        content_->SetAutoSize(true, true);
        content_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        content_->SizeChanged.Subscribe(this, &OptionsPanel::OnContentResized);
        // Layout is held back until all four pieces are in place. Tabs and button bar are appended
        // first, then the top art is inserted at index 0 and the bottom art appended, which gives
        // the order top, tabs, buttons, bottom.
        content_->SuspendLayout();
        BuildTabs();
        BuildButtonBar();
        Standard::Frame* top = OptionsImageFrame(L"Art/2DArt/UIImages/PanelFrameTop");
        content_->children.Insert(0, top);
        top->SetWidth(OptionsImageSize(*top).width);
        top->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        Standard::Frame* bottom = OptionsImageFrame(L"Art/2DArt/UIImages/PanelFrameBottom");
        content_->children.Append(bottom);
        bottom->SetSize(OptionsImageSize(*bottom));
        bottom->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        content_->ResumeLayout();

        // The defaults are reduced to the option sections once and kept. DiffersFromDefaults reads
        // both this copy and the defaults_ button, so it can run only after BuildButtonBar and
        // this assignment.
        defaultsFile_ = CopyOptionSections(settings_.GetDefaults());
        defaults_->SetEnabled(DiffersFromDefaults());
        // Subscribed last, so a setting that changes during construction does not reach a
        // half-built panel. settings_ is a reference and must outlive the panel, whose destructor
        // unsubscribes from it.
        settings_.SettingChanged.Subscribe(this, &OptionsPanel::OnSettingChanged);
    }

    OptionsPanel::~OptionsPanel()
    {
        settings_.SettingChanged.Unsubscribe(this, &OptionsPanel::OnSettingChanged);
        content_->SizeChanged.Unsubscribe(this, &OptionsPanel::OnContentResized);
        tabs_->SelectionChanged.Unsubscribe(this, &OptionsPanel::OnTabSelected);
        save_->Click.Unsubscribe(this, &OptionsPanel::Save);
        close_->Click.Unsubscribe(this, &OptionsPanel::CloseOrCancel);
        defaults_->Click.Unsubscribe(this, &OptionsPanel::ResetToDefaults);
        // The dialog hangs under the UI root and not under this panel, so either may go first. If
        // it still exists, its buttons must drop their handlers or a later click would call into a
        // destroyed panel.
        if (SaveOptionsDialog* dialog = GetSaveDialog())
        {
            dialog->GetSaveButton().Click.Unsubscribe(this, &OptionsPanel::Save);
            dialog->GetDontSaveButton().Click.Unsubscribe(this, &OptionsPanel::DiscardChanges);
        }
    }

    void OptionsPanel::BuildTabs()
    {
        tabs_ = new Standard::TabContainer();
        tabs_->SetName(L"options_tab_container");
        tabs_->SetSizeXY(907.0f, 970.0f);
        tabs_->SetFont(OptionsFont(L"$fontNameSmallcaps"));
        tabs_->SetForegroundColour(OptionsStyleColour(L"$globalLabelTextColour", 0xFFC8C8C8u));
        tabs_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        tabs_->stripAlignment = Standard::TabContainer::kStripCentre;
        tabs_->UpdateTabStrip();
        content_->children.Append(tabs_);
        const wchar_t* const names[] = {L"Graphics", L"Sound", L"UI", L"Keys"};
        for (std::size_t i = 0; i < 4; ++i)
        {
            Standard::Frame* page = tabs_->AddTab(names[i]);
            tabIndices_[i] = -1;
            // Finds the position of the new page by its pointer. The entry stays -1 if the page is
            // not found, and RefreshTab returns early for -1 so that "no tab selected" cannot
            // match such an entry.
            for (std::size_t t = 0; t < tabs_->tabs.size(); ++t)
                if (tabs_->tabs[t].page == page)
                    tabIndices_[i] = std::int32_t(t);
            Standard::Frame* tab = nullptr;
            switch (i)
            {
            case 0: tab = graphics_ = new GraphicsOptionsTab(settings_, device_); break;
            case 1: tab = sound_ = new SoundOptionsTab(settings_); break;
            case 2: tab = ui_ = new UIOptionsTab(settings_); break;
            default:
            {
                // The Keys tab takes its size in the constructor, so the page height is worked out
                // beforehand, falling back to the height of the whole container when there is no
                // pages container.
                const float pageHeight = tabs_->pagesContainer != nullptr ? tabs_->pagesContainer->GetHeight() : tabs_->GetHeight();
                tab = keys_ = new KeyBindingsTab(settings_, tabs_->GetWidth(), pageHeight);
                break;
            }
            }
            if (page != nullptr)
            {
                page->children.Append(tab);
                tab->SetSize(page->GetSize());
                // The option table fills its tab inside a margin of 10 and scrolls what does not fit.
                if (Element* table = tab->children.FindByPath(L"OptionsTable"))
                {
                    table->SetPosition(10.0f, 10.0f);
                    // Takes the margin of 10 off both sides: a page 500 wide gives a table 480
                    // wide. A page smaller than 20 gives 0 and not a negative size.
                    table->SetSizeXY(std::max(page->GetWidth() - 20.0f, 0.0f), std::max(page->GetHeight() - 20.0f, 0.0f));
                    // Rows added before the table had its size take the width now.
                    if (auto* grid = dynamic_cast<Standard::Table*>(table))
                        for (Standard::Table::Row* row : grid->rows)
                            row->SetWidth(grid->GetWidth());
                }
            }
            else
                tabs_->children.Append(tab);
        }
        tabs_->SelectionChanged.Subscribe(this, &OptionsPanel::OnTabSelected);
    }

    void OptionsPanel::BuildButtonBar()
    {
        buttonBar_ = OptionsImageFrame(L"Art/2DArt/UIImages/ButtonFrame");
        buttonBar_->SetSize(OptionsImageSize(*buttonBar_));
        buttonBar_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        BorderDefinition border(L"Art/2DArt/UIImages/Borders/Border3TopLeft", L"", L"Art/2DArt/UIImages/Borders/Border3TopRight",
                                L"Art/2DArt/UIImages/Borders/Border3Left", L"Art/2DArt/UIImages/Borders/Border3Right",
                                L"Art/2DArt/UIImages/Borders/Border3BottomLeft", L"Art/2DArt/UIImages/Borders/Border3Bottom",
                                L"Art/2DArt/UIImages/Borders/Border3BottomRight");
        // The margin leaves room for the side pieces of the border and for the height of the
        // bottom piece's texture.
        buttonBar_->SetMargin({border.LeftThickness(), 0.0f, border.RightThickness(), GetTextureSize(border.bottom).height});
        buttonBar_->SetBorderImages(border);
        // The border pieces are drawn in the tab colour (they are light grey art tinted by it).
        buttonBar_->GetBorderImages()->colour = OptionsStyleColour(L"$defaultTabColour", 0xFFFFFFFFu);
        buttonBar_->SetBorderPosition(1);
        content_->children.Append(buttonBar_);

        // Appends a button to the bar at the given x. Each one is 255 wide with a gap of 48, so
        // the three start at 17, 320 and 623.
        auto button = [this](const wchar_t* caption, float x) {
            auto* b = new Standard::Button();
            buttonBar_->children.Append(b);
            b->SetSizeXY(255.0f, 58.0f);
            b->SetPosition(x, 11.0f);
            b->SetText(caption);
            return b;
        };
        save_ = button(L"Save", 17.0f);
        OptionsTable::AttachTooltip(*save_, L"Click to save your changes", 1);
        // Save starts disabled because nothing has been compared yet; RefreshButtons sets the real
        // state when the panel is shown.
        save_->SetEnabled(false);
        save_->Click.Subscribe(this, &OptionsPanel::Save);
        close_ = button(L"Close", 17.0f + 255.0f + 48.0f);
        close_->Click.Subscribe(this, &OptionsPanel::CloseOrCancel);
        defaults_ = button(L"Defaults", close_->GetPosition().x + 255.0f + 48.0f);
        OptionsTable::AttachTooltip(*defaults_, L"Click to reset all settings to their defaults", 1);
        defaults_->SetEnabled(false);
        defaults_->SetVisible(false);
        defaults_->Click.Subscribe(this, &OptionsPanel::ResetToDefaults);
    }

    // The content sizes itself automatically, so its vertical centring has to be redone after each
    // size change.
    void OptionsPanel::OnContentResized(Element*) { content_->CentreVertically(); }

    // Works on a copy and removes the categories that are not listed in kOptionSections, leaving
    // the given file as it was. Because snapshots and comparisons both go through here, a change
    // in an unrelated section neither enables Save nor gets rolled back by Cancel.
    Utility::SettingsFile OptionsPanel::CopyOptionSections(const Utility::SettingsFile& file)
    {
        Utility::SettingsFile copy(file);
        for (const std::wstring& category : copy.GetCategoryNames())
        {
            bool option = false;
            for (const wchar_t* section : kOptionSections)
                option = option || category == section;
            if (!option)
                copy.RemoveCategory(category);
        }
        return copy;
    }

    bool OptionsPanel::DiffersFromDefaults() const
    {
        // While the Defaults button is not visible the comparison is skipped and the answer is
        // false, which also keeps the button disabled.
        if (!defaults_->IsVisible())
            return false;
        const Utility::SettingsFile live = CopyOptionSections(settings_.GetSettingsFile());
        // The check runs from the defaults to the live settings: a key that is missing or has
        // another value counts as a difference, while a live key that the defaults lack is
        // ignored.
        for (const auto& [category, keys] : defaultsFile_.GetCategories())
            for (const auto& [key, value] : keys)
            {
                std::wstring current;
                if (live.GetString(category, key, current) != Utility::SettingsFile::Found || current != value)
                    return true;
            }
        return false;
    }

    // The cast relies on OnVisibilityChanged storing a SaveOptionsDialog in dialogRef_. Callers
    // must handle null, which is also the result before the dialog has been created.
    SaveOptionsDialog* OptionsPanel::GetSaveDialog() const { return static_cast<SaveOptionsDialog*>(dialogRef_.Get()); }

    void OptionsPanel::RefreshTab(std::int32_t index)
    {
        if (index == -1)
            return;
        if (index == tabIndices_[0])
            graphics_->Refresh();
        else if (index == tabIndices_[1])
            sound_->Refresh();
        else if (index == tabIndices_[2])
            ui_->Refresh();
        else if (index == tabIndices_[3])
            keys_->Refresh();
    }

    // Compares the live option sections with snapshot_ and sets the buttons to match. The enabled
    // state of Save then serves as the panel's "has unsaved changes" flag, so call this after
    // anything that alters the settings or the snapshot. Setting a value back to what it was makes
    // the two equal again and disables Save.
    void OptionsPanel::RefreshButtons()
    {
        const bool changed = !(CopyOptionSections(settings_.GetSettingsFile()) == snapshot_);
        save_->SetEnabled(changed);
        if (changed)
        {
            close_->SetText(L"Cancel");
            OptionsTable::AttachTooltip(*close_, L"Click to cancel all your changes", 1);
        }
        else
        {
            // Slot 1 is the one the Cancel tooltip was attached with, so the tooltip goes away
            // together with the caption.
            close_->RemoveAttachedControl(1);
            close_->SetText(L"Close");
        }
        defaults_->SetEnabled(DiffersFromDefaults());
    }

    void OptionsPanel::Save(Element*)
    {
        // A failed write keeps the file flagged, so the next save tries again.
        if (!settings_.SaveIfDirty())
            LOG_WARN(L"The options could not be written to the settings file");
        // The current values become the new baseline, so RefreshButtons finds no difference,
        // disables Save and turns Cancel back into Close. The snapshot must be replaced before
        // that call.
        snapshot_ = CopyOptionSections(settings_.GetSettingsFile());
        RefreshButtons();
    }

    void OptionsPanel::RevertToSnapshot()
    {
        // Merging from a local copy keeps the source fixed even if something that runs during the
        // merge replaces snapshot_.
        const Utility::SettingsFile snapshot = snapshot_;
        settings_.MergeSettings(snapshot);
        if (!settings_.SaveIfDirty())
            LOG_WARN(L"The options could not be written to the settings file");
    }

    // One button with two roles, chosen by the state of Save. Without changes it closes the panel;
    // with changes it only reverts them and the panel stays open, with RefreshButtons turning the
    // caption back to Close, so leaving takes a second click.
    void OptionsPanel::CloseOrCancel(Element*)
    {
        if (!save_->IsEnabled())
        {
            Close(this);
            return;
        }
        RevertToSnapshot();
        RefreshButtons();
    }

    // Merges the defaults without writing them to disk and leaves snapshot_ alone. The next
    // RefreshButtons therefore sees the reset as an ordinary unsaved change, which Save keeps and
    // Cancel undoes.
    void OptionsPanel::ResetToDefaults(Element*)
    {
        const Utility::SettingsFile defaults = defaultsFile_;
        settings_.MergeSettings(defaults);
    }

    void OptionsPanel::DiscardChanges(Element*) { RevertToSnapshot(); }

    void OptionsPanel::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        UIRoot* root = GetUIRoot();
        // The dialog needs a UI root to live under, so it is created on the first visibility
        // change that finds one and reused afterwards. It is hidden at once, before its buttons
        // are connected to the panel.
        if (GetSaveDialog() == nullptr && root != nullptr)
        {
            dialog_ = new SaveOptionsDialog();
            root->GetRootControl().children.Append(dialog_);
            dialog_->SetVisible(false);
            dialogRef_ = ElementRef(dialog_);
            dialog_->GetSaveButton().Click.Subscribe(this, &OptionsPanel::Save);
            dialog_->GetDontSaveButton().Click.Subscribe(this, &OptionsPanel::DiscardChanges);
        }
        if (IsVisible())
        {
            // Showing the panel starts a new editing session. The snapshot comes before
            // RefreshButtons, since comparing with the previous session's snapshot could show
            // changes the player has not made this time.
            snapshot_ = CopyOptionSections(settings_.GetSettingsFile());
            RefreshTab(tabs_->selectedIndex);
            // Showing the panel also resets Save after DiscardChanges, which reverts the settings
            // without refreshing the buttons itself.
            RefreshButtons();
        }
        else if (save_->IsEnabled())
        {
            if (SaveOptionsDialog* dialog = GetSaveDialog())
            {
                // Elements added to the root since the dialog was created would otherwise be in
                // front of it.
                if (Element* parent = dialog->GetParent())
                    parent->children.BringToFront(dialog);
                dialog->SetVisible(true);
                // Without focus the dialog would not receive the Esc and Enter keys that its
                // OnKeyDown handles.
                if (UIRoot* dialogRoot = dialog->GetUIRoot())
                    dialogRoot->SetFocus(dialog);
            }
        }
    }

    void OptionsPanel::OnScreenResized(FloatSize size)
    {
        InGamePanel::OnScreenResized(size);
        RefreshButtons();
    }
}
