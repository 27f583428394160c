#pragma once
// What the HUD controls take from the application without depending on it: the short names of the
// keys bound to actions, the flags byte of a skill request, a millisecond tick clock and a sound
// player. The application registers its own at start-up; tests install recorders. Without a
// registration a key has no name, the flags are 0, the clock is the monotonic one and sounds go
// to the sound system.

#include <cstdint>
#include <functional>
#include <string>

#include "utility/hash_name.h"

namespace UI::Controls::InGame
{
    // Actions of the ACTION_KEYS table the HUD names: flasks 0-4, bound skills 5-9, mines 12.
    inline constexpr int kUseFlaskAction = 0;
    inline constexpr int kUseBoundSkillAction = 5;
    inline constexpr int kDetonateMinesAction = 12;

    inline constexpr std::uint16_t kMoveActionId = Actions::HashName("Move");
    inline constexpr std::uint16_t kDetonateMinesActionId = Actions::HashName("DetonateMines");

    using KeyNameSource = std::function<bool(int action, std::wstring& name)>;
    using RequestFlagsSource = std::function<std::uint8_t()>;
    using TickClock = std::function<std::uint32_t()>;
    using SoundPlayer = std::function<void(const std::wstring& path)>;
    // Fills and shows the player context menu at the pointer: account name, character name, and
    // whether "Ignore" and "Trade" may be offered.
    using PlayerMenuOpener = std::function<void(const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade)>;
    // Opens a web address in the user's browser.
    using WebPageOpener = std::function<void(const std::wstring& url)>;

    // Each setter answers the previous source; an empty function restores the default.
    KeyNameSource SetKeyNameSource(KeyNameSource source);
    RequestFlagsSource SetRequestFlagsSource(RequestFlagsSource source);
    TickClock SetTickClock(TickClock clock);
    SoundPlayer SetSoundPlayer(SoundPlayer player);
    // The in-game UI registers its menu while it lives; without one a right click on a row opens nothing.
    PlayerMenuOpener SetPlayerMenuOpener(PlayerMenuOpener opener);
    // The desktop's opener of web pages and the game's web host, both registered by the application.
    WebPageOpener SetWebPageOpener(WebPageOpener opener);
    std::wstring SetWebHost(std::wstring host);
    const std::wstring& GetWebHost();

    // False (and the name untouched) when the action has no key or the key no name.
    bool GetActionKeyShortName(int action, std::wstring& name);
    std::uint8_t GetRequestFlags();
    std::uint32_t GetTickCount();
    // Plays a sound file once, not positioned; a missing file or an absent device plays nothing.
    void PlayHudSound(const std::wstring& path);
    void OpenPlayerMenu(const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade);
    // Without a registered opener the page is not opened and one warning says so.
    void OpenWebPage(const std::wstring& url);
}
