#pragma once
// One row of the character-selection list: a banner of three images with the class portrait at its
// left, the name in small capitals over a description line, and the league icon with the league's
// name at its right. Built in code; a clone finds its parts again by name.

#include <string>

#include "ui/controls/standard/frame.h"

namespace UI::Controls::Standard
{
    class Label;
    class Picture;
}

namespace UI::Controls::InGame
{
    class CharacterSelectionBar : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kLeftImage = L"Art/2DArt/UIImages/Social/CharacterBarLeft";
        static constexpr const wchar_t* kMiddleImage = L"Art/2DArt/UIImages/Social/CharacterBarMiddle";
        static constexpr const wchar_t* kBlankLeagueImage = L"Art/2DArt/UIImages/Social/CharacterBarRightBlank";
        static constexpr const wchar_t* kHardcoreLeagueImage = L"Art/2DArt/UIImages/Social/LeagueHardcore";
        static constexpr const wchar_t* kDefaultLeagueImage = L"Art/2DArt/UIImages/Social/LeagueDefault";
        static constexpr std::uint32_t kHardcoreColour = 0xFF56282Bu;
        static constexpr std::uint32_t kDefaultColour = 0xFF676767u;
        static constexpr std::uint16_t kMinimumNameSize = 10;

        CharacterSelectionBar();
        ~CharacterSelectionBar() override = default;
        Element* Clone() const override { return new CharacterSelectionBar(*this); }

        // The name in the largest size from the style's down to 10 that fits the bar.
        void SetName(const std::wstring& name);
        std::wstring GetName() const;
        void SetDescription(const std::wstring& text);
        void SetLeague(const std::wstring& league, bool hardcore);
        const std::wstring& GetLeague() const { return league_; }
        void SetPortrait(const std::wstring& imageName);

        Standard::Picture* GetPortrait() const { return portrait_; }
        Standard::Frame* GetInfoFrame() const { return info_; }
        Standard::Label* GetNameLabel() const { return name_; }
        Standard::Label* GetDescriptionLabel() const { return description_; }
        Standard::Label* GetLeagueLabel() const { return leagueLabel_; }
        Standard::Picture* GetLeagueIcon() const { return leagueIcon_; }
        float GetTextOrigin() const { return textOrigin_; }

    protected:
        CharacterSelectionBar(const CharacterSelectionBar& other);

    private:
        void FindParts();
        // A label's y so that its text is centred on the line at that height.
        static void CentreOn(Standard::Label& label, float line);

        float textOrigin_ = 0.0f;
        Standard::Picture* portrait_ = nullptr;
        Standard::Frame* info_ = nullptr;
        Standard::Label* name_ = nullptr;
        Standard::Label* description_ = nullptr;
        Standard::Label* leagueLabel_ = nullptr;
        Standard::Picture* leagueIcon_ = nullptr;
        std::wstring league_;
    };
}
