/*
 * Checks what buffs and stuck arrows add to a dressed object: circling orbs, effect packs and
 * attached arrows. The tests change the Life component or call Render directly, advance time by
 * frames of chosen length, and read the result from Render's buff visuals and from the attachment
 * list of the animated object. Orbs need a frame to appear or leave, while effect packs and arrows
 * are checked right after the call. Definition rows, bones and animations come from the dressed
 * world, so row and bone numbers here depend on its tables.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/effect_pack.h"
#include "data/stats_tables.h"
#include "dressed_world.h"
#include "game/components/buff.h"

namespace
{
    using Animation::Components::AttachedAnimatedObject;
    using ClientObjectsTest::DressedWorld;
    using Visuals = Game::Components::RenderBuffVisuals;

    // Fixture with a new dressed world for each test. Its helpers reach an object's animated
    // object through Render, so they need an object that has a Render component with its animated
    // object already made.
    class BuffVisualTest : public ::testing::Test
    {
    protected:
        static Game::Components::Life& LifeOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Life>("Life"); }

        // Adds a buff of the definition row; flag C is the server's alternate-visuals flag.
        static Game::BuffEntry& AddBuff(Game::GameObject& object, std::uint32_t key, std::uint32_t row, std::uint8_t flagC = 0)
        {
            // The row is an index into the dressed world's buff definitions: 0 "wide_orbs", 1
            // "narrow_orbs", 2 "glow", 3 "shy_orbs".
            auto buff = std::make_unique<Game::Buff>(Data::GetRow(row, Data::GetBuffDefinitionsTable()), std::vector<std::int32_t>{});
            // Set before the buff is handed over, because the effect pack is chosen during
            // AddBuff: the tests look at the packs without running a frame.
            buff->flagC = flagC;
            LifeOf(object).AddBuff(key, std::move(buff));
            // The new entry is taken from the end of the list. Tests keep this reference and
            // change the entry's count or state through it, so it must not be used once the buff
            // is removed.
            return *LifeOf(object).GetBuffs().back();
        }

        static AttachedAnimatedObject& AttachmentsOf(Game::GameObject& object)
        {
            return *DressedWorld::RenderOf(object).GetAnimatedObject()->GetComponent<AttachedAnimatedObject>();
        }

        // The paths of the effect packs on the object's own animated object.
        static std::vector<std::wstring> Packs(Game::GameObject& object)
        {
            std::vector<std::wstring> paths;
            for (const auto& active : DressedWorld::RenderOf(object).GetAnimatedObject()->GetComponent<Animation::Components::EffectPack>()->Active())
                paths.push_back(active->pack->Path());
            return paths;
        }

        // Counts the orbs of the first entry only, so it suits objects with a single orb buff. An
        // object without entries gives 0, the same as an entry without orbs.
        static std::size_t OrbCount(Game::GameObject& object)
        {
            const auto& entries = DressedWorld::RenderOf(object).BuffVisuals().Entries();
            return entries.empty() ? 0 : entries.front().orbs.size();
        }

        // A frame: Render first, then the animated object's own components (as the Animated component runs them).
        static void Frame(Game::GameObject& object, float seconds)
        {
            DressedWorld::Frame(DressedWorld::RenderOf(object), seconds);
            DressedWorld::RenderOf(object).GetAnimatedObject()->Update(seconds);
        }

        DressedWorld d;
    };

    // Charges call up orbs in the frame after they change: 3 charges, 3 orbs; down to 1, the last
    // two play "orb_finish" and leave once it ends.
    TEST_F(BuffVisualTest, OrbsFollowTheCharges)
    {
        Game::GameObject& object = d.MakeDressed();
        // Attachments are counted against this baseline, so whatever the object carries already
        // does not matter.
        const std::size_t attachedBefore = AttachmentsOf(object).GetAttachments().size();
        Game::BuffEntry& entry = AddBuff(object, 1, 0);
        // Written straight into the entry with no change call, so it is the next frame that has to
        // notice the new count.
        entry.count = 3;
        Frame(object, 0.01f);
        ASSERT_EQ(OrbCount(object), 3u);
        EXPECT_EQ(AttachmentsOf(object).GetAttachments().size(), attachedBefore + 3);
        for (const auto& record : AttachmentsOf(object).GetAttachments())
            EXPECT_EQ(record->boneIndex, -2) << "orbs follow the position, not the turning";

        // Taken before the count drops, because the shrinking orb list no longer leads to these
        // two afterwards. The plain pointers stay usable while the attachment list still holds the
        // orbs, which the loop below checks.
        std::vector<Animation::AnimatedObject*> leaving;
        for (std::size_t i = 1; i < 3; ++i)
            leaving.push_back(DressedWorld::RenderOf(object).BuffVisuals().Entries().front().orbs[i]->object.get());
        entry.count = 1;
        Frame(object, 0.01f);
        EXPECT_EQ(OrbCount(object), 1u);
        for (Animation::AnimatedObject* orb : leaving)
        {
            const auto* controller = orb->GetComponent<Animation::Components::AnimationController>();
            EXPECT_EQ(controller->GetCurrentAnimation(), controller->FindAnimation("orb_finish"));
            EXPECT_TRUE(AttachmentsOf(object).IsAttached(orb)) << "until its animation ends";
        }
        // Six frames of 0.1 s make 0.6 s, enough to pass the 500 ms of "orb_finish". Only the orb
        // of the remaining charge is then left above the baseline.
        for (int i = 0; i < 6; ++i)
            Frame(object, 0.1f);
        EXPECT_EQ(AttachmentsOf(object).GetAttachments().size(), attachedBefore + 1);
    }

    // Wide orbits (orb mode 4) circle at 50, narrow ones at 26, turning with the facing.
    TEST_F(BuffVisualTest, OrbsCircleAtTheirRadius)
    {
        // Row 0 has StackKind 4 and gets the wide orbit, row 1 has StackKind 0 and gets the narrow
        // one.
        for (const auto& [row, radius] : {std::pair{0u, 50.0f}, std::pair{1u, 26.0f}})
        {
            Game::GameObject& object = d.MakeDressed();
            AddBuff(object, 1, row).count = 2;
            // The first frame, of no length, makes the orbs; the second moves them, so the
            // positions checked are those after 0.25 s.
            Frame(object, 0.0f);
            Frame(object, 0.25f);
            for (const auto& orb : DressedWorld::RenderOf(object).BuffVisuals().Entries().front().orbs)
            {
                EXPECT_EQ(orb->narrowOrbit, row == 1);
                // Elements 12 and 13 are the x and y of the translation, so this is the distance
                // from the centre on the ground plane; the bobbing height stays out of it.
                EXPECT_NEAR(std::hypot(orb->transform[12], orb->transform[13]), radius, 1e-3f);
                // The phase counts twice and the facing is added on top. With phase 0 and facing 0
                // the sine is 0, so x is 0 and the whole radius lies along y.
                const float angle = 2.0f * orb->phase + DressedWorld::RenderOf(object).facing;
                EXPECT_NEAR(orb->transform[12], std::sin(angle) * radius, 1e-3f);
                // The rate differs from orb to orb, so only its range is checked: 1 is allowed, 2
                // is not.
                EXPECT_GE(orb->bobRate, 1.0f);
                EXPECT_LT(orb->bobRate, 2.0f);
            }
        }
    }

    // A removed buff's orbs end one after another at 0.05, 0.20, 0.35 and 0.50 s; the entry goes
    // with the last.
    TEST_F(BuffVisualTest, RemovedBuffOrbsEndInTurn)
    {
        Game::GameObject& object = d.MakeDressed();
        AddBuff(object, 7, 1).count = 4;
        Frame(object, 0.0f);
        ASSERT_EQ(OrbCount(object), 4u);
        LifeOf(object).RemoveBuff(7);
        // Pairs of time since the removal and orbs left, set just before and after each end: at
        // 0.04 s there are still 4, at 0.06 s the first has gone and 3 remain. Each frame lasts
        // the difference to the mark before, so the second one takes 0.02 s.
        const std::pair<float, std::size_t> marks[] = {{0.04f, 4}, {0.06f, 3}, {0.19f, 3}, {0.21f, 2}, {0.34f, 2}, {0.36f, 1}, {0.49f, 1}};
        float now = 0.0f;
        for (const auto& [time, orbs] : marks)
        {
            DressedWorld::RenderOf(object).UpdateTransform();
            DressedWorld::Frame(DressedWorld::RenderOf(object), time - now);
            now = time;
            EXPECT_EQ(OrbCount(object), orbs) << time;
        }
        // 0.49 + 0.02 gives 0.51 s, past the last end at 0.50 s.
        DressedWorld::Frame(DressedWorld::RenderOf(object), 0.02f);
        EXPECT_TRUE(DressedWorld::RenderOf(object).BuffVisuals().Entries().empty());
    }

    // Shown buffs put their effect pack on the object: the alternate pack with the alternate
    // flag, none while the buff waits behind a stronger one, and back when it is active again.
    TEST_F(BuffVisualTest, EffectPacksOfShownBuffs)
    {
        Game::GameObject& object = d.MakeDressed();
        // Row 2 has both an effect pack and an alternative one but no orb object, so it shows
        // packs without making an entry.
        AddBuff(object, 1, 2);
        EXPECT_EQ(Packs(object), (std::vector<std::wstring>{d.Path(L"glow.epk")}));
        EXPECT_TRUE(DressedWorld::RenderOf(object).BuffVisuals().Entries().empty()) << "no orb object, no entry";
        Game::BuffEntry& alternate = AddBuff(object, 2, 2, 1);
        EXPECT_EQ(Packs(object), (std::vector<std::wstring>{d.Path(L"glow.epk"), d.Path(L"plain.epk")}));
        // Only the pack of the removed buff goes; the one from the flagged buff under key 2 stays.
        LifeOf(object).RemoveBuff(1);
        EXPECT_EQ(Packs(object), (std::vector<std::wstring>{d.Path(L"plain.epk")}));

        // Hidden and shown again through the change call.
        Game::BuffEntry& waiting = AddBuff(object, 3, 2);
        waiting.state = Game::BuffEntry::Dormant;
        // Writing the state alone tells nobody, so the visuals are told by hand. The pack goes on
        // Dormant and comes back at the end of the list on Active.
        DressedWorld::RenderOf(object).BuffVisuals().OnBuffChanged(LifeOf(object), waiting);
        EXPECT_EQ(Packs(object), (std::vector<std::wstring>{d.Path(L"plain.epk")}));
        waiting.state = Game::BuffEntry::Active;
        DressedWorld::RenderOf(object).BuffVisuals().OnBuffChanged(LifeOf(object), waiting);
        EXPECT_EQ(Packs(object), (std::vector<std::wstring>{d.Path(L"plain.epk"), d.Path(L"glow.epk")}));
        (void)alternate;

        // With the alternate flag, orbs show only where the row allows them.
        Game::GameObject& other = d.MakeDressed();
        // Row 3 does not set ShownWhenFlagged, so its orbs stay hidden under the flag. Row 0 sets
        // it, so the second buff gives the one entry.
        AddBuff(other, 1, 3, 1);
        EXPECT_TRUE(DressedWorld::RenderOf(other).BuffVisuals().Entries().empty());
        AddBuff(other, 2, 0, 1);
        EXPECT_EQ(DressedWorld::RenderOf(other).BuffVisuals().Entries().size(), 1u);
    }

    // Adds the means to place an arrow at a known bone and to find it again on the object.
    class StuckArrowTest : public BuffVisualTest
    {
    protected:
        // An arrow whose world position is at the right hand of the object (at its place).
        std::shared_ptr<Animation::AnimatedObject> Arrow(Game::GameObject& object, float offset = 0.0f, const wchar_t* type = L"Art/Arrow.ao")
        {
            auto arrow = Animation::CreateAttachment(Animation::GetAnimatedObjectType(type));
            Game::Components::Render& render = DressedWorld::RenderOf(object);
            // Brings the object's transform up to date first, since the bone's place in the world
            // is worked out from it below.
            render.UpdateTransform();
            auto* controller = render.GetAnimatedObject()->GetComponent<Animation::Components::ClientAnimationController>();
            Renderer::Matrix4 bone;
            // Bone 1 is "R_Weapon" in the dressed world's skeleton.
            controller->GetBoneTransform(1, bone);
            // The bone's transform is applied first and the object's second, which takes the bone
            // from object space into the world. Swapping the factors would give another place once
            // the object is turned.
            const Renderer::Matrix4 world = Renderer::Multiply(bone, render.GetAnimatedRender()->GetTransform());
            // Only the translation is kept, so the arrow has no rotation of its own. The offset
            // shifts it along the world's x axis, away from the bone.
            arrow->GetComponent<Animation::Components::AnimatedRender>()->SetTransform(Renderer::Translation(world[12] + offset, world[13], world[14]));
            return arrow;
        }

        // Looks an arrow up by address among the attachments and gives null when it is not
        // attached. The tests hold on to their arrows, so a detached arrow's address cannot turn
        // up again as that of a newer one. The record belongs to the object and must not be used
        // after the arrow is detached.
        static const AttachedAnimatedObject::Attachment* Find(Game::GameObject& object, const Animation::AnimatedObject* arrow)
        {
            for (const auto& record : AttachmentsOf(object).GetAttachments())
                if (record->object.get() == arrow)
                    return record.get();
            return nullptr;
        }
    };

    // With "fade_arrows" every arrow leaves 3 s after it struck: stuck at 0, 1 and 2.5 s, gone at
    // 3, 4 and 5.5 s.
    TEST_F(StuckArrowTest, FadingArrowsLeaveThreeSecondsAfterTheyStruck)
    {
        Game::GameObject& object = d.MakeDressed(L"fade_arrows = true");
        Game::Components::Render& render = DressedWorld::RenderOf(object);
        std::vector<std::shared_ptr<Animation::AnimatedObject>> arrows;
        // -1 marks an arrow not yet seen missing, so only the first time it is missed gets
        // recorded.
        std::vector<float> left(3, -1.0f);
        for (int step = 0; step <= 28; ++step)
        {
            // Quarters are exact in a float, so comparing with 1.0 and 2.5 here, and with the
            // leaving times at the end, needs no tolerance.
            const float now = 0.25f * static_cast<float>(step);
            if (now == 0.0f || now == 1.0f || now == 2.5f)
            {
                arrows.push_back(Arrow(object));
                render.AttachArrow(arrows.back());
                ASSERT_NE(Find(object, arrows.back().get()), nullptr) << now;
            }
            // Looks before the frame runs, so the time noted is the time already elapsed. The
            // arrow stuck at step 0 has lived through 12 frames of 0.25 s when step 12 finds it
            // gone, which gives 3.0.
            for (std::size_t i = 0; i < arrows.size(); ++i)
                if (left[i] < 0.0f && Find(object, arrows[i].get()) == nullptr)
                    left[i] = now;
            DressedWorld::Frame(render, 0.25f);
        }
        EXPECT_EQ(left, (std::vector<float>{3.0f, 4.0f, 5.5f}));
    }

    // Ten arrows at most: the eleventh pushes the first out at once. Without fading they stay.
    TEST_F(StuckArrowTest, TheEleventhArrowPushesOutTheFirst)
    {
        Game::GameObject& object = d.MakeDressed();
        Game::Components::Render& render = DressedWorld::RenderOf(object);
        std::vector<std::shared_ptr<Animation::AnimatedObject>> arrows;
        for (int i = 0; i < 11; ++i)
        {
            arrows.push_back(Arrow(object));
            render.AttachArrow(arrows.back());
        }
        EXPECT_EQ(Find(object, arrows[0].get()), nullptr);
        for (int i = 1; i < 11; ++i)
            EXPECT_NE(Find(object, arrows[static_cast<std::size_t>(i)].get()), nullptr) << i;
        EXPECT_EQ(render.BuffVisuals().Arrows().size(), 10u);
        // Ten seconds is far beyond the 3 s of fading arrows, and this object was made without
        // "fade_arrows".
        DressedWorld::Frame(render, 10.0f);
        EXPECT_EQ(render.BuffVisuals().Arrows().size(), 10u);

        // Arrow 5 is among the ten still stuck, 1 to 10, so taking it out leaves 9.
        render.RemoveArrow(arrows[5].get());
        EXPECT_EQ(Find(object, arrows[5].get()), nullptr);
        EXPECT_EQ(render.BuffVisuals().Arrows().size(), 9u);
        render.RemoveAllArrows();
        EXPECT_TRUE(render.BuffVisuals().Arrows().empty());
        for (const auto& arrow : arrows)
            EXPECT_EQ(Find(object, arrow.get()), nullptr);
    }

    // Removing by type takes every arrow of that type, wherever it is in the list, and leaves the
    // others stuck and counting down.
    TEST_F(StuckArrowTest, ArrowsOfOneTypeAreRemovedTogether)
    {
        Game::GameObject& object = d.MakeDressed();
        Game::Components::Render& render = DressedWorld::RenderOf(object);
        std::vector<std::shared_ptr<Animation::AnimatedObject>> arrows;
        // The types alternate, so the daggers at 0 and 2 go and the odd places stay. A removal
        // that stopped at the first match, or took only neighbours, would leave the dagger at 2.
        for (const wchar_t* type : {L"Art/Dagger.ao", L"Art/Arrow.ao", L"Art/Dagger.ao", L"Art/Arrow.ao"})
        {
            arrows.push_back(Arrow(object, 0.0f, type));
            render.AttachArrow(arrows.back());
        }
        render.RemoveAttachedArrows(Animation::GetAnimatedObjectType(L"Art/Dagger.ao"));
        ASSERT_EQ(render.BuffVisuals().Arrows().size(), 2u);
        for (std::size_t i = 0; i < arrows.size(); ++i)
            EXPECT_EQ(Find(object, arrows[i].get()) != nullptr, i % 2 == 1) << i;
        render.RemoveAttachedArrows(Animation::GetAnimatedObjectType(L"Art/Sword.ao"));
        EXPECT_EQ(render.BuffVisuals().Arrows().size(), 2u) << "no arrow of that type";
    }

    // An arrow sticks into the nearest bone; one far from every bone is pulled in to 10 units.
    TEST_F(StuckArrowTest, ArrowsStickToTheNearestBone)
    {
        Game::GameObject& object = d.MakeDressed();
        Game::Components::Render& render = DressedWorld::RenderOf(object);
        auto near = Arrow(object);
        render.AttachArrow(near);
        const auto* record = Find(object, near.get());
        ASSERT_NE(record, nullptr);
        // The arrow was placed exactly at bone 1, so that bone is the nearest and the offset
        // stored relative to it is 0 along x.
        EXPECT_EQ(record->boneIndex, 1);
        ASSERT_NE(record->transform, nullptr);
        EXPECT_NEAR((*record->transform)[12], 0.0f, 1e-3f);

        // Moved 300 units along x, beyond reach of the skeleton.
        auto far = Arrow(object, 300.0f);
        render.AttachArrow(far);
        record = Find(object, far.get());
        ASSERT_NE(record, nullptr);
        const auto& t = *record->transform;
        // The stored offset is relative to the bone, so its length is the distance from it. Only
        // that length is checked, not the direction or which bone was picked.
        EXPECT_NEAR(std::sqrt(t[12] * t[12] + t[13] * t[13] + t[14] * t[14]), 10.0f, 1e-3f);
    }

    // A stretched object, or a type that takes none, takes no arrows.
    TEST_F(StuckArrowTest, StretchedObjectsTakeNoArrows)
    {
        Game::GameObject& stretched = d.MakeDressed();
        // The scale is changed after the object was made, so the refusal has to come from a check
        // at the time of attaching.
        DressedWorld::RenderOf(stretched).xScale = 1.2f;
        auto arrow = Arrow(stretched);
        DressedWorld::RenderOf(stretched).AttachArrow(arrow);
        EXPECT_EQ(Find(stretched, arrow.get()), nullptr);
        EXPECT_TRUE(DressedWorld::RenderOf(stretched).BuffVisuals().Arrows().empty());

        // Here the Render section of the type refuses arrows, while the object keeps its normal
        // scale.
        Game::GameObject& smooth = d.MakeDressed(L"allow_attached_arrows = false");
        auto other = Arrow(smooth);
        DressedWorld::RenderOf(smooth).AttachArrow(other);
        EXPECT_EQ(Find(smooth, other.get()), nullptr);
    }
}
