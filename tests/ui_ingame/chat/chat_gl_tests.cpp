// The chat drawn on the GL backend (headless, software rasteriser) at 1280 x 800, half the
// reference 2560 x 1600: the in-game UI root built from the sample layout over the item world,
// bound to the loopback session; lines arrive as the server's chat messages. Closed, three lines
// above the life globe (the oldest halfway through its fade); open on Whisper with the name's tag
// and a received line whose link shows its item's icon; and the completion list of a name being
// typed. Each screen is compared with a golden image (a differing one is written beside it as
// <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold whatever the
// images say.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../../platform/golden_image.h"
#include "gl_screen.h"
#include "hud_test_support.h"
#include "instance_server.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/renderer_2d.h"

// A namespace of its own: the suite's sources are compiled together.
namespace ChatGlTesting
{
    namespace InGame = UI::Controls::InGame;
    using Peers::InstanceWriter;
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t kBackground = 0xFF202830u;

    Data::Testing::DataFiles ChatItemRootFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = HudTest::ItemHudDataFiles();
            HudTest::AddSampleInGameContent(f);
            return f;
        }();
        return files;
    }

    struct ChatItemWorld : HudTest::ItemHudFixture
    {
        ChatItemWorld() : ItemHudFixture(ChatItemRootFiles()) {}
    };

    struct ChatGlTest : HudTest::GlScreen<ChatItemWorld, kWidth, kHeight>
    {
        ChatGlTest()
        {
            HudTest::LoadSampleImageDefinitions();
            Top().LoadLayout(L"Metadata/UI/InGameState/InGameState.ui");
            root = std::make_unique<InGame::InGameUI>(Top(), settings);
            root->SetSession(session.get(), &world, nullptr);
            chat = root->GetChatWindow();
            Requests();
        }
        ~ChatGlTest() override
        {
            root->SetSession(nullptr, nullptr, nullptr);
            root.reset();
            UI::Renderer2D::Get().imageDefinitionFiles.clear();
        }

        // The tick clock moved on, then one frame of the UI and the root's whole walk.
        Platform::Image Render(std::uint32_t milliseconds = 16)
        {
            ticks += milliseconds;
            return RenderRoot(kBackground, milliseconds);
        }
        void Line(const std::wstring& sender, const std::wstring& text) { Deliver(InstanceWriter(5).String(sender).String(text).U8(0).U8(0)); }
        void Record(const std::wstring& account, const std::wstring& character)
        {
            Deliver(InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(0).U8(1).U32(0).U8(0));
        }
        // Pixels of a screen rectangle (in screen pixels) that pass a test.
        template <typename Test>
        static int Count(const Platform::Image& image, const UI::FloatRect& r, Test test)
        {
            int n = 0;
            for (std::uint32_t y = std::uint32_t(std::max(r.top, 0.0f)); y < std::uint32_t(std::min(r.bottom, float(kHeight))); ++y)
                for (std::uint32_t x = std::uint32_t(std::max(r.left, 0.0f)); x < std::uint32_t(std::min(r.right, float(kWidth))); ++x)
                    n += test(image.At(x, y)) ? 1 : 0;
            return n;
        }
        // A control's rectangle in screen pixels (the UI draws at half the reference size).
        static UI::FloatRect Pixels(const UI::Controls::Element& control) { return control.GetScreenRect(); }
        static bool Red(std::uint32_t p)
        {
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            return r > 100 && r > 2 * g && r > 2 * b;
        }
        static bool Black(std::uint32_t p) { return (p & 0xFFFFFF) == 0; }
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Chat" + name, image, 40); }

        InGame::InGameSettingsStore settings{{.showCornerMap = false}};
        std::unique_ptr<InGame::InGameUI> root;
        InGame::ChatWindow* chat = nullptr;
    };

    TEST_F(ChatGlTest, ClosedLinesLingerAboveTheLifeGlobeWithoutABackground)
    {
        ASSERT_TRUE(gl);
        Line(L"", L"Welcome to Harbour Camp.");
        ticks += 1000;
        Line(L"#Ann", L"Anyone for the coast?");
        Line(L"%Bo", L"On my way.");
        // 13.75 s after the first line: it is halfway through its fade, the others still whole.
        ticks += 12750 - 16;
        const Platform::Image image = Render();
        const auto& lines = chat->GetOutput().GetLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NEAR(lines[0].info.label->GetOpacity(), 0.5f, 0.02f);
        EXPECT_FLOAT_EQ(lines[1].info.label->GetOpacity(), 1.0f);
        // Above the life globe.
        EXPECT_LE(Pixels(*chat).bottom, Pixels(*root->GetLifeOrb()).top);
        // The Global sender in red.
        const UI::FloatRect global = Pixels(*lines[1].info.label);
        EXPECT_GT(Count(image, {global.left, global.top, global.left + 60.0f, global.bottom}, Red), 10) << "the Global sender's red";
        // No background while closed: the window right of the lines (and left of its scroll bar)
        // shows the screen.
        const UI::FloatRect window = Pixels(*chat);
        const UI::FloatRect empty{window.left + 200.0f, window.top + 4.0f, window.right - 20.0f, window.bottom - 4.0f};
        EXPECT_EQ(Count(image, empty, [](std::uint32_t p) { return (p & 0xFFFFFF) != (kBackground & 0xFFFFFF); }), 0);
        ExpectGolden("Closed", image);
    }

    TEST_F(ChatGlTest, OpenOnWhisperWithTheNamesTagAndALinkedItemsIcon)
    {
        ASSERT_TRUE(gl);
        Record(L"a1", L"Ann");
        // A received line linking a ring drawn in the red test art.
        const auto ring = ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data).raw(ItemsTest::Encode({}).data);
        Deliver(InstanceWriter(5).String(L"%Farsight").String(L"Found _ on the shore").U8(0).U8(1).U32(6).Raw(ring.data));
        chat->ActivateInputOnChannel(InGame::kChatWhisper);
        chat->SetWhisperTarget(L"Ann");
        chat->GetInput().InsertText(5, chat->GetInput().PlainLength(), u"hello");
        chat->GetInput().PlaceCaret(chat->GetInput().PlainLength());
        Render(300);
        const Platform::Image image = Render();
        ASSERT_EQ(chat->GetInput().GetText(), L"@Ann hello");
        ASSERT_EQ(chat->GetInput().GetPrefixLength(), 4);
        // The tag: black behind "@Ann".
        const UI::FloatRect input = Pixels(chat->GetInput());
        const UI::FloatRect tag = chat->GetInput().GetTagRect();
        const float scale = chat->GetInput().GetScale().x;
        const UI::FloatRect tagPixels{input.left + tag.left * scale, input.top + tag.top * scale, input.left + tag.right * scale, input.top + tag.bottom * scale};
        EXPECT_GT(Count(image, tagPixels, Black), int(tagPixels.Width() * tagPixels.Height()) / 2) << "mostly black under the name";
        // The link's icon in the red art over its four spaces.
        const auto& pictures = chat->GetOutput().GetLines().back().info.label->GetInlinePictures();
        ASSERT_EQ(pictures.size(), 1u);
        const UI::FloatRect icon = Pixels(*pictures.begin()->first);
        EXPECT_GT(icon.Width(), 4.0f);
        EXPECT_GT(Count(image, icon, Red), int(icon.Width() * icon.Height()) / 3) << "the icon's red art";
        ExpectGolden("OpenOnWhisper", image);
    }

    TEST_F(ChatGlTest, TheCompletionListUnderTheInput)
    {
        ASSERT_TRUE(gl);
        for (const auto& [account, character] : {std::pair{L"a1", L"Ann"}, {L"a2", L"andy"}, {L"a3", L"Bob"}})
            Record(account, character);
        chat->ActivateInputOnChannel(InGame::kChatWhisper);
        chat->GetInput().InsertText(1, 1, u"a");
        Render(300);
        const Platform::Image image = Render();
        ASSERT_TRUE(chat->GetCompletionList().IsVisible());
        EXPECT_EQ(chat->GetCompletionNames(), (std::vector<std::wstring>{L"andy", L"Ann"}));
        ExpectGolden("Completion", image);
    }
}
