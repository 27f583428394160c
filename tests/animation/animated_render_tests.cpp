/*
 * Runs AnimatedRender on a null device, checking draw calls, grid entries, lights and transforms
 * rather than pixels. A shared fixture writes small mesh files, registers object types that use
 * them and supplies one grid and one scene. A typical test makes an object, moves it or puts it in
 * the scene through its render, changes something, and then looks at the render's draw call lists
 * and the scene. The render stands between the object's other components and the scene, so a
 * change of mesh, effect, attachment or device has to show up in those lists. Objects must be gone
 * before the fixture collects resources and reports the device destroyed.
 */
#include "animation/client/animated_render.h"
#include "animation/client/bone_group_trail.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/components/attached_animated_object.h"
#include "animation_test_support.h"
#include "mesh_file_writers.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/render_queue.h"
#include "renderer/standard_chains.h"
#include "resource/exception.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Animation::Components;

namespace
{
    // A point light that files itself in no grid and gives the same influence for whatever box it
    // is asked about, so the tests can count a scene's lights without depending on light
    // placement.
    class TestLight final : public Renderer::Light
    {
    public:
        TestLight() : Light(kPoint, false, Renderer::PointLightChain()) {}
        void AttachToGrid(Renderer::SceneGrid&) override {}
        float Influence(const Renderer::BoundingBox&) const override { return 1.0f; }
    };

    // Answers each placed light with a fresh TestLight whatever its kind, and ignores updates, so
    // the number of lights in the scene equals the number the mesh file lists.
    struct LightMaker final : Renderer::MeshLightMaker
    {
        std::unique_ptr<Renderer::Light> Create(const Renderer::PlacedMeshLight&) override { return std::make_unique<TestLight>(); }
        void Update(Renderer::Light&, const Renderer::PlacedMeshLight&) override {}
    };

    // A quarter turn about z (row vectors) followed by a move.
    Renderer::Matrix4 TurnedAndMoved(float x, float y, float z)
    {
        // The first row sends x to +y and the second sends y to -x; the last row is the move. With
        // a move of (10, 20, 30) the point (1, 0, 0) lands on (10, 21, 30).
        return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    }

    // Members are destroyed in reverse order of declaration, so the scene and grid go before the
    // environment, the light maker and the device. A test's own objects are locals of its body and
    // are gone before TearDown runs.
    struct AnimatedRenderTest : testing::Test
    {
        AnimatedRenderTest()
        {
            // The client components have to be known to the registry before the types below name
            // them.
            InstallClientMeshComponents(env.clientKind->GetRegistry());
            // This registers the address of a fixture member in global state, so the destructor
            // has to clear it before the member dies.
            Renderer::SetMeshLightMaker(&maker);
            Resource::GetDeviceResourceManager().OnDeviceCreated(device);

            MeshFiles::FixedMeshFile ship;
            // No box is set here, so the ship has the writer's default one, which the tests see as
            // -1, -2, -3 to 1, 2, 3.
            ship.triangles = 2;
            ship.vertices = 3;
            ship.sections = {{L"hull", L"", 0}};
            ship.groups = {{L"mast", {{0, 0, 0}, {0, 0, 4}}}};
            // Two lights of different kinds; the tests that count the scene's lights expect 2
            // because of this line.
            ship.lights = {{0, 0xFFFFFF, {1, 0, 0}, {0, 0, 1}, 10, 0.1f, 0.2f, 0}, {1, 0xFF, {0, 1, 0}, {}, 5, 0, 0, 0}};
            files.Add(L"ship.fmt", ship.Write());
            MeshFiles::FixedMeshFile crate;
            crate.triangles = 1;
            crate.vertices = 3;
            crate.sections = {{L"box", L"", 0}};
            // A fixed mesh's box is written as a minimum and maximum for each axis in turn: x 10
            // to 11, y 20 to 22, z 30 to 33. The bounds the render returns list the three minimums
            // first.
            crate.box = {10, 11, 20, 22, 30, 33};
            files.Add(L"crate.fmt", crate.Write());

            // The first text holds the components common to both sides, the second the client's.
            // Only the ship has AttachedAnimatedObject, so it can be a parent, while a crate can
            // only be attached.
            env.AddTypes(L"Art/Ship", L"AttachedAnimatedObject { }",
                         L"AnimatedRender { }\r\nFixedMesh { fixed_mesh = " + Quoted(L"ship.fmt") + L" }\r\nBoneGroups { }\r\nLights { }\r\nBoneGroupTrail { }");
            env.AddTypes(L"Art/Crate", L"", L"AnimatedRender { }\r\nFixedMesh { fixed_mesh = " + Quoted(L"crate.fmt") + L" }");
            env.AddTypes(L"Art/Empty", L"", L"AnimatedRender { }");
        }
        ~AnimatedRenderTest() override { Renderer::SetMeshLightMaker(nullptr); }
        void TearDown() override
        {
            // Collects what the test's objects no longer use while the device still exists, and
            // only then reports the device as destroyed. The fixture's members, the device among
            // them, are still alive at this point.
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
        }

        std::wstring Quoted(const std::wstring& name) const { return L"\"" + files.Path(name) + L"\""; }
        std::shared_ptr<Animation::AnimatedObject> Make(const std::wstring& type)
        {
            return Animation::CreateAttachment(Animation::GetAnimatedObjectType(type));
        }
        // Counts the draw calls of both passes that are filed in this very grid. An outlined ship
        // gives 2, one for each pass; a render with no draw calls gives 0.
        static std::size_t FiledIn(const AnimatedRender& render, const Renderer::SceneGrid& grid)
        {
            std::size_t filed = 0;
            for (const auto* list : {&render.FirstPassDrawCalls(), &render.SecondPassDrawCalls()})
                for (const auto& drawCall : *list)
                    filed += drawCall->gridEntry.grid == &grid ? 1 : 0;
            return filed;
        }

        MeshTests::Files files;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        LightMaker maker;
        AnimationTest::Environment env;
        Renderer::SceneGrid grid{100.0f, -500.0f, -500.0f, 1000.0f, 1000.0f};
        Renderer::Scene scene;
    };
}

TEST_F(AnimatedRenderTest, EffectKeysChooseTheirPassAndBadValuesFail)
{
    // The registry hands out const types, but AnimatedRenderType wants an owner it may change,
    // hence the cast. The types built on it below are locals and are not registered.
    auto& owner = const_cast<Game::ObjectType&>(Animation::GetAnimatedObjectType(L"Art/Empty.ao")->GetObjectType());
    struct Case
    {
        const char* key;
        bool takes;
        bool secondPass;
    };
    // A key needs the prefix "Effect", and only the ending "SecondPass" selects the second pass.
    // So "EffectXSecondPass" is second pass, "EffectSecondPassX" falls back to the first, and
    // "SecondPass" without the prefix is refused.
    for (const Case& c : {Case{"EffectFirstPass", true, false}, Case{"EffectSecondPass", true, true}, Case{"Effect", true, false},
                          Case{"EffectXSecondPass", true, true}, Case{"SecondPass", false, false}, Case{"Effec", false, false},
                          Case{"EffectSecondPassX", true, false}})
    {
        SCOPED_TRACE(c.key);
        // A new type for each key, so the size of its effect list tells whether this key alone was
        // taken.
        AnimatedRenderType type(owner);
        EXPECT_EQ(type.SetString(c.key, L"NoLighting anything"), c.takes);
        ASSERT_EQ(type.Effects().size(), c.takes ? 1u : 0u);
        if (c.takes)
        {
            EXPECT_EQ(type.Effects().back().secondPass, c.secondPass);
        }
    }

    AnimatedRenderType type(owner);
    // Without a blank even a known kind fails; an unknown kind fails the same way.
    for (const wchar_t* value : {L"NoLighting", L"NoSuchEffect 1 2"})
    {
        // Caught by hand rather than with EXPECT_THROW because the message matters too: it must
        // repeat the whole value, arguments included.
        try
        {
            type.SetString("Effect", value);
            ADD_FAILURE() << "no failure for a bad value";
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_EQ(e.Message(), std::wstring(L"Could not construct effect with ") + value);
        }
    }
    // A failed value must leave nothing behind, which the empty text below confirms: with no
    // effects not even an empty block is written.
    EXPECT_TRUE(type.Effects().empty());

    std::wostringstream none;
    type.WriteAsText(none);
    EXPECT_EQ(none.str(), L"");
    type.SetString("EffectSecondPass", L"ForceAlpha x");
    type.SetString("Effect", L"NoLighting y");
    std::wostringstream text;
    type.WriteAsText(text);
    // Effects come out in the order they were set and under the full key, so "Effect" is written
    // as "EffectFirstPass". The kind and its blank remain, while the arguments "x" and "y" are not
    // written.
    EXPECT_EQ(text.str(), L"AnimatedRender\r\n{\r\n\tEffectSecondPass = \"ForceAlpha \"\r\n\tEffectFirstPass = \"NoLighting \"\r\n}\r\n");

    // The type's effects reach every object: first-pass ones on the draw calls, second-pass ones
    // bring the second pass.
    auto& ship = *const_cast<AnimatedRenderType*>(Animation::GetAnimatedObjectType(L"Art/Ship.ao")->GetComponentType<AnimatedRenderType>());
    // This changes the registered type itself, and the object is made from it afterwards.
    ship.SetString("EffectSecondPass", L"ForceAlpha x");
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    ASSERT_EQ(render->SecondPassEffects().size(), 1u);
    EXPECT_EQ(render->SecondPassDrawCalls().size(), 1u);
    // The draw call refers to the very effect list the render reports, not to an equal one.
    EXPECT_EQ(render->SecondPassDrawCalls()[0]->AttachedLists().back(), render->SecondPassEffects()[0]);
}

// Follows one draw call through several transforms. The cull and mirror values depend on whether
// the transform mirrors, and the grid entry must move along with the bounds.
TEST_F(AnimatedRenderTest, MirroredTransformsBoundsAndRefiling)
{
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    EXPECT_EQ(render->CullValue(), 3u);
    EXPECT_EQ(render->MirrorValue(), 1.0f);
    // The fixed mesh's box counts before the object is in a scene.
    EXPECT_EQ(render->LocalBounds(), (std::array<float, 6>{-1, -2, -3, 1, 2, 3}));

    render->AddToScene(&grid, &scene, nullptr);
    ASSERT_EQ(render->FirstPassDrawCalls().size(), 1u);
    EXPECT_TRUE(render->SecondPassDrawCalls().empty());
    // The reference stays in use across the transforms below, which must refile this draw call and
    // not replace it. It ends with RemoveFromScene.
    Renderer::DrawCall& drawCall = *render->FirstPassDrawCalls()[0];
    EXPECT_EQ(drawCall.gridEntry.grid, &grid);
    // Registering with a queue makes the refiling visible: a draw call put back twice would show
    // as a second item.
    Renderer::RenderQueue queue;
    drawCall.Register(queue);
    ASSERT_EQ(queue.Items().size(), 1u);

    // A turned object's bounds are its local box shifted, not turned.
    render->SetTransform(TurnedAndMoved(100, 50, 0));
    // The box -1, -2, -3 to 1, 2, 3 moved by (100, 50, 0) gives x 99 to 101 and y 48 to 52. Had it
    // been turned as well, x would run from 98 to 102 and y from 49 to 51.
    EXPECT_EQ(render->WorldBounds(), (std::array<float, 6>{99, 48, -3, 101, 52, 3}));
    EXPECT_EQ(drawCall.gridEntry.bounds.minX, 99.0f);
    EXPECT_EQ(drawCall.gridEntry.range, grid.RangeOf(drawCall.gridEntry.bounds)) << "refiled in the grid";
    EXPECT_EQ(render->CullValue(), 3u) << "a turn is no mirror";

    render->SetTransform(Renderer::Scaling(-1, 1, 1));
    EXPECT_EQ(render->CullValue(), 2u);
    EXPECT_EQ(render->MirrorValue(), -1.0f);
    // Goes from one mirrored transform to another and then to a plain one; the values must fit the
    // last transform, not the number of changes.
    render->SetTransform(Renderer::Scaling(-2, 1, 1));
    render->SetTransform(Renderer::Identity());
    EXPECT_EQ(render->CullValue(), 3u);
    EXPECT_EQ(render->MirrorValue(), 1.0f);
    // Taken out and put back: still filed exactly once and enabled.
    EXPECT_EQ(queue.Items().size(), 1u);
    EXPECT_EQ(drawCall.DisableCount(), 0);
    // Taken off the queue first, because leaving the scene drops the draw call that the queue
    // still refers to.
    drawCall.RemoveFromQueue(queue);

    render->RemoveFromScene();
    EXPECT_TRUE(render->FirstPassDrawCalls().empty());
    EXPECT_EQ(render->GetScene(), nullptr);
}

// An outline adds one effect to each pass. Second-pass draw calls exist only while that pass has
// an effect, so the test adds and removes effects and watches whether the calls are kept, dropped
// or made again.
TEST_F(AnimatedRenderTest, OutlineAndTheSecondPass)
{
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    render->SetOutline({1, 0, 0, 1});
    ASSERT_EQ(render->SecondPassDrawCalls().size(), 1u) << "the second pass comes with its first effect";
    EXPECT_EQ(FiledIn(*render, grid), 2u);
    // Kept only to compare addresses: the same pointer later means that the draw call was not
    // rebuilt.
    const Renderer::DrawCall* second = render->SecondPassDrawCalls()[0].get();
    render->SetOutline({0, 1, 0, 1});
    EXPECT_EQ(render->FirstPassEffects().size(), 1u);
    EXPECT_EQ(render->SecondPassEffects().size(), 1u);
    EXPECT_EQ(render->SecondPassDrawCalls()[0].get(), second) << "a second outline only recolours";
    EXPECT_EQ(render->GetOutlineEffect().colour.object.value, (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(render->FirstPassDrawCalls()[0]->AttachedLists().size(), 1u);

    // Another second-pass effect joins the calls; the pass goes with the last one.
    Renderer::DrawCallEffectList extra(Renderer::GetOutlinedChain());
    // The render refers to this list while it is added, and the list is a local that dies before
    // the object does, so it has to be removed again below. The flag selects the second pass.
    render->AddEffect(extra, true);
    EXPECT_EQ(render->SecondPassDrawCalls()[0].get(), second);
    // Takes the outline out of both passes. The second-pass call remains because the extra effect
    // still needs it, while the first-pass call has no list left.
    render->ClearOutline();
    ASSERT_EQ(render->SecondPassDrawCalls().size(), 1u);
    EXPECT_TRUE(render->FirstPassDrawCalls()[0]->AttachedLists().empty());
    render->RemoveEffect(extra, true);
    EXPECT_TRUE(render->SecondPassDrawCalls().empty());
    EXPECT_FALSE(render->Outlined());

    // Leaving the scene and coming back keeps the effects for the new draw calls.
    render->SetOutline({0, 0, 1, 1});
    render->RemoveFromScene();
    render->AddToScene(&grid, &scene, nullptr);
    EXPECT_EQ(render->SecondPassDrawCalls().size(), 1u);
    EXPECT_EQ(render->FirstPassDrawCalls()[0]->AttachedLists().size(), 1u);
}

// Covers renders with nothing to draw, whether the mesh is hidden or was never there, and changes
// made while the object is in its scene.
TEST_F(AnimatedRenderTest, HiddenMeshesEmptyObjectsAndChangesThroughTheRender)
{
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    // Hiding goes through the render: it leaves and re-enters with no draw call, same bounds.
    EXPECT_TRUE(object->GetComponent<FixedMesh>()->SetVisible(false));
    EXPECT_TRUE(render->FirstPassDrawCalls().empty());
    EXPECT_EQ(render->LocalBounds(), (std::array<float, 6>{-1, -2, -3, 1, 2, 3}));
    EXPECT_EQ(render->GetScene(), &scene) << "still in the scene";
    EXPECT_EQ(scene.Lights().size(), 2u) << "a hidden mesh still carries its lights";
    EXPECT_TRUE(object->GetComponent<FixedMesh>()->SetVisible(true));
    EXPECT_EQ(render->FirstPassDrawCalls().size(), 1u);

    // A failing change leaves the object in its scene.
    EXPECT_THROW(render->ApplyChange([] { throw std::runtime_error("change failed"); }), std::runtime_error);
    EXPECT_EQ(render->GetScene(), &scene);
    EXPECT_EQ(render->FirstPassDrawCalls().size(), 1u);

    auto empty = Make(L"Art/Empty.ao");
    auto* nothing = empty->GetComponent<AnimatedRender>();
    nothing->SetTransform(Renderer::Translation(5, 5, 5));
    nothing->AddToScene(&grid, &scene, nullptr);
    // With no mesh the local box is all zeros, so the world bounds shrink to the single point the
    // transform moves it to, (5, 5, 5).
    EXPECT_EQ(nothing->LocalBounds(), (std::array<float, 6>{}));
    EXPECT_EQ(nothing->WorldBounds(), (std::array<float, 6>{5, 5, 5, 5, 5, 5}));
    EXPECT_TRUE(nothing->FirstPassDrawCalls().empty());
}

TEST_F(AnimatedRenderTest, LightsComeAndGoWithTheScene)
{
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    render->AddToScene(&grid, &scene, nullptr);
    EXPECT_EQ(scene.Lights().size(), 2u) << "entering twice files the lights once";
    EXPECT_EQ(render->FirstPassDrawCalls().size(), 1u);
    EXPECT_EQ(object->GetComponent<Lights>()->GetLights().GetScene(), &scene);
    render->RemoveFromScene();
    EXPECT_TRUE(scene.Lights().empty());
    // The component has to let go of its lights too, not only the scene, or it would hold lights
    // for a scene it has left.
    EXPECT_TRUE(object->GetComponent<Lights>()->GetLights().Lights().empty());
}

// Attaches one child before the parent enters the scene and one after. The two differ in bone
// number and in whether they inherit effects, so each rule has a counterexample beside it.
TEST_F(AnimatedRenderTest, AttachedChildrenEnterAndLeaveWithTheParent)
{
    auto parent = Make(L"Art/Ship.ao");
    auto* render = parent->GetComponent<AnimatedRender>();
    auto* attachments = parent->GetComponent<AttachedAnimatedObject>();
    // The render listens to the attachment component; this is how Attach and Detach reach the
    // scene without a call to the render.
    ASSERT_EQ(attachments->GetListener(), render);
    render->SetTransform(TurnedAndMoved(10, 20, 30));

    // Attached before the parent enters: the child follows it in and out.
    auto early = Make(L"Art/Crate.ao");
    // Bone -1 means the parent's whole transform, turn included, and the null matrix adds no
    // offset. The last argument says whether the child takes over the parent's effects. The child
    // is placed at once, without waiting for an update.
    attachments->Attach(early, -1, nullptr, false, false);
    auto* earlyRender = early->GetComponent<AnimatedRender>();
    EXPECT_FALSE(earlyRender->InScene());
    EXPECT_EQ(earlyRender->GetTransform(), TurnedAndMoved(10, 20, 30));
    render->AddToScene(&grid, &scene, nullptr);
    EXPECT_EQ(earlyRender->GetScene(), &scene);
    EXPECT_EQ(FiledIn(*earlyRender, grid), 1u);

    // Attached while the parent is in: enters at once; bone -2 keeps the position, not the turn.
    auto late = Make(L"Art/Crate.ao");
    attachments->Attach(late, -2, nullptr, false, true);
    auto* lateRender = late->GetComponent<AnimatedRender>();
    EXPECT_EQ(lateRender->GetScene(), &scene);
    EXPECT_EQ(lateRender->GetTransform(), Renderer::Translation(10, 20, 30));
    render->SetOutline({1, 1, 1, 1});
    EXPECT_EQ(lateRender->FirstPassEffects().size(), 1u) << "inherits the parent's effects";
    EXPECT_EQ(lateRender->SecondPassDrawCalls().size(), 1u);
    EXPECT_TRUE(earlyRender->FirstPassEffects().empty()) << "does not inherit";

    // The parent moves its children each update.
    render->SetTransform(TurnedAndMoved(1, 2, 3));
    parent->Update(0.0f);
    EXPECT_EQ(lateRender->GetTransform(), Renderer::Translation(1, 2, 3));
    EXPECT_EQ(earlyRender->GetTransform(), TurnedAndMoved(1, 2, 3));

    attachments->Detach(late.get());
    EXPECT_FALSE(lateRender->InScene());
    EXPECT_TRUE(lateRender->FirstPassEffects().empty()) << "the inherited effects go with the detach";
    render->RemoveFromScene();
    EXPECT_FALSE(earlyRender->InScene());
    EXPECT_EQ(FiledIn(*earlyRender, grid), 0u);
}

// A frame places what is attached at that frame, as its record says then: the render keeps a copy
// of the records for the frame, which must follow every attach, detach and change of a record.
TEST_F(AnimatedRenderTest, AFramePlacesTheObjectsAttachedThenAsTheirRecordsSay)
{
    auto parent = Make(L"Art/Ship.ao");
    auto* render = parent->GetComponent<AnimatedRender>();
    auto* attachments = parent->GetComponent<AttachedAnimatedObject>();
    // One frame: the parent moves, then a zero-length update places its children. Only x differs
    // between frames, so a child's x tells in which frame it was last placed.
    const auto frame = [&](float x) {
        render->SetTransform(TurnedAndMoved(x, 2, 3));
        parent->Update(0.0f);
    };

    auto kept = Make(L"Art/Crate.ao");
    auto gone = Make(L"Art/Crate.ao");
    attachments->Attach(kept, -1, nullptr, false, false);
    attachments->Attach(gone, -1, nullptr, false, false);
    frame(1);
    EXPECT_EQ(kept->GetComponent<AnimatedRender>()->GetTransform(), TurnedAndMoved(1, 2, 3));

    // Detached (and destroyed): no longer placed.
    attachments->Detach(kept.get());
    attachments->Detach(gone.get());
    // Gives up the test's own reference after the detach, so a record left over in the render's
    // copy would refer to an object that no longer exists. The other crate is kept alive to show
    // that it stays at x = 1.
    gone.reset();
    frame(4);
    EXPECT_EQ(kept->GetComponent<AnimatedRender>()->GetTransform(), TurnedAndMoved(1, 2, 3));

    // A caller's matrix, then the record's own copy of it once the caller's changes.
    Renderer::Matrix4 lift = Renderer::Translation(0, 0, 5);
    auto lifted = Make(L"Art/Crate.ao");
    attachments->Attach(lifted, -1, &lift, false, false);
    frame(5);
    // The matrix lifts by 5 and the parent stands at z = 3, so the crate is at z = 8.
    EXPECT_EQ(lifted->GetComponent<AnimatedRender>()->GetTransform(), TurnedAndMoved(5, 2, 8));
    // From here the record holds its own matrix, so changing the caller's to 50 has no effect: z
    // stays 8 instead of becoming 53. The crate is still attached, as its x of 6 shows.
    attachments->DetachWhenAnimationFinishes(lifted);
    lift = Renderer::Translation(0, 0, 50);
    frame(6);
    EXPECT_EQ(lifted->GetComponent<AnimatedRender>()->GetTransform(), TurnedAndMoved(6, 2, 8));

    // Attached again over its record: the new bone and no matrix.
    attachments->Attach(lifted, -2, nullptr, false, false);
    frame(7);
    EXPECT_EQ(lifted->GetComponent<AnimatedRender>()->GetTransform(), Renderer::Translation(7, 2, 3));
}

// Only objects that can hold attachments have work in their update; a child that holds its own
// must still place them when its parent updates it.
TEST_F(AnimatedRenderTest, AnAttachedObjectPlacesItsOwnAttachmentsWhenItsParentUpdates)
{
    auto parent = Make(L"Art/Ship.ao");
    auto child = Make(L"Art/Ship.ao");
    auto grandchild = Make(L"Art/Crate.ao");
    parent->GetComponent<AttachedAnimatedObject>()->Attach(child, -1, nullptr, false, false);
    const Renderer::Matrix4 lift = Renderer::Translation(0, 0, 5);
    child->GetComponent<AttachedAnimatedObject>()->Attach(grandchild, -1, &lift, false, false);
    auto* grandchildRender = grandchild->GetComponent<AnimatedRender>();
    // A single update of the parent must reach two levels down, with the child placed before it
    // places the grandchild. In the wrong order the grandchild would still be at x = 1 when the
    // parent is at 7. Its z is 3 plus the lift of 5.
    for (const float x : {1.0f, 7.0f})
    {
        parent->GetComponent<AnimatedRender>()->SetTransform(TurnedAndMoved(x, 2, 3));
        parent->Update(0.0f);
        EXPECT_EQ(child->GetComponent<AnimatedRender>()->GetTransform(), TurnedAndMoved(x, 2, 3)) << x;
        EXPECT_EQ(grandchildRender->GetTransform(), TurnedAndMoved(x, 2, 8)) << x;
    }
}

// A trail has a ribbon only while it is started, in a scene and has a device. The test takes away
// each of these conditions in turn and checks that the ribbon goes, and that it returns only when
// all of them hold.
TEST_F(AnimatedRenderTest, TrailBuildsInTheSceneAndSurvivesDeviceLoss)
{
    scene.OnDeviceReset(device);
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    auto* trail = object->GetComponent<BoneGroupTrail>();
    ASSERT_NE(trail, nullptr);
    // Starting outside a scene is remembered, and the ribbon is built when the object enters one.
    trail->Start();
    EXPECT_FALSE(trail->Ribbon().Built()) << "no scene yet";
    render->AddToScene(&grid, &scene, nullptr);
    ASSERT_TRUE(trail->Ribbon().Built());
    EXPECT_EQ(trail->Ribbon().RowCount(), 6u);
    EXPECT_EQ(trail->Ribbon().DrawCall()->gridEntry.grid, &grid);

    BoneGroupTrail::DeviceLostForAll();
    EXPECT_FALSE(trail->Ribbon().Built()) << "default-pool buffers go with the device";
    // An update between loss and reset must not try to build the buffers again.
    trail->Update(0.1f);
    EXPECT_FALSE(trail->Ribbon().Built());
    BoneGroupTrail::DeviceResetForAll(device);
    ASSERT_TRUE(trail->Ribbon().Built());
    EXPECT_EQ(trail->Ribbon().DrawCall()->gridEntry.grid, &grid);

    // Stopped: the rows freeze and go once the lifetime has passed.
    trail->Stop();
    // No frames run here, so the scene's clock is moved by hand, by the same 0.3 seconds as the
    // update.
    scene.time.value += 0.3f;
    trail->Update(0.3f);
    EXPECT_FALSE(trail->Ribbon().Built());
    BoneGroupTrail::DeviceLostForAll();
    BoneGroupTrail::DeviceResetForAll(device);
    EXPECT_FALSE(trail->Ribbon().Built()) << "a stopped trail is not rebuilt";

    trail->Start();
    ASSERT_TRUE(trail->Ribbon().Built());
    // Leaving the scene drops the ribbon at once, although the trail was not stopped.
    render->RemoveFromScene();
    EXPECT_FALSE(trail->Ribbon().Built());
    EXPECT_EQ(trail->GetScene(), nullptr);
    // Pairs with the reset at the start of the test, while the device still exists.
    scene.OnDeviceLost();
}

TEST_F(AnimatedRenderTest, SkinnedSectionsDrawWithTheSkinMatricesAndChangeThroughTheRender)
{
    MeshFiles::RawMeshFile raw;
    raw.triangles = 3;
    raw.vertices = 3;
    // Each segment is given with its first triangle: the head has triangle 0 and the body
    // triangles 1 and 2, which makes 3 and 6 indices.
    raw.segments = {{L"head", 0}, {L"body", 1}};
    // Unlike a fixed mesh's box, this one lists the three minimums and then the three maximums,
    // the same order as the render's bounds.
    raw.box = {-1, -1, 0, 1, 1, 8};
    files.Add(L"hero.amd", raw.Write());
    // One material that covers two segments, which is why both can be drawn as a single section.
    files.AddText(L"hero.smd", L"version 4 SkinnedMeshData \"" + files.Path(L"hero.amd") + L"\" Materials 1 \"\" 2");
    MeshFiles::Skeleton skeleton;
    skeleton.bones = {{"root", 255, 1, Renderer::Identity()}, {"tip", 255, 255, Renderer::Translation(0, 3, 0)}};
    files.Add(L"hero.sk", skeleton.Write());
    env.AddFile(L"Metadata/H.amd", L"version 1 1\r\n\"idle\" loop 1000 0\r\n");
    env.AddTypes(L"Art/Hero", L"AnimationController { metadata = \"Metadata/H.amd\" }",
                 L"AnimatedRender { }\r\nClientAnimationController { skeleton = " + Quoted(L"hero.sk") + L" }\r\nSkinMesh { skin = " + Quoted(L"hero.smd") + L" }");
    auto object = Make(L"Art/Hero.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    auto* skins = object->GetComponent<SkinMesh>();
    const auto* controller = object->GetComponent<ClientAnimationController>();
    EXPECT_EQ(render->LocalBounds(), (std::array<float, 6>{-1, -1, 0, 1, 1, 8}));

    render->AddToScene(&grid, &scene, nullptr);
    ASSERT_EQ(render->FirstPassDrawCalls().size(), 1u) << "both visible segments of one material make one section";
    const auto* call = dynamic_cast<const Renderer::DrawCalls::AnimatedMeshDrawCall*>(render->FirstPassDrawCalls()[0].get());
    ASSERT_NE(call, nullptr);
    // The draw call points at the pose's own constant, so it needs no rebuilding when the pose
    // changes.
    EXPECT_EQ(call->animationPalette.object, &controller->GetPose().SkinConstant());
    // It also points into the skin's section list. Rebuilding the sections therefore has to take
    // the draw calls down first and make them again afterwards.
    EXPECT_EQ(call->indexBuffer.object, &skins->Instances()[0].Sections()[0].section);
    EXPECT_EQ(call->gridEntry.grid, &grid);
    // The outline's second pass draws the same vertices, however often it comes and goes.
    for (int i = 0; i < 2; ++i)
    {
        render->SetOutline({1, 1, 1, 1});
        ASSERT_EQ(render->SecondPassDrawCalls().size(), 1u);
        EXPECT_EQ(static_cast<const Renderer::DrawCalls::AnimatedMeshDrawCall&>(*render->SecondPassDrawCalls()[0]).vertexBuffer.object,
                  call->vertexBuffer.object);
        render->ClearOutline();
    }

    // Scripts' visibility changes rebuild the sections while the object stays in its scene.
    Animation::MeshSegmentVisibility& visibility = *skins;
    // The flags follow the order of the segments, head and then body. Hiding both drops the draw
    // call, so the pointer taken above must not be used from here on.
    visibility.SetVisibleSegments(0, {false, false});
    EXPECT_TRUE(render->FirstPassDrawCalls().empty());
    EXPECT_EQ(render->GetScene(), &scene);
    visibility.SetVisibleSegments(0, {true, false});
    ASSERT_EQ(render->FirstPassDrawCalls().size(), 1u);
    // Only the head is left, one triangle with 3 indices, where both segments together would have
    // 9.
    EXPECT_EQ(skins->Instances()[0].Sections()[0].section.indexCount, 3u);

    // A second skin adds its own calls; removing every skin empties the bounds.
    const auto data = skins->Instances()[0].Data();
    // The same data is added a second time as an instance of its own, which is why it takes two
    // removals to get rid of it.
    skins->AddSkin(data);
    EXPECT_EQ(render->FirstPassDrawCalls().size(), 2u);
    skins->RemoveSkin(data);
    skins->RemoveSkin(data);
    EXPECT_TRUE(render->FirstPassDrawCalls().empty());
    EXPECT_EQ(render->LocalBounds(), (std::array<float, 6>{}));
}

// Draw calls point into mesh sections that the resource manager releases and makes again with the
// device, so the order of the calls matters in both directions.
TEST_F(AnimatedRenderTest, DrawCallsFollowTheDeviceThroughDestructionAndCreation)
{
    auto object = Make(L"Art/Ship.ao");
    auto* render = object->GetComponent<AnimatedRender>();
    auto idle = Make(L"Art/Crate.ao");
    render->AddToScene(&grid, &scene, nullptr);
    ASSERT_EQ(render->FirstPassDrawCalls().size(), 1u);

    // The renders drop their draw calls before the manager releases the sections; the other way
    // round the calls would point at released sections for a while.
    AnimatedRender::DeviceDestroyedForAll();
    Resource::GetDeviceResourceManager().OnDeviceDestroyed();
    EXPECT_TRUE(render->FirstPassDrawCalls().empty()) << "no call may point into the released sections";
    EXPECT_EQ(render->GetScene(), &scene);

    // On the way back the manager goes first, so that the sections exist when the renders build
    // new calls. It also leaves the manager with a device for TearDown to report as destroyed.
    Resource::GetDeviceResourceManager().OnDeviceCreated(device);
    AnimatedRender::DeviceCreatedForAll();
    const auto* mesh = object->GetAnimatedObjectType().GetComponentType<FixedMeshType>()->meshes[0].Get();
    ASSERT_EQ(render->FirstPassDrawCalls().size(), 1u);
    const auto* call = dynamic_cast<const Renderer::DrawCalls::FixedMeshDrawCall*>(render->FirstPassDrawCalls()[0].get());
    ASSERT_NE(call, nullptr);
    // Compared with the section as it is after the device's return, so a call that kept an old
    // address would fail here.
    EXPECT_EQ(call->indexBuffer.object, &mesh->Sections()[0].section);
    EXPECT_TRUE(idle->GetComponent<AnimatedRender>()->FirstPassDrawCalls().empty()) << "an object in no scene stays out";
}
