/*
 * Follows a sound group from its template name to a played sound. Expand turns a template into
 * file patterns, each paired with a five-slot key; loading a group files the matching sounds under
 * those keys, and PickSound rolls the group's chance and then draws from the sounds that fit a
 * context. The expansion tests need no audio, while the fixture's tests load over a pack of
 * generated tones with loopback audio running. Those groups go into the global resource manager,
 * which outlives each test, so TearDown has to empty it.
 */
#include "audio/sound_group.h"
#include "audio_test_support.h"
#include "platform/window/window.h"
#include "resource/exception.h"
#include "utility/random.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
    using Key = Audio::SoundGroupKey;

    TEST(SoundGroupExpansion, WeaponImpactsGive84PatternsWithTheFirstVariableFastest)
    {
        std::vector<std::int32_t> variables;
        const auto patterns = Audio::SoundGroupDefinition::Expand(
            L"Audio/Sound Effects/WeaponImpacts/$(weapon)/$(armour)_$(hit_success)_$(#).ogg", variables);
        // One number for each placeholder, in template order. 0, 2 and 4 are also the key slots
        // that weapon, armour and hit_success fill; 5, for the wildcard, lies past the five slots,
        // so it never changes a key.
        EXPECT_EQ(variables, (std::vector<std::int32_t>{0, 2, 4, 5}));
        // 6 weapons × 7 armours × 2 hit results; the wildcard becomes "*" and multiplies nothing.
        ASSERT_EQ(patterns.size(), 84u);
        EXPECT_EQ(patterns[0].first, L"Audio/Sound Effects/WeaponImpacts/cleaving/flesh_hit_*.ogg");
        EXPECT_EQ(patterns[0].second, (Key{0, 6, 0, 3, 0}));
        EXPECT_EQ(patterns[1].first, L"Audio/Sound Effects/WeaponImpacts/slashing/flesh_hit_*.ogg");
        EXPECT_EQ(patterns[1].second, (Key{1, 6, 0, 3, 0}));
        // The index is weapon + 6 × armour + 42 × hit result, so 6 is the first weapon with the
        // second armour, and 83 = 5 + 6 × 6 + 42 × 1 is the last of each.
        EXPECT_EQ(patterns[6].first, L"Audio/Sound Effects/WeaponImpacts/cleaving/light_hit_*.ogg");
        EXPECT_EQ(patterns[83].first, L"Audio/Sound Effects/WeaponImpacts/unarmed/energy_miss_*.ogg");
        EXPECT_EQ(patterns[83].second, (Key{5, 6, 6, 3, 1}));
        // Every combination once.
        std::set<std::wstring> distinct;
        for (const auto& pattern : patterns)
            distinct.insert(pattern.first);
        EXPECT_EQ(distinct.size(), 84u);
    }

    TEST(SoundGroupExpansion, PlainTemplatesAndWildcardsKeepTheDefaultKey)
    {
        std::vector<std::int32_t> variables;
        for (const auto& [templateText, expected] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"Audio/Sound Effects/Elemental/Fire$(#).ogg", L"Audio/Sound Effects/Elemental/Fire*.ogg"},
                 {L"Audio/click.ogg", L"Audio/click.ogg"},
                 {L"", L""}})
        {
            const auto patterns = Audio::SoundGroupDefinition::Expand(templateText, variables);
            // With no variable to step through there is still one combination, so even an empty
            // template gives one pattern, itself empty.
            ASSERT_EQ(patterns.size(), 1u);
            EXPECT_EQ(patterns[0].first, expected);
            EXPECT_EQ(patterns[0].second, Audio::DefaultSoundGroupKey());
        }
        EXPECT_EQ(Audio::DefaultSoundGroupKey(), (Key{6, 6, 7, 3, 2}));
    }

    TEST(SoundGroupExpansion, BadTemplatesGiveTheirErrors)
    {
        struct Case
        {
            const wchar_t* templateText;
            const wchar_t* message;
        };
        // The second case shows that a closed variable does not excuse a later open one. Names are
        // case-sensitive, as "Weapon" is refused where "weapon" is known, and wildcards count
        // towards the limit of five.
        const Case cases[] = {
            {L"a$(weapon", L"Unexpected end of file during pseudo-variable expansion."},
            {L"a$(weapon)$(", L"Unexpected end of file during pseudo-variable expansion."},
            {L"a$(Weapon).ogg", L"Unrecognized pseudo variable name"},
            {L"a$().ogg", L"Unrecognized pseudo variable name"},
            {L"$(#)$(#)$(#)$(#)$(#)$(#)", L"Exceeded max number of pseudo variables: 5"},
        };
        for (const Case& c : cases)
        {
            std::vector<std::int32_t> variables;
            try
            {
                Audio::SoundGroupDefinition::Expand(c.templateText, variables);
                // Reached only if Expand returned. It does not end the test, so the remaining
                // cases still run.
                ADD_FAILURE() << "no error for " << testing::PrintToString(std::wstring(c.templateText));
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Message(), c.message);
                EXPECT_EQ(e.Name(), c.templateText);
            }
        }
        // Five is allowed, and a name may repeat.
        std::vector<std::int32_t> variables;
        // A repeated variable takes its values independently at each place: 2 × 2 = 4 patterns,
        // not 2.
        EXPECT_EQ(Audio::SoundGroupDefinition::Expand(L"$(#)$(hit_success)$(#)$(hit_success)$(#)", variables).size(), 4u);
    }

    // Groups loaded over a pack of generated sounds.
    class SoundGroupTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            audio_ = std::make_unique<Fixtures::LoopbackAudio>();
        }
        void TearDown() override
        {
            // Cached groups hold sounds made with this test's audio, so they are released while it
            // still exists. Left behind, a group such as Fx/Fire$(#).oggSG could be found by the
            // next test that asks for the same name.
            Resource::Manager::GetGlobal().CollectGarbage(0);
            audio_.reset();
            Platform::SetMessageBoxPresenter(nullptr);
        }

        AudioTests::CurrentPack pack_{{
            AudioTests::Tone(L"Fx/Fire1.ogg", {.seconds = 0.05f}),
            AudioTests::Tone(L"Fx/Fire2.ogg", {.seconds = 0.05f}),
            AudioTests::Tone(L"Fx/Hits/cleaving/flesh_hit_1.ogg", {.seconds = 0.05f}),
            AudioTests::Tone(L"Fx/Hits/cleaving/flesh_hit_2.ogg", {.seconds = 0.05f}),
            AudioTests::Tone(L"Fx/Hits/slashing/plate_miss_1.ogg", {.seconds = 0.05f}),
            AudioTests::Tone(L"Fx/Chance_1.ogg", {.seconds = 0.05f}),
            AudioTests::Tone(L"Fx/Broken_1.ogg", {.seconds = 0.05f}),
            {L"Fx/Broken_2.ogg", "not a sound"},
        }};
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
    };

    TEST_F(SoundGroupTest, FilesAreFiledUnderTheirCombinationAndPickedByContext)
    {
        Resource::Handle<Audio::SoundGroup> group;
        Audio::GetSoundGroup(group, L"Fx/Hits/$(weapon)/$(armour)_$(hit_success)_$(#).oggSG");
        const Audio::SoundGroupDefinition& definition = group->Definition();
        EXPECT_EQ(definition.Chance(), 100);
        // Only combinations with a matching file get an entry, so the 84 patterns leave two keys
        // here.
        ASSERT_EQ(definition.Sounds().size(), 2u);
        EXPECT_EQ(definition.Sounds().at(Key{0, 6, 0, 3, 0}).size(), 2u);
        EXPECT_EQ(definition.Sounds().at(Key{1, 6, 4, 3, 1}).size(), 1u);

        Resource::Handle<Audio::SoundBuffer> picked;
        // Ground and object size are not the group's: whatever the context says there is ignored.
        definition.PickSound(picked, {1, 3, 4, 0, 1});
        // The context's slots 1 and 3 hold 3 and 0, yet it finds the sound filed under {1, 6, 4,
        // 3, 1}, because no placeholder of this template uses those slots.
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->Path(), L"Fx/Hits/slashing/plate_miss_1.ogg");
        // Slot 0 does belong to the group, and no file is stored under weapon 6. The handle still
        // held the previous pick, so this also shows that a pick without a match empties it.
        definition.PickSound(picked, {6, 0, 0, 0, 0});
        EXPECT_FALSE(picked) << "weapon not set matches nothing";
        std::set<std::wstring> seen;
        // If both files are equally likely, 40 draws miss one of them about once in 2^39 runs.
        for (int i = 0; i < 40; ++i)
        {
            definition.PickSound(picked, {0, 6, 0, 3, 0});
            ASSERT_TRUE(picked);
            seen.insert(picked->Path());
        }
        EXPECT_EQ(seen.size(), 2u) << "both files of the combination are drawn";

        // A wildcard group files everything under the default key, and any context picks.
        Resource::Handle<Audio::SoundGroup> fire;
        Audio::GetSoundGroup(fire, L"Fx/Fire$(#).oggSG");
        EXPECT_EQ(fire->Definition().Sounds().at(Audio::DefaultSoundGroupKey()).size(), 2u);
        fire->Definition().PickSound(picked, {0, 1, 2, 0, 1});
        EXPECT_TRUE(picked);
        // A group that matches nothing loads empty.
        Resource::Handle<Audio::SoundGroup> none;
        Audio::GetSoundGroup(none, L"Fx/Nothing$(#).oggSG");
        none->Definition().PickSound(picked, {});
        EXPECT_FALSE(picked);
    }

    TEST_F(SoundGroupTest, AMemberThatCannotBeDecodedEndsTheLoadAndNothingIsCached)
    {
        Resource::Handle<Audio::SoundGroup> group;
        try
        {
            Audio::GetSoundGroup(group, L"Fx/Broken_$(#).oggSG");
            FAIL() << "a broken member must end the load";
        }
        catch (const Resource::Exception& e)
        {
            // Broken_1.ogg is a good sound, so one bad member costs the whole group. The message
            // names the member's file, not the group.
            EXPECT_EQ(e.Message(), L"Vorbis couldn't open file Fx/Broken_2.ogg: -132");
        }
        EXPECT_EQ(Resource::Manager::GetGlobal().Find(L"Fx/Broken_$(#).oggSG"), nullptr);
        // A bad template is refused before any file is looked for.
        EXPECT_THROW(Audio::GetSoundGroup(group, L"Fx/$(colour).oggSG"), Resource::Exception);
    }

    TEST_F(SoundGroupTest, ChanceRollsBeforeThePick)
    {
        Resource::Handle<Audio::SoundGroup> group;
        // The name is taken apart from its end: "SG" is dropped, "%30" becomes the chance, and
        // what stands before the "%" is the template.
        Audio::GetSoundGroup(group, L"Fx/Chance_$(#).ogg%30SG");
        EXPECT_EQ(group->Definition().Chance(), 30);
        // The roll: RandomBelow(100) must be below 30. Count over 100 draws from a fixed state,
        // against the same draws made directly.
        Utility::RandomState = 12345;
        int expected = 0;
        for (int i = 0; i < 100; ++i)
            expected += Utility::RandomBelow(100) < 30 ? 1 : 0;
        Utility::RandomState = 12345;
        int played = 0;
        Resource::Handle<Audio::SoundBuffer> picked;
        for (int i = 0; i < 100; ++i)
        {
            // Rewinding and then taking one RandomBelow(100) step leaves the state where the
            // direct loop had it after the same number of rolls, whatever PickSound drew. Roll i
            // is thus compared with roll i.
            const std::uint32_t before = Utility::RandomState;
            group->Definition().PickSound(picked, {});
            played += picked ? 1 : 0;
            // A one-file group draws nothing more after a passed roll (RandomBelow(1) takes no step).
            Utility::RandomState = before;
            Utility::RandomBelow(100);
        }
        EXPECT_EQ(played, expected);
        // About 30 of 100 should play, with a standard deviation near 4.6. The wide bounds catch a
        // generator that is stuck, which would mislead both loops equally.
        EXPECT_GT(played, 15);
        EXPECT_LT(played, 45);

        // 100 makes no draw; 0 never plays.
        Resource::Handle<Audio::SoundGroup> always, never;
        Audio::GetSoundGroup(always, L"Fx/Chance_$(#).ogg%100SG");
        Audio::GetSoundGroup(never, L"Fx/Chance_$(#).ogg%0SG");
        const std::uint32_t state = Utility::RandomState;
        always->Definition().PickSound(picked, {});
        EXPECT_TRUE(picked);
        EXPECT_EQ(Utility::RandomState, state);
        for (int i = 0; i < 50; ++i)
        {
            never->Definition().PickSound(picked, {});
            EXPECT_FALSE(picked);
        }
    }

    TEST_F(SoundGroupTest, UnreadableChanceShowsAMessageAndKeeps100)
    {
        // Static so that the lambda can reach it without a capture, and cleared because it keeps
        // its contents if the test is repeated in one process.
        static std::vector<std::string> boxes;
        boxes.clear();
        Platform::SetMessageBoxPresenter([](const std::string& title, const std::string& text) { boxes.push_back(title + "|" + text); });
        Resource::Handle<Audio::SoundGroup> group;
        Audio::GetSoundGroup(group, L"Fx/Chance_$(#).ogg%abcSG");
        EXPECT_EQ(group->Definition().Chance(), 100);
        EXPECT_THAT(boxes, ::testing::ElementsAre("Error|Invalid percentage chance specified for sound group Fx/Chance_$(#).ogg%abc"));
        EXPECT_EQ(group->Definition().Sounds().size(), 1u) << "the template is cut before the %";
        // Digits up to the first non-digit, after blanks and a sign.
        Resource::Handle<Audio::SoundGroup> spaced;
        Audio::GetSoundGroup(spaced, L"Fx/Chance_$(#).ogg% +45.oggSG");
        EXPECT_EQ(spaced->Definition().Chance(), 45);
        // The number does not fit in 32 bits and counts as unreadable instead of being clamped: it
        // brings the second message box, while +45 brought none.
        Resource::Handle<Audio::SoundGroup> huge;
        Audio::GetSoundGroup(huge, L"Fx/Chance_$(#).ogg%99999999999SG");
        EXPECT_EQ(huge->Definition().Chance(), 100);
        EXPECT_EQ(boxes.size(), 2u);
    }

    TEST_F(SoundGroupTest, PlaySoundGroupAtPlaysThePickAndLoopingTellsTheOwnerWhenNothingIsPicked)
    {
        Resource::Handle<Audio::SoundGroup> fire, none;
        Audio::GetSoundGroup(fire, L"Fx/Fire$(#).oggSG");
        Audio::GetSoundGroup(none, L"Fx/Nothing$(#).oggSG");
        // The system keeps this object's address and reports it back, so the position must outlive
        // the sounds played at it.
        Audio::SoundPosition position;
        audio_->System().PlaySoundGroupAt({}, fire->Definition(), position, 1, 1.0f, 1.0f);
        EXPECT_EQ(audio_->System().SourcePosition(1), &position);
        // 9 is neither -1 nor a source this test expects, so the -1 below must have been written
        // by the call.
        std::int32_t owner = 9;
        audio_->System().PlaySoundGroupLoopingAt({}, none->Definition(), position, &owner, 1, 1.0f);
        EXPECT_EQ(owner, -1);
        audio_->System().PlaySoundGroupLoopingAt({}, fire->Definition(), position, &owner, 1, 1.0f);
        // Source 1 still belongs to the first sound, and the empty group took none, so the loop
        // gets source 2.
        EXPECT_EQ(owner, 2);
        // Ends the sounds before the local position they refer to goes out of scope; the loop
        // would not end by itself.
        audio_->System().StopSoundsAt(position);
    }
}
