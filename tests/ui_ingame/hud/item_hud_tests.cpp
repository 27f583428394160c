// The cursor item frame and the flask bar over the session's own inventories.
#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/item_container_grids.h"

namespace
{
    using UI::Controls::InGame::CursorItemFrame;
    using UI::Controls::InGame::FlaskBar;
    // The enum values as plain integers, the form in which AddInventory takes its type argument.
    constexpr std::int32_t kMain = static_cast<std::int32_t>(Items::InventoryType::MainInventory);
    constexpr std::int32_t kCursorType = static_cast<std::int32_t>(Items::InventoryType::Cursor);
    constexpr std::int32_t kFlaskType = static_cast<std::int32_t>(Items::InventoryType::Flask);

    using CursorItemFrameTest = HudTest::ItemHudFixture;

    // Takes an item out as the server's inventory change does.
    void Remove(Items::Inventory& inventory, std::uint32_t itemId)
    {
        // Goes through ApplyChange instead of editing the inventory directly, so whatever listens
        // to the inventory hears of the removal. The revision is one past the current one, as for
        // the next change in sequence.
        Items::InventoryChange change;
        change.removed = {itemId};
        change.revision = inventory.GetRevision() + 1;
        inventory.ApplyChange(change);
    }

    TEST_F(CursorItemFrameTest, ServerHeldItemShowsOnBindingWithoutASound)
    {
        auto cursor = AddInventory(5, kCursorType, 12, 2, 4);
        // Placed before the frame is bound, so SetSession itself has to find the item already
        // lying in the cursor inventory; no arrival happens afterwards to announce it.
        Place(*cursor, 70, ItemsTest::kSword, 0, 0);
        CursorItemFrame frame;
        frame.SetSession(session.get());
        EXPECT_EQ(frame.GetKind(), CursorItemFrame::kServerCursor);
        EXPECT_EQ(frame.GetItemId(), 70u);
        EXPECT_NE(frame.GetItem(), nullptr);
        EXPECT_TRUE(sounds.empty());
        frame.DropUnlessFromCursorInventory();
        EXPECT_EQ(frame.GetKind(), CursorItemFrame::kServerCursor) << "the server's item stays";
        // Unbinding clears even the server's item, which the drop above had to leave alone.
        frame.SetSession(nullptr);
        EXPECT_EQ(frame.GetItem(), nullptr);
    }

    TEST_F(CursorItemFrameTest, ArrivalsReplaceLocalItemsAndRemovalsEmptyThePointer)
    {
        auto cursor = AddInventory(5, kCursorType, 12, 2, 4);
        auto stash = AddInventory(9, kMain, 24, 12, 12);
        Place(*stash, 81, ItemsTest::kRing, 0, 0);
        Place(*stash, 82, ItemsTest::kRing, 3, 3);
        CursorItemFrame frame;
        frame.SetSession(session.get());
        std::vector<std::int32_t> changes;
        // Subscribed after SetSession, so the list holds only kinds reported from here on. The
        // lambda keeps a reference to the vector, which is destroyed before the frame, so the
        // frame is unbound at the end while the vector still exists.
        frame.changed.SubscribeFunctor([&changes](std::int32_t kind) { changes.push_back(kind); });

        // Held locally from the stash: another item leaving changes nothing; this one empties it.
        frame.SetItem(9, CursorItemFrame::kApply, true, 81, -1);
        // Only the last argument differs from the call before, -1 against 5, and the list still
        // holds a single kApply.
        frame.SetItem(9, CursorItemFrame::kApply, true, 81, 5);
        EXPECT_EQ(changes, (std::vector<std::int32_t>{CursorItemFrame::kApply})) << "the same item again (whatever the offer) is no change";
        EXPECT_EQ(frame.GetItemSize(), (std::pair<std::int32_t, std::int32_t>{1, 1}));
        // Both rings lie in the stash the frame's item came from, so the frame must compare item
        // ids: 82 leaving keeps 81, and 81 leaving empties the pointer and brings the size to 0 by
        // 0.
        Remove(*stash, 82);
        EXPECT_EQ(frame.GetItemId(), 81u);
        Remove(*stash, 81);
        EXPECT_EQ(frame.GetKind(), CursorItemFrame::kNothing);
        EXPECT_EQ(frame.GetItemSize(), (std::pair<std::int32_t, std::int32_t>{0, 0}));

        // The server's cursor item replaces a local one and plays the pickup sound.
        Place(*stash, 83, ItemsTest::kRing, 1, 1);
        frame.SetItem(9, CursorItemFrame::kLocalSelection, true, 83, 12);
        Place(*cursor, 90, ItemsTest::kSword, 0, 0);
        EXPECT_EQ(frame.GetKind(), CursorItemFrame::kServerCursor);
        EXPECT_EQ(frame.GetItemId(), 90u);
        // The list has not been cleared since the test began, so one entry also proves that the
        // three local SetItem calls before it were silent.
        EXPECT_EQ(sounds, (std::vector<std::wstring>{CursorItemFrame::kPickupSound}));
        frame.DropUnlessFromCursorInventory();
        EXPECT_EQ(frame.GetItemId(), 90u);
        // The ring 83 that the sword displaced does not come back: once the server's item leaves,
        // the pointer is empty.
        Remove(*cursor, 90);
        EXPECT_EQ(frame.GetKind(), CursorItemFrame::kNothing);

        // A local item goes on an interaction's end.
        frame.SetItem(9, CursorItemFrame::kApply, true, 83, -1);
        frame.DropUnlessFromCursorInventory();
        EXPECT_EQ(frame.GetKind(), CursorItemFrame::kNothing);
        frame.SetSession(nullptr);
    }

    TEST_F(CursorItemFrameTest, TheFrameIsCentredOnThePointer)
    {
        auto stash = AddInventory(9, kMain, 24, 12, 12);
        Place(*stash, 81, ItemsTest::kRing, 0, 0);
        auto frame = std::make_unique<CursorItemFrame>();
        Show(frame);
        frame->SetSession(session.get());
        frame->SetItem(9, CursorItemFrame::kApply, true, 81, -1);
        ui->mouseX = 300;
        ui->mouseY = 200;
        frame->Update(0.0f, 0.0f);
        frame->Update(0.0f, 0.0f);
        // The centre is the mean of opposite edges. A frame on whole pixels with an odd width
        // cannot centre exactly on 300: edges at 280 and 321 give 300.5, which the tolerance still
        // accepts.
        const auto rect = frame->GetScreenRect();
        // On whole pixels: within half a pixel of the pointer.
        EXPECT_NEAR((rect.left + rect.right) * 0.5f, 300.0f, 0.5f);
        EXPECT_NEAR((rect.top + rect.bottom) * 0.5f, 200.0f, 0.5f);
        // Unbound and taken out of the parent's children while the frame is alive, because the
        // unique_ptr here deletes it when the test ends.
        frame->SetSession(nullptr);
        Top().children.Remove(frame.get());
    }

    struct FlaskBarTest : HudTest::ItemHudFixture
    {
        FlaskBarTest()
        {
            // Set in the constructor so that the size exists before a test builds its bar. The
            // grid reports it as its cell size, and five cells of 40 make the width of 200.
            UI::Controls::AddStyleNumber(L"$flaskBarSquareSize", 40.0f);
            // Five columns and one row, so a flask's column is also its slot index.
            flasks = AddInventory(11, kFlaskType, 11, 5, 1);
            // Slot indices count from 0 and labels from 1: index 0 shows "1".
            keyNames = {{0, L"1"}, {1, L"2"}, {2, L"3"}, {3, L"4"}, {4, L"5"}};
        }
        std::shared_ptr<Items::Inventory> flasks;
    };

    TEST_F(FlaskBarTest, KeysAndSlots)
    {
        FlaskBar bar;
        bar.SetSession(session.get());
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(bar.GetKeyLabel(i), std::to_wstring(i + 1));
        ASSERT_NE(bar.GetGrid(), nullptr);
        EXPECT_FLOAT_EQ(bar.GetGrid()->GetCellSize(), 40.0f);
        bar.UpdateAutoSize();
        EXPECT_FLOAT_EQ(bar.GetWidth(), 200.0f);
        // Each slot takes a fifth of the width, with the text 3 further in and cut to a whole
        // number: 3, 43, 83, 123 and 163.
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(bar.SlotTextLeft(i), std::trunc(200.0f * 0.2f * static_cast<float>(i) + 3.0f));
        bar.SetSession(nullptr);
    }

    TEST_F(FlaskBarTest, UsingAFlaskSendsAndSoundsWhenItHasCharges)
    {
        auto full = Place(*flasks, 1, ItemsTest::kFlask, 0, 0);
        auto empty = Place(*flasks, 2, ItemsTest::kFlask, 1, 0);
        auto* charges = full->item->GetComponent<Items::Charges>();
        ASSERT_NE(charges, nullptr);
        // Written straight into the item's component, before the bar is bound.
        charges->currentCharges = 1000;
        empty->item->GetComponent<Items::Charges>()->currentCharges = 0;
        FlaskBar bar;
        bar.SetSession(session.get());

        // Slot 3 exists but holds no flask, and 77 lies far beyond the five slots; both must be
        // ignored without a request.
        bar.UseFlask(3);
        bar.UseFlask(77);
        EXPECT_TRUE(Requests().empty()) << "an empty slot sends nothing";
        bar.UseFlask(0);
        EXPECT_EQ(sounds, (std::vector<std::wstring>{L"Audio/Clink.ogg"})) << "the flask type's own use sound";
        sounds.clear();
        // Lack of charges does not hold the request back, only the sound, so two requests are
        // expected below.
        bar.UseFlask(1);
        EXPECT_TRUE(sounds.empty()) << "short of charges: sent, silent";
        // Requests() hands over what was sent and empties the record, which is why the town check
        // below can expect nothing although two requests went out earlier.
        auto sent = Requests();
        // ASSERT ends the test on a wrong count, before the indexing below could run past the end.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, 37);
        // The request carries the slot index: 0 for the first use, 1 for the second.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{0}));
        EXPECT_EQ(sent[1].numbers, (std::vector<std::uint64_t>{1}));

        // Slot 0 was accepted a moment ago and still has its charges, so the town is the only
        // thing that changed.
        world.SetTown(true);
        bar.UseFlask(0);
        EXPECT_TRUE(Requests().empty()) << "refused in a town";
        EXPECT_TRUE(sounds.empty());
        bar.SetSession(nullptr);
    }

    TEST_F(FlaskBarTest, NoFlaskIsUsedWhileThePlayerHasNoLife)
    {
        auto flask = Place(*flasks, 1, ItemsTest::kFlask, 0, 0);
        flask->item->GetComponent<Items::Charges>()->currentCharges = 1000;
        // The life check needs a local player to read from; the test above calls no AddLocalPlayer
        // and its flasks are still sent.
        Game::GameObject& player = AddLocalPlayer();
        FlaskBar bar;
        bar.SetSession(session.get());

        // Life as the server's state sets it: refused at 0 and below, sent and sounded from 1.
        const struct
        {
            std::int32_t life;
            bool sent;
        } cases[] = {{0, false}, {-5, false}, {1, true}};
        // The same bar runs through all the cases, with the accepted one last, so a refusal at 0
        // or -5 must not linger once life is 1.
        for (const auto& c : cases)
        {
            ActorTest::FeedLife(player, c.life, 0, 0);
            // Sounds are cleared by hand each round, while the Requests() call below empties the
            // requests, so each count belongs to one case.
            sounds.clear();
            bar.UseFlask(0);
            const auto sent = Requests();
            EXPECT_EQ(sent.size(), c.sent ? 1u : 0u) << "life " << c.life;
            EXPECT_EQ(sounds.size(), c.sent ? 1u : 0u) << "life " << c.life;
            // EXPECT_EQ lets the test go on after a failure, so the emptiness check guards the
            // index.
            if (c.sent && !sent.empty())
            {
                EXPECT_EQ(sent[0].id, 37);
            }
        }
        bar.SetSession(nullptr);
    }
}
