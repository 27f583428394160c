#pragma once
// A texture with named lists of points (where a weapon's point, blade and handle lie on its
// picture), read from an image-details file and cached as a resource.

#include "renderer/texture_resource.h"
#include "resource/handle.h"
#include "ui/ui_geometry.h"

#include <array>
#include <istream>
#include <string>
#include <vector>

namespace UI
{
    class ImageDetails : public Resource::Resource
    {
    public:
        enum LocationType
        {
            Point = 0,
            Blade = 1,
            Handle = 2,
            Default = 3,
        };

        // Reads the file; every failure is a Resource::Exception named after the file.
        ImageDetails(const std::wstring& path, ::Resource::Manager& manager);

        const std::vector<FloatPoint>& Points(LocationType type) const { return m_points[type]; }
        const ::Resource::Handle<::Resource::TextureResource>& Texture() const { return m_texture; }

        // The file's contents: the point lists by location type; returns the texture's path.
        // Failures are Resource::Exceptions named after the path.
        static std::wstring Parse(std::wistream& in, const std::wstring& path, std::array<std::vector<FloatPoint>, 4>& points);

        // Get-or-load with the replacement-name fallback for a missing file.
        static ::Resource::Handle<ImageDetails> Load(const std::wstring& path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    private:
        std::array<std::vector<FloatPoint>, 4> m_points;
        ::Resource::Handle<::Resource::TextureResource> m_texture;
    };
}
