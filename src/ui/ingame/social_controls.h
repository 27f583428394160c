#pragma once
// STAND-IN for the player context menu of the social panels, which is not built yet; the social
// panels replace this file when they are. Fill keeps what it is given and lists the entries it would offer.

#include <array>
#include <cstdint>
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
        const std::wstring& GetAccountName() const { return accountName_; }
        // A chat line's text and key, offered for a report; Fill clears them.
        void SetReport(const std::wstring& text, const std::array<std::uint8_t, 32>& key)
        {
            reportText_ = text;
            reportKey_ = key;
        }
        const std::wstring& GetReportText() const { return reportText_; }
        const std::array<std::uint8_t, 32>& GetReportKey() const { return reportKey_; }

    private:
        std::wstring accountName_;
        std::wstring characterName_;
        std::vector<std::wstring> entries_;
        std::wstring reportText_;
        std::array<std::uint8_t, 32> reportKey_{};
    };
}
