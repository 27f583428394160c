/*
 * Keeps two lookups for the whole process, class names by class number and the experience at which
 * each level starts. The first query that finds its lookup empty calls
 * BuildCharacterAndLevelTables, which fills both from their tables, and later queries read the
 * vectors alone. After ResetCharacterAndLevelTables the next query builds them again.
 */
#include "data/level_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(ExperienceLevels)
KESTRUNE_DATA_TABLE_INSTANCE(DefaultMonsterStats)

#include <vector>

#include "data/character_tables.h"
#include "resource/exception.h"

namespace Data
{
    namespace
    {
        std::vector<std::wstring> classNames;
        std::vector<std::uint32_t> levelThresholds;
    }

    void BuildCharacterAndLevelTables()
    {
        // Built aside and kept only when both tables are sound.
        std::vector<std::wstring> names;
        // Always 100 entries after a build, so an empty vector means not built. A level that no
        // row gives keeps 0.
        std::vector<std::uint32_t> thresholds(100, 0);
        {
            const auto characters = GetCharactersTable();
            names.resize(characters->RowCount());
            for (std::uint32_t i = 0; i < characters->RowCount(); ++i)
            {
                const Characters_Row& row = (*characters)[i];
                // The negative test comes first because the cast would turn -1 into a huge number.
                // The names have one slot per row, so with 7 rows the valid numbers are 0 to 6.
                if (row.ClassNumber() < 0 || static_cast<std::uint32_t>(row.ClassNumber()) >= characters->RowCount())
                    throw ::Resource::Exception(characters->Path())
                        << L"Characters_Row row " << i << L": class number " << row.ClassNumber()
                        << L" is not below the row count " << characters->RowCount();
                // Copies the text, so the name outlives the table handle, which is released at the
                // end of this block. If two rows share a number, the later one wins.
                names[static_cast<std::size_t>(row.ClassNumber())] = row.Name();
            }
        }
        {
            const auto levels = GetExperienceLevelsTable();
            for (std::uint32_t i = 0; i < levels->RowCount(); ++i)
            {
                const ExperienceLevels_Row& row = (*levels)[i];
                if (row.Level() < 1 || row.Level() > 100)
                    throw ::Resource::Exception(levels->Path())
                        << L"ExperienceLevels_Row row " << i << L": level " << row.Level() << L" is outside 1 to 100";
                thresholds[static_cast<std::size_t>(row.Level() - 1)] = row.Experience();
            }
        }
        // Nothing above touches the kept lookups, so an exception from either table leaves them as
        // they were.
        classNames = std::move(names);
        levelThresholds = std::move(thresholds);
    }

    void ResetCharacterAndLevelTables()
    {
        classNames.clear();
        levelThresholds.clear();
    }

    std::wstring GetClassName(std::int32_t classNumber)
    {
        if (classNames.empty())
            BuildCharacterAndLevelTables();
        if (classNumber < 0 || static_cast<std::size_t>(classNumber) >= classNames.size())
            return {};
        return classNames[static_cast<std::size_t>(classNumber)];
    }

    std::uint32_t GetLevelThreshold(std::int32_t level)
    {
        if (levelThresholds.empty())
            BuildCharacterAndLevelTables();
        if (level < 1 || level > 100)
            return 0;
        return levelThresholds[static_cast<std::size_t>(level - 1)];
    }

    std::int32_t GetLevelForExperience(std::uint32_t experience)
    {
        if (levelThresholds.empty())
            BuildCharacterAndLevelTables();
        // Index i holds the start of level i + 1, so the first start above the total means level
        // i. With starts 0, 100 and 300, a total of 100 passes index 1, stops at index 2 and gives
        // level 2. A start left at 0 is never above the total and is passed over.
        for (std::int32_t i = 1; i < 100; ++i)
            if (levelThresholds[static_cast<std::size_t>(i)] > experience)
                return i;
        return 100;
    }
}
