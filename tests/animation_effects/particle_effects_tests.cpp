/*
 * Checks particle effects from the section text to the draw calls. Sections name continuous
 * effects, which start with the object, and timed ones, which start on animation events; code can
 * also start effects on a bone group or from a bone to a target. Running sets are listed by kind,
 * and the render keeps a record for each with draw calls while the object is in a scene. A
 * finished target set becomes a spare that a later start of the same effect takes, and the last
 * tests compare such reused sets with fresh ones, particle by particle.
 */
#include "animation/effects/particle_effects.h"
#include "renderer/scene.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "tests/fixtures/log/captured_log.h"
#include "timeline_fixture.h"
#include "utility/random.h"

#include <gtest/gtest.h>

#include <sstream>

using Animation::Components::AnimatedRender;
using Animation::Components::AnimationController;
using Animation::Components::ParticleEffects;
using Animation::Components::ParticleEffectsType;

namespace
{
    struct ParticleEffectsTest : testing::Test, TimelineTests::Fixture
    {
        // Gives a ParticleEffectsType that a test can fill line by line through SetString, without
        // going through a type file. The type it hangs on is registered empty, and the component
        // type is built beside it, not added to it, hence the cast to get a changeable owner. The
        // returned reference stays good when more are made, because the vector holds pointers.
        ParticleEffectsType& FreshType(const std::wstring& stem)
        {
            AddType(stem, L"");
            held.push_back(Animation::GetAnimatedObjectType(L"Art/" + stem + L".ao"));
            auto& owner = const_cast<Game::ObjectType&>(held.back()->GetObjectType());
            types.push_back(std::make_unique<ParticleEffectsType>(owner));
            return *types.back();
        }
        // Declared before types so that it is destroyed after them: the handles keep the owners
        // alive for as long as component types built on them exist.
        std::vector<Animation::AnimatedObjectTypeHandle> held;
        std::vector<std::unique_ptr<ParticleEffectsType>> types;
        Renderer::Scene scene;
    };
}

TEST_F(ParticleEffectsTest, SectionErrors)
{
    const std::wstring fire = Effect(L"fire.pet", true);
    auto& type = FreshType(L"Errors");
    // SetString answers in two ways. A key it knows with a bad value throws, as here, where a time
    // comes before any animation; a key it does not know returns false, as colour does below.
    EXPECT_EQ(AnimationTest::ErrorOf([&] { type.SetString("0.5", L"hand " + fire); }), L"No current animation set");
    EXPECT_EQ(AnimationTest::ErrorOf([&] { type.SetString("animation", L"dance"); }), L"dance animation not found when setting particle effects.");
    EXPECT_EQ(AnimationTest::ErrorOf([&] { type.SetString("continuous_effect", L"foot " + fire); }), L"No bone group with name foot");
    EXPECT_FALSE(type.SetString("colour", L"hand " + fire)) << "neither a number nor a keyword";
    EXPECT_EQ(AnimationTest::ErrorOf([&] {
                  // The animation has to be set first, or the call below would fail for want of
                  // one and not reach the check of the time. The text nan does parse as a number,
                  // but comparisons with it are false, so events could not be kept in order of
                  // time.
                  type.SetString("animation", L"walk");
                  type.SetString("nan", L"hand " + fire);
              }),
              L"Invalid event time nan")
        << "a time that cannot be sorted";

    // A path may hold blanks; an empty section writes nothing.
    std::wostringstream none;
    // Nothing refused above may have left an entry, and an animation line with no event under it
    // is not worth writing either.
    type.WriteAsText(none);
    EXPECT_EQ(none.str(), L"");
    const std::wstring spaced = Effect(L"camp fire.pet", true);
    // The blanks between the group name and the path are skipped, and what follows is taken as the
    // path to its end. Splitting the value at each blank would cut "camp fire.pet" in two.
    ASSERT_TRUE(type.SetString("continuous_effect", L"hand   " + spaced));
    EXPECT_EQ(type.ContinuousEffects().back().effect->Path(), spaced);
}

TEST_F(ParticleEffectsTest, WriterRepeatsAnimationLinesForRunsApart)
{
    const std::wstring fire = Effect(L"fire.pet", true);
    auto& type = FreshType(L"Writer");
    type.SetString("continuous_effect", L"hand " + fire);
    type.SetString("animation", L"walk");
    type.SetString("0.25", L"hand " + fire);
    type.SetString("animation", L"attack");
    type.SetString("0.5", L"hand " + fire);
    // Walk is set a second time, after attack. The writer starts a new animation line whenever an
    // event's animation differs from that of the event before, so walk, attack, walk gives three
    // lines. Gathering both walk events under one line would change their order when the text is
    // read again.
    type.SetString("animation", L"walk");
    type.SetString("0.75", L"hand " + fire);
    std::wostringstream out;
    type.WriteAsText(out);
    // Continuous effects come first with one tab, since they belong to no animation; events stand
    // one tab deeper than their animation line.
    EXPECT_EQ(out.str(), L"ParticleEffects\r\n{\r\n\tcontinuous_effect = \"hand " + fire + L"\"\r\n\tanimation = \"walk\"\r\n\t\t0.25 = \"hand " + fire +
                             L"\"\r\n\tanimation = \"attack\"\r\n\t\t0.5 = \"hand " + fire + L"\"\r\n\tanimation = \"walk\"\r\n\t\t0.75 = \"hand " + fire +
                             L"\"\r\n}\r\n");
}

TEST_F(ParticleEffectsTest, TimedEffectsStartOnTheirEvents)
{
    const std::wstring looping = Effect(L"loop.pet", true);
    const std::wstring burst = Effect(L"burst.pet", false, 1.5f);
    AddType(L"Timed", L"ParticleEffects {\r\nanimation = \"walk\"\r\n0.1 = \"hand " + looping + L"\"\r\n0.2 = \"hand " + burst + L"\"\r\n}\r\n");
    auto object = Make(L"Timed");
    auto* effects = object->GetComponent<ParticleEffects>();
    auto* controller = object->GetComponent<AnimationController>();
    auto* render = object->GetComponent<AnimatedRender>();
    ASSERT_TRUE(effects && controller && render);
    render->AddToScene(&grid, &scene, nullptr);
    controller->PlayAnimation(0, 1.0f);
    // Counts the running timed sets of one effect by its path, since both effects share the same
    // list.
    const auto count = [&](const std::wstring& path) {
        int n = 0;
        for (const auto& timed : effects->TimedSets())
            n += timed.set->Effect()->Path() == path ? 1 : 0;
        return n;
    };
    // Thirty frames of 0.05 are 1.5 s of walking. The checks below need the walk to loop within
    // that time, and a burst to be still running when the next one starts.
    for (int frame = 0; frame < 30; ++frame)
        object->Update(0.05f);
    EXPECT_EQ(count(looping), 1) << "an infinite effect runs once per play, whatever loops pass";
    EXPECT_GE(count(burst), 2) << "a finite one starts on every pass and overlaps the one before";
    // A set that was dropped but left its draw call behind, or one that runs undrawn, would make
    // these two numbers differ.
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), effects->TimedSets().size()) << "each running set is drawn";

    // The next start stops the infinite set; it finishes and leaves with its draw calls.
    controller->PlayAnimation(1, 1.0f);
    // Attack has no events in this type, so nothing new starts. Forty frames, 2 s, give the
    // stopped looping set and the last bursts time to run out; stopping alone does not remove a
    // set.
    for (int frame = 0; frame < 40; ++frame)
        object->Update(0.05f);
    EXPECT_EQ(count(looping), 0);
    EXPECT_EQ(count(burst), 0);
    EXPECT_EQ(render->ParticleSetRecords().size(), 0u);
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 0u);
}

TEST_F(ParticleEffectsTest, ContinuousEffectsAndRemoveEffects)
{
    const std::wstring fire = Effect(L"fire.pet", true);
    AddType(L"Burning", L"ParticleEffects { continuous_effect = \"hand " + fire + L"\" }\r\n");
    auto object = Make(L"Burning");
    auto* effects = object->GetComponent<ParticleEffects>();
    auto* render = object->GetComponent<AnimatedRender>();
    // The set exists as soon as the object is made, before any scene. Its draw call comes with
    // AddToScene and is filed in the grid passed there.
    ASSERT_EQ(effects->ContinuousSets().size(), 1u);
    render->AddToScene(&grid, &scene, nullptr);
    EXPECT_EQ(render->ContinuousParticleDrawCalls().size(), 1u);
    EXPECT_EQ(render->ContinuousParticleDrawCalls()[0]->gridEntry.grid, &grid);
    object->Update(0.5f);
    EXPECT_GT(effects->ContinuousSets()[0]->Emitters()[0]->LiveCount(), 0u);
    // The bone group's points are in the owner's space, emitted through its transform.
    const auto& first = effects->ContinuousSets()[0]->Emitters()[0]->Particles()[0];
    // The height of 10 is that of the hand bone, and with no transform set on this object it is
    // also the height in the world.
    EXPECT_NEAR(first.position[2], 10.0f, 1e-3f);

    // Removal is asked for through the interface, and a cast to a reference throws if the
    // component does not offer it. Unlike a stopped timed set, the continuous sets and their draw
    // calls are gone at once, with no update between.
    dynamic_cast<Animation::Components::ParticleEffectRemoval&>(*effects).RemoveEffects();
    EXPECT_TRUE(effects->ContinuousSets().empty());
    EXPECT_TRUE(render->ContinuousParticleDrawCalls().empty());
    render->RemoveFromScene();
    // Entering a scene makes draw calls for the sets that exist. Leaving and coming back shows
    // that removal took the sets themselves and not just what was drawn of them.
    render->AddToScene(&grid, &scene, nullptr);
    EXPECT_TRUE(render->ContinuousParticleDrawCalls().empty()) << "they stay gone";
}

TEST_F(ParticleEffectsTest, EffectsStartedByCode)
{
    const std::wstring burst = Effect(L"burst.pet", false);
    AddType(L"Target", L"ParticleEffects { }\r\n");
    auto object = Make(L"Target");
    auto* effects = object->GetComponent<ParticleEffects>();
    auto* render = object->GetComponent<AnimatedRender>();
    render->SetTransform(Renderer::Translation(100, 0, 0));
    // Group 5 does not exist on this object, and the answer is null, not an exception, so callers
    // have to check the result before using it.
    EXPECT_EQ(effects->AddBoneGroupEffect(5, Animation::GetParticleEffect(burst)), nullptr) << "a group the object lacks";
    ASSERT_NE(effects->AddBoneGroupEffect(0, Animation::GetParticleEffect(burst)), nullptr);
    // The first argument is the bone to start from, 1 being the hand, and the last is the target
    // in world space. With the object at x 100, the target (130, 40, 0) is kept as (30, 40, 0), so
    // it follows when the object moves.
    auto* between = effects->CreateEffectInstance(1, Animation::GetParticleEffect(burst), {130, 40, 0});
    ASSERT_NE(between, nullptr);
    ASSERT_EQ(effects->TargetSets().size(), 1u);
    const Renderer::Vector3 target = effects->TargetSets()[0].target;
    EXPECT_EQ(target, (Renderer::Vector3{30, 40, 0})) << "kept in the object's space";
    EXPECT_EQ(between->Emitters()[0]->ControlPoints()[0], (Renderer::Vector3{0, 0, 10})) << "from the bone";
    // Records are made outside a scene too; it is the draw calls that wait for AddToScene below.
    EXPECT_EQ(render->ParticleSetRecords().size(), 2u);
    render->AddToScene(&grid, &scene, nullptr);
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 2u);
    // These bursts are finite, and 1.5 s is enough for both. Pointers such as the one returned
    // above no longer stand for a running effect after this loop.
    for (int frame = 0; frame < 30; ++frame)
        object->Update(0.05f);
    EXPECT_TRUE(effects->BoneGroupSets().empty()) << "finished sets are dropped";
    EXPECT_TRUE(effects->TargetSets().empty());
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 0u);
}

TEST_F(ParticleEffectsTest, AnEffectThatNeedsACameraDoesNotStopTheTimeline)
{
    ParticleTests::TemplateText rain;
    rain.type = L"CameraFrustumPlaneEmitter";
    const std::wstring path = files.Add(L"rain.pet", ParticleTests::PetText({rain}));
    AddType(L"Rainy", L"ParticleEffects {\r\nanimation = \"walk\"\r\n0.1 = \"hand " + path + L"\"\r\n}\r\n");
    auto object = Make(L"Rainy");
    // The object is in no scene, so the emitter has no camera to work from. Loading the type
    // succeeds, and the trouble shows when the update reaches the event at 0.1.
    object->GetComponent<AnimationController>()->PlayAnimation(0, 1.0f);
    Fixtures::CapturedLog log;
    // The failed start must end as one log line inside the update. An exception passing through
    // here would cut off the rest of the object's update, and no half-made set may stay in the
    // list.
    EXPECT_NO_THROW(object->Update(0.2f));
    EXPECT_TRUE(object->GetComponent<ParticleEffects>()->TimedSets().empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.Formatted()[0].find(L"Emitter type not supported"), std::wstring::npos);
}

namespace
{
    // What a set's emitters hold between frames, particles included.
    void ExpectSameRun(const Animation::ParticleEffectSet& a, const Animation::ParticleEffectSet& b)
    {
        // The sizes are asserted, not just expected, because the loops index both sides by the
        // first one's size. An assertion returns from this helper alone; the calling test goes on.
        ASSERT_EQ(a.Emitters().size(), b.Emitters().size());
        for (std::size_t i = 0; i < a.Emitters().size(); ++i)
        {
            const Animation::ParticleEmitter& x = *a.Emitters()[i];
            const Animation::ParticleEmitter& y = *b.Emitters()[i];
            EXPECT_EQ(x.LiveCount(), y.LiveCount());
            EXPECT_EQ(x.NextSlot(), y.NextSlot());
            EXPECT_EQ(x.SpawnClock(), y.SpawnClock());
            EXPECT_EQ(x.EmitterTime(), y.EmitterTime());
            EXPECT_EQ(x.ControlPoints(), y.ControlPoints());
            EXPECT_EQ(x.IndexRange().indexCount, y.IndexRange().indexCount);
            ASSERT_EQ(x.Particles().size(), y.Particles().size());
            for (std::size_t k = 0; k < x.Particles().size(); ++k)
            {
                const Animation::Particle& p = x.Particles()[k];
                const Animation::Particle& q = y.Particles()[k];
                // Values are compared exactly, without a tolerance: two sets that take the same
                // steps with the same random numbers give equal results, so any difference means
                // that something of an earlier run was left in a reused set.
                EXPECT_TRUE(p.free == q.free && p.position == q.position && p.direction == q.direction && p.age == q.age &&
                            p.rotation == q.rotation && p.randomFactor == q.randomFactor && p.size == q.size && p.colour == q.colour)
                    << "emitter " << i << ", particle " << k;
            }
        }
    }
}

TEST_F(ParticleEffectsTest, AFinishedEffectStartsAgainOnItsOwnSetAndDrawCallsAsAFreshOneWould)
{
    const std::wstring burst = Effect(L"burst.pet", false);
    const std::wstring other = Effect(L"other.pet", false);
    AddType(L"Struck", L"ParticleEffects { }\r\n");
    auto struck = Make(L"Struck");
    auto fresh = Make(L"Struck");
    auto* effects = struck->GetComponent<ParticleEffects>();
    auto* render = struck->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    const Animation::ParticleEffectHandle effect = Animation::GetParticleEffect(burst);
    // Runs 1.5 s, long enough for a finite burst to end. Each check of TargetSets after it
    // confirms that before a test relies on it.
    const auto runOut = [&] {
        for (int frame = 0; frame < 30; ++frame)
            struck->Update(0.05f);
    };

    Animation::ParticleEffectSet* first = effects->CreateEffectInstance(1, effect, {30, 40, 0});
    ASSERT_EQ(render->ParticleSetRecords().size(), 1u);
    ASSERT_EQ(render->ParticleSetRecords()[0].drawCalls.size(), 1u);
    // The bare pointer is kept to recognise the draw call later. It can still be read after the
    // set has finished because the waiting set keeps its draw calls, taken out of the grid but not
    // destroyed.
    const Renderer::DrawCall* drawCall = render->ParticleSetRecords()[0].drawCalls[0].get();
    runOut();
    ASSERT_TRUE(effects->TargetSets().empty());
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 0u);
    EXPECT_EQ(drawCall->gridEntry.grid, nullptr) << "the finished set's draw call is out of the grid";

    // Another effect does not take the finished set; it finishes too, and waits beside it.
    Animation::ParticleEffectSet* unlike = effects->CreateEffectInstance(1, Animation::GetParticleEffect(other), {30, 40, 0});
    // A spare fits only its own effect, since its emitters were built for that one. After this run
    // two spares wait, one of each, so the next start has to pick the right one and not just the
    // first.
    EXPECT_NE(unlike, first);
    EXPECT_EQ(unlike->Effect()->Path(), other);
    runOut();
    ASSERT_TRUE(effects->TargetSets().empty());

    // The same effect does, on new points and a moved object, and runs as a new set runs.
    render->SetTransform(Renderer::Translation(100, 0, 0));
    // The fresh object gets the same transform, so the target (130, -40, 0) becomes (30, -40, 0)
    // in both and the runs can be compared. It stays outside the scene, as the comparison looks at
    // emitters and not at drawing.
    fresh->GetComponent<AnimatedRender>()->SetTransform(Renderer::Translation(100, 0, 0));
    Animation::ParticleEffectSet* again = effects->CreateEffectInstance(1, effect, {130, -40, 0});
    ASSERT_EQ(again, first);
    ASSERT_EQ(render->ParticleSetRecords().size(), 1u);
    const auto& record = render->ParticleSetRecords()[0];
    ASSERT_EQ(record.set, first);
    ASSERT_EQ(record.drawCalls.size(), 1u);
    EXPECT_EQ(record.drawCalls[0].get(), drawCall);
    EXPECT_EQ(drawCall->gridEntry.grid, &grid) << "filed again";
    // The object has moved by 100 since the draw call was last filed. It has to be filed under the
    // present bounds of the object; with the old ones, the grid would look for the effect where
    // the object used to be.
    EXPECT_EQ(drawCall->gridEntry.bounds.minX, render->WorldBounds()[0]);
    EXPECT_EQ(drawCall->gridEntry.bounds.maxX, render->WorldBounds()[3]);
    Animation::ParticleEffectSet* made = fresh->GetComponent<ParticleEffects>()->CreateEffectInstance(1, effect, {130, -40, 0});
    // Compared before the first update, to catch state that should have been reset at the start
    // and that a few frames might hide.
    ExpectSameRun(*again, *made);
    for (int frame = 0; frame < 4; ++frame)
    {
        // Both objects draw from one global generator, so it is set to the same value before each
        // of the two updates: 7 for both in the first frame, 10 for both in the fourth. Otherwise
        // the second object would go on from where the first one left it.
        Utility::RandomState = 7u + unsigned(frame);
        struck->Update(0.05f);
        Utility::RandomState = 7u + unsigned(frame);
        fresh->Update(0.05f);
        ExpectSameRun(*again, *made);
    }
    // Without live particles, the comparisons above would hold for two sets that had done nothing.
    EXPECT_GT(again->Emitters()[0]->LiveCount(), 0u);
}

// Hits landing at once on one object: a start that finds no spare while others of its effect run
// makes as many again ahead of need, drawn by nothing until started, so that hits bunched up to
// twice that count take sets already made, draw calls and records included; an effect that runs
// alone keeps none ahead. A set made ahead runs as a fresh one would.
TEST_F(ParticleEffectsTest, ANewHighOfAnEffectsSetsAtOnceMakesAsManyAgainAheadOfTheNextStarts)
{
    const std::wstring burst = Effect(L"burst.pet", false);
    AddType(L"Crowded", L"ParticleEffects { }\r\n");
    auto object = Make(L"Crowded");
    auto fresh = Make(L"Crowded");
    auto* effects = object->GetComponent<ParticleEffects>();
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    const Animation::ParticleEffectHandle effect = Animation::GetParticleEffect(burst);
    const auto runOut = [&] {
        for (int frame = 0; frame < 30; ++frame)
            object->Update(0.05f);
        ASSERT_TRUE(effects->TargetSets().empty());
    };

    // Made ahead at the 2nd start (1 running), the 4th (3) and the 8th (7).
    const std::size_t sparesAfter[] = {0, 1, 0, 3, 2, 1, 0, 7, 6, 5};
    // With no spare left, a start makes its own set and one more for each set running. The 4th
    // finds 3 running and none spare, makes 3 ahead, and the 5th to 7th use them up. The 8th makes
    // 7, of which the 9th and 10th take two, leaving 5.
    for (std::size_t started = 1; started <= std::size(sparesAfter); ++started)
    {
        effects->CreateEffectInstance(1, effect, {30, 40, 0});
        EXPECT_EQ(effects->SpareCount(), sparesAfter[started - 1]) << "after " << started << " started";
        ASSERT_EQ(render->ParticleSetRecords().size(), started) << "each start runs and is drawn";
        EXPECT_EQ(render->ParticleSetRecords().back().drawCalls.size(), 1u);
    }
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 10u) << "the spares are not drawn";
    runOut();
    // Ten sets started and five left over make 15. A set put back twice would raise this count and
    // could later be handed to two starts at once.
    EXPECT_EQ(effects->SpareCount(), 15u) << "every set made waits, none twice";

    effects->CreateEffectInstance(1, effect, {30, 40, 0});
    // Taking a spare must not count as a new high. The set returns after the run, so the next
    // block starts again with 15 waiting.
    EXPECT_EQ(effects->SpareCount(), 14u) << "one alone takes a spare and makes none";
    runOut();
    // Only ten have run together so far, so besides the sets this also asks that the lists holding
    // sets and records already have room for fifteen; growing one of them would count as an
    // allocation.
    const std::uint64_t allocations = TestAllocations::CountAllocations([&] {
        for (int i = 0; i < 15; ++i)
            effects->CreateEffectInstance(1, effect, {30, 40, 0});
    });
    // The count means something only where the allocation hooks are at work, so elsewhere this
    // check is left out and those after it still run.
    if (TestAllocations::CanCountAllocations())
    {
        EXPECT_EQ(allocations, 0u) << "fifteen at once, more than ever ran together";
    }
    EXPECT_EQ(effects->SpareCount(), 0u);
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 15u);
    runOut();

    // A set made ahead and never run, alone on its object, against a fresh set on other points.
    auto other = Make(L"Crowded");
    auto* otherEffects = other->GetComponent<ParticleEffects>();
    // The second start finds one running and no spare, so it makes one set ahead. After the loop
    // three sets wait, and just one of them has never run; the two pointers kept here tell it from
    // the others.
    const Animation::ParticleEffectSet* ran[] = {otherEffects->CreateEffectInstance(1, effect, {30, 40, 0}),
                                                 otherEffects->CreateEffectInstance(1, effect, {30, 40, 0})};
    ASSERT_EQ(otherEffects->SpareCount(), 1u);
    for (int frame = 0; frame < 30; ++frame)
        other->Update(0.05f);
    Animation::ParticleEffectSet* ahead = otherEffects->CreateEffectInstance(1, effect, {130, -40, 0});
    ASSERT_TRUE(ahead != ran[0] && ahead != ran[1]) << "the one made ahead waits first";
    Animation::ParticleEffectSet* made = fresh->GetComponent<ParticleEffects>()->CreateEffectInstance(1, effect, {130, -40, 0});
    // A set made ahead was built before its points were known. It has to take the points of this
    // start, not those of the start that caused it to be made.
    ExpectSameRun(*ahead, *made);
    for (int frame = 0; frame < 4; ++frame)
    {
        Utility::RandomState = 7u + unsigned(frame);
        other->Update(0.05f);
        Utility::RandomState = 7u + unsigned(frame);
        fresh->Update(0.05f);
        ExpectSameRun(*ahead, *made);
    }
    EXPECT_GT(ahead->Emitters()[0]->LiveCount(), 0u);
}

TEST_F(ParticleEffectsTest, AFinishedSetKeepsNoDrawCallsOnceItsObjectLeavesTheScene)
{
    const std::wstring burst = Effect(L"burst.pet", false);
    AddType(L"Leaving", L"ParticleEffects { }\r\n");
    auto object = Make(L"Leaving");
    auto* effects = object->GetComponent<ParticleEffects>();
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, nullptr);
    const Animation::ParticleEffectHandle effect = Animation::GetParticleEffect(burst);
    Animation::ParticleEffectSet* first = effects->CreateEffectInstance(1, effect, {30, 40, 0});
    for (int frame = 0; frame < 30; ++frame)
        object->Update(0.05f);
    // The finished set now waits as a spare and still holds the draw calls made for this stay in
    // the scene.
    ASSERT_TRUE(effects->TargetSets().empty());

    render->RemoveFromScene();
    // Leaving the scene keeps the spare itself, so the start returns the same set, but its old
    // draw calls must not come back with it: the object is in no grid now.
    ASSERT_EQ(effects->CreateEffectInstance(1, effect, {30, 40, 0}), first);
    EXPECT_EQ(TimelineTests::ParticleDrawCalls(*render), 0u) << "none outside a scene";
    render->AddToScene(&grid, &scene, nullptr);
    ASSERT_EQ(TimelineTests::ParticleDrawCalls(*render), 1u) << "made again on entering";
    // The one draw call is new and filed in the grid given on this entry. Had the old one been
    // kept beside it, the count above would be 2 and the effect drawn twice.
    EXPECT_EQ(render->ParticleSetRecords()[0].drawCalls[0]->gridEntry.grid, &grid);
}
