// The character sheet and the skill pictures drawn on the GL backend (headless, software rasteriser)
// at 1280 x 800, half the reference 2560 x 1600: the in-game UI root built from the sample layout
// and art, bound to the loopback session whose server makes the player with its skills. The panel
// open on the left; a strip cell's popup under the mouse; the chooser that a skills-bar slot opens,
// with an entry dimmed for a skill the weapons forbid. Each screen is compared with a golden image
// (a differing one is written beside it as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites
// them); spot checks hold whatever the images say.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../platform/golden_image.h"
#include "../../renderer/gl_golden.h"
#include "data/level_tables.h"
#include "data/granted_effect_tables.h"
#include "game/components/actor_skill.h"
#include "tests/fixtures/data/table_writer.h"
#include "gl_screen.h"
#include "hud_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "sample_area.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/colour.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/character/character_stat_tables.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/character/skill_icon.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/character/skill_selector.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/renderer_2d.h"

// A namespace of its own: the suite's sources are compiled together.
namespace CharacterGlTesting
{
    namespace InGame = UI::Controls::InGame;
    using Peers::InstanceWriter;
    constexpr std::uint32_t kHeroId = 77;
    // Skill ids: a fireball with five supports, one without, a spell, the aura, one for weapon class
    // 1 only (which the empty hands cannot use).
    constexpr std::uint16_t kSupported = 1, kPlain = 2, kSpell = 3, kAura = 4, kPicky = 5;

    Data::Testing::DataFiles CharacterFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = HudTest::HudDataFiles();
            // The HUD suites' active skills, each with a picture of its own, so that every cell,
            // slot and entry shows its skill (the dimmed entry too).
            using Data::Testing::List;
            using Data::Testing::Ref;
            using I = std::int32_t;
            Data::Testing::TableWriter active(Data::ActiveSkills_Row::kLayout);
            active.AddRow().Set(L"Id", L"fireball").Set(L"DisplayName", L"Fireball").Set(L"ActionName", L"Fireball").Set(L"GrantedEffect", Ref{0})
                .Set(L"Types", List{I{2}, I{17}}).Set(L"CastTime", 850).Set(L"Icon", L"Art/skill.dds");
            active.AddRow().Set(L"Id", L"melee").Set(L"ActionName", L"Melee").Set(L"Types", List{I{1}});
            active.AddRow().Set(L"Id", L"spell").Set(L"DisplayName", L"Spark").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{2}})
                .Set(L"CastTime", 500).Set(L"Icon", L"Art/hud_blue.dds");
            active.AddRow().Set(L"Id", L"reserve").Set(L"DisplayName", L"Aura").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{16}})
                .Set(L"Icon", L"Art/hud_gold.dds");
            active.AddRow().Set(L"Id", L"handy").Set(L"DisplayName", L"Handy").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{6}});
            active.AddRow().Set(L"Id", L"picky").Set(L"DisplayName", L"Picky").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{6}})
                .Set(L"WeaponClasses", List{I{Skills::ItemClassOfWeaponClass(1)}}).Set(L"Icon", L"Art/hud_green.dds");
            f[Data::ActiveSkills_Row::kLayout.Path()] = active.Write();
            f[InGame::kCharacterStatDescriptionsPath] = Fixtures::Utf16Text(
                L"\"Data/Stats.dat\"\r\n"
                L"description player \"Summary\" \"Life\" 1 stat_248 1 # \"%1%\"\r\n"
                L"description player \"Summary\" \"Mana\" 1 stat_249 1 # \"%1%\"\r\n"
                L"description player \"Offence\" \"Accuracy\" 1 stat_10 1 # \"%1%\"\r\n"
                L"description player \"Defence\" \"Armour\" 1 stat_11 1 # \"%1%\"\r\n"
                L"description skill \"Chosen Skill\" \"Damage\" 2 stat_7 stat_8 1 # # \"%1% to %2%\"\r\n"
                L"description skill \"Chosen Skill\" \"Casts per 100 Seconds\" 1 stat_695 1 # \"%1%\"\r\n");
            return f;
        }();
        return files;
    }

    struct CharacterWorld : InGameUiTest
    {
        CharacterWorld() : InGameUiTest(CharacterFiles()) { Data::BuildCharacterAndLevelTables(); }
        ~CharacterWorld() override { Data::ResetCharacterAndLevelTables(); }
    };

    struct CharacterGlTest : HudTest::InGameRootGlScreen<CharacterWorld>
    {
        CharacterGlTest()
        {
            if (!gl)
                return;
            ui_ = Make();
            panel = ui_->GetCharacterPanel();
            panel->SetNumberLocale("en_US");
            // The server makes the player with its skills, names it, and fills its skills bar.
            Connect();
            Deliver(InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
            using namespace HudTest;
            Deliver(Peers::SamplePlayerRecord(
                L"Metadata/LocalHero", kHeroId, L"Wavecutter", 4, 25000, 50, 50,
                {{kSupported, kPercent35Row, {kRedSupport, kGreenSupport, kBlueSupport, kWhiteSupport, kOddColourSupport}, {{7, 9}, {8, 14}, {692, 1437}}},
                 {kPlain, 0, {}, {{7, 3}, {8, 5}}},
                 {kSpell, kSpellRow, {}, {{443, 1}, {695, 125}}},
                 {kAura, kReserveRow, {}, {{871, -50}}},
                 {kPicky, kPickyRow, {}, {}}}));
            Deliver(InstanceWriter(12).U32(kHeroId).U16(0).String(L"").U32(0).U8(0).U8(0));
            hero = world.GetLocalPlayer();
            ui_->SetSession(session.get(), &world, nullptr);
            SendSkillBar({kSupported, 0, 0, kSpell, kAura, kPlain, 0, 0});
            Requests();
        }
        // The centre of a control in window pixels.
        static Platform::LParam CentreOf(const UI::Controls::Element& control)
        {
            const UI::FloatRect r = control.GetScreenRect();
            return Platform::MakePointParam(static_cast<std::int32_t>((r.left + r.right) / 2), static_cast<std::int32_t>((r.top + r.bottom) / 2));
        }
        void MoveTo(const UI::Controls::Element& control) { ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, CentreOf(control)); }
        void Press(const UI::Controls::Element& control)
        {
            MoveTo(control);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, CentreOf(control));
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, CentreOf(control));
        }
        void OpenPanel()
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, 'C', 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kChar, 'c', 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, 'C', 0);
        }
        static InGame::SkillIcon* IconIn(const UI::Controls::Element& cell)
        {
            for (std::size_t i = 0; i < cell.children.Size(); ++i)
                if (auto* icon = dynamic_cast<InGame::SkillIcon*>(cell.children[i]))
                    return icon;
            return nullptr;
        }
        static int Channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
        // Each channel within the tolerance.
        static bool Near(std::uint32_t a, std::uint32_t b, int tolerance)
        {
            for (int shift : {0, 8, 16})
                if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
                    return false;
            return true;
        }
        // A colour of the given alpha laid over a pixel, both as the target stores them.
        static std::uint32_t Over(std::uint32_t colour, std::uint32_t under)
        {
            const float a = float(colour >> 24) / 255.0f;
            std::uint32_t out = 0xFF000000u;
            for (int shift : {0, 8, 16})
                out |= std::uint32_t(float(Channel(colour, shift)) * a + float(Channel(under, shift)) * (1.0f - a) + 0.5f) << shift;
            return out;
        }
        // The immediate path's colour as stored: to linear light for the vertex, encoded again by the
        // sRGB write; alpha kept.
        static std::uint32_t Stored(std::uint32_t colour)
        {
            const std::uint32_t linear = UI::Colour::FromArgb(colour);
            std::uint32_t out = colour & 0xFF000000u;
            for (int shift : {0, 8, 16})
                out |= GlGolden::EncodeByte(float(Channel(linear, shift)) / 255.0f) << shift;
            return out;
        }
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Character" + name, image, 40); }

        InGame::CharacterPanel* panel = nullptr;
    };

    TEST_F(CharacterGlTest, ThePanelOpenOnTheLeftWithTheServersPlayer)
    {
        ASSERT_TRUE(gl);
        ASSERT_NE(hero, nullptr);
        OpenPanel();
        ASSERT_EQ(ui_->GetLeftPanel(), panel);
        const Platform::Image image = Render();
        EXPECT_EQ(panel->GetNameLabel()->GetText(), L"Wavecutter");
        InGame::SkillSelector& selector = *panel->GetSkillSelector();
        ASSERT_EQ(selector.GetCellCount(), 5u);
        EXPECT_EQ(selector.GetSelectedId(), kSupported);

        // The highlight frames the chosen cell, drawn over its edge where the other cells show
        // their own background.
        UI::Controls::Element& chosen = *selector.GetCell(kSupported);
        UI::Controls::Element& other = *selector.GetCell(kPlain);
        const UI::FloatRect frame = selector.GetHighlight()->GetScreenRect();
        const UI::FloatRect cell = chosen.GetScreenRect();
        EXPECT_EQ(selector.GetHighlight()->GetParent(), &chosen);
        EXPECT_LE(frame.left, cell.left);
        EXPECT_LE(frame.top, cell.top);
        EXPECT_GE(frame.right, cell.right);
        EXPECT_GE(frame.bottom, cell.bottom);
        const UI::FloatRect otherCell = other.GetScreenRect();
        int differing = 0, compared = 0;
        for (float t = 0.1f; t < 0.95f; t += 0.1f)
            for (const auto& [dx, dy] : {std::pair{t, 0.02f}, std::pair{t, 0.98f}, std::pair{0.02f, t}, std::pair{0.98f, t}})
            {
                const auto at = [&](const UI::FloatRect& r) {
                    return image.At(std::uint32_t(r.left + (r.right - r.left) * dx), std::uint32_t(r.top + (r.bottom - r.top) * dy));
                };
                ++compared;
                differing += Near(at(cell), at(otherCell), 12) ? 0 : 1;
            }
        EXPECT_GE(differing, compared * 3 / 4) << "of " << compared << " points round the edge";

        // A support square is its colour laid over the skill's picture: the same picture shows
        // bare in the cell of the skill without supports.
        const InGame::SkillIcon* supported = IconIn(chosen);
        const InGame::SkillIcon* plain = IconIn(other);
        ASSERT_TRUE(supported != nullptr && plain != nullptr);
        const UI::FloatRect icon = supported->GetScreenRect();
        const UI::FloatRect bare = plain->GetScreenRect();
        const float scale = (icon.right - icon.left) / supported->GetWidth();
        std::vector<std::pair<UI::FloatRect, std::uint32_t>> squares;
        supported->ForEachSupportSquare([&](const UI::FloatRect& r, std::uint32_t colour, wchar_t) { squares.emplace_back(r, colour); });
        ASSERT_EQ(squares.size(), 5u);
        // The red and the green square (the right column's first two): at its top left corner,
        // clear of the letter and its outline, the square is its colour over the bare picture.
        for (std::size_t k = 0; k < 2; ++k)
        {
            const auto& [r, colour] = squares[k];
            const float x = r.left * scale + 0.5f, y = r.top * scale + 0.5f;
            const std::uint32_t under = image.At(std::uint32_t(bare.left + x), std::uint32_t(bare.top + y));
            const std::uint32_t shown = image.At(std::uint32_t(icon.left + x), std::uint32_t(icon.top + y));
            EXPECT_TRUE(Near(shown, Over(Stored(colour), under), 8)) << "square " << k << std::hex << ": " << shown << " over " << under;
            EXPECT_FALSE(Near(shown, under, 8)) << "square " << k << " is drawn";
        }
        ExpectGolden("Panel", image);
    }

    TEST_F(CharacterGlTest, AHoveredStripCellShowsItsSkillsPopup)
    {
        ASSERT_TRUE(gl);
        OpenPanel();
        Render();
        UI::Controls::Element& cell = *panel->GetSkillSelector()->GetCell(kSupported);
        MoveTo(cell);
        const Platform::Image image = Render();
        auto* popup = dynamic_cast<InGame::SkillPopup*>(cell.GetAttachedControl(1));
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->IsShown());
        EXPECT_EQ(popup->GetNameLabel()->GetText(), L"Fireball");
        EXPECT_EQ(popup->GetManaValue()->GetText(), L"35%");
        EXPECT_EQ(popup->GetDpsValue()->GetText(), L"14.3");
        ExpectGolden("Popup", image);
    }

    TEST_F(CharacterGlTest, TheChooserOverTheSkillsBarDimsWhatTheWeaponsForbid)
    {
        ASSERT_TRUE(gl);
        Render();
        InGame::SkillsBar& bar = *ui_->GetSkillsBar();
        Press(*bar.GetSlot(5).icon);
        Render();
        InGame::SkillChooser& chooser = *ui_->GetSkillChooser();
        ASSERT_TRUE(chooser.IsVisible());
        // Past the fade-in.
        const Platform::Image image = Render(400);
        const UI::Controls::Element* dimmed = nullptr;
        for (const auto& [entry, skill] : chooser.GetEntries())
            if (skill && skill->GetSkillId() == kPicky)
                dimmed = entry;
        ASSERT_NE(dimmed, nullptr);
        EXPECT_FLOAT_EQ(dimmed->GetBrightness(), 0.3f);
        EXPECT_FLOAT_EQ(dimmed->GetSaturation(), 0.7f);
        EXPECT_LT(chooser.GetScreenRect().bottom, bar.GetSlot(5).icon->GetScreenRect().top + 1.0f) << "above the slot";
        ExpectGolden("Chooser", image);
    }
}
