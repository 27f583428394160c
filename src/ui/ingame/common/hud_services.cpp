/*
 * Keeps the HUD's replaceable callbacks and the web host in one process-wide slot each, which the
 * setters swap and the functions below read on every call. A setter hands back the previous value,
 * so a caller can install its own for a while and then restore the old one. With an empty slot,
 * the flags, the clock and sounds fall back to a default, while a key name reports failure.
 */
#include "ui/ingame/common/hud_services.h"

#include <chrono>
#include <exception>
#include <utility>

#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // A function-local static is built on first use, so a setter that runs during another
        // unit's static initialisation already finds the slot constructed.
        KeyNameSource& KeyNames()
        {
            static KeyNameSource source;
            return source;
        }
        RequestFlagsSource& Flags()
        {
            static RequestFlagsSource source;
            return source;
        }
        TickClock& Clock()
        {
            static TickClock clock;
            return clock;
        }
        SoundPlayer& Sounds()
        {
            static SoundPlayer player;
            return player;
        }
        PlayerMenuOpener& MenuOpener()
        {
            static PlayerMenuOpener opener;
            return opener;
        }
        WebPageOpener& PageOpener()
        {
            static WebPageOpener opener;
            return opener;
        }
        std::wstring& WebHost()
        {
            static std::wstring host;
            return host;
        }
    }

    WebPageOpener SetWebPageOpener(WebPageOpener opener) { return std::exchange(PageOpener(), std::move(opener)); }
    std::wstring SetWebHost(std::wstring host) { return std::exchange(WebHost(), std::move(host)); }
    const std::wstring& GetWebHost() { return WebHost(); }

    void OpenWebPage(const std::wstring& url)
    {
        // Called through a copy, so an opener that registers another one while running does not
        // destroy itself.
        if (WebPageOpener opener = PageOpener())
            opener(url);
        else
            LOG_WARN(L"The web page " << url << L" could not be opened: no browser is known");
    }

    PlayerMenuOpener SetPlayerMenuOpener(PlayerMenuOpener opener) { return std::exchange(MenuOpener(), std::move(opener)); }

    void OpenPlayerMenu(const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade)
    {
        // A copy: the menu's owner may go while it runs.
        if (PlayerMenuOpener opener = MenuOpener())
            opener(account, character, allowIgnore, allowTrade);
    }

    KeyNameSource SetKeyNameSource(KeyNameSource source) { return std::exchange(KeyNames(), std::move(source)); }
    RequestFlagsSource SetRequestFlagsSource(RequestFlagsSource source) { return std::exchange(Flags(), std::move(source)); }
    TickClock SetTickClock(TickClock clock) { return std::exchange(Clock(), std::move(clock)); }
    SoundPlayer SetSoundPlayer(SoundPlayer player) { return std::exchange(Sounds(), std::move(player)); }

    bool GetActionKeyShortName(int action, std::wstring& name)
    {
        // The source writes to a local, so whatever it leaves there on failure never reaches the
        // caller's string.
        std::wstring found;
        if (!KeyNames() || !KeyNames()(action, found) || found.empty())
            return false;
        name = std::move(found);
        return true;
    }

    std::uint8_t GetRequestFlags() { return Flags() ? Flags()() : 0; }

    std::uint32_t GetTickCount()
    {
        if (Clock())
            return Clock()();
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The cut to 32 bits wraps about every 49.7 days, so only differences between ticks mean
        // something. Unsigned subtraction survives the wrap: 5 - 4294967290 gives 11.
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }

    void PlayHudSound(const std::wstring& path)
    {
        // A registered player replaces the sound system entirely, and its exceptions pass to the
        // caller because the try block covers only the default path.
        if (Sounds())
        {
            Sounds()(path);
            return;
        }
        try
        {
            Resource::Handle<Audio::SoundBuffer> buffer;
            Audio::GetSoundBuffer(buffer, path);
            Audio::SoundSystem::GetInstance().Play(buffer);
        }
        catch (const std::exception& e)
        {
            LOG_WARN(L"Sound " << path << L" not played: " << Utility::ToWideString(e.what()));
        }
    }
}
