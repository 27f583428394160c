#pragma once
// The two command tables of the event-script language (the shared one of every object type and the
// client's own), their argument conversions, and the placement test of a free position.

#include <cstdint>
#include <string>

#include "game/script/zuro.h"
#include "utility/geometry.h"

namespace Terrain
{
    class TileMap;
}

namespace Game
{
    // The 31 commands every object type may use.
    const ZUROCommand* SharedScriptCommandsBegin();
    const ZUROCommand* SharedScriptCommandsEnd();
    // The 19 commands of the client.
    const ZUROCommand* ClientScriptCommandsBegin();
    const ZUROCommand* ClientScriptCommandsEnd();

    // Wide stream extraction of an unsigned 32-bit number (leading space skipped, a sign allowed, the
    // rest ignored; -1 reads as 4294967295); false when no number could be read or it does not fit.
    bool ScriptArgumentToUnsigned(const wchar_t* text, std::uint32_t& value);
    bool ScriptArgumentToFloat(const wchar_t* text, float& value);
    // Each character narrowed to a byte (0xFF for one without a single-byte form), then base-10
    // string-to-long: std::invalid_argument "invalid stol argument" when no digit can be read,
    // std::out_of_range "stol argument out of range" when the value does not fit in 32 bits.
    std::int32_t ScriptArgumentToLong(const wchar_t* text);

    // True when an object of that size cannot stand at the cell: the walking layer is below the size
    // (compared unsigned, so a negative size always blocks) or an object within reach blocks it (only
    // blocking objects unless strict).
    bool IsPositionBlocked(const Terrain::TileMap& map, std::int32_t size, bool strict, Utility::Point cell);

    // The names of the 56 animation types; a type's number is its position ("Idle" is 0).
    extern const char* const AnimationTypes[56];
}
