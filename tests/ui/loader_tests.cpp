/*
 * Feeds small layout sources to the UI loader through a test pack and checks the controls, style
 * constants, images and error texts that come out. A test hands its files to Use, which makes them
 * the current pack, then calls LoadLayout on the fixture's root container and looks the controls
 * up by path. Sources that must fail go through Errors, which turns the thrown exception into text
 * to compare. The current pack, style tables, image library and renderer outlive a single test, so
 * the fixture resets them in SetUp and TearDown. PropertyDouble is registered during static
 * initialisation, before a layout can name it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "file/file_exceptions.h"
#include "pack/pack_builder.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/style_names.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/loader/parser.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

namespace UI::Controls
{
    namespace
    {
        using Fixtures::PackEntry;
        using Fixtures::Utf16Text;
        using Standard::Frame;

        // A test double of the controls of later screens: a frame with every property interface,
        // recording what the loader sets.
        class PropertyDouble : public Frame, public TextSource, public TextAlignment, public TextBoxProperties,
                               public ImageSource, public Rotation, public Pivot, public ButtonImages,
                               public ComboBoxProperties, public SelectionColour, public ScrollbarProperties,
                               public Percentage, public PercentageDisplay, public BarColour
        {
        public:
            // The copy constructor carries over the recorded values as well as the frame's own
            // state, so a clone starts with what was set on its source.
            Element* Clone() const override { return new PropertyDouble(*this); }
            // The loader reaches a property through the getter of its interface, and returning
            // this hands out the matching base part of the same object. On a plain Frame the same
            // text_align line is refused with "Control doesn't have an "text_align" property.",
            // which ErrorsCarryFileLineColumnAndTheirExactText checks.
            TextSource* GetTextSource() override { return this; }
            TextAlignment* GetTextAlignment() override { return this; }
            TextBoxProperties* GetTextBoxProperties() override { return this; }
            ImageSource* GetImageSource() override { return this; }
            Rotation* GetRotationProperties() override { return this; }
            Pivot* GetPivotProperties() override { return this; }
            ButtonImages* GetButtonImages() override { return this; }
            ComboBoxProperties* GetComboBoxProperties() override { return this; }
            SelectionColour* GetSelectionColourProperties() override { return this; }
            ScrollbarProperties* GetScrollBarProperties() override { return this; }
            Percentage* GetPercentageProperties() override { return this; }
            PercentageDisplay* GetPercentageDisplayProperties() override { return this; }
            BarColour* GetBarColourProperties() override { return this; }

            std::wstring GetText() const override { return text; }
            void SetText(const std::wstring& value) override { text = value; }
            void SetTextAlign(std::int32_t value) override { align = value; }
            std::int32_t GetTextAlign() const override { return align; }
            std::uint32_t GetSelectionBoxColour() const override { return selectionBox; }
            void SetSelectionBoxColour(std::uint32_t c) override { selectionBox = c; }
            std::uint32_t GetCaretColour() const override { return caret; }
            void SetCaretColour(std::uint32_t c) override { caret = c; }
            std::int32_t GetPasswordMode() const override { return password ? 1 : 0; }
            // Mode 1 alone turns the flag on; another number turns it off. The layout word
            // "password" must therefore arrive here as 1 for the property test to pass.
            void SetPasswordMode(std::int32_t mode) override { password = mode == 1; }
            char16_t GetPasswordChar() const override { return passwordChar; }
            void SetPasswordChar(char16_t c) override { passwordChar = c; }
            // The comma joins two assignments, so both the name and the size flag are recorded.
            // The property test expects the flag to be true after a plain source = "pic".
            void SetSource(const std::wstring& name, bool size) override { source = name, sizeToImage = size; }
            std::shared_ptr<Image> GetImage() const override { return nullptr; }
            void SetRotation(float r) override { rotation = r; }
            float GetRotation() const override { return rotation; }
            // Forwards to SetPivotXY so that both forms end in the same two fields and a test need
            // not know which one the loader called.
            void SetPivot(FloatPoint p) override { SetPivotXY(p.x, p.y); }
            void SetPivotXY(float x, float y) override { pivotX = x, pivotY = y; }
            FloatPoint GetPivot() const override { return {pivotX, pivotY}; }
            // Returns a reference, so it needs an object that lives as long as the control;
            // noImage is that object and stays null because no setter here fills it.
            std::shared_ptr<Image>& GetImage(std::int32_t) override { return noImage; }
            // The state is used directly as an index into images, so it must be 0, 1 or 2. The
            // property test reads 0 as normal, 1 as hover and 2 as pressed.
            void SetImage(std::int32_t state, const std::wstring& name) override { images[state] = name; }
            void SetDrawMode(std::int32_t mode) override { drawMode = mode; }
            std::int32_t GetDrawMode() const override { return drawMode; }
            void SetDropHeight(std::int32_t h) override { dropHeight = h; }
            void SetDropdownBackgroundColour(std::uint32_t c) override { dropdownColour = c; }
            void SetComboMode(std::int32_t mode) override { comboMode = mode; }
            void SetTextFieldMargin(float m) override { textFieldMargin = m; }
            std::uint32_t GetSelectionColour() const override { return selection; }
            void SetSelectionColour(std::uint32_t c) override { selection = c; }
            void SetScrollbarWidth(std::int32_t w) override { scrollbarWidth = w; }
            void SetPercentage(float p) override { percentage = p; }
            void SetPercentageDisplayMode(std::int32_t mode) override { percentageMode = mode; }
            void SetBarColour(std::uint32_t c) override { bar = c; }
            float GetPercentage() const override { return percentage; }
            std::int32_t GetPercentageDisplayMode() const override { return percentageMode; }
            std::uint32_t GetBarColour() const override { return bar; }
            std::int32_t GetDropHeight() const override { return dropHeight; }
            std::uint32_t GetDropdownBackgroundColour() const override { return dropdownColour; }
            std::int32_t GetComboMode() const override { return comboMode; }
            float GetTextFieldMargin() const override { return textFieldMargin; }
            std::int32_t GetScrollbarWidth() const override { return scrollbarWidth; }

            // Public, because the tests read the recorded values straight from the fields.
            std::wstring text, source, images[3];
            std::shared_ptr<Image> noImage;
            // Starting at -1 separates a property that was not set from one set to 0. The values
            // the property test expects here, such as 7 for align or -3 for scrollbarWidth, all
            // differ from -1.
            std::int32_t align = -1, drawMode = -1, dropHeight = -1, comboMode = -1, scrollbarWidth = -1, percentageMode = -1;
            // Zero means not set here, which works because the colours the property test expects
            // are non-zero, for example 0x01020304 and 0xFF0000FF.
            std::uint32_t selectionBox = 0, caret = 0, dropdownColour = 0, selection = 0, bar = 0;
            bool password = false, sizeToImage = false;
            // Control Q relies on this 0: its layout gives an empty password character, and the
            // test expects the field to be untouched.
            char16_t passwordChar = 0;
            float rotation = -1, pivotX = -1, pivotY = -1, textFieldMargin = -1, percentage = -1;
        };
        // The call matters for its side effect: it runs while the program's statics are
        // initialised and makes the name PropertyDouble usable after "begin" in a layout. The
        // variable exists to hold the call at namespace scope, hence maybe_unused.
        [[maybe_unused]] const bool kDoubleRegistered = ControlFactory::Register<PropertyDouble>(L"PropertyDouble");

        // GoogleTest builds a new fixture object for each test, so root starts empty each time,
        // while the tables and singletons it touches carry over and have to be reset by hand.
        class LoaderTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                Renderer2D& r = Renderer2D::Get();
                // Reference and back buffer sizes are equal, so one layout unit is one pixel and
                // the expected positions can be worked out by hand, such as 10% of 600 being 60.
                // The values are set again for each test because the screen-size test changes
                // them.
                r.referenceWidth = r.backBufferWidth = 800;
                r.referenceHeight = r.backBufferHeight = 600;
                r.uiScaleFactor = 1.0f;
                // Must follow the assignments above, since it works out the scale from them.
                r.ComputeScale();
                // The first definition of a constant wins, so one left in the tables by other code
                // would hide the value a test defines.
                ClearStyleTables();
            }
            void TearDown() override
            {
                // CurrentPack is a plain pointer into reader, which is destroyed with the fixture
                // after this method. Without the reset it would point to a freed object.
                File::CurrentPack = nullptr;
                ClearStyleTables();
                // The first definition of an image wins too, so a "dot" left here would hide the
                // one defined by a later test.
                ImageLibrary::Get().Clear();
            }
            // Makes the given files the ones the loader reads. A test may call it several times:
            // the new pack replaces the old one, while root, the style tables and the image
            // library keep what earlier loads put there.
            void Use(const std::vector<PackEntry>& files)
            {
                pack = std::make_unique<Fixtures::TestPack>(files);
                reader = pack->Open();
                // Comes last because assigning reader has just destroyed the object CurrentPack
                // pointed to after an earlier call. No load may run between that assignment and
                // this line.
                File::CurrentPack = reader.get();
            }
            // The error text of loading the source as "e.ui", or "" when it loads.
            std::string Errors(const std::wstring& source)
            {
                // The name is part of the result: the expected texts start with "e.ui(".
                Use({{L"e.ui", Utf16Text(source)}});
                try
                {
                    root.LoadLayout(L"e.ui");
                }
                catch (const std::runtime_error& e)
                {
                    // Checked here so that each failing source in the tables below is also tested
                    // for what it leaves behind. It also means that the next case starts with an
                    // empty root.
                    EXPECT_TRUE(root.children.Empty()) << "a failed load leaves no children";
                    return e.what();
                }
                // An empty text means that the load succeeded, so a case that expects an error
                // fails its comparison instead of passing unnoticed.
                return {};
            }
            // Finds a control by its names joined with dots, such as "Panel.Child", and casts it
            // to T. The result is null when there is no such control and also when it has another
            // type, so callers check it with ASSERT before use.
            template <typename T = Element>
            T* Child(const wchar_t* path)
            {
                Element* found = root.children.FindByPath(path);
                // EXPECT rather than ASSERT, because a fatal assertion contains a plain return and
                // does not compile in a function that returns a value.
                EXPECT_NE(found, nullptr) << "no control at path";
                // A dynamic_cast of a null pointer gives null, so a control that was not found
                // needs no branch of its own.
                return dynamic_cast<T*>(found);
            }

            // Declared before reader, so that it is destroyed after it: members go in reverse
            // order, and the reader was opened from this pack.
            std::unique_ptr<Fixtures::TestPack> pack;
            std::unique_ptr<File::PackFile> reader;
            Container root;
        };

        // Loads one pair of files that uses most of the language at once and then checks each
        // result. The expected numbers follow from $w = 200, the template size of 200 by 50 and
        // the 800 by 600 screen of SetUp.
        TEST_F(LoaderTest, FixtureTreeWithIncludesTemplatesImagesConstantsAndExpressions)
        {
            // The files include each other. Loading main.ui reads common.ui first, whose own
            // include of main.ui is skipped, so the constants and the template Base exist by the
            // time the body of main.ui is parsed. The comment in main.ui holds another comment,
            // which shows that they nest.
            Use({{L"Metadata/UI/common.ui", Utf16Text(L"include \"Metadata/UI/main.ui\"\n"  // a cycle: read once
                                                       L"<DEFINITIONS>\n"
                                                       L"const $w = 200;\n"
                                                       L"const $name = \"Se\\\"rif\";\n"
                                                       L"const $flag = true;\n"
                                                       L"const $pt = point(1, -2);\n"
                                                       L"const $sz = size(3, 4.5);\n"
                                                       L"const $red = rgb(300, 0, 0);\n"
                                                       L"const $half = argb(128, 1, 2, 3);\n"
                                                       L"const $w = 999; const $copy = $w * 2;\n"
                                                       L"define images in \"Art/sheet.png\"\n"
                                                       L"  dot = 1, 2, 10, 6;\n"
                                                       L"  box = by_size(2, 3, 10, 20);\n"
                                                       L"  blank;\n"
                                                       L"  dot = 5, 5, 5, 5;\n"
                                                       L"end\n"
                                                       L"template Frame id = Base; size = $w, 50; begin Frame id = Inner; end end\n")},
                 {L"Metadata/UI/main.ui", Utf16Text(L"include \"Metadata/UI/common.ui\"\n"
                                                     L"<DEFINITIONS>\n"
                                                     L"/* a panel /* nested */ */\n"
                                                     L"begin Frame based on Base\n"
                                                     L"  id = Panel;\n"
                                                     L"  location = centre, 10%;\n"
                                                     L"  background_colour = $red;\n"
                                                     L"  foreground_colour = $missing;\n"
                                                     L"  Inner: pixel_border_colour = argb(1, 2, 3, 4);\n"
                                                     L"  begin Frame id = Child; size = 50%, 25px; x = right; y = Panel:height - 10 / 2; end\n"
                                                     L"  begin Frame based on Child id = Second; location = left, bottom; end\n"
                                                     L"end\n"
                                                     L"begin Frame id = Anchored; size = 100, (1 + 2) * -$w / -20; float = inside right, 5; end\n"
                                                     L"begin Frame based on Base id = Copy; x = Base:width / 4; end\n")}});
            // Loads main.ui alone; common.ui comes in through the include, and the constants and
            // images checked below come from there.
            root.LoadLayout(L"Metadata/UI/main.ui");

            // Style tables: every kind, first definition wins, a constant built from another.
            EXPECT_EQ(FindStyleString(L"$name").second, L"Se\"rif");
            // ASSERT ends the test here if the lookup gives null, because the next line
            // dereferences the result. The point, size and image lookups follow the same pattern.
            ASSERT_NE(FindStyleBoolean(L"$flag"), nullptr);
            EXPECT_TRUE(*FindStyleBoolean(L"$flag"));
            ASSERT_NE(FindStylePointNode(L"$pt"), nullptr);
            EXPECT_EQ(FindStylePointNode(L"$pt")->y, -2.0f);
            ASSERT_NE(FindStyleSize(L"$sz"), nullptr);
            EXPECT_EQ(FindStyleSize(L"$sz")->height, 4.5f);
            // A colour part keeps its low eight bits: 300 is 0x12C, which leaves 0x2C for red and
            // does not spill into the alpha. rgb gives the alpha 0xFF.
            EXPECT_EQ(FindStyleColour(L"$red").second, 0xFF2C0000u);
            // argb takes the alpha first: 128 is 0x80, followed by 1, 2 and 3 for red, green and
            // blue.
            EXPECT_EQ(FindStyleColour(L"$half").second, 0x80010203u);
            EXPECT_EQ(FindStyleFloat(L"$w").second, 200.0f);
            // 400 is 200 * 2, so $copy was built from the first $w and not from the later 999,
            // although that line stands directly before it.
            EXPECT_EQ(FindStyleFloat(L"$copy").second, 400.0f);

            // Images: inclusive corners, by size, none, first definition wins.
            const auto dot = ImageLibrary::Get().Find(L"dot");
            ASSERT_TRUE(dot);
            // The four numbers of "dot = 1, 2, 10, 6" are two corners, and both belong to the
            // image: the width is 10 - 1 + 1 = 10 and the height 6 - 2 + 1 = 5. The second dot
            // would have given 1 by 1.
            EXPECT_EQ(std::vector<std::uint32_t>({dot->originX, dot->originY, dot->width, dot->height}),
                      std::vector<std::uint32_t>({1, 2, 10, 5}));
            const auto box = ImageLibrary::Get().Find(L"box");
            ASSERT_TRUE(box);
            // by_size takes the last two numbers as width and height, so they arrive unchanged.
            EXPECT_EQ(std::vector<std::uint32_t>({box->originX, box->originY, box->width, box->height}),
                      std::vector<std::uint32_t>({2, 3, 10, 20}));
            const auto blank = ImageLibrary::Get().Find(L"blank");
            ASSERT_TRUE(blank);
            // An image without numbers is still entered in the library, with an empty rectangle.
            // Looking it up succeeds, unlike a name that was not defined.
            EXPECT_EQ(std::vector<std::uint32_t>({blank->originX, blank->originY, blank->width, blank->height}),
                      std::vector<std::uint32_t>({0, 0, 0, 0}));

            // The tree: the template is not part of it and is gone after the load.
            ASSERT_EQ(root.children.Size(), 3u);
            auto* panel = Child<Frame>(L"Panel");
            ASSERT_NE(panel, nullptr);
            // The size is not given in Panel itself; it comes from Base, where $w is 200.
            EXPECT_EQ(panel->GetSize().width, 200.0f);
            EXPECT_EQ(panel->GetSize().height, 50.0f);
            // Centring leaves the same space on both sides: (800 - 200) / 2 = 300.
            EXPECT_EQ(panel->GetPosition().x, 300.0f) << "centred on the 800-pixel screen";
            EXPECT_FLOAT_EQ(panel->GetPosition().y, 60.0f) << "10% of the 600-pixel screen";
            EXPECT_EQ(panel->GetBackgroundColour(), 0xFF2C0000u);
            // Colours differ from numbers here: a number constant that does not exist stops the
            // load with an error, as the $nope case in the error table shows.
            EXPECT_EQ(panel->GetForegroundColour(), 0u) << "a missing colour constant gives 0";

            auto* child = Child<Frame>(L"Panel.Child");
            ASSERT_NE(child, nullptr);
            // Inside a parent the percentage refers to the parent: 50% of Panel's 200 is 100. The
            // height was given as 25px and is taken as it stands.
            EXPECT_EQ(child->GetSize().width, 100.0f);
            EXPECT_EQ(child->GetSize().height, 25.0f);
            // "right" puts the right edges together: 200 - 100 = 100. The size is given before x
            // in the layout, so the control's own width is known by then.
            EXPECT_EQ(child->GetPosition().x, 100.0f);
            // Division binds tighter than subtraction: 50 - 10 / 2 = 45, where working from left
            // to right would give 20. Child refers to Panel while Panel is still being read, so
            // its height must already be set.
            EXPECT_EQ(child->GetPosition().y, 45.0f);
            auto* inner = Child<Frame>(L"Panel.Inner");
            ASSERT_NE(inner, nullptr) << "the template's child, cloned with its name";
            // The "Inner:" prefix in Panel sets a property of the cloned child, which Panel does
            // not declare itself.
            EXPECT_EQ(inner->GetPixelBorderColour(), 0x01020304u);
            auto* second = Child<Frame>(L"Panel.Second");
            ASSERT_NE(second, nullptr);
            // Second gives no size, so this is Child's width. "based on" accepts an ordinary
            // control that was defined earlier, not just a template.
            EXPECT_EQ(second->GetSize().width, 100.0f);
            EXPECT_EQ(second->GetPosition().y, 25.0f) << "bottom: parent height less own height";

            auto* anchored = Child<Frame>(L"Anchored");
            ASSERT_NE(anchored, nullptr);
            // (1 + 2) * -200 / -20 is -600 / -20 = 30, which covers brackets, a minus before a
            // constant, a minus before a number and evaluation from left to right.
            EXPECT_EQ(anchored->GetSize().height, 30.0f);
            EXPECT_EQ(anchored->anchorMode, kAnchorInsideRight);
            EXPECT_EQ(anchored->anchorOffset, 5.0f);
            auto* copy = Child<Frame>(L"Copy");
            ASSERT_NE(copy, nullptr);
            // Base is not in root, yet Base:width is found while the file is loading: 200 / 4 =
            // 50.
            EXPECT_EQ(copy->GetPosition().x, 50.0f) << "a template is a source for control references";
        }

        // A top-level control's centring words and percentages measure the screen in the control's
        // own units, so that it lands where they say on a screen of another size than the reference
        // one, whatever its scale mode.
        TEST_F(LoaderTest, TopLevelCentringAndPercentagesFollowTheScreenInTheControlsOwnUnits)
        {
            Renderer2D& r = Renderer2D::Get();
            // The two axes shrink by different factors, 1024 / 2560 = 0.4 across and 768 / 1600 =
            // 0.48 down. A result measured with the factor of the wrong axis therefore misses the
            // expected edges.
            r.referenceWidth = 2560;
            r.referenceHeight = 1600;
            r.backBufferWidth = 1024;
            r.backBufferHeight = 768;
            r.ComputeScale();
            for (const wchar_t* mode : {L"none", L"scalex", L"scaley", L"scaleboth"})
            {
                // Each pass uses the ids Logo and Half again, so the controls of the pass before
                // must go; otherwise the new ones could clash with them or the lookups could find
                // the old ones.
                root.children.Clear();
                Use({{L"c.ui", Utf16Text(std::wstring(L"<DEFINITIONS>\nbegin Frame id = Logo; aspect_mode = ") + mode +
                                         L"; size = 600, 60; location = centre, centre; end\n"
                                         L"begin Frame id = Half; aspect_mode = " + mode + L"; size = 50%, 25%; location = right, bottom; end\n")}});
                root.LoadLayout(L"c.ui");
                // T is left at its default, Element, because the screen rectangle is the one thing
                // needed from these controls.
                const auto* logo = Child(L"Logo");
                const auto* half = Child(L"Half");
                ASSERT_TRUE(logo && half);
                const FloatRect l = logo->GetScreenRect(), h = half->GetScreenRect();
                // Left plus right is twice the middle, so a centred control gives the full screen
                // width whatever its own width is. This avoids having to know how large 600 units
                // become in each mode. The height check works the same way.
                EXPECT_NEAR(l.left + l.right, 1024.0f, 0.01f) << "centred across the screen in aspect mode " << Utility::ToNarrowString(mode);
                EXPECT_NEAR(l.top + l.bottom, 768.0f, 0.01f) << "centred down the screen in aspect mode " << Utility::ToNarrowString(mode);
                // 50% of the 1024-pixel screen is 512 and, below, 25% of 768 is 192, in screen
                // pixels and for all four modes. The tolerance allows for rounding when values
                // pass through the scale and back.
                EXPECT_NEAR(h.right - h.left, 512.0f, 0.01f) << Utility::ToNarrowString(mode);
                EXPECT_NEAR(h.bottom - h.top, 192.0f, 0.01f) << Utility::ToNarrowString(mode);
                EXPECT_NEAR(h.right, 1024.0f, 0.01f) << "against the right edge in aspect mode " << Utility::ToNarrowString(mode);
                EXPECT_NEAR(h.bottom, 768.0f, 0.01f) << "against the bottom edge in aspect mode " << Utility::ToNarrowString(mode);
            }
        }

        // Compares the whole error text for each source, so wording, position and the final line
        // break are all fixed by the table. A change to a message in the loader needs the same
        // change here.
        TEST_F(LoaderTest, ErrorsCarryFileLineColumnAndTheirExactText)
        {
            const struct
            {
                // The complete text of the file, which Errors loads under the name e.ui.
                const wchar_t* source;
                // Several errors stand one after the other, each closed by a line break. Two
                // faulty assignments in one control, such as x = "s"; y = "t";, give two entries
                // because parsing goes on after the first.
                const char* errors;
            } cases[] = {
                {L"begin Frame id = a; end", "e.ui(1, 1): error: \"<DEFINITIONS>\" expected\n"},
                {L"<DEFINITIONS>\nbegin Nope end", "e.ui(2, 7): error: Unrecognised type \"Nope\"\n"},
                {L"<DEFINITIONS>\nbegin Frame id = a; end\nbegin Frame id = a; end",
                 "e.ui(3, 18): error: An control with id \"a\" already exists.\n"},
                {L"<DEFINITIONS>\nbegin Frame id = a; id = a; end",
                 "e.ui(2, 26): error: An control with id \"a\" already exists.\n"},
                {L"<DEFINITIONS>\ntemplate Frame id = t; end\nbegin Frame id = t; end",
                 "e.ui(3, 18): error: The id \"t\" is already being used by a template.\n"},
                {L"<DEFINITIONS>\nbegin Frame\nbegin Frame id = c; end\nbegin Frame id = c; end\nend",
                 "e.ui(4, 18): error: An control with id \"c\" already exists in parent.\n"},
                {L"<DEFINITIONS>\nbegin Frame id = p;\nbegin Frame id = q;\nbegin Frame id = c; end\nbegin Frame id = c; end\nend\nend",
                 "e.ui(5, 18): error: An control with id \"c\" already exists in parent control \".p.q\".\n"},
                {L"<DEFINITIONS>\nbegin Frame\ntemplate Frame end\nend",
                 "e.ui(3, 1): error: \"template\" modifier only valid for top-level definitions.\n"},
                {L"<DEFINITIONS>\nbegin Frame based on nothing end", "e.ui(2, 22): error: \"nothing\" is not defined.\n"},
                {L"<DEFINITIONS>\ntemplate Frame end", "e.ui(2, 16): error: A template must have its id set.\n"},
                {L"<DEFINITIONS>\nbegin Frame x = $nope; end", "e.ui(2, 18): error: Constant \"$nope\" does not exist.\n"},
                {L"<DEFINITIONS>\nconst $c = rgb(1, 2, 3);\nconst $n = $c;",
                 "e.ui(3, 13): error: Constant \"$c\" does not exist.\n"},
                {L"<DEFINITIONS>\nbegin Frame x = ghost.a:x; end", "e.ui(2, 23): error: Control \"ghost.a\" doesn't exist.\n"},
                {L"<DEFINITIONS>\nbegin Frame nope: x = 1; end", "e.ui(2, 17): error: Child \"nope\" not found.\n"},
                {L"<DEFINITIONS>\nbegin Frame = 1 2 3; end", "e.ui(2, 7): error: Unrecognised property \"Frame\"\n"},
                {L"<DEFINITIONS>\ninclude \"x.ui\"", "e.ui(2, 1): error: Syntax error.\n"},
                {L"<DEFINITIONS>\nconst $a = ;", "e.ui(2, 12): error: invalid ConstantDefinition\n"},
                {L"<DEFINITIONS>\nbegin Frame text_align = Nowhere; end",
                 "e.ui(2, 13): error: Control doesn't have an \"text_align\" property.\n"},
                {L"<DEFINITIONS>\nbegin Frame psd_mode = left; end",
                 "e.ui(2, 13): error: Control doesn't have an \"percentage_string_display_mode\" property.\n"},
                {L"<DEFINITIONS>\nbegin PropertyDouble text_align = Nowhere; end",
                 "e.ui(2, 35): error: invalid TextAlignAssignmentExpression\n"},
                {L"<DEFINITIONS>\nbegin PropertyDouble password_char = \"ab\"; end",
                 "e.ui(2, 38): error: Password character cannot be a string of characters.  Please specify a single character.\n"},
                // A character outside the basic plane takes two UTF-16 units, which no mask can be.
                {L"<DEFINITIONS>\nbegin PropertyDouble password_char = \"\U0001F600\"; end",
                 "e.ui(2, 38): error: Password character cannot be a string of characters.  Please specify a single character.\n"},
                {L"<DEFINITIONS>\nbegin Frame\nbegin Nope x = 1; end\nend", "e.ui(3, 7): error: Unrecognised type \"Nope\"\n"},
                {L"<DEFINITIONS>\nbegin Frame\nbegin Frame end\nx = 1;\nend", "e.ui(4, 1): error: \"end\" expected\n"},
                {L"<DEFINITIONS>\nbegin Frame background = \"nopic\"; end",
                 "e.ui(2, 26): error: Picture \"nopic\" is not defined.\n"},
                {L"<DEFINITIONS>\nbegin Frame x = 1 + ; end", "e.ui(2, 21): error: invalid Factor\n"},
                {L"<DEFINITIONS>\nbegin Frame x = #; end", "e.ui(2, 17): error: Invalid x value in x assignment\n"},
                {L"<DEFINITIONS>\nconst $a = #;", "e.ui(2, 12): error: invalid ConstantDefinition\n"},
                {L"<DEFINITIONS>\nconst $a = (1 + #);", "e.ui(2, 17): error: invalid Factor\n"},
                {L"<DEFINITIONS>\nbegin Frame x = \"s\"; y = \"t\"; end",
                 "e.ui(2, 17): error: Invalid x value in x assignment\ne.ui(2, 26): error: Invalid y value in y assignment\n"},
                {L"<DEFINITIONS>\nbegin Frame location = 1, left; end",
                 "e.ui(2, 27): error: Invalid y value in location assignment\n"},
                {L"<DEFINITIONS>\nbegin Frame width = left; height = \"h\"; end",
                 "e.ui(2, 21): error: Invalid value in width assignment\ne.ui(2, 36): error: Invalid value in height assignment\n"},
                {L"<DEFINITIONS>\nbegin Frame size = of x; end", "e.ui(2, 20): error: Invalid width value in size assignment\n"},
                {L"<DEFINITIONS>\nbegin Frame size = size of ghost; end", "e.ui(2, 28): error: Control \"ghost\" doesn't exist.\n"},
                {L"<DEFINITIONS>\nbegin Frame float = up; end",
                 "e.ui(2, 21): error: Expected \"none\", \"inside\", \"outside\" or \"center\".\n"},
                {L"<DEFINITIONS>\nbegin Frame float = inside, 4; end", "e.ui(2, 21): error: Expected \"left\" or \"right\".\n"},
                {L"<DEFINITIONS>\nbegin Frame float = inside top; end", "e.ui(2, 28): error: invalid FloatAssignmentExpression\n"},
                {L"<DEFINITIONS>\nbegin Frame border_position = up; end",
                 "e.ui(2, 31): error: Expected \"inside\" or \"outside\".\n"},
                {L"<DEFINITIONS>\nbegin PropertyDouble rotation = x; pivot = \"a\", 1; end",
                 "e.ui(2, 33): error: Invalid rotation value in rotation assignment\n"
                 "e.ui(2, 44): error: Invalid x value in pivot assignment\n"},
                {L"<DEFINITIONS>\nbegin Frame aspect_mode = big; end", "e.ui(2, 27): error: invalid AspectModeAssignmentExpression\n"},
                {L"<DEFINITIONS>\nbegin Frame visible = yes; end", "e.ui(2, 23): error: invalid Boolean\n"},
                {L"<DEFINITIONS>\nbegin Frame background_colour = 5; end", "e.ui(2, 33): error: invalid Colour\n"},
                {L"<DEFINITIONS>\nbegin Frame ; end", "e.ui(2, 13): error: \"end\" expected\n"},
                {L"<DEFINITIONS>\ntemplate Frame id = T; begin Frame id = c; end end\nbegin Frame based on T c: ; end",
                 "e.ui(3, 27): error: invalid PropertyAssignment\n"},
                {L"<DEFINITIONS>\nbegin Frame border = wide, a, b, c, d, e, f, g; end",
                 "e.ui(2, 22): error: invalid BorderAssignmentExpression\n"},
                {L"<DEFINITIONS>\ndefine images in \"t.png\" a = ; end", "e.ui(2, 30): error: invalid ImageDefAssignment\n"},
                // Errors closer than two tokens to the last one are dropped.
                {L"<DEFINITIONS>\n; ; ;\nconst $a = 1;\n;", "e.ui(2, 1): error: Syntax error.\ne.ui(4, 1): error: Syntax error.\n"},
                {L"<DEFINITIONS>\nbegin Frame x = ", "e.ui(2, 17): error: invalid XAssignmentExpression\n"},
                {L"<DEFINITIONS>\n\"unterminated", "e.ui(2, 1): error: Syntax error.\n"},
            };
            for (const auto& c : cases)
            {
                // Several cases define the same constants, such as $a, and Errors does not clear
                // the tables. Root needs no clearing here, since a failed load empties it.
                ClearStyleTables();
                // The message shows the source that failed; copying it wchar_t by wchar_t into a
                // narrow string is enough for that.
                EXPECT_EQ(Errors(c.source), c.errors) << std::string(c.source, c.source + std::wcslen(c.source));
            }
        }

        // Pins the text for each kind of error number: expected tokens at the low end, grammar
        // rules from 130 to 169, and a plain "error n" outside the table. The numbers come from
        // the parser, so texts and numbers must stay in step.
        TEST_F(LoaderTest, SyntaxErrorTextsByNumber)
        {
            // The position in this list is the error number, starting at 0, so the order matters.
            const std::vector<std::wstring> first = {L"EOF expected", L"ident expected", L"integer expected",
                                                     L"float expected", L"string expected", L"char expected",
                                                     L"\"<DEFINITIONS>\" expected", L"\"include\" expected"};
            for (std::size_t n = 0; n < first.size(); ++n)
                EXPECT_EQ(Loader::ErrorList::SyntaxErrorText(static_cast<std::int32_t>(n)), first[n]);
            // Samples from the rest of the token range, followed by numbers without an entry: 170
            // lies just past the last one and -1 before the first, and both must give a text
            // instead of reading outside the table.
            const std::pair<std::int32_t, const wchar_t*> named[] = {
                {9, L"\"=\" expected"}, {11, L"\"(\" expected"}, {116, L"\"percentage\" expected"},
                {117, L"\"percentage_string_display_mode expected"}, {118, L"\"psd_mode\" expected"},
                {122, L"\"px\" expected"}, {123, L"\"%\" expected"}, {128, L"\".\" expected"}, {129, L"??? expected"},
                {170, L"error 170"}, {-1, L"error -1"}};
            for (const auto& [number, text] : named)
                EXPECT_EQ(Loader::ErrorList::SyntaxErrorText(number), text) << number;
            // Entry i belongs to number 130 + i, so the 24 names cover 130 to 153. Names such as
            // LocationAssignmentExpression stand twice because two numbers share that text;
            // removing a repeat would shift the entries after it.
            const std::vector<std::wstring> rules = {
                L"ConstantDefinition", L"Definition", L"Boolean", L"Factor", L"NumericPropertyValue",
                L"ImageDefAssignment", L"PropertyAssignment", L"TextAlignAssignmentExpression",
                L"LocationAssignmentExpression", L"LocationAssignmentExpression", L"XAssignmentExpression",
                L"YAssignmentExpression", L"PivotAssignmentExpression", L"PivotAssignmentExpression",
                L"SizeAssignmentExpression", L"SizeAssignmentExpression", L"WidthAssignmentExpression",
                L"HeightAssignmentExpression", L"RotationAssignmentExpression", L"FloatAssignmentExpression",
                L"FloatAssignmentExpression", L"AspectModeAssignmentExpression", L"BackgroundAssignmentExpression",
                L"BackgroundDisplayTypeAssignmentExpression"};
            for (std::size_t i = 0; i < rules.size(); ++i)
                EXPECT_EQ(Loader::ErrorList::SyntaxErrorText(static_cast<std::int32_t>(130 + i)), L"invalid " + rules[i]);
            // Nine numbers in a row share one text, and they continue directly after the list
            // above.
            for (std::int32_t n = 154; n <= 162; ++n)
                EXPECT_EQ(Loader::ErrorList::SyntaxErrorText(n), L"invalid BorderAssignmentExpression");
            // The remaining numbers, 163 to 169; the next one, 170, already falls back to "error
            // 170" in the table above.
            const std::pair<std::int32_t, const wchar_t*> last[] = {
                {163, L"invalid BorderPositionAssignmentExpression"}, {164, L"invalid ButtonDrawModeAssignmentExpression"},
                {165, L"invalid TextBoxModeAssignmentExpression"}, {166, L"invalid ComboBoxModeAssignmentExpression"},
                {167, L"invalid PercentageStringDislpayModeAssignmentExpression"},
                {168, L"invalid PercentageStringDislpayModeAssignmentExpression"}, {169, L"invalid Colour"}};
            for (const auto& [number, text] : last)
                EXPECT_EQ(Loader::ErrorList::SyntaxErrorText(number), text) << number;
        }

        // Sets the properties in one control and checks that each value arrives in the right
        // setter, already converted. For the fields PropertyDouble records, the expected values
        // differ from the initial ones, so a property that was dropped shows up.
        TEST_F(LoaderTest, PropertiesReachTheirInterfaces)
        {
            // The size stands first in P because the pivot is worked out from it. Q exists for the
            // two cases P cannot hold as well: the short name psd_mode and an empty password
            // character.
            Use({{L"p.ui", Utf16Text(L"<DEFINITIONS>\n"
                                      L"const $sel = argb(1, 2, 3, 4);\n"
                                      L"begin PropertyDouble id = P; size = 80, 40;\n"
                                      L"  text = \"a\\\\\\\"b\\c\"; text_align = BottomCentre; mode = password; password_char = \"*\";\n"
                                      L"  caret_colour = rgb(1, 2, 3); selection_box_colour = $sel; selection_colour = $sel;\n"
                                      L"  source = \"pic\"; rotation = 1.5; pivot = centre, 25%;\n"
                                      L"  normal_image = \"n\"; hover_image = \"h\"; pressed_image = \"p\"; draw_mode = DrawModeThreeImages;\n"
                                      L"  combo_mode = combo; drop_height = 7.9; dropdown_background_colour = rgb(0, 0, 255);\n"
                                      L"  textfield_margin = 2.5; scrollbar_width = -3.7; bar_colour = rgb(0, 255, 0);\n"
                                      L"  percentage = 42; percentage_string_display_mode = left;\n"
                                      L"  auto_size = true; auto_span = false, true; margin = 1, 2, 3, 4; padding = 5, 6, 7, 8;\n"
                                      L"  clip = true; visible = false; accepts_focus = true; enabled = false; mouse_enabled = false;\n"
                                      L"  keyboard_enabled = false; propagate_properties = false; tab_index = 9; aspect_mode = scaleboth;\n"
                                      L"  border_position = outside; border_offset = 3; border = sizable, a, \"b\", c, d, e, f, g, h;\n"
                                      L"end\n"
                                      L"begin PropertyDouble id = Q; psd_mode = right; password_char = \"\"; end\n")}});
            root.LoadLayout(L"p.ui");
            auto* p = Child<PropertyDouble>(L"P");
            ASSERT_NE(p, nullptr);
            // After the C++ escapes the layout holds a, three backslashes, a quote, b, one
            // backslash and c. The three before the quote are removed, while the one before c is
            // kept.
            EXPECT_EQ(p->text, L"a\"b\\c") << "backslash runs before a quote go, others stay";
            EXPECT_EQ(p->align, 7);
            EXPECT_TRUE(p->password);
            EXPECT_EQ(p->passwordChar, u'*');
            // rgb fills in the alpha 0xFF, whereas the next two colours come from the constant
            // $sel and keep its alpha of 1.
            EXPECT_EQ(p->caret, 0xFF010203u);
            EXPECT_EQ(p->selectionBox, 0x01020304u);
            EXPECT_EQ(p->selection, 0x01020304u);
            EXPECT_EQ(p->source, L"pic");
            EXPECT_TRUE(p->sizeToImage);
            EXPECT_EQ(p->rotation, 1.5f);
            // The centre of the 80 wide control is 40 and, below, 25% of its height of 40 is 10: a
            // pivot is measured on the control itself, not on its parent.
            EXPECT_EQ(p->pivotX, 40.0f);
            EXPECT_EQ(p->pivotY, 10.0f);
            EXPECT_EQ(p->images[0], L"n");
            EXPECT_EQ(p->images[1], L"h");
            EXPECT_EQ(p->images[2], L"p");
            EXPECT_EQ(p->drawMode, 2);
            EXPECT_EQ(p->comboMode, 1);
            // 7.9 becomes 7: whole-number properties drop the fraction and do not round.
            EXPECT_EQ(p->dropHeight, 7);
            EXPECT_EQ(p->dropdownColour, 0xFF0000FFu);
            EXPECT_EQ(p->textFieldMargin, 2.5f);
            // -3.7 becomes -3, so the fraction is cut off towards zero; rounding down would give
            // -4.
            EXPECT_EQ(p->scrollbarWidth, -3);
            EXPECT_EQ(p->bar, 0xFF00FF00u);
            EXPECT_EQ(p->percentage, 42.0f);
            EXPECT_EQ(p->percentageMode, 2);
            // A single value fills both halves of the pair, while auto_span below gives them
            // separately. The extra brackets are needed because the preprocessor would otherwise
            // split the macro argument at the comma inside the braces.
            EXPECT_EQ(p->GetAutoSize(), (BoolPair{true, true}));
            EXPECT_EQ(p->GetAutoSpan(), (BoolPair{false, true}));
            // The third of the four margin values is the right side and, below, the first of the
            // padding values is the left.
            EXPECT_EQ(p->GetMargin().right, 3.0f);
            EXPECT_EQ(p->GetPadding().left, 5.0f);
            EXPECT_TRUE(p->IsClipping());
            EXPECT_FALSE(p->IsVisible());
            EXPECT_TRUE(p->acceptsFocus);
            EXPECT_FALSE(p->IsEnabled());
            EXPECT_FALSE(p->mouseEnabled);
            EXPECT_FALSE(p->keyboardEnabled);
            EXPECT_FALSE(p->propagateProperties);
            EXPECT_EQ(p->tabIndex, 9u);
            EXPECT_EQ(p->GetScaleMode(), kScaleBoth);
            EXPECT_EQ(p->GetBorderPosition(), 1);
            EXPECT_EQ(p->GetBorderOffset(), 3.0f);
            // The eight names after "sizable" may be written with or without quotes. The layout
            // does not define them as images and still loads, unlike background, which reports a
            // picture that is not defined.
            EXPECT_TRUE(p->HasBorder());
            auto* q = Child<PropertyDouble>(L"Q");
            ASSERT_NE(q, nullptr);
            // psd_mode sets the same property as percentage_string_display_mode in P; "right"
            // arrives as 1, where "left" gave 2.
            EXPECT_EQ(q->percentageMode, 1);
            EXPECT_EQ(q->passwordChar, 0) << "an empty password character sets nothing";
        }

        // Follows one root through a series of loads, so each step depends on the children the
        // step before left. What remains after a failure depends on its kind: reported errors
        // empty the root, while an exception that leaves at once keeps what was there.
        TEST_F(LoaderTest, IncludesFailuresAndWhatTheyLeave)
        {
            // An error in an included file fails the including load, inside the including file's error.
            Use({{L"main.ui", Utf16Text(L"include \"bad.ui\"\n<DEFINITIONS>\nbegin Frame id = A; end")},
                 {L"bad.ui", Utf16Text(L"<DEFINITIONS>\nconst $a = ;")}});
            // Placed by hand so that the check after the failed load can tell an emptied root from
            // one that received nothing.
            root.children.Append(new Frame());
            try
            {
                root.LoadLayout(L"main.ui");
                ADD_FAILURE() << "no error";
            }
            catch (const std::runtime_error& e)
            {
                // The position is that of the file name in the include line, column 9. The inner
                // text keeps its own line break and the outer error adds one, which gives the two
                // at the end.
                EXPECT_EQ(std::string(e.what()), "main.ui(1, 9): error: bad.ui(2, 12): error: invalid ConstantDefinition\n\n");
            }
            EXPECT_TRUE(root.children.Empty()) << "children from before the load go too";

            // A missing include leaves at once: what was inserted stays.
            Use({{L"main.ui", Utf16Text(L"<DEFINITIONS>\nbegin Frame id = A; end\n")},
                 {L"second.ui", Utf16Text(L"include \"missing.ui\"\n<DEFINITIONS>\nbegin Frame id = B; end")}});
            root.LoadLayout(L"main.ui");
            // The exception comes out as FileNotFound and is not turned into an error text with a
            // position. B is not reached, since the include stands before it, and A from the load
            // before stays.
            EXPECT_THROW(root.LoadLayout(L"second.ui"), File::FileNotFound);
            ASSERT_EQ(root.children.Size(), 1u);
            EXPECT_EQ(root.children[0]->GetName(), L"A");
            // The same exception when the top file itself is not in the pack.
            EXPECT_THROW(root.LoadLayout(L"missing.ui"), File::FileNotFound);

            // A scanner that refuses its byte-order mark: thrown at the top, reported for an include.
            Use({{L"mark.ui", Utf16Text(L"\x00EFx\n<DEFINITIONS>")},
                 {L"inc.ui", Utf16Text(L"include \"mark.ui\"\n<DEFINITIONS>\nbegin Frame id = C; end")}});
            try
            {
                root.LoadLayout(L"mark.ui");
                ADD_FAILURE() << "no error";
            }
            catch (const std::runtime_error& e)
            {
                // No file name and no position, because the failure comes before parsing starts.
                EXPECT_EQ(std::string(e.what()), "Failed to initialise scanner.");
            }
            // A, loaded earlier, is still there: this failure leaves before the step that empties
            // the root.
            EXPECT_EQ(root.children.Size(), 1u);
            try
            {
                root.LoadLayout(L"inc.ui");
                ADD_FAILURE() << "no error";
            }
            catch (const std::runtime_error& e)
            {
                // Inside an include the same failure becomes an ordinary error at the include
                // line. It ends in one line break, not two, because the inner text has none of its
                // own.
                EXPECT_EQ(std::string(e.what()), "inc.ui(1, 9): error: Failed to initialise scanner.\n");
            }
            // As a reported error it also removes A, which the failure at the top had left alone.
            EXPECT_TRUE(root.children.Empty());
        }

        TEST_F(LoaderTest, IncludingItselfReadsOnceAndPathsAreNormalised)
        {
            // Letters become lower case, and a run of slashes of either kind becomes one forward
            // slash, so different spellings of one path give the same text.
            EXPECT_EQ(Loader::Parser::NormalisePath(L"Metadata\\\\UI//InGame\\/A.ui"), L"metadata/ui/ingame/a.ui");
            // b.ui includes both the file that is including it and itself. Both have already been
            // started, so both lines are passed over and the load comes to an end.
            Use({{L"a.ui", Utf16Text(L"include \"b.ui\"\n<DEFINITIONS>\nbegin Frame id = A; end")},
                 {L"b.ui", Utf16Text(L"include \"a.ui\"\ninclude \"b.ui\"\n<DEFINITIONS>\nbegin Frame id = B; end")}});
            root.LoadLayout(L"a.ui");
            ASSERT_EQ(root.children.Size(), 2u);
            // B comes first because the included file is read completely before the definitions of
            // the file that includes it.
            EXPECT_EQ(root.children[0]->GetName(), L"B");
            EXPECT_EQ(root.children[1]->GetName(), L"A");
        }

        // Constants are kept by kind, and a name is found just through the lookup of the kind it
        // was defined with. This runs over the name lists in StyleNames, so a name added there is
        // covered without a change here.
        TEST_F(LoaderTest, TheNamesTheCodeReadsAreFoundOnlyWithTheirKind)
        {
            // Every name once with its own kind, then (after clearing) with a kind of another table.
            const auto layout = [](bool ownKind) {
                std::wstring text = L"<DEFINITIONS>\n";
                const auto define = [&](const wchar_t* name, const wchar_t* own, const wchar_t* other) {
                    text += L"const " + std::wstring(name) + L" = " + (ownKind ? own : other) + L";\n";
                };
                for (const wchar_t* name : StyleNames::kStrings)
                    define(name, L"\"Serif\"", L"7");
                for (const wchar_t* name : StyleNames::kColours)
                    define(name, L"rgb(1, 2, 3)", L"\"red\"");
                for (const wchar_t* name : StyleNames::kNumbers)
                    define(name, L"12.5", L"point(1, 2)");
                for (const wchar_t* name : StyleNames::kPoints)
                    define(name, L"point(3, 4)", L"size(3, 4)");
                return text;
            };
            for (const bool ownKind : {true, false})
            {
                // Without this the second pass would still find the constants of the first and the
                // checks for "not found" would fail.
                ClearStyleTables();
                Use({{L"s.ui", Utf16Text(layout(ownKind))}});
                root.LoadLayout(L"s.ui");
                for (const wchar_t* name : StyleNames::kStrings)
                    EXPECT_EQ(FindStyleString(name).first, ownKind) << Utility::ToNarrowString(name);
                // A colour that is not found gives false together with 0, so both halves of the
                // pair are compared.
                for (const wchar_t* name : StyleNames::kColours)
                    EXPECT_EQ(FindStyleColour(name), (std::pair<bool, std::uint32_t>{ownKind, ownKind ? 0xFF010203u : 0u}))
                        << Utility::ToNarrowString(name);
                // The number 12.5 is read as the integer 12. The cast is needed because the
                // conditional yields an int, and braces do not allow narrowing that to 16 bits.
                for (const wchar_t* name : StyleNames::kNumbers)
                    EXPECT_EQ(FindStyleInteger(name), (std::pair<bool, std::int16_t>{ownKind, std::int16_t(ownKind ? 12 : 0)}))
                        << Utility::ToNarrowString(name);
                for (const wchar_t* name : StyleNames::kPoints)
                    EXPECT_EQ(FindStylePointNode(name) != nullptr, ownKind) << Utility::ToNarrowString(name);
            }
        }

        // A parser that calls itself for each sign or bracket uses stack for each level, so 100000
        // levels could end the program. The test passes if the load comes back with an error text
        // instead.
        TEST_F(LoaderTest, DeepNestingIsRefusedNotOverflowed)
        {
            // Two separate forms of nesting: a chain of minus signs in $a and a chain of opening
            // brackets in $b, which are not closed.
            const std::wstring deep = L"<DEFINITIONS>\nconst $a = " + std::wstring(100000, L'-') + L"1;\n" +
                                      L"const $b = " + std::wstring(100000, L'(') + L"1;";
            const std::string errors = Errors(deep);
            // Searches for the text and does not compare the whole, so the depth at which the
            // parser gives up may change without touching this test. If the load succeeded, Errors
            // would return an empty text and the search would fail.
            EXPECT_NE(errors.find("invalid Factor"), std::string::npos) << errors;
        }
    }
}
