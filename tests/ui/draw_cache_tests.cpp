// Pictures, labels and frames drawn through the UI root keep what they drew, each and as whole
// subtrees, and submit it again while nothing it was made from changes: every input that changes
// what they draw, changed after a few frames, gives the vertices, textures and clips that a
// control built with that input from the start draws.
#include "control_fixture.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"

#include <functional>

using namespace UI;
using namespace UI::Controls;
using Standard::Frame;
using Standard::Label;
using Standard::Picture;

namespace
{
    // A panel holding a label with a background image, a picture and a coloured frame.
    struct Scene
    {
        Frame* panel = nullptr;
        Label* label = nullptr;
        Picture* picture = nullptr;
        Frame* box = nullptr;

        Scene(Element& top, const FontDescriptor& font)
        {
            panel = new Frame();
            panel->SetSizeXY(400, 300);
            panel->SetPosition(50, 40);
            top.children.Append(panel);
            label = new Label();
            panel->children.Append(label);
            label->SetFont(font);
            label->SetBackground(ImageLibrary::Get().Find(L"img32x16"));
            label->SetBackgroundDisplayType(kBackgroundStretch);
            label->SetText(L"Keep 12");
            label->SetPosition(10, 20);
            picture = new Picture();
            panel->children.Append(picture);
            picture->SetSource(L"img8", true);
            picture->SetPosition(200, 30);
            box = new Frame();
            panel->children.Append(box);
            box->SetSizeXY(60, 30);
            box->SetPosition(100, 150);
            box->SetBackgroundColour(0xC0306090u);
        }
    };

    // One batch vertex as drawn, with its draw's texture and clip.
    struct Drawn
    {
        const Platform::BaseTexture* texture;
        SpriteVertex vertex;
        bool scissorTest = false;
        Platform::Rect scissor;
    };
    bool operator==(const Drawn& a, const Drawn& b)
    {
        const SpriteVertex &x = a.vertex, &y = b.vertex;
        const Platform::Rect &p = a.scissor, &q = b.scissor;
        return a.texture == b.texture && x.x == y.x && x.y == y.y && x.untextured == y.untextured && x.u == y.u && x.v == y.v &&
               x.colour == y.colour && x.saturation == y.saturation && a.scissorTest == b.scissorTest &&
               (!a.scissorTest || (p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom));
    }

    class DrawCacheTest : public UITest::ControlTest
    {
    protected:
        std::vector<Drawn> DrawFrame(UIRoot& root)
        {
            device.draws.clear();
            EXPECT_EQ(device.BeginScene(), Platform::kOk);
            root.Update(16);
            root.Render();
            EXPECT_EQ(device.EndScene(), Platform::kOk);
            std::vector<Drawn> drawn;
            for (const UITest::RecordedDraw& draw : device.draws)
                for (const SpriteVertex& v : draw.vertices)
                    drawn.push_back({draw.texture, v, draw.scissorTest, draw.scissor});
            return drawn;
        }
        void LoseAndResetDevice()
        {
            Renderer2D& r = Renderer2D::Get();
            auto& manager = Resource::GetDeviceResourceManager();
            r.OnLostDevice();
            r.OnDestroyDevice();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            ASSERT_EQ(r.OnCreateDevice(device), Platform::kOk);
            ASSERT_EQ(r.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
        }
    };
}

TEST_F(DrawCacheTest, AChangedInputDrawsWhatAControlBuiltWithItDraws)
{
    struct Case
    {
        const char* name;
        std::function<void(Scene&)> change;
        // The change need not alter the vertices (a device loss makes new textures only).
        bool changesVertices = true;
        // Made in both scenes before their first frame.
        std::function<void(Scene&)> setup = [](Scene&) {};
    };
    const FontDescriptor bigger(L"DejaVu Sans", false, false, 1.0f, false, 22);
    const std::vector<Case> cases = {
        {"text", [](Scene& s) { s.label->SetText(L"Keep 11"); }},
        {"text colour", [](Scene& s) { s.label->SetForegroundColour(0xFFFF8000u); }},
        {"outline colour", [](Scene& s) { s.label->SetOutlineColour(0xFF000000u); }},
        {"glow colour", [](Scene& s) { s.label->SetGlowColour(0xFF20FF20u); }},
        {"font", [&](Scene& s) { s.label->SetFont(bigger); }},
        {"alignment in a fixed size",
         [](Scene& s) {
             s.label->SetAutoSize(false, false);
             s.label->SetSizeXY(150, 40);
             s.label->SetTextAlign(4);
         }},
        {"padding",
         [](Scene& s) {
             s.label->SetAutoSize(false, false);
             s.label->SetSizeXY(150, 40);
             s.label->SetPadding({9, 7, 0, 0});
         }},
        {"label position", [](Scene& s) { s.label->SetPosition(13, 25); }},
        {"an ancestor's position", [](Scene& s) { s.panel->SetPosition(70, 45); }},
        {"an ancestor's content offset", [](Scene& s) { s.panel->SetContentOffset({5, -3}); }},
        {"a child leaving its parent's content offset", [](Scene& s) { s.label->SetFollowsContentOffset(false); }, true,
         [](Scene& s) { s.panel->SetContentOffset({5, -3}); }},
        {"anchor", [](Scene& s) { s.picture->SetHorizontalAnchor(kAnchorInsideRight, 4.0f); }},
        {"visibility", [](Scene& s) { s.label->SetVisible(false); }},
        {"scale", [](Scene& s) { s.panel->SetScaleFactor(1.5f, true, true); }},
        {"an ancestor's opacity", [](Scene& s) { s.panel->SetOpacity(0.5f); }},
        {"an ancestor's brightness", [](Scene& s) { s.panel->SetBrightness(0.5f); }},
        {"an ancestor's saturation", [](Scene& s) { s.panel->SetSaturation(0.25f); }},
        {"an ancestor's clip", [](Scene& s) { s.panel->SetClipping(true); }, true, [](Scene& s) { s.panel->SetSizeXY(205, 300); }},
        {"an ancestor's own scale", [](Scene& s) { s.panel->SetScaleFactor(1.5f, false, false); }},
        {"drawing suppressed", [](Scene& s) { s.label->SetDrawSuppressed(true); }},
        {"child order", [](Scene& s) { s.panel->children.BringToFront(s.label); }, true,
         [](Scene& s) { s.label->SetPosition(100, 150); }},
        {"a child added",
         [](Scene& s) {
             auto* added = new Frame();
             s.panel->children.Append(added);
             added->SetSizeXY(20, 20);
             added->SetBackgroundColour(0xFF00FF00u);
         }},
        {"a child removed",
         [](Scene& s) {
             s.panel->children.Remove(s.box);
             s.box = nullptr;
         }},
        {"disabled (saturation)", [](Scene& s) { s.label->SetEnabled(false); }},
        {"picture image", [](Scene& s) { s.picture->SetSource(L"img32x16", true); }},
        {"picture size", [](Scene& s) { s.picture->SetSizeXY(20, 12); }},
        {"picture tint", [](Scene& s) { s.picture->SetTintColour(0xFF00FF00u); }},
        {"picture rotation", [](Scene& s) { s.picture->SetRotation(0.5f); }},
        {"picture pivot",
         [](Scene& s) {
             s.picture->SetRotation(0.5f);
             s.picture->SetPivotXY(4, 4);
         }},
        {"background image", [](Scene& s) { s.box->SetBackground(ImageLibrary::Get().Find(L"img8")); }},
        {"background colour", [](Scene& s) { s.box->SetBackgroundColour(0xFF102030u); }},
        {"pixel border", [](Scene& s) { s.box->SetPixelBorderColour(0xFFFFFFFFu); }},
        {"frame size", [](Scene& s) { s.box->SetSizeXY(80, 35); }},
        {"border images changed in place",
         [](Scene& s) {
             s.box->SetBorderImages({L"img8", L"img8", L"img8", L"img8", L"img8", L"img8", L"img8", L"img8"});
             s.box->GetBorderImages()->colour = 0xFF0000FFu;
         }},
    };
    // Held for the whole table, so that each case's two scenes draw from the same textures.
    const std::shared_ptr<Image> images[] = {ImageLibrary::Get().Find(L"img32x16"), ImageLibrary::Get().Find(L"img8")};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Drawn> kept, fresh, before;
        {
            Scene scene(Top(), font);
            c.setup(scene);
            DrawFrame(*ui);
            before = DrawFrame(*ui);
            const std::uint64_t replays = Batch().Replays();
            EXPECT_EQ(DrawFrame(*ui), before);
            EXPECT_EQ(Batch().Replays() - replays, 1u) << "an unchanged frame replays the root frame's whole subtree as one recording";
            c.change(scene);
            DrawFrame(*ui);
            // Set in place after the frame that drew the border: the frames after it show it.
            if (scene.box != nullptr && scene.box->GetBorderImages() != nullptr)
                scene.box->GetBorderImages()->colour = 0xFFFF0000u;
            // The second frame after the change: glyphs it added have made their atlas page
            // again by then, in both scenes alike.
            kept = DrawFrame(*ui);
        }
        {
            UIRoot other;
            Scene scene(other.GetRootControl(), font);
            c.setup(scene);
            c.change(scene);
            if (scene.box != nullptr && scene.box->GetBorderImages() != nullptr)
                scene.box->GetBorderImages()->colour = 0xFFFF0000u;
            DrawFrame(other);
            fresh = DrawFrame(other);
        }
        // Kept until now: the scenes share the fonts (and their atlases) the change made.
        Top().children.Clear();
        EXPECT_FALSE(kept.empty());
        EXPECT_NE(kept, before) << "the change shows";
        EXPECT_EQ(kept, fresh);
    }
}

// A lost device takes every texture and atlas away: what was kept is drawn afresh with the new
// ones.
TEST_F(DrawCacheTest, ADeviceLossDrawsAfreshWithTheNewTextures)
{
    Scene scene(Top(), font);
    DrawFrame(*ui);
    const std::vector<Drawn> before = DrawFrame(*ui);
    LoseAndResetDevice();
    const std::uint64_t replays = Batch().Replays();
    const std::vector<Drawn> after = DrawFrame(*ui);
    EXPECT_EQ(Batch().Replays(), replays);
    std::vector<Drawn> fresh;
    {
        UIRoot other;
        Scene again(other.GetRootControl(), font);
        fresh = DrawFrame(other);
    }
    EXPECT_EQ(after, fresh);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(DrawFrame(*ui), after);
    EXPECT_GT(Batch().Replays(), replays) << "kept again once drawn on the new device";
}

// A draw the batch cannot replay (a line, a clip, a font still loading) is drawn each frame.
TEST_F(DrawCacheTest, DrawsThatCannotBeReplayedAreDrawnEachFrame)
{
    Label* waiting = new Label();
    Top().children.Append(waiting);
    waiting->SetFont(FontDescriptor(L"No Such Face", false, false, 1.0f, false, 16));
    waiting->SetAutoSize(false, false);
    waiting->SetSizeXY(100, 20);
    waiting->SetText(L"later");
    DrawFrame(*ui);
    const std::uint64_t replays = Batch().Replays();
    DrawFrame(*ui);
    EXPECT_EQ(Batch().Replays(), replays) << "a text whose font has not loaded is not kept";

    BatchRecording recording;
    BeginDraws();
    Batch().SetTexture(ImageLibrary::Get().Find(L"img8")->texture->GetTexture());
    Batch().BeginRecording(recording);
    Batch().AddTriangle({0, 0}, {10, 0}, {0, 10});
    Batch().EndRecording();
    EXPECT_TRUE(Batch().CanReplay(recording));
    for (const auto& breaks : std::vector<std::function<void()>>{
             [&] { Batch().DrawLine(0, 0, 5, 5, 0xFFFFFFFFu); },
             [&] {
                 Batch().PushScissor({0, 0, 50, 50});
                 Batch().PopScissor();
             },
             [&] { Batch().Flush(); },
         })
    {
        Batch().BeginRecording(recording);
        Batch().AddTriangle({0, 0}, {10, 0}, {0, 10});
        breaks();
        Batch().EndRecording();
        EXPECT_FALSE(Batch().CanReplay(recording));
    }

    // A control colour set during a recording is kept in it: its replay leaves the batch in it.
    Batch().BeginRecording(recording);
    Batch().SetControlColour(0x80FFFFFFu);
    Batch().AddTriangle({0, 0}, {10, 0}, {0, 10});
    Batch().EndRecording();
    EXPECT_FALSE(Batch().CanReplay(recording)) << "begun in another colour";
    Batch().SetControlColour(0xFFFFFFFFu);
    ASSERT_TRUE(Batch().CanReplay(recording));
    Batch().Replay(recording);
    EXPECT_EQ(Batch().GetControlColour(), 0x80FFFFFFu);
    Batch().SetControlColour(0xFFFFFFFFu);
    EndDraws();
}

// The root's draw leaves out the topmost and the focused control, drawn on top after it: a kept
// subtree holding one does not show it in place once it becomes so, nor leave it out once it no
// longer is.
TEST_F(DrawCacheTest, AControlRaisedToTheTopOrFocusedLeavesTheKeptSubtreeItWasIn)
{
    struct Case
    {
        const char* name;
        std::function<void(UIRoot&, Scene&)> raise;
        std::function<void(UIRoot&)> lower;
    };
    const std::vector<Case> cases = {
        {"topmost", [](UIRoot& root, Scene& s) { root.topmost = s.label; }, [](UIRoot& root) { root.topmost = nullptr; }},
        {"focused",
         [](UIRoot& root, Scene& s) {
             s.label->acceptsFocus = true;
             root.SetFocus(s.label);
         },
         [](UIRoot& root) { root.ClearFocus(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built with it raised or not from the start, and kept alongside, so that all three draw
        // from the same atlases. The label lies under the picture: drawing it on top changes the
        // order of what overlaps.
        UIRoot plainRoot, raisedRoot;
        Scene plainScene(plainRoot.GetRootControl(), font), raisedScene(raisedRoot.GetRootControl(), font), scene(Top(), font);
        for (Scene* each : {&plainScene, &raisedScene, &scene})
            each->label->SetPosition(195, 25);
        c.raise(raisedRoot, raisedScene);
        for (UIRoot* root : {&plainRoot, &raisedRoot, ui.get()})
            DrawFrame(*root);
        const std::vector<Drawn> plain = DrawFrame(plainRoot), raised = DrawFrame(raisedRoot);
        ASSERT_NE(plain, raised);
        EXPECT_EQ(DrawFrame(*ui), plain);
        c.raise(*ui, scene);
        EXPECT_EQ(DrawFrame(*ui), raised);
        EXPECT_EQ(DrawFrame(*ui), raised);
        c.lower(*ui);
        EXPECT_EQ(DrawFrame(*ui), plain);
        EXPECT_EQ(DrawFrame(*ui), plain);
        Top().children.Clear();
    }
}
