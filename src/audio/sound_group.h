#pragma once
// Sound groups: a path template ending in "SG" whose pseudo variables "$(name)" expand into
// patterns of .ogg files; every file of every combination is loaded as a sound buffer and filed
// under the combination's key, and a pick draws one file of the key the player's context selects,
// with the group's play chance ("%30" before the "SG").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Audio
{
    // One value per named variable: weapon, ground, armour, object size, hit success.
    using SoundGroupKey = std::array<std::int32_t, 5>;

    struct SoundGroupKeyHash
    {
        std::size_t operator()(const SoundGroupKey& key) const;
    };

    struct PseudoVariable
    {
        std::wstring_view name;
        std::vector<std::wstring_view> values;
    };
    // Indices 0 to 4 are the named variables, in key order; 5 is "#", which stands for any text.
    const std::array<PseudoVariable, 6>& PseudoVariables();
    inline constexpr std::int32_t WildcardVariable = 5;
    inline constexpr std::size_t MaxPseudoVariables = 5;
    // The "not set" value of every key position: its variable's count of values.
    SoundGroupKey DefaultSoundGroupKey();

    class SoundGroupDefinition
    {
    public:
        // Loads at once. Throws Resource::Exception named by the template for a bad template; a
        // matching file that cannot be decoded ends the load with its own exception.
        explicit SoundGroupDefinition(std::wstring path);

        // A counted handle of one member of the context's combination, or null (no member, or the
        // chance roll failed).
        void PickSound(::Resource::Handle<SoundBuffer>& out, const SoundContext& context) const;

        const std::wstring& Name() const { return name_; }
        std::int32_t Chance() const { return chance_; }
        const std::vector<std::int32_t>& Variables() const { return variables_; }
        using SoundMap = std::unordered_map<SoundGroupKey, std::vector<::Resource::Handle<SoundBuffer>>, SoundGroupKeyHash>;
        const SoundMap& Sounds() const { return sounds_; }

        // A group path split into its template (without "SG" and the chance) and its chance; false in
        // `chanceValid` when a "%" is followed by no readable number (the chance then stays 100).
        struct GroupName
        {
            std::wstring templateText;
            std::int32_t chance = 100;
            bool chanceValid = true;
        };
        static GroupName SplitName(const std::wstring& path);

        // The file patterns of a template (without chance and "SG") with their keys, in expansion
        // order (the first variable changes fastest); `variables` receives the variables in order.
        // Throws as the constructor does.
        static std::vector<std::pair<std::wstring, SoundGroupKey>> Expand(const std::wstring& templateText,
                                                                          std::vector<std::int32_t>& variables);

    private:
        void Load();

        std::wstring name_;
        std::int32_t chance_ = 100;
        std::vector<std::int32_t> variables_;
        SoundMap sounds_;
    };

    class SoundGroup : public ::Resource::Resource
    {
    public:
        SoundGroup(std::wstring path, ::Resource::Manager& manager);
        const SoundGroupDefinition& Definition() const { return definition_; }

    private:
        SoundGroupDefinition definition_;
    };

    void GetSoundGroup(::Resource::Handle<SoundGroup>& out, std::wstring_view path,
                       ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
