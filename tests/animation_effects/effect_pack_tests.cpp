/*
 * Reads effect pack files, applies the packs to an object and checks what they leave on its other
 * components: draw effects on the render, sets on the particle effects, objects on the
 * attachments. Loading checks the syntax and the effect names, while bone and bone group names are
 * looked up when a pack is applied, since they depend on the object. Applying the same pack again
 * raises a use count, and the effects go when the last use is removed. A pack that cannot be
 * applied whole must leave the object as it was, and the cache without a claim on it.
 */
#include "animation/components/attached_animated_object.h"
#include "animation/effects/effect_pack.h"
#include "animation/effects/particle_effects.h"
#include "renderer/scene.h"
#include "resource/exception.h"
#include "tests/fixtures/log/captured_log.h"
#include "timeline_fixture.h"

#include <gtest/gtest.h>

using Animation::Components::AnimatedRender;
using Animation::Components::AttachedAnimatedObject;
using Animation::Components::EffectPack;
using Animation::Components::ParticleEffects;

namespace
{
    struct EffectPackTest : testing::Test, TimelineTests::Fixture
    {
        EffectPackTest()
        {
            // Art/Prop is what the AttachedObject entries name, so it has to exist before such a
            // pack is applied. Packed carries a ParticleEffects section because the packs hand
            // their particle entries to that component.
            env.AddTypes(L"Art/Prop", L"", L"AnimatedRender { }");
            AddType(L"Packed", L"ParticleEffects { }\r\nEffectPack { }\r\n");
            fire = Effect(L"fire.pet", true);
        }
        std::wstring Pack(const std::wstring& name, const std::wstring& text) { return files.Add(name, text); }
        std::wstring fire;
    };
}

TEST_F(EffectPackTest, FileEntriesAndErrors)
{
    // Five entries land in three lists: three draw effects, one particle effect and one attached
    // object. EffectWhatever is accepted as a draw effect, so the start of the word makes the
    // entry and its ending picks the pass.
    const auto pack = Animation::GetEffectPack(Pack(L"all.epk", L"EffectSecondPass \"ForceAlpha\" \"\"\r\nEffect \"NoLighting\" \"\"\r\n"
                                                                L"EffectWhatever \"NoLighting\" \"\"\r\nParticleEffect \"hand\" \"" + fire + L"\"\r\n"
                                                                L"AttachedObject \"*\" \"Art/Prop.ao\"\r\n"));
    ASSERT_EQ(pack->Effects().size(), 3u);
    EXPECT_TRUE(pack->Effects()[0].secondPass);
    EXPECT_FALSE(pack->Effects()[1].secondPass);
    EXPECT_FALSE(pack->Effects()[2].secondPass) << "not ending in SecondPass";
    EXPECT_EQ(pack->ParticleEffects()[0].boneGroup, "hand");
    // Bone names are kept as text here; the star becomes an index when the pack is applied to an
    // object.
    EXPECT_EQ(pack->AttachedObjects()[0].bone, "*");

    struct Case
    {
        const wchar_t* text;
        const wchar_t* message;
    };
    // Each text breaks off or goes wrong at a different field, and the message names that field.
    // Keywords are case sensitive, names must be in quotes, and a quote left open counts as a name
    // that cannot be read.
    const Case cases[] = {
        {L"effect \"NoLighting\" \"\"", L"Unexpected token effect"},
        {L"Effect NoLighting", L"Unable to read effect name"},
        {L"Effect \"NoLighting\"", L"Unable to read effect data"},
        {L"Effect \"Sparkles\" \"\"", L"No such effect Sparkles"},
        {L"ParticleEffect hand", L"Unable to read bone group name"},
        {L"ParticleEffect \"hand\" fire.pet", L"Unable to read particle effect name"},
        {L"ParticleEffect \"hand\" \"unterminated", L"Unable to read particle effect name"},
        {L"AttachedObject \"hand\"", L"Unable to read attached object filename"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // The manager finds resources by path, so each case gets a file of its own, bad0.epk,
        // bad1.epk and so on. One shared path could let an earlier case affect a later one.
        const std::wstring path = Pack(L"bad" + std::to_wstring(n++) + L".epk", c.text);
        try
        {
            Animation::GetEffectPack(path);
            ADD_FAILURE() << "no error for " << std::string(path.begin(), path.end());
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_EQ(e.Message(), c.message);
            // The exception carries the path apart from the message, which is why the expected
            // messages above hold no file name.
            EXPECT_EQ(e.Name(), path);
        }
        EXPECT_EQ(Resource::Manager::GetGlobal().Find(path), nullptr) << "nothing cached";
    }
}

TEST_F(EffectPackTest, UsesAreCounted)
{
    // The entries stand on one line, parted by blanks: the reader goes by words and quotes, so
    // line breaks are not needed between entries.
    const auto pack = Animation::GetEffectPack(Pack(L"burning.epk", L"EffectSecondPass \"ForceAlpha\" \"\" Effect \"NoLighting\" \"\" "
                                                                    L"ParticleEffect \"hand\" \"" + fire + L"\" AttachedObject \"hand\" \"Art/Prop.ao\""));
    auto object = Make(L"Packed");
    auto* packs = object->GetComponent<EffectPack>();
    auto* render = object->GetComponent<AnimatedRender>();
    auto* particles = object->GetComponent<ParticleEffects>();
    auto* attachments = object->GetComponent<AttachedAnimatedObject>();
    packs->AddEffectPack(pack);
    // The second add returns the record of the first with its count raised from 1 to 2. Were the
    // pack applied again instead, the render would hold two first pass effects and one removal
    // would not clear them.
    auto& record = packs->AddEffectPack(pack);
    EXPECT_EQ(record.uses, 2);
    EXPECT_EQ(render->FirstPassEffects().size(), 1u) << "applied once";
    EXPECT_EQ(render->SecondPassEffects().size(), 1u);
    ASSERT_EQ(particles->BoneGroupSets().size(), 1u);
    ASSERT_EQ(attachments->GetAttachments().size(), 1u);
    EXPECT_EQ(attachments->GetAttachments()[0]->boneIndex, 1) << "the bone named hand";

    // Takes the count from 2 to 1, so nothing on the object may change yet; the emitter still
    // runs.
    packs->RemoveEffectPack(pack);
    EXPECT_EQ(render->FirstPassEffects().size(), 1u) << "one use left";
    EXPECT_FALSE(particles->BoneGroupSets()[0].set->Emitters()[0]->Stopped());
    // Takes the count from 1 to 0 and undoes the pack. Draw effects and attachments go at once,
    // but the particle set stays in the list with its emitters stopped, so that particles in the
    // air can end by themselves. Code that walks the list must expect such stopped sets.
    packs->RemoveEffectPack(pack);
    EXPECT_TRUE(render->FirstPassEffects().empty());
    EXPECT_TRUE(render->SecondPassEffects().empty());
    EXPECT_TRUE(particles->BoneGroupSets()[0].set->Emitters()[0]->Stopped()) << "the set stops emitting and finishes";
    EXPECT_TRUE(attachments->GetAttachments().empty());
    EXPECT_TRUE(packs->Active().empty());

    // Removing a pack that is not applied only writes a line.
    Fixtures::CapturedLog log;
    packs->RemoveEffectPack(pack);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Formatted()[0], L"INFO: Attempted to remove an effect pack from an object that's not there. Effect pack = " + pack->Path() +
                                L", animated object = Art/Packed.ao");
}

TEST_F(EffectPackTest, BonesOfAttachedObjects)
{
    auto object = Make(L"Packed");
    auto* packs = object->GetComponent<EffectPack>();
    auto* attachments = object->GetComponent<AttachedAnimatedObject>();
    packs->AddEffectPack(Animation::GetEffectPack(Pack(L"none.epk", L"AttachedObject \"\" \"Art/Prop.ao\"")));
    packs->AddEffectPack(Animation::GetEffectPack(Pack(L"star.epk", L"AttachedObject \"*\" \"Art/Prop.ao\"")));
    ASSERT_EQ(attachments->GetAttachments().size(), 2u);
    EXPECT_EQ(attachments->GetAttachments()[0]->boneIndex, -1);
    // The star gives -2, a marker and not a place in the skeleton, so an attachment's boneIndex
    // must be tested for negative values before it is used to index bones.
    EXPECT_EQ(attachments->GetAttachments()[1]->boneIndex, -2);

    // Loading this pack succeeds although no bone is called tail, because a pack file knows
    // nothing of the skeleton it will be used on. The error comes from the add below.
    const auto badBone = Animation::GetEffectPack(Pack(L"tail.epk", L"AttachedObject \"tail\" \"Art/Prop.ao\""));
    EXPECT_EQ(AnimationTest::ErrorOf([&] { packs->AddEffectPack(badBone); }), L"Unable to attach attached object to bone named \"tail\"");
    const auto badGroup = Animation::GetEffectPack(Pack(L"feet.epk", L"ParticleEffect \"feet\" \"" + fire + L"\""));
    EXPECT_EQ(AnimationTest::ErrorOf([&] { packs->AddEffectPack(badGroup); }), L"Unable to add particle effect to bone group named feet");
    // The two packs applied above stay active; the two refused ones add neither a record nor a
    // particle set.
    EXPECT_EQ(packs->Active().size(), 2u) << "a failed application registers nothing";
    EXPECT_TRUE(object->GetComponent<ParticleEffects>()->BoneGroupSets().empty());
}

// A pack refused for a name the object lacks leaves nothing on it: its draw effects would stay
// in the render after the cache frees the pack, and be read from freed memory.
TEST_F(EffectPackTest, AFailedPackLeavesNothingOnTheObject)
{
    auto object = Make(L"Packed");
    auto* packs = object->GetComponent<EffectPack>();
    auto* render = object->GetComponent<AnimatedRender>();
    auto* particles = object->GetComponent<ParticleEffects>();
    auto* attachments = object->GetComponent<AttachedAnimatedObject>();
    Renderer::Scene scene;
    // These entries are valid and come first in both texts, and the bad name comes last. An add
    // that applied entries as it met them would already have changed the object when it failed.
    const std::wstring effects = L"EffectSecondPass \"ForceAlpha\" \"\" Effect \"NoLighting\" \"\" ";
    const struct
    {
        const wchar_t* name;
        std::wstring text;
        std::wstring error;
    } cases[] = {
        {L"late_bone.epk", effects + L"ParticleEffect \"hand\" \"" + fire + L"\" AttachedObject \"hand\" \"Art/Prop.ao\" AttachedObject \"tail\" \"Art/Prop.ao\"",
         L"Unable to attach attached object to bone named \"tail\""},
        {L"late_group.epk", effects + L"ParticleEffect \"hand\" \"" + fire + L"\" ParticleEffect \"feet\" \"" + fire + L"\"",
         L"Unable to add particle effect to bone group named feet"},
    };
    // Both cases use the same object, so anything the first one left behind would also show in the
    // checks of the second.
    for (const auto& c : cases)
    {
        auto pack = Animation::GetEffectPack(Pack(c.name, c.text));
        EXPECT_EQ(AnimationTest::ErrorOf([&] { packs->AddEffectPack(pack); }), c.error);
        EXPECT_TRUE(render->FirstPassEffects().empty()) << Utility::ToNarrowString(c.name);
        EXPECT_TRUE(render->SecondPassEffects().empty());
        EXPECT_TRUE(particles->BoneGroupSets().empty());
        EXPECT_TRUE(attachments->GetAttachments().empty());
        EXPECT_TRUE(packs->Active().empty());
        // The cache lets the pack go; the object draws on without it.
        pack = {};
        // The handle is given up before the collection so that the test itself does not keep the
        // pack in use. Adding the object to the scene and updating it afterwards makes the render
        // go through its effect lists, where a pointer into the freed pack would be read.
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
        render->AddToScene(&grid, &scene, nullptr);
        object->Update(0.1f);
        // The scene is a local made after the object and so destroyed before it. Leaving the scene
        // here keeps the object from outliving a scene it is still in, and lets the next case
        // enter again.
        render->RemoveFromScene();
    }
}

TEST_F(EffectPackTest, TypePacksApplyWhenBuiltAndWriteBack)
{
    const std::wstring path = Pack(L"glow.epk", L"Effect \"NoLighting\" \"\"");
    AddType(L"Glowing", L"ParticleEffects { }\r\nEffectPack { effect_pack = \"" + path + L"\" }\r\n");
    auto object = Make(L"Glowing");
    // Nothing in the test adds the pack: building the object from its type has applied it.
    EXPECT_EQ(object->GetComponent<AnimatedRender>()->FirstPassEffects().size(), 1u);
    std::wostringstream out;
    object->GetAnimatedObjectType().GetComponentType<Animation::Components::EffectPackType>()->WriteAsText(out);
    // The section writes back the path of the pack and not the entries inside it, so the pack file
    // stays the one place where they are kept.
    EXPECT_EQ(out.str(), L"EffectPack\r\n{\r\n\teffect_pack = \"" + path + L"\"\r\n}\r\n");
}
