/*
 * Parses the text of a materials list into one default record and one record per quoted ground
 * type name, then answers lookups by name. Both constructors end in Read, which checks the version
 * and calls ReadGroundTypeMaterials for each block; that calls ReadEntry for each material. The
 * stream is consumed strictly in order, and counts read early decide how much text belongs to a
 * block. Failed reads throw with the list's path. The functions at the end fetch shared resources
 * through a manager and differ in how they treat a missing file.
 */
#include "terrain/scene/materials_list.h"

#include "file/input_file_stream.h"
#include "file/load_or_replacement.h"
#include "file/pack_file.h"
#include "renderer/device_resource_loader.h"
#include "utility/stream_readers.h"

#include <istream>

namespace Terrain::Generation
{
    namespace
    {
        // A double quote after any white space, the text up to the next one; false on anything
        // else or when the stream ends there.
        bool ReadQuoted(std::wistream& stream, std::wstring& out)
        {
            Utility::SkipWhitespace(stream);
            // Only a peek, so a wrong character stays in the stream.
            if (stream.peek() != L'"')
                return false;
            return Utility::ReadQuotedString(stream, out) && !stream.eof();
        }

        // A material entry: the quoted material, blanks, an optional "!", and a doodad layer path
        // when a double quote follows at once (so it must stand on the material's line).
        void ReadEntry(std::wistream& stream, const std::wstring& path, std::vector<MaterialHandle>& materials, std::vector<DoodadLayerHandle>& layers,
                       const wchar_t* materialMessage, const wchar_t* layerMessage, std::uint32_t b, std::uint32_t i)
        {
            std::wstring material;
            // Block and entry number go into the message: "2, 0" is the first material of the
            // second named ground type.
            if (!ReadQuoted(stream, material))
                throw ::Resource::Exception(path) << materialMessage << b << L", " << i;
            // Only spaces are skipped, not line breaks: a quote on the next line must stay there,
            // as it opens the next material and not this one's layer.
            while (stream.peek() == L' ')
                stream.get();
            // The mark is consumed without leaving a trace in the record. Blanks after it are not
            // skipped, so a quote must touch it to be read as a layer.
            if (stream.peek() == L'!')
                stream.get();
            DoodadLayerHandle layer;
            if (stream.peek() == L'"')
            {
                std::wstring layerPath;
                if (!Utility::ReadQuotedString(stream, layerPath) || stream.eof())
                    throw ::Resource::Exception(path) << layerMessage << b << L", " << i;
                layer = GetDoodadLayerProperties(layerPath);
            }
            // Both vectors grow together, with an empty layer where none was named, so index i
            // means the same entry in each.
            materials.push_back(Materials::GetMaterial(material, ::Resource::GetDeviceResourceManager()));
            layers.push_back(std::move(layer));
        }

        const GroundTypeMaterials& EmptyRecord()
        {
            // Static, so that Find can return a reference that outlives the call.
            static const GroundTypeMaterials empty;
            return empty;
        }
    }

    // A block holds the two counts, the mix entries, their weights and increment, the sprinkle
    // density and adjacency, then the sprinkle entries. Counts of 2 and 1 thus mean two entries,
    // two weights, an increment, a density, a flag and one more entry.
    GroundTypeMaterials ReadGroundTypeMaterials(std::wistream& stream, const std::wstring& path, std::uint32_t b)
    {
        GroundTypeMaterials record;
        std::uint32_t mix = 0, sprinkles = 0;
        if (!Utility::ReadUnsigned(stream, mix))
            throw ::Resource::Exception(path) << L"Could not read number of mix materials " << b;
        if (!Utility::ReadUnsigned(stream, sprinkles))
            throw ::Resource::Exception(path) << L"Could not read number of sprinkle materials " << b;
        for (std::uint32_t i = 0; i < mix; ++i)
            ReadEntry(stream, path, record.mixMaterials, record.mixDoodadLayers, L"Could not read material ", L"Could not read doodad layer properties ", b, i);
        // A block with one mix material holds no weights and no increment; reading them regardless
        // would swallow the sprinkle values that come next.
        if (mix >= 2)
        {
            for (std::uint32_t i = 0; i < mix; ++i)
            {
                std::uint32_t weight = 0;
                if (!Utility::ReadUnsigned(stream, weight))
                    throw ::Resource::Exception(path) << L"Could not read material weight " << b << L", " << i;
                record.mixWeights.push_back(weight);
            }
            if (!Utility::ReadUnsigned(stream, record.weightIncrement))
                throw ::Resource::Exception(path) << L"Could not read material weight increment " << b;
        }
        // These two stand before the sprinkle entries and are absent without sprinkles, which
        // leaves the defaults of 0 and false.
        if (sprinkles >= 1)
        {
            if (!Utility::ReadUnsigned(stream, record.sprinkleDensity))
                throw ::Resource::Exception(path) << L"Could not read sprinkle density " << b;
            if (!Utility::ReadFlag(stream, record.sprinkleAdjacency))
                throw ::Resource::Exception(path) << L"Could not read sprinkle adjacency " << b;
        }
        for (std::uint32_t i = 0; i < sprinkles; ++i)
            ReadEntry(stream, path, record.sprinkleMaterials, record.sprinkleDoodadLayers, L"Could not read sprinkle material ",
                      L"Could not read sprinkle doodad layer properties ", b, i);
        return record;
    }

    MaterialsList::MaterialsList(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner), groundTypes(8)
    {
        // The parameter has been moved into the base, so the name must come from Path().
        File::InputFileStream stream(Path(), File::CurrentPack);
        Read(stream);
    }

    MaterialsList::MaterialsList(std::wstring path, ::Resource::Manager& owner, std::wistream& stream) : Resource(std::move(path), owner), groundTypes(8)
    {
        Read(stream);
    }

    void MaterialsList::Read(std::wistream& stream)
    {
        groundTypes.max_load_factor(1.0f);
        const std::wstring& path = Path();
        if (!Utility::ReadExpectedToken(stream, L"version"))
            throw ::Resource::Exception(path) << L"Error: Expected: \"version\"";
        std::uint32_t version = 0;
        // A number that cannot be read is reported in the same way as a wrong one.
        if (!Utility::ReadUnsigned(stream, version) || version != 5)
            throw ::Resource::Exception(path) << L"Error: Wrong version number. Expected: " << 5u << L", actual: " << version;
        // The default block comes first and has no name. It is block 0 in messages; the named ones
        // count from 1.
        defaultMaterials = ReadGroundTypeMaterials(stream, path, 0);
        Utility::SkipWhitespace(stream);
        std::wstring name;
        std::uint32_t names = 0;
        // A file that ends after the default block is valid and leaves the map empty.
        while (stream.peek() != std::char_traits<wchar_t>::eof())
        {
            if (!ReadQuoted(stream, name))
                throw ::Resource::Exception(path) << L"Could not read GroundType name " << names;
            ++names;
            // A name listed twice keeps the later record.
            groundTypes[name] = ReadGroundTypeMaterials(stream, path, names);
            Utility::SkipWhitespace(stream);
            // Leaves the loop with the odd character still unread, for the check below to report.
            if (stream.peek() != L'"')
                break;
        }
        // The loop stops early only after a complete block, so name still holds the ground type
        // that precedes the extra text.
        if (stream.peek() != std::char_traits<wchar_t>::eof())
            throw ::Resource::Exception(path) << L"Extra data found after GroundType \"" << name << L"\"";
    }

    const GroundTypeMaterials& MaterialsList::Get(const GroundTypeHandle& groundType) const
    {
        // No ground type at all is treated like an unlisted one. The returned reference points
        // into this list and must not outlive it.
        if (!groundType)
            return defaultMaterials;
        const auto found = groundTypes.find(groundType->name);
        return found == groundTypes.end() ? defaultMaterials : found->second;
    }

    const GroundTypeMaterials& MaterialsList::Find(const std::wstring& name) const
    {
        const auto found = groundTypes.find(name);
        // Unlike Get, this does not fall back to the default record, so an unlisted name yields no
        // materials.
        return found == groundTypes.end() ? EmptyRecord() : found->second;
    }

    ::Resource::Handle<MaterialsList> GetMaterialsList(const std::wstring& path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<MaterialsList>(path, manager);
    }
}

namespace Terrain
{
    ::Resource::Handle<Materials::MaterialAtlas> GetMaterialAtlas(const std::wstring& path, bool retry, ::Resource::Manager& manager)
    {
        return retry ? File::LoadOrReplacement<Materials::MaterialAtlas>(path, manager) : ::Resource::Handle<Materials::MaterialAtlas>::Load(path, manager);
    }

    ::Resource::Handle<TileMesh> GetAlternativeTileMesh(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        return Renderer::GetDeviceResource<TileMesh>(path, manager, &TileMesh::OnDeviceEvent);
    }
}
