#pragma once
// Drives a few actors casting the skills of the melee and projectile bases with stats, target
// points, targets and events taken from arbitrary bytes: the hostile-input test and the skills'
// fuzz target share it. Every run starts from fresh objects in one world and ends with none left.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace SkillTest
{
    class SkillDriver
    {
    public:
        SkillDriver();
        ~SkillDriver();
        SkillDriver(const SkillDriver&) = delete;
        SkillDriver& operator=(const SkillDriver&) = delete;

        // Runs one input; bounded in steps and frames whatever the bytes say.
        void Run(const std::uint8_t* data, std::size_t size);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };
}
