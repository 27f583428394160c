#pragma once
// The minimap's fixed view: every tile picture and the minimap itself are projected through this
// look-at transform and scaled to pixels by the same factor, so pictures drawn in advance line up
// with the area drawn now. Both are set once before main and never change.

#include "renderer/matrix_maths.h"

#include <cmath>

namespace Renderer
{
    namespace MinimapViewDetail
    {
        inline Matrix4 MakeViewMatrix()
        {
            const Vector3 eye{-400.0f, -400.0f, -754.248f};
            const Vector3 d = Normalize(eye);
            // The part of straight up (-z) at right angles to the view direction, left unnormalised.
            const Vector3 up = Cross(Cross(d, Vector3{0.0f, 0.0f, -1.0f}), d);
            return LookAtLH(eye, {0.0f, 0.0f, 0.0f}, up);
        }
    }

    // Projected units per minimap pixel: sqrt(125000) (in double precision, rounded to float) x 0.025.
    inline const float MinimapPixelScale = float(std::sqrt(125000.0)) * 0.025f;
    inline const Matrix4 MinimapViewMatrix = MinimapViewDetail::MakeViewMatrix();
}
