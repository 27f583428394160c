/*
 * Chooses a talk's line for a character class by following two references per line: to its audio
 * row, then to that row's character.
 */
#include "data/npc_talk_audio.h"

#include "data/audio_environment_tables.h"
#include "data/character_tables.h"
#include "data/constants_talk_tables.h"

namespace Data
{
    RowReference SelectTextAudio(const NPCTalk_Row& talk, std::int32_t classId)
    {
        const auto lines = talk.Lines();
        // The first match wins, so line order matters when lines share a class. A line whose audio
        // or character gives no row is passed over here, yet it can still be the fallback.
        for (const RowReference& line : lines)
            if (const NPCTextAudio_Row* audio = line.Get<NPCTextAudio_Row>(); audio != nullptr)
                if (const Characters_Row* character = audio->Character().Get<Characters_Row>(); character != nullptr && character->ClassNumber() == classId)
                    return line;
        return lines.empty() ? RowReference{} : lines.front();
    }
}
