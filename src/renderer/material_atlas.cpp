/*
 * Turns the text of an atlas into a map of named rectangles plus a handle to the material they lie
 * on. The path overload opens the file and hands it to the stream overload, which tells the two
 * text forms apart by the first token. The resource's constructor moves the result into its own
 * members, and Find then looks entries up by name. A bad header throws, while a bad entry only
 * ends the reading, with what came before it kept.
 */
#include "renderer/material_atlas.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "utility/log.h"
#include "utility/stream_readers.h"

#include <stdexcept>

namespace Materials
{
    namespace
    {
        [[noreturn]] void CouldNotRead() { throw std::runtime_error("Couldn't read from MaterialAtlas"); }
    }

    MaterialAtlasData ReadMaterialAtlas(std::wistream& stream, const std::wstring& path)
    {
        std::wstring first;
        if (!Utility::ReadToken(stream, first))
            CouldNotRead();
        MaterialAtlasData data;
        bool version2 = false;
        std::uint32_t width = 0, height = 0;
        std::wstring materialPath;
        // The old form has no version word, so there the first token is already the material path.
        if (first == L"version")
        {
            std::uint32_t version = 0;
            if (!Utility::ReadUnsigned(stream, version) || !Utility::ReadQuotedString(stream, materialPath) || !Utility::ReadUnsigned(stream, width) ||
                !Utility::ReadUnsigned(stream, height))
                CouldNotRead();
            // Tested only after all four header fields are in, so a truncated header gives the
            // read error whatever its version number.
            if (version != 2)
                throw std::runtime_error("Invalid version number detected");
            // Every rectangle divides by them.
            if (width == 0 || height == 0)
                throw std::runtime_error("Material atlas width and height must not be 0");
            version2 = true;
        }
        else
            materialPath = first;
        data.material = GetMaterial(materialPath, ::Resource::GetDeviceResourceManager());

        for (;;)
        {
            MaterialAtlasEntry entry;
            if (!Utility::ReadToken(stream, entry.name))
                break;
            bool complete = true;
            if (version2)
            {
                // Position and size are in the units of the header's width and height, and one
                // size serves both axes. In a 256 x 128 atlas the numbers 64 32 32 give left
                // 64/256 = 0.25, top 32/128 = 0.25, right 96/256 = 0.375 and bottom 64/128 = 0.5.
                // Adding as double also keeps position plus size from wrapping at 32 bits.
                std::uint32_t v[3] = {0, 0, 0};
                for (std::uint32_t& value : v)
                    if (complete && !Utility::ReadUnsigned(stream, value))
                        complete = false;
                // Exact in double, then rounded once to float.
                entry.rectangle = {float(double(v[0]) / width), float(double(v[1]) / height), float((double(v[0]) + v[2]) / width),
                                   float((double(v[1]) + v[2]) / height)};
                entry.cellSize = v[2];
            }
            else
                for (float& value : entry.rectangle)
                    if (complete && !Utility::ReadFloat(stream, value))
                        complete = false;
            // Stored before the completeness test, so a cut-off entry is kept too. A repeated name
            // replaces the earlier entry.
            data.entries[entry.name] = entry;
            if (!complete)
            {
                LOG_WARN(L"Material atlas " << path << L": entry " << entry.name << L" has numbers that do not read; reading stops there");
                break;
            }
        }
        return data;
    }

    MaterialAtlasData ReadMaterialAtlas(const std::wstring& path)
    {
        std::unique_ptr<File::InputFileStream> stream;
        try
        {
            stream = std::make_unique<File::InputFileStream>(path, File::CurrentPack);
        }
        catch (const File::FileNotFound&)
        {
            // A missing file is reported with the same error as an unreadable header.
            CouldNotRead();
        }
        return ReadMaterialAtlas(*stream, path);
    }

    MaterialAtlas::MaterialAtlas(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        // The path argument has been moved into the base class by now, so it is read back through
        // Path().
        MaterialAtlasData data = ReadMaterialAtlas(Path());
        entries = std::move(data.entries);
        material = std::move(data.material);
    }

    // The entry pointer leads into the atlas's own map, so the caller must hold the returned
    // handle for as long as it uses the entry.
    std::pair<::Resource::Handle<MaterialAtlas>, const MaterialAtlasEntry*> MaterialAtlas::Find(const ::Resource::Handle<MaterialAtlas>& atlas,
                                                                                                 const std::wstring& name)
    {
        if (!atlas)
            return {};
        const auto found = atlas->entries.find(name);
        if (found == atlas->entries.end())
            return {};
        return {atlas, &found->second};
    }
}
