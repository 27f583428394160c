/*
 * Reads decal sets and critter sets from text files and picks entries from them at random by
 * weight. Both kinds of file share one layout: the word version and its number, a density, the
 * word Default with the default entries, then blocks that each start with a quoted ground type
 * name. Read runs from the constructors and fills the lists, or throws an exception naming the
 * path. The const picking methods then go through PickWeighted, which reads those lists and takes
 * its draws from Utility::RandomBelow. Critter sets also build a filtered copy of each list per
 * class while reading, so picking never filters.
 */
#include "terrain/scene/decal_set.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/load_or_replacement.h"
#include "file/pack_file.h"
#include "terrain/scene/materials_list.h"
#include "utility/random.h"
#include "utility/stream_readers.h"

#include <istream>

namespace Terrain::Generation
{
    namespace
    {
        // The next non-blank character: a double quote starts a string running to the next one;
        // any other character is consumed and gives the empty string. False when the stream failed.
        bool ReadSetString(std::wistream& stream, std::wstring& out)
        {
            // Cleared first, so a failed read or an unquoted character never leaves the previous
            // string behind.
            out.clear();
            Utility::SkipWhitespace(stream);
            const auto c = stream.get();
            if (!stream)
                return false;
            if (c != L'"')
                return true;
            // Running into the end of the file means the closing quote is missing.
            std::getline(stream, out, L'"');
            // A closing quote stops getline before it meets the end, so eof stays unset even when
            // that quote is the file's last character.
            return !stream.fail() && !stream.eof();
        }

        // Entries run to the end of the file or to the next block's quoted name.
        bool MoreEntries(std::wistream& stream)
        {
            // Skipping blanks here also serves the callers' block loops, which peek straight
            // afterwards and must see either a quote or the end, not trailing blanks.
            Utility::SkipWhitespace(stream);
            const auto next = stream.peek();
            // An entry starts with its weight, an unquoted number, so a quote in this place can
            // only open the next block's name.
            return next != std::char_traits<wchar_t>::eof() && next != L'"';
        }

        template <typename Read>
        void OpenAndRead(const std::wstring& path, Read read)
        {
            // Declared outside the try so that read runs after it: an exception about the contents
            // then keeps its own message instead of becoming "Could not open file".
            std::unique_ptr<File::InputFileStream> stream;
            try
            {
                stream = std::make_unique<File::InputFileStream>(path, File::CurrentPack);
            }
            catch (const File::FileNotFound&)
            {
                // This handler has to stand before the general one, which would otherwise turn a
                // missing file into a plain resource exception.
                throw;  // retried under a replacement name by the get-or-load
            }
            catch (const std::exception&)
            {
                throw ::Resource::Exception(path) << L"Could not open file";
            }
            // Covers a stream that was constructed without an exception but is in a failed state.
            if (!*stream)
                throw ::Resource::Exception(path) << L"Could not open file";
            read(*stream);
        }

        const DecalChoice& EmptyDecal()
        {
            // Static because the picks return references, which must outlive the call.
            static const DecalChoice empty;
            return empty;
        }

        const CritterPack& EmptyCritter()
        {
            static const CritterPack empty;
            return empty;
        }

        bool EndsWith(const std::wstring& text, std::wstring_view suffix)
        {
            // The size test comes first because the subtraction is unsigned: for a text shorter
            // than the suffix it would wrap to a huge position and compare would throw.
            return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
    }

    // The result refers into one of the given lists or to the given empty entry, so it holds only
    // as long as they do and the list isn't changed.
    template <typename Entry>
    const Entry& PickWeighted(const DecorationList<Entry>& defaults, const std::map<std::wstring, DecorationList<Entry>>& named,
                              const GroundTypeHandle& groundType, const Entry& empty)
    {
        const DecorationList<Entry>* list = &defaults;
        if (groundType)
        {
            const auto found = named.find(groundType->name);
            if (found != named.end())
            {
                // The lists compete by number of entries, not by weight. With 3 default entries
                // and 1 for the ground type, r runs from 0 to 3 and only 3 takes the ground type's
                // list, one time in four. A named list without entries always yields to a filled
                // default list, but the draw is still made.
                const std::uint32_t r = Utility::RandomBelow(std::uint32_t(defaults.entries.size() + found->second.entries.size()));
                if (r >= defaults.entries.size())
                    list = &found->second;
            }
        }
        if (list->totalWeight == 0)
            return empty;
        // Walks the weights as consecutive ranges. With weights 2 and 3, r is 0 to 4: 0 and 1 take
        // the first entry, while 2 to 4 become 0 to 2 after the subtraction and take the second.
        // An entry of weight 0 is passed over, since 0 is never greater than r.
        std::uint32_t r = Utility::RandomBelow(list->totalWeight);
        for (const Entry& entry : list->entries)
        {
            if (entry.weight > r)
                return entry;
            r -= entry.weight;
        }
        // Only weights that wrapped their 32-bit sum get here.
        return list->entries.back();
    }

    // The template's body is only in this source file, so other files link against these two
    // instantiations; another entry type needs its own line here.
    template const DecalChoice& PickWeighted(const DecorationList<DecalChoice>&, const std::map<std::wstring, DecorationList<DecalChoice>>&,
                                             const GroundTypeHandle&, const DecalChoice&);
    template const CritterPack& PickWeighted(const DecorationList<CritterPack>&, const std::map<std::wstring, DecorationList<CritterPack>>&,
                                             const GroundTypeHandle&, const CritterPack&);

    DecalSet::DecalSet(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        // Path() is used because the path parameter was moved into the base and no longer holds
        // the name.
        OpenAndRead(Path(), [this](std::wistream& stream) { Read(stream); });
    }

    DecalSet::DecalSet(std::wstring path, ::Resource::Manager& owner, std::wistream& stream) : Resource(std::move(path), owner) { Read(stream); }

    void DecalSet::Read(std::wistream& stream)
    {
        const std::wstring& path = Path();
        if (!Utility::ReadExpectedToken(stream, L"version"))
            throw ::Resource::Exception(path) << L"Expected: \"version\"";
        std::uint32_t version = 4294967295u;
        if (!Utility::ReadUnsigned(stream, version) || version != 2)
            throw ::Resource::Exception(path) << L"Wrong version: expected: " << 2u << L", actual: " << version;
        if (!Utility::ReadFloat(stream, density))
            throw ::Resource::Exception(path) << L"Could not read decal density";
        if (!Utility::ReadExpectedToken(stream, L"Default"))
            throw ::Resource::Exception(path) << L"Expected: \"Default\"";
        // Reads entries of weight, quoted atlas path, quoted group and size until the block ends.
        // The index in the messages starts at 0 again for each block.
        const auto readEntries = [&](DecorationList<DecalChoice>& list, const std::wstring& name) {
            for (std::uint32_t i = 0; MoreEntries(stream); ++i)
            {
                std::uint32_t weight = 0;
                std::wstring atlasPath, group;
                float size = 0.0f;
                if (!Utility::ReadUnsigned(stream, weight))
                    throw ::Resource::Exception(path) << L"Could not read weight #" << i << L" for " << name;
                if (!ReadSetString(stream, atlasPath))
                    throw ::Resource::Exception(path) << L"Could not read atlas filename #" << i << L" for " << name;
                if (!ReadSetString(stream, group))
                    throw ::Resource::Exception(path) << L"Could not read group #" << i << L" for " << name;
                if (!Utility::ReadFloat(stream, size))
                    throw ::Resource::Exception(path) << L"Could not read size #" << i << L" for " << name;
                DecalChoice choice;
                // A group the atlas lacks stays in the list without an entry; drawing skips it.
                choice.atlas = Terrain::GetMaterialAtlas(atlasPath, true);
                // The entry is a bare pointer found through the atlas, so the atlas handle is set
                // first and stays beside it in the choice.
                choice.atlasEntry = Materials::MaterialAtlas::Find(choice.atlas, group).second;
                choice.size = size;
                choice.weight = weight;
                // Add keeps totalWeight in step with the entries, which the weighted draw relies
                // on.
                list.Add(std::move(choice));
            }
        };
        readEntries(defaultList, L"global");
        for (std::uint32_t n = 0; stream.peek() != std::char_traits<wchar_t>::eof(); ++n)
        {
            std::wstring name;
            if (!ReadSetString(stream, name))
                throw ::Resource::Exception(path) << L"Could not read name of ground type #" << n;
            // A name that appears again adds to its existing list rather than replacing it.
            readEntries(groundTypes[name], name);
        }
    }

    const DecalChoice& DecalSet::Pick(const GroundTypeHandle& groundType) const { return PickWeighted(defaultList, groundTypes, groundType, EmptyDecal()); }

    DecorationList<CritterPack> FilterForClass(const DecorationList<CritterPack>& list, int classIndex)
    {
        // The slash matters: "female" itself ends in "male", but "/female" does not end in
        // "/male". Types with neither ending stay in for every class.
        const std::wstring_view dropped = classIndex == 0 || classIndex == 3 ? L"/female" : L"/male";
        // Built through Add, so the copy gets its own total: from weights 5 for a "/female" type,
        // 3 for a "/male" one and 2 for a neutral one, class 0 keeps 3 + 2 = 5 and class 1 keeps 5
        // + 2 = 7.
        DecorationList<CritterPack> out;
        for (const CritterPack& pack : list.entries)
            if (!EndsWith(pack.objectType, dropped))
                out.Add(pack);
        return out;
    }

    CritterSet::CritterSet(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        OpenAndRead(Path(), [this](std::wistream& stream) { Read(stream); });
    }

    CritterSet::CritterSet(std::wstring path, ::Resource::Manager& owner, std::wistream& stream) : Resource(std::move(path), owner) { Read(stream); }

    void CritterSet::Read(std::wistream& stream)
    {
        const std::wstring& path = Path();
        if (!Utility::ReadExpectedToken(stream, L"version"))
            throw ::Resource::Exception(path) << L"Expected: \"version\"";
        std::uint32_t version = 4294967295u;
        if (!Utility::ReadUnsigned(stream, version) || (version != 2 && version != 3))
            throw ::Resource::Exception(path) << L"Invalid version: expected: [2-3], actual: " << version;
        if (!Utility::ReadFloat(stream, density))
            throw ::Resource::Exception(path) << L"Could not read critter density";
        if (!Utility::ReadExpectedToken(stream, L"Default"))
            throw ::Resource::Exception(path) << L"Expected: \"Default\"";
        const auto readEntries = [&](DecorationList<CritterPack>& list, const std::wstring& name) {
            for (std::uint32_t i = 0; MoreEntries(stream); ++i)
            {
                CritterPack pack;
                if (!Utility::ReadUnsigned(stream, pack.weight))
                    throw ::Resource::Exception(path) << L"Could not read weight #" << i << L" for " << name;
                if (!ReadSetString(stream, pack.objectType))
                    throw ::Resource::Exception(path) << L"Could not read critter name #" << i << L" for " << name;
                // Version 2 entries have no minimum radius. The test on the version
                // short-circuits, so nothing is consumed and the field keeps its 0.
                if (version == 3 && !Utility::ReadFloat(stream, pack.minimumRadius))
                    throw ::Resource::Exception(path) << L"Could not read critter pack min radius #" << i << L" for " << name;
                if (!Utility::ReadFloat(stream, pack.maximumRadius))
                    throw ::Resource::Exception(path) << L"Could not read critter pack max radius #" << i << L" for " << name;
                if (!Utility::ReadUnsigned(stream, pack.minimumCount))
                    throw ::Resource::Exception(path) << L"Could not read critter pack min num critters #" << i << L" for " << name;
                if (!Utility::ReadUnsigned(stream, pack.maximumCount))
                    throw ::Resource::Exception(path) << L"Could not read critter pack max num critters #" << i << L" for " << name;
                list.Add(std::move(pack));
            }
        };
        readEntries(defaultList, L"global");
        // The copies are taken once the default list is complete; entries added to it later would
        // not reach them.
        for (int c = 0; c < kClasses; ++c)
            classDefaultLists[std::size_t(c)] = FilterForClass(defaultList, c);
        for (std::uint32_t n = 0; stream.peek() != std::char_traits<wchar_t>::eof(); ++n)
        {
            std::wstring name;
            if (!ReadSetString(stream, name))
                throw ::Resource::Exception(path) << L"Could not read name of ground type #" << n;
            DecorationList<CritterPack>& list = groundTypes[name];
            readEntries(list, name);
            // Each class list is the filtered copy of the name's whole list, so a name repeated
            // later does not count its earlier packs twice.
            for (int c = 0; c < kClasses; ++c)
                classGroundTypes[std::size_t(c)][name] = FilterForClass(list, c);
        }
    }

    const CritterPack& CritterSet::PickForClass(int classIndex, const GroundTypeHandle& groundType) const
    {
        // Checked while the index is still signed, before it is converted to index the arrays.
        if (classIndex < 0 || classIndex >= kClasses)
            return PickAny(groundType);
        // A class's copy of a ground type's list may have lost all its packs; it then adds 0 to
        // the draw between the lists, and the class's default list is used if it has entries.
        return PickWeighted(classDefaultLists[std::size_t(classIndex)], classGroundTypes[std::size_t(classIndex)], groundType, EmptyCritter());
    }

    const CritterPack& CritterSet::PickAny(const GroundTypeHandle& groundType) const { return PickWeighted(defaultList, groundTypes, groundType, EmptyCritter()); }

    ::Resource::Handle<DecalSet> GetDecalSet(const std::wstring& path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<DecalSet>(path, manager);
    }

    ::Resource::Handle<CritterSet> GetCritterSet(const std::wstring& path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<CritterSet>(path, manager);
    }
}
