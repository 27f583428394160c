#pragma once
// The sample pack as the client reads it, for suites that play the sample content through the
// instance peer: every file of the pack (the content folder's files, its tables compiled, the fonts
// beside them), and the client's own object, animated-object and item kinds over the content's
// object types, with the in-game layout's pictures defined.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "animation/animated_object_register.h"
#include "animation/effects/client_components.h"
#include "area_run_support.h"
#include "file/pack_file.h"
#include "game/client/client_object_kind.h"
#include "game/game_object_register.h"
#include "items/component_registry.h"
#include "sample_items.h"
#include "ui/image_library.h"
#include "ui/markup_format.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

namespace StatesTest
{
    // Every file of the sample pack as the client reads it: the content folder's files, its tables
    // compiled, and the fonts the pack is given beside them.
    inline Data::Testing::DataFiles SamplePackFiles()
    {
        Data::Testing::DataFiles files;
        File::PackFile pack(Utility::ToWideString(KESTRUNE_SAMPLE_PACK), false);
        const auto take = [&](const std::wstring& path) {
            const std::span<const std::uint8_t> bytes = File::GetFileData(*pack.GetFile(path));
            files[path] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        };
        const std::filesystem::path content = KESTRUNE_CONTENT_DIR;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(content))
        {
            if (!entry.is_regular_file())
                continue;
            const std::filesystem::path relative = std::filesystem::relative(entry.path(), content);
            if (*relative.begin() == "tables")
                take(L"Data/" + relative.stem().wstring() + L".dat");
            else
                take(relative.generic_wstring());
        }
        for (File::DirectoryListing fonts = pack.FindFiles(L"Art/2DArt/Fonts/*"); !fonts.Done(); fonts.Next())
            take(fonts.Current());
        return files;
    }

    // A UTF-16 text file of the content (after its byte-order mark), or nothing for another file.
    inline std::optional<std::wstring> Utf16Text(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
            return std::nullopt;
        std::wstring text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }

    // The client's own kinds over the sample content, for an AreaData made of SamplePackFiles:
    // its object components and every animated-object section, the object types with their
    // metadata and the other text files the client reads as metadata (by their pack paths), the
    // sample register's types and the ground items' as main's register file puts them, and the
    // in-game layout's pictures as the client's start-up defines them. Undone when it goes.
    struct SampleContentKinds
    {
        explicit SampleContentKinds(AreaData& data)
        {
            data.w.env.factories.pop_back();
            data.w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
            animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();
            itemKind = std::make_unique<Items::RegisterItemKind>();
            const std::filesystem::path content = KESTRUNE_CONTENT_DIR;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(content / "Metadata"))
                if (entry.is_regular_file())
                    if (std::optional<std::wstring> text = Utf16Text(entry.path()))
                        data.w.env.AddFile(std::filesystem::relative(entry.path(), content).generic_wstring(), *text);
            // The register was read before these files were given.
            std::wistringstream registered(*Utf16Text(content / "Metadata/GameObjectRegister"));
            for (std::wstring path; registered >> path;)
                Game::GetGameObjectRegister()->Insert(path, L"");
            Game::GetGameObjectRegister()->Insert(Peers::SampleItems{}.groundType, L"");
            UI::MarkupFormat::ClearTables();
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.imageDefinitionFiles = {L"Metadata/UI/ImageDefinitions.txt", L"Metadata/UI/PanelImageDefinitions.txt"};
            UI::ImageLibrary::Get().LoadDefinitions(r);
        }
        ~SampleContentKinds()
        {
            UI::Renderer2D::Get().imageDefinitionFiles.clear();
            itemKind.reset();
            animationClientKind.reset();
            clientKind.reset();
        }
        SampleContentKinds(const SampleContentKinds&) = delete;
        SampleContentKinds& operator=(const SampleContentKinds&) = delete;

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
    };
}
