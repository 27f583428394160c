// An effect's parameters edited through the dialog host with the mouse, on the null renderer, with
// the open-file dialog answered from a script.
#include "control_fixture.h"
#include "platform/window/open_file_dialog.h"
#include "renderer/named_effects.h"
#include "ui/controls/standard/effect_parameter_dialog.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/slider.h"
#include "renderer/standard_chains.h"
#include "utility/string_conversion.h"

#include <fstream>

#include <filesystem>

using namespace UI::Controls::Standard;
using namespace Renderer;

namespace UITest
{
    // Places the dialog at a fixed screen position and drives it by mouse clicks at computed
    // pixels, so the tests depend on the row layout: rows 25 high, sliders from x = 70 and buttons
    // from x = 170.
    class EffectDialogTest : public ControlTest
    {
    protected:
        void SetUp() override
        {
            ControlTest::SetUp();
            // Slider ends 10 wide: a 120-wide slider's thumb centre runs from 15 to 105.
            auto& library = UI::ImageLibrary::Get();
            // The images have to be defined before the dialog is made and edited, because their
            // sizes decide where the thumb can travel and so what value a click gives.
            library.AddDefinition(L"Art/2DArt/UIImages/SliderLeftButton", {L"Art/mid.dds", 0, 0, 10, 20});
            library.AddDefinition(L"Art/2DArt/UIImages/SliderRightButton", {L"Art/mid.dds", 0, 0, 10, 20});
            library.AddDefinition(L"Art/2DArt/UIImages/SliderTrack", {L"Art/cap.dds", 0, 0, 4, 20});
            library.AddDefinition(L"Art/2DArt/UIImages/SliderButton", {L"Art/mid.dds", 0, 0, 10, 20});
            dialog = new EffectParameterDialog();
            // The dialog has to be in the live tree for clicks at screen positions to reach it.
            Top().children.Append(dialog);
            dialog->SetPosition(100, 100);
        }

        // Each row takes two ids, an even one for its label and the next for its control, so row 2
        // has label 4 and slider 5.
        std::wstring Text(int id) const { return dialog->FindStatic(id)->GetText(); }
        // A press on the slider of the row, at a thumb centre of local x.
        void PressSlider(int row, int localX) { Click(100 + 70 + localX, 100 + 25 * row + 10); }
        // The final 10s aim inside the button instead of at its edge: row 0 is pressed at (280,
        // 110). A slider press works alike, so row 2 at local x 87 is pressed at (257, 160).
        void PressButton(int row) { Click(100 + 170 + 10, 100 + 25 * row + 10); }

        EffectParameterDialog* dialog = nullptr;
    };
}

using UITest::EffectDialogTest;

TEST_F(EffectDialogTest, FloatSliderStartsAtTheValueAndSetsItFromThePosition)
{
    const auto expand = CreateEffect(GetEffectRegistry(), "Expand");  // "Size" -10 to 10, value 0
    dialog->Edit(*expand);
    EXPECT_EQ(dialog->FirstIds(), std::vector<int>{0});
    ASSERT_NE(dialog->FindSlider(1), nullptr);
    // The value 0 lies halfway between -10 and 10, hence 60 of 120 positions.
    EXPECT_EQ(dialog->FindSlider(1)->GetValue(), 60);
    EXPECT_EQ(dialog->FindSlider(1)->GetMaximum(), 120);
    EXPECT_EQ(Text(0), L"Size(0)");
    PressSlider(0, 105);
    EXPECT_EQ(dialog->FindSlider(1)->GetValue(), 120);
    auto& size = static_cast<BoundEffect&>(*expand).Value<FloatObject>(0);
    // The constant is the float step 1 / 120. The end position gives -10 + 1 x 20 = 10, worked out
    // in the same float form so that rounding agrees.
    EXPECT_FLOAT_EQ(size.value, -10.0f + 120 * 0.008333334f * 20.0f);
    EXPECT_EQ(Text(0), L"Size(10)");

    // Labels show three significant digits.
    ReadEffectParameters(*expand, "1.23456");
    // The parameters were changed behind the dialog, so Edit is called again to take the new value
    // into the label and slider.
    dialog->Edit(*expand);
    EXPECT_EQ(Text(0), L"Size(1.23)");
    EXPECT_EQ(dialog->FindSlider(1)->GetValue(), 67) << "(1.23456 + 10) / 20 x 120, truncated";
}

TEST_F(EffectDialogTest, AVectorsSliderChangesItsComponentAndRelabelsItsRow)
{
    const auto move = CreateEffect(GetEffectRegistry(), "ScaleMoveUV");  // Us, Vs 0..10; Um, Vm -10..10
    ReadEffectParameters(*move, "1 2 3 4");
    dialog->Edit(*move);
    EXPECT_EQ(Text(4), L"Um(3)");
    EXPECT_EQ(dialog->FindSlider(5)->GetValue(), 78) << "(3 + 10) / 20 x 120";
    // The third slider (id 5) at a thumb centre of 87: position (87 - 15) / 90 x 120 = 96.
    PressSlider(2, 87);
    ASSERT_EQ(dialog->FindSlider(5)->GetValue(), 96);
    const auto& v = static_cast<BoundEffect&>(*move).Value<VectorObject>(0).value;
    // 96 / 120 of the range of 20 is 16, and -10 + 16 = 6. The other three components must keep
    // what was read from the text.
    EXPECT_FLOAT_EQ(v[2], -10.0f + 96 * 0.008333334f * 20.0f);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[3], 4.0f);
    EXPECT_EQ(Text(4), L"Um(6)");
    EXPECT_EQ(Text(2), L"Vs(2)") << "other rows keep their labels";
}

TEST_F(EffectDialogTest, TheTexturePickerChangesNothingWhenCancelledOrOutsideTheWorkingDirectory)
{
    Platform::ScriptedOpenFileDialog picker;
    const std::wstring working = std::filesystem::current_path().wstring();
    // Answers are used in order, one for each dialog shown: cancelled, another folder, a folder
    // whose name merely begins with the working directory's name, and a real match. The third
    // would slip through a plain prefix comparison that did not look for a separator.
    picker.answers = {L"", L"/elsewhere/Art/a.dds", working + L"x/Art/a.dds", working + L"\\Art\\a.dds"};
    const auto multiply = CreateEffect(GetEffectRegistry(), "MultiplyTex");
    dialog->Edit(*multiply);
    // The texture row uses ids 0 and 1, so the next parameter starts at 2.
    EXPECT_EQ(dialog->FirstIds(), (std::vector<int>{0, 2}));
    EXPECT_EQ(Text(0), L"<no texture>");
    auto& sampler = static_cast<BoundEffect&>(*multiply).Value<TextureSamplerObject>(0);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        PressButton(0);
        EXPECT_FALSE(sampler.texture) << attempt;
        EXPECT_EQ(Text(0), L"<no texture>");
    }
    EXPECT_EQ(picker.shown, 3);
    ASSERT_TRUE(picker.lastFilter);
    EXPECT_EQ(picker.lastFilter->description, L"Texture (*.png;*.dds)");
    EXPECT_EQ(picker.lastFilter->pattern, L"*.png;*.dds");
    // The fourth answer is accepted. The stored name is relative to the working directory, with
    // its backslashes turned into slashes.
    PressButton(0);
    ASSERT_TRUE(sampler.texture);
    EXPECT_EQ(sampler.texture->FileName(), L"Art/a.dds");
    EXPECT_EQ(Text(0), L"Art/a.dds");
    EXPECT_EQ(WriteEffectParameters(*multiply), "'Art/a.dds' 1 ");
}

TEST_F(EffectDialogTest, TheMaterialPickerRepointsTheLinkAndAttachesTheMaterialsEffects)
{
    // A material under the working directory, named relative to it.
    const Fixtures::TemporaryFolder local(std::filesystem::current_path().string());
    // The folder is made under the working directory because the picker takes a path relative to
    // it.
    const std::wstring full = local.File(L"picked.mat");
    {
        const auto bytes = Fixtures::Utf16Text(L"Version 3 Effect \"ForceAdditive\" \"\"");
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the picker can offer it. Binary mode keeps the UTF-16 bytes as they are.
        std::ofstream(std::filesystem::path(full), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The generic form uses forward slashes on every platform, as the label and the written
    // parameters do.
    const std::wstring relative = std::filesystem::relative(std::filesystem::path(full)).generic_wstring();
    Platform::ScriptedOpenFileDialog picker;
    picker.answers = {L"", full};
    // The member outlives the effect, which takes its material's effects off it when it goes.
    Renderer::DrawCall member(*Renderer::FindStandardChain("fixed"));
    const auto change = CreateEffect(GetEffectRegistry(), "ChangeMat");
    change->members = {&member};
    dialog->Edit(*change);
    int changed = 0;
    // Set after Edit, so the count covers just what the button presses cause.
    dialog->attachmentsChanged = [&] { ++changed; };
    EXPECT_EQ(Text(0), L"<no texture>");
    PressButton(0);
    EXPECT_EQ(changed, 0) << "cancelled: nothing changes";
    EXPECT_TRUE(member.AttachedLists().empty());
    PressButton(0);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(picker.lastFilter->pattern, L"*.mat");
    EXPECT_EQ(Text(0), relative);
    ASSERT_EQ(member.AttachedLists().size(), 1u);
    // The picked material holds a ForceAdditive effect, and attaching its list switches the member
    // to the additive variant.
    EXPECT_EQ(member.Variant(), Renderer::kAdditive);
    EXPECT_EQ(WriteEffectParameters(*change), "'" + Utility::ToNarrowString(relative) + "' ");
}
