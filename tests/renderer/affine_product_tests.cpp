/*
 * Checks MultiplyAffine against the general Multiply on pairs of matrices. Some pairs are built
 * from scalings, rotations and translations, and others have a last column that rules out a
 * shortened product. Each pair is multiplied three times: into a new matrix, over the left operand
 * and over the right.
 */
#include "renderer/affine_product.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Renderer;

namespace
{
    Matrix4 RotationZ(float angle)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }

    Matrix4 RotationX(float angle)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    }
}

TEST(AffineProduct, GivesMultiplysResultForTransformsAndFallsBackForAnyOtherPair)
{
    const Matrix4 turned = Multiply(Multiply(Scaling(1.5f, -2.0f, 0.75f), RotationX(0.3f)), Translation(10.25f, -3.5f, 7.0f));
    const Matrix4 bone = Multiply(RotationZ(2.1f), Translation(0.1f, 17.0f, -4.0f));
    // An inverse bind as the skeleton reader makes it: its last element need not be exactly 1.
    Matrix4 inverse = Inverse(bone);
    // The largest float below 1. A product that takes this corner to be exactly 1 can differ from
    // Multiply in its last row.
    inverse[15] = 0.99999994f;
    Matrix4 projective = PerspectiveFovLH(1.0f, 1.25f, 1.0f, 500.0f);
    Matrix4 leaning = bone;
    // Element 7 ends the second row. The table uses this matrix on both sides, since either
    // operand alone can rule out the affine form.
    leaning[7] = 0.5f;
    struct Case
    {
        const char* what;
        Matrix4 a;
        Matrix4 b;
    };
    const Case cases[] = {
        {"scaling x rotation", Scaling(2.0f, 3.0f, -1.0f), RotationZ(0.7f)},
        {"bone x world", bone, turned},
        {"inverse bind x model", inverse, Multiply(bone, turned)},
        {"a projection after a transform", turned, projective},
        {"a transform after a projection", projective, turned},
        {"a row that does not end in 0", leaning, turned},
        {"a last column that is not (0, 0, 0, 1)", turned, leaning},
    };
    for (const Case& c : cases)
    {
        const Matrix4 expected = Multiply(c.a, c.b);
        Matrix4 got = MultiplyAffine(c.a, c.b);
        // EXPECT_EQ compares floats exactly, apart from the sign of zero, so adding the same terms
        // in another order could already fail here.
        for (std::size_t n = 0; n < 16; ++n)
            EXPECT_EQ(got[n], expected[n]) << c.what << ", element " << n;
        // The result may be written over either operand.
        got = c.a;
        MultiplyAffine(got, c.b, got);
        EXPECT_EQ(got, expected) << c.what << " into a";
        got = c.b;
        MultiplyAffine(c.a, got, got);
        EXPECT_EQ(got, expected) << c.what << " into b";
    }
}
