/*
 * Feeds hand-built byte records into the packet handler and checks what becomes of the objects in
 * a test world. The records tested begin with 0xF0 to create, 0xF1 to update and 0xF2 to remove an
 * object. Feed puts the bytes on a stream, ReadPacket offers them to the handler, and the registry
 * is then asked for the object by its id. World, handler and receivers are shared by the steps of
 * a test, so the order of records counts, while several tests give a failing record a stream of
 * its own.
 */
#include <gtest/gtest.h>

#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/game_object_packet_handler.h"
#include "game_test_support.h"
#include "utility/log.h"

using namespace GameTest;

namespace
{
    // Members are built in the order they are declared and destroyed in reverse. The handler is
    // made with the world and must therefore go before it, which its place at the end ensures. The
    // receiver list gets a bare pointer, so the handler must outlive every ReadPacket call that
    // uses the list.
    class ReplicationTest : public ::testing::Test
    {
    protected:
        ReplicationTest()
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monster", L"");
            env.AddType(L"Metadata/Monster", L"Test { }\nOther { }");
            // A second text for the same path adds the client's part of the type. Client counts as
            // a component of the object but not as a networked one: update records number
            // Positioned 0, Test 1 and Other 2.
            env.AddType(L"Metadata/Monster", L"Client { }", L"nothing", L"otc");
            handler = std::make_unique<Game::GameObjectPacketHandler>(world);
            Network::AddPacketReceiver(handler.get(), receivers);
        }

        // Builds a creation record: key, hash of the type path, id, link count, one tag and object
        // id per link, then the position data. Without links that is 1 + 4 + 4 + 1 + 20 = 30
        // bytes. The count is a single byte, so at most 255 links fit.
        static Bytes Create(std::uint32_t id, std::vector<std::pair<std::uint32_t, std::uint32_t>> links = {})
        {
            Bytes b;
            b.u8(0xF0).u32(Game::HashTypePath(L"Metadata/Monster")).u32(id).u8(static_cast<std::uint8_t>(links.size()));
            for (auto [tag, object] : links)
                b.u32(tag).u32(object);
            // The first two numbers become the cell (40, 41). Test and Other take nothing from a
            // creation record, so it ends with these five values.
            b.i32(40).i32(41).f32(0.0f).le32(0).f32(1.0f);
            return b;
        }
        // Dispatches every complete record.
        void Pump()
        {
            // ReadPacket returns false once no complete record is left, which ends the loop
            // without error; an incomplete tail stays for the next Feed. Exceptions from a reader
            // pass through to the caller.
            while (Network::ReadPacket(*pair.stream, receivers))
            {
            }
        }

        TypeEnvironment env;
        TestWorld world;
        StreamPair pair;
        Network::PacketReceiverList receivers;
        std::unique_ptr<Game::GameObjectPacketHandler> handler;
    };

    TEST_F(ReplicationTest, CreateRecordsBuildAwakeObjectsWithTheirState)
    {
        pair.Feed(Create(7).data);
        Pump();
        Game::GameObject* object = world.registry.FindEntity(7);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(world.registry.IsAwake(7));
        EXPECT_EQ(object->GetPositioned().GetCell(), (Utility::Point{40, 41}));
        // Test and Other come from the shared text and Client from the client's, and Positioned is
        // there although neither text names it: 2 + 1 + 1 = 4.
        EXPECT_EQ(object->GetComponentCount(), 4u);
        EXPECT_EQ(object->GetComponent<TestComponent>("Test")->wakes, 1);
    }

    TEST_F(ReplicationTest, ARecordSplitOverTwoReceivesIsBuiltOnceAfterTheSecond)
    {
        const std::vector<std::uint8_t> record = Create(9).data;
        // Cuts the 30 bytes after the 27th, inside the last float, so that everything but three
        // bytes of the final value is there at the first read.
        const std::size_t half = record.size() - 3;
        pair.Feed({record.begin(), record.begin() + static_cast<std::ptrdiff_t>(half)});
        Pump();
        EXPECT_EQ(world.registry.AwakeCount() + world.registry.AsleepCount(), 0u);
        // Square (1, 1) is where an object at cell (40, 41) is filed. Both of its lists must be
        // empty, since an object built too early could be on the map without being in the
        // registry.
        EXPECT_FALSE(world.map.GetCell(1, 1).objects[0] || world.map.GetCell(1, 1).objects[1]);
        pair.Feed({record.begin() + static_cast<std::ptrdiff_t>(half), record.end()});
        Pump();
        EXPECT_EQ(world.registry.AwakeCount(), 1u);
        EXPECT_NE(world.registry.FindEntity(9), nullptr);
    }

    TEST_F(ReplicationTest, LinksKeepOnlyObjectsAlreadyKnown)
    {
        const std::uint32_t parent = Game::ParentLinkTag();
        Bytes both = Create(1);
        // Object 2 names object 1, which the record before it creates, and object 3, which only
        // comes with the record after it.
        for (auto byte : Create(2, {{parent, 1}, {0x1234, 3}}).data)
            both.u8(byte);
        for (auto byte : Create(3).data)
            both.u8(byte);
        pair.Feed(both.data);
        Pump();
        const Game::GameObject* second = world.registry.FindEntity(2);
        ASSERT_NE(second, nullptr);
        // The link to 3 is dropped when the record is read and is not made up for when 3 arrives,
        // so one link is left of the two sent.
        ASSERT_EQ(second->GetLinks().size(), 1u);
        EXPECT_EQ(second->GetLinks()[0].object, world.registry.FindEntity(1));
        EXPECT_EQ(second->FindLink(parent), world.registry.FindEntity(1));
    }

    // The removal record of a linked object clears the links to it: a later event of the child
    // must find no parent rather than the freed one. Removing a child first leaves nothing behind
    // for its parent's removal to touch.
    TEST_F(ReplicationTest, RemovingALinkedObjectClearsTheLinksToIt)
    {
        const std::uint32_t parent = Game::ParentLinkTag();
        Bytes records = Create(1);
        // Parents go first because a link to an id not yet known is dropped. Both 2 and 3 hang on
        // 1, and 3 also names 2 as its sibling.
        for (auto byte : Create(2, {{parent, 1}}).data)
            records.u8(byte);
        for (auto byte : Create(3, {{parent, 1}, {Game::MakeLinkTag(L"sibling"), 2}}).data)
            records.u8(byte);
        pair.Feed(records.data);
        Pump();
        Game::GameObject* second = world.registry.FindEntity(2);
        Game::GameObject* third = world.registry.FindEntity(3);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(third, nullptr);
        ASSERT_NE(second->FindLink(parent), nullptr);

        // Only the sibling link of 3 pointed at object 2; its parent link to 1 has to survive this
        // removal.
        pair.Feed(Bytes().u8(0xF2).u32(2).data);
        Pump();
        EXPECT_EQ(third->FindLink(Game::MakeLinkTag(L"sibling")), nullptr);
        EXPECT_EQ(third->FindLink(parent), world.registry.FindEntity(1));

        pair.Feed(Bytes().u8(0xF2).u32(1).data);
        Pump();
        ASSERT_EQ(world.registry.FindEntity(3), third);
        EXPECT_EQ(third->FindLink(parent), nullptr);
        // Clearing a link empties its object but keeps the entry and its tag, so both links are
        // still counted.
        ASSERT_EQ(third->GetLinks().size(), 2u);
        for (const Game::GameObject::Link& link : third->GetLinks())
            EXPECT_EQ(link.object, nullptr);
        // Pointing a cleared link at a live object again works as before.
        Game::GameObject* fourth = world.ConstructGameObject(world.registry.FindEntity(3)->GetTypeHandle());
        ASSERT_NE(fourth, nullptr);
        third->SetLink(parent, fourth);
        EXPECT_EQ(third->FindLink(parent), fourth);
        // Deleting the object directly, with no removal record, clears the links to it as well.
        // The pointer must not be used after this call.
        fourth->Delete();
        EXPECT_EQ(third->FindLink(parent), nullptr);
    }

    // A creation record of a type this client does not know fails after its key: the rest of the
    // record must not be read as messages of their own (here a removal record of object 7), however
    // often the owner goes on reading.
    TEST_F(ReplicationTest, ARecordWhoseReaderFailsIsNeverReadOnFromTheMiddle)
    {
        pair.Feed(Create(7).data);
        Pump();
        ASSERT_NE(world.registry.FindEntity(7), nullptr);
        pair.Feed(Bytes().u8(0xF0).u32(0x0BADBEEFu).u8(0xF2).u32(7).data);
        // All attempts read the same stream, so the second and third start from whatever the first
        // failure left behind.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            EXPECT_THROW(Pump(), std::runtime_error);
            EXPECT_NE(world.registry.FindEntity(7), nullptr) << "attempt " << attempt;
        }
    }

    TEST_F(ReplicationTest, UpdatesReachTheNamedComponent)
    {
        pair.Feed(Create(7).data);
        // An update carries the object id, the index of the networked component and then that
        // component's own data. Index 2 is Other, which keeps the number it was sent.
        pair.Feed(Bytes().u8(0xF1).u32(7).u8(2).u32(0xABCD).data);
        Pump();
        EXPECT_EQ(world.registry.FindEntity(7)->GetComponent<TestComponent>("Other")->lastChange, 0xABCDu);
        // Index 0 is Positioned. Its data begins with a word of flags; with bit 3 alone set, the
        // one float that follows becomes the rotation.
        pair.Feed(Bytes().u8(0xF1).u32(7).u8(0).le32(1u << 3).f32(2.0f).data);
        Pump();
        EXPECT_FLOAT_EQ(world.registry.FindEntity(7)->GetPositioned().GetRotation(), 2.0f);
    }

    TEST_F(ReplicationTest, BrokenRecordsFailTheConnection)
    {
        pair.Feed(Create(7).data);
        Pump();
        // Object 7 stays alive through all the cases. Id 8 is unknown, 0x80000007 has bit 31 set
        // and prints as 2147483655, component indices end at 2, and the last record repeats an id
        // in use.
        const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
            {Bytes().u8(0xF1).u32(8).u8(0).data, "Unable to deserialise packet with pid 241"},
            {Create(0x80000007u).data, "Received an object with a client id (2147483655)"},
            {Bytes().u8(0xF1).u32(7).u8(3).data, "Received update for component 3 of object 7, which has 3 networked components"},
            {Bytes().u8(0xF1).u32(7).u8(255).data, "Received update for component 255 of object 7, which has 3 networked components"},
            {Create(7).data, "Received an object with an id that is already in use"},
        };
        for (const auto& [bytes, message] : cases)
        {
            // A stream that has failed goes on failing, so each case needs a new one to be judged
            // by its own record.
            StreamPair fresh;
            fresh.Feed(bytes);
            try
            {
                while (Network::ReadPacket(*fresh.stream, receivers))
                {
                }
                ADD_FAILURE() << "no failure for " << message;
            }
            catch (const Network::DeserialisationFailure& failure)
            {
                EXPECT_STREQ(failure.what(), message);
            }
        }
        StreamPair unknown;
        unknown.Feed(Bytes().u8(0xF0).u32(0xDEADBEEF).data);
        EXPECT_THROW(Network::ReadPacket(*unknown.stream, receivers), std::runtime_error);
        // Only object 7 is awake: none of the failed creations left an awake object.
        EXPECT_EQ(world.registry.AwakeCount(), 1u);
    }

    // Keeps the level and text of each message in the order written and drops the other arguments,
    // so tests can compare lines exactly.
    class CapturingLog : public Utility::Log
    {
    public:
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel level, const std::string&, std::uint32_t,
                   const std::wstring& message) override
        {
            lines.emplace_back(level, message);
        }
        std::vector<std::pair<Utility::LogLevel, std::wstring>> lines;
    };

    // The server's ids have bit 31 clear: a record naming a client id never reaches a client object,
    // whether it would wake, change or delete it; an update for an unknown id is logged first.
    TEST_F(ReplicationTest, ClientIdsFromTheServerNeverReachClientObjects)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Local", L"");
        env.AddType(L"Metadata/Local", L"BaseEvents { no_serialise = true }\nTest { }");
        Game::GameObject& local = *world.ConstructGameObject(env.Load(L"Metadata/Local"));
        const std::uint32_t id = local.GetId();
        ASSERT_TRUE(local.IsClientObject());
        ASSERT_TRUE(world.registry.IsAsleep(id));

        CapturingLog log;
        Utility::Log* const previous = Utility::CurrentLog;
        // The global pointer now leads to a local object and must be put back before this function
        // ends. The checks up to that point are EXPECT ones because a failing ASSERT would return
        // early and skip the restore.
        Utility::CurrentLog = &log;
        StreamPair update;
        // Addresses component 1, Test, with the value 5; lastChange staying 0 below proves that
        // the data never got there.
        update.Feed(Bytes().u8(0xF1).u32(id).u8(1).u32(5).data);
        EXPECT_THROW(Network::ReadPacket(*update.stream, receivers), Network::DeserialisationFailure);
        StreamPair remove;
        remove.Feed(Bytes().u8(0xF2).u32(id).data);
        // A removal naming a client object is read and counts as handled, unlike the update, which
        // throws. Its only trace is the warning checked below.
        EXPECT_TRUE(Network::ReadPacket(*remove.stream, receivers));
        Utility::CurrentLog = previous;

        EXPECT_EQ(world.registry.FindEntity(id), &local);
        EXPECT_TRUE(world.registry.IsAsleep(id));
        EXPECT_EQ(local.GetComponent<TestComponent>("Test")->lastChange, 0u);
        EXPECT_EQ(local.GetComponent<TestComponent>("Test")->wakes, 0);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], std::make_pair(Utility::LogLevel::Info, std::wstring(L"Received update for an object that we don't know about")));
        EXPECT_EQ(log.lines[1].first, Utility::LogLevel::Warn);
    }

    TEST_F(ReplicationTest, RemovesDeleteOnceAndOtherIdsPassBy)
    {
        pair.Feed(Create(7).data);
        // The second removal finds no object 7 any more, yet its bytes must still be consumed, or
        // they would block the records behind them.
        pair.Feed(Bytes().u8(0xF2).u32(7).u8(0xF2).u32(7).data);
        Pump();
        EXPECT_EQ(world.registry.FindEntity(7), nullptr);
        EXPECT_EQ(pair.stream->Buffered(), 0u);
        StreamPair other;
        other.Feed(Bytes().u8(0x05).u32(1).data);
        // For a key that is not its own the handler returns false and reads nothing, leaving the
        // key and four bytes, five in all, for another receiver.
        EXPECT_FALSE(handler->Receive(0x05, *other.stream));
        EXPECT_EQ(other.stream->Buffered(), 5u);
    }

    // A record naming an animated object the client cannot load (a name that is not an .ao name)
    // fails the connection as a broken record does, with the resource's own text; the object of
    // a creation record leaves nothing behind, not even its place on the map it was filed on.
    TEST_F(ReplicationTest, RecordsNamingResourcesThatCannotBeLoadedFailTheConnection)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Statue", L"");
        env.AddType(L"Metadata/Statue", L"Test { }\nAnimated { }");
        // Writes a resource name as a byte 1, the number of characters in 16 bits, then each
        // character low byte first. "ao" gives the count 2 and the bytes 61 00 6F 00.
        const auto path = [](Bytes& b, const std::wstring& text) -> Bytes& {
            b.u8(1).u16(static_cast<std::uint16_t>(text.size()));
            for (wchar_t c : text)
                b.u8(static_cast<std::uint8_t>(c)).u8(static_cast<std::uint8_t>(c >> 8));
            return b;
        };
        // A null name writes the single byte 0, which stands for no animated object and lets the
        // statue be built without a resource.
        const auto create = [&](std::uint32_t id, const std::wstring* animated) {
            Bytes b;
            b.u8(0xF0).u32(Game::HashTypePath(L"Metadata/Statue")).u32(id).u8(0);
            b.i32(40).i32(41).f32(0.0f).le32(0).f32(1.0f);
            if (animated != nullptr)
                path(b, *animated);
            else
                b.u8(0);
            return b.data;
        };
        // Looks for the name between quotes within the message instead of comparing the whole
        // text. For the empty name that means a bare pair of quotes.
        const auto expectFailure = [&](const std::vector<std::uint8_t>& bytes, const std::wstring& named) {
            StreamPair fresh;
            fresh.Feed(bytes);
            try
            {
                while (Network::ReadPacket(*fresh.stream, receivers))
                {
                }
                ADD_FAILURE() << "no failure for \"" << Utility::ToNarrowString(named) << "\"";
            }
            catch (const Network::DeserialisationFailure& failure)
            {
                EXPECT_NE(std::string(failure.what()).find("\"" + Utility::ToNarrowString(named) + "\""), std::string::npos) << failure.what();
            }
        };

        pair.Feed(create(7, nullptr));
        Pump();
        Game::GameObject* statue = world.registry.FindEntity(7);
        ASSERT_NE(statue, nullptr);
        std::optional<std::uint8_t> animatedIndex;
        // Finds the index by the component's class, so the updates below don't depend on the order
        // in which the type lists its components.
        for (std::uint32_t i = 0; i < statue->GetType().GetNetworkedCount(); ++i)
            if (dynamic_cast<Game::Components::Animated*>(statue->GetNetworkedComponent(i)) != nullptr)
                animatedIndex = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(animatedIndex.has_value());

        // Each name is tried in a creation and in an update, since both paths load the resource:
        // an empty name, one without a dot, and one with another extension.
        for (const std::wstring named : {L"", L"ao", L"Art/Thing.txt"})
        {
            expectFailure(create(8, &named), named);
            EXPECT_EQ(world.registry.FindEntity(8), nullptr);
            Bytes update;
            update.u8(0xF1).u32(7).u8(*animatedIndex);
            expectFailure(path(update, named).data, named);
        }
        EXPECT_EQ(world.registry.AwakeCount(), 1u);
        // Only the statue that was made stands on the map.
        std::size_t filed = 0;
        // Walks both lists of the square, because an object is filed in one or the other depending
        // on its kind.
        for (int kind = 0; kind < 2; ++kind)
            world.map.ForEachInList(1, 1, kind, [&](Game::Components::Positioned* positioned) {
                EXPECT_EQ(&positioned->GetObject(), statue);
                ++filed;
            });
        EXPECT_EQ(filed, 1u);
    }
}
