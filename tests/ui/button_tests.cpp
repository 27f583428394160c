// Buttons driven by window messages through the headless window: the press state machine, clicks,
// Enter, hold-repeat and pulse on the root's clock, the click sounds; image buttons' state images,
// draw modes and orientation; the text button's label.
#include "control_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"

#include <numbers>

using namespace UI;
using namespace UI::Controls;
using namespace UI::Controls::Standard;
namespace Message = Platform::Message;

namespace UITest
{
    class ButtonTest : public ControlTest
    {
    protected:
        template <typename T = ImageButton>
        T* AddButton(float x, float y, float w, float h, bool generic = false)
        {
            auto* button = new T(generic);
            Top().children.Append(button);
            button->SetPosition(x, y);
            button->SetSizeXY(w, h);
            button->Click.SubscribeFunctor([this](Element* sender) { clicks.push_back(sender); });
            return button;
        }
        std::size_t Presses() const { return sounds.Count(ImageButton::kPressSoundPath); }
        std::size_t Releases() const { return sounds.Count(ImageButton::kReleaseSoundPath); }

        std::vector<Element*> clicks;
    };
}

using UITest::ButtonTest;

TEST_F(ButtonTest, PressStateMachineClicksAndSounds)
{
    ImageButton* button = AddButton(100, 100, 80, 30);
    EXPECT_EQ(sounds.loads, 2) << "press and release sounds";
    bool windowCaptured = false;
    ui->windowCapture = [&](bool capture) { windowCaptured = capture; };

    MoveTo(120, 110);
    EXPECT_EQ(button->GetState(), ButtonBase::kHover);
    LeftDown(120, 110);
    EXPECT_EQ(button->GetState(), ButtonBase::kPressed);
    EXPECT_EQ(ui->GetCapturedControl(), button);
    EXPECT_TRUE(windowCaptured);
    EXPECT_EQ(Presses(), 1u);
    MoveTo(300, 300);
    EXPECT_EQ(button->GetState(), ButtonBase::kPressed) << "moving and leaving keep a press";
    MoveTo(130, 115);
    LeftUp(130, 115);
    ASSERT_EQ(clicks.size(), 1u) << "released inside: one click";
    EXPECT_EQ(clicks[0], button);
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal) << "the capture's end resets the state";
    EXPECT_EQ(ui->GetCapturedControl(), nullptr);
    EXPECT_FALSE(windowCaptured);
    EXPECT_EQ(Releases(), 1u);

    // Released outside: no click, still the release sound.
    LeftDown(130, 115);
    MoveTo(10, 10);
    LeftUp(10, 10);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal);
    EXPECT_EQ(Releases(), 2u);
    MoveTo(130, 115);
    EXPECT_EQ(button->GetState(), ButtonBase::kHover);
    MoveTo(10, 10);
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal) << "leaving returns to normal";

    // Right and middle presses do nothing but raise the element's event.
    int downs = 0;
    button->MouseDown.SubscribeFunctor([&](Element*, MouseEventArgs*) { ++downs; });
    Post(Message::kRightButtonDown, 2, Point(130, 115));
    Post(Message::kRightButtonUp, 0, Point(130, 115));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(Presses(), 2u);

    // Hiding a pressed button: back to normal, no click.
    LeftDown(130, 115);
    button->SetVisible(false);
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal);
    LeftUp(130, 115);
    EXPECT_EQ(clicks.size(), 1u);

    // A copy has no subscribers but the same sounds.
    std::unique_ptr<Element> copy(button->Clone());
    auto& copied = dynamic_cast<ImageButton&>(*copy);
    EXPECT_TRUE(copied.Click.Empty());
    EXPECT_EQ(copied.releaseSound, button->releaseSound);
}

TEST_F(ButtonTest, EnterClicksOnlyThroughDownThenUpWhileShown)
{
    ImageButton* button = AddButton(100, 100, 80, 30);
    button->acceptsFocus = true;  // as the dialogs that give their buttons the keyboard do
    ui->SetFocus(button);
    ASSERT_EQ(ui->GetFocusedControl(), button);
    Key(Message::kKeyDown, 13);
    Post(Message::kChar, 13, 0);
    EXPECT_EQ(button->GetState(), ButtonBase::kPressed);
    Key(Message::kKeyUp, 13);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal);
    Key(Message::kKeyUp, 13);
    EXPECT_EQ(clicks.size(), 1u) << "a release alone does not click";

    Key(Message::kKeyDown, 32);
    Post(Message::kChar, 32, 0);
    Key(Message::kKeyUp, 32);
    EXPECT_EQ(clicks.size(), 1u) << "space is not Enter";

    // While the mouse holds the button, Enter's release does not click.
    MoveTo(120, 110);
    LeftDown(120, 110);
    Key(Message::kKeyUp, 13);
    EXPECT_EQ(clicks.size(), 1u);
    LeftUp(120, 110);
    EXPECT_EQ(clicks.size(), 2u);

    // Hidden: Enter is ignored.
    button->SetVisible(false);
    button->OnKeyDown(*[] { static KeyEventArgs a; a.key = 13; return &a; }());
    EXPECT_EQ(button->GetState(), ButtonBase::kNormal);
}

TEST_F(ButtonTest, HoldRepeatsAfterTheDelayThenAtTheInterval)
{
    ImageButton* button = AddButton(100, 100, 80, 30);
    button->repeatEnabled = true;
    std::vector<float> times;
    button->Click.SubscribeFunctor([&](Element*) { times.push_back(ui->totalTime); });
    RunFrame(1000);
    const float pressed = ui->totalTime;
    MoveTo(120, 110);
    LeftDown(120, 110);
    for (int frame = 0; frame < 110; ++frame)  // held for 1.1 s in 10 ms frames
        RunFrame(10);
    LeftUp(120, 110);
    ASSERT_EQ(times.size(), 3u) << "repeated clicks only, none on release";
    // The repeating starts on the first frame at or after 0.45 s and clicks on the next; then on
    // the first frame at or after each 0.3 s (the clock's float sum may push each a frame later).
    EXPECT_GE(times[0] - pressed, 0.455f);
    EXPECT_LE(times[0] - pressed, 0.475f);
    for (std::size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GE(times[i] - times[i - 1], 0.295f);
        EXPECT_LE(times[i] - times[i - 1], 0.315f);
    }

    // Released before the delay: exactly one click, on release.
    times.clear();
    LeftDown(120, 110);
    for (int frame = 0; frame < 40; ++frame)
        RunFrame(10);
    LeftUp(120, 110);
    EXPECT_EQ(times.size(), 1u);
    EXPECT_FALSE(button->IsRepeating());
}

TEST_F(ButtonTest, PulseSwingsTheBrightnessBetweenSixAndTenTenths)
{
    ImageButton* button = AddButton(100, 100, 80, 30);
    RunFrame(16);  // a button at rest starts when asked
    button->SetPulse(true);
    float lowest = 1.0f, highest = 0.0f;
    for (int frame = 0; frame < 200; ++frame)
    {
        RunFrame(16);
        lowest = std::min(lowest, button->GetBrightness());
        highest = std::max(highest, button->GetBrightness());
        EXPECT_NEAR(button->GetBrightness(), std::fabs(std::sin(ui->totalTime * 2.2f)) * 0.4f + 0.6f, 1e-6f);
    }
    EXPECT_LT(lowest, 0.62f);
    EXPECT_GT(highest, 0.98f);
}

TEST_F(ButtonTest, ImageButtonDrawModesAndOrientation)
{
    ImageButton* button = AddButton(0, 0, 40, 20);
    ButtonImages& images = *button->GetButtonImages();
    images.SetImage(0, L"img32x16");
    images.SetImage(1, L"img8");
    images.SetImage(5, L"mid10x20");
    EXPECT_EQ(images.GetImage(0), ImageLibrary::Get().Find(L"img32x16"));
    EXPECT_EQ(images.GetImage(5), images.GetImage(0)) << "other states read the normal image";
    EXPECT_EQ(images.GetImage(2), nullptr) << "state 5 set nothing";

    const auto quads = [&](const std::function<void()>& draw) {
        device.draws.clear();
        draw();
        return Vertices().size() / 6;  // two triangles a quad
    };
    BeginDraws();
    // Stretched: one quad over the button; hover shows the hover image.
    EXPECT_EQ(quads([&] { button->DrawBackground(Context()); }), 1u);
    UITest::Box box = Bounds();
    EXPECT_NEAR(box.Width(), 40, 1.0f);
    EXPECT_NEAR(box.Height(), 20, 1.0f);
    // The state picks the set: hovering draws the hover image's texture.
    const auto texture = [&] {
        Batch().Flush();
        return device.draws.empty() ? nullptr : device.draws.back().texture;
    };
    const auto* normalTexture = texture();
    MoveTo(10, 10);
    EXPECT_EQ(button->GetState(), ButtonBase::kHover);
    device.draws.clear();
    button->DrawBackground(Context());
    EXPECT_NE(texture(), nullptr);
    EXPECT_NE(texture(), normalTexture) << "the hover image";
    MoveTo(500, 500);
    // Tiled: the 32-wide image over 40 units takes two columns and two rows.
    images.SetDrawMode(1);
    EXPECT_EQ(quads([&] { button->DrawBackground(Context()); }), 4u);

    // Half and quarter turns cover the same rectangle.
    images.SetDrawMode(0);
    for (std::int32_t orientation : {1, 2, 3})
    {
        button->orientation = orientation;
        ASSERT_EQ(quads([&] { button->DrawBackground(Context({100, 100})); }), 1u);
        box = Bounds();
        EXPECT_NEAR(box.left, 100, 1.0f) << orientation;
        EXPECT_NEAR(box.top, 100, 1.0f) << orientation;
        EXPECT_NEAR(box.Width(), 40, 1.0f) << orientation;
        EXPECT_NEAR(box.Height(), 20, 1.0f) << orientation;
    }
    button->orientation = 0;

    // Three images: caps at both ends, the middle tiled at its own height, stretched otherwise.
    images.SetDrawMode(2);
    auto& set = button->GetImageSet(0);
    set.left = set.right = ImageLibrary::Get().Find(L"cap4x20");
    set.middle = ImageLibrary::Get().Find(L"mid10x20");
    EXPECT_EQ(quads([&] { button->DrawBackground(Context()); }), 2u + 4u) << "32 units of 10-wide tiles: four";
    button->SetHeight(21);
    EXPECT_EQ(quads([&] { button->DrawBackground(Context()); }), 3u) << "one unit taller: stretched";
    button->SetWidth(7);
    EXPECT_EQ(quads([&] { button->DrawBackground(Context()); }), 2u) << "narrower than the caps: only the caps";
    images.SetImage(0, L"");
    EXPECT_EQ(images.GetImage(0), nullptr);
    images.SetDrawMode(7);
    EXPECT_EQ(quads([&] { button->DrawBackground(Context()); }), 0u);
    EndDraws();
}

TEST_F(ButtonTest, TextButtonLabelCentringCaseAndAutoSize)
{
    // A size whose font has the descent of the worked case below (4 pixels).
    std::uint16_t size = 12;
    while (size < 40 && FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, size).GetFont()->Descent() != 4)
        ++size;
    AddStyleString(L"$buttonFontName", L"DejaVu Sans");
    AddStyleNumber(L"$buttonFontSize", size);
    AddStyleColour(L"$buttonTextColour", 0xFF112233u);
    Button* button = AddButton<Button>(10, 10, 120, 40);
    ASSERT_NE(button->GetLabel(), nullptr);
    AdvancedLabel& label = *button->GetLabel();
    EXPECT_EQ(label.GetName(), L"label");
    EXPECT_EQ(label.GetForegroundColour(), 0xFF112233u);
    EXPECT_EQ(button->GetDrawMode(), ImageButton::kThreeImages);

    button->GetTextSource()->SetText(L"OK \u00C9t\u00C9 Zz");
    EXPECT_EQ(button->GetText(), L"ok \u00C9t\u00C9 zz") << "A to Z lowered, other capitals kept";
    EXPECT_EQ(label.GetWidth(), 120.0f) << "the label spans the button";
    const float descent = float(label.GetFont().GetFont()->Descent());
    EXPECT_FLOAT_EQ(label.GetPosition().y, (40 + descent) * 0.5f - label.GetHeight() * 0.5f);
    // The y = 12 case: a 40-high button, a 20-high label, descent 4.
    label.SetAutoSize(false, false);
    label.SetHeight(20);
    button->SetHeight(40 + 1);
    button->SetHeight(40);
    EXPECT_FLOAT_EQ(label.GetPosition().y, (40 + descent) * 0.5f - 10);
    ASSERT_EQ(descent, 4.0f) << "the font of the worked case";
    EXPECT_FLOAT_EQ(label.GetPosition().y, 12.0f);

    // Auto-size: the button fits the label and its margins; it is then not centred vertically.
    label.SetAutoSize(false, true);
    button->textMargins = {5, 3, 5, 3};
    button->SetAutoSize(true, true);
    for (int frame = 0; frame < 3; ++frame)
        RunFrame(16);
    EXPECT_FLOAT_EQ(button->GetWidth(), label.GetWidth() + 10);
    EXPECT_FLOAT_EQ(button->GetHeight(), label.GetHeight() + 6);

    // A new font on the button does not reach the label without propagation.
    const FontDescriptor before = label.GetFont();
    button->SetFont(FontDescriptor(L"DejaVu Sans", true, false, 1.0f, false, 20));
    EXPECT_TRUE(label.GetFont() == before);

    // The copy finds its own label and forwards its text there.
    std::unique_ptr<Element> copy(button->Clone());
    auto& copied = dynamic_cast<Button&>(*copy);
    EXPECT_NE(copied.GetLabel(), &label);
    EXPECT_EQ(copied.children.Size(), button->children.Size());
    copied.SetText(L"COPY");
    EXPECT_EQ(copied.GetText(), L"copy");
    EXPECT_EQ(button->GetText(), L"ok \u00C9t\u00C9 zz");

    button->SetEnabled(false);
    EXPECT_EQ(button->GetSaturation(), 0.0f);

    // A label taken out is forgotten: the button neither forwards to it nor re-centres it.
    button->children.Remove(&label);
    EXPECT_EQ(button->GetLabel(), nullptr);
    button->SetText(L"gone");
    button->SetHeight(60);
    EXPECT_EQ(button->GetText(), L"");
}

TEST_F(ButtonTest, AClickHandlerMayDeleteTheButton)
{
    ImageButton* button = AddButton(100, 100, 80, 30);
    button->Click.SubscribeFunctor([this](Element* sender) { Top().children.Remove(sender); });
    Click(120, 110);
    EXPECT_EQ(Top().children.Size(), 0u);
    EXPECT_EQ(ui->GetCapturedControl(), nullptr);
    MoveTo(10, 10);
}

TEST_F(ButtonTest, TheFactoryMakesButtonsWithTheGenericImages)
{
    ImageLibrary::Get().AddDefinition(L"Art/2DArt/UIImages/Buttons/GenericButtonNormalMiddle", {L"Art/mid.dds", 0, 0, 10, 20});
    std::unique_ptr<Element> button(ControlFactory::Create(L"Button"));
    std::unique_ptr<Element> image(ControlFactory::Create(L"ImageButton"));
    ASSERT_NE(dynamic_cast<Button*>(button.get()), nullptr);
    ASSERT_NE(dynamic_cast<ImageButton*>(image.get()), nullptr);
    EXPECT_EQ(button->GetHeight(), 20.0f) << "the height of the generic middle image";
    EXPECT_NE(button->GetButtonImages()->GetImage(0), nullptr);
}

namespace
{
    class ToggleTest : public ButtonTest
    {
    protected:
        void SetUp() override
        {
            ButtonTest::SetUp();
            auto& library = ImageLibrary::Get();
            library.AddDefinition(L"Art/2DArt/UIImages/Buttons/CheckBoxUnchecked", {L"Art/b.dds", 0, 0, 8, 8});
            library.AddDefinition(L"Art/2DArt/UIImages/Buttons/CheckBoxChecked", {L"Art/mid.dds", 0, 0, 10, 20});
            library.AddDefinition(L"imgRadioButtonBox", {L"Art/b.dds", 0, 0, 8, 8});
            library.AddDefinition(L"imgRadioButtonCheck", {L"Art/cap.dds", 0, 0, 4, 20});
        }
        template <typename T>
        T* AddToggle(int& changes)
        {
            auto* toggle = new T();
            Top().children.Append(toggle);
            toggle->SetPosition(50, 50);
            toggle->SetSizeXY(10, 20);
            toggle->acceptsFocus = true;
            auto& event = [&]() -> Utility::Event<Element*>& {
                if constexpr (std::is_same_v<T, RadioButton>)
                    return toggle->RadioChanged;
                else
                    return toggle->CheckedChanged;
            }();
            event.SubscribeFunctor([&changes, toggle](Element* sender) { changes += sender == toggle; });
            return toggle;
        }
    };
}

TEST_F(ToggleTest, CheckBoxTogglesOnClickAndSpaceWithSoundAndEvent)
{
    int changes = 0;
    CheckBox* box = AddToggle<CheckBox>(changes);
    EXPECT_EQ(box->GetMaxSize(), (FloatSize{10, 20})) << "at most the check image";
    Click(55, 60);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Releases(), 1u);
    EXPECT_EQ(Presses(), 0u) << "no sound on press";
    EXPECT_EQ(box->GetState(), ButtonBase::kHover);
    EXPECT_EQ(ui->GetFocusedControl(), box);
    EXPECT_TRUE(clicks.empty()) << "its click is the changed event";

    // Pressed on, released outside: unchanged, normal.
    LeftDown(55, 60);
    MoveTo(300, 300);
    LeftUp(300, 300);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(box->GetState(), ButtonBase::kNormal);

    // Space toggles the focused box; Return does not.
    Key(Message::kKeyDown, 32);
    Post(Message::kChar, 32, 0);
    Key(Message::kKeyUp, 32);
    EXPECT_FALSE(box->IsChecked());
    Key(Message::kKeyDown, 13);
    Post(Message::kChar, 13, 0);
    Key(Message::kKeyUp, 13);
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(changes, 2);

    // Programmatic: silent without notify; nothing for the current value.
    box->SetChecked(true, false);
    box->SetChecked(true, true);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(Releases(), 2u) << "the click and the space toggle";

    // The box is a square of the control's height at its left edge, whatever its width.
    box->SetMaxSizeXY(200, 200);
    box->SetSizeXY(120, 20);
    EXPECT_EQ(box->GetBoxRect().right - box->GetBoxRect().left, 20);
    BeginDraws();
    box->Draw(Context({50, 50}));
    const UITest::Box drawn = Bounds();
    EndDraws();
    EXPECT_NEAR(drawn.Width(), 20, 1.0f);
    EXPECT_NEAR(drawn.Height(), 20, 1.0f);
    EXPECT_EQ(Vertices().size(), 12u) << "box and check";

    std::unique_ptr<Element> copy(box->Clone());
    EXPECT_TRUE(dynamic_cast<CheckBox&>(*copy).IsChecked());
    EXPECT_TRUE(dynamic_cast<CheckBox&>(*copy).CheckedChanged.Empty());
}

TEST_F(ToggleTest, RadioButtonTogglesSilentlyAndHasNoGroup)
{
    int changes = 0, otherChanges = 0;
    RadioButton* radio = AddToggle<RadioButton>(changes);
    RadioButton* other = AddToggle<RadioButton>(otherChanges);
    other->SetPosition(100, 50);
    int checkBoxEvents = 0;
    radio->CheckedChanged.SubscribeFunctor([&](Element*) { ++checkBoxEvents; });

    Click(55, 60);
    Click(105, 60);
    EXPECT_TRUE(radio->IsChecked());
    EXPECT_TRUE(other->IsChecked()) << "no groups: both stay checked";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(checkBoxEvents, 0) << "a radio button raises only its own event";
    EXPECT_TRUE(sounds.played.empty()) << "radio clicks are silent";
    Click(55, 60);
    EXPECT_FALSE(radio->IsChecked()) << "a click toggles";

    ui->SetFocus(radio);
    Key(Message::kKeyDown, 32);
    Post(Message::kChar, 32, 0);
    Key(Message::kKeyUp, 32);
    EXPECT_TRUE(radio->IsChecked());
    EXPECT_EQ(changes, 3);

    radio->SetCheckedAndNotify(true);
    EXPECT_EQ(changes, 4) << "raised even when unchanged";

    radio->SetEnabled(false);
    Click(55, 60);
    Key(Message::kKeyDown, 32);
    Key(Message::kKeyUp, 32);
    radio->OnKeyUp(*[] { static KeyEventArgs a; a.key = 32; return &a; }());
    EXPECT_TRUE(radio->IsChecked());
    EXPECT_EQ(changes, 4) << "a disabled radio button ignores clicks and space";
}
