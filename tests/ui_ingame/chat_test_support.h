#pragma once
// Reading the chat window's output and channel the way a player sees them.

#include <string>

#include "ui/ingame/chat/chat_window.h"

namespace ChatTesting
{
    using UI::Controls::InGame::ChatWindow;

    inline std::size_t LineCount(const ChatWindow& chat) { return chat.GetOutput().GetLines().size(); }
    inline std::wstring LastText(const ChatWindow& chat) { return chat.GetOutput().GetLines().back().info.label->GetText(); }
    inline std::int32_t LastChannel(const ChatWindow& chat) { return chat.GetOutput().GetLines().back().info.channel; }
    inline std::int32_t SelectedChannel(const ChatWindow& chat) { return UI::Controls::InGame::ChatChannelOfName(chat.GetChannelBox().GetSelectedText()); }
}
