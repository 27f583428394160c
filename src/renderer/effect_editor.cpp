/*
 * Lays out editor rows for effect parameters and writes the user's changes straight back into the
 * effect. Each row takes two consecutive ids, the text first and the slider or button second, and
 * moves y down by 25. The event handlers get that first id back as firstId and tell from the
 * offset which control spoke, so a parameter's layout and handler must agree on the numbering.
 * They change the bound object, refresh the text and return false. The Utility half picks the file
 * for texture rows and accepts only paths below the working directory.
 */
#include "renderer/effect_editor.h"

#include "file/file_system.h"
#include "platform/window/open_file_dialog.h"
#include "renderer/device_resource_manager.h"
#include "renderer/draw_call_effect.h"
#include "renderer/texture_resource.h"
#include "utility/text.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace Renderer
{
    std::wstring EditorLabel(const std::wstring& label, float value)
    {
        // Default float formatting switches to an exponent once three digits cannot hold the
        // number: 0.12345 shows as (0.123), 1234.5 as (1.23e+03).
        std::wostringstream text;
        text.precision(3);
        text << label << L'(' << value << L')';
        return text.str();
    }

    int EditorSliderPosition(float value, float minimum, float maximum)
    {
        // An empty range would divide by zero below, so its slider rests at the start.
        if (!(maximum != minimum))
            return 0;
        // Linear, then truncated to a whole step: 3 in the range 2 to 6 gives 0.25 * 120 = 30,
        // while 8 gives 180 and is clamped to 120.
        const float position = (value - minimum) / (maximum - minimum) * float(kEditorSliderSteps);
        // A value outside the range (read from a file) would not convert; the slider shows its end.
        return int(std::clamp(position, 0.0f, float(kEditorSliderSteps)));
    }

    namespace
    {
        // Inverse of EditorSliderPosition: position 30 in the range 2 to 6 gives about 2 + 0.25 *
        // 4 = 3.
        float SliderValue(int position, float minimum, float maximum)
        {
            return minimum + float(position) * kEditorSliderStep * (maximum - minimum);
        }

        template <typename T>
        T& EditedObject(const EffectParameter& parameter, DrawCallEffectList& effect)
        {
            // The downcast is unchecked, so T has to match the object the parameter is bound to.
            // Dropping const lets the handlers write into the effect itself, with no copy to store
            // back.
            return const_cast<T&>(static_cast<const T&>(*parameter.GetBinding(effect).Object()));
        }

        void AddPathRow(EditorDialog& dialog, int x, int& y, int& nextId, const std::wstring& path)
        {
            // The text takes the first id because the button's handler rewrites it through
            // firstId.
            dialog.AddStatic(nextId, path.empty() ? L"<no texture>" : path, x + 10, y, 150, 20);
            dialog.AddButton(nextId + 1, L"...", x + 170, y, 20, 20);
            y += 25;
            nextId += 2;
        }
    }

    void FloatEffectParameter::AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const
    {
        const float value = EditedObject<FloatObject>(*this, effect).value;
        dialog.AddStatic(nextId, EditorLabel(label, value), x + 10, y, 60, 20);
        dialog.AddSlider(nextId + 1, x + 70, y, 120, 20, 0, kEditorSliderSteps, EditorSliderPosition(value, minimum, maximum));
        y += 25;
        nextId += 2;
    }

    bool FloatEffectParameter::OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const
    {
        int position = 0;
        // The slider is queried last, so an event from another control never reaches
        // GetSliderPosition.
        if (event != kEditorEventSliderValueChanged || controlId != firstId + 1 || !dialog.GetSliderPosition(controlId, position))
            return false;
        auto& object = EditedObject<FloatObject>(*this, effect);
        object.value = SliderValue(position, minimum, maximum);
        dialog.SetStaticText(firstId, EditorLabel(label, object.value));
        return false;
    }

    void VectorEffectParameter::AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const
    {
        const auto& vector = EditedObject<VectorObject>(*this, effect);
        // The cap of four must equal the one in OnEditorEvent; otherwise the handler would claim
        // ids handed to the next parameter or ignore some of its own sliders.
        for (std::size_t i = 0; i < std::min<std::size_t>(components.size(), 4); ++i)
        {
            const Component& c = components[i];
            dialog.AddStatic(nextId, EditorLabel(c.label, vector.value[i]), x + 10, y, 60, 20);
            dialog.AddSlider(nextId + 1, x + 70, y, 120, 20, 0, kEditorSliderSteps, EditorSliderPosition(vector.value[i], c.minimum, c.maximum));
            y += 25;
            nextId += 2;
        }
    }

    bool VectorEffectParameter::OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const
    {
        const int count = int(std::min<std::size_t>(components.size(), 4));
        // Only the sliders (odd offsets) change a component; a label has no value to report.
        if (event != kEditorEventSliderValueChanged || controlId < firstId || controlId >= firstId + 2 * count || (controlId - firstId) % 2 != 1)
            return false;
        int position = 0;
        if (!dialog.GetSliderPosition(controlId, position))
            return false;
        // With firstId 10 and three components the sliders are 11, 13 and 15; id 13 gives (13 -
        // 10) / 2 = component 1, whose label is id 12.
        const std::size_t i = std::size_t((controlId - firstId) / 2);
        auto& vector = EditedObject<VectorObject>(*this, effect);
        vector.value[i] = SliderValue(position, components[i].minimum, components[i].maximum);
        dialog.SetStaticText(controlId - 1, EditorLabel(components[i].label, vector.value[i]));
        return false;
    }

    void TextureEffectParameter::AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const
    {
        const auto& sampler = EditedObject<TextureSamplerObject>(*this, effect);
        // A sampler without a texture passes an empty path, which the row shows as its placeholder
        // text.
        AddPathRow(dialog, x, y, nextId, sampler.texture ? sampler.texture->FileName() : std::wstring());
    }

    bool TextureEffectParameter::OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const
    {
        if (event != kEditorEventButtonClicked || controlId != firstId + 1)
            return false;
        const std::wstring path = Utility::PickFileUnderWorkingDirectory(L"Texture (*.png;*.dds)", L"*.png;*.dds");
        // Cancelling and choosing a file outside the working directory both arrive as an empty
        // path and leave the texture unchanged.
        if (path.empty())
            return false;
        // Loaded before the sampler is touched, so an exception from the load leaves the old
        // texture and its label in place.
        auto texture = ::Resource::Handle<::Resource::TextureResource>::Load(path, ::Resource::GetDeviceResourceManager());
        EditedObject<TextureSamplerObject>(*this, effect).texture = std::move(texture);
        dialog.SetStaticText(firstId, path);
        return false;
    }
}

namespace Utility
{
    namespace
    {
        std::wstring WorkingDirectory()
        {
            // The error_code overload lets a failure come back as an empty string instead of an
            // exception; both callers test for it.
            std::error_code error;
            const std::filesystem::path current = std::filesystem::current_path(error);
            return error ? std::wstring() : current.wstring();
        }
    }

    std::wstring ShowOpenFileDialog(const std::wstring& description, const std::wstring& pattern)
    {
        const std::wstring working = WorkingDirectory();
        std::wstring path = Platform::ShowOpenFileDialog({description, pattern});
        // The dialog may change the working directory.
        if (!working.empty() && WorkingDirectory() != working)
        {
            std::error_code error;
            // A failed restore is ignored and the chosen path is still returned.
            std::filesystem::current_path(working, error);
        }
        std::replace(path.begin(), path.end(), L'\\', L'/');
        return path;
    }

    std::wstring PickFileUnderWorkingDirectory(const std::wstring& description, const std::wstring& pattern)
    {
        const std::wstring path = ShowOpenFileDialog(description, pattern);
        const std::wstring working = File::NormaliseSeparators(WorkingDirectory(), L'/');
        if (path.empty() || working.empty())
            return {};
        // Case is folded for the comparison only; the result is built from the path as chosen.
        const std::wstring lowerPath = Utility::ToLower(File::NormaliseSeparators(path, L'/'));
        std::wstring lowerBase = Utility::ToLower(working);
        // A root such as C:/ already ends in a separator and must not get a second one.
        if (lowerBase.back() != L'/')
            lowerBase += L'/';
        // Inside means below the directory: "/game" does not hold "/gamedata/x".
        if (lowerPath.size() <= lowerBase.size() || lowerPath.compare(0, lowerBase.size(), lowerBase) != 0)
            return {};
        return File::MakeRelativePath(working, File::NormaliseSeparators(path, L'/'));
    }
}
