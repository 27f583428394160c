#include <gtest/gtest.h>

#include "resource/exception.h"
#include "resource/manager.h"
#include "stats/skill_stat_list.h"
#include "stats_test_support.h"
#include "tests/fixtures/pack/pack_builder.h"

namespace
{
    class SkillStatListTest : public ::testing::Test
    {
    protected:
        std::unique_ptr<Stats::SkillStatList> Load(const std::wstring& text)
        {
            Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
            files[L"filters.txt"] = Fixtures::Utf16Text(text);
            pack_.reset();
            pack_ = std::make_unique<Data::Testing::DataPack>(files);
            return std::make_unique<Stats::SkillStatList>(L"filters.txt", manager_);
        }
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
        auto list = Load(L"group g { c a }\n"
                         L"empty \"Metadata/empty.txt\" { }\n"
                         L"fireball \"Metadata/gem.txt\" { b a $g a }\n"
                         L"frost \"Metadata/frost.txt\" { z }\n"
                         L"fireball \"Metadata/gem2.txt\" { y }\n");
        EXPECT_EQ(list->GetIdentifiers(L"fireball"), (Identifiers{L"y"})); // replaced
        EXPECT_EQ(list->GetDescriptionPath(L"fireball"), L"Metadata/gem2.txt");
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
        EXPECT_EQ(LoadError(L"k \"p\" { $later }\ngroup later { a }"), L": The stat group \"$later\" is not defined.");
        EXPECT_EQ(LoadError(L"k p { a }"), L"filters.txt: SkillStatList file is improperly formatted.");
        EXPECT_EQ(LoadError(L"k \"unclosed"), L"filters.txt: SkillStatList file is improperly formatted.");
        EXPECT_EQ(LoadError(L"k \"p\" a }"), L": Encountered undexpected \"a\"");
        EXPECT_EQ(LoadError(L"group g"), L": Encountered undexpected \"\"");
        auto empty = Load(L"");
        EXPECT_EQ(empty->GetDescriptionPath(L"any"), L"");
        EXPECT_TRUE(empty->GetIdentifiers(L"any").empty());
    }
}
