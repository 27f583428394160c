/*
 * Checks the particle simulation: when particles are emitted, where each emitter kind places them,
 * how they age and turn, and what happens with unusable input. Most tests build a set from
 * template text, step it with Update or spawn into a chosen slot, then read the pool directly.
 * Spawning draws from one global generator, Utility::RandomState, so the tests that predict
 * positions seed it and replay the same draws in the same order. The last test runs three emitters
 * together for ten seconds and compares a text dump with a stored file and a pinned hash.
 */
#include "animation/particles/particle_effect.h"
#include "particle_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>

using Animation::ParticleEffectSet;
using ParticleTests::DrawReplay;
using ParticleTests::MakeEffect;
using ParticleTests::TemplateText;
using Vec = Renderer::Vector3;

namespace
{
    struct SimulationTest : testing::Test
    {
        ParticleTests::DeviceScope device;
        ParticleTests::SeededGenerator seed{12345};

        std::unique_ptr<ParticleEffectSet> MakeSet(const TemplateText& text, std::vector<Vec> points = {{0, 0, 0}, {0, 0, 1}},
                                                   const Animation::ParticleCamera* camera = nullptr)
        {
            return ParticleEffectSet::Create(MakeEffect({text}), points, camera);
        }
    };

    void ExpectVec(const Vec& actual, const Vec& expected, const char* what)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(actual[std::size_t(i)], expected[std::size_t(i)], 1e-4f) << what << " component " << i;
    }

    std::vector<float> Ages(const Animation::ParticleEmitter& emitter)
    {
        std::vector<float> ages;
        for (const auto& p : emitter.Particles())
            if (!p.free)
                ages.push_back(p.age);
        return ages;
    }

    // Two parallel edges along y, 50 apart in x, so a frustum position can be worked out by hand:
    // one fraction sets y and the other sets x.
    class FixedCamera final : public Animation::ParticleCamera
    {
    public:
        std::array<Vec, 4> FrustumPlanePoints() const override { return {Vec{0, 0, 0}, Vec{0, 100, 0}, Vec{50, 0, 0}, Vec{50, 100, 0}}; }
    };
}

TEST_F(SimulationTest, EmissionClock)
{
    TemplateText text;
    text.rate = L"is_infinite 1 particles_per_second 10 10 10 10 10 10 10";
    auto set = MakeSet(text);
    auto& emitter = *set->Emitters()[0];
    // At 10 a second a particle is due each 0.1 s. A step of 0.35 s spawns three, born at 0.1, 0.2
    // and 0.3 and so aged 0.25, 0.15 and 0.05 at its end. The 0.05 s left over stays on the clock
    // for the next step.
    emitter.Update(0.35f);
    const std::vector<float> ages = Ages(emitter);
    ASSERT_EQ(ages.size(), 3u);
    EXPECT_NEAR(ages[0], 0.25f, 1e-5f);
    EXPECT_NEAR(ages[1], 0.15f, 1e-5f);
    EXPECT_NEAR(ages[2], 0.05f, 1e-5f);
    EXPECT_NEAR(emitter.SpawnClock(), 0.05f, 1e-5f);
    EXPECT_EQ(emitter.IndexRange().indexCount, 18u);
    EXPECT_EQ(emitter.IndexRange().primitiveCount, 6u);

    // A finite 1-second cycle stepped by 1.5 seconds emits as if for 1 second, then never again.
    text.rate = L"is_infinite 0 particles_per_second 10 10 10 10 10 10 10";
    text.emitterDuration = 1.0f;
    auto finite = MakeSet(text);
    auto& once = *finite->Emitters()[0];
    once.Update(1.5f);
    // Slots are taken from 0 upward, so the next slot doubles as a count of particles emitted. Ten
    // are due in 1 second, but rounding over ten steps of 0.1 can leave the last one just short,
    // hence 9 or 10.
    const std::uint32_t emitted = once.NextSlot();
    EXPECT_GE(emitted, 9u);
    EXPECT_LE(emitted, 10u);
    EXPECT_NEAR(Ages(once).front(), 0.9f, 1e-4f) << "the overshoot came off the clock";
    EXPECT_FALSE(once.CanEmit());
    once.Update(0.5f);
    EXPECT_EQ(once.NextSlot(), emitted);
    EXPECT_FALSE(finite->IsFinished()) << "its particles still live";
    once.Update(3.0f);
    EXPECT_TRUE(finite->IsFinished());

    // A rate of 0 or below clears the clock; emission resumes with later positive rates.
    text.rate = L"is_infinite 1 particles_per_second 0 0 0 -5 10 10 10";
    text.emitterDuration = 6.0f;
    auto gap = MakeSet(text);
    auto& paused = *gap->Emitters()[0];
    paused.Update(0.5f);
    // Time spent at a zero or negative rate must not build up on the clock, or the first positive
    // rate would release it all as a burst.
    EXPECT_EQ(paused.SpawnClock(), 0.0f);
    EXPECT_EQ(paused.LiveCount(), 0u);
    paused.Update(3.0f);
    EXPECT_EQ(paused.SpawnClock(), 0.0f) << "at 3.5 s the curve is still below 0";
    paused.Update(1.0f);
    EXPECT_GT(paused.LiveCount(), 0u);
}

TEST_F(SimulationTest, LifeCurvesColourAndTurning)
{
    TemplateText text;
    text.rate = L"is_infinite 1 particles_per_second 10 10 10 10 10 10 10";
    text.optional = L"rotation_locked 1 stretch 1 1 1 1 1 1 1 stretch_variance 0";
    text.rotation = L"1 1 1 1 1 1 1";
    text.opacity = L"1.5 1.5 1.5 1.5 1.5 1.5 0.5";
    text.colour = L"ff102030 ff102030 ff102030 ff102030 ff102030 ff102030 00a0b0c0";
    text.life = 1.0f;
    auto set = MakeSet(text);
    auto& emitter = *set->Emitters()[0];
    emitter.Update(0.25f);
    ASSERT_EQ(emitter.LiveCount(), 2u);
    const auto& pool = emitter.Particles();
    // The two were born at 0.1 and 0.2 s, so at 0.25 s they are 0.15 and 0.05 s old. At a turning
    // rate of 1 the rotation equals the age, with its sign set by the slot's parity.
    EXPECT_NEAR(pool[0].rotation, 0.15f, 1e-5f) << "even slots turn one way";
    EXPECT_NEAR(pool[1].rotation, -0.05f, 1e-5f) << "odd slots the other";
    // 1.5 x 255 truncates to 382, whose low byte is 382 - 256 = 126. Alpha comes from the opacity
    // curve; the ff in the colour keys does not show in it.
    EXPECT_EQ(pool[0].colour >> 24, 126u) << "opacity 1.5 wraps in the alpha byte";
    EXPECT_EQ(pool[0].colour & 0xFFFFFFu, 0x102030u);

    // A particle that dies keeps the last keys' colour.
    emitter.Stop();
    emitter.Update(5.0f);
    EXPECT_EQ(emitter.LiveCount(), 0u);
    EXPECT_EQ(pool[0].free, 1);
    EXPECT_EQ(pool[0].colour, (127u << 24) | 0xA0B0C0u);
    EXPECT_TRUE(set->IsFinished());
}

TEST_F(SimulationTest, LockedToParentMovesWithTheOwner)
{
    TemplateText text;
    text.rate = L"is_infinite 1 particles_per_second 10 10 10 10 10 10 10";
    TemplateText locked = text;
    locked.optional = L"is_locked_to_parent 1";
    for (bool isLocked : {false, true})
    {
        auto set = MakeSet(isLocked ? locked : text);
        set->Update({{0, 0, 0}, {0, 0, 1}}, Renderer::Translation(100, 0, 0), 0.1f);
        const auto& emitter = *set->Emitters()[0];
        ASSERT_EQ(emitter.LiveCount(), 1u);
        const Vec before = emitter.Particles()[0].position;
        // A step of zero seconds changes only the transform, so any movement would have to come
        // from that. With row vectors the scaling is applied first, so the translation stays 500
        // and is not doubled.
        set->Update({{0, 0, 0}, {0, 0, 1}}, Renderer::Multiply(Renderer::Scaling(2, 2, 2), Renderer::Translation(500, 0, 0)), 0.0f);
        EXPECT_EQ(emitter.Particles()[0].position, before) << "positions never follow a transform";
        if (isLocked)
        {
            ExpectVec(before, {0, 0, 0}, "locked particles live in the owner's space");
            EXPECT_EQ(emitter.DrawTransform()[12], 500.0f) << "and are drawn through its transform";
            EXPECT_FLOAT_EQ(emitter.ScaleFactor(), 2.0f);
        }
        else
        {
            ExpectVec(before, {100, 0, 0}, "free particles are emitted in world space");
            EXPECT_EQ(emitter.DrawTransform(), Renderer::Identity()) << "and stay behind";
        }
    }
}

TEST_F(SimulationTest, EachKindSpawnsFromItsDraws)
{
    // expect makes the generator's draws by hand, so the cases fix the order of the draws as well
    // as the shapes. That order is part of the behaviour: a draw added, dropped or moved shifts
    // the later ones, and the golden run with them.
    struct Case
    {
        const wchar_t* type;
        std::vector<Vec> points;
        // From the replayed draws: the position and direction the spawn must give.
        std::function<std::pair<Vec, Vec>(DrawReplay&, float& rotation)> expect;
    };
    const float pi2 = 6.2831855f;
    (void)pi2;
    const Case cases[] = {
        {L"PointEmitter", {{1, 2, 3}, {1, 2, 13}},
         [](DrawReplay& d, float& rotation) {
             rotation = d.Angle();
             d.Step(), d.Step();  // the cone: azimuth, tilt
             return std::make_pair(Vec{1, 2, 3}, Vec{0, 0, 1});
         }},
        {L"SphereEmitter", {{5, 5, 5}, {5, 5, 7}},
         [](DrawReplay& d, float& rotation) {
             // The distance to the second point is the radius, here 2. Drawing z evenly from -1 to
             // 1 spreads points evenly over the surface, where an evenly drawn tilt angle would
             // crowd them at the poles.
             const float theta = d.Angle();
             const float z = 2.0f * d.Unit() - 1.0f;
             const float ring = std::sqrt(1.0f - z * z);
             const Vec n{ring * std::cos(theta), ring * std::sin(theta), z};
             rotation = d.Angle();
             d.Step(), d.Step();
             return std::make_pair(Vec{5 + 2 * n[0], 5 + 2 * n[1], 5 + 2 * n[2]}, n);
         }},
        {L"CircleEmitter", {{3, 1, 1}, {1, 1, 1}, {1, 4, 1}},
         [](DrawReplay& d, float& rotation) {
             // The middle point is the centre and the other two give the half axes, 2 along x and
             // 3 along y. The direction is the normalised offset from the centre, which is not the
             // ellipse's normal.
             const float theta = d.Angle();
             const Vec o{2 * std::sin(theta), 3 * std::cos(theta), 0};
             const float length = std::sqrt(o[0] * o[0] + o[1] * o[1]);
             rotation = d.Angle();
             d.Step(), d.Step();
             return std::make_pair(Vec{1 + o[0], 1 + o[1], 1}, Vec{o[0] / length, o[1] / length, 0});
         }},
        {L"AxisAlignedBoxEmitter", {{0, 0, 0}, {10, 20, 30}, {10, 20, 35}},
         [](DrawReplay& d, float& rotation) {
             const float u1 = d.Unit(), u2 = d.Unit(), u3 = d.Unit();
             d.Step(), d.Step();  // the cone comes before the rotation here
             rotation = d.Angle();
             return std::make_pair(Vec{10 * u3, 20 * u2, 30 * u1}, Vec{0, 0, 1});
         }},
        {L"CylinderEmitter", {{0, 0, 0}, {3, 4, 10}},
         [](DrawReplay& d, float& rotation) {
             const float theta = d.Angle();
             // The second point lies (3, 4) off the z axis, giving the radius 5, and 10 up, giving
             // the height. The square root evens out the density over the disc; a plain fraction
             // would crowd the axis. This kind makes no cone draws.
             const float rho = std::sqrt(d.Unit()) * 5.0f;
             const float h = d.Unit() * 10.0f;
             rotation = d.Angle();
             return std::make_pair(Vec{std::sin(theta) * rho, std::cos(theta) * rho, h}, Vec{std::sin(theta), std::cos(theta), 0});
         }},
        {L"CameraFrustumPlaneEmitter", {},
         [](DrawReplay& d, float& rotation) {
             // The first fraction stays in the first fifth of the edges, so y runs from 0 to 20.
             // The second overshoots both edges by a quarter of the gap, so x runs from -12.5 to
             // 62.5.
             const float t1 = 0.2f * d.Unit();
             const float t2 = 1.5f * d.Unit() - 0.25f;
             rotation = d.Angle();
             return std::make_pair(Vec{50 * t2, 100 * t1, -20}, Vec{-1, 0, 0});
         }},
    };
    FixedCamera camera;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type, c.type + std::wcslen(c.type)));
        TemplateText text;
        text.type = c.type;
        text.scale = L"4 1 1 1 1 1 1";
        auto set = MakeSet(text, c.points, &camera);
        auto& emitter = *set->Emitters()[0];
        // Seeded after the set exists, so that any draws made during creation cannot shift the
        // replay.
        Utility::RandomState = 777;
        DrawReplay replay(777);
        float rotation = 0.0f;
        const auto [position, direction] = c.expect(replay, rotation);
        // All six kinds make this draw last, so it is taken once expect has returned. It maps the
        // range 0 to 1 onto -1 to 1.
        const float factor = 2.0f * replay.Unit() - 1.0f;
        emitter.SpawnParticle(0);
        const auto& p = emitter.Particles()[0];
        EXPECT_EQ(Utility::RandomState, replay.State()) << "the number of draws";
        ExpectVec(p.position, position, "position");
        ExpectVec(p.direction, direction, "direction");
        EXPECT_FLOAT_EQ(p.rotation, rotation);
        EXPECT_FLOAT_EQ(p.randomFactor, factor);
        EXPECT_EQ(p.size, 4.0f);
        EXPECT_EQ(p.age, 0.0f);
        EXPECT_EQ(p.colour, 0u);
        EXPECT_EQ(emitter.LiveCount(), 1u);
    }
}

TEST_F(SimulationTest, LineEmitterPicksASegmentByLength)
{
    TemplateText text;
    text.type = L"LineEmitter";
    auto set = MakeSet(text, {{0, 0, 0}, {10, 0, 0}, {10, 30, 0}});
    auto& emitter = *set->Emitters()[0];
    for (std::uint32_t seed : {1u, 99u, 4242u, 31337u})
    {
        Utility::RandomState = seed;
        const float s = float(Utility::RandomBelow(1000)) * 0.001f;
        // The segment draw comes first, so the replay starts from the state after it, then takes
        // the angle, the two cone steps and the random factor. The seed is put back before the
        // spawn so that the emitter makes the same draws.
        DrawReplay replay(Utility::RandomState);
        const float rotation = replay.Angle();
        replay.Step(), replay.Step();
        replay.Step();
        Utility::RandomState = seed;
        emitter.SpawnParticle(1);
        const auto& p = emitter.Particles()[1];
        // Lengths 10 and 30: the first quarter of the draws falls on the first segment.
        if (s < 0.25f)
        {
            // With 10 of the 40 units in the first segment, s = 0.1 gives x = 4, while s = 0.4
            // lies 0.2 of the way along the second and gives y = 6.
            ExpectVec(p.position, {s / 0.25f * 10.0f, 0, 0}, "on the first segment");
            ExpectVec(p.direction, {1, 0, 0}, "along the first segment");
        }
        else
        {
            ExpectVec(p.position, {10, (s - 0.25f) / 0.75f * 30.0f, 0}, "on the second segment");
            ExpectVec(p.direction, {0, 1, 0}, "along the second segment");
        }
        EXPECT_FLOAT_EQ(p.rotation, rotation);
        EXPECT_EQ(Utility::RandomState, replay.State());
    }
}

TEST_F(SimulationTest, DegenerateShapesStayDefined)
{
    // A line of no length and a cone about a zero direction give finite particles; kinds short of
    // points leave the slot free.
    TemplateText text;
    text.type = L"LineEmitter";
    text.cone = 0.5f;
    auto line = MakeSet(text, {{1, 1, 1}, {1, 1, 1}});
    line->Emitters()[0]->SpawnParticle(0);
    for (float v : line->Emitters()[0]->Particles()[0].direction)
        EXPECT_TRUE(std::isfinite(v));
    ExpectVec(line->Emitters()[0]->Particles()[0].position, {1, 1, 1}, "the one point");

    for (const wchar_t* type : {L"PointEmitter", L"SphereEmitter", L"CircleEmitter", L"CylinderEmitter", L"AxisAlignedBoxEmitter"})
    {
        text.type = type;
        auto set = MakeSet(text, {{1, 1, 1}});
        // An unchanged state means the points are checked before anything is drawn, so a spawn
        // that cannot happen does not disturb the draws of other emitters.
        const std::uint32_t before = Utility::RandomState;
        set->Emitters()[0]->SpawnParticle(0);
        EXPECT_EQ(set->Emitters()[0]->LiveCount(), 0u) << std::string(type, type + std::wcslen(type));
        EXPECT_EQ(Utility::RandomState, before) << "no draws for a spawn that cannot happen";
    }

    text.type = L"CameraFrustumPlaneEmitter";
    try
    {
        MakeSet(text, {}, nullptr);
        ADD_FAILURE() << "a frustum emitter needs a camera";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Emitter type not supported");
    }
}

TEST_F(SimulationTest, RatesNoPoolCanFollowEndTheFrame)
{
    TemplateText text;
    text.life = 1e-7f;
    text.rate = L"is_infinite 1 particles_per_second 3e9 3e9 3e9 3e9 3e9 3e9 3e9";
    auto set = MakeSet(text);
    auto& emitter = *set->Emitters()[0];
    // Three billion spawns are due, one each 3.3e-10 s. Floats just below 1 are about 6e-8 apart,
    // so taking such an interval off a float clock of 1.0 leaves it unchanged, and a loop waiting
    // for it to run down would not end.
    emitter.Update(1.0f);
    EXPECT_EQ(emitter.SpawnClock(), 0.0f) << "the clock is dropped rather than followed for ever";
}

TEST(ParticleMaths, RayAgainstBox)
{
    const Vec centre{0, 0, 0}, half{1, 1, 1};
    // The direction comes before the origin in the arguments. In the last case the ray has already
    // risen to y = 4 when it reaches the plane of the box's near face at x = -1.
    EXPECT_TRUE(Animation::RayIntersectsBox(centre, half, {1, 0, 0}, {-5, 0, 0}));
    EXPECT_FALSE(Animation::RayIntersectsBox(centre, half, {-1, 0, 0}, {-5, 0, 0})) << "pointing away";
    EXPECT_FALSE(Animation::RayIntersectsBox(centre, half, {1, 0, 0}, {-5, 3, 0})) << "passing beside";
    EXPECT_TRUE(Animation::RayIntersectsBox(centre, half, {0, 0, 1}, {0.5f, 0.5f, 0})) << "starting inside";
    EXPECT_FALSE(Animation::RayIntersectsBox(centre, half, Animation::NormaliseOrZero({1, 1, 0}), {-5, 0, 0})) << "a diagonal that misses";
}

TEST(ParticleMaths, RotationAxisFollowsTheRowVectorConvention)
{
    // A quarter turn about z takes x to y, as D3DX's rotation does for row vectors.
    const Vec turned = Renderer::TransformCoord({1, 0, 0}, Animation::RotationAxis({0, 0, 2}, 1.5707964f));
    ExpectVec(turned, {0, 1, 0}, "x about z");
    EXPECT_EQ(Animation::RotationAxis({0, 0, 0}, 1.0f), Renderer::Identity());
}

TEST_F(SimulationTest, GoldenTenSecondRun)
{
    // Three emitters of different kinds and blends, stepped at 30 frames a second for 10 seconds;
    // every live particle of every 30th frame is dumped.
    TemplateText a;
    a.type = L"SphereEmitter";
    a.rate = L"is_infinite 1 particles_per_second 5 20 40 20 5 0 5";
    a.cone = 0.3f;
    a.along = L"10 8 6 4 2 1 0";
    a.alongVariance = 2.0f;
    a.up = L"0 1 2 3 4 5 6";
    a.scale = L"1 2 3 4 3 2 1";
    a.rotation = L"1 1 2 2 3 3 4";
    a.opacity = L"0 0.5 1 1 1 0.5 0";
    a.colour = L"ffff0000 ff00ff00 ff0000ff ff808080 ff102030 ff405060 ffffffff";
    a.life = 2.0f;
    TemplateText b = a;
    b.type = L"AxisAlignedBoxEmitter";
    b.rate = L"is_infinite 0 particles_per_second 30 30 30 30 30 30 30";
    b.emitterDuration = 4.0f;
    b.optional = L"rotation_locked 1 stretch 1 2 3 4 5 6 7 stretch_variance 0.5 is_locked_to_parent 1";
    TemplateText c = a;
    c.type = L"CylinderEmitter";
    c.life = 0.7f;
    auto set = ParticleEffectSet::Create(MakeEffect({a, b, c}), {{0, 0, 0}, {10, 10, 20}, {10, 10, 30}}, nullptr);
    Utility::RandomState = 20261213;
    std::wostringstream dump;
    // Nine significant digits are enough to tell any two floats apart, so a change in the last bit
    // of a value shows in the dump.
    dump << std::setprecision(9);
    for (int frame = 1; frame <= 300; ++frame)
    {
        const float t = float(frame) / 30.0f;
        set->Update({{0, 0, 0}, {10, 10, 20}, {10, 10, 30}}, Renderer::Translation(t * 10.0f, 0, 0), 1.0f / 30.0f);
        if (frame % 30 != 0)
            continue;
        for (std::size_t e = 0; e < set->Emitters().size(); ++e)
        {
            const auto& emitter = *set->Emitters()[e];
            dump << L"frame " << frame << L" emitter " << e << L" live " << emitter.LiveCount() << L"\n";
            for (std::size_t i = 0; i < emitter.Particles().size(); ++i)
            {
                const auto& p = emitter.Particles()[i];
                if (p.free)
                    continue;
                dump << L"  " << i << L' ' << p.position[0] << L' ' << p.position[1] << L' ' << p.position[2] << L' ' << p.size << L' ' << p.rotation
                     << L' ' << p.stretch << L' ' << std::hex << p.colour << std::dec << L"\n";
            }
        }
    }
    const std::wstring actual = dump.str();
    std::uint64_t hash = 1469598103934665603ull;
    for (wchar_t ch : actual)
        hash = (hash ^ std::uint64_t(ch)) * 1099511628211ull;

    const std::filesystem::path expectedPath = std::filesystem::path(KESTRUNE_EFFECTS_GOLDEN_DIR) / "particles_10s.txt";
    std::wifstream in(expectedPath);
    std::wstringstream expected;
    expected << in.rdbuf();
    // A missing expected file also ends up here, because the failed open leaves the stream in a
    // failed state. The actual dump is written out in either case.
    if (!in || expected.str() != actual)
    {
        std::wofstream(expectedPath.string() + "-Actual.txt") << actual;
        std::wistringstream a1(expected.str()), b1(actual);
        std::wstring la, lb;
        int line = 1;
        while (std::getline(a1, la) && std::getline(b1, lb) && la == lb)
            ++line;
        FAIL() << "the dump differs from " << expectedPath << " first at line " << line << ": expected \"" << std::string(la.begin(), la.end())
               << "\", actual \"" << std::string(lb.begin(), lb.end()) << "\" (actual written beside it)";
    }
    // Reached only when the text matches, since FAIL returns from the test. Replacing the expected
    // file is therefore not enough to accept a new result; this number has to change with it.
    EXPECT_EQ(hash, 11816852356200976223ull) << "pinned hash of the dump";
}
