// The character panel that the in-game UI builds, bound to the local player through the loopback
// instance peer: its header texts and pictures, the experience texts in two locales, the stat
// tables of its description file, the skill strip and what binding and unbinding leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "data/level_tables.h"
#include "data/stats_tables.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "in_game_ui_fixture.h"
#include "sample_area.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/character/character_stat_tables.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/character/skill_selector.h"

namespace
{
    using Data::Testing::TableWriter;
    using UI::Controls::InGame::CharacterPanel;
    using UI::Controls::InGame::SkillPtr;

    // Stat 248 and 249 are the pools' maxima (the fixture sets both to 100); 249's Stats row has a
    // title of its own.
    const wchar_t* const kDescriptions =
        L"\"Data/Stats.dat\"\r\n"
        L"description player \"Summary\" \"Life\" 1 stat_248 1 # \"%1%\"\r\n"
        L"description player \"Summary\" <default_title> 1 stat_249 1 # \"%1%\"\r\n"
        L"description player \"Offence\" \"Accuracy\" 1 stat_10 1 # \"<%1%>\"\r\n"
        L"description player \"Offence\" \"Hidden\" 1 stat_11 1 # \"Do Not Display\"\r\n"
        L"description player \"Two\\nLines\" \"Speed\" 1 stat_12 1 # \"%1%\"\r\n"
        L"description skill \"Summary\" \"Damage\" 1 stat_20 1 # \"%1%\"\r\n";

    // Starts from the HUD's data files and puts its own experience table, stats table and
    // description file in by path, so an entry the HUD set already stored under one of those paths
    // is replaced. With null descriptions the description entry is left as the HUD files have it.
    Data::Testing::DataFiles PanelFiles(const wchar_t* descriptions = kDescriptions)
    {
        Data::Testing::DataFiles f = HudTest::HudDataFiles();
        // Level 5 begins at 1,000 and level 6 at 1,500; later levels 1,000 apart, 100 at 95,500.
        TableWriter experience(Data::ExperienceLevels_Row::kLayout);
        // The table gives the first six thresholds and a straight line gives the rest: level 7 is
        // 1500 + 1 * 1000 = 2,500, level 100 is 1500 + 94 * 1000 = 95,500. The header tests count
        // on the values for levels 5, 6 and 100.
        const unsigned firstSix[6] = {0, 100, 300, 600, 1000, 1500};
        for (int level = 1; level <= 100; ++level)
            experience.AddRow().Set(L"Id", Data::Testing::FieldValue{std::to_wstring(level)}).Set(L"Level", level)
                .Set(L"Experience", level <= 6 ? firstSix[level - 1] : 1500u + static_cast<unsigned>(level - 6) * 1000u);
        f[Data::ExperienceLevels_Row::kLayout.Path()] = experience.Write();
        // Rows run from stat_1 to stat_1242 without a gap, so the name stat_N in a description and
        // the number N given to SetStat mean the same stat. A description naming anything else,
        // such as "nope", fails to resolve.
        TableWriter stats(Data::Stats_Row::kLayout);
        for (int stat = 1; stat < 1243; ++stat)
            stats.AddRow().Set(L"Id", Data::Testing::FieldValue{L"stat_" + std::to_wstring(stat)}).Set(L"DefaultTitle", stat == 249 ? L"Maximum Mana" : L"");
        f[Data::Stats_Row::kLayout.Path()] = stats.Write();
        if (descriptions != nullptr)
            f[UI::Controls::InGame::kCharacterStatDescriptionsPath] = Fixtures::Utf16Text(descriptions);
        return f;
    }

    // The errors (CRIT lines) logged while it lives.
    class PanelErrorLog : public Utility::Log
    {
    public:
        // Takes over the process-wide log and remembers the one before it. Several of these must
        // end in the reverse order of their making, or a log that is already gone becomes current
        // again.
        PanelErrorLog() : previous_(Utility::CurrentLog) { Utility::CurrentLog = this; }
        ~PanelErrorLog() override { Utility::CurrentLog = previous_; }
        // A copy would put the previous log back a second time when it ends, so copying is ruled
        // out.
        PanelErrorLog(const PanelErrorLog&) = delete;
        PanelErrorLog& operator=(const PanelErrorLog&) = delete;
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel level, const std::string&, std::uint32_t,
                   const std::wstring& message) override
        {
            // Lower levels are dropped, which lets a test count errors without sorting out
            // ordinary messages.
            if (level == Utility::LogLevel::Crit)
                lines.push_back(message);
        }
        std::vector<std::wstring> lines;

    private:
        Utility::Log* previous_;
    };

    // Fixture for the panel tests. Constructing it only prepares data and images; the UI, the
    // world and the player come with Bind, so a test can still set something up before the panel
    // is made, as the broken file's test does with its log.
    struct CharacterPanelTest : InGameUiTesting::InGameUiTest
    {
        explicit CharacterPanelTest(const wchar_t* descriptions = kDescriptions) : InGameUiTest(PanelFiles(descriptions))
        {
            // The base class has been constructed with the data files by now, which these tables
            // need as their source. The destructor resets them before the base is torn down, so no
            // later test meets tables built from this one's files.
            Data::BuildCharacterAndLevelTables();
            for (const wchar_t* key : {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/Social/Icon") + key, 60, 50);
            // The three difficulty pictures differ in width (30, 31, 32), so a mix-up between them
            // can be told by size.
            DefineImage(L"Art/2DArt/UIImages/Social/DifficultyNormal", 30, 30);
            DefineImage(L"Art/2DArt/UIImages/Social/DifficultyCruel", 31, 30);
            DefineImage(L"Art/2DArt/UIImages/Social/DifficultyMerciless", 32, 30);
        }
        ~CharacterPanelTest() override { Data::ResetCharacterAndLevelTables(); }

        // The player's full state as the server sends it: name, class, experience.
        void SetPlayer(const std::wstring& name, std::uint8_t characterClass, std::uint32_t experience)
        {
            // Writes the state as bytes and has the player component read them, as if they had
            // come over the wire. That alone is not relied on to refresh the panel: callers follow
            // it with SetSession before they look at the texts.
            GameTest::StreamPair pair;
            GameTest::Bytes b;
            // The length counts characters, not bytes: "Hero" is sent as 4 with eight bytes behind
            // it, and an empty name as 0 with none.
            b.u16(static_cast<std::uint16_t>(name.size()));
            // Wire texts are UTF-16LE.
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c & 0xFF)).u8(static_cast<std::uint8_t>((c >> 8) & 0xFF));
            b.u8(characterClass).u32(experience).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        void Bind(const std::wstring& name = L"Hero", std::uint8_t characterClass = 4, std::uint32_t experience = 1000)
        {
            // The order matters. The locale is set before the session because binding writes the
            // number texts, and the world must be entered before SetPlayer, which writes through
            // hero. SetSession comes last so that the panel binds to a player whose name, class
            // and experience are already there.
            ui_ = Make();
            panel = ui_->GetCharacterPanel();
            panel->SetNumberLocale("en_US");
            EnterWorld();
            SetPlayer(name, characterClass, experience);
            ui_->SetSession(session.get(), &world, nullptr);
        }
        static std::wstring TextOf(const UI::Controls::Element* element)
        {
            const auto* label = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(element);
            return label != nullptr ? label->GetText() : L"<none>";
        }
        // The hover text of a header label is its first attached control. The element itself must
        // exist. On a skill cell the popup is looked up at index 1 instead.
        static std::wstring HoverOf(const UI::Controls::Element* element) { return TextOf(element->GetAttachedControl(0)); }
        // The shown rows of a table as "name=value".
        static std::vector<std::wstring> Rows(const UI::Controls::Standard::Table& table)
        {
            // Hidden rows are left out but still exist in the table, so a test that cares about
            // them compares rows.size() as well: the Offence table has two rows and gives one
            // entry here.
            std::vector<std::wstring> rows;
            for (std::size_t r = 0; r < table.rows.size(); ++r)
                if (table.rows[r]->IsVisible())
                    rows.push_back(TextOf(table.GetCellLabel(r, 0)) + L"=" + TextOf(table.GetCellLabel(r, 1)));
            return rows;
        }
        UI::Controls::Standard::Table& TabTable(std::size_t tab)
        {
            // The table is the first child of the page's first child. The tab must exist, since
            // at() throws for an index past the end, and its page must have that shape, since the
            // cast is used directly.
            auto* page = panel->GetTabs()->tabs.at(tab).page;
            return *dynamic_cast<UI::Controls::Standard::Table*>(page->children[0]->children[0]);
        }

        // Null until Bind, or a test that makes the UI itself, has set it.
        CharacterPanel* panel = nullptr;
    };

    TEST_F(CharacterPanelTest, HeaderShowsTheCharacterFromThePeer)
    {
        Bind(L"Hero", 4, 1000);
        EXPECT_EQ(panel->GetClassPicture()->GetImage(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/IconStrDex"));
        EXPECT_EQ(panel->GetClassPicture()->GetPosition(), (UI::FloatPoint{43.0f, 164.0f}));
        EXPECT_FLOAT_EQ(panel->GetClassPicture()->GetWidth(), UI::Controls::InGame::ImageWidth(panel->GetClassPicture()->GetImage())) << "sized to its image";
        EXPECT_EQ(panel->GetNameLabel()->GetText(), L"Hero");
        // The labels are checked in the order strength, dexterity, intelligence, the same order
        // the attribute stats use in the tests below.
        EXPECT_EQ(HoverOf(panel->GetAttributeLabel(0)), L"2 Strength = +1 Life\n5 Strength = +1% Melee Physical Damage");
        EXPECT_EQ(HoverOf(panel->GetAttributeLabel(1)), L"1 Dexterity = +2 Accuracy\n5 Dexterity = +1% Evasion");
        EXPECT_EQ(HoverOf(panel->GetAttributeLabel(2)), L"2 Intelligence = +1 Mana\n5 Intelligence = +1% Energy Shield");

        // Level 5 at 1,000 with 1,500 for level 6.
        EXPECT_EQ(panel->GetLevelLabel()->GetText(), L"5");
        // 1,000 is exactly the threshold of level 5, so a threshold counts as reached when it is
        // met. The remainder is 1,500 - 1,000 = 500, too short to need a separator.
        EXPECT_EQ(HoverOf(panel->GetLevelLabel()), L"Next level (6) requires 1,500 experience \n\t500 remaining");
        EXPECT_EQ(HoverOf(panel->GetExperienceLabel()), HoverOf(panel->GetLevelLabel()));
        EXPECT_EQ(panel->GetRemainingLabel()->GetText(), L"500");
        // The experience label carries the same hover text as the level label although it is
        // hidden itself.
        EXPECT_FALSE(panel->GetExperienceLabel()->IsVisible());

        // Another locale groups its own way; the level-100 threshold is the last.
        panel->SetNumberLocale("de_DE");
        // The texts are written while binding, so the player is read and the session set again
        // after the change of locale. Only the 1,500 can show the difference, as 1.500.
        SetPlayer(L"Hero", 4, 1000);
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(HoverOf(panel->GetLevelLabel()), L"Next level (6) requires 1.500 experience \n\t500 remaining");
        SetPlayer(L"Hero", 4, 95500);
        ui_->SetSession(session.get(), &world, nullptr);
        // 95,500 meets the last threshold, and with no level after it there is nothing to count
        // down to. The hover text and the remaining label each have their own wording for that.
        EXPECT_EQ(panel->GetLevelLabel()->GetText(), L"100");
        EXPECT_EQ(HoverOf(panel->GetLevelLabel()), L"Max Level");
        EXPECT_EQ(HoverOf(panel->GetExperienceLabel()), L"Max Level");
        EXPECT_EQ(panel->GetRemainingLabel()->GetText(), L"[Max Level]");
    }

    TEST_F(CharacterPanelTest, OnlyTheThreeAttributesTouchTheirLabels)
    {
        // The labels 0, 1 and 2 follow the stats 584, 590 and 587, which is not numeric order.
        // Each stat gets a different value so that swapped labels would fail.
        Bind();
        ActorTest::World::SetStat(*hero, 584, 32);
        ActorTest::World::SetStat(*hero, 590, 14);
        ActorTest::World::SetStat(*hero, 587, 1234567);
        EXPECT_EQ(panel->GetAttributeLabel(0)->GetText(), L"32");
        EXPECT_EQ(panel->GetAttributeLabel(1)->GetText(), L"14");
        // Seven digits are the point here: a default stream writing this as a floating-point
        // number would give 1.23457e+06.
        EXPECT_EQ(panel->GetAttributeLabel(2)->GetText(), L"1234567") << "written whole, not rounded to six digits";
        // The marker stands in for the label's text, so any rewrite wipes it out, even one that
        // would write the same number again.
        panel->GetAttributeLabel(0)->SetText(L"marker");
        // 585 lies right beside the strength stat and 10 belongs to a table row. Neither may
        // rewrite the label.
        ActorTest::World::SetStat(*hero, 585, 99);
        ActorTest::World::SetStat(*hero, 10, 7);
        EXPECT_EQ(panel->GetAttributeLabel(0)->GetText(), L"marker");
        // Shows that the marker survived because the other stats were ignored, and not because the
        // label had stopped listening.
        ActorTest::World::SetStat(*hero, 584, 40);
        EXPECT_EQ(panel->GetAttributeLabel(0)->GetText(), L"40");
    }

    TEST_F(CharacterPanelTest, ALongNameShrinksButNeverBelowTheSmallestSize)
    {
        // Twenty wide letters make the name long enough to test the fit, which is measured with
        // the font the label ends up with.
        Bind(std::wstring(20, L'W'));
        const auto& font = panel->GetNameLabel()->GetFont();
        EXPECT_LE(font.MeasureText(0, panel->GetNameLabel()->GetText(), 0.0f).width, CharacterPanel::kNameWidth);
        EXPECT_EQ(panel->GetNameLabel()->GetText(), std::wstring(20, L'W')) << "never cut";

        // The size is copied now because the next name changes the label's font.
        const auto fitted = font.GetSize();
        // A thousand letters are meant to drive the size down to its lower limit, so no width is
        // checked this time: the text has to be smaller than before, no smaller than the limit,
        // and complete.
        SetPlayer(std::wstring(1000, L'W'), 4, 0);
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_GE(panel->GetNameLabel()->GetFont().GetSize(), CharacterPanel::kSmallestNameSize);
        EXPECT_LT(panel->GetNameLabel()->GetFont().GetSize(), fitted);
        EXPECT_EQ(panel->GetNameLabel()->GetText().size(), 1000u);

        // A class the table lacks leaves the picture as it was.
        SetPlayer(L"Hero", 7, 0);
        ui_->SetSession(session.get(), &world, nullptr);
        // The icon is still the one that class 4 gave when Bind first showed the player.
        EXPECT_EQ(panel->GetClassPicture()->GetImage(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/IconStrDex"));
    }

    // What a lying server may send: no name, attributes at the ends of 32 bits, 300 skills.
    TEST_F(CharacterPanelTest, ExtremeServerValuesAreShownWholeAndManySkillsFillTheStrip)
    {
        Bind(L"");
        EXPECT_EQ(panel->GetNameLabel()->GetText(), L"");
        // The least value has no positive counterpart in 32 bits, so text made by negating it
        // first would go wrong. Both ends must come out digit for digit.
        ActorTest::World::SetStat(*hero, 584, std::numeric_limits<std::int32_t>::min());
        ActorTest::World::SetStat(*hero, 590, std::numeric_limits<std::int32_t>::max());
        EXPECT_EQ(panel->GetAttributeLabel(0)->GetText(), L"-2147483648");
        EXPECT_EQ(panel->GetAttributeLabel(1)->GetText(), L"2147483647");

        // Each skill carries its own id as the value of stat 20, so the figure in the skill tab
        // tells which skill is chosen. 300 is also more than 8 bits can hold, so a count or an id
        // cut to a byte would show.
        for (std::uint16_t id = 1; id <= 300; ++id)
            Actor().AddSkill(MakeSkill(id, HudTest::kSpellRow, {{20, id}}));
        // The skills are announced once, after all of them have been added, so the strip is filled
        // from the complete list.
        AnnounceSkills();
        auto* selector = panel->GetSkillSelector();
        EXPECT_EQ(selector->GetCellCount(), 300u);
        // Select takes the skill's id and not a position in the strip; in other tests the ids
        // begin at 5.
        selector->Select(300);
        ASSERT_NE(selector->GetCell(300), nullptr);
        // The highlight is moved into the chosen cell as its child, so its parent tells which cell
        // is marked.
        EXPECT_EQ(selector->GetHighlight()->GetParent(), selector->GetCell(300));
        // Tab 0 is the skill's own "Summary", since the skill's groups come before the player's.
        EXPECT_EQ(Rows(TabTable(0)), std::vector<std::wstring>{L"Damage=300"}) << "the last skill's stats";
    }

    // The server's skill stats at the ends of 32 bits, sent in the player's object changes while a
    // strip cell's popup is shown under the mouse: every figure follows at once, the popup never
    // shows a figure the stats do not give, and nothing is asked of the server.
    TEST_F(CharacterPanelTest, AShownPopupFollowsTheServersSkillStatsAtTheEndsOf32Bits)
    {
        using HudTest::kPercent35Row, HudTest::kReserveRow, HudTest::kSpellRow;
        constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min(), kMost = std::numeric_limits<std::int32_t>::max();
        // The player as the server makes it, with its skills in its creation record.
        ui_ = Make();
        // Bind is not used here: the player has to arrive in server messages, so that the later
        // changes can reach its skills by the same way.
        panel = ui_->GetCharacterPanel();
        Connect();
        Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
        constexpr std::uint32_t kHeroId = 77;
        // Three skills with the ids 5, 6 and 7, each on a different row and with stats given as
        // pairs of stat and value. The extremes are in place from the start, so the very first
        // popup already has to cope with them.
        Deliver(Peers::SamplePlayerRecord(L"Metadata/LocalHero", kHeroId, L"Hero", 4, 1000, 50, 50,
                                          {{5, kSpellRow, {}, {{443, 1}, {695, 1}, {692, kMost}, {6, kLeast}}},
                                           {6, kPercent35Row, {}, {{796, kMost}, {691, kLeast}, {692, kLeast}}},
                                           {7, kReserveRow, {}, {{871, kLeast}}}}));
        // The same object id ties this message to the record before it. The local player is looked
        // up only after both have been delivered.
        Deliver(Peers::InstanceWriter(12).U32(kHeroId).U16(0).String(L"").U32(0).U8(0).U8(0));
        hero = world.GetLocalPlayer();
        ASSERT_NE(hero, nullptr);
        ui_->SetSession(session.get(), &world, nullptr);
        Sent();
        // A change message addresses a component by its position in the object, so the actor's
        // position is searched for. The search ends only at a match, which means the hero must
        // carry the actor that Actor() returns.
        std::uint8_t actor = 0;
        while (hero->GetNetworkedComponent(actor) != &Actor())
            ++actor;
        // Only the last list is filled: skills already known get new stat values, and the two
        // lists before it stay empty.
        const auto change = [&](const std::vector<Peers::SampleSkillStats>& updated) { Deliver(Peers::SkillChange(kHeroId, actor, {}, {}, updated)); };
        auto* selector = panel->GetSkillSelector();
        ASSERT_EQ(selector->GetCellCount(), 3u);
        // The panel has to be open before anything can be hovered. The three messages are those of
        // one real key press.
        ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, 'C', 0);
        ui->HandleWindowMessage(nullptr, Platform::Message::kChar, 'c', 0);
        ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, 'C', 0);
        ASSERT_EQ(ui_->GetLeftPanel(), panel);
        // Moves the mouse to the middle of a skill's cell and lets one frame pass so that the
        // popup can appear. The window wants scaled pixels: a cell at x 100, 40 wide, at scale 0.5
        // is hit at (100 + 20) * 0.5 = 60. A missing popup is recorded here and returned as null,
        // so callers assert on the result before using it.
        const auto hover = [&](std::uint16_t id) {
            UI::Controls::Element* cell = selector->GetCell(id);
            const UI::FloatPoint p = cell->GetScreenPosition();
            const UI::FloatPoint scale = cell->GetScale();
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                    Platform::MakePointParam(static_cast<std::int32_t>((p.x + cell->GetWidth() / 2) * scale.x),
                                                             static_cast<std::int32_t>((p.y + cell->GetHeight() / 2) * scale.y)));
            ui->Update(16);
            auto* popup = dynamic_cast<UI::Controls::InGame::SkillPopup*>(cell->GetAttachedControl(1));
            EXPECT_TRUE(popup != nullptr && popup->IsShown()) << "skill " << id;
            return popup;
        };
        // What the popup shows: "mana|cast caption|cast|dps|stat lines", a hidden box as "-".
        const auto shown = [](const UI::Controls::InGame::SkillPopup& popup) {
            // Visibility is asked only for the mana and damage boxes. The cast value is taken as
            // it is, so an empty one leaves two bars side by side, as in "-|Attack Time||-".
            std::wstring out = popup.GetManaSection()->IsVisible() ? popup.GetManaValue()->GetText() : L"-";
            out += L"|" + popup.GetCastCaption()->GetText() + L"|" + popup.GetCastValue()->GetText() + L"|";
            out += popup.GetDpsSection()->IsVisible() ? popup.GetDpsValue()->GetText() : L"-";
            for (const auto* line : popup.GetSingleLines())
                out += L"|" + line->GetText();
            return out;
        };

        // The slowest cast is 100 seconds; the damage in tenths is cut to a float's six digits.
        const auto* spell = hover(5);
        ASSERT_NE(spell, nullptr);
        // Stat 695 at 1 gives the 100 seconds, stat 692 at its greatest gives the damage, and stat
        // 6 is written whole in the stat line. 2.14748e+07 is about a hundredth of 2147483647.
        EXPECT_EQ(shown(*spell), L"10|Cast Time|100 secs|2.14748e+07|Own -2147483648");
        // The popup is exactly as tall as its content: it ends where the stats section ends.
        EXPECT_FLOAT_EQ(spell->GetHeight(), spell->GetStatsSection()->GetPosition().y + spell->GetStatsSection()->GetHeight());
        // The fastest cast is under a hundredth; the least damage is none; a rate of nothing or
        // less keeps the last time.
        change({{5, {{695, kMost}, {692, kLeast}, {6, kMost}}}});
        // The pointer is still the first popup's and the mouse has not moved, so the new texts
        // come from the stat change alone.
        EXPECT_EQ(shown(*spell), L"10|Cast Time|0 secs|-|Own 2147483647");
        // Stat 695 goes below zero here. The time stays at the "0 secs" of the change before it,
        // and the other figures keep their values as well.
        change({{5, {{695, kLeast}}}});
        EXPECT_EQ(shown(*spell), L"10|Cast Time|0 secs|-|Own 2147483647");

        // A percentage cost raised by the most the server can send, then cut by the most.
        const auto* percent = hover(6);
        ASSERT_NE(percent, nullptr);
        // Hovering the next cell has closed the first popup, so one popup at a time is shown.
        EXPECT_FALSE(spell->IsShown());
        // Base 35 raised by 2147483647 percent is 35 * (100 + 2147483647) / 100 = 751619311.45,
        // shown without its fraction. The product before the division needs more than 32 bits.
        // Both rates are at their least, so there is no time yet and the damage box is hidden.
        EXPECT_EQ(shown(*percent), L"751619311%|Attack Time||-");
        change({{6, {{796, kLeast}, {691, 1}, {692, kMost}}}});
        // The cut takes the cost below zero, which hides its box. The attack rate of 1 in stat 691
        // now gives 100 seconds, as 695 did for the spell.
        EXPECT_EQ(shown(*percent), L"-|Attack Time|100 secs|2.14748e+07");

        // A reservation reads 871: the least hides the box, the most raises base 20 in 64 bits.
        const auto* reserve = hover(7);
        ASSERT_NE(reserve, nullptr);
        EXPECT_EQ(shown(*reserve), L"-|Attack Time||-");
        change({{7, {{871, kMost}}}});
        // 20 * (100 + 2147483647) / 100 = 429496749.4, shown without its fraction. The popup was
        // open with its mana box hidden, so this also shows the box coming back.
        EXPECT_EQ(shown(*reserve), L"429496749|Attack Time||-");
        EXPECT_EQ(reserve->GetManaCaption()->GetText(), L"Mana Reserved");
        // The mana box ends where the cast box begins, so a box that returns leaves neither a gap
        // nor an overlap.
        EXPECT_FLOAT_EQ(reserve->GetManaSection()->GetPosition().x + reserve->GetManaSection()->GetWidth(), reserve->GetCastSection()->GetPosition().x);

        EXPECT_TRUE(Requests().empty()) << "showing a skill asks nothing of the server";
    }

    TEST_F(CharacterPanelTest, StatTablesFollowTheFileAndTheirStats)
    {
        // The stats are set after binding, so the rows have to pick the values up from changes and
        // not just from the first fill.
        Bind();
        ActorTest::World::SetStat(*hero, 10, 5);
        ActorTest::World::SetStat(*hero, 11, 3);
        ActorTest::World::SetStat(*hero, 12, 7);
        // The player's summary: the pools' maxima, the second titled by its Stats row.
        EXPECT_EQ(Rows(*panel->GetSummaryTable()), (std::vector<std::wstring>{L"Life=100", L"Maximum Mana=100"}));
        // The title column takes four fifths of the container's width and the value column one
        // fifth.
        const float summaryWidth = panel->GetSummaryTable()->GetParent()->GetWidth();
        EXPECT_FLOAT_EQ(panel->GetSummaryTable()->columns[0].width, summaryWidth * 0.8f);
        EXPECT_FLOAT_EQ(panel->GetSummaryTable()->columns[1].width, summaryWidth * 0.2f);

        // Tabs: the skill's groups first (its "Summary" is a tab), then the player's but Summary.
        auto* tabs = panel->GetTabs();
        // The description file has four player and skill groupings that could be tabs, but the
        // player's "Summary" goes to the summary table, which leaves the skill's "Summary",
        // "Offence" and "Two\nLines".
        ASSERT_EQ(tabs->GetTabCount(), 3u);
        EXPECT_EQ(tabs->tabs[0].name, L"Summary");
        EXPECT_EQ(tabs->tabs[1].name, L"Offence");
        EXPECT_EQ(tabs->tabs[2].name, L"Two\nLines") << "a written \\n breaks the tab's name";
        // The same split as in the summary: 672 and 168 are 0.8 and 0.2 of 840.
        EXPECT_FLOAT_EQ(TabTable(1).columns[0].width, 672.0f);
        EXPECT_FLOAT_EQ(TabTable(1).columns[1].width, 168.0f);
        EXPECT_FLOAT_EQ(tabs->GetWidth(), panel->GetSkillSelector()->GetWidth());
        EXPECT_FLOAT_EQ(tabs->GetHeight(), UI::Controls::InGame::CharacterPanel::kTabsHeight);

        // Two entries of a group in file order; "<5>" shows "[5]", "Do Not Display" hides its row.
        ASSERT_EQ(TabTable(1).rows.size(), 2u);
        EXPECT_EQ(Rows(TabTable(1)), std::vector<std::wstring>{L"Accuracy=[5]"});
        // A change of one entry's stat refreshes that entry only.
        TabTable(1).GetCellLabel(0, 1)->SetText(L"marker");
        ActorTest::World::SetStat(*hero, 12, 8);
        EXPECT_EQ(Rows(TabTable(2)), std::vector<std::wstring>{L"Speed=8"});
        EXPECT_EQ(TabTable(1).GetCellLabel(0, 1)->GetText(), L"marker");
        // A value of nothing hides the row.
        ActorTest::World::SetStat(*hero, 10, 0);
        // The neighbouring "Hidden" row is not shown either, so with "Accuracy" gone the list is
        // empty although the table still has its two rows.
        EXPECT_TRUE(Rows(TabTable(1)).empty());

        // The skill tab follows the skill chosen in the strip.
        const SkillPtr first = MakeSkill(5, HudTest::kSpellRow, {{20, 42}});
        // The pointer is kept so that the skill's stats can be changed after the actor has been
        // given it.
        const SkillPtr second = MakeSkill(6, HudTest::kSpellRow, {{20, 7}});
        Actor().AddSkill(first);
        Actor().AddSkill(second);
        AnnounceSkills();
        // Nothing has been selected yet, so the strip has chosen the first skill by itself.
        EXPECT_EQ(Rows(TabTable(0)), std::vector<std::wstring>{L"Damage=42"});
        panel->GetSkillSelector()->Select(6);
        EXPECT_EQ(Rows(TabTable(0)), std::vector<std::wstring>{L"Damage=7"});
        // The stat is changed in the chosen skill's overlay with no new announcement, so the row
        // has to be listening to that skill.
        second->GetOverlay()->SetStatValue(20, 9);
        EXPECT_EQ(Rows(TabTable(0)), std::vector<std::wstring>{L"Damage=9"});
    }

    TEST_F(CharacterPanelTest, TheStripRefillsOnlyWhenTheSkillBarChanges)
    {
        Bind();
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow));
        AnnounceSkills();
        ASSERT_EQ(panel->GetSkillSelector()->GetCellCount(), 1u);
        // The event is subscribed to with an object and a member function, hence a small type in
        // place of a lambda. Refilling the strip raises SkillSelected, which makes the number of
        // calls a count of refills.
        struct Count
        {
            void Heard(const SkillPtr&) { ++refills; }
            int refills = 0;
        } count;
        panel->GetSkillSelector()->SkillSelected.Subscribe(&count, &Count::Heard);
        // The bar has eight places; skill 5 takes the first and 0 stands in the rest. Before this
        // message the skill was known but not assigned.
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(count.refills, 1) << "a changed assignment refills";
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(count.refills, 1) << "the same assignment again does not";
        // The counter lives on the stack, so it has to leave the event before the function ends,
        // or the event would keep a pointer to an object that is gone.
        panel->GetSkillSelector()->SkillSelected.Unsubscribe(&count, &Count::Heard);
    }

    // The panel as a player reaches it: the key and the HUD's button through the UI root's input
    // open it in the left slot, and a strip cell under the mouse shows its skill's popup.
    TEST_F(CharacterPanelTest, TheKeyAndTheButtonOpenItOnTheLeftAndAHoveredCellShowsItsPopup)
    {
        Bind();
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow));
        Actor().AddSkill(MakeSkill(6, HudTest::kReserveRow));
        AnnounceSkills();
        // Sends one whole key press. The character message carries the lower-case letter, 32 above
        // the key's code: 'C' is 67 and 'c' is 99. That works for the letters A to Z only.
        const auto key = [this](std::int32_t code) {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, static_cast<Platform::WParam>(code), 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(code + 32), 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, static_cast<Platform::WParam>(code), 0);
        };
        // Positions and sizes are in the UI's own units, so the middle is multiplied by the
        // control's scale to get the window's pixels.
        const auto centreOf = [](const UI::Controls::Element& control) {
            const UI::FloatPoint p = control.GetScreenPosition();
            const UI::FloatPoint scale = control.GetScale();
            return Platform::MakePointParam(static_cast<std::int32_t>((p.x + control.GetWidth() / 2) * scale.x),
                                            static_cast<std::int32_t>((p.y + control.GetHeight() / 2) * scale.y));
        };
        // The move comes first so that the UI knows which control is under the mouse when the
        // button goes down. Press and release are at the same point.
        const auto click = [&](const UI::Controls::Element& control) {
            const Platform::LParam at = centreOf(control);
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        };

        // The same key opens and closes the panel, and so does the button below. Both the slot and
        // the panel's own visibility are checked here, since the panel object stays alive while it
        // is closed.
        key('C');
        EXPECT_EQ(ui_->GetLeftPanel(), panel);
        EXPECT_TRUE(panel->IsVisible());
        key('C');
        EXPECT_EQ(ui_->GetLeftPanel(), nullptr);
        EXPECT_FALSE(panel->IsVisible());
        UI::Controls::Element& button = *ui_->GetHudButton(L"characterButton");
        click(button);
        EXPECT_EQ(ui_->GetLeftPanel(), panel);
        click(button);
        EXPECT_EQ(ui_->GetLeftPanel(), nullptr);
        // The restricted modes still let the character sheet open.
        ui_->restrictedMode = 2;
        key('C');
        EXPECT_EQ(ui_->GetLeftPanel(), panel);
        // Only the mode is put back. The panel stays open, which the hovering below needs.
        ui_->restrictedMode = 0;

        UI::Controls::Element* cell = panel->GetSkillSelector()->GetCell(6);
        ASSERT_NE(cell, nullptr);
        // The popup is attached to its cell from the start and is merely not shown, so it can be
        // examined before the mouse gets there.
        auto* popup = dynamic_cast<UI::Controls::InGame::SkillPopup*>(cell->GetAttachedControl(1));
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(popup->IsShown());
        EXPECT_TRUE(popup->AreStatsDirty()) << "nothing is built before the popup shows";
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, centreOf(*cell));
        // The mouse message is followed by a frame, after which the popup is shown and its stats
        // are built.
        ui->Update(16);
        EXPECT_EQ(ui->attachedPopupOwner, cell);
        EXPECT_TRUE(popup->IsShown());
        EXPECT_FALSE(popup->AreStatsDirty());
        // Skill 6 is on the reservation row and skill 5 on the spell row, so this caption would
        // differ if the popup showed its neighbour's skill.
        EXPECT_EQ(popup->GetManaCaption()->GetText(), L"Mana Reserved") << "the hovered cell's own skill";
        // Off the strip, the popup goes again.
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(2500, 20));
        // Closing, too, is checked after a frame has passed.
        ui->Update(16);
        EXPECT_FALSE(popup->IsShown());
    }

    TEST_F(CharacterPanelTest, AnAreaChangeAndUnbindingLeaveNoPanelInTheComponents)
    {
        Bind();
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow, {{20, 42}}));
        AnnounceSkills();
        // Makes sure that there is a bound context to lose; otherwise the null check after the
        // area change would prove nothing.
        ASSERT_TRUE(panel->GetStatContext(L"skill")->IsBound());
        // The server sends the player into another area: the player goes before the UI hears of it.
        Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
        ASSERT_EQ(world.GetLocalPlayer(), nullptr);
        // The player that hero pointed to has gone with the old area, so the pointer is cleared
        // before anything can use it.
        hero = nullptr;
        // The strip and the skill context are empty before any frame or SetSession call, so the
        // player's leaving must have cleared them.
        EXPECT_EQ(panel->GetSkillSelector()->GetCellCount(), 0u);
        EXPECT_EQ(panel->GetStatContext(L"skill"), nullptr);
        // A frame and a fresh binding have to work while the world has no local player.
        ui->Update(16);
        ui_->SetSession(session.get(), &world, nullptr);
        // Unbound, the texts stay as they were.
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(panel->GetNameLabel()->GetText(), L"Hero");
        EXPECT_EQ(panel->GetLevelLabel()->GetText(), L"5");
    }

    TEST_F(CharacterPanelTest, DescriptionFileErrorsSayWhatIsWrong)
    {
        Bind();
        // The process id keeps test runs going on at the same time out of each other's folder.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("character_panel_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        struct Case
        {
            // The file's text, the expected message and the number of entries delivered before the
            // error. An empty message means that only the type of the error and its file name are
            // checked.
            const wchar_t* text;
            std::wstring message;
            std::size_t entries;
        };
        // The cases go through the statement from front to back: the stats list name, the keyword,
        // the context, the group, the stat name, the count and the title. Only the unknown stat
        // has a complete statement before it, so it alone expects one entry.
        const std::vector<Case> cases = {
            {L"", L"Failed to read stats list filename.", 0},
            {L"\"Data/Stats.dat", L"Failed to read stats list filename.", 0},
            {L"\"Data/Stats.dat\" x", L"Expected \"description\" but got \"x\"", 0},
            {L"\"Data/Stats.dat\" description", L"Failed to read stat context name", 0},
            {L"\"Data/Stats.dat\" description player Summary", L"Failed to read group name", 0},
            {L"\"Data/Stats.dat\" description player \"Summary", L"Failed to read group name", 0},
            {L"\"Data/Stats.dat\"\r\ndescription player \"A\" \"B\" 1 stat_5 1 # \"%1%\"\r\ndescription player \"A\" \"C\" 1 no_such_stat 1 # \"%1%\"\r\n",
             L"Stat no_such_stat does not exist in stats list Data/Stats.dat", 1},
            {L"\"Data/Stats.dat\" description player \"A\" \"B\" 0 1 \"x\"\r\n", L"A description of group \"A\" names no stat", 0},
            {L"\"Data/Stats.dat\" description player \"A\" <title 1 stat_5", L"", 0},
            {L"\"Data/Stats.dat\" description player \"A\" \"B\" 2000000000 stat_5", L"", 0},
        };
        for (const Case& c : cases)
        {
            const std::filesystem::path file = folder / "descriptions.txt";
            {
                // Binary mode keeps the UTF-16 bytes as they are, since changing line ends would
                // shift them. The block closes the file before the reader opens it.
                std::ofstream out(file, std::ios::binary);
                const auto bytes = Fixtures::Utf16Text(c.text);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            std::size_t entries = 0;
            try
            {
                // The reader hands over each entry as it goes, so entries in front of the error
                // are counted even though the call ends in an exception. The line after it is
                // reached only if nothing was thrown.
                UI::Controls::InGame::ReadCharacterStatDescriptions(file.wstring(), [&](auto&&...) { ++entries; });
                ADD_FAILURE() << "no error for " << Utility::ToNarrowString(c.text);
            }
            catch (const Resource::Exception& error)
            {
                // The error names the file it came from, which the panel's log line relies on for
                // a broken description file.
                EXPECT_EQ(error.Name(), file.wstring()) << Utility::ToNarrowString(c.text);
                if (!c.message.empty())
                {
                    EXPECT_EQ(error.Message(), c.message) << Utility::ToNarrowString(c.text);
                }
            }
            EXPECT_EQ(entries, c.entries) << Utility::ToNarrowString(c.text);
        }
        try
        {
            UI::Controls::InGame::ReadCharacterStatDescriptions((folder / "missing.txt").wstring(), [](auto&&...) {});
            ADD_FAILURE() << "a missing file reads";
        }
        catch (const Resource::Exception& error)
        {
            // A file that cannot be opened has a message of its own, different from the one for a
            // file that is empty.
            EXPECT_EQ(error.Message(), L"Failed to open character panel stats descriptions file");
        }
        std::filesystem::remove_all(folder);
    }

    // A <default_title> row takes its title from the stat's row, which the reader finds through a
    // reference it holds no longer than the statement: with nothing but the game data loaded and
    // every generation collected, that reference is the stats table's last handle, and the title
    // must still be read from a live table (AddressSanitizer reports the read otherwise).
    TEST(CharacterStatDescriptions, ADefaultTitleIsReadWhileItsRowIsHeldEvenWhenNothingElseHoldsTheTable)
    {
        // A plain test without the panel fixture, since a UI or a world could hold the stats table
        // and hide what is tested.
        const Data::Testing::DataPack pack(PanelFiles());
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
        std::vector<std::wstring> titles;
        // Only the titles are copied out, and the stats handed over are dropped, so the callback
        // keeps no row or table alive.
        UI::Controls::InGame::ReadCharacterStatDescriptions(UI::Controls::InGame::kCharacterStatDescriptionsPath,
                                                            [&](const std::wstring&, const std::wstring&, const std::wstring& title, auto&&) {
                                                                titles.push_back(title);
                                                            });
        // One title for each of the six statements, the skill's included. The second statement is
        // the one with <default_title>.
        ASSERT_EQ(titles.size(), 6u);
        EXPECT_EQ(titles[1], L"Maximum Mana");
    }

    // A file with only its stats list name: no rows, no tabs.
    struct EmptyDescriptionsTest : CharacterPanelTest
    {
        EmptyDescriptionsTest() : CharacterPanelTest(L"\"Data/Stats.dat\"\r\n") {}
    };

    TEST_F(EmptyDescriptionsTest, GiveNoRowsAndNoTabs)
    {
        // Binding has to work with nothing to show, since an empty list is not an error.
        Bind();
        EXPECT_EQ(panel->GetTabs()->GetTabCount(), 0u);
        EXPECT_TRUE(panel->GetSummaryTable()->rows.empty());
    }

    // A broken file costs its rows, not the session: the panel logs it and every control binds.
    struct BrokenDescriptionsTest : CharacterPanelTest
    {
        // A good row comes first and a row with an unknown stat second, so the test can tell rows
        // kept from rows lost.
        BrokenDescriptionsTest()
            : CharacterPanelTest(L"\"Data/Stats.dat\"\r\ndescription player \"Summary\" \"Life\" 1 stat_248 1 # \"%1%\"\r\ndescription player \"Summary\" \"Bad\" 1 nope 1 # \"%1%\"\r\n")
        {
        }
    };

    TEST_F(BrokenDescriptionsTest, KeepTheRowsBeforeTheErrorAndTheRootBindsTheRest)
    {
        // The log is in place before Bind because the panel is made in there, and an error logged
        // earlier would be missed.
        PanelErrorLog log;
        Bind();
        // The line has to name both the file and the reason. Exactly one is expected, so an error
        // reported twice would fail as well.
        const auto errors = std::count_if(log.lines.begin(), log.lines.end(), [](const std::wstring& line) {
            return line.find(L"Metadata/character_panel_stats_descriptions.txt") != std::wstring::npos &&
                   line.find(L"Stat nope does not exist in stats list") != std::wstring::npos;
        });
        EXPECT_EQ(errors, 1);
        // "Life" was delivered before the error and stays in the table with its value; "Bad" never
        // became a row.
        EXPECT_EQ(Rows(*panel->GetSummaryTable()), std::vector<std::wstring>{L"Life=100"});
        EXPECT_EQ(panel->GetNameLabel()->GetText(), L"Hero");
        Actor().AddSkill(MakeSkill(5, HudTest::kSpellRow));
        AnnounceSkills();
        EXPECT_EQ(ui_->GetSkillChooser()->children.Size(), 3u) << "the controls after the panel are bound";
    }
}
