/*
 * Loads sound samples from a directory and runs the tab that edits three volumes and the mute
 * flag. A slider move or a click on the box goes straight to a setter of Client::Settings, and a
 * change reported for the SOUND section comes back through Refresh. Refresh takes the volumes from
 * the SoundOutput functions, so the sliders show what the sound system reports, but reads the mute
 * flag from the settings. The constructor leaves the sliders at fixed starting positions, so
 * Refresh has to run before they show real values.
 */
#include "ui/ingame/options/options_sound_tab.h"

#include "settings/client_settings.h"
#include "audio/sound_system.h"
#include "file/file_exceptions.h"
#include "file/file_system.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/slider.h"
#include "ui/ingame/options/options_table.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Client
{
    void PreloadSoundDirectory(const std::wstring& directory, SoundSampleList& samples)
    {
        try
        {
            // A missing directory throws here and ends in the outer handler with samples
            // untouched; an exception of another type goes up to the caller.
            std::vector<std::wstring> files;
            File::ListDirectory(directory, files);
            for (const std::wstring& path : files)
            {
                ::Resource::Handle<Audio::SoundBuffer> handle;
                try
                {
                    Audio::GetSoundBuffer(handle, path);
                }
                catch (const File::FileNotFound&)
                {
                    // Rethrown to the outer handler, which stops the loop quietly. This handler
                    // must stay ahead of the general one below, which skips a single file and goes
                    // on.
                    throw;
                }
                catch (const std::exception& e)
                {
                    // One unusable file costs only itself.
                    LOG_WARN(L"Sound sample \"" << path << L"\" skipped: " << Utility::ToWideStringReplacingInvalid(e.what()));
                    continue;
                }
                samples.push_back(std::move(handle));
            }
        }
        catch (const File::FileNotFound&)
        {
        }
    }
}

namespace UI::Controls::InGame
{
    namespace
    {
        Standard::Slider* NewVolumeSlider(std::int32_t minimum, std::int32_t initial)
        {
            auto* slider = new Standard::Slider();
            slider->SetSizeXY(OptionsTable::kControlWidth, OptionsButtonHeight());
            slider->SetRange(minimum, 100);
            slider->SetValue(initial, false);
            return slider;
        }

        // A volume as a whole slider position: truncated, never past the slider's range.
        void ShowVolume(Standard::Slider& slider, float volume)
        {
            // A volume that is not finite comes out as the slider's minimum. A slider already at
            // the right position is left alone, so a Refresh during the user's own drag does not
            // set it again.
            const std::int32_t value = FractionToPercent(volume, slider.GetMinimum(), slider.GetMaximum());
            if (value != slider.GetValue())
                slider.SetValue(value, false);
        }
    }

    SoundOptionsTab::SoundOutput SoundOptionsTab::DefaultOutput()
    {
        SoundOutput output;
        // GetInstance may throw, which counts as having no device. The functions below use
        // PeekInstance instead and answer 0, or play nothing, when it gives null.
        output.hasDevice = [] {
            try
            {
                return Audio::SoundSystem::GetInstance().HasDevice();
            }
            catch (const std::exception&)
            {
                return false;
            }
        };
        output.effects = [] { return Audio::SoundSystem::PeekInstance() ? Audio::SoundSystem::PeekInstance()->EffectsVolume() : 0.0f; };
        output.music = [] { return Audio::SoundSystem::PeekInstance() ? Audio::SoundSystem::PeekInstance()->MusicVolume() : 0.0f; };
        output.dialogue = [] { return Audio::SoundSystem::PeekInstance() ? Audio::SoundSystem::PeekInstance()->DialogueVolume() : 0.0f; };
        output.play = [](const ::Resource::Handle<Audio::SoundBuffer>& sample) {
            if (Audio::SoundSystem* system = Audio::SoundSystem::PeekInstance())
                system->Play(sample);
        };
        return output;
    }

    SoundOptionsTab::SoundOptionsTab(Client::Settings& settings, SoundOutput output) : settings_(settings), output_(std::move(output))
    {
        table_ = std::make_unique<OptionsTable>(*this);
        effects_ = NewVolumeSlider(0, 50);
        table_->AddRow(L"Sound Effects Volume", effects_);
        music_ = NewVolumeSlider(0, 25);
        table_->AddRow(L"Music Volume", music_);
        dialogue_ = NewVolumeSlider(0, 25);
        table_->AddRow(L"Dialogue Volume", dialogue_);
        mute_ = new Standard::CheckBox();
        mute_->SetSizeXY(OptionsButtonHeight(), OptionsButtonHeight());
        OptionsTable::AttachTooltip(*mute_, L"If you enable this then sound will be muted when the client window is not in focus.");
        table_->AddRow(L"Mute when in background", mute_);
        // An empty hasDevice function also counts as no device. The sliders stay usable either
        // way, since the row is just a notice under them.
        if (!output_.hasDevice || !output_.hasDevice())
            table_->AddTextRow(L"No sound driver detected", 0xFFFF0000u);

        // Subscribed after the starting positions are set, so building the tab cannot write 50 or
        // 25 into the settings.
        for (Standard::Slider* slider : {effects_, music_, dialogue_})
            slider->ValueChanged.Subscribe(this, &SoundOptionsTab::OnSliderChanged);
        // Tied to the release of the mouse, not to ValueChanged, so a drag through many positions
        // plays one sample at its end.
        effects_->MouseUp.Subscribe(this, &SoundOptionsTab::PlaySample);
        mute_->CheckedChanged.Subscribe(this, &SoundOptionsTab::OnMuteChanged);
        settings_.SettingChanged.Subscribe(this, &SoundOptionsTab::OnSettingChanged);
    }

    SoundOptionsTab::~SoundOptionsTab()
    {
        // The settings object is held by reference and can outlive the tab; a handler left behind
        // would be called on a destroyed tab.
        settings_.SettingChanged.Unsubscribe(this, &SoundOptionsTab::OnSettingChanged);
        for (Standard::Slider* slider : {effects_, music_, dialogue_})
            slider->ValueChanged.Unsubscribe(this, &SoundOptionsTab::OnSliderChanged);
        effects_->MouseUp.Unsubscribe(this, &SoundOptionsTab::PlaySample);
        mute_->CheckedChanged.Unsubscribe(this, &SoundOptionsTab::OnMuteChanged);
    }

    void SoundOptionsTab::Refresh()
    {
        ShowVolume(*effects_, output_.effects ? output_.effects() : 0.0f);
        ShowVolume(*music_, output_.music ? output_.music() : 0.0f);
        ShowVolume(*dialogue_, output_.dialogue ? output_.dialogue() : 0.0f);
        mute_->SetChecked(settings_.GetMuteInBackground(), false);
    }

    std::size_t SoundOptionsTab::RandomIndex(std::size_t lastIndex, int draw)
    {
        // The mask keeps the low 15 bits, so a larger or negative draw still falls in 0 to 32767.
        // With lastIndex 4, a draw of 16384 gives about 2.0001 and so 2, and 32766 gives 3.9999
        // and so 3.
        const int reduced = draw & 0x7FFF;
        return std::size_t(float(reduced) * (1.0f / 32767.0f) * float(lastIndex));
    }

    void SoundOptionsTab::PlaySample(Element*, MouseEventArgs*)
    {
        // Must come before the index is worked out: size() - 1 on an empty list would wrap to the
        // largest size_t.
        if (samples.empty())
            return;
        // The min keeps the index inside the list however the float product in RandomIndex rounds.
        const std::size_t index = std::min(RandomIndex(samples.size() - 1, std::rand()), samples.size() - 1);
        if (output_.play)
            output_.play(samples[index]);
    }

    void SoundOptionsTab::OnSliderChanged(Standard::Slider* slider)
    {
        // PercentToFraction keeps the position stable on the way back: 40 is stored so that
        // FractionToPercent shows 40 again.
        const float volume = PercentToFraction(slider->GetValue());
        if (slider == effects_)
            settings_.SetSoundEffectsVolume(volume);
        else if (slider == music_)
            settings_.SetMusicVolume(volume);
        else
            settings_.SetDialogueVolume(volume);
    }

    void SoundOptionsTab::OnMuteChanged(Element*) { settings_.SetMuteInBackground(mute_->IsChecked()); }

    void SoundOptionsTab::OnSettingChanged(const std::wstring& section, const std::wstring&)
    {
        // The key is ignored: a change anywhere in SOUND, also one made outside this tab, reloads
        // the three sliders and the box.
        if (section == L"SOUND")
            Refresh();
    }
}
