/*
 * Matrix and vector maths on plain float arrays, with GLM doing the vector products, the
 * determinant and the inverse. Element r * 4 + c is row r, column c, which puts translation in
 * elements 12 to 14. The view and projection builders are left-handed, and the projections map
 * depth to 0..1. Nothing here keeps state. Normalize, TransformCoord and Inverse have fallbacks
 * for a zero length, a zero w and a zero determinant.
 */
#include "renderer/matrix_maths.h"

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

#include <cmath>

namespace Renderer
{
    namespace
    {
        glm::vec3 G(const Vector3& v) { return {v[0], v[1], v[2]}; }
        Vector3 A(const glm::vec3& v) { return {v.x, v.y, v.z}; }
    }

    Vector3 Normalize(const Vector3& v)
    {
        // A NaN length fails the comparison as well and gives the zero vector.
        const float length = glm::length(G(v));
        return length > 0.0f ? A(G(v) / length) : Vector3{0, 0, 0};
    }

    Vector3 Cross(const Vector3& a, const Vector3& b) { return A(glm::cross(G(a), G(b))); }
    float Dot(const Vector3& a, const Vector3& b) { return glm::dot(G(a), G(b)); }

    Matrix4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

    // With row vectors a takes effect before b: scaling by 2 times a translation of 1 along x
    // sends x = 1 to 3, the other order sends it to 4.
    Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
    {
        Matrix4 out{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a[std::size_t(r * 4 + k)] * b[std::size_t(k * 4 + c)];
                out[std::size_t(r * 4 + c)] = sum;
            }
        return out;
    }

    Matrix4 LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up)
    {
        // The eye must differ from the target and up must not be parallel to the view direction,
        // or a zero vector gets normalised. The last row moves the eye to the origin: from (0, 0,
        // -5) looking at the origin, element 14 is 5, so the origin lands at depth 5.
        const glm::vec3 z = glm::normalize(G(at) - G(eye));
        const glm::vec3 x = glm::normalize(glm::cross(G(up), z));
        // Already of unit length, since z and x are perpendicular unit vectors.
        const glm::vec3 y = glm::cross(z, x);
        const glm::vec3 e = G(eye);
        return {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -glm::dot(x, e), -glm::dot(y, e), -glm::dot(z, e), 1};
    }

    Matrix4 PerspectiveFovLH(float fieldOfViewY, float aspect, float nearZ, float farZ)
    {
        const float yScale = 1.0f / std::tan(fieldOfViewY / 2.0f);
        const float xScale = yScale / aspect;
        // The 1 in the third row copies view depth into w for the later division. With near 1 and
        // far 101, q is 1.01: depth 1 gives 0, and depth 101 gives (102.01 - 1.01) / 101 = 1.
        const float q = farZ / (farZ - nearZ);
        return {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -nearZ * q, 0};
    }

    Matrix4 OrthoLH(float width, float height, float nearZ, float farZ)
    {
        // Here w stays 1, so depth runs linearly from 0 at near to 1 at far.
        const float q = 1.0f / (farZ - nearZ);
        return {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, q, 0, 0, 0, -nearZ * q, 1};
    }

    Vector3 TransformCoord(const Vector3& v, const Matrix4& m)
    {
        float out[4];
        for (int c = 0; c < 4; ++c)
            out[c] = v[0] * m[std::size_t(c)] + v[1] * m[std::size_t(4 + c)] + v[2] * m[std::size_t(8 + c)] + m[std::size_t(12 + c)];
        // A w of 0 leaves the coordinates undivided instead of turning them into infinities.
        const float w = out[3] != 0.0f ? out[3] : 1.0f;
        return {out[0] / w, out[1] / w, out[2] / w};
    }

    Vector3 TransformNormal(const Vector3& v, const Matrix4& m)
    {
        // The result is not normalised again, so a scaling matrix changes its length.
        const auto r = Transform(v, 0.0f, m);
        return {r[0], r[1], r[2]};
    }

    std::array<float, 4> Transform(const Vector3& v, float w, const Matrix4& m)
    {
        std::array<float, 4> out{};
        for (int c = 0; c < 4; ++c)
            out[std::size_t(c)] = v[0] * m[std::size_t(c)] + v[1] * m[std::size_t(4 + c)] + v[2] * m[std::size_t(8 + c)] + w * m[std::size_t(12 + c)];
        return out;
    }

    Matrix4 Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
    Matrix4 Scaling(float x, float y, float z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

    Matrix4 Inverse(const Matrix4& m)
    {
        // GLM is column-major: loading our rows as its columns inverts the transpose, whose
        // columns read back as rows give our inverse.
        glm::mat4 g;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                g[r][c] = m[std::size_t(r * 4 + c)];
        // Only a determinant of exactly 0 takes the fallback; a merely tiny one is still inverted.
        if (glm::determinant(g) == 0.0f)
            return Identity();
        const glm::mat4 inv = glm::inverse(g);
        Matrix4 out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[std::size_t(r * 4 + c)] = inv[r][c];
        return out;
    }

    bool IsFinite(const Matrix4& m)
    {
        for (const float v : m)
            if (!std::isfinite(v))
                return false;
        return true;
    }
}
