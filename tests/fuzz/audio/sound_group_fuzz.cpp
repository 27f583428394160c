// A sound-group path of UTF-16LE units: the chance is split off, then the template expands. The
// only failure a path may cause is Resource::Exception (a bad template); the expansion never yields
// more patterns than five variables allow, and every key value lies in its variable's range or is
// the "not set" default.

#include "audio/sound_group.h"
#include "resource/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring path;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        path.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
    const auto name = Audio::SoundGroupDefinition::SplitName(path);
    if (name.templateText.size() > path.size())
        std::abort();
    std::vector<std::int32_t> variables;
    try
    {
        const auto patterns = Audio::SoundGroupDefinition::Expand(name.templateText, variables);
        if (variables.size() > Audio::MaxPseudoVariables || patterns.empty() || patterns.size() > 7 * 7 * 7 * 7 * 7)
            std::abort();
        const Audio::SoundGroupKey defaults = Audio::DefaultSoundGroupKey();
        for (const auto& [pattern, key] : patterns)
            for (std::size_t i = 0; i < key.size(); ++i)
                if (key[i] < 0 || key[i] > defaults[i])
                    std::abort();
    }
    catch (const Resource::Exception&)
    {
    }
    return 0;
}
