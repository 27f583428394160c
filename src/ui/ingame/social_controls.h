#pragma once
// STAND-IN for the player context menu of the social panels, which is not built yet; the social
// panels replace this file when they are. Fill keeps what it is given and lists the entries it would offer.

#include <string>
#include <vector>

#include "ui/controls/standard/frame.h"

namespace UI::Controls::InGame
{
    class PlayerContextMenu : public Standard::Frame
    {
    public:
        // "Ignore" only with allowIgnore and a character name, "Trade" only with allowTrade and one.
        void Fill(const std::wstring& accountName, const std::wstring& characterName, bool allowIgnore, bool allowTrade);
        const std::vector<std::wstring>& GetEntries() const { return entries_; }
        const std::wstring& GetCharacterName() const { return characterName_; }

    private:
        std::wstring accountName_;
        std::wstring characterName_;
        std::vector<std::wstring> entries_;
    };
}
