#pragma once
// The light record that meshes carry (45 bytes, little-endian, no padding), and its conversion
// into a scene light placed by a world matrix.

#include "renderer/matrix_maths.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Renderer
{
    class ByteReader;
    class Light;

    struct MeshLight
    {
        static constexpr std::size_t kSize = 45;

        // 0 a spot light, any other value a point light.
        std::uint32_t kind = 0;
        // Red in bits 16-23, green in 8-15, blue in 0-7.
        std::uint32_t colour = 0;
        Vector3 position{};
        Vector3 direction{};
        // The radius of a point light, the reach of a spot light.
        float range = 0.0f;
        // Cone half-angles of a spot light, radians.
        float innerAngle = 0.0f;
        float outerAngle = 0.0f;
        std::uint8_t shadow = 0;

        static MeshLight Read(ByteReader& in);
        bool IsSpot() const { return kind == 0; }
    };

    // Where and how a mesh light shines once placed by a world matrix: the position as a point, the
    // direction as a direction, the colour channels / 255.
    struct PlacedMeshLight
    {
        bool spot = false;
        Vector3 position{};
        Vector3 direction{};
        Vector3 colour{};
        float range = 0.0f;
        float innerAngle = 0.0f;
        float outerAngle = 0.0f;
        bool shadow = false;
    };
    PlacedMeshLight PlaceMeshLight(const MeshLight& record, const Matrix4& world);

    // The scene lights themselves come from whoever implements the light kinds: it installs a
    // maker that builds a light from a placement and re-places one it built.
    struct MeshLightMaker
    {
        virtual ~MeshLightMaker() = default;
        virtual std::unique_ptr<Light> Create(const PlacedMeshLight& placed) = 0;
        // A spot light takes every field; a point light keeps its colour and takes the position and
        // the range.
        virtual void Update(Light& light, const PlacedMeshLight& placed) = 0;
    };
    // Null removes the installed maker. The maker must outlive its use.
    void SetMeshLightMaker(MeshLightMaker* maker);
    MeshLightMaker* GetMeshLightMaker();

    // A scene light for the record under the world matrix; null while no maker is installed.
    std::unique_ptr<Light> CreateMeshLight(const MeshLight& record, const Matrix4& world);
    void UpdateMeshLight(const MeshLight& record, Light& light, const Matrix4& world);
}
