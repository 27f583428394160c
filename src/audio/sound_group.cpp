/*
 * Turns a sound group path into a table of sound buffers and picks one at random for a given
 * context. Loading splits an optional percentage chance off the path, expands the $(...) variables
 * into one file pattern per combination of values, and files the matching buffers under a key of
 * value indices. Picking rolls the chance, builds the key from the context in the same way and
 * draws from that entry. Both sides start from the same default key, so variables the template
 * doesn't use never affect the lookup.
 */
#include "audio/sound_group.h"

#include "file/file_system.h"
#include "file/pack_file.h"
#include "platform/window/window.h"
#include "resource/exception.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

#include <cwctype>
#include <optional>

namespace Audio
{
    // Mixes the values in the manner of MurmurHash2. Multiplying h before each xor makes position
    // count, so swapping two values of a key normally changes the hash.
    std::size_t SoundGroupKeyHash::operator()(const SoundGroupKey& key) const
    {
        constexpr std::uint32_t m = 0x5bd1e995u;
        std::uint32_t h = 34323u;
        for (const std::int32_t value : key)
        {
            std::uint32_t k = std::uint32_t(value);
            k *= m;
            k ^= k >> 24;
            k *= m;
            h *= m;
            h ^= k;
        }
        h ^= h >> 13;
        h *= m;
        h ^= h >> 15;
        return h;
    }

    // A variable's position here is its index in keys, contexts and variables_, and a value's
    // position is the number stored in the key. Reordering either changes what existing context
    // numbers select.
    const std::array<PseudoVariable, 6>& PseudoVariables()
    {
        static const std::array<PseudoVariable, 6> variables = {{
            {L"weapon", {L"cleaving", L"slashing", L"bludgeoning", L"puncturing", L"animal_claw", L"unarmed"}},
            {L"ground", {L"mud", L"water", L"flat_stone", L"rough_stone", L"sand", L"dirt_and_grass"}},
            {L"armour", {L"flesh", L"light", L"hard", L"mail", L"plate", L"stone", L"energy"}},
            {L"object_size", {L"small", L"medium", L"large"}},
            {L"hit_success", {L"hit", L"miss"}},
            {L"#", {L"*"}},
        }};
        return variables;
    }

    SoundGroupKey DefaultSoundGroupKey()
    {
        // Each slot starts one past its variable's last index, such as 6 for weapon, a number no
        // expanded value uses. It therefore marks a variable as not taking part.
        SoundGroupKey key{};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = std::int32_t(PseudoVariables()[i].values.size());
        return key;
    }

    namespace
    {
        // Base-10 unsigned 32-bit: leading blanks, an optional sign, then digits up to the first
        // non-digit. A minus negates modulo 2^32. Empty when there is no digit or the value does not
        // fit.
        std::optional<std::uint32_t> ReadUnsigned(std::wstring_view text)
        {
            std::size_t i = 0;
            while (i < text.size() && std::iswspace(wint_t(text[i])))
                ++i;
            bool negative = false;
            if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
                negative = text[i++] == L'-';
            std::uint64_t value = 0;
            bool digits = false;
            for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
            {
                digits = true;
                value = value * 10 + std::uint64_t(text[i] - L'0');
                // Checked after each digit, so the 64-bit total can't overflow however long the
                // digits run: 4294967295 is accepted, 4294967296 is not.
                if (value > 0xFFFFFFFFu)
                    return std::nullopt;
            }
            if (!digits)
                return std::nullopt;
            const auto result = std::uint32_t(value);
            return negative ? std::uint32_t(0u - result) : result;
        }

        std::vector<std::wstring> FindSoundFiles(const std::wstring& pattern)
        {
            std::vector<std::wstring> found;
            // With a pack open, only the pack is searched; a pattern without matches there does
            // not fall back to the disk.
            if (File::CurrentPack != nullptr)
            {
                for (auto listing = File::CurrentPack->FindFiles(pattern); !listing.Done(); listing.Next())
                    found.push_back(listing.Current());
                return found;
            }
            const std::size_t slash = pattern.rfind(L'/');
            // Keeps the trailing slash so that the directory can be put straight back in front of
            // each file name found. "a/b/Hit_*.ogg" splits into "a/b/" and "Hit_*.ogg".
            const std::wstring directory = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
            const std::wstring name = slash == std::wstring::npos ? pattern : pattern.substr(slash + 1);
            std::vector<std::wstring> listed;
            File::ListFilesOnDisk(directory.empty() ? L"." : std::wstring_view(directory).substr(0, directory.size() - 1), name,
                                  File::AttributeDirectory, false, listed);
            for (const std::wstring& path : listed)
                found.push_back(directory + File::GetLastComponent(path));
            return found;
        }
    }

    // Cuts the template into literal pieces and variable indices, then builds one pattern and key
    // for each combination of values. There is always one more piece than variables, so pieces[j +
    // 1] is the text that follows variable j.
    std::vector<std::pair<std::wstring, SoundGroupKey>> SoundGroupDefinition::Expand(const std::wstring& templateText,
                                                                                      std::vector<std::int32_t>& variables)
    {
        std::vector<std::wstring> pieces;
        variables.clear();
        std::size_t from = 0;
        for (;;)
        {
            const std::size_t open = templateText.find(L"$(", from);
            if (open == std::wstring::npos)
                break;
            pieces.push_back(templateText.substr(from, open - from));
            const std::size_t close = templateText.find(L')', open);
            if (close == std::wstring::npos)
                throw ::Resource::Exception(templateText) << L"Unexpected end of file during pseudo-variable expansion.";
            const std::wstring_view name = std::wstring_view(templateText).substr(open + 2, close - open - 2);
            std::int32_t index = -1;
            for (std::size_t v = 0; v < PseudoVariables().size(); ++v)
                if (PseudoVariables()[v].name == name)
                    index = std::int32_t(v);
            if (index < 0)
                throw ::Resource::Exception(templateText) << L"Unrecognized pseudo variable name";
            variables.push_back(index);
            from = close + 1;
        }
        pieces.push_back(templateText.substr(from));
        if (variables.size() > MaxPseudoVariables)
            throw ::Resource::Exception(templateText) << L"Exceeded max number of pseudo variables: " << MaxPseudoVariables;

        // The product of the value counts: $(weapon), $(armour), $(hit_success) and $(#) give 6 *
        // 7 * 2 * 1 = 84 patterns. Without variables it stays 1, and the template itself is the
        // only pattern.
        std::size_t total = 1;
        for (const std::int32_t variable : variables)
            total *= PseudoVariables()[std::size_t(variable)].values.size();
        std::vector<std::pair<std::wstring, SoundGroupKey>> patterns;
        patterns.reserve(total);
        for (std::size_t k = 0; k < total; ++k)
        {
            SoundGroupKey key = DefaultSoundGroupKey();
            // Reads k as a mixed-radix number, first variable fastest. In the 84-pattern case k =
            // 50 gives weapon 50 % 6 = 2 (bludgeoning), rest 8; armour 8 % 7 = 1 (light), rest 1;
            // hit_success 1 (miss).
            std::size_t rest = k;
            std::wstring pattern = pieces[0];
            for (std::size_t j = 0; j < variables.size(); ++j)
            {
                const PseudoVariable& variable = PseudoVariables()[std::size_t(variables[j])];
                // The wildcard leaves its key slot at the default, so all numbered variants of a
                // sound gather under one key.
                if (variables[j] == WildcardVariable)
                    pattern += L'*';
                else
                {
                    const std::size_t value = rest % variable.values.size();
                    rest /= variable.values.size();
                    key[std::size_t(variables[j])] = std::int32_t(value);
                    pattern += variable.values[value];
                }
                pattern += pieces[j + 1];
            }
            patterns.emplace_back(std::move(pattern), key);
        }
        return patterns;
    }

    SoundGroupDefinition::SoundGroupDefinition(std::wstring path) : name_(std::move(path)), sounds_(8)
    {
        sounds_.max_load_factor(1.0f);
        Load();
    }

    SoundGroupDefinition::GroupName SoundGroupDefinition::SplitName(const std::wstring& path)
    {
        GroupName name;
        // Drops the last two characters, the "SG" of ".oggSG", which leaves the extension of the
        // real files. "a.ogg%25SG" becomes "a.ogg%25" with chance 25.
        name.templateText = path.size() >= 2 ? path.substr(0, path.size() - 2) : std::wstring();
        const std::size_t percent = name.templateText.rfind(L'%');
        if (percent == std::wstring::npos)
            return name;
        if (const auto chance = ReadUnsigned(std::wstring_view(name.templateText).substr(percent + 1)))
            name.chance = std::int32_t(*chance);
        else
            name.chanceValid = false;
        return name;
    }

    void SoundGroupDefinition::Load()
    {
        GroupName name = SplitName(name_);
        chance_ = name.chance;
        // An unreadable chance is reported, but loading carries on with the default one.
        if (!name.chanceValid)
            Platform::ShowMessageBox("Error", "Invalid percentage chance specified for sound group " +
                                                  Utility::ToNarrowString(name.templateText));
        // The percentage must go before expansion, or it would end up in every file pattern.
        if (const std::size_t percent = name.templateText.rfind(L'%'); percent != std::wstring::npos)
            name.templateText.resize(percent);
        for (auto& [pattern, key] : Expand(name.templateText, variables_))
        {
            for (const std::wstring& file : FindSoundFiles(pattern))
            {
                ::Resource::Handle<SoundBuffer> buffer;
                // Uses the global manager by default, whichever manager the group itself came
                // from. An exception from an unusable file ends the loading of the whole group.
                GetSoundBuffer(buffer, file);
                sounds_[key].push_back(std::move(buffer));
            }
        }
    }

    void SoundGroupDefinition::PickSound(::Resource::Handle<SoundBuffer>& out, const SoundContext& context) const
    {
        // Released first, so a failed roll or an unmatched context leaves the caller with an empty
        // handle, not the previous sound.
        out.Release();
        // A chance of 25 lets rolls 0 to 24 through; 100 skips the roll.
        if (chance_ != 100 && std::int64_t(Utility::RandomBelow(100)) >= chance_)
            return;
        SoundGroupKey key = DefaultSoundGroupKey();
        for (const std::int32_t variable : variables_)
            if (variable != WildcardVariable)
                key[std::size_t(variable)] = context[std::size_t(variable)];
        // Combinations without files were never added at load, so finding nothing is a normal
        // outcome that means silence.
        const auto found = sounds_.find(key);
        if (found == sounds_.end() || found->second.empty())
            return;
        out = found->second[Utility::RandomBelow(std::uint32_t(found->second.size()))];
    }

    // The base class is initialised before the member, so path is copied there while still intact
    // and moved only afterwards.
    SoundGroup::SoundGroup(std::wstring path, ::Resource::Manager& manager)
        : Resource(path, manager), definition_(std::move(path))
    {
    }

    void GetSoundGroup(::Resource::Handle<SoundGroup>& out, std::wstring_view path, ::Resource::Manager& manager)
    {
        out = ::Resource::Handle<SoundGroup>::Load(path, manager);
    }
}
