/*
 * Turns positions, directions, ranges and angles into the shader values, bounds and culling
 * volumes of the three kinds of light. For spot and directional lights one matrix feeds both the
 * shader block and the view's frustum, so each refit writes the matrix first, then the frustum,
 * then asks the grid to update the view. A point light does the same with a centre and a radius.
 * The refits skip the view while none is attached, and AttachToGrid builds one from the values
 * stored last.
 */
#include "renderer/light_kinds.h"

#include "renderer/standard_chains.h"

#include <cmath>
#include <limits>

namespace Renderer
{
    namespace
    {
        // The rotation by angle about the unit axis, for row vectors.
        Matrix4 RotationAxis(const Vector3& k, float angle)
        {
            // Vectors multiply from the left, so each row is the image of one axis. With k = (1,
            // 0, 0) and half a turn, c is -1 and t is 2: x stays, while y and z change sign.
            const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
            const float x = k[0], y = k[1], z = k[2];
            return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                    t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                    t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                    0,                 0,                 0,                 1};
        }

        float Length(const Vector3& v) { return std::sqrt(Dot(v, v)); }

        BoundingBox BoundsOf(const Frustum& frustum)
        {
            BoundingBox box;
            frustum.GetBounds(box);
            return box;
        }
    }

    DirectionalLight::DirectionalLight(bool casts, const Colour3& colour, const Vector3& d, float nearF, float farF, float ext)
        : Light(kDirectional, casts, casts ? ShadowedDirectionalLightChain() : DirectionalLightChain()), nearFraction(nearF), farFraction(farF),
          extension(ext)
    {
        SetDirection(d);
        colourData.value = {colour[0], colour[1], colour[2], 0.0f};
        shadowMap.sampler = {0, 2, 3, 3};
        // Gives AttachToGrid a defined matrix to take a frustum from, even before the first
        // UpdateShadowProjection.
        matrices.value = Identity();
    }

    // Each derived destructor detaches first, so that the view is gone before the derived members
    // are.
    DirectionalLight::~DirectionalLight() { DetachView(); }

    void DirectionalLight::SetDirection(const Vector3& d)
    {
        // (3, 0, 4) has length 5 and is stored as (0.6, 0, 0.8). A zero, infinite or NaN length
        // fails the test below, and the old direction is written to directionData again, so the
        // two copies agree.
        const float length = Length(d);
        if (length > 0.0f && std::isfinite(length))
            m_direction = {d[0] / length, d[1] / length, d[2] / length};
        directionData.value = {m_direction[0], m_direction[1], m_direction[2], 0.0f};
    }

    void DirectionalLight::AttachToGrid(SceneGrid& grid)
    {
        auto frustumView = std::make_unique<FrustumView>(grid, this);
        Frustum::FromMatrix(matrices.value, frustumView->frustum);
        FrustumView& v = *frustumView;
        // The move hands over ownership but leaves the view at the same address, so v stays valid
        // while frustumView is now null.
        view = std::move(frustumView);
        grid.UpdateView(v);
    }

    // Infinity compares above every finite influence that a spot or point light returns, whatever
    // the box.
    float DirectionalLight::Influence(const BoundingBox&) const { return std::numeric_limits<float>::infinity(); }

    Matrix4 DirectionalLight::Rotation() const
    {
        const Vector3& direction = m_direction;
        const Vector3 axis = Cross(direction, {0.0f, 0.0f, 1.0f});
        const float length = Length(axis);
        // Straight along z there is no axis to turn about: none is needed towards +z, any
        // perpendicular one serves towards -z.
        if (!(length > 1e-6f))
            return direction[2] >= 0.0f ? Identity() : RotationAxis({1.0f, 0.0f, 0.0f}, float(M_PI));
        // Both vectors are unit length, so the z component is the cosine of the angle between
        // them. The clamp keeps a rounding error such as 1.0000001 from making acos return NaN.
        // Direction (1, 0, 0) gives axis (0, -1, 0) and a quarter turn, which takes it to (0, 0,
        // 1).
        return RotationAxis({axis[0] / length, axis[1] / length, axis[2] / length}, std::acos(std::fmax(-1.0f, std::fmin(1.0f, direction[2]))));
    }

    void DirectionalLight::UpdateShadowProjection(const Frustum& camera)
    {
        const Matrix4 r = Rotation();
        // The bounds start inside out, so the first finite corner sets both ends of each axis.
        float lo[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
        float hi[3] = {-lo[0], -lo[1], -lo[2]};
        // Corners 2i (near) and 2i + 1 (far) end one edge of the frustum.
        for (int edge = 0; edge < 4; ++edge)
        {
            const Vector3& n = camera.corners[std::size_t(edge * 2)];
            const Vector3& f = camera.corners[std::size_t(edge * 2 + 1)];
            for (const float fraction : {farFraction, nearFraction})
            {
                // Fraction 0 is the far corner and 1 the near one. With near z = 1, far z = 101
                // and fraction 0.25 the point lies at z = 101 - 25 = 76.
                const Vector3 p{f[0] + (n[0] - f[0]) * fraction, f[1] + (n[1] - f[1]) * fraction, f[2] + (n[2] - f[2]) * fraction};
                const Vector3 q = TransformCoord(p, r);
                for (int k = 0; k < 3; ++k)
                    if (std::isfinite(q[std::size_t(k)]))
                    {
                        lo[k] = std::fmin(lo[k], q[std::size_t(k)]);
                        hi[k] = std::fmax(hi[k], q[std::size_t(k)]);
                    }
            }
        }
        bool finite = true;
        for (int k = 0; k < 3; ++k)
            finite = finite && std::isfinite(lo[k]) && std::isfinite(hi[k]);
        // An axis that got no finite coordinate still holds its infinities. The whole box then
        // becomes the unit cube, so that the matrix does not fill with NaN.
        if (!finite)
            for (int k = 0; k < 3; ++k)
                lo[k] = 0.0f, hi[k] = 1.0f;
        // In the rotated space light travels towards +z, so lowering the near side takes in
        // casters that stand between the light and the slice.
        lo[2] -= extension;
        // Centres the box in x and y and puts its near side at z = 0, as the projection below
        // expects. With z from 10 to 50 and an extension of 20, lo becomes -10, the shift is +10
        // and the depth is 60.
        const Matrix4 t = Translation(-(lo[0] + hi[0]) / 2.0f, -(lo[1] + hi[1]) / 2.0f, -lo[2]);
        const Matrix4 o = OrthoLH(hi[0] - lo[0], hi[1] - lo[1], 0.0f, hi[2] - lo[2]);
        // The uniform scaling takes w along with x, y and z: the projection stays the same (a
        // scaling of x, y and z alone would shrink the map's cover by the slice's depth and push
        // every depth past the far plane), and w carries the slice's depth.
        const float depth = hi[2] - lo[2];
        Matrix4 m = Multiply(Multiply(r, t), o);
        for (float& v : m)
            v *= depth;
        matrices.value = m;
        // The cast yields null when there is no view. Otherwise the frustum must be replaced
        // before UpdateView, or the grid would work from the old slice.
        if (auto* frustumView = dynamic_cast<FrustumView*>(view.get()))
        {
            Frustum::FromMatrix(matrices.value, frustumView->frustum);
            frustumView->Grid().UpdateView(*frustumView);
        }
    }

    SpotLight::SpotLight(const Vector3& p, const Vector3& d, const Colour3& colour, float r, float angleA, float halfAngle, bool casts)
        : Light(kSpot, casts, casts ? ShadowedSpotLightChain() : SpotLightChain())
    {
        gridEntry.owner = this;
        UpdateProjection(p, d, colour, r, angleA, halfAngle);
    }

    SpotLight::~SpotLight() { DetachView(); }

    void SpotLight::UpdateProjection(const Vector3& p, const Vector3& d, const Colour3& colour, float r, float angleA, float halfAngle)
    {
        position = p;
        range = r;
        const Vector3 n = Normalize(d);
        // The w components hold cosines of angles in radians, not the angles: a half-angle of 60
        // degrees is stored as 0.5 in directionData.
        positionData.value = {p[0], p[1], p[2], std::cos(angleA)};
        directionData.value = {n[0], n[1], n[2], std::cos(halfAngle)};
        colourData.value = {colour[0], colour[1], colour[2], r};
        // A reference off the direction for the up vector.
        Vector3 reference{1.0f, 1.0f, 0.0f};
        if (std::fabs(d[0] - 1.0f) + std::fabs(d[1] - 1.0f) + std::fabs(d[2]) < 0.05f ||
            std::fabs(d[0] + 1.0f) + std::fabs(d[1] + 1.0f) + std::fabs(d[2]) < 0.05f)
            reference = {1.0f, 0.0f, 0.0f};
        // The second cross product makes the vector perpendicular to d. For d = (0, 0, 1) and
        // reference (1, 1, 0) the first gives (1, -1, 0) and the second (-1, -1, 0), normalised to
        // about (-0.707, -0.707, 0).
        const Vector3 up = Normalize(Cross(Cross(reference, d), d));
        const Matrix4 v = LookAtLH(p, {p[0] + d[0], p[1] + d[1], p[2] + d[2]}, up);
        // The field of view is the full cone angle, hence twice the half-angle. The near plane
        // lies at 1 and the far plane at r, so r has to be greater than 1.
        const Matrix4 projection = PerspectiveFovLH(2.0f * halfAngle, 1.0f, 1.0f, r);
        matrices.value = Multiply(v, projection);
        Frustum::FromMatrix(matrices.value, m_frustum);
        // The bounds come from the new frustum and must be set before UpdateCells, which refiles
        // the entry in the grid. A null grid means the light has not been entered yet.
        gridEntry.bounds = BoundsOf(m_frustum);
        if (gridEntry.grid)
            gridEntry.UpdateCells();
        if (auto* frustumView = dynamic_cast<FrustumView*>(view.get()))
        {
            frustumView->frustum = m_frustum;
            frustumView->Grid().UpdateView(*frustumView);
        }
    }

    void SpotLight::AttachToGrid(SceneGrid& grid)
    {
        auto frustumView = std::make_unique<FrustumView>(grid, this);
        Frustum::FromMatrix(matrices.value, frustumView->frustum);
        FrustumView& v = *frustumView;
        view = std::move(frustumView);
        grid.UpdateView(v);
    }

    float SpotLight::Influence(const BoundingBox& box) const
    {
        // Only the box's centre counts, not its size. With range 10, a centre 4 away gives 6 and
        // one 12 away gives -2, even if the box's near side is within range.
        const Vector3 c = box.Centre();
        return range - Length({c[0] - position[0], c[1] - position[1], c[2] - position[2]});
    }

    PointLight::PointLight(const Vector3& p, const Colour3& colour, float r, bool casts)
        : Light(kPoint, casts, PointLightChain())
    {
        // The w of -1 here and in positionData is the cosine of 180 degrees, so in the slots where
        // a spot light keeps its cone cosines it stands for a cone open all round.
        directionData.value = {0.0f, 0.0f, 1.0f, -1.0f};
        colourData.value = {colour[0], colour[1], colour[2], r};
        Update(p, r);
    }

    PointLight::~PointLight() { DetachView(); }

    void PointLight::Update(const Vector3& p, float r)
    {
        position = p;
        radius = r;
        positionData.value = {p[0], p[1], p[2], -1.0f};
        colourData.value[3] = r;
        // The cube that encloses the sphere: centre x = 5 and radius 2 span x from 3 to 7.
        gridEntry.bounds = {p[0] - r, p[1] - r, p[2] - r, p[0] + r, p[1] + r, p[2] + r};
        if (gridEntry.grid)
            gridEntry.UpdateCells();
        if (auto* sphere = dynamic_cast<SphereView*>(view.get()))
        {
            sphere->centre = p;
            sphere->radiusSquared = r * r;
            sphere->Grid().UpdateView(*sphere);
        }
    }

    void PointLight::AttachToGrid(SceneGrid& grid)
    {
        auto sphere = std::make_unique<SphereView>(grid, this);
        sphere->centre = position;
        sphere->radiusSquared = radius * radius;
        SphereView& v = *sphere;
        view = std::move(sphere);
        grid.UpdateView(v);
    }

    float PointLight::Influence(const BoundingBox& box) const
    {
        const Vector3 c = box.Centre();
        return radius - Length({c[0] - position[0], c[1] - position[1], c[2] - position[2]});
    }

    std::unique_ptr<Light> CreateLightFromDescription(const LightDescription& d, const Matrix4& world)
    {
        // The world matrix moves the position and turns the direction, but the range is passed on
        // as it is, so a scaled object's light keeps its reach.
        const Vector3 p = TransformCoord(d.position, world);
        if (d.spot)
            return std::make_unique<SpotLight>(p, TransformNormal(d.direction, world), d.colour, d.range, d.angleA, d.halfAngle, d.castsShadows);
        return std::make_unique<PointLight>(p, d.colour, d.range, d.castsShadows);
    }

    void UpdateLightFromDescription(const LightDescription& d, const Matrix4& world, Light& light)
    {
        const Vector3 p = TransformCoord(d.position, world);
        // The light's own type decides, not d.spot. castsShadows is not applied here, because the
        // chain and the shadow queue are settled in the constructor.
        if (auto* spot = dynamic_cast<SpotLight*>(&light))
            spot->UpdateProjection(p, TransformNormal(d.direction, world), d.colour, d.range, d.angleA, d.halfAngle);
        else if (auto* point = dynamic_cast<PointLight*>(&light))
        {
            point->colourData.value = {d.colour[0], d.colour[1], d.colour[2], d.range};
            point->Update(p, d.range);
        }
    }
}
