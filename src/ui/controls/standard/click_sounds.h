#pragma once
// What buttons need of the sound system: load a click sound once and play it, non-positionally.
// Buttons go through this narrow interface so that tests can count the sounds without a device;
// by default it is the sound system's (sound buffers from a cache of the buttons' own).

#include <memory>
#include <string>

namespace UI::Controls::Standard
{
    // A loaded click sound, opaque to the buttons, shared by the buttons that hold it.
    class ClickSound
    {
    public:
        virtual ~ClickSound() = default;
    };

    class ClickSoundPlayer
    {
    public:
        virtual ~ClickSoundPlayer() = default;
        // The sound of an Ogg Vorbis file of the content, or null when it cannot be had (a button
        // without its sound still works).
        virtual std::shared_ptr<ClickSound> Load(const std::wstring& path) = 0;
        // Plays once, relative to the listener, at the effects volume; never throws.
        virtual void Play(const ClickSound& sound) = 0;
    };

    // The player the buttons use: the one installed, else the sound system's.
    ClickSoundPlayer& GetClickSoundPlayer();
    // Installs a player (null: the sound system's again) and returns the previous one installed.
    ClickSoundPlayer* SetClickSoundPlayer(ClickSoundPlayer* player);
}
