/*
 * Reads a text file of weighted doodad lists per ground type and draws random doodads from them.
 * The DoodadSet constructor parses the file section by section through ReadList and tracks the
 * highest density on the way; only after the last section can it turn the densities into
 * thresholds out of 1024. PickDoodad tests a random number against a threshold, then draws from
 * the list of the ground type or from the default list, while PickCornerDoodad draws from separate
 * lists without a threshold. DoodadPlacement is the record of one placed doodad and looks up its
 * model size as it is built.
 */
#include "terrain/generation/doodad_set.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "file/load_or_replacement.h"
#include "utility/stream_readers.h"
#include "utility/text.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "tile_map/tile_data.h"

namespace Terrain::Generation
{
    namespace
    {
        using Traits = std::wistream::traits_type;

        // Peeking consumes nothing, so the next read still sees the character. A stream that has
        // already failed also counts as ended, which keeps the section loop from running on it.
        bool AtEnd(std::wistream& stream)
        {
            return Traits::eq_int_type(stream.peek(), Traits::eof());
        }

        // (max - density) x 1024 / max in double precision, truncated; 0 when every density is 0.
        std::int32_t Threshold(float maxDensity, float density)
        {
            // Avoids a division by zero. The highest density starts at 0 and is only ever raised,
            // so it is not negative here.
            if (maxDensity == 0.0f)
                return 0;
            // The result is the share of draws out of 1024 that give no doodad: a density of 1
            // with a maximum of 4 gives 3 * 1024 / 4, or 768. The densest ground gets 0 and is not
            // thinned at all.
            const double value = (static_cast<double>(maxDensity) - static_cast<double>(density)) * 1024.0 / static_cast<double>(maxDensity);
            // Casting a double outside the integer's range is undefined, so the value is limited
            // first.
            return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
        }
    }

    DoodadPlacement::DoodadPlacement(bool flip, std::int32_t x, std::int32_t y, float angle, float scale, std::wstring fileName,
                                     Game::GameObjectTypeHandle objectType, const ::Resource::Handle<DoodadSizeList>& sizes)
        : flip(flip), x(x), y(y), angle(angle), scale(scale), fileName(std::move(fileName)), objectType(std::move(objectType))
    {
        quaternion = VerticalTurnQuaternion(angle);
        if (sizes)
            FindSize(sizes);
        else
            FindSize(GetDoodadSizeList());
    }

    DoodadPlacement::DoodadPlacement(bool flip, std::int32_t x, std::int32_t y, float angle, const std::array<float, 4>& quaternion, float scale,
                                     std::wstring fileName, Game::GameObjectTypeHandle objectType, const ::Resource::Handle<DoodadSizeList>& sizes)
        : flip(flip), x(x), y(y), angle(angle), scale(scale), quaternion(quaternion), fileName(std::move(fileName)), objectType(std::move(objectType))
    {
        if (sizes)
            FindSize(sizes);
        else
            FindSize(GetDoodadSizeList());
    }

    // Searches by the fileName member, so the constructors call it from their bodies, after the
    // members are set. The handle is dereferenced without a test and must not be empty, hence the
    // fallback list in the callers.
    void DoodadPlacement::FindSize(const ::Resource::Handle<DoodadSizeList>& sizes)
    {
        size = sizes->Find(fileName);
        if (size != nullptr)
            sizeList = sizes;
    }

    DoodadPlacement::DoodadPlacement(bool flip, std::int32_t x, std::int32_t y, float angle, float scale, std::wstring fileName,
                                     Game::GameObjectTypeHandle objectType, float fixedHeight, const ::Resource::Handle<DoodadSizeList>& sizes)
        : DoodadPlacement(flip, x, y, angle, scale, std::move(fileName), std::move(objectType), sizes)
    {
        // The flag tells a fixed height of 0 from no fixed height, as the field is 0 in both
        // cases.
        hasFixedHeight = true;
        // The parameter hides the member of the same name; without "this" the parameter would be
        // assigned to itself.
        this->fixedHeight = fixedHeight;
    }

    // The match is exact, including case. The pointer leads into the map and is valid only as long
    // as the entry stays there.
    const DoodadSizeEntry* DoodadSizeList::Find(const std::wstring& fileName) const
    {
        const auto found = sizes.find(fileName);
        return found == sizes.end() ? nullptr : &found->second;
    }

    ::Resource::Handle<DoodadSizeList> GetDoodadSizeList(::Resource::Manager& manager)
    {
        return ::Resource::Handle<DoodadSizeList>::Load(DoodadSizeList::Path, manager);
    }

    DoodadSet::DoodadSet(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        File::InputFileStream stream(file, File::CurrentPack);
        if (!Utility::ReadAndCompareToken(stream, L"version"))
            throw ::Resource::Exception(file) << L"Error: Expected: \"version\"";
        std::uint32_t version = 0;
        Utility::ReadUnsigned(stream, version);
        if (version != 3)
            throw ::Resource::Exception(file) << L"Error: Wrong version number; expected: " << 3 << L", actual: " << version;
        maxDensity = 0.0f;
        float defaultDensity = 0.0f;
        if (!Utility::ReadFloat(stream, defaultDensity))
            throw ::Resource::Exception(file) << L"Error: could not read default doodad density";
        std::wstring line;
        // Takes what is left of the density line. A 0 anywhere in it clears the flag, so 10 does
        // so as well as 0; an empty rest leaves it true.
        std::getline(stream, line);
        if (line.find(L'0') != std::wstring::npos)
            firstLineFlag = false;
        // The line end is taken to be a carriage return and a line feed: a bare line feed costs the
        // word its last letter.
        std::getline(stream, line);
        if (!line.empty())
            line.pop_back();
        if (line != L"Default")
            throw ::Resource::Exception(file) << L"Error: Expected: \"Default\"";
        // The default list has no quoted header of its own: its entries follow the word directly
        // and end at the first section header or the end of the file.
        ReadList(stream, L"default ground", defaultDensity, defaultList, defaultAllList);

        // Densities wait here until the whole file is read, because a later section can still
        // raise the maximum that each threshold is measured against.
        std::vector<std::pair<std::wstring, float>> densities;
        for (std::uint32_t section = 0; !AtEnd(stream); ++section)
        {
            std::wstring header;
            if (!Utility::ReadQuotedString(stream, header))
                throw ::Resource::Exception(file) << L"Error: could not read doodad ground type " << section;
            std::vector<std::wstring> names;
            Utility::SplitAndTrim(header, L',', names);
            std::wstring tag;
            std::getline(stream, tag);
            tag = Utility::TrimWhitespace(tag);
            // A header of commas and blanks names no ground type; its entries go nowhere.
            const std::wstring first = names.empty() ? std::wstring() : names.front();

            std::unordered_map<std::wstring, DoodadWeightedList>* target = &densityLists;
            // "All" after a header selects the corner lists, and such a section records no
            // density. It is a different mark from "All" at the start of an entry, which ReadList
            // handles.
            if (Utility::StartsWith(tag, L"All"))
                target = &cornerLists;
            else
            {
                std::wistringstream number(tag);
                float density = defaultDensity;
                // A header with no readable number after it uses the default density.
                if (!Utility::ReadFloat(number, density))
                    density = defaultDensity;
                maxDensity = std::max(maxDensity, density);
                for (const std::wstring& name : names)
                    densities.emplace_back(name, density);
            }
            if (names.empty())
            {
                // The entries still have to be read, or the loop would take the first of them for
                // a section header. Both lists are then dropped.
                DoodadWeightedList weighted;
                std::vector<DoodadEntry> all;
                ReadList(stream, first, defaultDensity, weighted, all);
                continue;
            }
            // The entries go to the lists of the first name: a name that an earlier section gave
            // already keeps that section's entries and gains these after them. Element references
            // of the maps stay valid while other names are added.
            DoodadWeightedList& weighted = (*target)[first];
            std::vector<DoodadEntry>& all = allLists[first];
            ReadList(stream, first, defaultDensity, weighted, all);
            // The lookup above created the list if it was missing, so an empty one is erased
            // again. PickDoodad can then fall back to the default list for that ground type.
            if (!weighted.entries.empty())
            {
                // The other names get a copy that replaces what an earlier section gave them,
                // unlike the first name, which gains entries. A name equal to the first already
                // has the list.
                for (std::size_t k = 1; k < names.size(); ++k)
                    if (names[k] != first)
                        (*target)[names[k]] = weighted;
            }
            else
                target->erase(first);
            if (!all.empty())
            {
                for (std::size_t k = 1; k < names.size(); ++k)
                    if (names[k] != first)
                        allLists[names[k]] = all;
            }
            else
                allLists.erase(first);
        }

        defaultThreshold = Threshold(maxDensity, defaultDensity);
        // A name that occurs in several sections keeps the density of the last one.
        for (const auto& [name, density] : densities)
            thresholds[name] = Threshold(maxDensity, density);
    }

    // Reads one entry per line: a weight or "All", a quoted file name and an optional number. It
    // stops before a quote without consuming it, so the caller can read the next header, which
    // must start its line with no blank line before it.
    void DoodadSet::ReadList(std::wistream& stream, const std::wstring& listName, float defaultDensity, DoodadWeightedList& weighted,
                             std::vector<DoodadEntry>& all)
    {
        const std::wstring& file = Path();
        for (std::uint32_t index = 0;; ++index)
        {
            const auto next = stream.peek();
            if (Traits::eq_int_type(next, Traits::eof()) || next == L'"')
                return;
            // Placed after the end test, so the default density raises the maximum only if some
            // list has an entry.
            maxDensity = std::max(maxDensity, defaultDensity);
            std::wstring token;
            stream >> token;
            DoodadEntry entry;
            const bool isAll = token == L"All";
            if (!isAll)
            {
                std::wistringstream number(token);
                std::uint32_t weight = 0;
                if (!stream || !Utility::ReadUnsigned(number, weight))
                    throw ::Resource::Exception(file) << L"Error: could not read " << listName << L" doodad weight " << index;
                entry.weight = static_cast<std::int32_t>(weight);
            }
            if (!Utility::ReadQuotedString(stream, entry.fileName))
                throw ::Resource::Exception(file) << L"Error: could not read " << listName << L" doodad filename " << index;
            std::wstring rest;
            std::getline(stream, rest);
            std::wistringstream number(rest);
            float parameter = 0.0f;
            // A missing number leaves the parameter at 0 and sets the flag, which keeps it apart
            // from a 0 written in the file.
            if (Utility::ReadFloat(number, parameter))
                entry.parameter = parameter;
            else
                entry.parameterMissing = true;
            // "All" entries carry no weight, so they go to a plain list and take no part in the
            // weighted draw.
            if (isAll)
                all.push_back(std::move(entry));
            else
                weighted.Add(std::move(entry));
        }
    }

    // Returns a reference to an entry inside the set or to a static empty one, so the caller must
    // not keep it longer than the set.
    const DoodadEntry& DoodadSet::PickDoodad(const GroundTypeHandle& groundType) const
    {
        static const DoodadEntry empty{};
        if (!groundType && defaultList.entries.empty())
            return empty;
        if (groundType)
        {
            const auto found = densityLists.find(groundType->name);
            if (found != densityLists.end())
            {
                // With a threshold of 768, draws from 0 to 767 give nothing and the other 256 give
                // a doodad, one time in four.
                const std::uint32_t r = Utility::RandomBelow(1024);
                const auto threshold = thresholds.find(groundType->name);
                const std::uint32_t limit = threshold == thresholds.end() ? 0u : static_cast<std::uint32_t>(threshold->second);
                if (r < limit)
                    return empty;
                return found->second.PickRandom();
            }
        }
        // Reached without a ground type or with one that has no list of its own; the default
        // density then decides.
        const std::uint32_t r = Utility::RandomBelow(1024);
        if (r < static_cast<std::uint32_t>(defaultThreshold))
            return empty;
        return defaultList.PickRandom();
    }

    const DoodadEntry& DoodadSet::PickCornerDoodad(const GroundTypeHandle& groundType) const
    {
        static const DoodadEntry empty{};
        // Without a ground type the name "Default" is looked up, so the file needs a corner
        // section of that name to give anything. A name not found gives the empty entry, not one
        // from the default list.
        const auto found = cornerLists.find(groundType ? groundType->name : std::wstring(L"Default"));
        if (found == cornerLists.end())
            return empty;
        return found->second.PickRandom();
    }

    DoodadSetHandle GetDoodadSet(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<DoodadSet>(path, manager);
    }

    Game::GameObjectTypeHandle GetDoodadObjectType(::Resource::Manager& manager)
    {
        return Game::GetObjectType(DoodadObjectTypePath, manager);
    }

    Game::GameObjectTypeHandle GetAreaTransitionType(::Resource::Manager& manager)
    {
        return Game::GetObjectType(AreaTransitionObjectTypePath, manager);
    }
}
