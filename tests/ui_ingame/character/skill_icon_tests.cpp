// The skill icon: its picture, the support squares it draws along its right edge, its click through
// the UI root's mouse capture, and the line intersection of the cooldown sweep.
#include <gtest/gtest.h>

#include <vector>

#include "hud_test_support.h"
#include "platform/input/window_messages.h"
#include "ui/image_library.h"
#include "ui/ingame/character/skill_icon.h"

namespace
{
    using UI::Controls::InGame::SkillIcon;
    using UI::Controls::InGame::SkillPtr;

    // Places one icon at 100, 200 and checks either what its overlay sends to the recording device
    // or how the UI root's capture answers mouse messages. Squares and letters are collected by
    // separate passes over the same overlay drawing, each between BeginDraws and EndDraws and
    // after a batch flush, and both are compared with one table of expected places. Expected
    // colours go through the device too, so the comparison does not depend on how it stores them.
    // The line intersection is plain arithmetic and is tested without the fixture.
    struct Square
    {
        float left, top, right, bottom;
        std::uint32_t colour;  // as the device received it
    };

    struct SkillIconTest : HudTest::HudFixture
    {
        // Records each capture and release the root asks of the window, in order, so tests can
        // check that they come in pairs.
        SkillIconTest()
        {
            ui->windowCapture = [this](bool capture) { windowCaptures.push_back(capture); };
        }
        // A test may already have removed and reset the icon, hence the check. Otherwise it must
        // leave the tree before the member is destroyed.
        ~SkillIconTest() override
        {
            if (icon)
                Top().children.Remove(icon.get());
        }
        // Assigning the new icon destroys the one before, so a caller placing several must first
        // take the old one out of the tree. The returned reference is good until the icon is
        // replaced or reset.
        SkillIcon& Place(const SkillPtr& skill, float size)
        {
            icon = std::make_unique<SkillIcon>(skill);
            icon->SetPosition(100.0f, 200.0f);
            icon->SetSizeXY(size, size);
            icon->mouseEnabled = true;
            Show(icon);
            return *icon;
        }
        // The filled rectangles (immediate four-point draws) the icon's overlay reaches the device with.
        std::vector<Square> DrawnSquares()
        {
            BeginDraws();
            // The overlay is drawn directly, so the icon's background picture is not among the
            // recorded draws. Drawing only fills the batch; without the flush the device would
            // have received nothing yet.
            icon->DrawOverlay(icon->GetDrawContext());
            UI::Renderer2D::Get().batch.Flush();
            std::vector<Square> squares;
            for (const auto& draw : device.draws)
                for (const auto& fill : draw.fills)
                {
                    if (fill.points.size() != 4)
                        continue;
                    // The bounds start inside out, so the first point replaces all four whatever
                    // its position. The first point's colour stands for the whole rectangle.
                    Square s{1e9f, 1e9f, -1e9f, -1e9f, fill.colours[0]};
                    for (const auto& p : fill.points)
                    {
                        s.left = std::min(s.left, p.x);
                        s.top = std::min(s.top, p.y);
                        s.right = std::max(s.right, p.x);
                        s.bottom = std::max(s.bottom, p.y);
                    }
                    squares.push_back(s);
                }
            EndDraws();
            return squares;
        }
        // What the device receives for a rectangle filled with a colour.
        std::uint32_t DeviceColour(std::uint32_t colour)
        {
            // Runs a recording of its own, so the expected colours are worked out before
            // DrawnSquares starts another one.
            BeginDraws();
            UI::DrawFilledRectangle(colour, {0.0f, 0.0f, 4.0f, 4.0f}, Context());
            UI::Renderer2D::Get().batch.Flush();
            // 0 means that no fill reached the device.
            const std::uint32_t received = device.draws.empty() || device.draws.back().fills.empty() ? 0 : device.draws.back().fills.back().colours[0];
            EndDraws();
            return received;
        }
        // White glyph quads (the letters) drawn by the overlay, as pixel centres.
        std::vector<UI::FloatPoint> LetterCentres()
        {
            BeginDraws();
            icon->DrawOverlay(icon->GetDrawContext());
            UI::Renderer2D::Get().batch.Flush();
            std::vector<UI::FloatPoint> centres;
            for (const auto& draw : device.draws)
                for (std::size_t i = 0; i + 6 <= draw.vertices.size(); i += 6)
                {
                    // Only the first vertex is tested, and it must be fully opaque white. Quads in
                    // another colour are passed over.
                    if (draw.vertices[i].colour != 0xFFFFFFFFu)
                        continue;
                    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
                    for (std::size_t j = i; j < i + 6; ++j)
                    {
                        l = std::min(l, draw.vertices[j].x);
                        t = std::min(t, draw.vertices[j].y);
                        r = std::max(r, draw.vertices[j].x);
                        b = std::max(b, draw.vertices[j].y);
                    }
                    // The middle of the quad's bounds, which does not depend on the order of its
                    // vertices.
                    centres.push_back({(l + r) * 0.5f, (t + b) * 0.5f});
                }
            EndDraws();
            return centres;
        }
        // The move brings the pointer to the point first, so a release elsewhere arrives with the
        // root already tracking the new position.
        void Mouse(std::uint32_t message, float x, float y)
        {
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, message, message == Platform::Message::kLeftButtonDown ? 1 : 0, at);
        }
        // Checks the sender too, so a click reported for another icon fails the test.
        void OnClicked(SkillIcon* clicked)
        {
            EXPECT_EQ(clicked, icon.get());
            ++clicks;
        }

        // The tree holds only a raw pointer to it, so it is removed from there before each reset.
        std::unique_ptr<SkillIcon> icon;
        std::vector<bool> windowCaptures;
        int clicks = 0;
    };

    TEST(SkillIconLines, IntersectLines)
    {
        struct Case
        {
            // One line runs through p and q, the other through r and t. An expected 0, 0 also
            // stands for no usable crossing.
            UI::FloatPoint p, q, r, t, expected;
        };
        // The points define endless lines, not segments: in the last case 15, 10 lies well outside
        // the stretch from 15, 0 to 15, 1. In the third case r and t are just 0.0001 apart, so the
        // cross product of the two directions is 4 * 0.0001 = 0.0004, small enough for the result
        // to be 0, 0.
        const Case cases[] = {
            {{0, 0}, {2, 2}, {0, 2}, {2, 0}, {1, 1}},
            {{0, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 0}},        // parallel
            {{0, 0}, {4, 0}, {1, 3}, {1, 3.0001f}, {0, 0}},  // too nearly parallel to trust
            {{3, 0}, {3, 5}, {0, 2}, {5, 2}, {3, 2}},        // vertical meets horizontal
            {{10, 10}, {20, 10}, {15, 0}, {15, 1}, {15, 10}},
        };
        for (const Case& c : cases)
        {
            const UI::FloatPoint got = UI::IntersectLines(c.p, c.q, c.r, c.t);
            EXPECT_NEAR(got.x, c.expected.x, 1e-4f) << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
            EXPECT_NEAR(got.y, c.expected.y, 1e-4f) << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
        }
    }

    TEST_F(SkillIconTest, SupportSquaresStackDownTheRightEdgeThenStartAColumnToTheLeft)
    {
        using namespace HudTest;
        // Places are relative to the icon's corner; the loop adds 100, 200 to get device
        // coordinates.
        struct Expected
        {
            float left, top;
            std::uint32_t colour;
        };
        struct Case
        {
            const char* what;
            float size;
            std::vector<std::uint32_t> supports;
            std::vector<Expected> squares;  // local units; colour 0: an invisible square (letter only)
        };
        const std::uint32_t red = 0x8CFF2E10u, green = 0x8C01D901u, blue = 0x8C5882FFu, white = 0x8CFFFFFFu;
        // A square's side is a quarter of the icon, so four fill a column. At 80 units the side is
        // 20: the column starts at 80 - 20 = 60, tops run 0, 20, 40, 60, and the fifth goes to 40,
        // 0. At 64 units the side is 16 and the columns are 48 and 32. In the second case two
        // supports are passed over, so green moves up to 20 directly below red.
        const Case cases[] = {
            {"five on 80 units", 80.0f, {kRedSupport, kGreenSupport, kBlueSupport, kWhiteSupport, kOddColourSupport},
             {{60, 0, red}, {60, 20, green}, {60, 40, blue}, {60, 60, white}, {40, 0, 0}}},
            {"an active-skill row and a row without a letter take no place", 80.0f, {kRedSupport, kSpellRow, kNoLetterSupport, kGreenSupport},
             {{60, 0, red}, {60, 20, green}}},
            {"a 64-unit minion icon", 64.0f, {kBlueSupport, kWhiteSupport, kRedSupport, kGreenSupport, kRedSupport}, {{48, 0, blue}, {48, 16, white}, {48, 32, red}, {48, 48, green}, {32, 0, red}}},
            {"a 96-unit chooser entry", 96.0f, {kGreenSupport}, {{72, 0, green}}},
            {"no supports", 80.0f, {}, {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const SkillPtr skill = MakeSkill(5, kSpellRow, {}, c.supports);
            SkillIcon& shown = Place(skill, c.size);
            // The letters are set in a font of the same size as the square's side, for example 20
            // on an 80-unit icon.
            EXPECT_EQ(shown.GetFont().GetSize(), static_cast<std::uint16_t>(c.size / 4)) << "squares and letters are a quarter of the icon";
            const float side = c.size / 4;
            std::vector<Square> expected;
            // Squares of colour 0 are left out here, so the first case expects four rectangles but
            // five letters.
            for (const Expected& e : c.squares)
                if (e.colour != 0)
                    expected.push_back({100 + e.left, 200 + e.top, 100 + e.left + side, 200 + e.top + side, DeviceColour(e.colour)});
            const std::vector<Square> drawn = DrawnSquares();
            // An ASSERT, since the loop below indexes both lists together. They are compared in
            // order, so the squares must also be drawn in the order of the supports.
            ASSERT_EQ(drawn.size(), expected.size());
            for (std::size_t i = 0; i < drawn.size(); ++i)
            {
                SCOPED_TRACE(i);
                // Edges may be off by up to one pixel, far less than the smallest side of 16, so a
                // square in the wrong place still fails.
                EXPECT_NEAR(drawn[i].left, expected[i].left, 1.0f);
                EXPECT_NEAR(drawn[i].top, expected[i].top, 1.0f);
                EXPECT_NEAR(drawn[i].right, expected[i].right, 1.0f);
                EXPECT_NEAR(drawn[i].bottom, expected[i].bottom, 1.0f);
                EXPECT_EQ(drawn[i].colour, expected[i].colour);
            }
            // Every square, a visible one or not, carries its letter centred in it.
            const std::vector<UI::FloatPoint> letters = LetterCentres();
            for (const Expected& e : c.squares)
            {
                const float l = 100 + e.left, t = 200 + e.top;
                const bool found = std::any_of(letters.begin(), letters.end(), [&](UI::FloatPoint p) {
                    // The letter must lie inside the square and, across, within a quarter of the
                    // side from its middle: for the square at 60 on 80 units, between 165 and 175.
                    // Its height is checked less strictly, as any place inside the square will do.
                    return p.x > l && p.x < l + side && p.y > t && p.y < t + side && std::fabs(p.x - (l + side / 2)) < side / 4;
                });
                EXPECT_TRUE(found) << "letter of the square at " << e.left << ", " << e.top;
            }
            EXPECT_EQ(letters.size(), c.squares.size()) << "one letter a square, nothing else in white";
            // Out of the tree before it is destroyed, and before Place makes the icon of the next
            // case.
            Top().children.Remove(icon.get());
            icon.reset();
        }
    }

    TEST_F(SkillIconTest, PictureFollowsSkillOrImageAndOutlivesTheSkill)
    {
        DefineImage(L"Art/2DArt/UIImages/Skills/MoveOnly", 64, 64);
        SkillPtr skill = MakeSkill(5, HudTest::kPercentRow, {}, {HudTest::kRedSupport});
        SkillIcon& shown = Place(skill, 80.0f);
        const auto picture = UI::ImageLibrary::Get().FindTextureImage(L"Art/skill.dds");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(shown.GetBackground(), picture) << "the active skill's icon, the whole texture";
        EXPECT_EQ(shown.GetBackgroundDisplayType(), UI::Controls::kBackgroundStretch);

        // A skill without an active skill shows nothing.
        shown.SetSkill(MakeSkill(6, HudTest::kRedSupport));
        EXPECT_EQ(shown.GetBackground(), nullptr);

        // An image instead of a skill: no squares, even from a skill shown before.
        shown.SetSkill(skill);
        // Shows that the skill does draw a square, so the empty result after SetImage comes from
        // the image and not from the skill.
        ASSERT_EQ(DrawnSquares().size(), 1u);
        shown.SetImage(L"Art/2DArt/UIImages/Skills/MoveOnly");
        EXPECT_EQ(shown.GetBackground(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Skills/MoveOnly"));
        EXPECT_NE(shown.GetBackground(), nullptr);
        EXPECT_EQ(shown.GetSkill(), nullptr);
        EXPECT_TRUE(DrawnSquares().empty());

        // The icon does not keep its skill: gone, it keeps the picture and draws no squares.
        shown.SetSkill(skill);
        // Drops the last owner. The icon itself does not keep the skill alive, so GetSkill gives
        // null from here on.
        skill.reset();
        EXPECT_EQ(shown.GetSkill(), nullptr);
        EXPECT_EQ(shown.GetBackground(), picture);
        EXPECT_TRUE(DrawnSquares().empty());
        EXPECT_TRUE(LetterCentres().empty());
    }

    TEST_F(SkillIconTest, ClickIsALeftPressAndReleaseInsideThroughTheCapture)
    {
        SkillPtr skill = MakeSkill(5, HudTest::kSpellRow);
        Place(skill, 80.0f);
        // In a TEST_F body this points to the class generated for the test. The cast to the
        // fixture makes the object's type match that of the member function.
        icon->Clicked.Subscribe(static_cast<SkillIconTest*>(this), &SkillIconTest::OnClicked);
        using Platform::Message::kLeftButtonDown;
        using Platform::Message::kLeftButtonUp;

        // The icon covers 100 to 180 across and 200 to 280 down, so this is its centre.
        Mouse(kLeftButtonDown, 140, 240);
        EXPECT_EQ(ui->GetCapturedControl(), icon.get());
        EXPECT_EQ(windowCaptures, std::vector<bool>{true}) << "the window takes the system capture";
        // Released 10 units away but still inside: a click does not need the same point for press
        // and release.
        Mouse(kLeftButtonUp, 150, 250);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);
        EXPECT_EQ(windowCaptures, (std::vector<bool>{true, false}));

        // Pressed inside, released outside: the capture ends, no click.
        Mouse(kLeftButtonDown, 110, 210);
        // 300 is past the right edge at 180. The release still reaches the icon through the
        // capture, which is how it can end it.
        Mouse(kLeftButtonUp, 300, 210);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);

        // The right button never captures nor clicks.
        windowCaptures.clear();
        // Sent directly because Mouse passes button state 1 for a left press and 0 for everything
        // else.
        const Platform::LParam at = Platform::MakePointParam(140, 240);
        ui->HandleWindowMessage(nullptr, Platform::Message::kRightButtonDown, 2, at);
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);
        ui->HandleWindowMessage(nullptr, Platform::Message::kRightButtonUp, 0, at);
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(windowCaptures.empty());

        // A skill gone since it was set still clicks.
        skill.reset();
        // The click reports the icon and not the skill, so it has no need of a living one.
        Mouse(kLeftButtonDown, 140, 240);
        Mouse(kLeftButtonUp, 141, 241);
        EXPECT_EQ(clicks, 2);
    }
}
