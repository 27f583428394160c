/*
 * Builds a small, self-consistent game world for item tests: type files as text, data tables as
 * bytes, and item records as they travel in a stream. ItemDataFiles lays its own tables over the
 * sample set, and ItemWorld puts such data in a pack and installs the type files for as long as it
 * lives. The record builders start from a type id and append the fields in reading order, ReadItem
 * and WriteItem turn records into items and back. Tables refer to each other by zero-based row
 * number, so the order in which rows are added is part of the data.
 */
#include "item_test_support.h"

#include "data/all_tables.h"
#include "data/item_type_register.h"
#include "pack/pack_builder.h"
#include "tests/fixtures/data/table_writer.h"

namespace ItemsTest
{
    using Data::Testing::FieldValue;
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;

    namespace
    {
        // Wraps text built at run time or held in a constant for a table field; plain literals are
        // handed to Set as they are.
        FieldValue W(const std::wstring& text) { return FieldValue{text}; }
        // Stat numbers count from 1 and rows from 0, so Stat(381) refers to row 380, the row whose
        // id is stat_381. Pass 1 or more: 0 would wrap round to 0xFFFFFFFF.
        Ref Stat(int index) { return Ref{static_cast<std::uint32_t>(index - 1)}; }

        // The closing brace follows the body directly, so a body must end its last line with its
        // own line break. An empty body gives just the name and a pair of braces, which is enough
        // to name a section without setting anything in it.
        std::wstring Section(const std::wstring& name, const std::wstring& body = L"") { return name + L"\r\n{\r\n" + body + L"}\r\n"; }
        std::wstring TypeFile(const std::wstring& sections) { return L"version 2\r\nextends \"nothing\"\r\n\r\n" + sections; }
        // An empty inventory type leaves the inventory_type line out altogether instead of writing
        // an empty value; the map type is built that way.
        std::wstring ModsSection(const std::wstring& inventoryType)
        {
            std::wstring body = L"\tstat_description_list = \"" + std::wstring(kStatDescriptions) + L"\"\r\n";
            body += L"\tenable_rarity = \"Normal\"\r\n\tenable_rarity = \"Magic\"\r\n\tenable_rarity = \"Rare\"\r\n\tenable_rarity = \"Unique\"\r\n";
            if (!inventoryType.empty())
                body += L"\tinventory_type = \"" + inventoryType + L"\"\r\n";
            return Section(L"Mods", body);
        }
        // The extra text lands inside the Weapon section, after the weapon class, so it must
        // consist of whole lines with their line breaks. The weapons share all other sections, and
        // SwordRecord writes its mods and quality in the order in which those sections stand here.
        std::wstring WeaponFile(const std::wstring& weaponClass, const std::wstring& extra = L"")
        {
            return TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"weapon") + Section(L"Quality") +
                            Section(L"AttributeRequirements") + Section(L"Weapon", L"\tweapon_class = \"" + weaponClass + L"\"\r\n" + extra));
        }

        // Stat descriptions of the stats the fixture's mods and gems roll.
        std::wstring StatDescriptionsText()
        {
            // Stats 72, 122, 370 and 405 are rolled by mods below but have no entry here. For
            // stat_10 the first range starts at 1 and the second ends at -1: a value of 5 takes
            // the line with the plus sign, -5 the line without it, and 0 falls in neither range.
            return L"\"Data/Stats.dat\"\r\n"
                   L"description\r\n\t1 stat_10\r\n\t2\r\n\t\t1|# \"+%1% to maximum Life\"\r\n\t\t#|-1 \"%1% to maximum Life\"\r\n"
                   L"description\r\n\t1 stat_11\r\n\t1\r\n\t\t# \"%1%%% increased Damage\"\r\n"
                   L"description\r\n\t1 stat_119\r\n\t1\r\n\t\t# \"%1%%% increased Armour\"\r\n"
                   L"description\r\n\t1 stat_28\r\n\t1\r\n\t\t# \"%1%%% increased Physical Damage\"\r\n"
                   L"description\r\n\t1 stat_14\r\n\t1\r\n\t\t# \"%1%%% increased Life Recovered\"\r\n"
                   L"description\r\n\t1 stat_381\r\n\t1\r\n\t\t# \"%1%%% increased Evasion during Flask effect\"\r\n";
        }
    }

    // Every key is the type's path with ".ot" added, while the tables and TypeId use the path
    // without it. The sword variant has no file of its own; its table row names the sword as its
    // parent. The effect items have no file either.
    std::map<std::wstring, std::wstring> ItemTypeFiles()
    {
        std::map<std::wstring, std::wstring> files;
        auto ot = [&](const wchar_t* path, std::wstring text) { files[std::wstring(path) + L".ot"] = std::move(text); };
        // A type with no sections at all: the file holds just the version and extends lines.
        ot(kPlain, TypeFile(L""));
        // Quality comes before Sockets here, and BodyRecord writes the two in that same order.
        // Keep them in step when a section that has data in the record is added or moved.
        ot(kBody, TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"bodyarmour") + Section(L"Quality", L"\tmax_quality = 20\r\n") +
                           Section(L"Sockets", L"\tsocket_info = \"0:10:20 1:30:20\"\r\n") + Section(L"AttributeRequirements") + Section(L"Armour")));
        ot(kSword, WeaponFile(L"OneHandSword"));
        ot(kBow, WeaponFile(L"Bow"));
        ot(kWand, WeaponFile(L"Wand"));
        ot(kAxe, WeaponFile(L"TwoHandAxe"));
        ot(kQuiver, TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"offhand")));
        ot(kFlask, TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"flask") + Section(L"Quality") + Section(L"Charges") +
                            Section(L"Flask")));
        ot(kScroll, TypeFile(Section(L"Base") + Section(L"Stack") + Section(L"Usable")));
        // SkillGem stands before Quality, unlike the equipment types where Quality follows Mods;
        // GemRecord accordingly writes experience and flags ahead of the quality.
        ot(kGem, TypeFile(Section(L"Base") + Section(L"SkillGem") + Section(L"Quality")));
        ot(L"Metadata/Items/Gems/Cleave", TypeFile(Section(L"Base") + Section(L"SkillGem") + Section(L"Quality")));
        ot(kKey, TypeFile(Section(L"Base", L"\tdescription_text = \"Opens a door.\"\r\n") + Section(L"Quest", L"\tgrant_flag = \"AshfallVigil_Done\"\r\n")));
        ot(kMap, TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"") + Section(L"Quality") + Section(L"Map")));
        ot(kBuckler, TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"offhand") + Section(L"Quality") +
                              Section(L"AttributeRequirements") + Section(L"Armour") + Section(L"Shield")));
        ot(kRing, TypeFile(Section(L"Base") + Section(L"LocalStats") + ModsSection(L"ring")));
        ot(kNameless, TypeFile(Section(L"Base")));
        return files;
    }

    // The set is built on the first call and kept for the whole run, since writing all the tables
    // again for each test would be repeated work. It is returned by value, so a test may replace
    // or drop tables in its copy without changing what the next test gets.
    Data::Testing::DataFiles ItemDataFiles()
    {
        static const Data::Testing::DataFiles cached = [] {
            Data::Testing::DataFiles f = Data::Testing::SampleDataFiles();
            // Storing under the layout's path replaces a sample table of the same path as a whole,
            // rows included. Sample tables that are not written here stay as they were.
            auto put = [&](TableWriter& writer) { f[writer.Layout().Path()] = writer.Write(); };
            {
                TableWriter t(Data::Stats_Row::kLayout);
                // Rows must run from stat_1 without a gap, because Stat() finds a row by
                // subtracting 1. The loop ends at stat_1242 in row 1241. Stats 10, 11 and 12 are
                // the ones marked as not local.
                for (int stat = 1; stat < 1243; ++stat)
                    t.AddRow().Set(L"Id", W(L"stat_" + std::to_wstring(stat))).Set(L"IsLocal", stat != 10 && stat != 11 && stat != 12);
                put(t);
            }
            {
                TableWriter t(Data::BuffDefinitions_Row::kLayout);
                // Row 0 is the one the Buffed mod refers to. The flask buffs after it carry stats
                // that mods roll too: 381 for Reflexes, 405 for Deathless and 11 for Fury, so
                // changing a stat number here means changing it there.
                t.AddRow().Set(L"Id", L"frenzy").Set(L"Name", L"Frenzy").Set(L"Stats", List{Ref{0}});
                t.AddRow().Set(L"Id", L"flask_bonus_evasion").Set(L"Stats", List{Stat(381)});
                t.AddRow().Set(L"Id", L"flask_bonus_prevents_death").Set(L"Stats", List{Stat(405)});
                t.AddRow().Set(L"Id", L"flask_utility").Set(L"Stats", List{Stat(11)});
                put(t);
            }
            {
                TableWriter t(Data::FlavourText_Row::kLayout);
                t.AddRow().Set(L"Id", L"Old").Set(L"Number", 7).Set(L"Text", L"Old words");
                t.AddRow().Set(L"Id", L"Older").Set(L"Number", 8).Set(L"Text", L"Older words");
                put(t);
            }
            {
                TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
                // Numbers start at 1 and rows at 0, so Ref{1} means Look2 with number 2, not
                // Look1.
                for (unsigned i = 1; i <= 4; ++i)
                    t.AddRow().Set(L"Id", W(L"Look" + std::to_wstring(i))).Set(L"AnimatedObject", W(L"Art/Items/Look" + std::to_wstring(i) + L".ao"))
                        .Set(L"Number", i);
                put(t);
            }
            {
                TableWriter t(Data::ItemVisualEffect_Row::kLayout);
                // Glow is row 0 with number 3 and Spark is row 1 with number 4, so a row number
                // taken for a key matches neither.
                t.AddRow().Set(L"Id", L"Glow").Set(L"Number", 3);
                t.AddRow().Set(L"Id", L"Spark").Set(L"Number", 4);
                put(t);
            }
            {
                TableWriter t(Data::Tags_Row::kLayout);
                // The rows are default 0, weapon 1 and armour 2. The body armour's tag list of
                // rows 2 and 0 therefore reads armour, default.
                t.AddRow().Set(L"Id", L"default");
                t.AddRow().Set(L"Id", L"weapon");
                t.AddRow().Set(L"Id", L"armour");
                put(t);
            }
            {
                TableWriter t(Data::Mods_Row::kLayout);
                // The stats fill the columns Stat1, Stat2 and so on in the order given: Durable
                // puts stat 122 in Stat1 and 370 in Stat2. The row is handed back so that a caller
                // can set further columns, as the Buffed mod does with its buff.
                auto mod = [&](const wchar_t* id, unsigned key, const wchar_t* name, int generation, std::initializer_list<int> stats) {
                    auto row = t.AddRow();
                    row.Set(L"Id", id).Set(L"Number", key).Set(L"Name", name).Set(L"GenerationType", generation);
                    int i = 1;
                    for (int stat : stats)
                        row.Set(L"Stat" + std::to_wstring(i++), FieldValue{Stat(stat)});
                    return row;
                };
                // Generation 3 is used for the implicit mod; below, the keys named as prefixes
                // have generation 1 and those named as suffixes have 2.
                mod(L"ImplicitLife", ImplicitLife, L"", 3, {10});
                mod(L"Sturdy", SturdyPrefix, L"Sturdy", 1, {119});
                mod(L"Heavy", HeavyPrefix, L"Heavy", 1, {28});
                mod(L"Whale", WhaleSuffix, L"of the Whale", 2, {10});
                mod(L"Skill", SkillSuffix, L"of Skill", 2, {72});
                mod(L"Buffed", BuffMod, L"Buffed", 1, {10}).Set(L"Buff", Ref{0});
                mod(L"Bubbling", BubblingPrefix, L"Bubbling", 1, {14});
                mod(L"Reflexes", ReflexesSuffix, L"of Reflexes", 2, {381});
                mod(L"Fury", FurySuffix, L"of Fury", 2, {11});
                mod(L"Durable", DurablePrefix, L"Durable", 1, {122, 370});
                mod(L"Deathless", DeathlessSuffix, L"of Life", 2, {405});
                mod(L"Evasive", EvasivePrefix, L"Evasive", 1, {122});
                put(t);
            }
            {
                TableWriter t(Data::Words_Row::kLayout);
                t.AddRow().Set(L"Key", 1).Set(L"Text", L"Doom").Set(L"Number", 7u);
                // The leading space belongs to the word: "Doom" and " Bane" joined with nothing
                // between them read "Doom Bane".
                t.AddRow().Set(L"Key", 2).Set(L"Text", L" Bane").Set(L"Number", 8u);
                put(t);
            }
            {
                TableWriter t(Data::BaseItemTypes_Row::kLayout);
                // Row order matters, because other tables name a base by its row: 2 is the sword,
                // 8 the flask, 9 the scroll, 10 the Fireball gem, 13 the buckler and 15 the Cleave
                // gem. Add new bases at the end, or every later reference shifts. For rows 0 to 15
                // the numeric key is 5000 plus the row.
                auto base = [&](const std::wstring& path, int itemClass, int width, int height, const std::wstring& name, unsigned key, int level = 1) {
                    return t.AddRow().Set(L"Id", W(path)).Set(L"ItemClass", itemClass).Set(L"Width", width).Set(L"Height", height).Set(L"Name", W(name))
                        .Set(L"BaseLevel", level).Set(L"NumericKey", key).Set(L"VisualIdentity", Ref{0}).Set(L"WorldObjectSize", 2);
                };
                base(kPlain, 1, 1, 1, L"Plain Thing", 5000);
                // Sold for 3 scrolls; the magic price names two items but only one quantity.
                base(kBody, 7, 2, 3, L"Plate Vest", 5001, 5).Set(L"Tags", List{Ref{2}, Ref{0}})
                    .Set(L"SelfReferences72", List{Ref{9}}).Set(L"Unknown80", List{std::int64_t{3}})
                    .Set(L"SelfReferences88", List{Ref{9}, Ref{9}}).Set(L"Unknown96", List{std::int64_t{5}});
                base(kSword, 5, 1, 3, L"Rusted Sword", 5002);
                // The variant inherits from the sword but has its own key, 5003, and its own rows
                // for requirements and weapon values, so the two can be told apart by their
                // numbers.
                base(kSwordVirtual, 5, 1, 3, L"Rusted Sword Variant", 5003).Set(L"InheritsFrom", W(kSword));
                base(kBow, 14, 2, 3, L"Crude Bow", 5004);
                base(kWand, 6, 1, 3, L"Driftwood Wand", 5005);
                base(kAxe, 9, 2, 4, L"Stone Axe", 5006);
                base(kQuiver, 21, 2, 3, L"Rugged Quiver", 5007);
                // Drinking it sounds: its own sound is the sample "Clink".
                base(kFlask, 3, 1, 2, L"Small Life Flask", 5008).Set(L"Sound", Ref{0});
                base(kScroll, 4, 1, 1, L"Scroll of Wisdom", 5009);
                base(kGem, 18, 1, 1, L"Fireball", 5010);
                base(kKey, 20, 1, 1, L"Rusty Key", 5011);
                base(kMap, 24, 1, 1, L"Crypt Map", 5012);
                base(kBuckler, 8, 2, 2, L"Goathide Buckler", 5013);
                base(kRing, 10, 1, 1, L"Iron Ring", 5014);
                base(L"Metadata/Items/Gems/Cleave", 18, 1, 1, L"Cleave", 5015);
                // Rows 16-23: the items of itemised visual effects, keys 9000-9007.
                for (unsigned i = 0; i < 8; ++i)
                    base(L"Metadata/Items/Effects/E" + std::to_wstring(i), 30, 1, 1, L"Effect " + std::to_wstring(i), 9000 + i);
                // Row 24: a base without a name.
                base(kNameless, 1, 1, 1, L"", 5016);
                // Row 25: the item of an effect kept to rings, key 9008.
                base(L"Metadata/Items/Effects/E8", 30, 1, 1, L"Effect 8", 9008);
                put(t);
            }
            {
                // The bits follow from the columns filled: VisualIdentity is 1, VisualIdentity2 is
                // 2, VisualEffect is 4 and Stat is 8. E0 fills the first and the third, which
                // gives 1+4. Rows 16 to 23 of the base table are E0 to E7, so Ref{16} is E0.
                TableWriter t(Data::ItemisedVisualEffect_Row::kLayout);
                // Channels: E0 bits 1+4, E1 bit 1, E2 bits 1+4, E3 bit 2, E4 bit 8, E5 none, E6 bit 4, E7 bit 2.
                t.AddRow().Set(L"BaseItemType", Ref{16}).Set(L"VisualIdentity", Ref{1}).Set(L"VisualEffect", Ref{0});
                t.AddRow().Set(L"BaseItemType", Ref{17}).Set(L"VisualIdentity", Ref{2});
                t.AddRow().Set(L"BaseItemType", Ref{18}).Set(L"VisualIdentity", Ref{3}).Set(L"VisualEffect", Ref{1});
                t.AddRow().Set(L"BaseItemType", Ref{19}).Set(L"VisualIdentity2", Ref{1});
                t.AddRow().Set(L"BaseItemType", Ref{20}).Set(L"Stat", Stat(11));
                // A row that names its item and nothing else, so the item is known to the table
                // yet has no channel.
                t.AddRow().Set(L"BaseItemType", Ref{21});
                t.AddRow().Set(L"BaseItemType", Ref{22}).Set(L"VisualEffect", Ref{1});
                t.AddRow().Set(L"BaseItemType", Ref{23}).Set(L"VisualIdentity2", Ref{2});
                // E8: E0's channels, but only for rings (row 14).
                t.AddRow().Set(L"BaseItemType", Ref{25}).Set(L"VisualIdentity", Ref{1}).Set(L"VisualEffect", Ref{0}).Set(L"BaseItemType52", Ref{14});
                put(t);
            }
            {
                TableWriter t(Data::SkillGems_Row::kLayout);
                // The gem's base row and its granted effect are separate numbers: Fireball is base
                // row 10 with effect row 0, Cleave is base row 15 with effect row 1. The
                // experience table refers to the former, the per-level table to the latter.
                t.AddRow().Set(L"BaseItemType", Ref{10}).Set(L"GrantedEffect", Ref{0}).Set(L"StrengthWeighting", 100)
                    .Set(L"Tags", List{Ref{0}, Ref{1}, Ref{2}});
                t.AddRow().Set(L"BaseItemType", Ref{15}).Set(L"GrantedEffect", Ref{1}).Set(L"StrengthWeighting", 100).Set(L"Tags", List{Ref{0}});
                put(t);
            }
            {
                TableWriter t(Data::ItemExperiencePerLevel_Row::kLayout);
                // Indexed by level minus 1, so level 3 has 300. Level 1 has 0, which places a gem
                // without experience at its first level. The experience stops at level 4, although
                // the effect below has rows up to level 5.
                const int fireball[] = {0, 100, 300, 600};
                for (int level = 1; level <= 4; ++level)
                    t.AddRow().Set(L"BaseItemType", Ref{10}).Set(L"Level", level).Set(L"Experience", fireball[level - 1]);
                const int cleave[] = {0, 4000, 8000};
                for (int level = 1; level <= 3; ++level)
                    t.AddRow().Set(L"BaseItemType", Ref{15}).Set(L"Level", level).Set(L"Experience", cleave[level - 1]);
                put(t);
            }
            {
                TableWriter t(Data::GrantedEffectsPerLevel_Row::kLayout);
                // Values grow with the level so that each row can be recognised: level 3 has a
                // stat value of 30, a level requirement of 7 and a mana cost of 8.
                for (int level = 1; level <= 5; ++level)
                    t.AddRow().Set(L"GrantedEffect", Ref{0}).Set(L"Level", level).Set(L"Stats", List{Stat(10)}).Set(L"StatValue0", level * 10)
                        .Set(L"ActiveSkill", Ref{0}).Set(L"DefaultMonsterStatsIndex", 19).Set(L"ManaCostMultiplier", 100)
                        .Set(L"LevelRequirement", level * 2 + 1).Set(L"AttributeLevel", 10).Set(L"QualityStats", List{Stat(11)})
                        .Set(L"QualityValues", List{std::int64_t{50}}).Set(L"CriticalStrikeChance", 600u).Set(L"ManaCost", 5 + level)
                        .Set(L"DamageEffectiveness", 20);
                // Cleave leaves the active skill, the quality stats and the mana cost unset,
                // unlike Fireball. Its level 2 has a stat value of 2 and a level requirement of 8.
                for (int level = 1; level <= 3; ++level)
                    t.AddRow().Set(L"GrantedEffect", Ref{1}).Set(L"Level", level).Set(L"Stats", List{Stat(11)}).Set(L"StatValue0", level)
                        .Set(L"DefaultMonsterStatsIndex", 19).Set(L"ManaCostMultiplier", 150).Set(L"LevelRequirement", 4 * level)
                        .Set(L"AttributeLevel", 10);
                put(t);
            }
            {
                TableWriter t(Data::ComponentArmour_Row::kLayout);
                // The component tables are keyed by the type's path, whereas the weapon, shield,
                // flask, currency and map tables further down name the base by its row.
                t.AddRow().Set(L"Id", W(kBody)).Set(L"Armour", 50).Set(L"EvasionRating", 100);
                t.AddRow().Set(L"Id", W(kBuckler)).Set(L"Armour", 10);
                put(t);
            }
            {
                TableWriter t(Data::ComponentAttributeRequirements_Row::kLayout);
                t.AddRow().Set(L"Id", W(kBody)).Set(L"Strength", 33);
                t.AddRow().Set(L"Id", W(kSword)).Set(L"Strength", 8).Set(L"Dexterity", 8);
                // The variant asks for 9 strength and sets no dexterity, where its parent asks for
                // 8 of both, so the result shows which of the two rows was used.
                t.AddRow().Set(L"Id", W(kSwordVirtual)).Set(L"Strength", 9);
                put(t);
            }
            {
                TableWriter t(Data::ComponentCharges_Row::kLayout);
                // A full flask of 21 charges lasts for three uses at 7 each.
                t.AddRow().Set(L"Id", W(kFlask)).Set(L"MaxCharges", 21).Set(L"ChargesPerUse", 7);
                put(t);
            }
            {
                TableWriter t(Data::WeaponTypes_Row::kLayout);
                // Base row 2 is the sword and row 3 its variant. The damage and speed differ
                // between them, the critical chance does not, and Value28 is set for the sword
                // alone.
                t.AddRow().Set(L"BaseItemType", Ref{2}).Set(L"MinimumDamage", 6).Set(L"MaximumDamage", 10).Set(L"Speed", 800)
                    .Set(L"CriticalChance", 500).Set(L"Value28", 11);
                t.AddRow().Set(L"BaseItemType", Ref{3}).Set(L"MinimumDamage", 7).Set(L"MaximumDamage", 13).Set(L"Speed", 700)
                    .Set(L"CriticalChance", 500);
                put(t);
            }
            {
                TableWriter t(Data::ShieldTypes_Row::kLayout);
                t.AddRow().Set(L"BaseItemType", Ref{13}).Set(L"BlockPercentage", 20);
                put(t);
            }
            {
                TableWriter t(Data::Flasks_Row::kLayout);
                // The time is in tenths of a second, so 60 means that 100 life and 40 mana are
                // recovered over 6 seconds.
                t.AddRow().Set(L"BaseItemType", Ref{8}).Set(L"LifeToRecover", 100).Set(L"ManaToRecover", 40).Set(L"RecoveryDeciseconds", 60);
                put(t);
            }
            {
                TableWriter t(Data::CurrencyItems_Row::kLayout);
                t.AddRow().Set(L"BaseItemType", Ref{9}).Set(L"MaxStackSize", 40).Set(L"UseType", 2).Set(L"Action", L"identify")
                    .Set(L"Description", L"Right click to identify an item.").Set(L"ExtraText", L"Identifies an item");
                put(t);
            }
            {
                TableWriter t(Data::Maps_Row::kLayout);
                t.AddRow().Set(L"BaseItemType", Ref{12}).Set(L"Area", Ref{0}).Set(L"UniqueArea", Ref{1});
                put(t);
            }
            // The same descriptions go in under all three paths, so a stat reads alike whichever
            // of them is consulted. These are text files and bypass the table writer, so they are
            // encoded as UTF-16 here.
            for (const wchar_t* path : {kStatDescriptions, L"Metadata/stat_descriptions.txt", L"Metadata/gem_stat_descriptions.txt"})
                f[path] = Fixtures::Utf16Text(StatDescriptionsText());
            // The filter file names a description file for the default case and a different one
            // for the fireball skill, both with an empty block.
            f[L"Metadata/skillpopup_stat_filters.txt"] =
                Fixtures::Utf16Text(L"default \"Metadata/stat_descriptions.txt\" { }\r\nfireball \"Metadata/item_stat_descriptions.txt\" { }\r\n");
            return f;
        }();
        return cached;
    }

    // The pack is built first, then the type files are made available, and the item kind is
    // registered last. SetMetadataFiles receives the address of a member, so the world must stay
    // where it is while it is in use. Keep one world alive at a time, since a second would replace
    // the first one's files.
    ItemWorld::ItemWorld(const Data::Testing::DataFiles& data) : pack_(data)
    {
        files.files = ItemTypeFiles();
        Game::SetMetadataFiles(&files);
        kind_ = std::make_unique<Items::RegisterItemKind>();
    }

    // The item kind goes first, while the type files are still installed. Left to the member's own
    // destructor, it would go after the pointer had been cleared. The pointer must be cleared here
    // because the files it refers to are destroyed with this object.
    ItemWorld::~ItemWorld()
    {
        kind_.reset();
        Game::SetMetadataFiles(nullptr);
    }

    // Makes an item straight from its type without reading a record, so no mods, quality or stack
    // come from a stream.
    std::unique_ptr<Items::Item> ItemWorld::Make(const wchar_t* path) { return std::make_unique<Items::Item>(Items::GetItemType(path)); }

    // The id is computed from the path, not looked up, so it can be had for any path, even one
    // with no type file.
    std::uint32_t TypeId(const wchar_t* path) { return Items::ItemTypeRegister::PathHash(path); }

    // Opens every record built below. The type id has to come first, since it is what tells the
    // types apart and so what the rest of the record holds.
    Bytes ItemHeader(const wchar_t* path, std::uint8_t flags) { return Bytes{}.u32(TypeId(path)).u8(flags); }

    // The count precedes the effect keys and is cast to 8 bits, so pass at most 255 effects. With
    // none, the record ends in a count of 0.
    Bytes BaseRecord(std::uint16_t identity, std::uint16_t flavour, std::vector<std::uint32_t> effects)
    {
        Bytes b;
        b.u16(identity).u16(flavour).u8(static_cast<std::uint8_t>(effects.size()));
        for (std::uint32_t key : effects)
            b.u32(key);
        return b;
    }

    // The identified field decides the length of the record. Implicit mods are written either way,
    // but words and explicit mods follow only when it is not 0; for an unidentified item they are
    // left out along with their counts, even if the struct holds some.
    Bytes Encode(const ModsRecord& m)
    {
        Bytes b;
        b.u32(m.itemLevel).u32(m.requiredLevel).u32(m.ignored).u32(m.mirrored).u8(m.rarity).u32(m.identified);
        b.u32(static_cast<std::uint32_t>(m.implicits.size()));
        for (const auto& [key, values] : m.implicits)
            b.mod(key, values);
        if (m.identified != 0)
        {
            // The number of words is cast to 8 bits, while both mod counts are cast to 32. Mixing
            // up the widths would shift everything that follows.
            b.u8(static_cast<std::uint8_t>(m.words.size()));
            for (std::uint32_t word : m.words)
                b.u32(word);
            b.u32(static_cast<std::uint32_t>(m.explicits.size()));
            for (const auto& [key, values] : m.explicits)
                b.mod(key, values);
        }
        return b;
    }

    // Having no sockets still takes up three zero fields in the record. BodyRecord appends what it
    // is given as it stands, so an empty Bytes would omit these fields instead of writing zeros.
    Bytes NoSockets() { return Bytes{}.u8(0).u32(0).u32(0); }

    // Follows the sections of the body armour's type file: base, mods, quality, sockets.
    // LocalStats, AttributeRequirements and Armour add nothing here; the numbers for the last two
    // are in the component tables.
    Bytes BodyRecord(const ModsRecord& mods, std::uint32_t quality, const Bytes& sockets)
    {
        return ItemHeader(kBody).raw(BaseRecord().data).raw(Encode(mods).data).u32(quality).raw(sockets.data);
    }

    // The same as the body record up to the quality, where it ends, as weapons have no Sockets
    // section in these type files.
    Bytes SwordRecord(const ModsRecord& mods, std::uint32_t quality)
    {
        return ItemHeader(kSword).raw(BaseRecord().data).raw(Encode(mods).data).u32(quality);
    }

    // Gems have no Mods section, so the experience follows the base part directly.
    Bytes GemRecord(std::uint32_t experience, std::uint8_t flags, std::uint32_t quality)
    {
        return ItemHeader(kGem).raw(BaseRecord().data).u32(experience).u8(flags).u32(quality);
    }

    // The charges come after the quality, as Charges follows Quality in the type file. The Flask
    // section adds no field of its own.
    Bytes FlaskRecord(const ModsRecord& mods, std::uint32_t quality, std::uint32_t charges)
    {
        return ItemHeader(kFlask).raw(BaseRecord().data).raw(Encode(mods).data).u32(quality).u32(charges);
    }

    Bytes ScrollRecord(std::uint32_t stack) { return ItemHeader(kScroll).raw(BaseRecord().data).u32(stack); }

    // Feeds the whole record to a fresh stream and reads one item from it. The consumed pointer
    // may be null when the caller does not need the count. Comparing the count with the size of
    // the record shows whether any bytes were left over.
    std::unique_ptr<Items::Item> ReadItem(const std::vector<std::uint8_t>& bytes, std::size_t* consumed)
    {
        Fixtures::StreamPair pair;
        pair.Feed(bytes);
        std::unique_ptr<Items::Item> item = Items::Item::Deserialise(*pair.stream);
        // An underflow is reported as 0, so a record cut short cannot pass for one that was read
        // to its end. The count is taken here because the stream is gone once the function
        // returns.
        if (consumed != nullptr)
            *consumed = pair.stream->IsUnderflow() ? 0 : pair.stream->ConsumedOfMessage();
        return item;
    }

    // The stream pair is new for each call, so the bytes returned belong to this item alone and
    // can be compared with a record from the builders above.
    std::vector<std::uint8_t> WriteItem(const Items::Item& item)
    {
        Fixtures::StreamPair pair;
        item.Serialise(*pair.stream);
        return pair.Sent();
    }
}
