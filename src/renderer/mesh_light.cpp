/*
 * Decodes the light records of meshes and turns them into scene lights through one installed
 * maker. Creating and updating both place the record by the world matrix first, then hand the
 * placement to the maker. The maker is a plain global pointer that is not owned here; without one,
 * creating gives null and updating does nothing.
 */
#include "renderer/mesh_light.h"

#include "renderer/byte_reader.h"
#include "renderer/light.h"

namespace Renderer
{
    namespace
    {
        MeshLightMaker* lightMaker = nullptr;
    }

    MeshLight MeshLight::Read(ByteReader& in)
    {
        // Checked once for the whole record, so a truncated one throws before any field is
        // consumed.
        if (in.Remaining() < kSize)
            throw in.Fail(L"Light record is truncated");
        MeshLight light;
        light.kind = in.U32();
        light.colour = in.U32();
        for (Vector3* v : {&light.position, &light.direction})
            for (float& f : *v)
                f = in.F32();
        light.range = in.F32();
        light.innerAngle = in.F32();
        light.outerAngle = in.F32();
        light.shadow = in.U8();
        return light;
    }

    PlacedMeshLight PlaceMeshLight(const MeshLight& record, const Matrix4& world)
    {
        PlacedMeshLight placed;
        placed.spot = record.IsSpot();
        placed.position = TransformCoord(record.position, world);
        // Only a spot light's direction is turned by the matrix. It is not normalised afterwards,
        // and the range below ignores any scale in the matrix.
        placed.direction = placed.spot ? TransformNormal(record.direction, world) : record.direction;
        // For example 0xFF8000 gives 1.0, about 0.502 and 0; the top byte is ignored.
        placed.colour = {float((record.colour >> 16) & 0xFF) / 255.0f, float((record.colour >> 8) & 0xFF) / 255.0f,
                         float(record.colour & 0xFF) / 255.0f};
        placed.range = record.range;
        placed.innerAngle = record.innerAngle;
        placed.outerAngle = record.outerAngle;
        placed.shadow = record.shadow != 0;
        return placed;
    }

    void SetMeshLightMaker(MeshLightMaker* maker) { lightMaker = maker; }
    MeshLightMaker* GetMeshLightMaker() { return lightMaker; }

    std::unique_ptr<Light> CreateMeshLight(const MeshLight& record, const Matrix4& world)
    {
        return lightMaker ? lightMaker->Create(PlaceMeshLight(record, world)) : nullptr;
    }

    void UpdateMeshLight(const MeshLight& record, Light& light, const Matrix4& world)
    {
        if (lightMaker)
            lightMaker->Update(light, PlaceMeshLight(record, world));
    }
}
