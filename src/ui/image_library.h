#pragma once
// Named UI images: each name stands for a rectangle of a texture. Definitions come from the
// image-definition files the UI settings list, from .ui images blocks and from requests for a
// texture by path; the first definition of a name wins. Images are shared while held and built
// again after their last holder lets go.

#include "renderer/texture_resource.h"
#include "resource/handle.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>

namespace UI
{
    class Renderer2D;

    struct ImageDefinition
    {
        std::wstring texturePath;
        std::uint32_t originX = 0, originY = 0;
        std::uint32_t width = 0, height = 0;  // (0, 0): the whole texture
    };

    class Image
    {
    public:
        explicit Image(const ImageDefinition& definition);

        std::uint32_t originX = 0, originY = 0;
        std::uint32_t width = 0, height = 0;
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
        float umin = 0.0f, vmin = 0.0f, umax = 0.0f, vmax = 0.0f;
        std::uint32_t textureWidth = 0, textureHeight = 0;
        Resource::Handle<Resource::TextureResource> texture;  // empty when the texture could not be described
    };

    class ImageLibrary
    {
    public:
        // The process's library.
        static ImageLibrary& Get();

        ImageLibrary();

        // The image of a name; empty for a name not defined. Reads the definition files first.
        std::shared_ptr<Image> Find(const std::wstring& name);
        bool Contains(const std::wstring& name);
        // False and no change for a name already defined.
        bool AddDefinition(const std::wstring& name, const ImageDefinition& definition);
        static std::wstring MakeKey(std::uint32_t originX, std::uint32_t originY, std::uint32_t width, std::uint32_t height,
                                    const std::wstring& texturePath);
        std::shared_ptr<Image> FindOrAddTextureImage(std::uint32_t width, std::uint32_t height, const std::wstring& texturePath,
                                                     std::uint32_t originX, std::uint32_t originY);
        std::shared_ptr<Image> FindTextureImage(const std::wstring& texturePath);
        std::shared_ptr<Image> FindByResourceName(const std::wstring& resourceName) { return FindTextureImage(resourceName); }
        // Reads every image-definition file the renderer lists.
        void LoadDefinitions(const Renderer2D& renderer);
        // Reads the entries of one image-definition file until one cannot start.
        void ReadDefinitions(std::wistream& in);
        bool DefinitionsLoaded() const { return m_loaded; }
        // Forgets every definition (for tests and a new run of the settings).
        void Clear();

    private:
        struct Entry
        {
            ImageDefinition definition;
            std::weak_ptr<Image> cached;
        };
        std::unordered_map<std::wstring, Entry> m_entries;
        bool m_loaded = false;
    };

    // The width and height of an image as floats; (0, 0) for the empty image.
    FloatSize GetTextureSize(const std::shared_ptr<Image>& image);

    // Reads the UI settings file into the renderer: 0 on success, else the code of the step that
    // failed (1 open, 2 parse, 3 no "Settings", 4 resolution, 5 second resolution, 6 list without
    // path, 8 definition file, 9 any other failure).
    int ReadUISettings(const std::wstring& path, Renderer2D& renderer);
    // The same over a stream; canOpen says whether an image-definition list can be opened.
    int ReadUISettings(std::wistream& in, Renderer2D& renderer, const std::function<bool(const std::wstring&)>& canOpen);

    // A texture resource of the device-resource manager (get-or-load), with the replacement-name
    // fallback when the file is missing.
    Resource::Handle<Resource::TextureResource> LoadTextureResource(const std::wstring& path);
}
