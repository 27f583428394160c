/*
 * Finds the locale for numbers from the environment, asks ICU for its numbering system and keeps
 * both in one process-wide record, replaced whole at each recording.
 */
#include "platform/text/digit_substitution.h"

#include <unicode/locid.h>
#include <unicode/numsys.h>

#include <cstdlib>
#include <memory>

namespace Platform
{
    namespace
    {
        DigitSubstitution& Recorded()
        {
            static DigitSubstitution record;
            return record;
        }

        std::string UserLocale()
        {
            // A variable that is set but empty counts as unset, so the next name is tried.
            for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"})
                if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
                    return value;
            return "C";
        }
    }

    void RecordDigitSubstitution()
    {
        DigitSubstitution record;
        record.locale = UserLocale();
        // "ar_EG.UTF-8@variant": the part before the encoding is the locale ICU reads.
        const std::string language = record.locale.substr(0, record.locale.find_first_of(".@"));
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::NumberingSystem> system(icu::NumberingSystem::createInstance(icu::Locale(language.c_str()), status));
        // When ICU fails, the record keeps its default "latn" beside the locale that was read.
        if (U_SUCCESS(status) && system && system->getName() != nullptr)
            record.numberingSystem = system->getName();
        Recorded() = std::move(record);
    }

    const DigitSubstitution& GetDigitSubstitution() { return Recorded(); }
}
