/*
 * Writes stat description files into a pack, loads them, and compares the lines they give for
 * chosen stat values, or the message when loading fails. Values makes the stat lookup, Load builds
 * the pack and the set, and Lines collects the text, so most tests are these three in a row. A
 * description names its stats, then a number of variants, each with one range per stat, a format
 * string and optional preformat functions. Other tests cover includes, hand-specific texts,
 * identifiers, the shared cache, the content files in the source tree and paths that are no
 * regular files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "resource/exception.h"
#include "resource/manager.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_descriptions.h"
#include "stats_test_support.h"
#include "tests/fixtures/pack/pack_builder.h"
#include "tests/fixtures/stats/sample_stats_content.h"

using Stats::StatDescriptionSet;

namespace
{
    // Stats not listed read as 0, and a description whose values are all 0 gives no line, so a
    // test needs to name only the stats it wants shown.
    Stats::SortedStatLookup Values(std::initializer_list<std::pair<int, int>> values)
    {
        Stats::SortedStatLookup lookup;
        for (const auto& [stat, value] : values)
            lookup.SetStatValue(stat, value);
        return lookup;
    }

    // Stats are "stat_<index>", except 1 to 3, which carry the sample data's ids.
    class StatDescriptionsTest : public ::testing::Test
    {
    protected:
        // Builds a pack of the tables and the given text files, then reads `path` from it.
        std::unique_ptr<StatDescriptionSet> Load(std::map<std::wstring, std::wstring> files, const std::wstring& path = L"top.txt")
        {
            Data::Testing::DataFiles all =
                StatsTest::StatsDataFiles({}, {{1, L"maximum_life"}, {2, L"fire_resistance"}, {3, L"maximum_mana"}});
            for (const auto& [name, text] : files)
                all[name] = Fixtures::Utf16Text(text);
            // Destroys the old pack before the new one is built, so the two never exist together.
            pack_.reset();
            pack_ = std::make_unique<Data::Testing::DataPack>(all);
            return std::make_unique<StatDescriptionSet>(path, manager_);
        }
        // The message of the Resource::Exception that loading raises, as "name: message".
        std::wstring LoadError(std::map<std::wstring, std::wstring> files)
        {
            try
            {
                // Loads top.txt, the default path, so the files given must include one of that
                // name. Only the message is wanted; the set is thrown away.
                Load(std::move(files));
            }
            catch (const Resource::Exception& error)
            {
                return error.Name() + L": " + error.Message();
            }
            return L"(loaded)";
        }
        std::vector<std::wstring> Lines(const StatDescriptionSet& set, const Stats::StatLookup& values)
        {
            std::vector<std::wstring> lines;
            // AppendText adds to what the vector holds, hence a new one for each call.
            set.AppendText(values, lines);
            return lines;
        }

        Resource::Manager manager_;
        std::unique_ptr<Data::Testing::DataPack> pack_;
    };

    TEST_F(StatDescriptionsTest, SampleFileGivesItsGoldenLines)
    {
        auto set = Load({{Stats::Testing::kSampleStatDescriptionsPath, Stats::Testing::SampleStatDescriptionsText()}},
                        Stats::Testing::kSampleStatDescriptionsPath);
        // The sign can choose the wording: -30 prints as "30% reduced", without its minus, while
        // -5 Life keeps it. 1234 is held in hundredths and prints as 12.34.
        EXPECT_EQ(Lines(*set, Values({{1, 25}, {2, -30}, {3, 1234}})),
                  (std::vector<std::wstring>{L"+25 to maximum Life", L"30% reduced Fire Resistance", L"+12.34 to maximum Mana"}));
        EXPECT_EQ(Lines(*set, Values({{1, -5}, {2, 40}})),
                  (std::vector<std::wstring>{L"-5 to maximum Life", L"+40% to Fire Resistance"}));
        EXPECT_TRUE(Lines(*set, Values({})).empty());
    }

    TEST_F(StatDescriptionsTest, ContentFileIsTheFixtureWritersOutput)
    {
        std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/content/Metadata/stat_descriptions.txt", std::ios::binary);
        ASSERT_TRUE(file) << "run write_stats_content <source>/content";
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Compared byte for byte, so a difference in encoding or line ends fails as well. The
        // content file has to be written anew whenever the sample text changes.
        EXPECT_EQ(bytes, Fixtures::Utf16Text(Stats::Testing::SampleStatDescriptionsText()));
    }

    // The corner map lists an area's modifiers through the sample content's map descriptions.
    TEST_F(StatDescriptionsTest, SampleMapFileDescribesTheMapStats)
    {
        std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/content/Metadata/map_stat_descriptions.txt", std::ios::binary);
        ASSERT_TRUE(file);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The content file refers to stats by id, so these two must be in the table under exactly
        // those names or the load fails.
        Data::Testing::DataFiles all = StatsTest::StatsDataFiles({}, {{4, L"map_monsters_life_+%"}, {5, L"map_monsters_damage_+%"}});
        all[L"Metadata/map_stat_descriptions.txt"] = bytes;
        pack_ = std::make_unique<Data::Testing::DataPack>(all);
        const StatDescriptionSet set(L"Metadata/map_stat_descriptions.txt", manager_);
        EXPECT_EQ(Lines(set, Values({{4, 40}, {5, -15}})),
                  (std::vector<std::wstring>{L"Monsters have 40% increased Life", L"Monsters deal 15% reduced Damage"}));
        EXPECT_TRUE(Lines(set, Values({})).empty());
    }

    TEST_F(StatDescriptionsTest, RangesAndFirstMatchingVariant)
    {
        // A range is a single number, or two bounds with "|" between them, where "#" leaves a side
        // open: "1|#" is 1 and above, "#|-1" is -1 and below, "#" alone is anything. The first
        // variant that fits wins, so 5 gives "five" although "1|#" admits it too, and in the
        // second description "tighter" is never reached.
        auto set = Load({{L"top.txt", L"\"list\"\n"
                                      L"description 1 stat_10 4\n5 \"five\"\n1|# \"one up\"\n#|-1 \"minus\"\n# \"any\"\n"
                                      L"description 1 stat_11 2\n# \"first\"\n3 \"tighter\"\n"}});
        struct Case
        {
            int value;
            const wchar_t* line;
        };
        for (const Case& c : {Case{5, L"five"}, Case{1, L"one up"}, Case{6, L"one up"}, Case{-1, L"minus"}, Case{-9, L"minus"}})
            EXPECT_EQ(Lines(*set, Values({{10, c.value}})), std::vector<std::wstring>{c.line}) << c.value;
        EXPECT_EQ(Lines(*set, Values({{11, 3}})), std::vector<std::wstring>{L"first"});
        // All values 0: no line even though "#" admits 0.
        EXPECT_TRUE(Lines(*set, Values({{12, 1}})).empty());
    }

    TEST_F(StatDescriptionsTest, PreformatFunctions)
    {
        struct Case
        {
            const wchar_t* function;
            int value;
            const wchar_t* text;
        };
        // The expected text shows the arithmetic: 90 per minute is 90 / 60 = 1.5, 15 deciseconds
        // are 1.5 seconds, and -20 as a damage modifier is 100 - 20 = 80. The "_2dp" forms always
        // print two decimals, so 1.5 becomes 1.50 and 1.234 becomes 1.23.
        const Case cases[] = {
            {L"no_function", 7, L"7"},
            {L"negate", 5, L"-5"},
            {L"per_minute_to_per_second", 90, L"1.5"},
            {L"per_minute_to_per_second_2dp", 90, L"1.50"},
            {L"deciseconds_to_seconds", 15, L"1.5"},
            {L"milliseconds_to_seconds", 1500, L"1.5"},
            {L"milliseconds_to_seconds_2dp", 1234, L"1.23"},
            {L"divide_by_one_hundred", 150, L"1.5"},
            {L"divide_by_one_hundred_2dp", 1234, L"12.34"},
            {L"divide_by_one_hundred_and_negate", 150, L"-1.5"},
            {L"multiplicative_damage_modifier", -20, L"80"},
        };
        for (const Case& c : cases)
        {
            // The index after the function name counts from 1, so 2 changes the second stat only.
            // The first must come out as plain 3 in each case.
            auto set = Load({{L"top.txt", std::wstring(L"\"l\" description 2 stat_20 stat_21 1 # # \"[%1%] [%2%]\" ") + c.function + L" 2\n"}});
            EXPECT_EQ(Lines(*set, Values({{20, 3}, {21, c.value}})), std::vector<std::wstring>{L"[3] [" + std::wstring(c.text) + L"]"})
                << c.function;
        }
    }

    TEST_F(StatDescriptionsTest, IncludedDescriptionsAreReplacedWholeAndRemoved)
    {
        // Describing stat_31 again removes the whole included pair, so stat_30 loses its text too
        // although it has a value. The new description is added at the end, after "single".
        auto set = Load({{L"base.txt", L"\"list\" description 2 stat_30 stat_31 1 # # \"pair %1% %2%\"\n"
                                       L"description 1 stat_32 1 # \"single %1%\"\n"
                                       L"description 1 stat_33 1 # \"gone %1%\"\n"},
                         {L"top.txt", L"\"list\" include \"base.txt\"\n"
                                      L"description 1 stat_31 1 # \"new %1%\"\n"
                                      L"no_description stat_33 no_description unknown_stat no_description stat_40\n"}});
        // The pair lost both stats; the replacement went to the end.
        EXPECT_EQ(Lines(*set, Values({{30, 1}, {31, 2}, {32, 3}, {33, 4}})),
                  (std::vector<std::wstring>{L"single 3", L"new 2"}));
        EXPECT_EQ(set->FindByStat(30), nullptr);
        EXPECT_EQ(set->FindByStat(33), nullptr);
        EXPECT_EQ(set->GetDescriptions().size(), 2u);
    }

    TEST_F(StatDescriptionsTest, IncludeDepthAndStatsListChecks)
    {
        // top.txt includes f1 ... f<depth - 1>: the top file and 19 nested levels load, 20 do not.
        auto chain = [](int levels) {
            std::map<std::wstring, std::wstring> files;
            for (int i = 0; i < levels; ++i)
            {
                const std::wstring name = i == 0 ? L"top.txt" : L"f" + std::to_wstring(i) + L".txt";
                std::wstring text = L"\"list\"\n";
                if (i + 1 < levels)
                    text += L"include \"f" + std::to_wstring(i + 1) + L".txt\"\n";
                else
                    text += L"description 1 stat_50 1 # \"deep %1%\"\n";
                files[name] = text;
            }
            return files;
        };
        auto set = Load(chain(20));
        EXPECT_EQ(Lines(*set, Values({{50, 1}})), std::vector<std::wstring>{L"deep 1"});
        EXPECT_EQ(LoadError(chain(21)), L"f20.txt: Stats description include tree is too large");
        // The quoted name at the head of a file must be the same in the file that includes it and
        // the one included. The message names the including file.
        EXPECT_EQ(LoadError({{L"top.txt", L"\"list\" include \"other.txt\""}, {L"other.txt", L"\"another list\""}}),
                  L"top.txt: Included stats description list uses a different stats-list.");
        // Here the message names the file that could not be opened, not the one that asked for it.
        EXPECT_EQ(LoadError({{L"top.txt", L"\"list\" include \"missing.txt\""}}), L"missing.txt: Couldn't open file");
        // "include" without a quoted path does nothing.
        auto lone = Load({{L"top.txt", L"\"list\" include description 1 stat_50 1 # \"x\""}});
        EXPECT_EQ(lone->GetDescriptions().size(), 1u);
    }

    TEST_F(StatDescriptionsTest, ErrorTexts)
    {
        struct Case
        {
            const wchar_t* text;
            const wchar_t* error;
        };
        // Each text is correct up to the point that raises, in the order the parser reads: list
        // name, marker, stat count, stat ids, variant count, ranges, text, functions, hand texts.
        // The odd spellings belong to the messages.
        const Case cases[] = {
            {L"no quote", L"top.txt: Couldn't read stats list filename."},
            {L"\"l\" bogus", L"top.txt: Encountered unknown / unexpected marker: \"bogus\""},
            {L"\"l\" description x", L"top.txt: Couldn't read number of stats in description."},
            {L"\"l\" description 1 no_such_stat", L"top.txt: Stat no_such_stat does not exist in stats list Data/Stats.dat"},
            {L"\"l\" description 1 stat_5", L"top.txt: Couldn't read the number of descriptions."},
            {L"\"l\" description 2 stat_5 stat_6 1 #", L"top.txt: Unexpected end of file while parsing a pattern."},
            {L"\"l\" description 1 stat_5 1 x|3 \"a\"", L"top.txt: Couldn't parse bound value from x"},
            {L"\"l\" description 1 stat_5 1 # text", L"top.txt: Couldn't extract description string"},
            {L"\"l\" description 1 stat_5 1 # \"unclosed", L"top.txt: Couldn't extract description string"},
            {L"\"l\" description 1 stat_5 1 # \"a\" bad_function 1", L"top.txt: Bad function name: bad_function"},
            {L"\"l\" description 1 stat_5 1 # \"a\" negate\n", L"top.txt: Expected stat index after preformat function name"},
            {L"\"l\" description 1 stat_5 1 # \"a\" negate 2",
             L"top.txt: Stat index for preformat function is higher then the number of variables: 2"},
            {L"\"l\" handed_description 1 stat_5 stat_6 nothing", L"top.txt: Hand-specific text seems to be missing"},
            {L"\"l\" handed_description 1 stat_5 stat_6 main text", L"top.txt: Couldn't extract hand-specific text string"},
            {L"\"l\" no_description", L": Couldn't read stat name"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(LoadError({{L"top.txt", c.text}}), c.error) << c.text;
        // The end of this message comes from the formatting library, so only the part before it is
        // compared. rfind with position 0 returns 0 exactly when the string starts with the given
        // text.
        const std::wstring badFormat = LoadError({{L"top.txt", L"\"l\" description 1 stat_5 1 # \"%1\""}});
        EXPECT_EQ(badFormat.rfind(L"top.txt: Bad format string \"%1\" gave error: ", 0), 0u) << badFormat;
    }

    TEST_F(StatDescriptionsTest, HandedDescriptions)
    {
        // hand_text defines a named set of three texts, which the first description uses by name
        // and the second writes out for itself. The stat ids come as main hand, then off hand; %1%
        // is the value of a hand and %2% its text. Each hand picks its own variant, so 3 takes the
        // first and -2 the second.
        auto set = Load({{L"top.txt", L"\"l\" hand_text weapon main==off \"with both\" main \"main hand\" off \"off hand\"\n"
                                      L"handed_description 1 stat_60 stat_61 weapon 2\n1|# \"+%1% %2%\"\n#|-1 \"%1% %2%\"\n"
                                      L"handed_description 1 stat_62 stat_63 main==off \"<unused>\" main \"M\" off \"O\"\n"
                                      L"1 1|# \"%1% %2%\"\n"}});
        // Equal values with a usable shared text: the main text only.
        EXPECT_EQ(Lines(*set, Values({{60, 3}, {61, 3}})), std::vector<std::wstring>{L"+3 with both"});
        // Different values, both matched: "main | off".
        EXPECT_EQ(Lines(*set, Values({{60, 3}, {61, -2}})), std::vector<std::wstring>{L"+3 main hand | -2 off hand"});
        // "<unused>" shared text: equal values render each hand.
        EXPECT_EQ(Lines(*set, Values({{62, 4}, {63, 4}})), std::vector<std::wstring>{L"4 M | 4 O"});
        // Only the main hand matches a variant: no line at all.
        EXPECT_TRUE(Lines(*set, Values({{62, 4}, {63, -4}})).empty());
        // Every preformat function applies to either hand, those past milliseconds_to_seconds too.
        auto scaled = Load({{L"top.txt", L"\"l\" handed_description 1 stat_64 stat_65 main \"M\" off \"O\" main==off \"<unused>\"\n"
                                         L"1 # \"%1% %2%\" divide_by_one_hundred_2dp 1\n"}});
        EXPECT_EQ(Lines(*scaled, Values({{64, 1234}, {65, 5}})), std::vector<std::wstring>{L"12.34 M | 0.05 O"});
        std::vector<Stats::TextPair> pairs;
        // The two halves stay apart here; the " | " between them is added only when lines are
        // made.
        set->GetDescriptions()[0]->AppendTextPair(Values({{60, 3}, {61, -2}}), pairs);
        EXPECT_EQ(pairs, (std::vector<Stats::TextPair>{{L"+3 main hand", L"-2 off hand"}}));
    }

    TEST_F(StatDescriptionsTest, IdentifiersDescribeInTheOrderAsked)
    {
        // After has_identifiers each description starts with an identifier, until no_identifiers
        // ends that. The last one describes stat_72 again without an identifier, so it takes the
        // place of "c" and cannot be asked for by name.
        auto set = Load({{L"top.txt", L"\"l\" has_identifiers\n"
                                      L"description a 1 stat_70 1 # \"A %1%\"\n"
                                      L"description b 1 stat_71 1 # \"B %1%\"\n"
                                      L"description c 1 stat_72 1 # \"C %1%\"\n"
                                      L"no_identifiers description 1 stat_72 1 # \"C2 %1%\"\n"}});
        std::vector<Stats::TextPair> lines;
        // The result follows the order of the identifiers, not that of the file, and names that
        // resolve to nothing are skipped without leaving a gap. Descriptions without hand texts
        // fill only the first half of a pair.
        set->DescribeByIdentifiers({L"b", L"unknown", L"a", L"c"}, Values({{70, 1}, {71, 2}, {72, 3}}), lines);
        // "c" was replaced, so it resolves to nothing.
        EXPECT_EQ(lines, (std::vector<Stats::TextPair>{{L"B 2", L""}, {L"A 1", L""}}));
    }

    TEST_F(StatDescriptionsTest, TooFewArgumentsReachTheCaller)
    {
        // Loading accepts %2% with a single stat; the mismatch shows only when a line is made.
        // AppendText lets the Boost exception through, so a caller that must not fail needs
        // AppendDisplayText.
        auto set = Load({{L"top.txt", L"\"l\" description 1 stat_80 1 # \"%1% and %2%\"\n"}});
        EXPECT_THROW(Lines(*set, Values({{80, 1}})), boost::io::too_few_args);
        // Surplus arguments are ignored.
        auto surplus = Load({{L"top.txt", L"\"l\" description 2 stat_80 stat_81 1 # # \"only %1%\"\n"}});
        EXPECT_EQ(Lines(*surplus, Values({{80, 1}, {81, 2}})), std::vector<std::wstring>{L"only 1"});
    }

    TEST_F(StatDescriptionsTest, DisplayedTextSkipsOnlyTheDescriptionThatCannotBeFormatted)
    {
        // The description that cannot be formatted stands between two good ones, so the result
        // shows that the lines made before it are kept and those after it are still made. Lines
        // follow the file, not the stat numbers.
        auto set = Load({{L"top.txt", L"\"l\" description 1 stat_81 1 # \"before %1%\"\n"
                                      L"description 1 stat_80 1 # \"%1% and %2%\"\n"
                                      L"description 1 stat_82 1 # \"after %1%\"\n"}});
        std::vector<std::wstring> lines;
        set->AppendDisplayText(Values({{80, 1}, {81, 2}, {82, 3}}), lines);
        EXPECT_EQ(lines, (std::vector<std::wstring>{L"before 2", L"after 3"}));
    }

    TEST_F(StatDescriptionsTest, CacheFindsTheSetByPath)
    {
        // Called for the pack it leaves behind; the returned set is dropped, and
        // GetStatDescriptions reads the file again for its own.
        Load({{L"Metadata/gem_stat_descriptions.txt", L"\"l\" description 1 stat_90 1 # \"%1%\""}}, L"Metadata/gem_stat_descriptions.txt");
        // The handles must be held together: two equal addresses prove one shared set only while
        // the first is still alive.
        auto first = Stats::GetStatDescriptions(L"Metadata/gem_stat_descriptions.txt");
        auto second = Stats::GetStatDescriptions(std::wstring(L"Metadata/gem_stat_descriptions.txt"));
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(first->GetDescriptions().size(), 1u);
    }
}

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Files on disk that are not regular files: each fails the load with a clear error, never a hang.
    TEST_F(StatDescriptionsTest, PathsThatAreNoRegularFiles)
    {
        // Puts the tables in place; without them the load below could fail for a reason other than
        // the path.
        Load({{L"top.txt", L"\"l\""}});
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("stats-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
        // does. A loader that opened it in the ordinary way would hang the whole test run.
        const std::filesystem::path fifo = folder / "fifo.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::filesystem::path link = folder / "link.txt";
        // The target is never created, so the link itself exists but leads nowhere.
        std::filesystem::create_symlink(folder / "missing.txt", link);
        for (const std::filesystem::path& path : {fifo, folder, link})
        {
            bool failed = false;
            try
            {
                StatDescriptionSet set(path.wstring(), manager_);
            }
            catch (const std::exception&)
            {
                // The exception's type is left open on purpose of the check: the three paths need
                // only fail with something derived from std::exception.
                failed = true;
            }
            EXPECT_TRUE(failed) << path;
        }
        // Removes the link itself and does not follow it.
        std::filesystem::remove_all(folder);
    }
}
