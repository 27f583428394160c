/*
 * Builds the data files, art and live set-up that the in-game HUD tests run on. File sets are maps
 * from path to bytes: the functions that make them start from a base set and write tables,
 * textures and layout files over it, so a later write to a path replaces an earlier one. The
 * fixtures take such a set, register object or item types against it, connect a session and feed
 * it encoded messages, as a server would. The screen part starts the shared 2D renderer, image
 * library, style tables and control hooks, and its destructor undoes that work. As these are
 * process-wide, the order of set-up and tear-down matters.
 */
#include "hud_test_support.h"

#include <fstream>
#include <stdexcept>

#include "../renderer/dds_writer.h"
#include "../renderer/shader_test_support.h"
#include "data/character_tables.h"
#include "game/components/actor_skill.h"
#include "data/granted_effect_tables.h"
#include "data/item_presentation_tables.h"
#include "data/level_tables.h"
#include "data/monster_type_tables.h"
#include "data/quest_tables.h"
#include "data/stats_tables.h"
#include "font_fixture.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/game_object_register.h"
#include "items/base.h"
#include "items/inventory_type.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "textures/kept_pngs.h"
#include "resource/manager.h"
#include "stats/stat_overlay.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/markup_format.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/renderer_2d.h"
#include "utility/hash_name.h"

namespace HudTest
{
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    using I = std::int32_t;

    namespace
    {
        // An A8R8G8B8 picture of one level, each pixel's colour from its position.
        template <typename ColourAt>
        std::vector<std::uint8_t> HudPicture(std::uint32_t width, std::uint32_t height, ColourAt colourAt)
        {
            // The header announces a single level and the pixels follow it row by row from the top
            // with no padding, so the result is the header plus width x height x 4 bytes.
            std::vector<std::uint8_t> out = DdsWriter::Header(Platform::PixelFormat::A8R8G8B8, width, height, 1);
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                {
                    // The colour is given as 0xAARRGGBB and written low byte first, the order
                    // A8R8G8B8 has in memory: 0xFF204060 becomes 60 40 20 FF.
                    const std::uint32_t colour = colourAt(x, y);
                    for (int b = 0; b < 4; ++b)
                        out.push_back(std::uint8_t(colour >> (8 * b)));
                }
            return out;
        }
    }

    // Reads one file below KESTRUNE_CONTENT_DIR. A file that can't be opened or read throws with
    // its path in the message, so a set-up fails at the file at fault and not later in a test that
    // finds a picture blank.
    std::vector<std::uint8_t> ContentBytes(const std::string& path)
    {
        // Read whole: a byte at a time through a stream iterator, the sample pictures took a
        // noticeable share of a sanitized suite's set-up.
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so the position is the file's size. -1 stands for a
        // file that did not open, and also for a failed tellg.
        const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
        if (size < 0)
            throw std::runtime_error("the sample content has no " + path);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        // Back to the start, since opening at the end would leave nothing to read. An empty file
        // passes too: reading 0 bytes succeeds and an empty vector is returned.
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
            throw std::runtime_error("the sample content's " + path + " could not be read");
        return bytes;
    }

    // Takes the set by value, so the caller's own map stays as it was. The sample's named colours
    // go in separately because AddSampleInGameContent leaves that path alone; HudDataFiles relies
    // on this to keep the colours file it wrote itself.
    Data::Testing::DataFiles WithSampleInGameContent(Data::Testing::DataFiles f)
    {
        AddSampleInGameContent(f);
        f[L"Metadata/UI/named_colours.txt"] = ContentBytes("Metadata/UI/named_colours.txt");
        return f;
    }

    // Points identities 2 and 4 at the sample's flask and gem pictures by replacing the Look2.txt
    // and Look4.txt that AddItemArt wrote. It must therefore run after AddItemArt, which would
    // otherwise put its own descriptions back.
    void AddSampleItemPictures(Data::Testing::DataFiles& f)
    {
        // The path is widened one char at a time, which is right for plain ASCII names only.
        for (const char* path : {"Art/2DItems/Flasks/Vial.png", "Art/2DItems/Gems/Stone.png"})
            f[std::wstring(path, path + std::char_traits<char>::length(path))] = ContentBytes(path);
        f[L"Art/2DItems/Look2.txt"] = ContentBytes("Art/2DItems/Flasks/Vial.txt");
        f[L"Art/2DItems/Look4.txt"] = ContentBytes("Art/2DItems/Gems/Stone.txt");
    }

    Data::Testing::DataFiles SampleItemHudDataFiles()
    {
        // Built on the first call and kept for the process, because reading the sample pictures is
        // slow. Callers get a copy, which they can change without touching the next test's set.
        static const Data::Testing::DataFiles files = WithSampleInGameContent(ItemHudDataFiles());
        return files;
    }

    // Needs a file set that holds the sample content, as the definitions are read from the paths
    // named here. The list stays on the shared renderer after this returns; SampleInGameScreen's
    // destructor clears it.
    void LoadSampleImageDefinitions()
    {
        UI::Renderer2D& r = UI::Renderer2D::Get();
        r.imageDefinitionFiles = {L"Metadata/UI/ImageDefinitions.txt", L"Metadata/UI/PanelImageDefinitions.txt"};
        UI::ImageLibrary::Get().LoadDefinitions(r);
    }

    // Expects the renderer to be running already, which HudScreen's constructor sees to. The image
    // definitions are loaded before the layout, so that image names are known by the time the
    // layout's controls are built.
    SampleInGameScreen::SampleInGameScreen(UI::Controls::Element& top)
    {
        UI::MarkupFormat::ClearTables();
        LoadSampleImageDefinitions();
        top.LoadLayout(L"Metadata/UI/InGameState/InGameState.ui");
    }

    // The renderer outlives this object, and HudScreen's clean-up empties the image library but
    // not this list. Left in place, the two paths would still be set for a later test whose files
    // may not include them.
    SampleInGameScreen::~SampleInGameScreen() { UI::Renderer2D::Get().imageDefinitionFiles.clear(); }

    void AddSampleInGameContent(Data::Testing::DataFiles& f)
    {
        // Each path serves both as the place on disk and as the key in the set, so a new sample
        // file needs just one entry here. A wrong entry throws from ContentBytes.
        for (const std::string path : {"Metadata/UI/InGameState/InGameState.ui", "Metadata/UI/InGameState/ConfirmationWindow.ui", "Metadata/UI/InGameState/WaitingForTradeWindow.ui",
                                       "Metadata/UI/InGameState/CharacterPanel/CharacterPanel.ui",
                                       "Metadata/UI/ImageDefinitions.txt", "Art/2DArt/UIImages/HUD.png",
                                       "Metadata/UI/PanelImageDefinitions.txt", "Art/2DArt/UIImages/Panels.png", "Art/2DArt/UIImages/Dialogs.png",
                                       "Art/2DArt/UIImages/Common.png", "Art/2DArt/UIImages/AccountPanel.png", "Art/2DArt/UIImages/PassiveTree.png", "Art/2DArt/UIImages/Items.png",
                                       "Art/2DArt/UIImages/Inventory.png", "Art/2DArt/UIImages/Trade.png", "Art/2DArt/UIImages/Social.png", "Art/2DArt/UIImages/CharacterPanel.png",
                                       "Art/2DArt/UIImages/WorldPanel.png", "Art/2DArt/UIImages/NpcQuest.png",
                                       "Art/2DArt/UIImages/InventoryPanel.png", "Art/2DArt/UIImages/HUDFrames.png",
                                       "Art/2DArt/minimap/player.png", "Minimap/Art_Tiles_Sample.mtp", "Minimap/Art_Tiles_Sample.dds"})
        {
            f[std::wstring(path.begin(), path.end())] = ContentBytes(path);
        }
        for (Fixtures::PackEntry& fragment : ShaderTest::SampleFragmentFiles())
        {
            // Empty bytes mean that the fragment was not found. Throwing here names the path,
            // where an empty shader file would fail much later and less clearly.
            if (fragment.bytes.empty())
                throw std::runtime_error("the sample content has no " + Utility::ToNarrowString(fragment.path));
            f[fragment.path] = std::move(fragment.bytes);
        }
    }

    // Plain one-colour textures for controls to draw. The colours are 0xAARRGGBB, and the marker
    // strip and flask strip use the same red, green, blue and gold values, so a change to one here
    // has to be weighed against the pictures below.
    void AddHudArt(Data::Testing::DataFiles& f)
    {
        f[L"Art/hud.dds"] = DdsWriter::Chain(512, 512, 1, 0xFF204060u);
        f[L"Art/skill.dds"] = DdsWriter::Chain(64, 64, 1, 0xFF602040u);
        f[L"Art/buff.dds"] = DdsWriter::Chain(32, 32, 1, 0xFF406020u);
        // Distinct solid colours, so that drawn layers tell apart on a real device.
        f[L"Art/hud_grey.dds"] = DdsWriter::Chain(64, 64, 1, 0xFF606060u);
        f[L"Art/hud_red.dds"] = DdsWriter::Chain(64, 64, 1, 0xFFC02018u);
        f[L"Art/hud_blue.dds"] = DdsWriter::Chain(64, 64, 1, 0xFF2040C0u);
        f[L"Art/hud_gold.dds"] = DdsWriter::Chain(64, 64, 1, 0xFFE0B040u);
        f[L"Art/hud_cyan.dds"] = DdsWriter::Chain(64, 64, 1, 0xFF306060u);
        f[L"Art/hud_green.dds"] = DdsWriter::Chain(64, 64, 1, 0xFF30A040u);
        f[L"Art/hud_white.dds"] = DdsWriter::Chain(64, 64, 1, 0xFFFFFFFFu);
        // A picture frame: an opaque grey rim 6 wide round a clear middle, so that what a control
        // draws under its frame image shows through.
        f[L"Art/hud_window.dds"] = HudPicture(kWindowArtWidth, kWindowArtHeight, [](std::uint32_t x, std::uint32_t y) {
            // Adding 6 to x and comparing with the width avoids an unsigned subtraction that would
            // wrap on a picture narrower than 6. For a width of 64 the right rim is x = 58 to 63,
            // as wide as the left one at 0 to 5.
            const bool rim = x < 6 || y < 6 || x + 6 >= kWindowArtWidth || y + 6 >= kWindowArtHeight;
            return rim ? 0xFF606060u : 0x00000000u;
        });
        // The marker strip of five frames, one colour each: white, green, red, gold, blue.
        f[L"Art/hud_markers.dds"] = HudPicture(80, 16, [](std::uint32_t x, std::uint32_t) {
            constexpr std::uint32_t kFrames[5] = {0xFFFFFFFFu, 0xFF30A040u, 0xFFC02018u, 0xFFE0B040u, 0xFF2040C0u};
            // Frames are 16 wide, so x = 0 to 15 gives 0 and x = 79 gives 4, the last colour. A
            // wider strip needs more entries in kFrames, or this reads past its end.
            return kFrames[x / 16];
        });
    }

    // Replaces the visual identity table of the set it is given, so it goes after
    // ItemsTest::ItemDataFiles. Each identity with a picture gets a small text file that names its
    // texture, and the table row names that text file.
    void AddItemArt(Data::Testing::DataFiles& f)
    {
        {
            TableWriter t(Data::SoundEffects_Row::kLayout);
            t.AddRow().Set(L"Id", L"Clink").Set(L"Path", L"Audio/Clink.ogg");
            f[t.Layout().Path()] = t.Write();
        }
        // The item fixture's four identities: Look1 (every base type's own) names no picture, Look2
        // the flask strip, Look3 the red texture, Look4 the gold one.
        TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
        // Entry i - 1 belongs to Look i, so the null first entry is Look1. A fifth identity needs
        // an entry here as well as a higher loop limit.
        const wchar_t* textures[] = {nullptr, kFlaskArt, L"Art/hud_red.dds", L"Art/hud_gold.dds"};
        for (unsigned i = 1; i <= 4; ++i)
        {
            const std::wstring look = L"Look" + std::to_wstring(i);
            auto row = t.AddRow().Set(L"Id", Data::Testing::FieldValue{look}).Set(L"AnimatedObject", Data::Testing::FieldValue{L"Art/Items/" + look + L".ao"})
                           .Set(L"Number", i);
            // The row has been added by now; skipping the rest leaves its ImageDetails column
            // unset and writes no text file, which gives the tests an item without a picture.
            if (textures[i - 1] == nullptr)
                continue;
            const std::wstring details = L"Art/2DItems/" + look + L".txt";
            row.Set(L"ImageDetails", Data::Testing::FieldValue{details});
            // For Look3 this writes Art/2DItems/Look3.txt with the lines version 1 and image
            // "Art/hud_red.dds" 0.
            f[details] = Fixtures::Utf16Text(L"version 1\nimage \"" + std::wstring(textures[i - 1]) + L"\" 0\n");
        }
        f[t.Layout().Path()] = t.Write();
        // Front (blue), back (grey) and content (rows 30-69 of 80, gold above green) side by side.
        f[kFlaskArt] = HudPicture(3 * kFlaskArtWidth, kFlaskArtHeight, [](std::uint32_t x, std::uint32_t y) {
            // One picture holds three parts, told apart by x. The front is blue in its top 10 rows
            // and clear below, so the layers under it show through. The content changes colour at
            // row 50, halfway down its rows 30 to 69, so 20 rows are gold and 20 green and a
            // partly filled flask can be told by which colours it shows.
            if (x < kFlaskArtWidth)
                return y < 10 ? 0xFF2040C0u : 0x00000000u;
            if (x < 2 * kFlaskArtWidth)
                return 0xFF606060u;
            return y < 50 ? 0xFFE0B040u : 0xFF30A040u;
        });
    }

    Data::Testing::DataFiles ItemHudDataFiles()
    {
        // The lambda fills the map once and later calls copy it. AddItemArt comes after
        // ItemDataFiles so that its identity table is the one that stays.
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = ItemsTest::ItemDataFiles();
            AddHudArt(f);
            AddItemArt(f);
            f[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
            return f;
        }();
        return files;
    }

    // Starts from a copy of ItemHudDataFiles and replaces its gem experience and granted effect
    // level tables whole, so rows the base set had in those two tables are gone. It is built anew
    // on each call.
    Data::Testing::DataFiles GemDataFiles()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::DataFiles f = ItemHudDataFiles();
        Data::Testing::TableWriter experience(Data::ItemExperiencePerLevel_Row::kLayout);
        // Base type 10 reaches levels 1 to 4 at 0, 10000, 20000 and 30000 experience. Type 15 has
        // uneven numbers and just three levels, so the two can't be mistaken for each other.
        for (int level = 1; level <= 4; ++level)
            experience.AddRow().Set(L"BaseItemType", Ref{10}).Set(L"Level", level).Set(L"Experience", (level - 1) * 10000);
        const int cleave[] = {0, 4000, 8000};
        for (int level = 1; level <= 3; ++level)
            experience.AddRow().Set(L"BaseItemType", Ref{15}).Set(L"Level", level).Set(L"Experience", cleave[level - 1]);
        f[Data::ItemExperiencePerLevel_Row::kLayout.Path()] = experience.Write();
        Data::Testing::TableWriter levels(Data::GrantedEffectsPerLevel_Row::kLayout);
        // Effect 0 has five levels although its experience rows stop at four. Just level 3 carries
        // a level requirement (9) and just level 4 an attribute level (10), so a test can see the
        // effect of one without the other.
        for (int level = 1; level <= 5; ++level)
            levels.AddRow().Set(L"GrantedEffect", Ref{0}).Set(L"Level", level).Set(L"ActiveSkill", Ref{0}).Set(L"DefaultMonsterStatsIndex", 50)
                .Set(L"ManaCostMultiplier", 100).Set(L"LevelRequirement", level == 3 ? 9 : 0).Set(L"AttributeLevel", level == 4 ? 10 : 0);
        // Effect 1 names no active skill, as a support does. Its level requirement is 4, 8 and 12
        // for levels 1 to 3, while the attribute level stays at 10.
        for (int level = 1; level <= 3; ++level)
            levels.AddRow().Set(L"GrantedEffect", Ref{1}).Set(L"Level", level).Set(L"DefaultMonsterStatsIndex", 19).Set(L"ManaCostMultiplier", 150)
                .Set(L"LevelRequirement", 4 * level).Set(L"AttributeLevel", 10);
        f[Data::GrantedEffectsPerLevel_Row::kLayout.Path()] = levels.Write();
        f[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
        return f;
    }

    GemHudFixture::GemHudFixture() : GemHudFixture(GemDataFiles()) {}

    GemHudFixture::GemHudFixture(const Data::Testing::DataFiles& files) : ItemHudFixture(files)
    {
        // ItemHudFixture's constructor has connected the session by now, which AddInventory needs.
        // The 2 x 3 grid is the size of the rectangle that Armour gives its item, so one armour
        // fills it.
        armour = AddInventory(21, static_cast<std::int32_t>(Items::InventoryType::BodyArmour), 1, 2, 3, true);
    }

    // Makes a body armour with one gem for each experience value, in socket order. The item is not
    // put into the armour inventory; that is left to the caller. The list must not be longer than
    // the sockets component has room for, as the index is not checked.
    std::shared_ptr<Items::PlacedItem> GemHudFixture::Armour(std::uint32_t itemId, std::vector<std::uint32_t> experience)
    {
        auto placed = std::make_shared<Items::PlacedItem>();
        placed->item = items.Make(ItemsTest::kBody);
        auto* sockets = placed->item->GetComponent<Items::Sockets>();
        // One group that spans every gem, so they are all linked: three experience values give
        // {3}.
        sockets->linkGroups = {static_cast<std::uint8_t>(experience.size())};
        for (std::size_t s = 0; s < experience.size(); ++s)
        {
            sockets->items[s] = items.Make(ItemsTest::kGem);
            // Gold art, as a record naming identity 4 would bring.
            sockets->items[s]->GetComponent<Items::Base>()->SetVisualIdentityByKey(4);
            auto* gem = sockets->items[s]->GetComponent<Items::SkillGem>();
            // The experience is written straight into the field, so the level has to be worked out
            // again afterwards or the gem would keep the level it was made with.
            gem->experience = experience[s];
            gem->RecomputeLevel();
        }
        // Left, top, right, bottom, with the last two just past the item: 2 wide and 3 high from
        // the corner.
        placed->rectangle = {0, 0, 2, 3};
        placed->id = itemId;
        return placed;
    }

    // For items made by Armour: it follows the sockets, the socketed item and its gem part without
    // checks, so an empty socket or another kind of item must not be passed. The reference is good
    // only while the gem stays in its socket.
    Items::SkillGem& GemHudFixture::Gem(Items::PlacedItem& placed, std::size_t socket)
    {
        return *placed.item->GetComponent<Items::Sockets>()->items[socket]->GetComponent<Items::SkillGem>();
    }

    // Ref values and MakeSkill's row arguments count table rows from 0 in the order they are added
    // here. New rows belong at the end of their table; one put in the middle shifts every later
    // row and silently changes what the tests refer to.
    Data::Testing::DataFiles HudDataFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = SessionTest::SessionDataFiles(ActorTest::ActorDataFiles());
            TableWriter characters(Data::Characters_Row::kLayout);
            // The row order and ClassNumber differ on purpose of telling them apart: row 0 is
            // class 1 and row 1 is class 0, so code that uses the class number as a row index
            // picks the wrong character.
            characters.AddRow().Set(L"Id", L"Metadata/Characters/Str/Str").Set(L"Name", L"Brute").Set(L"ClassNumber", 1)
                .Set(L"ActorText", L"Metadata/Hero.act").Set(L"BaseStat124", 50).Set(L"BaseStat128", 40)
                .Set(L"AnimatedObject", L"Metadata/Characters/Str/Str.ao");
            characters.AddRow().Set(L"Id", L"Metadata/Characters/StrDexInt/StrDexInt").Set(L"Name", L"Wanderer").Set(L"ClassNumber", 0);
            f[Data::Characters_Row::kLayout.Path()] = characters.Write();

            TableWriter buffs(Data::BuffDefinitions_Row::kLayout);
            // A stat is named by its row, and the stats table below starts with stat_1 in row 0,
            // so Ref{359} is stat_360 and Ref{0} is stat_1.
            buffs.AddRow().Set(L"Id", L"degen").Set(L"StackKind", 0).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{359}});
            buffs.AddRow().Set(L"Id", L"strongest").Set(L"StackKind", 3).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"queued").Set(L"StackKind", 5).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"bare").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            // Two different definitions in StackGroup 7, which no other row uses, so they can be
            // set against each other without the buffs of group 2 coming into it.
            buffs.AddRow().Set(L"Id", L"aura_a").Set(L"StackKind", 3).Set(L"StackGroup", 7).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"aura_b").Set(L"StackKind", 3).Set(L"StackGroup", 7).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"timed").Set(L"Name", L"Haste").Set(L"Description", L"Faster").Set(L"Removable", true)
                .Set(L"Icon", L"Art/buff.dds").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"endless").Set(L"Name", L"Aura").Set(L"Description", L"Always").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"summed").Set(L"Name", L"Summed").Set(L"StackKind", 5).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"hidden").Set(L"Invisible", true).Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"counted").Set(L"Name", L"Charges").Set(L"ShowsCount", true).Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"flagged").Set(L"Name", L"Flagged").Set(L"ShownWhenFlagged", true).Set(L"StackKind", 0).Set(L"StackGroup", 2);
            f[Data::BuffDefinitions_Row::kLayout.Path()] = buffs.Write();

            // Quest "find": state 0 (flag 3) completes it, state 1 (flag 2, not 3) advances it, state
            // 2 (flag 4) has no message. Quest "quiet": one state (flag 5) without a message.
            TableWriter quests(Data::Quest_Row::kLayout);
            quests.AddRow().Set(L"Id", L"find").Set(L"Act", 1);
            quests.AddRow().Set(L"Id", L"quiet").Set(L"Act", 1);
            f[Data::Quest_Row::kLayout.Path()] = quests.Write();
            TableWriter questStates(Data::QuestStates_Row::kLayout);
            // With flags 2 and 3 both set this is the state that fits, since state 1 forbids flag
            // 3. With flag 2 alone it is state 1. The two durations differ too, so a test can tell
            // which row a message came from.
            questStates.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{3}}).Set(L"CompletesQuest", true)
                .Set(L"Message", L"The key is found").Set(L"MessageDuration", 5000u);
            questStates.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 1).Set(L"RequiredFlags", List{I{2}}).Set(L"ForbiddenFlags", List{I{3}})
                .Set(L"Message", L"Find the key").Set(L"MessageDuration", 4000u);
            questStates.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 2).Set(L"RequiredFlags", List{I{4}});
            questStates.AddRow().Set(L"Quest", Ref{1}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{5}});
            f[Data::QuestStates_Row::kLayout.Path()] = questStates.Write();

            // The level rows below name these by position: 0 fireball, 1 melee, 2 spell, 3
            // reserve, 4 handy, 5 picky.
            TableWriter active(Data::ActiveSkills_Row::kLayout);
            active.AddRow().Set(L"Id", L"fireball").Set(L"DisplayName", L"Fireball").Set(L"ActionName", L"Fireball").Set(L"GrantedEffect", Ref{0})
                .Set(L"Types", List{I{2}, I{17}}).Set(L"CastTime", 850).Set(L"Icon", L"Art/skill.dds");
            active.AddRow().Set(L"Id", L"melee").Set(L"ActionName", L"Melee").Set(L"Types", List{I{1}});
            active.AddRow().Set(L"Id", L"spell").Set(L"DisplayName", L"Spark").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{2}}).Set(L"CastTime", 500);
            active.AddRow().Set(L"Id", L"reserve").Set(L"DisplayName", L"Aura").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{16}});
            // Hand-specific skills: one with no weapon limits, one for weapon class 1 only.
            active.AddRow().Set(L"Id", L"handy").Set(L"DisplayName", L"Handy").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{6}});
            // The column takes the result of ItemClassOfWeaponClass, not the weapon class itself,
            // so the 1 must go through that function.
            active.AddRow().Set(L"Id", L"picky").Set(L"DisplayName", L"Picky").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{6}})
                .Set(L"WeaponClasses", List{I{Skills::ItemClassOfWeaponClass(1)}});
            f[Data::ActiveSkills_Row::kLayout.Path()] = active.Write();

            // Row numbers as MakeSkill uses them: 0-4 are effect 0 at levels 1-5, 5-7 effect 1,
            // 8-12 skills without a granted effect, 13-18 the supports, 19 the cost of 35, 20 the
            // spell without a cost, 21 handy and 22 picky.
            TableWriter levels(Data::GrantedEffectsPerLevel_Row::kLayout);
            // The columns grow at different rates so that a mix-up shows. Level 3 has a stat value
            // of 30, a level requirement of 7 and an attribute level of 9.
            for (int level = 1; level <= 5; ++level)
                levels.AddRow().Set(L"GrantedEffect", Ref{0}).Set(L"Level", level).Set(L"Stats", List{Ref{0}}).Set(L"StatValue0", level * 10)
                    .Set(L"ActiveSkill", Ref{0}).Set(L"DefaultMonsterStatsIndex", level).Set(L"LevelRequirement", level * 2 + 1)
                    .Set(L"AttributeLevel", level * 3).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
            // Indexed by level - 1, so levels 1, 2 and 3 point to monster stats 1, 10 and 20. The
            // jumps show whether the skill's level or the monster level was used.
            const int monsterLevels[] = {1, 10, 20};
            for (int level = 1; level <= 3; ++level)
                levels.AddRow().Set(L"GrantedEffect", Ref{1}).Set(L"Level", level).Set(L"AttributeLevel", level * 3)
                    .Set(L"ActiveSkill", Ref{1}).Set(L"DefaultMonsterStatsIndex", monsterLevels[level - 1]);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 2).Set(L"ActiveSkill", Ref{3}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 20);
            // Rows 10 to 12 vary the stored uses and cooldown: 3 uses with a cooldown of 1000, 1
            // use with 1000, and 2 uses with a cooldown of 0.
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10)
                .Set(L"StoredUses", 3).Set(L"Cooldown", 1000);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10)
                .Set(L"StoredUses", 1).Set(L"Cooldown", 1000);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10)
                .Set(L"StoredUses", 2).Set(L"Cooldown", 0);
            // Supports: one level row for each granted effect from 2 on (red, green, blue, white,
            // colour 5, no letter).
            for (int effect = 2; effect <= 7; ++effect)
                levels.AddRow().Set(L"GrantedEffect", Ref{static_cast<std::uint32_t>(effect)}).Set(L"Level", 1).Set(L"ManaCostMultiplier", 100);
            // A percentage cost of 35 and a spell that costs nothing.
            levels.AddRow().Set(L"GrantedEffect", Ref{0}).Set(L"Level", 6).Set(L"ActiveSkill", Ref{0}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 35);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{4}).Set(L"ManaCostMultiplier", 100);
            levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{5}).Set(L"ManaCostMultiplier", 100);
            f[Data::GrantedEffectsPerLevel_Row::kLayout.Path()] = levels.Write();

            TableWriter effects(Data::GrantedEffects_Row::kLayout);
            effects.AddRow().Set(L"Id", L"Fireball");
            effects.AddRow().Set(L"Id", L"Melee");
            // These become rows 2 to 7, after Fireball and Melee, and the support level rows above
            // run over the same numbers; the two must grow together. The last two cover a colour
            // beyond the first four and a support whose letter is empty though its colour is 1.
            const std::pair<const wchar_t*, int> supports[] = {{L"R", 1}, {L"G", 2}, {L"B", 3}, {L"W", 4}, {L"X", 5}, {L"", 1}};
            for (const auto& [letter, colour] : supports)
                effects.AddRow().Set(L"Id", L"Support").Set(L"Text13", letter).Set(L"Colour", colour);
            f[Data::GrantedEffects_Row::kLayout.Path()] = effects.Write();

            // The skill popups' stat lines: stat 5 is taken whole from the skill's stats (its row
            // flagged), 6 only as the skill's own part; 7 and 8 describe the two hands.
            TableWriter stats(Data::Stats_Row::kLayout);
            // Stat n lands in row n - 1, so the table has 1242 rows, enough for the ids up to
            // stat_1003 that the description files use.
            for (int stat = 1; stat < 1243; ++stat)
                stats.AddRow().Set(L"Id", Data::Testing::FieldValue{L"stat_" + std::to_wstring(stat)}).Set(L"TakenWholeFromLookup", stat == 5);
            f[Data::Stats_Row::kLayout.Path()] = stats.Write();
            // The names in braces are looked up among the descriptions in the file that the line
            // quotes. $hands brings in the names of the hands group, while absent has no
            // description there. The fireball line points to a description file that this function
            // does not write, which covers that case.
            f[L"Metadata/skillpopup_stat_filters.txt"] = Fixtures::Utf16Text(
                L"group hands { hand }\r\n"
                L"spell \"Metadata/skill_stat_descriptions.txt\" { own whole $hands absent }\r\n"
                L"fireball \"Metadata/missing_stat_descriptions.txt\" { own }\r\n");
            // The description names whole, own and hand have to match those in the filter file.
            // The order differs on purpose of neither: the filter lists own first, this file
            // whole.
            f[L"Metadata/skill_stat_descriptions.txt"] = Fixtures::Utf16Text(
                L"\"Data/Stats.dat\" has_identifiers\r\n"
                L"description whole 1 stat_5 1 # \"Whole %1%\"\r\n"
                L"description own 1 stat_6 1 # \"Own %1%\"\r\n"
                L"handed_description hand 1 stat_7 stat_8 main==off \"<unused>\" main \"M\" off \"O\"\r\n"
                L"1 1|# \"%1% %2%\"\r\n");

            // Level L starts at (L - 1) x 10,000.
            TableWriter experience(Data::ExperienceLevels_Row::kLayout);
            for (int level = 1; level <= 100; ++level)
                experience.AddRow().Set(L"Id", Data::Testing::FieldValue{std::to_wstring(level)}).Set(L"Level", level)
                    .Set(L"Experience", static_cast<unsigned>((level - 1) * 10000));
            f[Data::ExperienceLevels_Row::kLayout.Path()] = experience.Write();

            // %1% is where the value goes and %% is a percent sign, so a stat_1001 of 30 reads
            // "Area has 30% more monsters".
            f[L"Metadata/map_stat_descriptions.txt"] = Fixtures::Utf16Text(
                L"\"Data/Stats.dat\"\r\n"
                L"description\r\n\t1 stat_1001\r\n\t1\r\n\t\t# \"Area has %1%%% more monsters\"\r\n"
                L"description\r\n\t1 stat_1002\r\n\t1\r\n\t\t# \"Monsters deal %1%%% more damage\"\r\n"
                L"description\r\n\t1 stat_1003\r\n\t1\r\n\t\t# \"Players have %1%%% less regeneration\"\r\n");
            AddHudArt(f);
            f[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
            AddSampleInGameContent(f);
            return f;
        }();
        return files;
    }

    // A type has to be entered in both places: its path in the game's object register and its
    // component text in the test environment that Make loads from. The hero has the Player, Stats
    // and Life components EnterWorld works on; Guide and Gate have no Stats or Life, so SetPools
    // is not for them.
    HudData::HudData(const Data::Testing::DataFiles& files) : w(files)
    {
        Game::GetGameObjectRegister()->Insert(SessionTest::DoodadType, L"");
        w.env.AddType(SessionTest::DoodadType, L"");
        for (const auto& [path, body] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"Metadata/LocalHero",
                  L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\nInventories { }\n"
                  L"Actor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Melee\" }\nPlayer { }"},
                 {L"Metadata/Rock", L"Positioned { object_size = 1 }\nStats { }\nLife { }"},
                 {L"Metadata/Guide", L"Positioned { object_size = 1 }\nNPC { marker_enabled = true }"},
                 {L"Metadata/Gate", L"Positioned { object_size = 1 }\nPortal { }"}})
        {
            Game::GetGameObjectRegister()->Insert(path, L"");
            w.env.AddType(path, body);
        }
    }

    HudFixture::HudFixture(const Data::Testing::DataFiles& files) : HudData(files)
    {
        // The map gets its size before the pathing is built, as the pathing is worked out from the
        // tiles there are at that moment.
        world.GetTileMap().Resize(8, 8);
        world.GetTileMap().BuildPathing();
    }

    // Puts the hooks in place, brings up the resource manager and then the renderer on the test
    // device, sets the style variables and makes the UI root last. The hooks capture this object,
    // so it must not be copied or moved while they are set, and the destructor has to take them
    // out.
    HudScreen::HudScreen()
    {
        UI::Controls::InGame::SetSoundPlayer([this](const std::wstring& path) { sounds.push_back(path); });
        UI::Controls::InGame::SetKeyNameSource([this](int action, std::wstring& name) {
            // An action without an entry gives false and leaves the name as it was, so a test can
            // have unbound keys by not filling keyNames.
            auto it = keyNames.find(action);
            if (it == keyNames.end())
                return false;
            name = it->second;
            return true;
        });
        UI::Controls::InGame::SetTickClock([this] { return ticks; });
        UI::Controls::InGame::SetRequestFlagsSource([this] { return requestFlags; });

        // This hook takes a pointer and hands back the one before it, which is kept so that the
        // destructor can restore it. The other hooks are simply emptied.
        previousClickSounds = UI::Controls::Standard::SetClickSoundPlayer(&clickSounds);
        EXPECT_TRUE(UITest::AddTestFonts());
        // Every test's device loads the sample art anew (a GL screen twice): decoded once a process
        // and read in place.
        Fixtures::KeepDecodedPngs(true);
        auto& manager = Resource::GetDeviceResourceManager();
        manager.OnDeviceCreated(device);
        manager.OnDeviceReset(device);
        UI::Renderer2D& r = UI::Renderer2D::Get();
        // The reference size and scale are set by hand and marked as loaded before the renderer is
        // created, so layouts are worked out from the same numbers in each test.
        r.uiSettingsLoaded = true;
        r.referenceWidth = 2560;
        r.referenceHeight = 1600;
        r.uiScaleFactor = 1.0f;
        // EXPECT and not ASSERT, because ASSERT returns from the function and can't be used in a
        // constructor. A failure is recorded and the set-up goes on.
        EXPECT_EQ(r.OnCreateDevice(device), Platform::kOk);
        EXPECT_EQ(r.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
        // Both font names stand for the one test font family. The variables are in place before
        // the UI root exists, so controls made later find them; the destructor empties the tables.
        UI::Controls::AddStyleString(L"$fontName", L"DejaVu Sans");
        UI::Controls::AddStyleString(L"$fontNameSmallcaps", L"DejaVu Sans");
        UI::Controls::AddStyleNumber(L"$globalFontSizeNormal", 16.0f);
        UI::Controls::AddStyleNumber(L"$globalFontSizeSmall", 14.0f);
        UI::Controls::AddStyleNumber(L"$globalFontSizeLarge", 20.0f);
        UI::Controls::AddStyleColour(L"$numberColour", 0xFFC0A060u);
        UI::Controls::AddStyleColour(L"$globalTextColour", 0xFFE0E0E0u);
        ui = std::make_unique<UI::Controls::UIRoot>();
    }

    HudScreen::~HudScreen()
    {
        // The controls go first, while the renderer, the images and the hooks they may use are
        // still there. The renderer then lets go of the device before the resource manager does,
        // the reverse of the order in the constructor.
        ui.reset();
        UI::Renderer2D& r = UI::Renderer2D::Get();
        r.OnLostDevice();
        r.OnDestroyDevice();
        UI::ImageLibrary::Get().Clear();
        UI::Controls::ClearStyleTables();
        auto& manager = Resource::GetDeviceResourceManager();
        manager.OnDeviceLost();
        manager.OnDeviceDestroyed();
        // Comes after the controls, renderer and image library are cleared, since a resource that
        // one of them still holds would not count as unused.
        UITest::CollectUnusedResources();
        // The player in use is a member of this object, so leaving the pointer in place would have
        // later clicks reach a destroyed object. The same goes for the functions below that
        // captured this.
        UI::Controls::Standard::SetClickSoundPlayer(previousClickSounds);
        UI::Controls::InGame::SetSoundPlayer({});
        UI::Controls::InGame::SetKeyNameSource({});
        UI::Controls::InGame::SetTickClock({});
        UI::Controls::InGame::SetRequestFlagsSource({});
    }

    void HudScreen::DefineImage(const std::wstring& name, std::uint32_t width, std::uint32_t height, const std::wstring& texture)
    {
        // The image is the part of the texture that starts at its top left corner and is width x
        // height in size. The definition lasts until HudScreen's destructor clears the library.
        UI::ImageLibrary::Get().AddDefinition(name, {texture, 0, 0, width, height});
    }

    void HudFixture::AnnounceLife(Game::GameObject& object)
    {
        auto& life = ActorTest::World::LifeOf(object);
        // Marks the life as changed and runs an update of zero seconds, so listeners are told
        // while no time passes for the pools.
        life.SetLifeChanged();
        life.Update(0.0f);
    }

    // The path must be one that HudData entered, or one the test has registered in the same way. A
    // failed construction throws, so callers can use the reference without a check.
    Game::GameObject& HudFixture::Make(const std::wstring& path, Utility::Point cell)
    {
        Game::GameObject* object = world.ConstructGameObject(w.env.Load(path));
        if (object == nullptr)
            throw std::runtime_error("not made");
        object->GetPositioned().PlaceAtCell(0, cell);
        return *object;
    }

    // Takes the session to the InWorld state. The hero has to exist before message 12 is
    // delivered, because the message names the hero by id; its pools and player state are filled
    // first so that it is complete when the session takes it up.
    void HudFixture::EnterWorld(bool town)
    {
        world.SetTown(town);
        Connect();
        hero = &Make(L"Metadata/LocalHero", {50, 50});
        SetPools(*hero, 100, 100, 100, 100);
        ActorTest::World::Revive(*hero);
        GameTest::StreamPair pair;
        GameTest::Bytes b;
        b.u16(0).u8(0).u32(0).u32(1);
        // A fixed-length run of 192 bytes inside the player record, which is 208 bytes in all. The
        // reader takes the fields by position, so a changed length would shift the ones after it.
        b.data.insert(b.data.end(), 192, 0);
        b.u8(0).u32(0);
        pair.Feed(b.data);
        hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        Deliver(Peers::InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        // A failed ASSERT leaves this function only; the test itself runs on unless it checks for
        // fatal failures.
        ASSERT_EQ(session->GetState(), Sessions::InstanceSession::State::InWorld);
        // Drops the requests and events that entering the world caused, so that a test sees just
        // its own.
        Sent();
        events.clear();
    }

    // The row and the support rows are all indices into the granted effect level table. With
    // HudDataFiles, row 0 is fireball at level 1 and support row 13 is the red support. The stat
    // pairs fill an overlay that the skill then owns.
    UI::Controls::InGame::SkillPtr HudFixture::MakeSkill(std::uint16_t id, std::uint32_t row, std::vector<std::pair<int, int>> stats,
                                                         const std::vector<std::uint32_t>& supportRows)
    {
        auto overlay = std::make_unique<Stats::StatOverlay>();
        for (auto [stat, value] : stats)
            overlay->SetStatValue(stat, value);
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        std::vector<Data::RowReference> supports;
        for (std::uint32_t support : supportRows)
            supports.push_back(Data::GetRow(support, table));
        return std::make_shared<Game::Components::ActorSkill>(id, Data::GetRow(row, table), std::move(supports), std::move(overlay), 37, 38, 0, 0);
    }

    // A skill known by the hash of its action name alone, with no table row behind it and no stats
    // set, unlike those from MakeSkill.
    UI::Controls::InGame::SkillPtr HudFixture::MakeAction(std::uint16_t id, const char* actionName)
    {
        return std::make_shared<Game::Components::ActorSkill>(id, Actions::HashName(actionName), std::make_unique<Stats::StatOverlay>(), 0);
    }

    void HudFixture::AnnounceSkills()
    {
        // The change word with bit 4 (the skill change block): none added, one removed, none updated.
        GameTest::StreamPair pair;
        // The first four bytes are the change word 0x10, low byte first. Then come 0 added, 1
        // removed with the id 0xFFFF, and 0 updated, so a change is read although no skill is
        // added or updated.
        pair.Feed({0x10, 0x00, 0x00, 0x00, 0, 1, 0xFF, 0xFF, 0});
        Actor().ReadChanges(*pair.stream);
    }

    // The array type fixes the message at eight ids, written in slot order.
    void HudFixture::SendSkillBar(const std::array<std::uint16_t, 8>& ids)
    {
        Peers::InstanceWriter message(33);
        for (std::uint16_t id : ids)
            message.U16(id);
        Deliver(message);
    }

    void HudFixture::SetPools(Game::GameObject& object, std::int32_t life, std::int32_t lifeMax, std::int32_t mana, std::int32_t manaMax,
                              std::int32_t shield, std::int32_t shieldMax)
    {
        // The maxima go in before the current values, so the pools are read against the new
        // limits. Mind the argument order: this function pairs each value with its maximum, while
        // FeedLife takes life, mana and shield in a row.
        ActorTest::World::SetStat(object, 248, lifeMax);
        ActorTest::World::SetStat(object, 249, manaMax);
        ActorTest::World::SetStat(object, 250, shieldMax);
        ActorTest::FeedLife(object, life, mana, shield);
    }

    std::vector<Peers::InstanceClientMessage> RequestsOf(SessionTest::Harness& harness)
    {
        std::vector<Peers::InstanceClientMessage> out;
        // Messages with id 8 are left out and the rest keep the order they were sent in, so a test
        // can compare the list directly.
        for (auto& message : harness.Sent())
            if (message.id != 8)
                out.push_back(std::move(message));
        return out;
    }

    void HudScreen::BeginDraws()
    {
        ASSERT_EQ(device.BeginScene(), Platform::kOk);
        ASSERT_EQ(UI::Renderer2D::Get().batch.Begin(), Platform::kOk);
        // Cleared after the scene and the batch have started, so that the list holds only draws
        // made from here on.
        device.draws.clear();
    }

    void HudScreen::EndDraws()
    {
        // The batch is ended inside the scene it was begun in, the reverse of BeginDraws. A test
        // looks at the device's draws after this.
        UI::Renderer2D::Get().batch.End();
        ASSERT_EQ(device.EndScene(), Platform::kOk);
    }
}

namespace HudTest
{
    ItemHudData::ItemHudData(const Data::Testing::DataFiles& files) : items(files)
    {
        // Gives these twelve base types a client-side text file that adds a RenderItem component.
        // The files have to be there before the client item kind is registered and the first item
        // is made; a base type added to the tests needs an entry here to be drawn.
        for (const wchar_t* path : {ItemsTest::kFlask, ItemsTest::kSword, ItemsTest::kRing, ItemsTest::kBody, ItemsTest::kGem, ItemsTest::kScroll,
                                    ItemsTest::kBow, ItemsTest::kAxe, ItemsTest::kBuckler, ItemsTest::kWand, ItemsTest::kPlain, ItemsTest::kQuiver})
            items.files.files[std::wstring(path) + L".otc"] = L"version 2\r\nextends \"nothing\"\r\n\r\nRenderItem\r\n{\r\n}\r\n";
        clientKind = std::make_unique<Items::RegisterClientItemKind>();
    }

    ItemHudFixture::ItemHudFixture(const Data::Testing::DataFiles& files) : ItemHudData(files) { Connect(); }

    // Needs a connected session. The session and the caller share the inventory, so items added
    // through the returned pointer are seen by the session too.
    std::shared_ptr<Items::Inventory> ItemHudFixture::AddInventory(std::uint32_t id, std::int32_t type, std::int32_t slot, std::int32_t width,
                                                                   std::int32_t height, bool equipment)
    {
        auto inventory = std::make_shared<Items::Inventory>(type, slot, width, height, false, equipment, false);
        session->GetOwnInventories().AddInventory(id, inventory, false, false);
        return inventory;
    }

    Game::GameObject& ItemHudFixture::AddLocalPlayer()
    {
        // The register file and the type's text are put in place before the object kinds are
        // registered and the type is looked up. The type carries just what a local player needs
        // here: position, stats, life and the player part.
        items.files.files[Game::GameObjectRegister::ResourcePath] = L"";
        items.files.files[L"Metadata/ItemHudHero.ot"] =
            L"version 2\nextends \"nothing\"\nPositioned\n{\n}\nStats\n{\n}\nLife\n{\n}\nPlayer\n{\n}\n";
        objectKind = std::make_unique<Game::RegisterObjectKind>();
        replicated = std::make_unique<Game::ReplicatedComponentFactories>();
        Game::GameObject* player = world.ConstructGameObject(Game::GetObjectType(L"Metadata/ItemHudHero"));
        if (player == nullptr)
            throw std::runtime_error("the local player was not made");
        // Stat 248 is the maximum life, as in SetPools, and is set before the life itself.
        ActorTest::World::SetStat(*player, 248, 100);
        ActorTest::FeedLife(*player, 100, 0, 0);
        // The message makes the session take this object as the local player, so it comes after
        // the object exists. The requests sent in answer are then dropped.
        Deliver(Peers::InstanceWriter(12).U32(player->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        Sent();
        return *player;
    }

    // Places the item on a single cell whatever its base type's size, which suits tests that don't
    // depend on it; PlaceItem uses the real size.
    std::shared_ptr<Items::PlacedItem> ItemHudFixture::Place(Items::Inventory& inventory, std::uint32_t itemId, const wchar_t* type, std::int32_t x,
                                                             std::int32_t y)
    {
        auto placed = std::make_shared<Items::PlacedItem>();
        placed->item = items.Make(type);
        placed->rectangle = {x, y, x + 1, y + 1};
        placed->id = itemId;
        inventory.AddItem(placed);
        return placed;
    }

    std::shared_ptr<Items::PlacedItem> ItemHudFixture::PlaceItem(Items::Inventory& inventory, std::uint32_t itemId, std::unique_ptr<Items::Item> item,
                                                                 std::int32_t x, std::int32_t y)
    {
        auto placed = std::make_shared<Items::PlacedItem>();
        // The size is read before the item is moved into the placed record, since item is null
        // after that and each item would come out 1 x 1. A null item is accepted and takes one
        // cell. A 2 x 3 item at (1, 0) gets the rectangle {1, 0, 3, 3}.
        const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
        const std::int32_t w = base != nullptr ? std::max(1, base->GetType().width) : 1, h = base != nullptr ? std::max(1, base->GetType().height) : 1;
        placed->item = std::move(item);
        placed->rectangle = {x, y, x + w, y + h};
        placed->id = itemId;
        inventory.AddItem(placed);
        return placed;
    }

    // Encodes an item record and reads it back, so the identity arrives the way it does from the
    // network. Identities 1 to 4 are those of AddItemArt; 1 has no picture.
    std::unique_ptr<Items::Item> ItemHudFixture::ReadWithArt(const wchar_t* type, std::uint16_t identity)
    {
        ItemsTest::Bytes record = ItemsTest::ItemHeader(type).raw(ItemsTest::BaseRecord(identity).data);
        // The text is compared, not the pointer. What follows the base part depends on the
        // components of the type, and the reader expects exactly those bytes, so an unlisted type
        // throws instead of giving a record that is read out of step.
        if (type == std::wstring(ItemsTest::kSword))
            record.raw(ItemsTest::Encode(ItemsTest::ModsRecord{}).data).u32(0);
        else if (type == std::wstring(ItemsTest::kFlask))
            record.raw(ItemsTest::Encode(ItemsTest::ModsRecord{}).data).u32(0).u32(21);
        else if (type == std::wstring(ItemsTest::kRing))
            record.raw(ItemsTest::Encode(ItemsTest::ModsRecord{}).data);
        else
            throw std::logic_error("ReadWithArt knows swords, flasks and rings");
        return ItemsTest::ReadItem(record.data);
    }
}
