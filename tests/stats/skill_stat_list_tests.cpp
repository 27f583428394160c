/*
 * Loads small filter texts and checks the lists of stat ids and the description paths that come
 * out, the fallbacks for unnamed keys, and the error messages. A text holds groups, written as a
 * name and a braced list, and entries, written as a key, a quoted path and a braced list that may
 * pull in groups with "$". The fixture puts each text into a fresh pack as filters.txt and reads
 * it from there. The last two tests go round that helper, one to read a folder from disk and one
 * to use the shared getter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "resource/replaced_names.h"
#include "resource/manager.h"
#include "stats/skill_stat_list.h"
#include "stats_test_support.h"
#include "tests/fixtures/pack/pack_builder.h"

namespace
{
    class SkillStatListTest : public ::testing::Test
    {
    protected:
        // Each call replaces the pack, so only the latest text can be read from it. Tests may load
        // several times through the one manager because the list is constructed directly and not
        // fetched as a shared resource.
        std::unique_ptr<Stats::SkillStatList> Load(const std::wstring& text)
        {
            Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
            files[L"filters.txt"] = Fixtures::Utf16Text(text);
            pack_.reset();
            pack_ = std::make_unique<Data::Testing::DataPack>(files);
            return std::make_unique<Stats::SkillStatList>(L"filters.txt", manager_);
        }
        // Gives "name: message". Errors raised without a file name therefore start with a bare
        // colon, which the expected texts below show.
        std::wstring LoadError(const std::wstring& text)
        {
            try
            {
                Load(text);
            }
            catch (const Resource::Exception& error)
            {
                return error.Name() + L": " + error.Message();
            }
            return L"(loaded)";
        }

        Resource::Manager manager_;
        std::unique_ptr<Data::Testing::DataPack> pack_;
    };

    using Identifiers = std::vector<std::wstring>;

    TEST_F(SkillStatListTest, ListsAreSortedWithoutRepeatsAndDefaultsComeFromTheFirstNonEmpty)
    {
        // The entry "fireball" first expands to b, a, c, a, a and is kept as a, b, c. That list
        // becomes the default and stays so after the later "fireball" has replaced the entry
        // itself with y.
        auto list = Load(L"group g { c a }\n"
                         L"empty \"Metadata/empty.txt\" { }\n"
                         L"fireball \"Metadata/gem.txt\" { b a $g a }\n"
                         L"frost \"Metadata/frost.txt\" { z }\n"
                         L"fireball \"Metadata/gem2.txt\" { y }\n");
        EXPECT_EQ(list->GetIdentifiers(L"fireball"), (Identifiers{L"y"})); // replaced
        EXPECT_EQ(list->GetDescriptionPath(L"fireball"), L"Metadata/gem2.txt");
        // A key that is present with an empty list stays empty; the default list is for keys that
        // are not in the file.
        EXPECT_EQ(list->GetIdentifiers(L"empty"), Identifiers{});
        // The first key's empty list did not set the default list; its path set the default path.
        EXPECT_EQ(list->GetDefaultList(), (Identifiers{L"a", L"b", L"c"}));
        EXPECT_EQ(list->GetDefaultPath(), L"Metadata/empty.txt");
        EXPECT_EQ(list->GetIdentifiers(L"unnamed"), (Identifiers{L"a", L"b", L"c"}));
        EXPECT_EQ(list->GetDescriptionPath(L"unnamed"), L"Metadata/empty.txt");
        // A list left open ends at the end of the file.
        EXPECT_EQ(Load(L"k \"p\" { b a")->GetIdentifiers(L"k"), (Identifiers{L"a", L"b"}));
    }

    TEST_F(SkillStatListTest, ErrorTexts)
    {
        // Groups are looked up while reading, so one must be defined above its first use. The name
        // in the message keeps its "$".
        EXPECT_EQ(LoadError(L"k \"p\" { $later }\ngroup later { a }"), L": The stat group \"$later\" is not defined.");
        EXPECT_EQ(LoadError(L"k p { a }"), L"filters.txt: SkillStatList file is improperly formatted.");
        EXPECT_EQ(LoadError(L"k \"unclosed"), L"filters.txt: SkillStatList file is improperly formatted.");
        // The opening brace is missing, so the first id is reported. The spelling in the expected
        // text is part of the message.
        EXPECT_EQ(LoadError(L"k \"p\" a }"), L": Encountered undexpected \"a\"");
        // The text ends where the brace should be, which shows as an empty token.
        EXPECT_EQ(LoadError(L"group g"), L": Encountered undexpected \"\"");
        auto empty = Load(L"");
        EXPECT_EQ(empty->GetDescriptionPath(L"any"), L"");
        EXPECT_TRUE(empty->GetIdentifiers(L"any").empty());
    }

    TEST_F(SkillStatListTest, BracesAreTokensOfTheirOwnAndGroupsAloneGiveNoDefaults)
    {
        // "b}" is a stat id: the list runs on through the next entry to the next lone brace.
        auto glued = Load(L"k \"p\" { b}\nm \"q\" { c }\nn \"r\" { d }\n");
        EXPECT_EQ(glued->GetIdentifiers(L"k"), (Identifiers{L"\"q\"", L"b}", L"c", L"m", L"{"}));
        EXPECT_EQ(glued->GetDescriptionPath(L"m"), L"p") << "m was read as a stat id, not as an entry";
        EXPECT_EQ(glued->GetIdentifiers(L"n"), (Identifiers{L"d"}));

        // A group may include an earlier one, but only entries can set the default list and path.
        auto groups = Load(L"group g { a }\ngroup h { $g b }\n");
        EXPECT_TRUE(groups->GetDefaultList().empty());
        EXPECT_TRUE(groups->GetDefaultPath().empty());
        EXPECT_TRUE(groups->GetIdentifiers(L"any").empty());
        EXPECT_EQ(groups->GetDescriptionPath(L"any"), L"");
    }

    TEST_F(SkillStatListTest, AFileThatCannotBeReadIsAnErrorNamingIt)
    {
        // The process id keeps two test runs at the same time out of each other's folder.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("skill_filters_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::wstring path = folder.wstring();
        try
        {
            // POSIX systems let a folder be opened for reading and fail only at the read, so a
            // successful open alone must not count as a readable file.
            Stats::SkillStatList list(path, manager_);
            ADD_FAILURE() << "a folder read as a file";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), path);
            EXPECT_EQ(error.Message(), L"Couldn't open file");
        }
        std::filesystem::remove_all(folder);
    }

    TEST_F(SkillStatListTest, OneSharedListPerManagerAndAMissingFileTakesItsReplacementName)
    {
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        files[L"Metadata/renamed_filters.txt"] = Fixtures::Utf16Text(L"k \"Metadata/k.txt\" { a }");
        Data::Testing::DataPack pack(files);

        // Without the replacement table the missing file goes to the caller.
        EXPECT_THROW(Stats::GetSkillPopupStatFilters(manager_), File::FileNotFound);
        Resource::SetReplacementTableActive(true);
        Resource::SetReplacedName(Stats::SkillStatList::kPath, L"Metadata/renamed_filters.txt");
        // The same manager failed to load just above, so a failure must not be stored.
        const auto first = Stats::GetSkillPopupStatFilters(manager_);
        const auto second = Stats::GetSkillPopupStatFilters(manager_);
        // Cleared before the assertion, which would leave the test early and let the replaced name
        // reach later tests.
        Resource::SetReplacedName(Stats::SkillStatList::kPath, L"");
        Resource::SetReplacementTableActive(false);
        ASSERT_NE(first.Get(), nullptr);
        EXPECT_EQ(first.Get(), second.Get()) << "one resource, shared";
        EXPECT_EQ(first->GetDescriptionPath(L"k"), L"Metadata/k.txt");

        // Another manager has its own.
        Resource::Manager other;
        // The file now exists under its usual path too. The key k is not in it, so asking for k
        // gives the path of its first entry, j.
        files[std::wstring(Stats::SkillStatList::kPath)] = Fixtures::Utf16Text(L"j \"Metadata/j.txt\" { b }");
        Data::Testing::DataPack named(files);
        const auto own = Stats::GetSkillPopupStatFilters(other);
        EXPECT_NE(own.Get(), first.Get());
        EXPECT_EQ(own->GetDescriptionPath(L"k"), L"Metadata/j.txt") << "the default path";
    }
}
