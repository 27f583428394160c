/*
 * Checks how a Render component dresses its animated object: weapons hung at bones, extra skins,
 * hidden body segments, effect packs and weapon hit effects. Most tests build an object in a
 * DressedWorld, change it through equipment records, Render's parameters or a direct call, and
 * then read the result from the SkinMesh and AttachedAnimatedObject components of the object worn
 * at that moment. Two tests need no world: one parses group texts, the other reads a table row it
 * writes itself. Where dressing draws at random, the test seeds the global Utility::RandomState
 * and works out the expected draw beforehand.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/effect_pack.h"
#include "animation/effects/particle_effects.h"
#include "renderer/scene.h"
#include "renderer/scene_grid.h"
#include "data/item_presentation_tables.h"
#include "dressed_world.h"
#include "game/components/animated.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "utility/random.h"

namespace
{
    using Animation::Components::AttachedAnimatedObject;
    using Animation::Components::SkinMesh;
    using ClientObjectsTest::DressedWorld;

    // Looked up afresh on each call, so it follows the animated object Render wears now. A
    // reference kept from an earlier call belongs to the older object once that is replaced. The
    // object must already wear one with a SkinMesh, since nothing here checks for null.
    SkinMesh& DressedSkinsOf(Game::GameObject& object) { return *DressedWorld::RenderOf(object).GetAnimatedObject()->GetComponent<SkinMesh>(); }

    // Works like DressedSkinsOf and has the same precondition. The reference shows later attaching
    // and detaching, as long as the same animated object is worn.
    AttachedAnimatedObject& DressedAttachmentsOf(Game::GameObject& object)
    {
        return *DressedWorld::RenderOf(object).GetAnimatedObject()->GetComponent<AttachedAnimatedObject>();
    }

    // Matches by address, not by type, so two visuals of the same .ao stay distinct. The returned
    // record still belongs to the attachment list, so it must not be used once that visual is
    // detached. Null means the visual does not hang on this object.
    const AttachedAnimatedObject::Attachment* FindDressedAttachment(Game::GameObject& object, const Animation::AnimatedObject* attached)
    {
        for (const auto& record : DressedAttachmentsOf(object).GetAttachments())
            if (record->object.get() == attached)
                return record.get();
        return nullptr;
    }

    // The paths of the skins the object wears, in order.
    std::vector<std::wstring> DressedSkinPaths(Game::GameObject& object)
    {
        std::vector<std::wstring> paths;
        for (const auto& instance : DressedSkinsOf(object).Instances())
            paths.push_back(instance.Data()->Path());
        return paths;
    }

    // GoogleTest makes a new fixture for each TEST_F, so every such test starts with its own
    // DressedWorld. The global random state is not part of it, so tests that depend on draws set
    // the seed themselves.
    class DressingTest : public ::testing::Test
    {
    protected:
        // One flag per segment, in the order of the mesh file. Mesh 0 is the body (head_a, head_b,
        // torso, cape) and mesh 1 the second skin (torso, belt), so {false, true, true, true} for
        // mesh 0 means that only head_a is hidden.
        std::vector<bool> Visible(Game::GameObject& object, std::size_t mesh) { return DressedSkinsOf(object).GetVisibleSegments(mesh); }

        DressedWorld d;
    };

    TEST(DressingText, SegmentAndAttachmentGroupsParse)
    {
        using Groups = std::vector<std::vector<std::wstring>>;
        // '!' parts groups and ',' parts the names in a group; blanks around a name are trimmed.
        EXPECT_EQ(Game::Components::ParseSegmentGroups(L" head_a , head_b ! torso "), (Groups{{L"head_a", L"head_b"}, {L"torso"}}));
        // The empty name between the two commas goes, and so do the empty groups between the '!'
        // marks, leaving {a, b} and {c}.
        EXPECT_EQ(Game::Components::ParseSegmentGroups(L"a,,b!!  ! c"), (Groups{{L"a", L"b"}, {L"c"}}));
        EXPECT_TRUE(Game::Components::ParseSegmentGroups(L"").empty());
        // Groups without a single name vanish altogether. An empty group left in the result would
        // be one with nothing to choose from.
        EXPECT_TRUE(Game::Components::ParseSegmentGroups(L" ! , ").empty());

        using Entry = Game::Components::AttachmentEntryText;
        using Attachments = std::vector<std::vector<Entry>>;
        // Runs of each separator count as one; '~' and blanks both part tokens; empty entries go.
        EXPECT_EQ(Game::Components::ParseAttachmentGroups(L"a.smd x~y !! b.smd && c.smd\t z"),
                  (Attachments{{Entry{L"a.smd", {L"x", L"y"}}, Entry{L"b.smd", {}}}, {Entry{L"c.smd", {L"z"}}}}));
        // The middle group holds only a separator and no mesh path, so it leaves no group behind,
        // and d.smd comes first.
        EXPECT_EQ(Game::Components::ParseAttachmentGroups(L" ! ~ ! d.smd"), (Attachments{{Entry{L"d.smd", {}}}}));
        EXPECT_TRUE(Game::Components::ParseAttachmentGroups(L"").empty());
    }

    // "head_a, head_b ! torso": the body and one head show; every other segment of every skin hides.
    // The head is the generator's draw, so both appear over a few seeds.
    TEST_F(DressingTest, SegmentGroupsShowOneHeadAndTheBody)
    {
        std::set<std::wstring> heads;
        for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
        {
            Utility::RandomState = seed;
            // Foretells the head by making the same draw and then putting the state back, so that
            // MakeDressed starts from the untouched seed. This holds only while the choice of head
            // is the first draw made during dressing; an earlier draw would shift the result.
            const std::uint32_t expected = [] {
                const std::uint32_t saved = Utility::RandomState;
                const std::uint32_t pick = Utility::RandomBelow(2);
                Utility::RandomState = saved;
                return pick;
            }();
            Game::GameObject& object = d.MakeDressed(L"segments = \"head_a, head_b ! torso\"");
            const std::vector<bool> body = Visible(object, 0);
            // A draw of 0 expects {true, false, true, false} and a draw of 1 {false, true, true,
            // false}. The cape is in no group, so it hides either way.
            EXPECT_EQ(body, (std::vector<bool>{expected == 0, expected == 1, true, false})) << seed;
            EXPECT_EQ(Visible(object, 1), (std::vector<bool>{true, false})) << "the second skin's own torso shows, its belt hides";
            heads.insert(expected == 0 ? L"head_a" : L"head_b");
            // Segments hidden by variant groups are not counted. The counters, one per body
            // segment, belong to worn items, so taking an item off cannot reveal a segment that
            // the variant left out.
            EXPECT_EQ(DressedWorld::RenderOf(object).Dressing().HideCounters(), (std::vector<std::int32_t>(4, 0)));
        }
        // Guards the loop itself: if all six seeds drew the same head, the checks above would
        // never have tried the other one.
        EXPECT_EQ(heads.size(), 2u);

        // Without groups nothing is hidden.
        Game::GameObject& plain = d.MakeDressed();
        EXPECT_EQ(Visible(plain, 0), (std::vector<bool>(4, true)));
    }

    // Each attachment group rolls once; an entry that conflicts with a chosen segment is never
    // worn, so a group whose entries all conflict adds nothing whatever the roll.
    TEST_F(DressingTest, AttachmentGroupsRollPerGroupAndSkipConflicts)
    {
        struct Case
        {
            // Measured against a roll of RandomBelow(100), which gives 0 to 99: a chance of 100
            // passes on every roll and 0 on none.
            std::int32_t chance;
            std::vector<std::wstring> added;
        };
        for (const Case& c : {Case{100, {L"horns.smd"}}, Case{0, {}}})
        {
            // Made before the seed is set, so anything drawn while creating it cannot disturb the
            // expected state.
            Game::GameObject& object = d.MakeDressed();
            Game::Components::RenderVariants variants;
            // With a single name in the single group, torso is certain to be chosen, which settles
            // the conflicts below.
            variants.segmentGroups = {{L"torso"}};
            // The helm conflicts with torso, so the first group has no candidate. In the second
            // the hood lists cape and torso and drops out because of torso, while the horns
            // conflict only with cape, which is not chosen. The horns are thus the one mesh that
            // can be added.
            variants.SetAttachmentGroups(d.Path(L"helm.smd") + L" torso ! " + d.Path(L"hood.smd") + L"~cape~torso & " + d.Path(L"horns.smd") + L" cape");
            variants.attachmentChance = c.chance;
            const std::vector<std::wstring> before = DressedSkinPaths(object);
            Utility::RandomState = 99;
            std::uint32_t expectedState = 99;
            {
                // Two rolls of 100; one-name groups and lone candidates draw nothing.
                Utility::RandomState = expectedState;
                // One roll for each of the two groups, including the first, which has nothing it
                // could add.
                Utility::RandomBelow(100);
                Utility::RandomBelow(100);
                expectedState = Utility::RandomState;
                // Back to the seed, so that ApplyVariants begins where the rehearsal above began.
                Utility::RandomState = 99;
            }
            DressedWorld::RenderOf(object).Dressing().ApplyVariants(variants);
            // Comparing the final state catches an extra or missing draw that the resulting skins
            // would not reveal. With a chance of 0 both rolls must still be made.
            EXPECT_EQ(Utility::RandomState, expectedState) << c.chance;
            // Added meshes come after the skins already worn, whose order stays as it was.
            std::vector<std::wstring> expected = before;
            for (const std::wstring& added : c.added)
                expected.push_back(d.Path(added));
            EXPECT_EQ(DressedSkinPaths(object), expected) << c.chance;
            EXPECT_EQ(Visible(object, 0), (std::vector<bool>{false, false, true, false}));
        }
    }

    // Each equipment slot type with a bone hangs its visuals there; the others hang nothing.
    TEST_F(DressingTest, EquippedVisualsHangAtTheirSlotBones)
    {
        // A null bone marks a slot type that hangs nothing.
        struct Case
        {
            int slotType;
            const char* bone;
        };
        const Case cases[] = {{0, "R_Weapon"}, {1, "L_Weapon"}, {3, "Head_Attachment"}, {6, "Back"}, {2, nullptr}, {4, nullptr}, {5, nullptr}};
        for (const Case& c : cases)
        {
            Game::GameObject& object = d.MakeDressed();
            Game::Components::Render& render = DressedWorld::RenderOf(object);
            const auto& skeleton = *render.GetAnimatedObject()->GetComponent<Animation::Components::ClientAnimationController>()->GetType().GetSkeleton();
            // Later counts are compared with this one, so the test does not depend on what the
            // body type attaches by itself.
            const std::size_t attachedBefore = DressedAttachmentsOf(object).GetAttachments().size();
            // Keys are row + 1, so 1 is the Sword row and 6 the Pair row, whose visual is the
            // dagger. Passing both fills both of the slot's places.
            DressedWorld::Equip(object, c.slotType, 20, 1, 6);
            // Each slot type owns two neighbouring attachment slots, the first visual at 2 * type
            // and the second at 2 * type + 1. Slot type 6 uses 12 and 13.
            const std::size_t slot = 2 * static_cast<std::size_t>(c.slotType);
            if (c.bone == nullptr)
            {
                EXPECT_EQ(render.GetAttachmentSlot(slot), nullptr) << c.slotType;
                // The unchanged count also rules out a visual that hangs on the object without
                // being listed in an attachment slot.
                EXPECT_EQ(DressedAttachmentsOf(object).GetAttachments().size(), attachedBefore) << c.slotType;
                continue;
            }
            Animation::AnimatedObject* first = render.GetAttachmentSlot(slot);
            Animation::AnimatedObject* second = render.GetAttachmentSlot(slot + 1);
            ASSERT_NE(first, nullptr) << c.slotType;
            ASSERT_NE(second, nullptr) << c.slotType;
            EXPECT_EQ(first->GetAnimatedObjectType().Path(), L"Art/Sword.ao");
            EXPECT_EQ(second->GetAnimatedObjectType().Path(), L"Art/Dagger.ao");
            // The slot only tells which object was made; finding it in the attachment list proves
            // that it really hangs on the body, and gives its bone.
            const auto* record = FindDressedAttachment(object, first);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->boneIndex, Animation::GetBoneIndex(skeleton, c.bone)) << c.bone;
            EXPECT_EQ(FindDressedAttachment(object, second)->boneIndex, record->boneIndex);

            // Taking the item off detaches both; the slot's objects are let go.
            std::weak_ptr<Animation::AnimatedObject> gone = record->object;
            // The record found above goes away with the attachment, so from here on only the weak
            // pointer may be used. It keeps nothing alive, so its expiry shows that no other owner
            // still holds the visual.
            DressedWorld::Unequip(object, c.slotType);
            EXPECT_EQ(render.GetAttachmentSlot(slot), nullptr);
            EXPECT_EQ(render.GetAttachmentSlot(slot + 1), nullptr);
            EXPECT_EQ(DressedAttachmentsOf(object).GetAttachments().size(), attachedBefore);
            EXPECT_TRUE(gone.expired());
        }
    }

    // A new record for an occupied slot (the server re-sends it) replaces the object rather than
    // leaving the first one hanging.
    TEST_F(DressingTest, ReequippingASlotReplacesItsObject)
    {
        Game::GameObject& object = d.MakeDressed();
        const std::size_t before = DressedAttachmentsOf(object).GetAttachments().size();
        Game::Components::Render& render = DressedWorld::RenderOf(object);
        // Calls OnEquipped directly, twice in a row with nothing taken off in between. Keys 1 and
        // 5 are the Sword and Shield rows.
        render.Dressing().OnEquipped({Data::FindRowByNumericKey(Data::GetItemVisualIdentityTable(), 1), {}, {}, 0, 20, 0});
        render.Dressing().OnEquipped({Data::FindRowByNumericKey(Data::GetItemVisualIdentityTable(), 5), {}, {}, 0, 20, 0});
        // One more than before, not two: the sword must be detached, not merely dropped from its
        // slot.
        EXPECT_EQ(DressedAttachmentsOf(object).GetAttachments().size(), before + 1);
        EXPECT_EQ(render.GetAttachmentSlot(0)->GetAnimatedObjectType().Path(), L"Art/Shield.ao");
    }

    // The item class picks the effect pack on the visual: class 14 the bow pack, 20 the default.
    TEST_F(DressingTest, EffectPackOfTheItemClassGoesOnTheVisual)
    {
        for (const auto& [itemClass, pack] : {std::pair{14, L"glow.epk"}, std::pair{20, L"plain.epk"}})
        {
            Game::GameObject& object = d.MakeDressed();
            // Effect key 1 is the Glow row, which has both packs; the second visual's key of 0
            // means there is none.
            DressedWorld::Equip(object, 0, itemClass, 1, 0, 1);
            // The pack is looked for on the weapon's own animated object, not on the wearer's.
            const auto* packs = DressedWorld::RenderOf(object).GetAttachmentSlot(0)->GetComponent<Animation::Components::EffectPack>();
            ASSERT_NE(packs, nullptr);
            // Exactly one, so the default pack does not play beside the one for the item class.
            // The assertion also guards the index below.
            ASSERT_EQ(packs->Active().size(), 1u) << itemClass;
            EXPECT_EQ(packs->Active()[0]->pack->Path(), d.Path(pack)) << itemClass;
        }
    }

    // The field of the visual-effect row each item class reads.
    TEST(DressingTable, EffectPackFieldByItemClass)
    {
        // Every effect field gets a different text, so the string returned for an item class tells
        // which field was read.
        Data::Testing::TableWriter t(Data::ItemVisualEffect_Row::kLayout);
        t.AddRow()
            .Set(L"Id", L"Fields")
            .Set(L"DaggerAndWandEffect", L"4")
            .Set(L"BowAndUnarmedEffect", L"8")
            .Set(L"MaceAndSceptreEffect", L"12")
            .Set(L"OneHandSwordEffect", L"16")
            .Set(L"DefaultEffect", L"20")
            .Set(L"TwoHandSwordEffect", L"24")
            .Set(L"StaffEffect", L"28")
            .Set(L"TwoHandMaceEffect", L"36")
            .Set(L"OneHandAxeEffect", L"40")
            .Set(L"TwoHandAxeEffect", L"44")
            .Set(L"ClawEffect", L"48");
        Data::Testing::DataFiles files;
        files[t.Layout().Path()] = t.Write();
        // Set up before the table is asked for, so that the lookup finds the row written above.
        Data::Testing::DataPack pack(files);
        const auto table = Data::GetItemVisualEffectTable();
        const auto& row = *Data::GetRow(0, table).Get<Data::ItemVisualEffect_Row>();
        // Several classes share a field: 8 and 9, 10 and 11, 13 and 33, 14 and 38. Classes 0, 6,
        // 19 and 37 have none of their own and fall back to DefaultEffect.
        const std::pair<int, const wchar_t*> expected[] = {{7, L"48"},  {8, L"4"},   {9, L"4"},   {10, L"16"}, {11, L"16"}, {12, L"40"},
                                                           {13, L"12"}, {33, L"12"}, {14, L"8"},  {38, L"8"},  {15, L"28"}, {16, L"24"},
                                                           {17, L"44"}, {18, L"36"}, {0, L"20"},  {6, L"20"},  {19, L"20"}, {37, L"20"}};
        for (const auto& [itemClass, field] : expected)
            EXPECT_EQ(row.EffectPackForClass(itemClass), field) << itemClass;
    }

    // The hit effect: main hand from slot 0, or from the off hand for class 38; the off hand's
    // otherwise. Unequipping lets it go; a row without a hit path sets none.
    TEST_F(DressingTest, WeaponHitEffectsFollowSlotAndClass)
    {
        struct Case
        {
            int slotType;
            int itemClass;
            int effectKey;
            bool mainHand;
            bool offHand;
        };
        // The fourth case uses a slot that holds no weapon, so the effect row is ignored although
        // it has a hit path. In the last, key 2 is the Dull row, which has none.
        const Case cases[] = {{0, 10, 1, true, false}, {1, 38, 1, true, false}, {1, 10, 1, false, true}, {3, 10, 1, false, false}, {0, 10, 2, false, false}};
        for (const Case& c : cases)
        {
            Game::GameObject& object = d.MakeDressed();
            const auto& dressing = DressedWorld::RenderOf(object).Dressing();
            DressedWorld::Equip(object, c.slotType, c.itemClass, 1, 0, c.effectKey);
            // An assertion rather than an expectation, because the path is read through this
            // handle just below.
            ASSERT_EQ(static_cast<bool>(dressing.MainHandHitEffect()), c.mainHand) << c.slotType << " " << c.itemClass;
            EXPECT_EQ(static_cast<bool>(dressing.OffHandHitEffect()), c.offHand) << c.slotType << " " << c.itemClass;
            if (c.mainHand)
            {
                EXPECT_EQ(dressing.MainHandHitEffect()->Path(), d.Path(L"hit.pet"));
            }
            DressedWorld::Unequip(object, c.slotType);
            // Both hands are checked whatever was equipped. For class 38 in slot 1 this means that
            // emptying the off-hand slot must clear the main hand's effect.
            EXPECT_FALSE(dressing.MainHandHitEffect());
            EXPECT_FALSE(dressing.OffHandHitEffect());
        }
    }

    // A hit starts the attacker's weapon hit effect at the target, by the record's hand, unless the
    // record says no weapon took part.
    TEST_F(DressingTest, AHitStartsTheAttackersWeaponHitEffect)
    {
        struct Case
        {
            std::uint32_t flags;
            bool started;
        };
        // Without MainHand the record speaks of the off hand, which is empty here, so nothing
        // starts. The bits 0x80 and 0x100 each suppress the effect even with MainHand set.
        const Case cases[] = {{Game::HitRecord::MainHand, true}, {0, false}, {Game::HitRecord::MainHand | 0x80, false}, {Game::HitRecord::MainHand | 0x100, false}};
        for (const Case& c : cases)
        {
            Game::GameObject& attacker = d.MakeDressed(L"", false, L"Pathfinding { }\nActor { actor = \"Metadata/Hero.act\" team = 1 }\n");
            Game::GameObject& target = d.MakeDressed(L"", false, L"Pathfinding { }\nActor { actor = \"Metadata/Hero.act\" team = 2 }\n");
            target.GetPositioned().PlaceAtCell(0, {24, 20});
            ActorTest::World::SetStat(target, 248, 100);
            ActorTest::World::SetLife(target, 100);
            // Slot 0 with effect key 1 gives the attacker hit.pet as its main-hand hit effect; the
            // off hand stays empty.
            DressedWorld::Equip(attacker, 0, 10, 1, 0, 1);
            Game::HitRecord hit;
            hit.flags = c.flags;
            // The record names its target by id, so the handler has to find the object itself.
            hit.target = target.GetId();
            // Raised on the attacker alone. Whatever then appears on the target was put there by
            // the attacker's side.
            ClientObjectsTest::World::ClientActorOf(attacker).hitEvent.Raise(hit, nullptr, nullptr);
            // Read from the target's animated object, since the effect plays where the hit lands.
            const auto& sets = DressedWorld::RenderOf(target).GetAnimatedObject()->GetComponent<Animation::Components::ParticleEffects>()->TargetSets();
            ASSERT_EQ(sets.size(), c.started ? 1u : 0u) << c.flags;
            if (c.started)
            {
                EXPECT_EQ(sets[0].set->Effect()->Path(), d.Path(L"hit.pet"));
            }
        }
    }

    // A character's items add skins for its class and hide body segments; a segment two items hide
    // shows again only once both are off.
    TEST_F(DressingTest, SkinsHideBodySegmentsUntilEveryItemIsOff)
    {
        Game::GameObject& hero = d.MakeDressed(L"", true);
        // The class comes before any item, because an item equipped while the class is unknown
        // adds no skin, as the newcomer below shows.
        DressedWorld::SetClass(hero, 0);
        const std::vector<std::wstring> bare = DressedSkinPaths(hero);
        DressedWorld::Equip(hero, 3, 20, 2);
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>{false, true, true, true}));
        // The hood hides "head_a,,head_b"; the empty name between the commas is skipped rather
        // than reported as a missing segment.
        DressedWorld::Equip(hero, 2, 20, 3);
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>{false, false, true, true}));
        std::vector<std::wstring> worn = bare;
        worn.push_back(d.Path(L"helm.smd"));
        worn.push_back(d.Path(L"hood.smd"));
        EXPECT_EQ(DressedSkinPaths(hero), worn);
        // Helm and hood both count head_a, making 2; only the hood counts head_b, making 1. A
        // segment stays hidden while its counter is above zero.
        EXPECT_EQ(DressedWorld::RenderOf(hero).Dressing().HideCounters(), (std::vector<std::int32_t>{2, 1, 0, 0}));

        // Taking off the helm lowers head_a from 2 to 1, so it stays hidden; taking off the hood
        // then brings both heads to 0 and they show again.
        DressedWorld::Unequip(hero, 3);
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>{false, false, true, true})) << "the hood still hides head_a";
        DressedWorld::Unequip(hero, 2);
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>(4, true)));
        EXPECT_EQ(DressedSkinPaths(hero), bare);

        // Another class wears that class's skin; a character whose class is not known yet, and an
        // object that is no character, wear none.
        DressedWorld::SetClass(hero, 2);
        DressedWorld::Equip(hero, 2, 20, 3);
        EXPECT_EQ(DressedSkinPaths(hero).back(), d.Path(L"horns.smd"));
        // What an item hides goes with the skin of the class: the horns hide nothing, though the
        // same item hides both heads for class 0.
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>(4, true)));
        Game::GameObject& newcomer = d.MakeDressed(L"", true);
        Game::GameObject& monster = d.MakeDressed();
        for (Game::GameObject* object : {&newcomer, &monster})
        {
            DressedWorld::Equip(*object, 2, 20, 3);
            // The hero's bare list serves for both, since all three objects wear Art/Body.ao.
            EXPECT_EQ(DressedSkinPaths(*object), bare);
        }
    }

    // In a scene the body draws only what shows: the helm's hidden head leaves the body's sections.
    TEST_F(DressingTest, HiddenSegmentsLeaveTheDrawnSections)
    {
        Renderer::SceneGrid grid{100.0f, -500.0f, -500.0f, 1000.0f, 1000.0f};
        Renderer::Scene scene;
        Game::GameObject& hero = d.MakeDressed(L"", true);
        DressedWorld::SetClass(hero, 0);
        Game::Components::Render& render = DressedWorld::RenderOf(hero);
        render.AttachToScene(&grid, &scene, nullptr);
        // Sums the first skin only, which is the body, so the helm's own triangles never enter the
        // count. Four segments of one triangle give 4 * 3 = 12 indices, and without head_a 9
        // remain.
        auto drawnIndices = [&] {
            std::uint32_t indices = 0;
            for (const auto& entry : DressedSkinsOf(hero).Instances()[0].Sections())
                indices += entry.section.indexCount;
            return indices;
        };
        EXPECT_EQ(drawnIndices(), 12u) << "four segments of one triangle";
        // Taken while already in the scene, so the next count shows that equipping updates the
        // draw calls without attaching again.
        const std::size_t drawCalls = render.GetAnimatedRender()->FirstPassDrawCalls().size();
        DressedWorld::Equip(hero, 3, 20, 2);
        EXPECT_EQ(drawnIndices(), 9u);
        EXPECT_EQ(render.GetAnimatedRender()->FirstPassDrawCalls().size(), drawCalls + 1) << "the helm's skin is drawn too";
        DressedWorld::Unequip(hero, 3);
        EXPECT_EQ(drawnIndices(), 12u);
        EXPECT_EQ(render.GetAnimatedRender()->FirstPassDrawCalls().size(), drawCalls);
        // The grid and scene are locals that end with this test body, while the hero lives on in
        // the fixture, so it must let go of them first.
        render.DetachFromScene();
    }

    // A hidden segment the body lacks fails the record and changes nothing.
    TEST_F(DressingTest, AMissingHiddenSegmentFailsAndLeavesTheBody)
    {
        Game::GameObject& hero = d.MakeDressed(L"", true);
        DressedWorld::SetClass(hero, 0);
        const std::vector<std::wstring> bare = DressedSkinPaths(hero);
        try
        {
            // Key 4 is the Broken row, whose skin tail.smd hides "wing", a segment that no mesh of
            // the body has.
            DressedWorld::Equip(hero, 2, 20, 4);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Unable to find segment to hide in body model");
        }
        // The failed item must not leave its skin behind, nor any segment hidden or counted.
        // Otherwise the body would keep traces of an item that was never put on.
        EXPECT_EQ(DressedSkinPaths(hero), bare);
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>(4, true)));
        EXPECT_EQ(DressedWorld::RenderOf(hero).Dressing().HideCounters(), (std::vector<std::int32_t>(4, 0)));
    }

    // HideSegment goes through the skins in order, hides the name in the first one that has it and
    // returns whether it found one. Both skins have a torso, so only the body's hides; "belt" is
    // found in the second skin. An unknown name such as "wing" gives false, where an item's record
    // would throw.
    TEST_F(DressingTest, HideSegmentHidesInTheFirstSkinThatHasIt)
    {
        Game::GameObject& object = d.MakeDressed();
        Game::Components::Render& render = DressedWorld::RenderOf(object);
        EXPECT_TRUE(render.HideSegment(L"torso"));
        EXPECT_EQ(Visible(object, 0), (std::vector<bool>{true, true, false, true}));
        EXPECT_EQ(Visible(object, 1), (std::vector<bool>{true, true})) << "only the first skin with that segment";
        EXPECT_TRUE(render.HideSegment(L"belt"));
        EXPECT_EQ(Visible(object, 1), (std::vector<bool>{true, false}));
        EXPECT_FALSE(render.HideSegment(L"wing"));
    }

    // Fixed weapons of the type hang at the weapon bones; an object attached by name to a bone the
    // skeleton lacks hangs at the object itself.
    TEST_F(DressingTest, TypeWeaponsAndAttachingAtABone)
    {
        Game::GameObject& object = d.MakeDressed(L"main_hand = \"Art/Sword.ao\" off_hand = \"Art/Shield.ao\"");
        // A reference to the live list, so the dagger attached further down shows up in it without
        // another lookup.
        const auto& attachments = DressedAttachmentsOf(object).GetAttachments();
        ASSERT_EQ(attachments.size(), 2u);
        EXPECT_EQ(attachments[0]->object->GetAnimatedObjectType().Path(), L"Art/Sword.ao");
        // Bones are numbered in skeleton order from root at 0, so 1 is R_Weapon and 2 is L_Weapon.
        EXPECT_EQ(attachments[0]->boneIndex, 1);
        EXPECT_EQ(attachments[1]->object->GetAnimatedObjectType().Path(), L"Art/Shield.ao");
        EXPECT_EQ(attachments[1]->boneIndex, 2);
        DressedWorld::RenderOf(object).AttachObjectAtBone(L"Art/Dagger.ao", "Tail");
        ASSERT_EQ(attachments.size(), 3u);
        // The skeleton has no "Tail" bone. The index -1 stands for the object itself, so a missing
        // bone is not an error here.
        EXPECT_EQ(attachments[2]->boneIndex, -1);
    }

    // A monster takes its weapons, body variant and extra meshes from its variety row.
    TEST_F(DressingTest, AMonsterIsDressedFromItsVarietyRow)
    {
        Game::GameObject& ogre = d.MakeOgre();
        Game::Components::Render& render = DressedWorld::RenderOf(ogre);
        EXPECT_EQ(render.displayText, L"Ogre");
        const auto& attachments = DressedAttachmentsOf(ogre).GetAttachments();
        ASSERT_EQ(attachments.size(), 2u);
        EXPECT_EQ(attachments[0]->object->GetAnimatedObjectType().Path(), L"Art/Sword.ao");
        EXPECT_EQ(attachments[0]->boneIndex, 1);
        EXPECT_EQ(attachments[1]->object->GetAnimatedObjectType().Path(), L"Art/Shield.ao");
        EXPECT_EQ(attachments[1]->boneIndex, 2);
        const std::vector<bool> body = Visible(ogre, 0);
        // No seed is set, so either head may be drawn; the test asks only that exactly one shows.
        EXPECT_TRUE(body[0] != body[1]) << "one head of the two";
        EXPECT_TRUE(body[2]);
        EXPECT_FALSE(body[3]);
        // The horns conflict with cape, which is in no segment group and so is never chosen, and a
        // chance of 100 passes on every roll. They are therefore certain to be worn.
        EXPECT_EQ(DressedSkinPaths(ogre).back(), d.Path(L"horns.smd"));
    }

    // A new animated object is dressed again with what is equipped, once: the old one was undressed.
    TEST_F(DressingTest, ANewAnimatedObjectIsDressedAgain)
    {
        Game::GameObject& hero = d.MakeDressed(L"", true);
        DressedWorld::SetClass(hero, 0);
        DressedWorld::Equip(hero, 0, 20, 1);
        DressedWorld::Equip(hero, 3, 20, 2);
        Animation::AnimatedObject* before = DressedWorld::RenderOf(hero).GetAttachmentSlot(0);
        auto* animated = hero.GetComponent<Game::Components::Animated>("Animated");
        // The new object arrives bare and owned by the component. Nothing is equipped again here,
        // so the sword and helm must come from what Render remembers.
        animated->InstallAnimatedObject(std::make_unique<Animation::AnimatedObject>(Animation::GetAnimatedObjectType(L"Art/Body.ao")), true);
        Animation::AnimatedObject* after = DressedWorld::RenderOf(hero).GetAttachmentSlot(0);
        ASSERT_NE(after, nullptr);
        // The old pointer is only compared, never followed, since the visual it named was let go
        // with the old object.
        EXPECT_NE(after, before);
        EXPECT_NE(FindDressedAttachment(hero, after), nullptr) << "hangs on the new object";
        EXPECT_EQ(DressedSkinPaths(hero).back(), d.Path(L"helm.smd"));
        // Body, second skin and helm. A fourth would mean that the helm was put on twice.
        EXPECT_EQ(DressedSkinPaths(hero).size(), 3u);
        EXPECT_EQ(Visible(hero, 0), (std::vector<bool>{false, true, true, true}));
        // Undressing the old object takes the helm's count back before dressing the new one adds
        // it again. Without that head_a would stand at 2 and stay hidden after the helm came off.
        EXPECT_EQ(DressedWorld::RenderOf(hero).Dressing().HideCounters(), (std::vector<std::int32_t>{1, 0, 0, 0}));
    }
}
