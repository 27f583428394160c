#pragma once
// The spoken line of an NPC talk for the player's character class.

#include <cstdint>

#include "data/row_reference.h"

namespace Data
{
    struct NPCTalk_Row;

    // The first of the talk's lines whose character has the class (the Characters row's
    // ClassNumber), else its first line; the null reference for a talk without lines.
    RowReference SelectTextAudio(const NPCTalk_Row& talk, std::int32_t classId);
}
