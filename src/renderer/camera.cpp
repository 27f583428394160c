/*
 * Keeps a camera's matrices and frustum in step with the draw calls and lights seen through it. A
 * change of view or projection ends in UpdateViewProjection or its offset variant, which stores
 * the shader values, rebuilds the frustum and tests both grid views again. Those tests report to
 * OnItemVisible and OnItemHidden, which maintain the render queue, the light count and the shadow
 * list. The game camera derives its view from a target, an offset and running shakes, the bone
 * camera from a bone's pose and its object's world transform. No scene content is seen until
 * SetViews has supplied both views.
 */
#include "renderer/camera.h"

#include "renderer/draw_call.h"
#include "renderer/light.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Renderer
{
    namespace
    {
        // A look-at without a direction or an up vector (the eye on the target) keeps the matrices
        // finite: the view collapses to nothing, and the frustum made from it hides everything.
        Matrix4 SafeLookAt(const Vector3& eye, const Vector3& at, const Vector3& up)
        {
            const Matrix4 view = LookAtLH(eye, at, up);
            // Finiteness is tested on the result instead of the inputs, which covers a zero
            // direction and an up vector parallel to it alike.
            if (IsFinite(view))
                return view;
            Matrix4 collapsed{};
            // With only this element set, every point lands on the origin with w = 1, so later
            // products stay finite.
            collapsed[15] = 1.0f;
            return collapsed;
        }
    }

    CameraBase::CameraBase() = default;

    CameraBase::~CameraBase()
    {
        // The views must let go of this listener while the queue and the lists still exist, since
        // hiding entries changes them. The returned pair is dropped, which destroys the views.
        TakeViews();
        queue.Clear();
    }

    void CameraBase::OnItemVisible(SceneGridView& from, SceneGridEntry& entry)
    {
        // The view that reports decides what the owner is cast to: the draw-call view's grid must
        // hold only DrawCall owners, and whatever comes from another view is taken for a Light.
        if (&from == m_drawCallView.get())
        {
            static_cast<DrawCall*>(entry.owner)->Register(queue);
            return;
        }
        auto& light = *static_cast<Light*>(entry.owner);
        ++visibleLights;
        // A visible light gets its own view over the draw-call grid; OnItemHidden takes it away
        // again with DetachView.
        if (m_drawCallView)
            light.AttachToGrid(m_drawCallView->Grid());
        if (light.CastsShadows())
            shadowLights.push_back(&light);
    }

    void CameraBase::OnItemHidden(SceneGridView& from, SceneGridEntry& entry)
    {
        if (&from == m_drawCallView.get())
        {
            static_cast<DrawCall*>(entry.owner)->RemoveFromQueue(queue);
            return;
        }
        auto& light = *static_cast<Light*>(entry.owner);
        --visibleLights;
        light.DetachView();
        if (light.CastsShadows())
        {
            const auto found = std::find(shadowLights.begin(), shadowLights.end(), &light);
            // The light may already be gone from the list, so a failed search is accepted.
            if (found != shadowLights.end())
                shadowLights.erase(found);
        }
    }

    void CameraBase::AddShake(float, float, float, const Vector3&, float, float, bool, bool) {}

    void CameraBase::SetViews(std::unique_ptr<FrustumView> drawCallView, std::unique_ptr<FrustumView> lightView)
    {
        // The old views are detached and destroyed before the new ones move in. Both arguments
        // must be non-null, as they are used below without a test.
        TakeViews();
        m_drawCallView = std::move(drawCallView);
        m_lightView = std::move(lightView);
        m_drawCallView->SetListener(this);
        m_lightView->SetListener(this);
        // Views made after entries were filed see nothing until tested: test them at once, so a
        // camera that is not moved still sees its scene.
        UpdateViews();
    }

    std::pair<std::unique_ptr<FrustumView>, std::unique_ptr<FrustumView>> CameraBase::TakeViews()
    {
        // Lights first: hiding them destroys their views over the draw-call grid.
        if (m_lightView)
            m_lightView->SetListener(nullptr);
        if (m_drawCallView)
            m_drawCallView->SetListener(nullptr);
        shadowLights.clear();
        // The members are moved out only after the listeners are cleared, because OnItemHidden
        // compares against m_drawCallView to tell draw calls from lights.
        return {std::move(m_drawCallView), std::move(m_lightView)};
    }

    void CameraBase::UpdateViews()
    {
        if (m_drawCallView)
        {
            // The grid is handed only the view, so the view needs the current frustum before it is
            // tested.
            m_drawCallView->frustum = m_frustum;
            m_drawCallView->Grid().UpdateView(*m_drawCallView);
        }
        if (m_lightView)
        {
            m_lightView->frustum = m_frustum;
            m_lightView->Grid().UpdateView(*m_lightView);
        }
    }

    void CameraBase::UpdateViewProjection(const Matrix4& v, const Matrix4& p, const Vector3& eye)
    {
        view = v;
        projection = p;
        viewProjection.value = Multiply(v, p);
        position.value = {eye[0], eye[1], eye[2], 0.0f};
        // The second column of the view matrix is the camera's up axis in world space.
        upVector.value = {v[1], v[5], v[9], 0.0f};
        Frustum::FromMatrix(viewProjection.value, m_frustum);
        UpdateViews();
    }

    void CameraBase::UpdateViewProjectionWithOffset(const Matrix4& v, const Matrix4& p, const Matrix4& offset, const Vector3& eye)
    {
        view = v;
        projection = p;
        const Matrix4 unshifted = Multiply(v, p);
        viewProjection.value = Multiply(unshifted, offset);
        position.value = {eye[0], eye[1], eye[2], 0.0f};
        upVector.value = {v[1], v[5], v[9], 0.0f};
        // Culling uses the product without the offset: the offset only moves and squeezes the
        // finished image, so what belongs in the picture is unchanged by it.
        Frustum::FromMatrix(unshifted, m_frustum);
        UpdateViews();
    }

    Ray CameraBase::ScreenRay(float x, float y) const
    {
        const Matrix4 v = Inverse(view);
        // Pixels become view-space slopes at depth 1. With a width of 800, x = 600 gives 2 * 600 /
        // 800 - 1 = 0.5, which is then divided by the projection's x scale. Width and height must
        // have been set before, since both are divisors.
        const float dx = (2.0f * x / float(width) - 1.0f) / projection[0];
        const float dy = -(2.0f * y / float(height) - 1.0f) / projection[5];
        Ray ray;
        for (std::size_t k = 0; k < 3; ++k)
        {
            // The rows of the inverse view are the camera's axes in world space and its fourth row
            // is the eye. The direction is not normalised; its depth along the view axis is 1.
            ray.direction[k] = dx * v[k] + dy * v[4 + k] + v[8 + k];
            ray.origin[k] = v[12 + k];
        }
        return ray;
    }

    Vector3 CameraBase::WorldToScreen(const Vector3& point) const
    {
        const auto p = Transform(point, 1.0f, viewProjection.value);
        // The y axis is flipped because pixels count downwards. At a width of 800, a projected x /
        // w of 0.5 gives 400 * 1.5 = 600. The offset is included, so the result lies in the
        // squeezed image.
        return {float(width) / 2.0f * (p[0] / p[3] + 1.0f), float(height) / 2.0f * (1.0f - p[1] / p[3]), p[2] / p[3]};
    }

    // ---------------------------------------------------------------------------------------
    // The game camera

    Camera::Camera(const Vector3& target) : m_target(target), m_eye(target), m_offset(Identity())
    {
        projection = PerspectiveFovLH(m_fieldOfView, m_aspectScale * float(m_viewportWidth) / float(m_viewportHeight), m_near, m_far);
        // The zero offset puts the eye on the target, so the view stays collapsed until Update is
        // called with a real offset.
        Update(target, {0.0f, 0.0f, 0.0f}, 0.0f);
    }

    void Camera::SetViewport(unsigned viewportHeight, unsigned viewportWidth)
    {
        // At least one pixel each way keeps the aspect ratio free of a division by zero, for
        // instance for a minimised window.
        m_viewportWidth = std::max(1u, viewportWidth);
        m_viewportHeight = std::max(1u, viewportHeight);
        width = m_viewportWidth;
        height = m_viewportHeight;
        const Matrix4 p = PerspectiveFovLH(m_fieldOfView, m_aspectScale * float(m_viewportWidth) / float(m_viewportHeight), m_near, m_far);
        UpdateViewProjectionWithOffset(view, p, m_offset, m_eye);
    }

    void Camera::SetClipDistances(float nearDistance, float farDistance)
    {
        m_near = nearDistance;
        m_far = farDistance;
        SetViewport(m_viewportHeight, m_viewportWidth);
    }

    void Camera::Update(const Vector3& targetIn, const Vector3& offset, float dt)
    {
        Vector3 target = targetIn;
        // Taken before the shakes move the target, so AddShake measures its distance from the
        // steady position.
        m_lastTargetX = target[0];
        m_lastTargetY = target[1];
        for (Shake& shake : m_shakes)
        {
            // The sine is sampled before the time advances, so a new shake starts from zero
            // displacement.
            float s = std::sin(shake.frequency * shake.elapsed) * shake.amplitude;
            if (shake.fades)
                s *= 1.0f - std::min(shake.elapsed, shake.duration) / shake.duration;
            shake.elapsed += dt;
            for (std::size_t k = 0; k < 3; ++k)
                target[k] += shake.direction[k] * s;
        }
        // Finished shakes are removed after being applied, so even one shorter than the frame is
        // sampled once.
        std::erase_if(m_shakes, [](const Shake& shake) { return shake.elapsed >= shake.duration; });
        m_target = target;
        for (std::size_t k = 0; k < 3; ++k)
            m_eye[k] = target[k] + offset[k];
        // This is the part of the -Z direction perpendicular to the line of sight. It vanishes
        // when the offset is vertical, and SafeLookAt deals with that.
        const Vector3 up = Cross(Cross(offset, {0.0f, 0.0f, -1.0f}), offset);
        const Matrix4 v = SafeLookAt(m_eye, target, up);
        UpdateViewProjectionWithOffset(v, projection, m_offset, m_eye);
    }

    void Camera::AddShake(float frequency, float amplitude, float duration, const Vector3& direction, float sourceX, float sourceY, bool fades,
                          bool unattenuated)
    {
        // A zero duration would be a divisor in the fade of Update.
        if (!shakeEnabled || duration == 0.0f)
            return;
        if (!unattenuated)
        {
            const float dx = sourceX - m_lastTargetX, dy = sourceY - m_lastTargetY;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Full strength up to a distance of 500, then falling linearly to nothing at 1000; at
            // 750 the factor is (1 - 0.75) * 2 = 0.5.
            const float factor = std::clamp((1.0f - d * 0.001f) * 2.0f, 0.0f, 1.0f);
            amplitude *= factor;
            // Written as a negated comparison so that a NaN amplitude is refused as well.
            if (!(amplitude > 0.0f))
                return;
        }
        m_shakes.push_back({direction, frequency, amplitude, duration, 0.0f, fades});
    }

    void Camera::SetViewOffset(float offset, float visibleWidth)
    {
        m_viewOffset = offset;
        m_aspectScale = visibleWidth / float(m_viewportWidth);
        const float o = offset / float(m_viewportWidth);
        // Scales first, then shifts, in clip space. For a viewport 1000 wide, an offset of 100 and
        // a visible width of 800, the scale is 0.8 and the shift 0.2 - 0.2 = 0, so the image runs
        // from pixel 100 to 900.
        m_offset = Multiply(Scaling(m_aspectScale, 1.0f, 1.0f), Translation(o * 2.0f - (1.0f - m_aspectScale), 0.0f, 0.0f));
        // The aspect ratio follows the visible width, so the squeeze in m_offset leaves shapes
        // undistorted.
        const Matrix4 p = PerspectiveFovLH(m_fieldOfView, float(m_viewportWidth) * m_aspectScale / float(m_viewportHeight), m_near, m_far);
        UpdateViewProjectionWithOffset(view, p, m_offset, m_eye);
    }

    // ---------------------------------------------------------------------------------------
    // Bone-following camera

    BoneFollowingCamera::BoneFollowingCamera(const AnimatedObjectComponents& object, int bone, unsigned viewportWidth, unsigned viewportHeight)
        : m_controller(object.FindClientAnimationController()), m_render(object.FindAnimatedRender()), m_bone(bone)
    {
        // This must come before SetViewport, which already reads both components through
        // UpdateBoneView. The camera keeps plain pointers to them, so they must outlive its use.
        if (!m_controller || !m_render)
            throw std::runtime_error("BoneFollowingCamera: animated object doesn't have the required components.");
        SetViewport(viewportHeight, viewportWidth);
    }

    void BoneFollowingCamera::SetViewport(unsigned viewportHeight, unsigned viewportWidth)
    {
        width = std::max(1u, viewportWidth);
        height = std::max(1u, viewportHeight);
        projection = PerspectiveFovLH(0.8f, float(width) / float(height), 1.0f, 8000.0f);
        UpdateBoneView();
    }

    void BoneFollowingCamera::UpdateBoneView()
    {
        // The bone's matrix applies first, then the object's placement in the world.
        const Matrix4 m = Multiply(m_controller->CurrentBoneMatrix(m_bone), m_render->WorldTransform());
        const Vector3 eye = TransformCoord({0.0f, 0.0f, 0.0f}, m);
        // The bone's own +Y axis is the line of sight and its -Z axis is up; as directions, they
        // ignore the matrix's translation.
        const Vector3 forward = TransformNormal({0.0f, 1.0f, 0.0f}, m);
        const Vector3 up = TransformNormal({0.0f, 0.0f, -1.0f}, m);
        const Vector3 at{eye[0] + forward[0], eye[1] + forward[1], eye[2] + forward[2]};
        UpdateViewProjection(SafeLookAt(eye, at, up), projection, eye);
    }
}
