// Every table's layout against the row layouts it must read, and every table loaded from the
// shared sample pack through the resource cache.

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utility/byte_order.h"
#include "data/all_tables.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "tests/fixtures/data/sample_data.h"

namespace
{
    // Offset:kind of every field, as the row layouts give them. s string, b bool, i int32, u uint32,
    // oN N opaque bytes, S self reference, r:X reference to X, l:K list of K, 8i eight int32.
    struct Expected
    {
        // Name without folder or extension; the layout's path and row type name are both derived
        // from it.
        const wchar_t* table;
        // Fields in offset order, separated by single spaces, in the same form that Describe
        // produces, except for the "8i" shorthand that Expand resolves.
        const char* fields;
    };
    // Rows are packed without padding, so an int32 may sit at an odd offset, as at 7 in Stats.
    // Offsets follow from the widths: strings and self references take 4 bytes, bools 1,
    // references and lists 8. In ActiveSkills the reference at 57 is thus followed by the bool at
    // 65. Prefixes can be combined: "l:r:Mods" is a list of references to Mods.
    const Expected kExpected[] = {
        {L"ActiveSkills", "0:s 4:s 8:s 12:s 16:s 20:l:o 28:i 32:l:i 40:l:i 48:s 52:s 56:o1 57:r:GrantedEffects 65:b 66:s"},
        {L"BackendErrors", "0:s 4:s"},
        {L"BaseItemTypes", "0:s 4:i 8:i 12:i 16:s 20:s 24:i 28:r:FlavourText 36:l:r:Mods 44:o8 52:i 56:r:SoundEffects 64:r:DropPool 72:l:S 80:l:o 88:l:S 96:l:o 104:l:r:Tags 112:i 116:r:ItemVisualIdentity 124:u"},
        {L"BloodTypes", "0:s 4:s 8:s 12:s 16:s 20:s 24:s 28:s 32:s"},
        {L"BuffDefinitions", "0:s 4:s 8:b 9:b 10:s 14:s 18:l:r:Stats 26:s 30:o1 31:i 35:b 36:o1 37:r:Stats 45:r:Stats 53:o1 54:r:MiscAnimated 62:s 66:o1 67:b 68:i 72:o3"},
        {L"CharacterAudioEvents", "0:s 4:s 8:s 12:s 16:s 20:s 24:s 28:s 32:i 36:i 40:i 44:s"},
        {L"Characters", "0:s 4:s 8:s 12:s 16:i 20:i 24:i 28:i 32:i 36:i 40:s 44:i 48:o12 60:l:r:GrantedEffectsPerLevel 68:s 72:r:BaseItemTypes 80:r:BloodTypes 88:i 92:i 96:i"},
        {L"Chests", "0:s 4:b 5:i 9:s 13:s 17:b 18:b 19:i 23:b 24:b 25:i"},
        {L"ComponentArmour", "0:s 4:i 8:i 12:i 16:i"},
        {L"ComponentAttributeRequirements", "0:s 4:i 8:i 12:i"},
        {L"ComponentCharges", "0:s 4:i 8:i"},
        {L"CurrencyItems", "0:r:BaseItemTypes 8:i 12:i 16:s 20:s 24:r:BaseItemTypes 32:s"},
        {L"DefaultMonsterStats", "0:s 4:i 8:i 12:i 16:i 20:i 24:i 28:i"},
        {L"Difficulties", "0:s 4:o8"},
        {L"DropPool", "0:s 4:o4"},
        {L"Environments", "0:s 4:s 8:l:r:Music 16:s 20:s 24:l:r:Music 32:s"},
        {L"ExperienceLevels", "0:s 4:i 8:u"},
        {L"Flasks", "0:r:BaseItemTypes 8:s 12:o4 16:i 20:i 24:i 28:r:BuffDefinitions 36:l:i"},
        {L"FlavourText", "0:s 4:i 8:s"},
        {L"GameConstants", "0:s 4:i"},
        {L"GemTags", "0:s 4:s"},
        {L"GrantedEffects", "0:s 4:b 5:o4 9:s 13:s 17:i 21:o4 25:s"},
        {L"GrantedEffectsPerLevel", "0:r:GrantedEffects 8:i 12:l:r:Stats 20:8i 52:r:ActiveSkills 60:i 64:i 68:i 72:i 76:l:r:Stats 84:l:i 92:u 96:i 100:i 104:i 108:i 112:o4 116:l:r:Stats"},
        {L"ItemExperiencePerLevel", "0:r:BaseItemTypes 8:i 12:i"},
        {L"ItemVisualEffect", "0:s 4:s 8:s 12:s 16:s 20:s 24:s 28:s 32:i 36:s 40:s 44:s 48:s 52:s"},
        {L"ItemVisualIdentity", "0:s 4:s 8:s 12:r:SoundEffects 20:u 24:s 28:s 32:s 36:s 40:s 44:s 48:s 52:s 56:s 60:s 64:s 68:s 72:s 76:s 80:s"},
        {L"ItemisedVisualEffect", "0:r:BaseItemTypes 8:r:ItemVisualEffect 16:r:ItemVisualIdentity 24:r:ItemVisualIdentity 32:r:Stats 40:u 44:l:o 52:r:BaseItemTypes 60:u8"},
        {L"MapConnections", "0:r:MapPins 8:r:MapPins 16:u 20:s 24:u 28:u 32:u"},
        {L"MapPins", "0:s 4:i 8:i 12:r:WorldAreas 20:l:r:WorldAreas 28:s 32:s 36:l:u 44:u 48:i 52:l:r:WorldAreas 60:l:r:WorldAreas 68:r:WorldAreas 76:r:WorldAreas 84:s"},
        {L"Maps", "0:r:BaseItemTypes 8:r:WorldAreas 16:r:WorldAreas 24:r:BaseItemTypes"},
        {L"MiscAnimated", "0:s 4:s"},
        {L"MiscObjects", "0:s 4:s"},
        // Bytes 136 to 139 are the second word of the reference at 132, which no code reads.
        {L"Mods", "0:s 4:u 8:o40 48:r:Stats 56:r:Stats 64:r:Stats 72:r:Stats 80:o4 84:s 88:i 92:s 96:l:r:Tags 104:o4 108:s 112:r:BuffDefinitions 120:o4 124:l:r:Tags 132:r:GrantedEffectsPerLevel"},
        {L"MonsterTypes", "0:s 4:i 8:i 12:i 16:i 20:i 24:b 25:o4 29:i 33:i 37:o4"},
        {L"MonsterVarieties", "0:s 4:r:MonsterTypes 12:i 16:i 20:i 24:i 28:s 32:s 36:s 40:l:r:Mods 48:o4 52:s 56:s 60:s 64:i 68:i 72:o4 76:i 80:i 84:s 88:i 92:l:r:Tags 100:l:r:Tags 108:o4 112:s 116:o8 124:s 128:o8 136:i 140:i 144:i 148:l:r:GrantedEffects 156:s 160:l:r:Mods 168:s 172:r:BloodTypes 180:s 184:o4 188:i 192:i 196:r:ItemVisualIdentity 204:r:ItemVisualIdentity 212:r:ItemVisualIdentity 220:o8"},
        {L"Music", "0:s 4:s"},
        {L"NPCTalk", "0:r:NPCs 8:i 12:s 16:l:u 24:l:u 32:o4 36:s 40:s 44:o8 52:r:Quest 60:u 64:l:r:Difficulties 72:l:r:NPCTextAudio"},
        {L"NPCTextAudio", "0:s 4:r:Characters 12:s 16:s"},
        {L"NPCs", "0:s 4:s 8:s 12:s 16:o8 24:s 28:l:r:Tags 36:o4 40:l:r:DropPool 48:o4 52:s 56:l:r:BaseItemTypes 64:l:s"},
        {L"PassiveSkills", "0:s 4:s 8:l:r:Stats 16:i 20:i 24:i 28:i 32:i 36:s 40:l:r:Characters 48:b 49:b 50:s 54:b"},
        {L"Pet", "0:s 4:r:BaseItemTypes 12:u"},
        {L"Projectiles", "0:s 4:s 8:s 12:s 16:i 20:s 24:b 25:i 29:b"},
        {L"Quest", "0:s 4:i 8:s 12:o4 16:s"},
        {L"QuestStates", "0:r:Quest 8:i 12:l:i 20:l:i 28:s 32:b 33:s 37:l:r:MapPins 45:u"},
        {L"QuestStaticRewards", "0:i 4:i 8:r:Stats 16:i 20:r:Difficulties"},
        {L"Realms", "0:s 4:s 8:s 12:o1"},
        {L"ShieldTypes", "0:r:BaseItemTypes 8:i"},
        {L"Shrines", "0:s 4:o9 13:r:BuffDefinitions 21:s 25:s 29:s 33:o20"},
        {L"SkillGems", "0:r:BaseItemTypes 8:r:GrantedEffects 16:i 20:i 24:i 28:l:r:GemTags"},
        {L"SoundEffects", "0:s 4:s"},
        {L"Stats", "0:s 4:b 5:b 6:o1 7:i 11:o1 12:s 16:o2 18:b 19:S 23:S 27:o1"},
        {L"Tags", "0:s 4:o4"},
        {L"Topologies", "0:s 4:s 8:o12 20:r:Environments"},
        {L"VoteState", "0:s 4:s"},
        {L"VoteType", "0:s 4:s 8:s 12:s 16:i"},
        {L"WeaponTypes", "0:r:BaseItemTypes 8:i 12:i 16:i 20:i 24:i 28:i 32:i"},
        {L"Words", "0:i 4:s 8:l:r:Tags 16:o4 20:s 24:u"},
        {L"WorldAreas", "0:s 4:s 8:i 12:b 13:b 14:l:S 22:i 26:b 27:o4 31:u 35:l:r:Shrines 43:o8 51:s 55:o8 63:s 67:o4 71:l:r:Topologies 79:S 83:r:Difficulties 91:o16 107:l:r:MonsterVarieties 115:l:r:MonsterVarieties 123:o5"},
    };

    // Gives the letters for one field kind. Width matters for opaque fields alone and target for
    // references alone; the other kinds ignore both.
    std::string Code(Data::FieldKind kind, std::uint32_t width, Data::TableId target)
    {
        using Data::FieldKind;
        switch (kind)
        {
        case FieldKind::String: return "s";
        case FieldKind::Bool: return "b";
        case FieldKind::Int32: return "i";
        case FieldKind::UInt32: return "u";
        case FieldKind::UInt8: return "u8";
        case FieldKind::SelfReference: return "S";
        case FieldKind::Opaque: return "o" + std::to_string(width);
        case FieldKind::Reference:
        {
            // The name is copied character by character from wide to narrow, which is enough for
            // plain ASCII table names.
            const auto name = Data::TableName(target);
            return "r:" + std::string(name.begin(), name.end());
        }
        // No entry in the expected table contains a question mark, so a kind without a case here
        // shows up as a mismatch. Lists end up here too, because Describe takes them apart first.
        default: return "?";
        }
    }

    // Writes a layout in the notation of the expected table, such as "0:s 4:i", so that two
    // strings can be compared and a failure shows the whole row.
    std::string Describe(const Data::RowLayout& layout)
    {
        std::string out;
        for (const Data::FieldLayout& field : layout.fields)
        {
            if (!out.empty())
                out += ' ';
            out += std::to_string(field.offset) + ":";
            if (field.kind == Data::FieldKind::List)
                out += field.element == Data::FieldKind::Opaque ? "l:o" : "l:" + Code(field.element, field.elementWidth, field.target);
            else
                out += Code(field.kind, field.width, field.target);
        }
        return out;
    }

    // Rebuilds the string with single spaces between fields, as Describe does, so the two can be
    // compared directly.
    std::string Expand(const std::string& fields)
    {
        // "20:8i" stands for eight int32 fields.
        std::istringstream in(fields);
        std::string token, out;
        while (in >> token)
        {
            // The first colon ends the offset. Later ones belong to the kind, so "36:l:r:Mods" is
            // seen as "l:r:Mods" and passes through unchanged.
            const auto colon = token.find(':');
            if (token.substr(colon + 1) == "8i")
            {
                const int base = std::stoi(token.substr(0, colon));
                // Each int32 takes 4 bytes: "20:8i" becomes "20:i 24:i" and so on up to "48:i",
                // and the next field can start at 52.
                for (int i = 0; i < 8; ++i)
                    out += (out.empty() ? "" : " ") + std::to_string(base + 4 * i) + ":i";
                continue;
            }
            out += (out.empty() ? "" : " ") + token;
        }
        return out;
    }

    // Changing a row type or adding a table means changing kExpected as well, otherwise this test
    // fails.
    TEST(AllTablesTest, EveryLayoutMatchesItsFieldTable)
    {
        ASSERT_EQ(Data::AllLayouts().size(), Data::kTableCount);
        // Without this check a table missing from kExpected would go unnoticed, since the loop
        // visits the expected entries and not the layouts.
        ASSERT_EQ(std::size(kExpected), Data::kTableCount);
        for (const Expected& expected : kExpected)
        {
            const Data::RowLayout* layout = Data::FindLayout(expected.table);
            // Stops the test here, as the checks below dereference the layout.
            ASSERT_NE(layout, nullptr) << std::string(expected.table, expected.table + wcslen(expected.table));
            // The actual layout is printed with a failure, which helps to tell which table it was,
            // as the compared strings hold no table name of their own.
            EXPECT_EQ(Describe(*layout), Expand(expected.fields)) << "table " << Describe(*layout);
            EXPECT_EQ(layout->Path(), L"Data/" + std::wstring(expected.table) + L".dat");
            EXPECT_EQ(layout->rowTypeName, std::wstring(expected.table) + L"_Row");
        }
    }

    // A table referenced by several fields is listed once: MonsterVarieties has three references
    // to ItemVisualIdentity and two lists of Mods, yet each appears a single time.
    TEST(AllTablesTest, ReferencedTablesOpenInNameOrderIgnoringCase)
    {
        using Data::TableId;
        EXPECT_THAT(Data::MonsterVarieties_Row::kLayout.ReferencedTables(),
                    testing::ElementsAre(TableId::BloodTypes, TableId::GrantedEffects, TableId::ItemVisualIdentity,
                                         TableId::Mods, TableId::MonsterTypes, TableId::Tags));
        // This is the case that needs the order to ignore case. NPCs comes before NPCTextAudio
        // because s sorts before t, while a plain comparison would put the capital T first.
        EXPECT_THAT(Data::NPCTalk_Row::kLayout.ReferencedTables(),
                    testing::ElementsAre(TableId::Difficulties, TableId::NPCs, TableId::NPCTextAudio, TableId::Quest));
        // WorldAreas also refers to itself, in the list at 14 and the field at 79, and is not in
        // its own result.
        EXPECT_THAT(Data::WorldAreas_Row::kLayout.ReferencedTables(),
                    testing::ElementsAre(TableId::Difficulties, TableId::MonsterVarieties, TableId::Shrines,
                                         TableId::Topologies));
        EXPECT_TRUE(Data::Stats_Row::kLayout.ReferencedTables().empty()) << "self references open nothing";
    }

    // Collects what the resource system reports while a test runs, so that tests can check the
    // number of errors as well as the exceptions they see.
    class SamplePackTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            Resource::SetErrorReportHook([this](const std::exception& e) { reports.push_back(e.what()); });
        }
        // The hook captures this fixture, so it is replaced by an empty one before the fixture is
        // destroyed.
        void TearDown() override { Resource::SetErrorReportHook({}); }
        std::vector<std::string> reports;
    };

    TEST_F(SamplePackTest, EveryTableLoadsFromTheSamplePack)
    {
        const Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        ASSERT_EQ(files.size(), Data::kTableCount);
        // The pack supplies the files, so it has to exist before the first table is opened.
        Data::Testing::DataPack pack(files);
        for (const Data::RowLayout* layout : Data::AllLayouts())
        {
            SCOPED_TRACE(std::string(layout->tableName.begin(), layout->tableName.end()));
            // Tables may already have been loaded by an earlier one that refers to them. Opening
            // them again must still give a valid handle.
            const Data::TableBaseHandle table = Data::OpenTable(layout->table);
            ASSERT_TRUE(table);
            // A table file begins with its row count as a 32-bit little-endian number, so the
            // loaded count is compared with the raw bytes.
            EXPECT_EQ(table->RowCount(), Utility::ReadLE32(files.at(layout->Path()).data()));
            EXPECT_EQ(table->Path(), layout->Path());
        }
        EXPECT_TRUE(reports.empty());
    }

    TEST_F(SamplePackTest, ReferencedTablesLoadFirstAndStayWhileReferenced)
    {
        Data::Testing::DataPack pack;
        Resource::Manager& global = Resource::Manager::GetGlobal();
        // The one table opened by hand in this test; all those looked up below must have come in
        // through its references.
        auto varieties = Data::GetMonsterVarietiesTable();
        // The last two are not referenced by MonsterVarieties itself. Stats comes in through Mods,
        // and SoundEffects through ItemVisualIdentity.
        for (const wchar_t* path : {L"Data/BloodTypes.dat", L"Data/GrantedEffects.dat", L"Data/ItemVisualIdentity.dat",
                                    L"Data/Mods.dat", L"Data/MonsterTypes.dat", L"Data/Tags.dat", L"Data/Stats.dat",
                                    L"Data/SoundEffects.dat"})
        {
            Resource::Resource* table = global.Find(path);
            ASSERT_NE(table, nullptr) << "not loaded: " << std::string(path, path + wcslen(path));
            // The test holds no handle to these tables, so a count above zero comes from the
            // tables that refer to them.
            EXPECT_GT(table->ReferenceCount(), 0);
        }
        const auto& zombie = (*varieties)[0];
        EXPECT_EQ(zombie.MonsterType().Get<Data::MonsterTypes_Row>()->Id(), L"Zombie");
        // Follows references across three tables: the first entry of the row's list at offset 40
        // leads to a Mods row, and that row's buff reference to BuffDefinitions. Each step works
        // only if the table behind it is loaded and linked.
        EXPECT_EQ(zombie.Mods40()[0].Get<Data::Mods_Row>()->Buff().Get<Data::BuffDefinitions_Row>()->Id(), L"frenzy");
        // The same table comes back from the cache without loading again.
        auto again = Data::GetMonsterVarietiesTable();
        // The first handle is still held here, so the cache must return the very same object.
        EXPECT_EQ(again.Get(), varieties.Get());
    }

    TEST_F(SamplePackTest, MissingTableFailsEachTimeWithOneReport)
    {
        auto files = Data::Testing::SampleDataFiles();
        // Mods refers to Tags in two lists, so it cannot load without this file.
        files.erase(L"Data/Tags.dat");
        Data::Testing::DataPack pack(files);
        // The second round shows that a failure is not remembered: the load is tried again, throws
        // again and reports again.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            // Cleared so that the count below belongs to this attempt alone.
            reports.clear();
            EXPECT_THROW(Data::GetModsTable(), File::FileNotFound);
            // The report for Tags, then the one for Mods, which failed because of it.
            EXPECT_EQ(reports.size(), 2u);
            // A table whose references failed must not stay behind in the cache, where a later
            // request would find it half loaded.
            EXPECT_EQ(Resource::Manager::GetGlobal().Find(L"Data/Mods.dat"), nullptr);
        }
    }

    TEST_F(SamplePackTest, MalformedTableInThePackIsReportedAndNotRegistered)
    {
        auto files = Data::Testing::SampleDataFiles();
        // Three bytes are too few even for the 4-byte row count at the start of a file.
        files[L"Data/Stats.dat"] = {1, 0, 0};
        Data::Testing::DataPack pack(files);
        // Caught by hand rather than with EXPECT_THROW, because the name and message of the
        // exception are checked as well.
        try
        {
            Data::GetStatsTable();
            ADD_FAILURE() << "loaded";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), L"Data/Stats.dat");
            EXPECT_EQ(error.Message(), L"Data file too small");
        }
        // One report and not two, as in the Tags case: Stats refers to no table but itself, and no
        // other table was waiting for it here.
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(Resource::Manager::GetGlobal().Find(L"Data/Stats.dat"), nullptr);
    }
}
