/*
 * Shows the device's applied display record in a table of controls and turns the player's choices
 * back into a record. Refresh goes from device to controls, ReadControls goes the other way, and
 * UpdateApplyState compares the two to decide whether Apply is enabled. Applying is spread over
 * frames: OnApply saves a backup and queues a record in pending_, and Update later hands it to the
 * settings and starts the confirmation dialog. A revert restores the backup and sends the old
 * record through the same queue without showing the dialog. Screen shake bypasses the queue and is
 * written as soon as its box changes.
 */
#include "ui/ingame/options/options_graphics_tab.h"

#include "settings/client_settings.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/options/display_confirmation.h"
#include "ui/ingame/options/options_table.h"

#include <algorithm>

namespace UI::Controls::InGame
{
    namespace
    {
        // A plain pointer that is never deleted here, so whoever registers a device must keep it
        // alive while it is registered.
        DisplayDevice* g_displayDevice = nullptr;

        std::wstring ResolutionCaption(std::pair<std::int32_t, std::int32_t> size)
        {
            return std::to_wstring(size.first) + L"x" + std::to_wstring(size.second);
        }

        // The entry an item's value points at; null for no selection or a value outside the list.
        template <typename T>
        const T* SelectedEntry(const Standard::ComboBox& box, const std::vector<T>& entries)
        {
            // The cast also handles a negative selection: -1 becomes 4294967295, which is beyond
            // the size of the list, so one comparison covers both ends.
            if (static_cast<std::uint32_t>(box.selected) >= box.items.size())
                return nullptr;
            const std::int32_t value = box.items[std::size_t(box.selected)].value;
            return static_cast<std::uint32_t>(value) < entries.size() ? &entries[std::size_t(value)] : nullptr;
        }

        // No selection reads as 0, which is also a real value in some boxes: for texture quality
        // it means High.
        std::int32_t SelectedValue(const Standard::ComboBox& box)
        {
            return static_cast<std::uint32_t>(box.selected) < box.items.size() ? box.items[std::size_t(box.selected)].value : 0;
        }

        Standard::ComboBox* NewCombo(std::int32_t dropHeight)
        {
            auto* box = new Standard::ComboBox();
            box->SetSizeXY(OptionsTable::kControlWidth, OptionsButtonHeight());
            box->SetDropHeight(dropHeight);
            return box;
        }

        Standard::CheckBox* NewCheck()
        {
            auto* box = new Standard::CheckBox();
            box->SetSizeXY(OptionsButtonHeight(), OptionsButtonHeight());
            return box;
        }
    }

    // Returning the previous pointer lets a caller put it back later. Tabs that already exist keep
    // the device given to their constructor and do not notice a change here.
    DisplayDevice* SetDisplayDevice(DisplayDevice* device)
    {
        DisplayDevice* previous = g_displayDevice;
        g_displayDevice = device;
        return previous;
    }

    DisplayDevice* GetDisplayDevice() { return g_displayDevice; }

    // Creates the rows and handlers but does not read the device, so the boxes that depend on it
    // stay empty until Refresh runs. Both settings and device are held without ownership and must
    // outlive their use by the tab.
    GraphicsOptionsTab::GraphicsOptionsTab(Client::Settings& settings, DisplayDevice* device)
        : settings_(settings), device_(device)
    {
        table_ = std::make_unique<OptionsTable>(*this);
        adapter_ = NewCombo(600);
        table_->AddRow(L"Adapter", adapter_);
        displayMode_ = NewCombo(600);
        // The item value is the borderless setting, not the mode. Windowed and Fullscreen both
        // carry 0, so ReadControls tells them apart by index 1.
        displayMode_->AddItem(L"Windowed", 0);
        displayMode_->AddItem(L"Fullscreen", 0);
        displayMode_->AddItem(L"Windowed Fullscreen", 1);
        table_->AddRow(L"Display Mode", displayMode_);
        resolution_ = NewCombo(600);
        table_->AddRow(L"Resolution", resolution_);
        vsync_ = NewCheck();
        table_->AddRow(L"VSync", vsync_);
        shadow_ = NewCombo(244);
        table_->AddRow(L"Shadow Type", shadow_);
        antialias_ = NewCombo(244);
        table_->AddRow(L"Antialiasing Quality", antialias_);
        textureQuality_ = NewCombo(244);
        table_->AddRow(L"Texture Quality", textureQuality_);
        textureFiltering_ = NewCombo(244);
        table_->AddRow(L"Texture Filtering", textureFiltering_);
        postProcessing_ = NewCheck();
        table_->AddRow(L"Post Processing", postProcessing_);
        screenShake_ = NewCheck();
        table_->AddRow(L"Screen Shake", screenShake_);
        apply_ = new Standard::Button();
        apply_->SetSizeXY(OptionsTable::kControlWidth, OptionsButtonHeight());
        apply_->SetText(L"Apply Display Settings");
        apply_->SetEnabled(false);
        OptionsTable::AttachTooltip(*apply_, L"Click to apply your display settings changes", 1);
        table_->AddRow(L"", apply_);

        // Handlers are attached once the controls exist, because UpdateApplyState reads nearly the
        // whole set through ReadControls and also touches apply_.
        for (Standard::ComboBox* box : {adapter_, displayMode_, resolution_, shadow_, antialias_, textureQuality_, textureFiltering_})
            box->SelectionChanged.Subscribe(this, &GraphicsOptionsTab::OnComboChanged);
        vsync_->CheckedChanged.Subscribe(this, &GraphicsOptionsTab::UpdateApplyState);
        postProcessing_->CheckedChanged.Subscribe(this, &GraphicsOptionsTab::UpdateApplyState);
        screenShake_->CheckedChanged.Subscribe(this, &GraphicsOptionsTab::OnScreenShakeChanged);
        apply_->Click.Subscribe(this, &GraphicsOptionsTab::OnApply);
        settings_.SettingChanged.Subscribe(this, &GraphicsOptionsTab::OnSettingChanged);
        settings_.DisplaySettingsChanged.Subscribe(this, &GraphicsOptionsTab::OnDisplaySettingsChanged);
    }

    // Settings and the dialog live outside this tab, so handlers left on them would point at a
    // destroyed object. The dialog is reached through dialogRef_ because it belongs to the root's
    // children and may already be gone.
    GraphicsOptionsTab::~GraphicsOptionsTab()
    {
        settings_.SettingChanged.Unsubscribe(this, &GraphicsOptionsTab::OnSettingChanged);
        settings_.DisplaySettingsChanged.Unsubscribe(this, &GraphicsOptionsTab::OnDisplaySettingsChanged);
        for (Standard::ComboBox* box : {adapter_, displayMode_, resolution_, shadow_, antialias_, textureQuality_, textureFiltering_})
            box->SelectionChanged.Unsubscribe(this, &GraphicsOptionsTab::OnComboChanged);
        vsync_->CheckedChanged.Unsubscribe(this, &GraphicsOptionsTab::UpdateApplyState);
        postProcessing_->CheckedChanged.Unsubscribe(this, &GraphicsOptionsTab::UpdateApplyState);
        screenShake_->CheckedChanged.Unsubscribe(this, &GraphicsOptionsTab::OnScreenShakeChanged);
        apply_->Click.Unsubscribe(this, &GraphicsOptionsTab::OnApply);
        if (DisplaySettingsConfirmDialog* dialog = static_cast<DisplaySettingsConfirmDialog*>(dialogRef_.Get()))
            dialog->Revert.Unsubscribe(this, &GraphicsOptionsTab::RevertDisplaySettings);
    }

    // Builds a complete record from the controls without changing anything. Missing selections
    // fall back to zeros, so it can also run while the lists are empty or partly filled.
    Client::DisplaySettings GraphicsOptionsTab::ReadControls() const
    {
        Client::DisplaySettings record;
        record.adapter = 0;
        // These fields have no control on this tab and get fixed values, whatever the applied
        // record holds.
        record.rendererFlag1 = false;
        record.rendererFlag2 = true;
        record.rendererMode = 1;
        record.shadowBlur = true;
        const Client::DisplayAdapter* adapter = SelectedEntry(*adapter_, adapterEntries_);
        record.adapter = adapter != nullptr ? adapter->ordinal : 0;
        // Windowed gives borderless 0 with fullScreen false, Fullscreen gives 0 with true, and
        // Windowed Fullscreen gives 1 with false.
        record.borderless = SelectedValue(*displayMode_);
        record.fullScreen = displayMode_->selected == 1;
        record.vsync = vsync_->IsChecked();
        record.postProcessing = postProcessing_->IsChecked();
        const std::int32_t shadow = SelectedValue(*shadow_);
        record.shadowType = shadow;
        const auto* antialias = SelectedEntry(*antialias_, antialiasEntries_);
        // The lone Off item used with post processing has the value -1, which finds no entry and
        // therefore reads as type 0, quality 0.
        record.antialiasEnabled = antialias != nullptr ? antialias->first : 0;
        record.antialiasLevel = antialias != nullptr ? antialias->second : 0;
        record.textureQuality = SelectedValue(*textureQuality_);
        record.textureFiltering = SelectedValue(*textureFiltering_);
        const auto* size = SelectedEntry(*resolution_, resolutionEntries_);
        record.width = size != nullptr ? size->first : 0;
        record.height = size != nullptr ? size->second : 0;
        return record;
    }

    // Refills the controls from the applied record, which drops choices that were not applied.
    // Without a device or its capabilities it returns before clearing anything, so the controls
    // keep what they had.
    void GraphicsOptionsTab::Refresh()
    {
        const DisplayCapabilities* capabilities = device_ != nullptr ? device_->GetCapabilities() : nullptr;
        if (capabilities == nullptr)
            return;
        const Client::DisplaySettings record = device_->GetAppliedSettings();

        adapter_->ClearItems();
        adapterEntries_ = device_->GetAdapters();
        // Item values are positions in this sorted list, not ordinals. Adapters with ordinals 2
        // and 0 become positions 1 and 0, and ReadControls maps position 1 back to ordinal 2.
        std::stable_sort(adapterEntries_.begin(), adapterEntries_.end(),
                         [](const Client::DisplayAdapter& a, const Client::DisplayAdapter& b) { return a.ordinal < b.ordinal; });
        for (std::size_t i = 0; i < adapterEntries_.size(); ++i)
        {
            adapter_->AddItem(adapterEntries_[i].description, std::int32_t(i));
            // The applied adapter is shown, so that Apply never moves to another one unasked.
            if (adapterEntries_[i].ordinal == record.adapter)
                adapter_->SetSelectedIndex(std::int32_t(i));
        }
        adapter_->SetEnabled(adapterEntries_.size() > 1);

        const std::size_t modes = displayMode_->items.size();
        // Fullscreen wins whatever the borderless value is. A windowed record whose borderless
        // value is neither 0 nor 1 leaves the selection unchanged.
        if (!record.fullScreen && record.borderless == 0 && modes > 0)
            displayMode_->SetSelectedIndex(0);
        else if (!record.fullScreen && record.borderless == 1 && modes > 2)
            displayMode_->SetSelectedIndex(2);
        else if (record.fullScreen && modes >= 2)
            displayMode_->SetSelectedIndex(1);

        // Has to follow the display mode selection, because the resolution box is enabled or
        // disabled according to that mode.
        FillResolutions(record, *capabilities);

        shadow_->ClearItems();
        for (const Client::ShadowTypeInfo& type : Client::ShadowTypes)
            shadow_->AddItem(type.displayText, type.number);

        antialias_->ClearItems();
        antialiasEntries_.clear();
        // This looks at the applied record, not at the check box, so ticking Post Processing
        // changes the antialiasing list only at a later Refresh.
        if (record.postProcessing && !capabilities->antialiasWithPostProcessing)
        {
            antialias_->SetEnabled(false);
            antialias_->AddItem(L"Off", -1);
        }
        else
        {
            antialias_->SetEnabled(true);
            antialiasEntries_ = capabilities->antialiasModes;
            for (std::size_t i = 0; i < antialiasEntries_.size(); ++i)
            {
                const auto& mode = antialiasEntries_[i];
                // The caption is the quality plus one, so type 2 with quality 3 shows 4. The sum
                // is done in 64 bits so that the largest 32-bit quality cannot overflow.
                antialias_->AddItem(mode.first == 0 ? std::wstring(L"Off") : std::to_wstring(std::int64_t(mode.second) + 1), std::int32_t(i));
                if (mode.first == record.antialiasEnabled && mode.second == record.antialiasLevel)
                    antialias_->SetSelectedIndex(std::int32_t(i));
            }
        }

        textureQuality_->ClearItems();
        textureQuality_->AddItem(L"Medium", 1);
        textureQuality_->AddItem(L"High", 0);

        textureFiltering_->ClearItems();
        textureFiltering_->AddItem(L"Trilinear Filtering", 1);
        // A maximum of 16 gives 2, 4, 8 and 16, and a maximum of 1 adds nothing to the trilinear
        // entry. The 64-bit counter can pass any 32-bit maximum, where a 32-bit one could wrap to
        // 0 and loop forever.
        for (std::uint64_t n = 2; n <= capabilities->maxAnisotropy; n *= 2)
            textureFiltering_->AddItem(std::to_wstring(n) + L"x Anisotropic Filtering", std::int32_t(n));

        vsync_->SetChecked(record.vsync, false);
        shadow_->SelectByValue(record.shadowType);
        textureQuality_->SelectByValue(record.textureQuality);
        textureFiltering_->SelectByValue(record.textureFiltering);
        postProcessing_->SetChecked(record.postProcessing, false);
        screenShake_->SetChecked(settings_.GetScreenShake(), false);
        // Comes last, because selection handlers may have enabled the button while the lists were
        // only half filled.
        apply_->SetEnabled(false);
    }

    // Lists the device's resolutions and selects the first one equal to the applied size, so
    // duplicates in the list do not move the selection.
    void GraphicsOptionsTab::FillResolutions(const Client::DisplaySettings& record, const DisplayCapabilities& capabilities)
    {
        resolution_->ClearItems();
        resolutionEntries_ = capabilities.resolutions;
        const std::pair<std::int32_t, std::int32_t> current{record.width, record.height};
        bool found = false;
        for (std::size_t i = 0; i < resolutionEntries_.size(); ++i)
        {
            resolution_->AddItem(ResolutionCaption(resolutionEntries_[i]), std::int32_t(i));
            if (!found && resolutionEntries_[i] == current)
            {
                resolution_->SetSelectedIndex(std::int32_t(i));
                found = true;
            }
        }
        // An applied size the device does not list still needs an entry, or ReadControls would
        // give 0x0. With five listed modes, 1000x700 becomes item value 5, shown as "1000x700
        // (Custom)".
        if (!found)
        {
            customResolution_ = current;
            resolutionEntries_.push_back(current);
            const std::int32_t index = resolution_->AddItem(ResolutionCaption(current) + L" (Custom)", std::int32_t(resolutionEntries_.size() - 1));
            resolution_->SetSelectedIndex(index);
        }
        resolution_->SetEnabled(displayMode_->selected != 2);
    }

    // Apply is enabled only while the controls differ from the applied record, so changing a
    // choice back disables it again. The resolution box is locked at index 2, Windowed Fullscreen.
    void GraphicsOptionsTab::UpdateApplyState(Element*)
    {
        apply_->SetEnabled(device_ != nullptr && ReadControls() != device_->GetAppliedSettings());
        resolution_->SetEnabled(displayMode_->selected != 2);
    }

    void GraphicsOptionsTab::OnScreenShakeChanged(Element*) { settings_.SetScreenShake(screenShake_->IsChecked()); }

    // Keeps the box in step when screen shake is changed somewhere other than this tab.
    void GraphicsOptionsTab::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        if (section == L"DISPLAY" && key == L"screen_shake")
            screenShake_->SetChecked(settings_.GetScreenShake(), false);
    }

    // The incoming record only decides whether a refill is needed; Refresh itself shows what the
    // device reports as applied.
    void GraphicsOptionsTab::OnDisplaySettingsChanged(Client::DisplaySettings& record)
    {
        if (ReadControls() != record)
            Refresh();
    }

    // The backup must be taken before the record is queued, because Update overwrites the stored
    // display settings and RevertDisplaySettings needs the earlier file.
    void GraphicsOptionsTab::OnApply(Element*)
    {
        backup_.Assign(settings_.GetSettingsFile());
        QueueDisplaySettings(ReadControls(), true);
        apply_->SetEnabled(false);
    }

    // A record equal to the applied one is dropped, with no dialog and no device change. Otherwise
    // it replaces a record still waiting, and show decides whether the player sees the applying
    // message.
    void GraphicsOptionsTab::QueueDisplaySettings(const Client::DisplaySettings& record, bool show)
    {
        if (device_ == nullptr || record == device_->GetAppliedSettings())
            return;
        pending_ = std::make_unique<Client::DisplaySettings>(record);
        if (!show)
            return;
        if (dialogRef_.Get() == nullptr)
            CreateConfirmDialog();
        // Without a UI root no dialog can be created, yet the record stays queued and is applied
        // without a question.
        if (dialog_ != nullptr)
            dialog_->ShowApplying();
    }

    // Clearing dialog_ first means that a missing root leaves null rather than a pointer to an
    // earlier dialog. The dialog goes under the root control instead of this tab, so it can cover
    // the whole screen.
    void GraphicsOptionsTab::CreateConfirmDialog()
    {
        dialog_ = nullptr;
        UIRoot* root = GetUIRoot();
        if (root == nullptr)
            return;
        dialog_ = new DisplaySettingsConfirmDialog();
        dialog_->SetName(L"revert_screen");
        root->GetRootControl().children.Append(dialog_);
        dialog_->SetVisible(false);
        dialogRef_ = ElementRef(dialog_);
        // Keep needs nothing: the new settings are already the live ones.
        dialog_->Revert.Subscribe(this, &GraphicsOptionsTab::RevertDisplaySettings);
    }

    // The first call that finds a queued record only clears skip_, and the next one applies it.
    // Setting skip_ again afterwards gives the next queued record the same one-frame wait.
    void GraphicsOptionsTab::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (pending_ == nullptr)
            return;
        // One frame shows the applying message before the device changes.
        if (skip_)
        {
            skip_ = false;
            return;
        }
        // The record is copied and the queue emptied before the settings are touched, so handlers
        // that run during the change find no pending record and may queue a new one.
        const Client::DisplaySettings record = *pending_;
        pending_.reset();
        skip_ = true;
        settings_.SetDisplaySettings(record);
        settings_.RefreshDisplaySettings();
        if (auto* dialog = static_cast<DisplaySettingsConfirmDialog*>(dialogRef_.Get()))
        {
            // After a silent revert the dialog is still hidden, and ShowConfirm does not make it
            // visible, so no second question appears.
            dialog->ShowConfirm();
            if (Element* parent = dialog->GetParent())
                parent->children.BringToFront(dialog);
        }
    }

    // The backup goes back first, so that GetDisplaySettings answers the old record. That record
    // is then queued with show false, and a later Update applies it.
    void GraphicsOptionsTab::RevertDisplaySettings()
    {
        settings_.ReplaceSettings(backup_);
        QueueDisplaySettings(settings_.GetDisplaySettings(), false);
        apply_->SetEnabled(false);
        if (Element* dialog = dialogRef_.Get())
            dialog->SetVisible(false);
    }

    // Refilling picks up a changed applied size, but it also discards choices the player has not
    // applied yet.
    void GraphicsOptionsTab::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        Refresh();
    }
}
