#pragma once
// Matrix and vector maths in the conventions of the client's shaders and files: row vectors that
// multiply matrices from the left, a left-handed view space, 4 x 4 matrices stored row after row.

#include <array>

namespace Renderer
{
    using Vector3 = std::array<float, 3>;
    using Matrix4 = std::array<float, 16>;

    Vector3 Normalize(const Vector3& v);
    Vector3 Cross(const Vector3& a, const Vector3& b);
    float Dot(const Vector3& a, const Vector3& b);
    Matrix4 Identity();
    Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
    // The up vector is taken as given, not normalised.
    Matrix4 LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
    Matrix4 PerspectiveFovLH(float fieldOfViewY, float aspect, float nearZ, float farZ);
    Matrix4 OrthoLH(float width, float height, float nearZ, float farZ);
    // (v, 1) times the matrix, divided by the resulting w.
    Vector3 TransformCoord(const Vector3& v, const Matrix4& m);
    // (v, 0) times the matrix.
    Vector3 TransformNormal(const Vector3& v, const Matrix4& m);
    // (v, w) times the matrix, undivided.
    std::array<float, 4> Transform(const Vector3& v, float w, const Matrix4& m);
    Matrix4 Translation(float x, float y, float z);
    Matrix4 Scaling(float x, float y, float z);
    // The identity when the matrix cannot be inverted.
    Matrix4 Inverse(const Matrix4& m);
    bool IsFinite(const Matrix4& m);
}
