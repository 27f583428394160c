// The "WorldItem" component: its state record, the reservation as time passes and the rotation
// it gives its object.

#include <gtest/gtest.h>

#include "../game/game_test_support.h"
#include "animation/components/animation_controller.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/game_object_register.h"
#include "item_test_support.h"
#include "item_world_test.h"
#include "items/world_item.h"
#include "utility/random.h"

namespace ItemsTest
{
    namespace
    {
        // The test clock in milliseconds. The component reads it through Now, and it moves only
        // when a test assigns it, so the reservation times below are exact.
        std::uint32_t now = 0;
        std::uint32_t Now() { return now; }

        class WorldItems : public ItemWorldTest
        {
        protected:
            void SetUp() override
            {
                World().files.files[Game::GameObjectRegister::ResourcePath] = L"";
                World().files.files[L"Metadata/Items/WorldItem.ot"] = L"version 2\nextends \"nothing\"\nAnimated\n{\n}\nWorldItem\n{\n}\n";
                // Every look drops for half a second.
                World().files.files[L"Art/Items/Look.amd"] = AnimationFixtures::MetadataText({{"idle", 1000, true, {}}, {"drop", 500, false, {}}});
                // Eight looks, each with its own .ao and .aoc, share the one Look.amd, so "drop"
                // lasts equally long whichever of them an item shows.
                for (int i = 0; i < 8; ++i)
                {
                    const std::wstring stem = L"Art/Items/Look" + std::to_wstring(i);
                    World().files.files[stem + L".ao"] = L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Art/Items/Look.amd");
                    World().files.files[stem + L".aoc"] = L"version 2\r\nextends \"nothing\"\r\n";
                }
                animationKinds = std::make_unique<AnimationFixtures::Kinds>();
                objectKind = std::make_unique<Game::RegisterObjectKind>();
                // The factory is registered in objectKind's registry, so objectKind has to exist
                // first, and TearDown releases the two in the opposite order.
                factory = Game::Components::RegisterWorldItemComponent(objectKind->GetRegistry());
                Game::Components::WorldItem::SetTickSource(&Now);
                // Set again for each test, because the variable outlives the fixture and the
                // reservation test leaves it at 105000.
                now = 100000;
            }
            void TearDown() override
            {
                Game::Components::WorldItem::SetTickSource(nullptr);
                factory.reset();
                objectKind.reset();
                animationKinds.reset();
            }

            Game::GameObject& Make()
            {
                Game::GameObject* object = world.ConstructGameObject(Game::GetObjectType(L"Metadata/Items/WorldItem"));
                EXPECT_NE(object, nullptr);
                return *object;
            }

            static Game::Components::WorldItem& Component(Game::GameObject& object)
            {
                return *object.GetComponent<Game::Components::WorldItem>("WorldItem");
            }

            // Each record gets a stream pair of its own, so bytes left over from a record that was
            // refused cannot run into the next one.
            static void Read(Game::Components::WorldItem& item, const Bytes& bytes)
            {
                Fixtures::StreamPair pair;
                pair.Feed(bytes.data);
                item.ReadState(*pair.stream);
            }

            std::unique_ptr<AnimationFixtures::Kinds> animationKinds;
            std::unique_ptr<Game::RegisterObjectKind> objectKind;
            std::unique_ptr<Game::ComponentTypeFactory> factory;
            GameTest::TestWorld world;
        };

        // Each call adds one entry to both lists, so the length of heard is also the number of
        // times the item was shown.
        struct Shown : Game::Components::WorldItemObserver
        {
            void OnItemShown(Animation::Components::AnimationController* controller, bool dropping) override
            {
                heard.push_back(dropping);
                controllers.push_back(controller);
            }
            std::vector<bool> heard;
            std::vector<Animation::Components::AnimationController*> controllers;
        };
    }

    // The record holds the value GetReservedFor returns, the milliseconds left if that is not 0, a
    // dropping byte and the item. The steps share one component and one clock and build on each
    // other, so their order matters.
    TEST_F(WorldItems, StateRecordAndReservation)
    {
        Game::GameObject& object = Make();
        auto& item = Component(object);
        Shown shown;
        item.observers.push_back(&shown);

        // Not reserved: no milliseconds field; the fraction is 0.
        Read(item, Bytes{}.u32(0).u8(0).raw(ScrollRecord(3).data));
        ASSERT_NE(item.GetItem(), nullptr);
        EXPECT_EQ(item.GetReservationFraction(), 0.0f);
        EXPECT_EQ(shown.heard, (std::vector<bool>{false}));
        const auto* animated = object.GetComponent<Game::Components::Animated>("Animated");
        ASSERT_NE(animated->GetAnimatedObject(), nullptr);
        EXPECT_EQ(animated->GetAnimatedObject()->GetPath(), L"Art/Items/Look1.ao");
        EXPECT_TRUE(animated->IsExplicit());
        // The observers get the new look's controller; an item that is not dropping lies at the
        // end of "drop" at once.
        ASSERT_EQ(shown.controllers.back(), animated->GetController());
        // Index 1 is "drop", listed after "idle" in Look.amd, and 0.5 is its 500 ms in seconds.
        EXPECT_EQ(animated->GetController()->GetCurrentAnimation(), 1);
        EXPECT_EQ(animated->GetController()->GetCurrentTime(), 0.5f);
        // The footprint takes the Base type's world object size (2 in the fixture; the object type
        // alone gives 1), held minus one as Positioned holds sizes.
        EXPECT_EQ(object.GetPositioned().GetSizeMinusOne(), 1);

        // Reserved for 7 with 4000 ms left: just below 1 at once, 0.5 after 2000 ms, 0 at the end.
        Read(item, Bytes{}.u32(7).u32(4000).u8(1).raw(ScrollRecord(4).data));
        EXPECT_EQ(item.GetReservedFor(), 7u);
        // The time left is turned into an end tick on reading: 100000 + 4000.
        EXPECT_EQ(item.GetReservationEnd(), 104000u);
        // Now 3999 of the 4000 ms are left, a fraction of 0.99975, which lies between the two
        // bounds.
        now += 1;
        EXPECT_LT(item.GetReservationFraction(), 1.0f);
        EXPECT_GT(item.GetReservationFraction(), 0.99f);
        now = 102000;
        EXPECT_FLOAT_EQ(item.GetReservationFraction(), 0.5f);
        now = 104000;
        EXPECT_EQ(item.GetReservationFraction(), 0.0f);

        // Written 1000 ms after reading: 7 and 3000 left, dropping 1 until it has landed.
        now = 101000;
        // The clock has gone back from 104000, and 104000 - 101000 = 3000 is written. This works
        // because the end tick is kept, and asking for the fraction at the end did not clear the
        // reservation.
        Fixtures::StreamPair pair;
        item.WriteState(*pair.stream);
        EXPECT_EQ(pair.Sent(), Bytes{}.u32(7).u32(3000).u8(1).raw(ScrollRecord(4).data).data);
        // The drop ends: the item has landed.
        EXPECT_EQ(object.GetComponent<Game::Components::Animated>("Animated")->GetController()->GetCurrentTime(), 0.0f);
        // 0.6 s takes the animation past its 0.5 s. It advances by Update and not by the test
        // clock, so the item was still dropping although now had already reached 104000.
        object.GetComponent<Game::Components::Animated>("Animated")->Update(0.6f);
        EXPECT_TRUE(item.HasLanded());
        // At 1000 ms past the end the record is written as unreserved, without the milliseconds
        // field, yet the component itself still holds 7, as the last checks show.
        now = 105000;
        Fixtures::StreamPair later;
        item.WriteState(*later.stream);
        EXPECT_EQ(later.Sent(), Bytes{}.u32(0).u8(0).raw(ScrollRecord(4).data).data);

        // A short record or an unknown item changes nothing.
        Items::Item* const held = item.GetItem();
        // This record ends before the dropping byte; the next is whole up to an item of unknown
        // type. Both carry 9, so finding 7 afterwards shows that no field is taken over unless the
        // item can be read.
        Read(item, Bytes{}.u32(9).u32(10));
        Read(item, Bytes{}.u32(9).u32(10).u8(0).u32(0x12345678));
        EXPECT_EQ(item.GetItem(), held);
        EXPECT_EQ(item.GetReservedFor(), 7u);
        EXPECT_EQ(shown.heard, (std::vector<bool>{false, true}));
    }

    TEST_F(WorldItems, RotationLiesInOneTurn)
    {
        // A fixed seed makes the random draws repeatable from run to run.
        Utility::RandomState = 12345;
        // The rotation is there as soon as the object is made, before any record is read, so forty
        // objects give forty samples of the range: 0 is allowed, TwoPi is not.
        for (int i = 0; i < 40; ++i)
        {
            Game::GameObject& object = Make();
            const float rotation = object.GetPositioned().GetRotation();
            EXPECT_GE(rotation, 0.0f);
            EXPECT_LT(rotation, Game::Components::WorldItem::TwoPi);
        }
    }
}
