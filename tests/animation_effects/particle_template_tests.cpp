/*
 * Checks how template text becomes a ParticleTemplate and how .pet text becomes a ParticleEffect,
 * with the capacity, curve and colour arithmetic beside them. Template tests start from the
 * defaults of TemplateText, change a field or two and parse the written text, through
 * TemplateErrorOf where a throw is expected. Effect tests declare a DeviceScope before anything
 * else, so its destructor, which empties the caches, runs after the effects and handles of the
 * test are gone.
 */
#include "animation/particles/particle_effect.h"
#include "particle_test_support.h"
#include "resource/exception.h"

#include <gtest/gtest.h>

using Animation::ParticleTemplate;
using ParticleTests::ReadTemplate;
using ParticleTests::TemplateText;

namespace
{
    // Only Resource::Exception is turned into text; another exception type escapes and fails the
    // test. A parse that succeeds gives "(no error)", which matches no expected message, so a
    // missing throw shows up in the comparison.
    std::wstring TemplateErrorOf(const std::wstring& text)
    {
        try
        {
            ReadTemplate(text);
        }
        catch (const Resource::Exception& e)
        {
            return e.Message();
        }
        return L"(no error)";
    }
}

TEST(ParticleTemplate, LeftOutKeysTakeTheirDefaults)
{
    // The optional field is empty by default, so the text goes straight from the empty material
    // path to scatter_cone_size and each value below that has no key there must come from the
    // reader.
    const ParticleTemplate t = ReadTemplate(TemplateText{}.Write());
    EXPECT_EQ(t.emitterType, Animation::EmitterType::Point);
    EXPECT_EQ(t.blendType, Animation::ParticleBlendType::AlphaBlend);
    EXPECT_EQ(t.faceType, Animation::ParticleFaceType::FaceCamera);
    EXPECT_EQ(t.stretch, (Animation::Curve{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(t.stretchVariance, 0.0f);
    EXPECT_EQ(t.particleOffset, (std::array<float, 2>{0, 0}));
    EXPECT_FALSE(t.rotationLocked);
    EXPECT_FALSE(t.isLockedToParent);
    EXPECT_FALSE(t.isInfinite);
    EXPECT_TRUE(t.enabled);
    EXPECT_FALSE(t.material) << "an empty path loads no material";
    EXPECT_EQ(t.colour[3], 0xFFFFFFFFu) << "colours read in hexadecimal";
}

TEST(ParticleTemplate, OptionalKeysAreReadInTheirPlaces)
{
    TemplateText text;
    text.type = L"CylinderEmitter";
    text.optional = L"blend_type Subtractive rotation_locked 1 stretch 1 2 3 4 5 6 7 stretch_variance 0.5 face_type ZLock particle_offset 3 -4 "
                    L"is_locked_to_parent 1";
    const ParticleTemplate t = ReadTemplate(text.Write());
    EXPECT_EQ(t.emitterType, Animation::EmitterType::Cylinder);
    EXPECT_EQ(t.blendType, Animation::ParticleBlendType::Subtractive);
    EXPECT_TRUE(t.rotationLocked);
    EXPECT_EQ(t.stretch, (Animation::Curve{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(t.stretchVariance, 0.5f);
    EXPECT_EQ(t.faceType, Animation::ParticleFaceType::ZLock);
    EXPECT_EQ(t.particleOffset, (std::array<float, 2>{3, -4}));
    EXPECT_TRUE(t.isLockedToParent);

    // The older group is read and has no effect; a current group may follow it.
    text.optional = L"lock_flat 1 rotation_locked 1 stretch 9 9 9 9 9 9 9 stretch_variance 9";
    // Assigning to optional dropped the earlier keys, so stretch 1 here is the default again and
    // not the 1 that began the previous curve; the nines of the lock_flat group were consumed and
    // thrown away.
    const ParticleTemplate legacy = ReadTemplate(text.Write());
    EXPECT_FALSE(legacy.rotationLocked);
    EXPECT_EQ(legacy.stretch[0], 1.0f);
    // Appended, so the same names now occur twice: the group after lock_flat is discarded and the
    // second one counts. Looking at key 6 shows that the curve was read to its end.
    text.optional += L" rotation_locked 1 stretch 2 2 2 2 2 2 2 stretch_variance 0";
    const ParticleTemplate both = ReadTemplate(text.Write());
    EXPECT_TRUE(both.rotationLocked);
    EXPECT_EQ(both.stretch[6], 2.0f);
}

TEST(ParticleTemplate, CycleFormsAndDuration)
{
    TemplateText text;
    text.emitterDuration = 0.0f;
    const ParticleTemplate zero = ReadTemplate(text.Write());
    // The default rate text says is_infinite 0, so the flag can only come from the zero duration,
    // which is itself replaced by 1.
    EXPECT_TRUE(zero.isInfinite) << "a cycle of 0 makes the emitter infinite";
    EXPECT_EQ(zero.emitterDuration, 1.0f);

    text.emitterDuration = 2.0f;
    text.rate = L"particles_every_cycle 5";
    const ParticleTemplate older = ReadTemplate(text.Write());
    // One number fills all seven keys. It is not divided by the cycle: 5 over 2 seconds stays 5,
    // not 2.5. This rate text has no is_infinite key, so the finite result below is the default.
    EXPECT_EQ(older.particlesPerSecond, (Animation::Curve{5, 5, 5, 5, 5, 5, 5}));
    EXPECT_FALSE(older.isInfinite);
}

TEST(ParticleTemplate, Capacity)
{
    TemplateText text;
    // The peak of 10 is in the second and fourth keys, so using the first key, the last key or the
    // mean (35 / 7 = 5) would give another capacity. Particle life is 3 and the cycle 2, both from
    // the TemplateText defaults.
    text.rate = L"is_infinite 0 particles_per_second 1 10 2 10 3 4 5";
    EXPECT_EQ(ParticleTemplate::GetMaxParticles(ReadTemplate(text.Write())), 22u) << "finite: 10 x min(3, 2) + 2";
    text.rate = L"is_infinite 1 particles_per_second 1 10 2 10 3 4 5";
    EXPECT_EQ(ParticleTemplate::GetMaxParticles(ReadTemplate(text.Write())), 32u) << "infinite: 10 x 3 + 2";
    text.rate = L"is_infinite 1 particles_per_second 0 0 0 0 0 0 0";
    EXPECT_EQ(ParticleTemplate::GetMaxParticles(ReadTemplate(text.Write())), 2u);

    // A pool the 16-bit draw order cannot index is refused, whatever the rate.
    text.rate = L"is_infinite 1 particles_per_second 100000 0 0 0 0 0 0";
    // 100000 x 3 + 2 is 300002, far more than the 65536 values of a 16-bit index.
    EXPECT_EQ(TemplateErrorOf(text.Write()), L"Particle capacity out of range");
    text.rate = L"is_infinite 1 particles_per_second 3e38 0 0 0 0 0 0";
    // Infinity has to be refused while the capacity is still a float, because converting it to an
    // integer is undefined in C++.
    text.life = 3e38f;
    EXPECT_EQ(TemplateErrorOf(text.Write()), L"Particle capacity out of range") << "a product that overflows to infinity";
}

TEST(ParticleTemplate, CurvesAndColours)
{
    // Key i holds 6 x i. Seven keys make six segments, so over a range of 6 each segment is 1
    // wide, and 0.5 lies halfway between 0 and 6.
    const Animation::Curve keys{0, 6, 12, 18, 24, 30, 36};
    EXPECT_FLOAT_EQ(Animation::EvaluateCurve(keys, 0.5f, 6.0f), 3.0f);
    EXPECT_EQ(Animation::EvaluateCurve(keys, 7.0f, 6.0f), 36.0f) << "past the range: key 6";
    EXPECT_EQ(Animation::EvaluateCurve(keys, 1.0f, 0.0f), 36.0f) << "a range of 0 has no inside";
    EXPECT_EQ(Animation::EvaluateCurve(keys, -1.0f, 6.0f), 0.0f);
    EXPECT_EQ(Animation::LerpColour(0x00000000u, 0xFF804020u, 0.5f), 0x7F402010u) << "each byte blended, 127.5 truncated";
    EXPECT_EQ(Animation::WrapToByte(1.5f * 255.0f), 126u) << "382 keeps its low 8 bits";
    // Neither NaN nor 1e20 fits an integer, so a bare cast would be undefined; both give 0.
    EXPECT_EQ(Animation::WrapToByte(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(Animation::WrapToByte(1e20f), 0u);
}

TEST(ParticleTemplate, ErrorsNameWhatWasWrong)
{
    TemplateText text;
    struct Case
    {
        std::wstring text;
        std::wstring message;
    };
    // Works on a copy, so each case differs from the defaults by its own change alone.
    const auto with = [&](auto change) {
        TemplateText t = text;
        change(t);
        return t.Write();
    };
    // An unknown word for an emitter, blend or face type has its own message; damage to the
    // structure shares the general one. That covers an unquoted path, an unknown key, a curve of
    // three numbers where seven are needed, and no text. Cutting at 60 characters ends the text
    // inside the key is_infinite.
    const Case cases[] = {
        {with([](TemplateText& t) { t.type = L"Teapot"; }), L"Emitter type incorrect. Found Teapot"},
        {with([](TemplateText& t) { t.optional = L"blend_type Glow"; }), L"Blend type incorrect. Found Glow"},
        {with([](TemplateText& t) { t.optional = L"face_type Sideways"; }), L"Face type incorrect"},
        {L"PointEmitter nopath scatter_cone_size 0", L"Unable to load particle template."},
        {with([](TemplateText& t) { t.optional = L"spin 3"; }), L"Unable to load particle template."},
        {with([](TemplateText& t) { t.opacity = L"1 1 1"; }), L"Unable to load particle template."},
        {text.Write().substr(0, 60), L"Unable to load particle template."},
        {L"", L"Unable to load particle template."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateErrorOf(c.text), c.message) << std::string(c.text.begin(), c.text.end());
}

TEST(ParticleEffectFile, ReadsBlocksAndNamesErrors)
{
    ParticleTests::DeviceScope device;
    Resource::Manager manager;
    TemplateText a, b;
    b.type = L"SphereEmitter";
    {
        // Any tokens serve as braces.
        std::wistringstream in(L"2 ( " + a.Write() + L" ) [ " + b.Write() + L" ]");
        Animation::ParticleEffect effect(L"Art/two.pet", manager, in);
        ASSERT_EQ(effect.Templates().size(), 2u);
        EXPECT_EQ(effect.Templates()[1].emitterType, Animation::EmitterType::Sphere);
    }
    {
        std::wistringstream in(L"0");
        // A count of 0 is a valid effect without templates, not an error.
        Animation::ParticleEffect empty(L"Art/none.pet", manager, in);
        EXPECT_TRUE(empty.Templates().empty());
    }
    // Gives the exception's name and message, or two empty strings when the load succeeds, which
    // match none of the expectations below.
    const auto errorOf = [&](const std::wstring& text) -> std::pair<std::wstring, std::wstring> {
        std::wistringstream in(text);
        try
        {
            Animation::ParticleEffect effect(L"Art/bad.pet", manager, in);
        }
        catch (const Resource::Exception& e)
        {
            return {e.Name(), e.Message()};
        }
        return {};
    };
    TemplateText broken;
    broken.type = L"Teapot";
    // Emitters are numbered from 0, so the third block is emitter 2. The template's own message
    // comes first and the position is added after it, while the exception's name is the effect's
    // path.
    EXPECT_EQ(errorOf(ParticleTests::PetText({a, a, broken})),
              std::make_pair(std::wstring(L"Art/bad.pet"), std::wstring(L"Emitter type incorrect. Found Teapot While loading emitter 2")));
    // Missing, not a number, negative, and too large for 32 bits. The -1 needs care: stream
    // extraction into an unsigned type accepts it and wraps it to a huge count.
    for (const wchar_t* count : {L"", L"x", L"-1", L"99999999999"})
        EXPECT_EQ(errorOf(count).second, L"Couldn't read number of emitters") << count;
    // 4000000000 fits an unsigned 32-bit count, so it passes the count check; the error must come
    // from reading blocks, not from reserving room for that many.
    EXPECT_EQ(errorOf(L"4000000000 {").second, L"Unable to load particle template. While loading emitter 0")
        << "a count larger than the text fails at the first missing block";
}

TEST(ParticleEffectFile, MaterialsAndFailedLoads)
{
    ParticleTests::DeviceScope device;
    ParticleTests::TextFiles files;
    TemplateText text;
    text.material = files.Add(L"spark.mat", L"Version 3");
    const std::wstring good = files.Add(L"good.pet", ParticleTests::PetText({text}));
    const auto effect = Animation::GetParticleEffect(good);
    ASSERT_TRUE(effect->Templates()[0].material);
    EXPECT_EQ(effect->Templates()[0].material->Path(), text.material);

    TemplateText missing;
    missing.material = files.Path(L"absent.mat");
    // The effect text itself is well formed; only the material it names has no file, so the
    // failure comes from loading a dependency.
    const std::wstring bad = files.Add(L"bad.pet", ParticleTests::PetText({missing}));
    EXPECT_ANY_THROW(Animation::GetParticleEffect(bad));
    EXPECT_EQ(Resource::Manager::GetGlobal().Find(bad), nullptr) << "a failed load leaves nothing cached";
}
