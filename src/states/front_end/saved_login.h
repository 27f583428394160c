#pragma once
// The saved login file: the 32-byte login digest the login server hands back on success, kept under
// the user's documents so that a later login with an empty password box can send it instead of a
// password digest. The bytes are the server's and are stored and sent back unchanged.

#include <array>
#include <cstdint>
#include <string>

namespace Client
{
    class SavedLogin
    {
    public:
        using Digest = std::array<std::uint8_t, 32>;

        // <documents>/My Games/Kestrune/production_login.credentials; with no documents folder the
        // path begins with the separator and is used as it is.
        static std::wstring GetPath();

        // True only when a regular file gave at least 32 bytes (a longer file gives its first 32).
        // Anything else (missing, short, unreadable, a FIFO, a folder, a link loop) gives false and
        // a zeroed buffer at once: nothing here may block or throw.
        static bool Read(Digest& out);

        // Creates the folder chain, then writes the bytes to a private (0600) file beside the target
        // and renames it over the target, so a failed write leaves the old file whole and no other
        // user can read the token. True when the new file is in place.
        static bool Write(const Digest& digest);

        // Removes the file; a missing file is no error.
        static void Delete();

        static bool Exists();

        // What a successful login does with the file: remember-login on stores a received digest
        // unless it is all zero (an existing file is then left as it was); off removes the file.
        static void StoreAfterLogin(bool rememberLogin, const Digest& received);
    };
}
