/*
 * Maps image names to rectangles of textures, builds the images on demand, and reads the UI
 * settings that say where the definitions are. ReadUISettings records the list files in the
 * renderer; the first Find reads those files into the library, so the settings must be read before
 * it. Find then builds an Image, which loads its texture through the device-resource manager. The
 * library holds images only by weak pointer, so their lifetime belongs to the callers.
 */
#include "ui/image_library.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "platform/text/digit_substitution.h"
#include "resource/replaced_names.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <pugixml.hpp>

#include <cwctype>
#include <functional>
#include <istream>

namespace UI
{
    namespace
    {
        // Text of nothing but white space gives an empty string, because the first loop stops at
        // end and the second then has nothing to do.
        std::wstring Trim(const std::wstring& text)
        {
            std::size_t begin = 0, end = text.size();
            while (begin < end && std::iswspace(wint_t(text[begin])))
                ++begin;
            while (end > begin && std::iswspace(wint_t(text[end - 1])))
                --end;
            return text.substr(begin, end - begin);
        }

        Resource::Handle<Resource::TextureResource> BuildTexture(const std::wstring& path)
        {
            Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
            if (Resource::Resource* found = manager.Find(path))
            {
                Resource::Handle<Resource::Resource> held(found);
                if (auto* typed = dynamic_cast<Resource::TextureResource*>(found))
                    return Resource::Handle<Resource::TextureResource>(typed);
                Resource::Exception error(path);
                error << L"Resource is already loaded as another type";
                throw error;
            }
            auto texture = std::make_unique<Resource::TextureResource>(manager, path);
            // The texture is still owned by the unique_ptr here, so it is freed if registering it
            // throws; ownership passes to the handle only afterwards.
            manager.AddTexture(*texture);
            return Resource::Handle<Resource::TextureResource>(texture.release());
        }
    }

    // Only a missing file leads to the replacement name; other failures go straight to the caller.
    // With no replacement, the bare throw passes on the original FileNotFound, and a failure of
    // the replacement itself is not caught either.
    Resource::Handle<Resource::TextureResource> LoadTextureResource(const std::wstring& path)
    {
        try
        {
            return BuildTexture(path);
        }
        catch (const File::FileNotFound&)
        {
            const std::wstring replacement = Resource::ResolveReplacedName(path);
            if (replacement.empty())
                throw;
            return BuildTexture(replacement);
        }
    }

    Image::Image(const ImageDefinition& definition)
        : originX(definition.originX), originY(definition.originY), width(definition.width), height(definition.height)
    {
        // A texture that cannot be loaded or described leaves an image that draws nothing; the
        // failure is logged, and the screen that asked for it goes on.
        try
        {
            texture = LoadTextureResource(definition.texturePath);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"UI image texture " << definition.texturePath << L" not loaded: " << error.what());
        }
        Platform::SurfaceDescription description;
        if (!texture || !texture->GetTexture() || texture->GetTexture()->GetLevelDescription(0, description) != Platform::kOk)
        {
            // An empty texture handle is the mark of a failed image, which Contains tests. Width
            // and height keep the definition's values, while the edges and texture coordinates
            // stay 0.
            texture.Release();
            return;
        }
        textureWidth = description.width;
        textureHeight = description.height;
        // Both sizes must be 0 to mean the whole texture, and any origin given with them is then
        // dropped. This has to come before the edges are computed from these fields.
        if (width == 0 && height == 0)
        {
            originX = originY = 0;
            width = textureWidth;
            height = textureHeight;
        }
        // Right and bottom lie one past the last texel. An origin x of 64 and width 32 on a
        // texture 256 wide give left 64, right 96, umin 0.25 and umax 0.375. Nothing is clamped,
        // so a region reaching beyond the texture gets coordinates above 1.
        left = originX;
        top = originY;
        right = originX + width;
        bottom = originY + height;
        umin = float(left) / float(textureWidth);
        vmin = float(top) / float(textureHeight);
        umax = float(right) / float(textureWidth);
        vmax = float(bottom) / float(textureHeight);
    }

    ImageLibrary& ImageLibrary::Get()
    {
        static ImageLibrary library;
        return library;
    }

    ImageLibrary::ImageLibrary()
    {
        m_entries.max_load_factor(1.0f);
        m_entries.rehash(8);
    }

    // The definition files are read on the first lookup, not at construction. Since the first
    // definition of a name wins, one added by AddDefinition before that lookup takes precedence
    // over the same name in a file.
    std::shared_ptr<Image> ImageLibrary::Find(const std::wstring& name)
    {
        if (!m_loaded)
            LoadDefinitions(Renderer2D::Get());
        auto found = m_entries.find(name);
        if (found == m_entries.end())
            return {};
        // The lock succeeds while some caller still holds the image. Otherwise it is built anew
        // from the stored definition, which also gives a texture that failed earlier another try
        // once the failed image has been let go.
        if (std::shared_ptr<Image> image = found->second.cached.lock())
            return image;
        auto image = std::make_shared<Image>(found->second.definition);
        found->second.cached = image;
        return image;
    }

    // True only when the texture loaded too, not merely when the name is defined. The check builds
    // the image if nobody holds it, and that image is released again on return.
    bool ImageLibrary::Contains(const std::wstring& name)
    {
        const std::shared_ptr<Image> image = Find(name);
        return image && image->texture;
    }

    bool ImageLibrary::AddDefinition(const std::wstring& name, const ImageDefinition& definition)
    {
        // try_emplace leaves an existing entry alone, including its cached image, and the second
        // member tells whether the name was new.
        return m_entries.try_emplace(name, Entry{definition, {}}).second;
    }

    std::wstring ImageLibrary::MakeKey(std::uint32_t originX, std::uint32_t originY, std::uint32_t width, std::uint32_t height,
                                       const std::wstring& texturePath)
    {
        // A zero origin and a zero size add nothing, so the whole of a.dds has the key path:a.dds.
        std::wstring key = L"path:" + texturePath;
        if (originX != 0 || originY != 0)
            key += std::to_wstring(originX) + std::to_wstring(originY);
        if (width != 0 || height != 0)
            key += std::to_wstring(width) + std::to_wstring(height);
        return key;
    }

    std::shared_ptr<Image> ImageLibrary::FindOrAddTextureImage(std::uint32_t width, std::uint32_t height, const std::wstring& texturePath,
                                                               std::uint32_t originX, std::uint32_t originY)
    {
        const std::wstring key = MakeKey(originX, originY, width, height, texturePath);
        if (m_entries.find(key) == m_entries.end())
            AddDefinition(key, {texturePath, originX, originY, width, height});
        return Find(key);
    }

    // The zero size asks for the whole texture, which the Image constructor fills in once it knows
    // the dimensions.
    std::shared_ptr<Image> ImageLibrary::FindTextureImage(const std::wstring& texturePath) { return FindOrAddTextureImage(0, 0, texturePath, 0, 0); }

    void ImageLibrary::ReadDefinitions(std::wistream& in)
    {
        // Declared outside the loop so that an entry without a quoted path of its own uses the
        // path read last.
        std::wstring texturePath;
        while (true)
        {
            wchar_t c = 0;
            if (!(in >> c) || c != L'"')
                break;
            std::wstring name;
            std::getline(in, name, L'"');
            // getline reaches the end of the stream only if it found no closing quote, so an
            // unfinished name ends the reading without adding an entry.
            if (in.fail() || in.eof())
                break;
            if (in >> c && c == L'"')
                std::getline(in, texturePath, L'"');
            std::uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            in >> x1 >> y1 >> x2 >> y2;
            // Corners are inclusive; reversed corners would wrap to a huge size, so such an entry
            // is left out rather than made into a region the texture does not have.
            if (x2 + 1 < x1 || y2 + 1 < y1 || x2 == 0xFFFFFFFFu || y2 == 0xFFFFFFFFu)
                continue;
            // Both corners belong to the region, hence the 1 added: corners 0 0 and 31 15 give 32
            // by 16.
            AddDefinition(Trim(name), {Trim(texturePath), x1, y1, x2 - x1 + 1, y2 - y1 + 1});
            // Ends the loop after a failed read. An entry skipped by the continue above does not
            // get here, but the read at the top of the loop then fails on the same stream and ends
            // it too.
            if (!in)
                break;
        }
    }

    void ImageLibrary::LoadDefinitions(const Renderer2D& renderer)
    {
        for (const std::wstring& path : renderer.imageDefinitionFiles)
        {
            // Each file has its own try block, so one that cannot be read costs only its own
            // entries; those added before the failure stay, and the next file is still read.
            try
            {
                File::InputFileStream in(path, File::CurrentPack);
                ReadDefinitions(in);
            }
            catch (const std::exception& error)
            {
                LOG_WARN(L"UI image definitions " << path << L" not read: " << error.what());
            }
        }
        // Set even if files failed or none were listed, so Find does not repeat the reading on
        // each lookup. Files listed in the renderer later are not picked up by Find until Clear
        // resets this.
        m_loaded = true;
    }

    void ImageLibrary::Clear()
    {
        // Images that callers hold live on, but the library no longer knows them, so a name
        // defined again gets a new Image.
        m_entries.clear();
        m_loaded = false;
    }

    // This is the size of the image's region, not of the texture behind it, unless the image
    // covers the whole texture.
    FloatSize GetTextureSize(const std::shared_ptr<Image>& image)
    {
        if (!image)
            return {};
        return {float(image->width), float(image->height)};
    }

    int ReadUISettings(const std::wstring& path, Renderer2D& renderer)
    {
        try
        {
            std::unique_ptr<File::InputFileStream> in;
            try
            {
                in = std::make_unique<File::InputFileStream>(path, File::CurrentPack);
            }
            catch (const File::FileNotFound&)
            {
                return 1;
            }
            // The check reports failure by throwing from the stream's constructor, which the
            // reader below turns into code 8. The list is only opened here; its entries are read
            // at the first Find.
            return ReadUISettings(*in, renderer, [](const std::wstring& listPath) {
                File::InputFileStream check(listPath, File::CurrentPack);
                return true;
            });
        }
        catch (const std::exception&)
        {
            return 9;
        }
    }

    // Works through the children in file order and returns at the first failure, leaving in the
    // renderer whatever earlier elements had already set. Elements with other names are ignored.
    int ReadUISettings(std::wistream& in, Renderer2D& renderer, const std::function<bool(const std::wstring&)>& canOpen)
    {
        try
        {
            pugi::xml_document document;
            if (!document.load(in))
                return 2;
            const pugi::xml_node settings = document.child("Settings");
            if (!settings)
                return 3;
            for (const pugi::xml_node& child : settings.children())
            {
                if (child.type() != pugi::node_element)
                    continue;
                const std::string name = child.name();
                if (name == "BaseResolution")
                {
                    // The test looks at the renderer rather than at this file, so reading settings
                    // into a renderer that already has a resolution also gives 5.
                    if (renderer.referenceWidth != 0 || renderer.referenceHeight != 0)
                        return 5;
                    const pugi::xml_attribute width = child.attribute("width"), height = child.attribute("height");
                    if (!width || !height)
                        return 4;
                    // as_uint gives 0 for text that is not a number, so the next check refuses
                    // that along with a real 0.
                    const unsigned w = width.as_uint(), h = height.as_uint();
                    if (w == 0 || h == 0)
                        return 4;
                    renderer.referenceWidth = w;
                    renderer.referenceHeight = h;
                }
                else if (name == "ImageDefinitionList")
                {
                    const pugi::xml_attribute list = child.attribute("path");
                    if (!list)
                        return 6;
                    try
                    {
                        const std::wstring listPath = Utility::ToWideString(list.value());
                        if (!canOpen(listPath))
                            return 8;
                        renderer.imageDefinitionFiles.push_back(listPath);
                    }
                    catch (const std::exception&)
                    {
                        return 8;
                    }
                }
            }
            // The user's digit substitution; it cannot fail.
            Platform::RecordDigitSubstitution();
            // Set before the resolution check, so a file without BaseResolution returns 4 with
            // this flag already true.
            renderer.uiSettingsLoaded = true;
            if (renderer.referenceWidth == 0 || renderer.referenceHeight == 0)
                return 4;
            return 0;
        }
        catch (const std::exception&)
        {
            return 9;
        }
    }
}
