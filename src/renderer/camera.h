#pragma once
// Cameras: what the scene is drawn from. The base feeds the view-projection, the position and the
// up vector to every shader, listens to the scene's two grid views and keeps the render queue the
// frame draws. The game camera looks at a target from an offset, shakes, and can squeeze its
// image sideways beside open side panels; the bone-following camera looks along a bone.

#include "renderer/frustum.h"
#include "renderer/graphics_object.h"
#include "renderer/render_queue.h"
#include "renderer/scene_grid.h"

#include <memory>
#include <utility>
#include <vector>

namespace Renderer
{
    class Light;

    struct Ray
    {
        Vector3 origin;
        Vector3 direction;
    };

    class CameraBase : public SceneGridListener
    {
    public:
        CameraBase();
        virtual ~CameraBase();
        CameraBase(const CameraBase&) = delete;
        CameraBase& operator=(const CameraBase&) = delete;

        void OnItemVisible(SceneGridView& view, SceneGridEntry& entry) override;
        void OnItemHidden(SceneGridView& view, SceneGridEntry& entry) override;
        // Does nothing here.
        virtual void AddShake(float frequency, float amplitude, float duration, const Vector3& direction, float sourceX, float sourceY, bool fades,
                              bool unattenuated);

        // The scene's views: set makes the camera their listener and tests them with its current
        // frustum; take detaches both (every entry hidden) and forgets the shadow lights.
        void SetViews(std::unique_ptr<FrustumView> drawCallView, std::unique_ptr<FrustumView> lightView);
        std::pair<std::unique_ptr<FrustumView>, std::unique_ptr<FrustumView>> TakeViews();
        bool HasViews() const { return m_drawCallView != nullptr; }
        FrustumView* DrawCallView() const { return m_drawCallView.get(); }
        FrustumView* LightView() const { return m_lightView.get(); }

        void UpdateViewProjection(const Matrix4& view, const Matrix4& projection, const Vector3& eye);
        // The frustum is view x projection; the matrix the shaders get adds the offset.
        void UpdateViewProjectionWithOffset(const Matrix4& view, const Matrix4& projection, const Matrix4& offset, const Vector3& eye);

        // Tests both views again with the current frustum (after content was filed under them).
        void RefreshViews() { UpdateViews(); }

        Ray ScreenRay(float x, float y) const;
        Vector3 WorldToScreen(const Vector3& point) const;
        const Frustum& GetFrustum() const { return m_frustum; }

        unsigned width = 0, height = 0;
        int visibleLights = 0;
        // Lit programs kept together: the camera's passes select each program once.
        RenderQueue queue{true};
        Matrix4 view{}, projection{};
        MatrixObject viewProjection;
        VectorObject position;
        VectorObject upVector;
        std::vector<Light*> shadowLights;

    private:
        void UpdateViews();

        std::unique_ptr<FrustumView> m_drawCallView;
        std::unique_ptr<FrustumView> m_lightView;
        Frustum m_frustum;
    };

    class Camera : public CameraBase
    {
    public:
        explicit Camera(const Vector3& target);

        void SetViewport(unsigned viewportHeight, unsigned viewportWidth);
        // The near and far clip distances; the projection is rebuilt for the current viewport.
        void SetClipDistances(float nearDistance, float farDistance);
        float NearDistance() const { return m_near; }
        float FarDistance() const { return m_far; }
        void Update(const Vector3& target, const Vector3& offset, float dt);
        void AddShake(float frequency, float amplitude, float duration, const Vector3& direction, float sourceX, float sourceY, bool fades,
                      bool unattenuated) override;
        void SetViewOffset(float offset, float visibleWidth);
        // Where the squeezed image starts (pixels) and its width over the viewport's: picking maps
        // a pixel x back with (x - offset) / scale.
        float GetViewOffset() const { return m_viewOffset; }
        float GetViewScale() const { return m_aspectScale; }

        struct Shake
        {
            Vector3 direction;
            float frequency, amplitude, duration, elapsed;
            bool fades;
        };
        const std::vector<Shake>& Shakes() const { return m_shakes; }
        // Stops every running shake (the option was turned off).
        void ClearShakes() { m_shakes.clear(); }
        const Vector3& Eye() const { return m_eye; }
        // Off: new shakes are refused.
        bool shakeEnabled = true;

    private:
        std::vector<Shake> m_shakes;
        Vector3 m_target;
        float m_fieldOfView = 0.785398f;
        float m_near = 75.0f;
        float m_far = 3000.0f;
        unsigned m_viewportWidth = 1, m_viewportHeight = 1;
        float m_aspectScale = 1.0f;
        float m_viewOffset = 0.0f;
        float m_lastTargetX = 0.0f, m_lastTargetY = 0.0f;
        Vector3 m_eye;
        Matrix4 m_offset;
    };

    // What the bone-following camera reads of an animated object; the animated objects'
    // "ClientAnimationController" and "AnimatedRender" components provide it.
    class BonePoseSource
    {
    public:
        // The skeleton's matrix of the bone times the controller's current matrix of it.
        virtual Matrix4 CurrentBoneMatrix(int bone) const = 0;

    protected:
        ~BonePoseSource() = default;
    };
    class WorldTransformSource
    {
    public:
        virtual Matrix4 WorldTransform() const = 0;

    protected:
        ~WorldTransformSource() = default;
    };
    class AnimatedObjectComponents
    {
    public:
        virtual const BonePoseSource* FindClientAnimationController() const = 0;
        virtual const WorldTransformSource* FindAnimatedRender() const = 0;

    protected:
        ~AnimatedObjectComponents() = default;
    };

    class BoneFollowingCamera final : public CameraBase
    {
    public:
        // Throws std::runtime_error when either component is missing.
        BoneFollowingCamera(const AnimatedObjectComponents& object, int bone, unsigned viewportWidth, unsigned viewportHeight);
        void SetViewport(unsigned viewportHeight, unsigned viewportWidth);
        // Looks along the bone as it is posed now.
        void UpdateBoneView();

    private:
        const BonePoseSource* m_controller;
        const WorldTransformSource* m_render;
        int m_bone;
    };
}
