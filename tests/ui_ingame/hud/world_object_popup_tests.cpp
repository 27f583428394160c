// The world-object popup: its box around the name, its colours and tag, the hover highlight, and
// re-fitting when the name's size changes.

#include <memory>

#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/hud/world_object_popup.h"

namespace
{
    using UI::Controls::InGame::WorldObjectPopup;

    // The HUD data pack holds the named colours that label markup reads.
    class WorldObjectPopupTest : public ::testing::Test, public HudTest::HudData, public HudTest::HudScreen
    {
    };

    TEST_F(WorldObjectPopupTest, TheBoxLeavesFifteenUnitsEachSideOfTheName)
    {
        auto popup = std::make_unique<WorldObjectPopup>(L"Large Chest");
        Show(popup);
        auto& label = popup->GetLabel();
        ASSERT_GT(label.GetWidth(), 0.0f);
        ASSERT_GT(label.GetHeight(), 0.0f);
        EXPECT_EQ(label.GetText(), L"Large Chest");
        EXPECT_FLOAT_EQ(popup->GetWidth(), label.GetWidth() + 30.0f);
        EXPECT_FLOAT_EQ(popup->GetHeight(), label.GetHeight());
        EXPECT_EQ(label.GetPosition().x, 15.0f);
        EXPECT_EQ(label.GetPosition().y, 0.0f);
        EXPECT_EQ(popup->tag, Actions::HashName("WorldObjectPopup"));
        EXPECT_NE(popup->tag, UI::Controls::InGame::kItemPopupGroundTag);
        EXPECT_EQ(popup->GetBorderPosition(), 1);
        EXPECT_EQ(label.GetForegroundColour(), 0xFFC8C8DCu);
        EXPECT_EQ(popup->GetFont().GetSize(), 16u) << "$globalFontSizeNormal";

        // A longer name widens the box at once.
        const float before = popup->GetWidth();
        label.SetText(L"Large Chest of the Sunken Quay");
        label.ApplyAutoSize(true, true);
        EXPECT_GT(popup->GetWidth(), before);
        EXPECT_FLOAT_EQ(popup->GetWidth(), label.GetWidth() + 30.0f);
        Top().children.Detach(popup.get());
    }

    TEST_F(WorldObjectPopupTest, HoverLightensTheBackgroundAndBack)
    {
        WorldObjectPopup popup(L"Ancient Gate");
        EXPECT_EQ(popup.GetBackgroundColour(), 0xF0000000u);
        popup.SetHighlight(true);
        EXPECT_EQ(popup.GetBackgroundColour(), 0xF02B2B2Bu);
        popup.SetHighlight(false);
        EXPECT_EQ(popup.GetBackgroundColour(), 0xF0000000u);
    }
}
