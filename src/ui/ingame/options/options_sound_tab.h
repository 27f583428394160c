#pragma once
// The "Sound" tab of the options panel: the three volumes and mute-in-background of the SOUND
// section, written at once, and a random voice sample played when the effects slider is let go.

#include "audio/sound_buffer.h"
#include "resource/handle.h"
#include "ui/controls/standard/frame.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Client
{
    class Settings;

    using SoundSampleList = std::vector<::Resource::Handle<Audio::SoundBuffer>>;
    // Appends a loaded handle for every file of the directory (from the content pack when one is
    // open, else from the disk). A missing directory or file ends the preload; what was loaded stays.
    void PreloadSoundDirectory(const std::wstring& directory, SoundSampleList& samples);
}

namespace UI::Controls::Standard
{
    class CheckBox;
    class Slider;
}

namespace UI::Controls::InGame
{
    class OptionsTable;

    class SoundOptionsTab : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<SoundOptionsTab>(); }
        // What the tab reads of the sound system and how it plays a sample; the default reads and
        // plays through Audio::SoundSystem (a system without a device has no device here either).
        struct SoundOutput
        {
            std::function<bool()> hasDevice;
            std::function<float()> effects, music, dialogue;
            std::function<void(const ::Resource::Handle<Audio::SoundBuffer>&)> play;
        };
        static SoundOutput DefaultOutput();

        explicit SoundOptionsTab(Client::Settings& settings, SoundOutput output = DefaultOutput());
        ~SoundOptionsTab() override;
        SoundOptionsTab(const SoundOptionsTab&) = delete;
        Element* Clone() const override { return nullptr; }

        void Refresh();
        // rand() taken to 0-32767 times 1/32767 times the last index, truncated: the last sample
        // only on the largest draw.
        static std::size_t RandomIndex(std::size_t lastIndex, int draw);

        // Filled by the owners.
        Client::SoundSampleList samples;

        Standard::Slider& GetEffectsSlider() const { return *effects_; }
        Standard::Slider& GetMusicSlider() const { return *music_; }
        Standard::Slider& GetDialogueSlider() const { return *dialogue_; }
        Standard::CheckBox& GetMuteBox() const { return *mute_; }
        const OptionsTable& GetTable() const { return *table_; }
        // Plays a sample as releasing the effects slider does.
        void PlaySample(Element* = nullptr, MouseEventArgs* = nullptr);

    private:
        void OnSliderChanged(Standard::Slider* slider);
        void OnMuteChanged(Element*);
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);

        Client::Settings& settings_;
        SoundOutput output_;
        std::unique_ptr<OptionsTable> table_;
        Standard::Slider* effects_ = nullptr;
        Standard::Slider* music_ = nullptr;
        Standard::Slider* dialogue_ = nullptr;
        Standard::CheckBox* mute_ = nullptr;
    };
}
