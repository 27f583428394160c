#pragma once
// The chat's channels and the flags a chat line carries. Every line belongs to one channel; the
// sender's first character names it ("#" Global, "%" Party, "@" Whisper, "*" Server, "$" Trade,
// none for Local).

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/controls/child_list.h"

namespace UI::Controls::InGame
{
    struct ChatChannel
    {
        const wchar_t* name;
        wchar_t prefix;  // 0: none
        std::uint32_t colour;
        // The Server channel: never offered for typing, and its prefix is never kept in the input.
        bool keptOutOfList;
    };

    inline constexpr std::int32_t kChatLocal = 0;
    inline constexpr std::int32_t kChatGlobal = 1;
    inline constexpr std::int32_t kChatParty = 2;
    inline constexpr std::int32_t kChatWhisper = 3;
    inline constexpr std::int32_t kChatServer = 4;
    inline constexpr std::int32_t kChatTrade = 5;
    // No channel: what an unknown prefix or name looks up to.
    inline constexpr std::int32_t kNoChatChannel = 7;

    inline constexpr std::array<ChatChannel, 6> kChatChannels{{
        {L"Local", 0, 0xFF62CA32u, false},
        {L"Global", L'#', 0xFFFF0000u, false},
        {L"Party", L'%', 0xFF1D8ECDu, false},
        {L"Whisper", L'@', 0xFF965AB4u, false},
        {L"Server", L'*', 0xFF00C8C8u, true},
        {L"Trade", L'$', 0xFFFF8000u, false},
    }};

    // The line flags of a chat message.
    inline constexpr std::uint8_t kChatFromDeveloper = 1;
    inline constexpr std::uint8_t kChatAlwaysShown = 2;
    inline constexpr std::uint8_t kChatOwnEcho = 4;
    inline constexpr std::uint8_t kChatFromModerator = 8;
    inline constexpr std::uint8_t kChatHighlighted = 16;

    inline constexpr std::uint32_t kChatBodyColour = 0xFFFFFFFFu;
    inline constexpr std::uint32_t kChatDeveloperColour = 0xFFF7C540u;
    inline constexpr std::uint32_t kChatModeratorColour = 0xFF5EAFF2u;
    inline constexpr std::uint32_t kChatHighlightColour = 0xFF4AE63Au;

    constexpr std::int32_t ChatChannelOfPrefix(wchar_t prefix)
    {
        if (prefix == 0)
            return kNoChatChannel;
        for (std::size_t i = 0; i < kChatChannels.size(); ++i)
            if (kChatChannels[i].prefix == prefix)
                return std::int32_t(i);
        return kNoChatChannel;
    }

    constexpr std::int32_t ChatChannelOfName(std::wstring_view name)
    {
        for (std::size_t i = 0; i < kChatChannels.size(); ++i)
            if (name == kChatChannels[i].name)
                return std::int32_t(i);
        return kNoChatChannel;
    }

    constexpr bool IsChatChannel(std::int32_t channel) { return channel >= 0 && channel < std::int32_t(kChatChannels.size()); }

    // The tag of the pictures the chat places inside its labels and its input line.
    inline const std::uint16_t kChatPictureTag = MakeTag("Picture");
}
