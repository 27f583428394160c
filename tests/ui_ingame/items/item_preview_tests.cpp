// The item preview: its picture's size, background and sockets, stack count and mirror, the flask's
// two frames, the tooltip beside the picture with the flags its callers ask for, built when the
// preview is first shown; and the ground-item labels' descriptions, which are previews.
#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "items/sockets.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_preview.h"
#include "ui/ingame/items/item_tooltip.h"

namespace
{
    using ItemsTest::ModsRecord;
    using UI::Controls::ItemControls::CreateItemPreview;
    using UI::Controls::ItemControls::FlaskPicture;
    using UI::Controls::ItemControls::ItemPreview;
    using UI::Controls::ItemControls::SocketPicture;
    using UI::Controls::ItemControls::SocketsFrame;

    // Fixture for the preview tests. It registers the background images by cell size before a
    // preview exists, so the first test can compare a picture's background with the library's
    // entry for its item's size.
    struct PreviewTest : HudTest::GemHudFixture
    {
        PreviewTest()
        {
            DefineImage(L"Art/2DArt/UIImages/Items/Background2x3", 20, 30);
            DefineImage(L"Art/2DArt/UIImages/Items/Background1x1", 10, 10);
            DefineImage(L"Art/2DArt/UIImages/Items/Background1x3", 10, 30);
        }
        // The image library is reached through one shared accessor and outlives the test, so the
        // images defined here are cleared to keep them from the next test.
        ~PreviewTest() override { UI::ImageLibrary::Get().Clear(); }
        std::unique_ptr<Items::Item> Read(const ItemsTest::Bytes& record) { return ItemsTest::ReadItem(record.data); }
    };

    TEST_F(PreviewTest, PictureOnItsSizedBackgroundWithTheTooltipBeside)
    {
        auto body = Read(ItemsTest::BodyRecord(ModsRecord{}));
        std::unique_ptr<ItemPreview> preview(CreateItemPreview(session.get(), *body, true, false));
        const auto& picture = preview->GetPicture();
        EXPECT_EQ(picture.GetSize(), (UI::FloatSize{156.0f, 234.0f})) << "2 x 3 cells of 78";
        EXPECT_EQ(picture.GetBackground(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Items/Background2x3"));
        EXPECT_EQ(picture.GetBackgroundDisplayType(), UI::Controls::kBackgroundStretch);
        EXPECT_FALSE(picture.mouseEnabled);
        // The tooltip's x equals the picture's width, so it starts exactly where the two-cell
        // picture ends.
        EXPECT_FLOAT_EQ(preview->GetTooltip().GetPosition().x, 156.0f);
        // A cast to a pointer gives null when the type does not match, which shows that an armour
        // gets the ordinary picture and not the flask's.
        EXPECT_EQ(dynamic_cast<const FlaskPicture*>(&picture), nullptr);
        EXPECT_FALSE(picture.GetStackLabel().IsVisible()) << "a type that does not stack";
        EXPECT_FALSE(picture.IsMirrored());

        // Created hidden, it builds its tooltip when first shown, and wraps picture and tooltip.
        preview->SetVisible(false);
        // The preview is hidden before it goes on the screen; shown the other way round, it could
        // build its tooltip before the count of 0 is checked.
        Show(preview);
        preview->Update(0.0f, 0.0f);
        EXPECT_EQ(preview->GetTooltip().GetBuildCount(), 0u);
        preview->SetVisible(true);
        // Exactly one build: becoming visible triggers it, with no further update needed.
        EXPECT_EQ(preview->GetTooltip().GetBuildCount(), 1u);
        EXPECT_FLOAT_EQ(preview->GetWidth(), 156.0f + preview->GetTooltip().GetWidth());
        EXPECT_GE(preview->GetTooltip().GetWidth(), 432.0f);
    }

    TEST_F(PreviewTest, ThePictureShowsTheSocketsUndimmedAndWithoutTooltips)
    {
        auto body = items.Make(ItemsTest::kBody);
        auto* sockets = body->GetComponent<Items::Sockets>();
        // Three sockets get a colour, and the link groups below add up to the same three.
        sockets->colours[0] = 1;
        sockets->colours[1] = 2;
        sockets->colours[2] = 3;
        // Groups are runs of consecutive sockets: the 2 links sockets 0 and 1, and the 1 leaves
        // socket 2 alone.
        sockets->linkGroups = {2, 1};
        sockets->items[0] = items.Make(ItemsTest::kGem);
        std::unique_ptr<ItemPreview> preview(CreateItemPreview(session.get(), *body, true, false));
        const SocketsFrame& frame = preview->GetPicture().GetSocketsFrame();
        EXPECT_TRUE(frame.IsVisible());
        EXPECT_FALSE(frame.IsInteractive());
        const auto shown = frame.GetSockets();
        ASSERT_EQ(shown.size(), 3u);
        // The sockets run in a snake, one cell of 78 apart: left to right on the first row, then
        // the third directly under the second, not back at the left edge.
        const UI::FloatPoint at[] = {{0.0f, 0.0f}, {78.0f, 0.0f}, {78.0f, 78.0f}};
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(shown[i]->GetPosition(), at[i]) << i;
            EXPECT_FALSE(shown[i]->IsDimmed()) << i;
            // Socket 0 holds a gem, so for it this checks that a filled socket has no tooltip
            // either.
            EXPECT_EQ(shown[i]->GetGemTooltip(), nullptr) << i;
        }
        EXPECT_TRUE(shown[0]->HasGem());
        EXPECT_EQ(shown[0]->GetNeighbours(), (std::vector<SocketPicture*>{shown[1]})) << "groups 2 and 1";
        EXPECT_TRUE(shown[2]->GetNeighbours().empty());
        // Centred on the 156 x 234 picture.
        EXPECT_FLOAT_EQ(frame.GetPosition().x + frame.GetWidth() * 0.5f, 78.0f);
        EXPECT_FLOAT_EQ(frame.GetPosition().y + frame.GetHeight() * 0.5f, 117.0f);
    }

    TEST_F(PreviewTest, CallersChooseTheTooltipsFlags)
    {
        auto sword = Read(ItemsTest::SwordRecord(ModsRecord{}));
        // The two choices map to separate bits: playerEvaluated gives 4, hideCannotUse gives 8,
        // and both together give 4 + 8 = 12.
        const struct
        {
            bool playerEvaluated, hideCannotUse;
            std::int32_t flags;
        } cases[] = {{true, false, 4}, {false, true, 8}, {false, false, 0}, {true, true, 12}};
        for (const auto& c : cases)
        {
            std::unique_ptr<ItemPreview> preview(CreateItemPreview(session.get(), *sword, c.playerEvaluated, c.hideCannotUse));
            EXPECT_EQ(preview->GetTooltip().GetFlags(), c.flags);
            // The sword takes 1 x 3 cells of 78, and the picture's size stays the same whichever
            // flags are chosen.
            EXPECT_EQ(preview->GetPicture().GetSize(), (UI::FloatSize{78.0f, 234.0f}));
        }
    }

    TEST_F(PreviewTest, StackCountsAndMirroredArt)
    {
        // One is the edge case: the label depends on whether the type stacks, not on the count
        // being above one.
        auto one = Read(ItemsTest::ScrollRecord(1));
        std::unique_ptr<ItemPreview> preview(CreateItemPreview(session.get(), *one, true, false));
        const auto& label = preview->GetPicture().GetStackLabel();
        EXPECT_TRUE(label.IsVisible()) << "a stack of 1 of a type that stacks shows its count";
        EXPECT_EQ(label.GetText(), L"1");
        EXPECT_EQ(label.GetPosition().x, 8.0f);
        EXPECT_EQ(label.GetPosition().y, 0.0f);

        ModsRecord mirrored;
        mirrored.rarity = 3;
        mirrored.mirrored = 1;
        // The record is joined by hand as header, base, then mods; the reader takes the bytes in
        // sequence, so this order matters.
        auto ring = Read(ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord().data).raw(ItemsTest::Encode(mirrored).data));
        std::unique_ptr<ItemPreview> ringPreview(CreateItemPreview(session.get(), *ring, true, false));
        EXPECT_TRUE(ringPreview->GetPicture().IsMirrored());

        // The art is drawn flipped left to right: its left edge takes the texture's right.
        DefineImage(L"Art/test_art", 64, 32);
        const auto art = UI::ImageLibrary::Get().Find(L"Art/test_art");
        BeginDraws();
        // The last argument chooses the flip for each call, so one picture gives both quads: the
        // mirrored one first, then the plain one for comparison.
        ringPreview->GetPicture().DrawArt(Context(), art, {0.0f, 0.0f}, {78.0f, 78.0f}, true);
        ringPreview->GetPicture().DrawArt(Context(), art, {0.0f, 0.0f}, {78.0f, 78.0f}, false);
        EndDraws();
        std::vector<UI::SpriteVertex> vertices;
        // The vertices are joined in draw order, so the checks do not depend on whether the quads
        // came in one draw or two.
        for (const auto& draw : device.draws)
            vertices.insert(vertices.end(), draw.vertices.begin(), draw.vertices.end());
        // Two quads of two triangles make 2 x 2 x 3 = 12 vertices. This must be an ASSERT, because
        // the lambda below reads up to index 11.
        ASSERT_EQ(vertices.size(), 12u) << "two quads of two triangles";
        // Finds the leftmost of the six vertices starting at first and returns its u, the
        // horizontal texture coordinate at the quad's left edge.
        const auto uAtLeft = [&](std::size_t first) {
            float u = -1.0f, x = 1e9f;
            for (std::size_t i = first; i < first + 6; ++i)
                if (vertices[i].x < x)
                {
                    x = vertices[i].x;
                    u = vertices[i].u;
                }
            return u;
        };
        // Vertices 0 to 5 are the mirrored quad and 6 to 11 the plain one, so the larger u at the
        // left edge must belong to the first.
        EXPECT_GT(uAtLeft(0), uAtLeft(6)) << "mirrored starts at the art's right edge";
    }

    TEST_F(PreviewTest, AFlaskDrawsItsBackUnderItsFront)
    {
        auto flask = Read(ItemsTest::FlaskRecord(ModsRecord{}));
        {
            // This case has its own scope and comes before the style numbers are added, since
            // nothing later in the test takes them away again.
            std::unique_ptr<ItemPreview> preview(CreateItemPreview(session.get(), *flask, true, false));
            const auto* picture = dynamic_cast<const FlaskPicture*>(&preview->GetPicture());
            ASSERT_NE(picture, nullptr);
            EXPECT_FALSE(picture->HasFrames()) << "without the flask styles: the whole art, like any item";
        }
        UI::Controls::AddStyleNumber(L"$flask_width", 40.0f);
        UI::Controls::AddStyleNumber(L"$flask_bottom", 80.0f);
        std::unique_ptr<ItemPreview> preview(CreateItemPreview(session.get(), *flask, true, false));
        // Unlike the pointer cast above, a cast to a reference throws if the picture is not a
        // flask's, which fails the test.
        const auto& picture = dynamic_cast<const FlaskPicture&>(preview->GetPicture());
        ASSERT_TRUE(picture.HasFrames());
        EXPECT_EQ(picture.GetFront().right, 40);
        EXPECT_EQ(picture.GetFront().bottom, 80);
        // The back frame begins where the front ends and is equally wide: with a width of 40, the
        // front ends at 40 and the back covers 40 to 80.
        EXPECT_EQ(picture.GetBack().left, 40);
        EXPECT_EQ(picture.GetBack().right, 80);

        // At 120 x 80 the art holds three frames of 40 side by side, each as high as the
        // flask_bottom style.
        DefineImage(L"Art/test_flask", 120, 80);
        const auto art = UI::ImageLibrary::Get().Find(L"Art/test_flask");
        BeginDraws();
        // The reference is const but DrawArt is not, hence the cast; the preview itself was not
        // created const, so calling it is valid.
        const_cast<FlaskPicture&>(picture).DrawArt(Context(), art, {0.0f, 0.0f}, {78.0f, 156.0f}, false);
        EndDraws();
        std::vector<UI::SpriteVertex> vertices;
        for (const auto& draw : device.draws)
            vertices.insert(vertices.end(), draw.vertices.begin(), draw.vertices.end());
        ASSERT_EQ(vertices.size(), 12u) << "two quads: back and front, no liquid";
        // Returns the smallest u of a quad's six vertices, which tells the frame it shows. The
        // start value of 2 lies above the art's range of 0 to 1.
        const auto minU = [&](std::size_t first) {
            float u = 2.0f;
            for (std::size_t i = first; i < first + 6; ++i)
                u = std::min(u, vertices[i].u);
            return u;
        };
        // The back starts near u = 40 / 120, a third, and the front near 0. What is drawn first
        // lies underneath, so the larger value must come from the first quad.
        EXPECT_GT(minU(0), minU(6)) << "the back (second third of the art) first, then the front";
    }
}
