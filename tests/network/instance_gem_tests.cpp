/*
 * Drives an InstanceSession over a loopback connection to a test server and checks what gem
 * experience does to a gem socketed in the player's own armour. The fixture connects in its
 * constructor, then a test delivers an inventory-added message, followed by experience messages
 * with id 85. Delivery is synchronous from a test's view: a marker message follows the payload,
 * and the session is updated until that marker has been handled. Results are read from the gem
 * itself, from the event trace, from the inventory's cached value and from the messages the server
 * received.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pump_until.h"
#include "instance_server.h"
#include "item_test_support.h"
#include "items/inventory.h"
#include "items/inventory_messages.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "network/stream_pair.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"

namespace
{
    using Peers::InstanceWriter;
    using Sessions::InstanceSession;

    // The item tables and types with a session that is connected (no area needed): the own
    // inventory set is filled by an inventory-added message, then gem experience arrives.
    struct GemFixture : ::testing::Test
    {
        static constexpr std::uint32_t InventoryId = 3;
        static constexpr std::uint32_t ItemId = 40;

        // Subscribes before the first Pump, so no event raised by an update is missed. The result
        // of that Pump is dropped, so a connection that did not succeed shows only in a test's own
        // assertions.
        GemFixture()
        {
            Sessions::InstanceDetails details;
            Network::SocketAddressRecord address;
            address.bytes = Peers::IPv4Address({127, 0, 0, 1}, server.Port());
            details.addresses.push_back(address);
            session = std::make_unique<InstanceSession>(world, details, [] { return std::uint64_t{0}; });
            session->ServerFrameTimeReceived.SubscribeFunctor([this](std::uint16_t) { ++marks; });
            session->GemExperienceChanged.SubscribeFunctor(
                [this](const Items::Item&, std::uint32_t inventory, std::uint32_t item) { trace.push_back("changed " + std::to_string(inventory) + " " + std::to_string(item)); });
            session->GemReadyToLevel.SubscribeFunctor(
                [this](const Items::Item&, std::uint32_t inventory, std::uint32_t item) { trace.push_back("ready " + std::to_string(inventory) + " " + std::to_string(item)); });
            Pump([&] { return session->GetState() != InstanceSession::State::Connecting; });
        }

        // The session advances only through Update, on the test's thread, so its callbacks can
        // change marks and trace without a lock.
        bool Pump(const std::function<bool()>& done)
        {
            return Fixtures::PumpUntil(done, [this] {
                session->Update(0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        }

        // Sends the payload, then an id 111 message as a marker. The stream keeps order, so once
        // marks reaches the number of markers sent, the payload before it has been handled too. A
        // failed ASSERT leaves only this function, and the calling test runs on.
        void Deliver(const std::vector<std::uint8_t>& bytes)
        {
            server.Send(bytes);
            server.Send(InstanceWriter(111).U16(0));
            const std::size_t expected = ++sent;
            ASSERT_TRUE(Pump([&] { return marks >= expected; }));
        }

        // A worn body armour with the gem in its first socket.
        std::vector<std::uint8_t> WornArmourWithGem(bool equipment, std::int32_t type)
        {
            auto armour = items.Make(ItemsTest::kBody);
            auto* sockets = armour->GetComponent<Items::Sockets>();
            sockets->linkGroups = {1};
            sockets->items[0] = items.Make(ItemsTest::kGem);
            auto inventory = std::make_shared<Items::Inventory>(type, 1, 2, 3, true, equipment, false);
            auto placed = std::make_shared<Items::PlacedItem>();
            placed->item = std::move(armour);
            placed->rectangle = {0, 0, 2, 3};
            placed->id = ItemId;
            inventory->AddItem(placed);
            Items::InventoryAddedMessage message;
            message.selector = 0;
            message.inventoryId = InventoryId;
            message.inventory = inventory;
            // The message's own Write produces the bytes, so the layout of an inventory is not
            // repeated here.
            Fixtures::StreamPair pair;
            message.Write(*pair.stream);
            return pair.Sent();
        }

        // Looked up anew on each call; the armour must have been delivered first, since the
        // pointers on the way are not checked.
        Items::SkillGem& Gem()
        {
            Items::Item* armour = session->GetOwnInventories().GetItem(InventoryId, ItemId);
            return *armour->GetComponent<Items::Sockets>()->items[0]->GetComponent<Items::SkillGem>();
        }

        ItemsTest::ItemWorld items;
        Peers::InstanceServer server{Network::KeyBlock{}};
        Client::ClientWorld world;
        // Declared after items, server and world, so it is destroyed before them.
        std::unique_ptr<InstanceSession> session;
        std::vector<std::string> trace;
        std::size_t marks = 0;
        std::size_t sent = 0;
    };

    TEST_F(GemFixture, ExperienceFillsWornGemsUpToOneBelowTheLevelThenWaits)
    {
        ASSERT_EQ(session->GetState(), InstanceSession::State::Connected);
        ASSERT_TRUE(server.WaitEnteredInstance());
        Deliver(WornArmourWithGem(true, 1));
        ASSERT_NE(session->GetOwnInventories().GetItem(InventoryId, ItemId), nullptr);
        ASSERT_TRUE(Gem().HasNextLevel());
        const std::uint32_t needed = Gem().nextLevelExperience;
        // Leaves room for the first step: after gaining 1 the gem must still be short of needed -
        // 1.
        ASSERT_GT(needed, Gem().experience + 2);

        const std::uint32_t before = Gem().experience;
        Deliver(InstanceWriter(85).U32(1));
        EXPECT_EQ(Gem().experience, before + 1);
        // A plain 32-bit addition would wrap here: before + 1 + 0xFFFFFFFF gives before again. The
        // gem has to stop at needed - 1 instead.
        Deliver(InstanceWriter(85).U32(0xFFFFFFFF));
        EXPECT_EQ(Gem().experience, needed - 1);
        Deliver(InstanceWriter(85).U32(5));
        EXPECT_EQ(Gem().experience, needed - 1);
        const std::string ids = std::to_string(InventoryId) + " " + std::to_string(ItemId);
        // Three deliveries give two changes and a single ready event, so the waiting gem is not
        // reported as changed again.
        EXPECT_EQ(trace, (std::vector<std::string>{"changed " + ids, "changed " + ids, "ready " + ids}));
    }

    // The inventory's cached value goes whenever a gem in it took experience (or was told of it at
    // its last level), and stays while every gem in it waits for its level-up.
    TEST_F(GemFixture, ExperienceClearsTheCachedValueOfTheGemsInventory)
    {
        ASSERT_TRUE(server.WaitEnteredInstance());
        Deliver(WornArmourWithGem(true, 1));
        const std::shared_ptr<Items::Inventory> inventory = session->GetOwnInventories().GetInventory(InventoryId);
        ASSERT_NE(inventory, nullptr);
        // Puts a value in the cache; the 7 is arbitrary, as only its presence is tested. It is
        // called again before each delivery because the one before may have cleared it.
        const auto fill = [&] { inventory->GetCachedValue<int>([](const Items::Inventory&) { return 7; }); };

        fill();
        Deliver(InstanceWriter(85).U32(1));
        EXPECT_FALSE(inventory->HasCachedValue()) << "the gem took experience";
        fill();
        Deliver(InstanceWriter(85).U32(0xFFFFFFFF));
        EXPECT_FALSE(inventory->HasCachedValue()) << "the gem filled up to its level-up";
        fill();
        Deliver(InstanceWriter(85).U32(5));
        EXPECT_TRUE(inventory->HasCachedValue()) << "a gem waiting for its level-up is not touched";
    }

    TEST_F(GemFixture, DismissingALevelUpMarksTheGemOnlyForASocketTheItemHas)
    {
        ASSERT_TRUE(server.WaitEnteredInstance());
        // Takes one earlier message off the server's queue, so that the next read returns the
        // dismissal.
        server.NextMessage();
        Deliver(WornArmourWithGem(true, 1));
        session->SendDismissGemLevelUp(InventoryId, ItemId, 1);  // one socket only
        session->SendDismissGemLevelUp(InventoryId, ItemId + 1, 0);
        session->SendDismissGemLevelUp(InventoryId, ItemId, 0);
        EXPECT_EQ(Gem().flags & 2, 2);
        // Messages arrive in order, so finding the valid request first shows that the calls with
        // socket 1 and item 41 sent nothing. The 200 ms wait below rules out a later extra one.
        const auto message = server.NextMessage();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->bytes, std::vector<std::uint8_t>(InstanceWriter(94).U32(InventoryId).U32(ItemId).U32(0)));
        EXPECT_FALSE(server.NextMessage(std::chrono::milliseconds(200)));
    }

    TEST_F(GemFixture, GemsOfAnInventoryThatIsNotWornGainNothing)
    {
        ASSERT_TRUE(server.WaitEnteredInstance());
        // Only the equipment flag differs from the other tests; the type stays 1.
        Deliver(WornArmourWithGem(false, 1));
        const std::uint32_t before = Gem().experience;
        const std::shared_ptr<Items::Inventory> inventory = session->GetOwnInventories().GetInventory(InventoryId);
        ASSERT_NE(inventory, nullptr);
        inventory->GetCachedValue<int>([](const Items::Inventory&) { return 7; });
        Deliver(InstanceWriter(85).U32(100));
        EXPECT_EQ(Gem().experience, before);
        EXPECT_TRUE(trace.empty());
        EXPECT_TRUE(inventory->HasCachedValue());
    }
}
