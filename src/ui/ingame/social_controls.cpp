/*
 * Filling the player context menu starts it over: the names are replaced, old entries and any
 * report are dropped, and each entry needs a character name.
 */
#include "ui/ingame/social_controls.h"

namespace UI::Controls::InGame
{
    void PlayerContextMenu::Fill(const std::wstring& accountName, const std::wstring& characterName, bool allowIgnore, bool allowTrade)
    {
        accountName_ = accountName;
        characterName_ = characterName;
        entries_.clear();
        reportText_.clear();
        reportKey_ = {};
        if (allowIgnore && !characterName.empty())
            entries_.push_back(L"Ignore");
        if (allowTrade && !characterName.empty())
            entries_.push_back(L"Trade");
    }
}
