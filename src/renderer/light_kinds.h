#pragma once
// The scene's three kinds of light. A spot light projects a cone (its shadow frustum is a
// perspective of twice its half-angle out to its range), a point light reaches a sphere, and the
// directional light (block LIGHT3) fits an orthographic shadow projection around a slice of the
// camera's frustum every frame. Lights made from a mesh's or an animated object's light
// description are spot or point lights placed by a world transform.

#include "renderer/light.h"
#include "renderer/matrix_maths.h"

#include <array>
#include <memory>

namespace Renderer
{
    using Colour3 = std::array<float, 3>;

    class DirectionalLight final : public Light
    {
    public:
        DirectionalLight(bool castsShadows, const Colour3& colour, const Vector3& direction, float nearFraction, float farFraction, float extension);
        ~DirectionalLight() override;

        void AttachToGrid(SceneGrid& drawCallGrid) override;
        float Influence(const BoundingBox& box) const override;
        // Fits the shadow projection around the slice of the camera's frustum between the two
        // fractions (measured back from the far plane), extended towards the light.
        void UpdateShadowProjection(const Frustum& cameraFrustum);
        // The rotation that turns the light's direction onto +z.
        Matrix4 Rotation() const;

        // The one direction the light has: the shadow fit reads it and the shaders read its copy
        // in directionData, both set here (normalised; a zero vector keeps the old direction).
        void SetDirection(const Vector3& direction);
        const Vector3& GetDirection() const { return m_direction; }

        float nearFraction;
        float farFraction;
        float extension;

    private:
        Vector3 m_direction{0.0f, 0.0f, -1.0f};
    };

    class SpotLight final : public Light
    {
    public:
        SpotLight(const Vector3& position, const Vector3& direction, const Colour3& colour, float range, float angleA, float halfAngle, bool castsShadows);
        ~SpotLight() override;

        void AttachToGrid(SceneGrid& drawCallGrid) override;
        float Influence(const BoundingBox& box) const override;
        void UpdateProjection(const Vector3& position, const Vector3& direction, const Colour3& colour, float range, float angleA, float halfAngle);
        const Frustum& GetFrustum() const { return m_frustum; }

        Vector3 position{};
        float range = 0.0f;

    private:
        Frustum m_frustum;
    };

    class PointLight final : public Light
    {
    public:
        PointLight(const Vector3& position, const Colour3& colour, float radius, bool castsShadows);
        ~PointLight() override;

        void AttachToGrid(SceneGrid& drawCallGrid) override;
        float Influence(const BoundingBox& box) const override;
        void Update(const Vector3& position, float radius);

        Vector3 position{};
        float radius = 0.0f;
    };

    // What a mesh's or an animated object's light record gives a light, in the object's space.
    struct LightDescription
    {
        bool spot = false;
        Colour3 colour{1.0f, 1.0f, 1.0f};
        Vector3 position{};
        Vector3 direction{0.0f, 0.0f, 1.0f};
        float range = 0.0f;      // a point light's radius
        float angleA = 0.0f;
        float halfAngle = 0.0f;
        bool castsShadows = false;
    };

    // A spot light for a spot description, else a point light; the position is transformed as a
    // point, the direction as a normal.
    std::unique_ptr<Light> CreateLightFromDescription(const LightDescription& description, const Matrix4& world);
    // The same values applied to a light made from a description of the same kind.
    void UpdateLightFromDescription(const LightDescription& description, const Matrix4& world, Light& light);
}
