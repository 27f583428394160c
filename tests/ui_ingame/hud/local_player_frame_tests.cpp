// The frame of another player: bars in whole percent, the fitted name, and the context menu of a
// right click on the class icon.
#include <gtest/gtest.h>

#include "game/components/player.h"
#include "hud_test_support.h"
#include "ui/ingame/hud/local_player_frame.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/controls/style_variables.h"

namespace
{
    using UI::Controls::InGame::LocalPlayerFrame;

    // Builds the HUD frame from a Player component and checks what it shows. The fixture defines
    // the images, enters the world and creates one object; Name then feeds that object's Player a
    // serialized state, and the tests build a LocalPlayerFrame from the same component. Name and
    // SetPools come before the construction of a frame that should show their values, while a
    // frame that already exists is told of new pools with AnnounceLife.
    struct LocalPlayerFrameTest : HudTest::HudFixture
    {
        LocalPlayerFrameTest()
        {
            DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerBackground", 340, 100);
            DefineImage(L"Art/2DArt/UIImages/Social/IconStrDexInt", 90, 90);
            DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill", 8, 16);
            DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerEnergyShieldFill", 8, 16);
            EnterWorld();
            other = &Make(L"Metadata/LocalHero", {52, 50});
        }
        Game::Components::Player& Player() { return *other->GetComponent<Game::Components::Player>("Player"); }
        // The Player's full state with a name (UTF-16LE units after a big-endian count), class 0.
        void Name(const std::wstring& name)
        {
            // "Vera" becomes 00 04, then 56 00 65 00 72 00 61 00. One 16-bit unit is written per
            // wchar_t, so a name here must consist of characters that fit in one unit.
            GameTest::Bytes b;
            b.u16(static_cast<std::uint16_t>(name.size()));
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c)).u8(static_cast<std::uint8_t>(c >> 8));
            b.u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            Player().ReadState(*pair.stream);
        }
        Game::GameObject* other = nullptr;
    };

    TEST_F(LocalPlayerFrameTest, BarsMoveInWholePercents)
    {
        struct Case
        {
            std::int32_t life, maximum;
            float fraction;
        };
        Name(L"Vera");
        // The percentage is cut, not rounded: 1 of 101 is 0.99 percent and gives 0, 100 of 101 is
        // 99.01 percent and gives 0.99. Life above the maximum reads as full, also when the
        // maximum is 0. The last pair would overflow 32 bits if it were multiplied by 100 first.
        for (const Case& c : std::vector<Case>{{1, 101, 0.0f}, {100, 101, 0.99f}, {150, 100, 1.0f}, {0, 0, 0.0f}, {5, 0, 1.0f}, {2147483647, 2147483647, 1.0f}})
        {
            SetPools(*other, c.life, c.maximum);
            LocalPlayerFrame frame(Player());
            EXPECT_FLOAT_EQ(frame.GetLifeFraction(), c.fraction) << c.life << " of " << c.maximum;
        }
        LocalPlayerFrame frame(Player());
        SetPools(*other, 50, 100, 0, 0, 25, 100);
        AnnounceLife(*other);
        EXPECT_FLOAT_EQ(frame.GetLifeFraction(), 0.5f);
        EXPECT_FLOAT_EQ(frame.GetShieldFraction(), 0.25f);
        EXPECT_FLOAT_EQ(frame.GetNameLabel().GetPosition().x, 144.0f);

        // A long name is drawn smaller, never below size 20.
        UI::Controls::ClearStyleTables();
        UI::Controls::AddStyleString(L"$fontName", L"DejaVu Sans");
        // The style must be in place before the frames are built: "Vera" keeps this size, sixty
        // times M has to shrink but stops at 20 or above.
        UI::Controls::AddStyleNumber(L"$globalFontSizeSmall", 32.0f);
        Name(L"Vera");
        LocalPlayerFrame shortName(Player());
        EXPECT_EQ(shortName.GetNameLabel().GetFont().GetSize(), 32u);
        Name(std::wstring(60, L'M'));
        LocalPlayerFrame longName(Player());
        EXPECT_LT(longName.GetNameLabel().GetFont().GetSize(), 32u);
        EXPECT_GE(longName.GetNameLabel().GetFont().GetSize(), 20u);
        EXPECT_FLOAT_EQ(frame.GetWidth(), 340.0f);
        EXPECT_FLOAT_EQ(frame.GetClassIconFrame().GetWidth(), 90.0f);
    }

    TEST_F(LocalPlayerFrameTest, RightClickOnTheIconOpensTheContextMenu)
    {
        Name(L"Vera");
        auto frame = std::make_unique<LocalPlayerFrame>(Player());
        Show(frame);
        // The frame asks the HUD's menu for the character, trading allowed and ignoring not.
        std::vector<std::wstring> opened;
        // The lambda refers to the local list, so the previous opener is put back before the test
        // ends.
        auto previous = UI::Controls::InGame::SetPlayerMenuOpener(
            [&](const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade) {
                opened.push_back(L"[" + account + L"] " + character + (allowIgnore ? L" ignore" : L"") + (allowTrade ? L" trade" : L""));
            });
        UI::Controls::MouseEventArgs left, right;
        left.button = 1;
        right.button = 2;
        frame->GetClassIconFrame().OnMouseDown(left);
        EXPECT_TRUE(opened.empty());
        frame->GetClassIconFrame().OnMouseDown(right);
        EXPECT_EQ(opened, (std::vector<std::wstring>{L"[] Vera trade"}));
        UI::Controls::InGame::SetPlayerMenuOpener(std::move(previous));
        // The test still owns the frame, so it comes off the screen before the pointer destroys
        // it.
        Top().children.Remove(frame.get());
    }
}
