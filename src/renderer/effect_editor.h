#pragma once
// Editing an effect's parameters in a dialog: numbers through sliders, textures and materials
// through the open-file dialog. The renderer only asks a dialog for controls and reacts to their
// events; a host (the UI toolkit's effect-parameter dialog) hands out ids and positions.

#include <string>

namespace Renderer
{
    // The operations the parameters call on their dialog.
    class EditorDialog
    {
    public:
        virtual ~EditorDialog() = default;
        virtual void AddStatic(int id, const std::wstring& text, int x, int y, int width, int height) = 0;
        virtual void AddButton(int id, const std::wstring& text, int x, int y, int width, int height) = 0;
        virtual void AddSlider(int id, int x, int y, int width, int height, int minimum, int maximum, int position) = 0;
        // False when the dialog has no static text or slider of that id.
        virtual bool SetStaticText(int id, const std::wstring& text) = 0;
        virtual bool GetSliderPosition(int id, int& position) const = 0;
    };

    inline constexpr int kEditorEventButtonClicked = 0x0101;
    inline constexpr int kEditorEventSliderValueChanged = 0x0501;
    // Sliders run from 0 to 120; one step is this fraction of the parameter's range.
    inline constexpr int kEditorSliderSteps = 120;
    inline constexpr float kEditorSliderStep = 0.008333334f;

    // label + "(" + value + ")", the value with three significant digits.
    std::wstring EditorLabel(const std::wstring& label, float value);
    int EditorSliderPosition(float value, float minimum, float maximum);
}

namespace Utility
{
    // The path chosen in the open-file dialog with '/' separators, or empty when cancelled. The
    // working directory is the same afterwards.
    std::wstring ShowOpenFileDialog(const std::wstring& description, const std::wstring& pattern);
    // The chosen path relative to the working directory; empty when cancelled or when the file does
    // not lie inside the working directory.
    std::wstring PickFileUnderWorkingDirectory(const std::wstring& description, const std::wstring& pattern);
}
