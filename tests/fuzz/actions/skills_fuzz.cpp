// A few actors casting the skills of the melee and projectile bases, with the stats, target points,
// targets, animation events, frames and destructions the input chooses (tests/actions/skill_drive.h
// reads it). Each input starts from fresh objects in the same world and leaves none behind.

#include <cstddef>
#include <cstdint>

#include "skill_drive.h"
#include "utility/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SkillTest::SkillDriver driver;
    // The warnings of refused values would only slow the run down.
    Utility::CurrentLog = nullptr;
    driver.Run(data, size);
    return 0;
}
