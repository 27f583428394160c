#pragma once
// What the in-game UI fuzz targets set up alike: the markup's (empty) named colours beside their
// tables, the test fonts and the style values every in-game control reads, with the UI renderer on
// the null device; and one frame of a UI root updated and drawn on it.

#include "../support/null_device_ui.h"
#include "font_fixture.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "data/sample_data.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"

namespace FuzzSupport
{
    inline Data::Testing::DataFiles WithEmptyNamedColours(Data::Testing::DataFiles files)
    {
        files[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
        return files;
    }

    inline void StartInGameUiOnNullDevice(Platform::NullDevice& device)
    {
        UITest::AddTestFonts();
        StartUiOnNullDevice(device);
        UI::Controls::AddStyleString(L"$fontName", L"DejaVu Sans");
        UI::Controls::AddStyleString(L"$fontNameSmallcaps", L"DejaVu Sans");
        UI::Controls::AddStyleNumber(L"$globalFontSizeNormal", 16.0f);
        UI::Controls::AddStyleNumber(L"$globalFontSizeSmall", 14.0f);
    }

    inline void UpdateAndDraw(UI::Controls::UIRoot& root, Platform::NullDevice& device, std::uint32_t elapsedMilliseconds)
    {
        root.Update(elapsedMilliseconds);
        device.BeginScene();
        root.Render();
        device.EndScene();
    }
}
