/*
 * Checks how a client Render component turns a Positioned object's rotation, height, scale and
 * mirror flag into what is drawn and what can be selected. Most tests make an object in a
 * ClientObjectsTest::World, change its Positioned or Render fields and then pick one of two ways
 * forward. OnPositionChanged takes over the new placement at once, while UpdateFrame moves towards
 * it by the seconds passed. Results are read from the component's own fields, from
 * ComputeTransform, or from the matrix that a frame hands to the AnimatedRender of the current
 * animated object. Later tests cover selection bounds, animation events and label text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "animation/animated_object_register.h"
#include "animation/client/animated_render.h"
#include "animation/effects/client_components.h"
#include "client_objects_world.h"
#include "game/client/doodad_disturbances.h"
#include "renderer/matrix_maths.h"

namespace
{
    // Every test gets its own world, so objects and files added by one test are not seen by the
    // next.
    class RenderTest : public ::testing::Test
    {
    protected:
        // Builds a type whose client part is a Render block with the given parameters spliced in,
        // then places the object at cell (20, 20). An empty string leaves Render at its defaults.
        Game::GameObject& MakeLamp(const std::wstring& renderParameters)
        {
            // The running number gives each lamp its own metadata path, so one test can make
            // several with different Render parameters.
            const std::wstring path = L"Metadata/Lamp" + std::to_wstring(made++);
            Game::GameObject& lamp = w.MakeClient(path, L"Positioned { }\nAnimated { }", L"Render { " + renderParameters + L" }");
            lamp.GetPositioned().PlaceAtCell(0, {20, 20});
            return lamp;
        }

        ClientObjectsTest::World w;
        int made = 0;
    };

    // Going from 0.1 up to 6.2 would be 6.1 rad, more than half a circle, so the turn must run
    // backwards through zero instead.
    TEST_F(RenderTest, TurnsTheShortWayAtConstantSpeed)
    {
        Game::GameObject& lamp = MakeLamp(L"");
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
        lamp.GetPositioned().SetRotation(0.1f);
        // Takes 0.1 over as the starting facing without a turn. The next rotation is set without
        // this call, which leaves the way there to UpdateFrame.
        render.OnPositionChanged();
        lamp.GetPositioned().SetRotation(6.2f);
        // The short way is -0.183 rad, at 5 x 0.183 rad/s: 0.2 s.
        render.UpdateFrame(0.1f);
        // The speed is a magnitude, five times the gap at the start of the turn: 5 x 0.1832 =
        // 0.916 rad/s. It stays fixed while the gap shrinks, which is why the whole turn ends
        // after 0.2 s.
        EXPECT_NEAR(render.turnSpeed, 5.0f * (2.0f * std::numbers::pi_v<float> - 6.1f), 1e-4f);
        EXPECT_NEAR(render.facing, 0.1f - 0.0916f, 1e-3f);
        // After 0.19 s the turn has covered 0.174 rad: 0.1 - 0.174 = -0.074, which wraps to 6.209.
        // That is just short of the target, seen from above.
        render.UpdateFrame(0.09f);
        EXPECT_GT(render.facing, 6.2f);
        render.UpdateFrame(0.01f);
        EXPECT_NEAR(render.facing, 6.2f, 1e-4f);
        // Once there it stays; facing is always kept in [0, 2 pi).
        render.UpdateFrame(1.0f);
        EXPECT_NEAR(render.facing, 6.2f, 1e-4f);

        // A negative rotation is also wrapped when it is taken over directly: -0.5 becomes about
        // 5.783.
        lamp.GetPositioned().SetRotation(-0.5f);
        render.OnPositionChanged();
        EXPECT_NEAR(render.facing, 2.0f * std::numbers::pi_v<float> - 0.5f, 1e-5f);
    }

    // The model starts at 100 - 5 = 95 and has to reach 40 - 5 = 35, a way of 60. In 1/36 s it
    // covers half of that, 95 - 30 = 65, and in 1/18 s all of it. A full second must not carry it
    // past 35, and with dampening off the first frame jumps there.
    TEST_F(RenderTest, DampenedHeightFollowsTheGround)
    {
        struct Case
        {
            const wchar_t* parameters;
            float seconds;
            float expected;
        };
        // From height 100 the ground moves to 40; "height_offset" 5 raises the model (heights grow downwards).
        const Case cases[] = {
            {L"height_offset = 5", 1.0f / 18.0f, 35.0f},
            {L"height_offset = 5", 1.0f / 36.0f, 65.0f},
            {L"height_offset = 5 dampen_height = false", 1.0f / 36.0f, 35.0f},
            {L"height_offset = 5", 1.0f, 35.0f},
        };
        for (const Case& c : cases)
        {
            Game::GameObject& lamp = MakeLamp(c.parameters);
            Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
            lamp.GetPositioned().SetExplicitHeight(100.0f, 0);
            // Puts the model at the first height without dampening, so each case starts from the
            // same 95.
            render.OnPositionChanged();
            EXPECT_FLOAT_EQ(render.renderHeight, 95.0f);
            lamp.GetPositioned().SetExplicitHeight(40.0f, 0);
            render.UpdateFrame(c.seconds);
            EXPECT_NEAR(render.renderHeight, c.expected, 1e-4f) << c.seconds;
            // Heights grow downwards, so subtracting the half extent puts the centre above the
            // model's base. The box has to follow the dampened height, not the ground.
            EXPECT_NEAR(render.selectionCentre[2], c.expected - render.selectionHalfExtents[2], 1e-4f);
        }
    }

    TEST_F(RenderTest, WorldMatrixIsScaleThenRotationThenTranslationWithMirror)
    {
        // Dampening is off so that the height set below enters the matrix directly, without frames
        // to approach it.
        Game::GameObject& lamp = MakeLamp(L"dampen_height = false");
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
        Game::Components::Positioned& positioned = lamp.GetPositioned();
        positioned.SetRotation(0.5f);
        positioned.SetExplicitHeight(-30.0f, 0);
        positioned.scale = 2.0f;
        // This factor is for the model's x alone and multiplies the object's scale: 2 x 1.5 = 3
        // along x, while z keeps the plain 2 checked below.
        render.xScale = 1.5f;
        render.OnPositionChanged();
        const Utility::FloatPoint at = positioned.GetWorldPoint();
        // Computes the matrix anew on each call, so the flag and field changes below take effect
        // without another frame.
        const auto transformed = [&](const Renderer::Vector3& v) { return Renderer::TransformCoord(v, render.ComputeTransform()); };
        const float c = std::cos(0.5f), s = std::sin(0.5f);

        // x is scaled by 3, turned by the facing, then moved to the object's place and height.
        Renderer::Vector3 p = transformed({1.0f, 0.0f, 0.0f});
        EXPECT_NEAR(p[0], at.x + 3.0f * c, 1e-3f);
        EXPECT_NEAR(p[1], at.y + 3.0f * s, 1e-3f);
        EXPECT_NEAR(p[2], -30.0f, 1e-3f);
        p = transformed({0.0f, 0.0f, 1.0f});
        EXPECT_NEAR(p[2], -30.0f + 2.0f, 1e-3f);

        // Mirroring negates the model's x before the facing turns it: (1, 0, 0) becomes (-3, 0,
        // 0), so both the x and the y offset change sign.
        positioned.SetFlag(Game::Components::Positioned::Mirrored, true);
        p = transformed({1.0f, 0.0f, 0.0f});
        EXPECT_NEAR(p[0], at.x - 3.0f * c, 1e-3f);
        EXPECT_NEAR(p[1], at.y - 3.0f * s, 1e-3f);

        // A tilt pitches about x before the facing turns the model.
        positioned.SetFlag(Game::Components::Positioned::Mirrored, false);
        render.xScale = 1.0f;
        positioned.scale = 1.0f;
        // A quarter pitch takes y to z, and the facing, which turns about z, then leaves it alone.
        // In the opposite order the facing of 0.5 would first give y an x part of -sin(0.5) =
        // -0.479, which the pitch would keep.
        render.tilt = std::numbers::pi_v<float> / 2.0f;
        p = transformed({0.0f, 1.0f, 0.0f});
        EXPECT_NEAR(p[0] - at.x, 0.0f, 1e-3f);
        EXPECT_NEAR(p[2], -30.0f + 1.0f, 1e-3f);

        // A quaternion replaces the facing: a quarter turn about z maps x to y.
        render.tilt = 0.0f;
        render.useQuaternion = true;
        // Components are in the order x, y, z, w and hold the half angle, so pi/4 here makes a
        // quarter turn. The rotation of 0.5 is still set. If it were added, the y offset would be
        // cos(0.5) = 0.878 rather than 1.
        render.quaternion = {0.0f, 0.0f, std::sin(std::numbers::pi_v<float> / 4.0f), std::cos(std::numbers::pi_v<float> / 4.0f)};
        p = transformed({1.0f, 0.0f, 0.0f});
        EXPECT_NEAR(p[0] - at.x, 0.0f, 1e-3f);
        EXPECT_NEAR(p[1] - at.y, 1.0f, 1e-3f);
    }

    // Render must look up the animated object's AnimatedRender anew instead of holding on to the
    // one it met first, because SetAnimatedObject may replace it at any time.
    TEST_F(RenderTest, EachFramePlacesTheAnimatedObjectItHoldsNowAfterItWasSwapped)
    {
        // The .aoc file below names AnimatedRender, so the client components have to be registered
        // before the type is loaded.
        Animation::Components::InstallClientComponents(
            static_cast<Animation::ClientComponentRegistry&>(*Animation::GetAnimatedObjectRegister()->clientKind.registry));
        const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
        w.env.AddFile(L"Art/Shown.ao", head);
        w.env.AddFile(L"Art/Shown.aoc", head + L"AnimatedRender { }\r\n");
        const Animation::AnimatedObjectTypeHandle shown = Animation::GetAnimatedObjectType(L"Art/Shown.ao");
        Game::GameObject& lamp = MakeLamp(L"dampen_height = false");
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
        Game::Components::Animated& animated = *lamp.GetComponent<Game::Components::Animated>("Animated");
        // Before an animated object is set there is nothing to place, and the frame that follows
        // must cope with that.
        EXPECT_EQ(render.GetAnimatedRender(), nullptr);
        render.UpdateFrame(0.1f);
        for (const float facing : {0.5f, 2.0f, 4.0f})
        {
            // Each new object is built before the one it replaces goes.
            animated.SetAnimatedObject(shown, true);
            Animation::Components::AnimatedRender* drawn = animated.GetAnimatedObject()->GetComponent<Animation::Components::AnimatedRender>();
            ASSERT_NE(drawn, nullptr);
            // The previous object was still alive when this one was built, so their addresses
            // differ and a pointer kept from the last pass would fail here.
            EXPECT_EQ(render.GetAnimatedRender(), drawn) << facing;
            lamp.GetPositioned().SetRotation(facing);
            render.OnPositionChanged();
            // Set after OnPositionChanged, so it is the frame that has to bring the height into
            // the matrix. Each pass uses another height (-5, -20, -40), so a matrix from an
            // earlier pass cannot match.
            lamp.GetPositioned().SetExplicitHeight(-10.0f * facing, 0);
            render.UpdateFrame(0.1f);
            EXPECT_EQ(drawn->GetTransform(), render.ComputeTransform()) << facing;
            // Element 14 is the z translation, as the matrix keeps its translation in the last
            // row.
            EXPECT_NEAR(drawn->GetTransform()[14], -10.0f * facing, 1e-4f);
        }
    }

    // A frame leaves the drawn matrix alone while nothing it is made of changed: each input alone
    // must still move it, and a new animated object must be placed even when nothing changed.
    TEST_F(RenderTest, AFramePlacesTheObjectAgainWhenAnyInputOfItsMatrixChanged)
    {
        Animation::Components::InstallClientComponents(
            static_cast<Animation::ClientComponentRegistry&>(*Animation::GetAnimatedObjectRegister()->clientKind.registry));
        const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
        w.env.AddFile(L"Art/Placed.ao", head);
        w.env.AddFile(L"Art/Placed.aoc", head + L"AnimatedRender { }\r\n");
        const Animation::AnimatedObjectTypeHandle placed = Animation::GetAnimatedObjectType(L"Art/Placed.ao");
        Game::GameObject& lamp = MakeLamp(L"dampen_height = false");
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
        Game::Components::Animated& animated = *lamp.GetComponent<Game::Components::Animated>("Animated");
        Game::Components::Positioned& positioned = lamp.GetPositioned();
        animated.SetAnimatedObject(placed, true);
        positioned.SetRotation(0.5f);
        render.OnPositionChanged();

        using Change = void (*)(Game::Components::Render&, Game::Components::Positioned&);
        // Each entry changes one input, and the changes add up: the loop does not reset them. The
        // order matters where an entry undoes an earlier one, as "quaternion off" needs the
        // quaternion switched on before it.
        const std::pair<const char*, Change> changes[] = {
            {"x scale", [](Game::Components::Render& r, Game::Components::Positioned&) { r.xScale = 1.25f; }},
            {"y scale", [](Game::Components::Render& r, Game::Components::Positioned&) { r.yScale = 0.75f; }},
            {"tilt", [](Game::Components::Render& r, Game::Components::Positioned&) { r.tilt = 0.3f; }},
            {"lift", [](Game::Components::Render& r, Game::Components::Positioned&) { r.liftOffset = 12.0f; }},
            {"quaternion", [](Game::Components::Render& r, Game::Components::Positioned&) {
                 r.useQuaternion = true;
                 // Of unit length (0.36 + 0.64 = 1), this turns by about 1.287 rad around z, which
                 // differs from the facing of 0.5, so switching it on and off both change the
                 // matrix.
                 r.quaternion = {0.0f, 0.0f, 0.6f, 0.8f};
             }},
            {"quaternion off", [](Game::Components::Render& r, Game::Components::Positioned&) { r.useQuaternion = false; }},
            {"object scale", [](Game::Components::Render&, Game::Components::Positioned& p) { p.scale = 1.5f; }},
            {"mirror", [](Game::Components::Render&, Game::Components::Positioned& p) { p.SetFlag(Game::Components::Positioned::Mirrored, true); }},
            {"ground", [](Game::Components::Render&, Game::Components::Positioned& p) { p.SetExplicitHeight(-25.0f, 0); }},
            {"cell", [](Game::Components::Render&, Game::Components::Positioned& p) { p.PlaceAtCell(0, {24, 21}); }},
            {"facing", [](Game::Components::Render&, Game::Components::Positioned& p) { p.SetRotation(2.0f); }},
        };
        for (const auto& [name, change] : changes)
        {
            Animation::Components::AnimatedRender* drawn = render.GetAnimatedRender();
            ASSERT_NE(drawn, nullptr);
            // Settle: a turn takes frames.
            for (int frame = 0; frame < 40; ++frame)
                render.UpdateFrame(0.1f);
            // A copy, since the frame below overwrites the matrix in the drawn object.
            const Renderer::Matrix4 before = drawn->GetTransform();
            // Makes sure the drawn matrix is up to date beforehand, so that a difference after the
            // change comes from that change and not from an unfinished turn.
            ASSERT_EQ(before, render.ComputeTransform()) << name;
            change(render, positioned);
            // For the "facing" entry one frame covers about half of the 0.2 s turn. The drawn
            // matrix must then match the facing reached so far, which is what ComputeTransform
            // uses.
            render.UpdateFrame(0.1f);
            EXPECT_NE(drawn->GetTransform(), before) << name;
            EXPECT_EQ(drawn->GetTransform(), render.ComputeTransform()) << name;
        }

        // The same inputs, another object: it starts at the identity and is placed by the next frame.
        for (int frame = 0; frame < 40; ++frame)
            render.UpdateFrame(0.1f);
        // Swaps in a second object of the same type while position, scale and facing stay settled.
        // A frame that compared just the inputs would skip it.
        animated.SetAnimatedObject(placed, true);
        Animation::Components::AnimatedRender* fresh = render.GetAnimatedRender();
        ASSERT_NE(fresh, nullptr);
        render.UpdateFrame(0.1f);
        EXPECT_EQ(fresh->GetTransform(), render.ComputeTransform());
        // Shows that the frame really wrote the matrix of the new object.
        EXPECT_NE(fresh->GetTransform(), Renderer::Identity());
    }

    // The override replaces the vertical half extent alone; the two horizontal ones still come
    // from the object's size.
    TEST_F(RenderTest, SelectionBoxFollowsSizeAndOverride)
    {
        Game::GameObject& lamp = MakeLamp(L"selection_height_override = 70.0");
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
        // The client world and the in-game state reach the component through its interface; it has
        // no box before the animated object gives its size.
        const auto* viewed = lamp.GetComponent<Animation::Components::RenderComponent>("Render");
        // Looking the component up by its interface type must give the same object, not a second
        // component.
        ASSERT_EQ(viewed, &render);
        std::array<float, 3> centre{}, half{};
        EXPECT_FALSE(viewed->GetBounds(centre, half));
        Game::Components::Animated& animated = *lamp.GetComponent<Game::Components::Animated>("Animated");
        // Setting the animated object is enough to work out the box: no frame or position change
        // follows before the extents are read.
        animated.SetAnimatedObject(w.heroObject, true);
        // Object size 1 (held as 0): (1 + 0.5) x 250 / 23.
        EXPECT_NEAR(render.selectionHalfExtents[0], 1.5f * 250.0f / 23.0f, 1e-4f);
        EXPECT_NEAR(render.selectionHalfExtents[1], 1.5f * 250.0f / 23.0f, 1e-4f);
        // The override is used as the half extent as it stands, not halved first.
        EXPECT_FLOAT_EQ(render.selectionHalfExtents[2], 70.0f);
        ASSERT_TRUE(viewed->GetBounds(centre, half));
        EXPECT_FLOAT_EQ(half[2], 70.0f);
    }
}

namespace
{
    // Keeps the points it is told about, in order, so the test can count and compare them.
    struct RecordedDisturbances : Game::DoodadDisturbances
    {
        std::vector<Utility::FloatPoint> points;
        void Disturb(Utility::FloatPoint world) override { points.push_back(world); }
    };

    TEST_F(RenderTest, SoundEventsStirTheDoodadsAtTheObject)
    {
        RecordedDisturbances disturbances;
        // Registers a pointer to a local object, so the registration must not outlast this test.
        Game::SetDoodadDisturbances(&disturbances);
        Game::GameObject& lamp = MakeLamp(L"");
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(lamp);
        Animation::AnimationEvent sound;
        sound.kind = 1;
        Animation::AnimationEvent other;
        other.kind = 0;
        // The event of kind 0 goes first. A single recorded point after both calls means that this
        // one was ignored and the event of kind 1 was not.
        render.OnAnimationEvent(other);
        render.OnAnimationEvent(sound);
        ASSERT_EQ(disturbances.points.size(), 1u);
        EXPECT_EQ(disturbances.points[0].x, lamp.GetPositioned().GetWorldPoint().x);
        EXPECT_EQ(disturbances.points[0].y, lamp.GetPositioned().GetWorldPoint().y);
        // Without a streamer nothing is told.
        Game::SetDoodadDisturbances(nullptr);
        render.OnAnimationEvent(sound);
        EXPECT_EQ(disturbances.points.size(), 1u);
    }
}

namespace
{
    // Both objects carry the same display_text. The Player component in the first one's type
    // overrides it, and the lamp, which has none, keeps the text from its parameters.
    TEST_F(RenderTest, APlayerIsLabelledWithItsClassName)
    {
        Game::GameObject& hero = w.MakeClient(L"Metadata/Labelled", L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPlayer { }",
                                              L"Render { display_text = \"Lamp\" }");
        EXPECT_EQ(ClientObjectsTest::World::RenderOf(hero).displayText, L"Player");
        Game::GameObject& lamp = MakeLamp(L"display_text = \"Lamp\"");
        EXPECT_EQ(ClientObjectsTest::World::RenderOf(lamp).displayText, L"Lamp");
    }
}
