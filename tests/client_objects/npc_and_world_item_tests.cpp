#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/sound_events.h"
#include "audio/ogg_writer.h"
#include "data/item_presentation_tables.h"
#include "data/item_type_register.h"
#include "data/npc_tables.h"
#include "game/client/client_component_types.h"
#include "game/client/render_item.h"
#include "game/components/animated.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "item_test_support.h"
#include "items/component_registry.h"
#include "items/world_item.h"
#include "pack/pack_builder.h"
#include "presentation_support.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using Game::Components::ClientNPC;

    // The sample NPC "Harbourmaster" (talk 1 opens with quest flag 2 at the first difficulty and is
    // heard once flag 7 is set) wearing an animated object that can carry attachments; the local
    // player is a Player of its own.
    // The presentation data with the sample NPCs given animations: the Harbourmaster "wave", and a
    // third row, "Metadata/NPC/Stiff", an animation its object lacks.
    Data::Testing::DataFiles NpcFiles()
    {
        Data::Testing::DataFiles f = ClientObjectsTest::PresentationDataFiles();
        Data::Testing::TableWriter t(Data::NPCs_Row::kLayout);
        t.AddRow().Set(L"Id", L"Metadata/NPC/Harbourmaster").Set(L"Name", L"Harbourmaster").Set(L"Text12", L"wave");
        t.AddRow().Set(L"Id", L"Metadata/NPC/Ferryman").Set(L"Name", L"Ferryman");
        t.AddRow().Set(L"Id", L"Metadata/NPC/Stiff").Set(L"Name", L"Stiff").Set(L"Text12", L"bow");
        f[t.Layout().Path()] = t.Write();
        return f;
    }

    class ClientNpcTest : public ::testing::Test
    {
    protected:
        ClientNpcTest()
        {
            w.env.AddFile(L"Metadata/Npc.amd", AnimationFixtures::MetadataText({{"stand", 1000, true}, {"wave", 1000, true}}));
            w.env.AddFile(L"Metadata/Npc.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Npc.amd") +
                                                  L"AttachedAnimatedObject { }\r\n");
            w.env.AddFile(L"Metadata/Npc.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddFile(L"Metadata/Marker.amd", AnimationFixtures::MetadataText({{"bob", 1000, true}}));
            w.env.AddFile(L"Metadata/Effects/Marker.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Marker.amd"));
            w.env.AddFile(L"Metadata/Effects/Marker.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            Game::World::AreaDescription area;
            area.id = L"1_1_1";
            area.difficultyNumber = 1;
            w.world.area = area;
        }

        Game::GameObject& MakePlayer()
        {
            Game::GameObject& hero = w.Make(L"Metadata/Listener" + std::to_wstring(made++), L"Positioned { }\nStats { }\nLife { }\nPlayer { }");
            w.world.localPlayer = &hero;
            return hero;
        }

        // The NPC with its life given; the marker flag starts as the type says.
        Game::GameObject& MakeNpc(bool markerEnabled = false, const std::wstring& path = L"Metadata/NPC/Harbourmaster")
        {
            // The path names the NPC row.
            Game::GameObject& npc = w.MakeClient(path,
                                                 std::wstring(L"Positioned { }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Npc.ao\" }\nNPC { marker_enabled = ") +
                                                     (markerEnabled ? L"true" : L"false") + L" }",
                                                 L"Render { }\nClientNPC { }");
            ActorTest::World::SetStat(npc, 248, 100);
            ChangeLife(npc, 100);
            return npc;
        }

        // The server's Life change record: no buffs added or removed, the life given.
        static void ChangeLife(Game::GameObject& object, std::int32_t life)
        {
            GameTest::StreamPair pair;
            GameTest::Bytes b;
            b.u32(0).u32(0).u32(static_cast<std::uint32_t>(life)).u32(0).u8(0);
            b.u32(0).u32(0).u8(0);
            b.u32(0).u32(0).u8(0).f32(0.0f);
            b.u8(1);
            pair.Feed(b.data);
            object.GetComponent<Game::Components::Life>("Life")->ReadChanges(*pair.stream);
        }

        static ClientNPC& ClientNpcOf(Game::GameObject& npc) { return *npc.GetComponent<ClientNPC>("ClientNPC"); }
        static Game::Components::NPC& NpcOf(Game::GameObject& npc) { return *npc.GetComponent<Game::Components::NPC>("NPC"); }

        // The server's NPC change record: available, marker.
        static void SetMarkerFlag(Game::GameObject& npc, bool on)
        {
            GameTest::StreamPair pair;
            pair.Feed(GameTest::Bytes().u8(1).u8(on ? 1 : 0).data);
            NpcOf(npc).ReadChanges(*pair.stream);
        }

        // The marker objects attached to the NPC's animated object.
        static std::vector<std::wstring> Attached(Game::GameObject& npc)
        {
            std::vector<std::wstring> paths;
            auto* object = npc.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
            for (const auto& attachment : object->GetComponent<Animation::Components::AttachedAnimatedObject>()->GetAttachments())
                paths.push_back(attachment->object->GetPath());
            return paths;
        }

        // Its MiscAnimated row 1 is the marker.
        ClientObjectsTest::World w{NpcFiles()};
        int made = 0;
    };

    TEST_F(ClientNpcTest, TheMarkerShowsWhileTheServerFlagsItAndANewTalkWaitsAndGoesWhenTheNpcDies)
    {
        Game::GameObject& hero = MakePlayer();
        auto& player = *hero.GetComponent<Game::Components::Player>("Player");
        player.SetQuestFlag(2, true);
        Game::GameObject& npc = MakeNpc(false);
        ClientNPC& client = ClientNpcOf(npc);
        const std::vector<std::wstring> marker{L"Metadata/Effects/Marker.ao"};
        EXPECT_EQ(ClientObjectsTest::World::RenderOf(npc).displayText, L"Harbourmaster") << "the row's name labels it";
        EXPECT_TRUE(Attached(npc).empty()) << "the server has not set the flag";

        SetMarkerFlag(npc, true);
        EXPECT_EQ(Attached(npc), marker);
        EXPECT_NE(client.GetMarker(), nullptr);
        // The same state again attaches no second marker.
        client.RefreshMarker();
        EXPECT_EQ(Attached(npc), marker);

        // Once the talk is heard there is nothing new: the player's state change takes it away;
        // a new flag set by the server brings it back.
        player.SetQuestFlag(7, true);
        player.NoteQuestFlagsChanged();
        EXPECT_TRUE(Attached(npc).empty());
        EXPECT_EQ(client.GetMarker(), nullptr);
        player.SetQuestFlag(7, false);
        player.NoteQuestFlagsChanged();
        EXPECT_EQ(Attached(npc), marker);

        // The server clears the flag: gone; sets it: back.
        SetMarkerFlag(npc, false);
        EXPECT_TRUE(Attached(npc).empty());
        SetMarkerFlag(npc, true);
        EXPECT_EQ(Attached(npc), marker);

        ChangeLife(npc, 0);
        EXPECT_TRUE(Attached(npc).empty()) << "a dead NPC has nothing to say";
        EXPECT_EQ(client.GetMarker(), nullptr);
        ChangeLife(npc, 100);
        EXPECT_EQ(Attached(npc), marker) << "brought back, it has again";
    }

    // The row's animation plays by name; one the NPC's object lacks leaves it as it stands, and
    // the NPC is still made.
    TEST_F(ClientNpcTest, TheRowsAnimationPlaysAndAMissingOneIsPassedOver)
    {
        MakePlayer();
        Game::GameObject& waving = MakeNpc();
        auto* controller = waving.GetComponent<Game::Components::Animated>("Animated")->GetController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetCurrentAnimation(), controller->FindAnimation("wave"));
        EXPECT_EQ(controller->GetSpeed(), 1.0f);
        Game::GameObject& stiff = MakeNpc(false, L"Metadata/NPC/Stiff");
        EXPECT_EQ(stiff.GetComponent<Game::Components::Animated>("Animated")->GetController()->GetCurrentAnimation(), -1);
        EXPECT_EQ(ClientObjectsTest::World::RenderOf(stiff).displayText, L"Stiff");
    }

    TEST_F(ClientNpcTest, NoMarkerUntilATalkOpensForThePlayer)
    {
        Game::GameObject& hero = MakePlayer();
        auto& player = *hero.GetComponent<Game::Components::Player>("Player");
        // Nothing new for a player without flag 2, though the flag is set from the start.
        Game::GameObject& npc = MakeNpc(true);
        EXPECT_TRUE(Attached(npc).empty());
        player.SetQuestFlag(2, true);
        player.NoteQuestFlagsChanged();
        EXPECT_EQ(Attached(npc).size(), 1u) << "marker_enabled starts the flag set";
    }

    // Without a local player there is nobody to show the marker to: none, and nothing fails. The
    // local player may go before the NPC: the NPC forgets it and touches it no more.
    TEST_F(ClientNpcTest, NoLocalPlayerShowsNoMarkerAndAPlayerThatGoesIsForgotten)
    {
        Game::GameObject& lonely = MakeNpc(true);
        SetMarkerFlag(lonely, false);
        SetMarkerFlag(lonely, true);
        EXPECT_TRUE(Attached(lonely).empty());

        // Once the server names a local player, the NPC that came first finds it at its next change.
        Game::GameObject& hero = MakePlayer();
        hero.GetComponent<Game::Components::Player>("Player")->SetQuestFlag(2, true);
        SetMarkerFlag(lonely, false);
        SetMarkerFlag(lonely, true);
        EXPECT_EQ(Attached(lonely).size(), 1u);
        Game::GameObject& npc = MakeNpc(true);
        ASSERT_EQ(Attached(npc).size(), 1u);
        w.world.localPlayer = nullptr;
        const std::uint32_t id = hero.GetId();
        w.world.registry.Destroy(hero);
        ASSERT_EQ(w.world.registry.FindEntity(id), nullptr);
        // The NPC no longer knows a player: a refresh takes the marker away, and its own end does
        // not reach back to the player it listened to (the sanitizer sees any such read).
        SetMarkerFlag(npc, false);
        SetMarkerFlag(npc, true);
        EXPECT_TRUE(Attached(npc).empty());
    }
}

namespace
{
    using Game::Components::ClientWorldItem;

    constexpr const wchar_t* kDroppedSword = L"Metadata/Items/Weapons/Sword1";

    // The presentation data with the sample sword's look ("Sword", sound "Audio/Clink.ogg") given
    // a dropped object whose "drop" has a "contact" at 0.25 s, and the two sounds as tones.
    Data::Testing::DataFiles DroppedItemFiles()
    {
        Data::Testing::DataFiles f = ClientObjectsTest::PresentationDataFiles();
        {
            Data::Testing::TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
            t.AddRow().Set(L"Id", L"Sword").Set(L"ImageDetails", L"Art/2DItems/Sword.txt").Set(L"Sound", Data::Testing::Ref{0}).Set(L"Number", 1u)
                .Set(L"AnimatedObject", L"Art/Items/Dropped.ao");
            t.AddRow().Set(L"Id", L"Flask").Set(L"ImageDetails", L"Art/2DItems/Sword.txt").Set(L"Number", 2u).Set(L"AnimatedObject", L"Art/Items/Dropped.ao");
            f[t.Layout().Path()] = t.Write();
        }
        f[L"Art/2DItems/Sword.txt"] = Fixtures::Utf16Text(L"version 1\nimage \"Art/2DItems/Sword.dds\" 0\n");
        f[L"Audio/Clink.ogg"] = Fixtures::EncodeTone({.seconds = 2.0f});
        f[L"Audio/Sound Effects/ItemSounds/item_drop_small.ogg"] = Fixtures::EncodeTone({.seconds = 2.0f});
        return f;
    }

    // A world item object ("Animated", "WorldItem"; client "ClientWorldItem") and the sword type
    // with its client "RenderItem", on the loopback sound system.
    class ClientWorldItemTest : public ::testing::Test
    {
    protected:
        ClientWorldItemTest()
        {
            w.env.AddFile(L"Art/Items/Drop.amd", AnimationFixtures::MetadataText({{"drop", 500, false, {{"contact", 250}}}}));
            w.env.AddFile(L"Art/Items/Dropped.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Art/Items/Drop.amd"));
            w.env.AddFile(L"Art/Items/Dropped.aoc", L"version 2\r\nextends \"nothing\"\r\nSoundEvents { }\r\n");
            w.env.AddFile(std::wstring(kDroppedSword) + L".ot", L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\n");
            w.env.AddFile(std::wstring(kDroppedSword) + L".otc", L"version 2\r\nextends \"nothing\"\r\n\r\nRenderItem\r\n{\r\n}\r\n");
            itemKind = std::make_unique<Items::RegisterItemKind>();
            clientItemKind = std::make_unique<Items::RegisterClientItemKind>();
        }

        ~ClientWorldItemTest() override
        {
            w.world.registry.DestroyAll();
            clientItemKind.reset();
            itemKind.reset();
        }

        Game::GameObject& MakeWorldItem()
        {
            return w.MakeClient(L"Metadata/WorldItem" + std::to_wstring(made++), L"Positioned { }\nAnimated { }\nWorldItem { }", L"ClientWorldItem { }");
        }

        // The server's WorldItem state: not reserved, the dropping flag, the sword.
        static void Show(Game::GameObject& object, bool dropping)
        {
            GameTest::StreamPair pair;
            GameTest::Bytes b;
            b.u32(0).u8(dropping ? 1 : 0);
            const ItemsTest::Bytes item = ItemsTest::ItemHeader(kDroppedSword).raw(ItemsTest::BaseRecord(1).data);
            b.data.insert(b.data.end(), item.data.begin(), item.data.end());
            pair.Feed(b.data);
            object.GetComponent<Game::Components::WorldItem>("WorldItem")->ReadState(*pair.stream);
        }

        // The buffers playing at the item's animated object.
        std::vector<std::uint32_t> PlayingAt(Game::GameObject& object)
        {
            std::vector<std::uint32_t> buffers;
            auto* animated = object.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
            if (animated == nullptr)
                return buffers;
            auto& sounds = *animated->GetComponent<Animation::Components::SoundEvents>();
            ::Audio::SoundSystem& system = w.Audio().System();
            for (std::uint32_t i = 0; i < system.PoolSize(); ++i)
            {
                ALint state = 0;
                w.Audio().Al().alGetSourcei(system.SourceName(i), AL_SOURCE_STATE, &state);
                if (state != AL_PLAYING || system.SourcePosition(i) != &sounds.Position())
                    continue;
                ALint buffer = 0;
                w.Audio().Al().alGetSourcei(system.SourceName(i), AL_BUFFER, &buffer);
                buffers.push_back(static_cast<std::uint32_t>(buffer));
            }
            return buffers;
        }

        // Held by the fixture, so that the name stays the buffer's.
        std::uint32_t BufferOf(const wchar_t* path)
        {
            ::Resource::Handle<Audio::SoundBuffer>& sound = held.emplace_back();
            Audio::GetSoundBuffer(sound, path);
            return sound->BufferName();
        }

        ClientObjectsTest::PresentationWorld w{DroppedItemFiles()};
        std::unique_ptr<Items::RegisterItemKind> itemKind;
        std::unique_ptr<Items::RegisterClientItemKind> clientItemKind;
        std::vector<::Resource::Handle<Audio::SoundBuffer>> held;
        int made = 0;
    };

    TEST_F(ClientWorldItemTest, ALandingItemPlaysTheSmallDropSoundThenItsOwnAtContact)
    {
        SKIP_WITHOUT_LOOPBACK_AUDIO();
        w.StartAudio();
        const std::uint32_t small = BufferOf(L"Audio/Sound Effects/ItemSounds/item_drop_small.ogg");
        const std::uint32_t own = BufferOf(L"Audio/Clink.ogg");
        ASSERT_NE(small, own);

        Game::GameObject& dropped = MakeWorldItem();
        Show(dropped, true);
        auto& client = *dropped.GetComponent<ClientWorldItem>("ClientWorldItem");
        ASSERT_NE(client.GetController(), nullptr);
        EXPECT_EQ(client.GetController(), dropped.GetComponent<Game::Components::Animated>("Animated")->GetController());
        EXPECT_EQ(PlayingAt(dropped), (std::vector<std::uint32_t>{small})) << "dropped now";

        // Its "drop" reaches "contact" a quarter second in: its own drop sound joins.
        client.GetController()->Update(0.2f);
        EXPECT_EQ(PlayingAt(dropped).size(), 1u);
        client.GetController()->Update(0.1f);
        EXPECT_EQ(PlayingAt(dropped), (std::vector<std::uint32_t>{small, own}));
    }

    TEST_F(ClientWorldItemTest, AnItemAlreadyLyingThereIsSilentAndANewLookIsFollowed)
    {
        SKIP_WITHOUT_LOOPBACK_AUDIO();
        w.StartAudio();
        const std::uint32_t small = BufferOf(L"Audio/Sound Effects/ItemSounds/item_drop_small.ogg");
        Game::GameObject& lying = MakeWorldItem();
        Show(lying, false);
        auto& client = *lying.GetComponent<ClientWorldItem>("ClientWorldItem");
        EXPECT_TRUE(PlayingAt(lying).empty()) << "not dropped now, and past its contact";

        // The server sends the item again, dropping: the new animated object's controller is
        // heard, and the old one (gone with its object) is not touched.
        Show(lying, true);
        ASSERT_EQ(client.GetController(), lying.GetComponent<Game::Components::Animated>("Animated")->GetController());
        EXPECT_EQ(PlayingAt(lying), (std::vector<std::uint32_t>{small}));
        client.GetController()->Update(0.3f);
        EXPECT_EQ(PlayingAt(lying).size(), 2u);

        // Going away leaves no listener behind on the controller (the sanitizer would see it).
        w.world.registry.Destroy(lying);
    }
}
