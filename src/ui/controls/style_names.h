/*
 * Holds four compile-time arrays of names, one for each kind of value: strings, colours, numbers
 * and points. They carry no values and define nothing in the style tables. Lookups there match the
 * whole name exactly, so the dollar sign and the case of each letter matter. Each array's length
 * is part of its type: a name too many does not compile, while a name too few leaves a null
 * pointer at the end, so the count must change with the list.
 */
#pragma once
// The style variables that the program's code looks up, by the table it reads them from. Layout
// files define them; a name defined with another kind of value is missing for these lookups.

#include <array>

namespace UI::Controls::StyleNames
{
    // Names for FindStyleString, which returns a copy of the text.
    inline constexpr std::array<const wchar_t*, 3> kStrings = {L"$fontName", L"$fontNameSmallcaps", L"$buttonFontName"};

    // Names whose values are stored as 32-bit colours.
    inline constexpr std::array<const wchar_t*, 22> kColours = {
        L"$buttonTextColour", L"$buttonTextGlowColour", L"$caretColour", L"$inputTextColour",
        L"$selectedInputTextColour", L"$selectedInputTextBackgroundColour", L"$globalBorderColour",
        L"$globalBackgroundColour", L"$globalTextColour", L"$globalTitleTextColour", L"$defaultTabColour",
        L"$tabNameColourLight", L"$tabNameColourDark", L"$tabNameOutlineColourLight", L"$tabNameOutlineColourDark",
        L"$tabNameGlowColourLight", L"$tabNameGlowColourDark", L"$globalLabelTextColour", L"$characterNameColour",
        L"$characterInfoColour", L"$numberColour", L"$offlineColour"};

    // Numbers are stored as floats, and the reader picks the form: 12.5 comes back whole from
    // FindStyleFloat but as 12 from FindStyleInteger. Underscored and camel-case spellings are
    // mixed here and must stay as they are.
    inline constexpr std::array<const wchar_t*, 49> kNumbers = {
        L"$globalFontSizeNormal", L"$buttonFontSize", L"$defaultScrollIncrement", L"$buttonHeight",
        L"$globalFontSizeLarge", L"$panelCloseButtonOffsetX", L"$panelCloseButtonOffsetY", L"$panelTitleLabelHeight",
        L"$panelTitleLabelOffsetY", L"$globalFontSizeSmall", L"$globalFontSizeMediumNormal",
        L"$globalFontSizeMediumLarge", L"$buttonWidth", L"$ccMainFrameHeight", L"$characterPanelFrameMargin",
        L"$characterPanelRowHeight", L"$PSDefaultZoom", L"$PSMinZoom", L"$PSMaxZoom", L"$PSSArcLineWidth",
        L"$PSSCentreInnerRadius", L"$PSSGraphEdgeBuffer", L"$PSSOrbit1Radius", L"$PSSOrbit2Radius", L"$PSSOrbit3Radius",
        L"$PSSOrbit4Radius", L"$numberOfExpBarSections", L"$flaskBarSquareSize", L"$shieldOrbEdgeOverlap",
        L"$shieldTrimOrbEdgeOverlap", L"$shieldTrimOrbTopOverlap", L"$shield1TrimWidthPercent",
        L"$shield2TrimWidthPercent", L"$shield3TrimWidthPercent", L"$shield4TrimWidthPercent", L"$skillsBarButtonSize",
        L"$skillsBarTopButtonGap", L"$skillsBarBottomButtonGap", L"$skillsBarKeySkillsX", L"$skillsBarKeySkillsY",
        L"$skillsBarMouseSkillsX", L"$skillsBarMouseSkillsY", L"$skillsBarMouseIconX", L"$skillsBarMouseIconY",
        L"$flask_width", L"$flask_bottom", L"$flask_content_height", L"$flask_content_bottom_buffer", L"$flaskLocY"};

    // Each of these names stands for an x and y pair, read through FindStylePointNode, which gives
    // null when the name is missing.
    inline constexpr std::array<const wchar_t*, 13> kPoints = {
        L"$helmetLoc", L"$amuletLoc", L"$bodyArmorLoc", L"$leftWeaponLoc", L"$rightWeaponLoc", L"$leftWeapon2Loc",
        L"$rightWeapon2Loc", L"$leftRingLoc", L"$rightRingLoc", L"$glovesLoc", L"$beltLoc", L"$bootsLoc",
        L"$inventoryLoc"};
}
