// The scene drawn through a camera by the render system's frame on the GL backend (headless, on
// the software rasteriser): boxes, the passes' blend rows over a base, the alpha-test reference,
// an outlined box, a trail and a two-bone skinned strip. Expected pixels come from the passes'
// numbers: with reflections off the program has no lighting fragments, so a pixel is its texel,
// decoded from sRGB by the sampler and encoded to sRGB again by the sRGB write; blending works on
// the encoded values, as the target stores them. The frame is compared with a golden image too; a differing image is written beside it
// as <case>-Actual.png, and KESTRUNE_UPDATE_GOLDEN=1 rewrites it.

#include "gl_golden.h"
#include "gl_scene.h"
#include "platform/device/gl/gl_device.h"
#include "platform/device/null_device.h"
#include "folder/test_folder.h"
#include "renderer/camera.h"
#include "renderer/device_resource_manager.h"
#include "renderer/texture_resource.h"
#include "utility/string_conversion.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "shader_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace Renderer;
using namespace GlSceneShapes;

namespace
{
    using GlGolden::Decode;
    using GlGolden::Near;
    using GlGolden::ToArgb;
    constexpr std::uint32_t kWidth = GlScene::kWidth, kHeight = GlScene::kHeight;
}

TEST(SceneOnGl, BoxesLandWhereTheCameraProjectsThemAndOnlyVisibleOnesAreDrawn)
{
    GlScene s;
    const std::uint32_t colours[3] = {0xFFC04020u, 0xFF20A060u, 0xFF3050D0u};
    const Vector3 centres[3] = {{-60, 0, 10}, {0, 40, 10}, {60, -20, 10}};
    for (int i = 0; i < 3; ++i)
    {
        const Vector3& c = centres[i];
        s.Add(Box({c[0] - 10, c[1] - 10, c[2] - 10}, {c[0] + 10, c[1] + 10, c[2] + 10}), colours[i], kOpaque,
              {c[0] - 10, c[1] - 10, c[2] - 10, c[0] + 10, c[1] + 10, c[2] + 10});
    }
    // Far behind the camera: in no queue, no draw.
    Shape& hidden = s.Add(Box({-10, -480, 0}, {10, -460, 20}), 0xFFFFFFFFu, kOpaque, {-10, -480, 0, 10, -460, 20});
    s.Start();
    const Platform::Image image = s.Draw(3);
    EXPECT_EQ(s.rs->FrameDrawCount(), 3u);
    EXPECT_TRUE(hidden.Registrations().empty());
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 p = s.camera.WorldToScreen(centres[i]);
        EXPECT_TRUE(Near(image.At(std::uint32_t(p[0]), std::uint32_t(p[1])), colours[i])) << "box " << i;
        // Just outside the projected box: the clear colour.
        float minX = 1e9f;
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3 q{centres[i][0] + ((corner & 1) ? 10.0f : -10.0f), centres[i][1] + ((corner & 2) ? 10.0f : -10.0f),
                            centres[i][2] + ((corner & 4) ? 10.0f : -10.0f)};
            minX = std::min(minX, s.camera.WorldToScreen(q)[0]);
        }
        EXPECT_TRUE(Near(image.At(std::uint32_t(minX) - 2, std::uint32_t(p[1])), 0xFF000000u)) << "left of box " << i;
    }
    GoldenImage::Expect("SceneBoxes", image);
}

// Quads in passes 1 to 8 over an opaque base give the colours the passes' blend rows produce from
// the stored (encoded) values of texel and base, not from their linear light; alpha 127 fails the alpha-test reference of 128, alpha 128 passes.
TEST(SceneOnGl, PassesBlendOverTheBaseAsTheirRowsSay)
{
    GlScene s;
    const std::uint32_t base = 0xFF4080C0u;
    const float quadZ = 1.0f;
    const auto quad = [](float x0, float y0, float x1, float y1, float z) {
        std::vector<Vertex> v(4);
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (int k = 0; k < 4; ++k)
        {
            v[std::size_t(k)] = Vertex{{xs[k], ys[k], z}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}};
        }
        return std::make_pair(v, std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3});
    };
    s.Add(quad(-200, -100, 200, 100, 0), base, kOpaque, {-200, -100, -1, 200, 100, 1});
    struct Case
    {
        std::uint8_t pass;
        std::uint32_t texel;
    };
    const Case cases[] = {{1, 0xFF20C040u}, {2, 0x80C02020u}, {3, 0x7FC02020u}, {4, 0x80402010u}, {5, 0x80E0E020u},
                          {6, 0xFF808080u}, {7, 0x80206020u}, {8, 0x80303030u}, {3, 0x80C02020u}};
    std::vector<Vector3> centres;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const float x = -160.0f + 40.0f * float(i);
        s.Add(quad(x - 12, -12, x + 12, 12, quadZ), cases[i].texel, cases[i].pass, {x - 12, -12, quadZ - 1, x + 12, 12, quadZ + 1});
        centres.push_back({x, 0, quadZ});
    }
    s.Start();
    const Platform::Image image = s.Draw(1 + std::size(cases));
    // Each channel as stored: the texel's source colour comes out of the write encoded as it was.
    const auto stored = [](std::uint32_t argb) {
        return std::array<float, 3>{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f};
    };
    const auto d = stored(base);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto src = stored(cases[i].texel);
        const float a = float(cases[i].texel >> 24) / 255.0f;
        std::array<float, 3> expected{};
        for (std::size_t c = 0; c < 3; ++c)
        {
            switch (cases[i].pass)
            {
            case 1: expected[c] = src[c]; break;
            case 2:
            case 3: expected[c] = a >= 128.0f / 255.0f ? src[c] : d[c]; break;
            case 4: expected[c] = src[c] + d[c] * (1 - a); break;
            case 5: expected[c] = src[c] * a + d[c] * (1 - a); break;
            case 6: expected[c] = d[c] * src[c]; break;
            case 7: expected[c] = src[c] * a + d[c]; break;
            default: expected[c] = d[c] - src[c] * a; break;
            }
        }
        const Vector3 p = s.camera.WorldToScreen(centres[i]);
        std::uint32_t packed = 0xFF000000u;
        for (std::size_t c = 0; c < 3; ++c)
            packed |= std::uint32_t(std::lround(std::clamp(expected[c], 0.0f, 1.0f) * 255.0f)) << (16 - 8 * c);
        EXPECT_TRUE(Near(image.At(std::uint32_t(p[0]), std::uint32_t(p[1])), packed)) << "pass " << int(cases[i].pass) << " case " << i;
    }
    GoldenImage::Expect("ScenePasses", image);
}

// An outlined box writes the stencil; its inflated copy in the outline colour shows only around it.
TEST(SceneOnGl, TheOutlineBandShowsOnlyOutsideTheOutlinedBox)
{
    GlScene s;
    const auto mesh = Box({-20, -20, 0}, {20, 20, 40});
    const BoundingBox bounds{-24, -24, -4, 24, 24, 44};
    Shape& box = s.Add(mesh, 0xFF30A0E0u, kOpaque, bounds);
    Shape& band = s.Add(mesh, 0xFF30A0E0u, kOpaque, bounds);
    box.AddEffects(OutlinedEffectList());
    OutlineEffect outline;
    outline.colour.object.value = {1.0f, 0.0f, 1.0f, 1.0f};
    band.AddEffects(outline);
    EXPECT_EQ(band.DrawOrder(), 5);
    s.Start();
    const Platform::Image image = s.Draw(2);
    const Vector3 centre = s.camera.WorldToScreen({0, 0, 20});
    EXPECT_TRUE(Near(image.At(std::uint32_t(centre[0]), std::uint32_t(centre[1])), 0xFF30A0E0u)) << "the box itself";
    // Along the row through the centre: box, then a band of the outline colour, then the clear colour.
    const std::uint32_t y = std::uint32_t(centre[1]);
    std::uint32_t x = std::uint32_t(centre[0]);
    while (x + 1 < kWidth && Near(image.At(x, y), 0xFF30A0E0u))
        ++x;
    EXPECT_TRUE(Near(image.At(x + 1, y), 0xFFFF00FFu)) << "the band right of the box";
    std::uint32_t bandEnd = x + 1;
    while (bandEnd + 1 < kWidth && Near(image.At(bandEnd, y), 0xFFFF00FFu))
        ++bandEnd;
    EXPECT_GE(bandEnd, x + 2) << "at least a pixel of band";
    EXPECT_TRUE(Near(image.At(bandEnd + 1, y), 0xFF000000u)) << "clear beyond the band";
    band.RemoveEffects(outline);
    box.RemoveEffects(OutlinedEffectList());
    GoldenImage::Expect("SceneOutline", image);
}

// A trail: its texel times its colour, with the fade of a point laid down at the frame's time
// leaving it whole.
TEST(SceneOnGl, ATrailDrawsItsTexelTimesItsColour)
{
    GlScene s;
    struct TrailVertex
    {
        float position[3], uv[2], time;
    };
    static_assert(sizeof(TrailVertex) == 24);
    s.rs->SetTime(5.0f);
    const TrailVertex vertices[4] = {{{-40, -10, 1}, {0, 0}, 5.0f}, {{40, -10, 1}, {1, 0}, 5.0f}, {{-40, 10, 1}, {0, 1}, 5.0f}, {{40, 10, 1}, {1, 1}, 5.0f}};
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    DrawCalls::TrailDrawCall trail;
    IndexBufferObject indexObject;
    StreamSourceObject vertexObject;
    s.device->CreateVertexBuffer(sizeof(vertices), 0, 0, Platform::Pool::Managed, vertexObject.buffer);
    void* data = nullptr;
    vertexObject.buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices, sizeof(vertices));
    vertexObject.buffer->Unlock();
    vertexObject.vertexCount = 4;
    s.device->CreateIndexBuffer(sizeof(indices), 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indexObject.buffer);
    indexObject.buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof(indices));
    indexObject.buffer->Unlock();
    indexObject.indexCount = 6;
    indexObject.primitiveCount = 2;
    RawTextureObject texture;
    std::shared_ptr<Platform::Texture> t;
    s.device->CreateTexture(1, 1, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, t);
    Platform::LockedRect rect;
    t->LockRect(0, rect, nullptr, 0);
    *static_cast<std::uint32_t*>(rect.bits) = 0xFFC0C0C0u;
    t->UnlockRect(0);
    texture.texture = t;
    ColourObject colour(0xFF80FF40u);
    FloatObject fade(2.0f);
    trail.indexBuffer.object = &indexObject;
    trail.vertexBuffer.object = &vertexObject;
    trail.basicTextureMap.object = &texture;
    trail.objectColour.object = &colour;
    trail.fadeTime.object = &fade;
    trail.gridEntry.bounds = {-40, -10, 0, 40, 10, 2};
    s.content.drawCalls.push_back(&trail);
    s.Start();
    const Platform::Image image = s.Draw(1);
    EXPECT_EQ(s.rs->FrameDrawCount(), 1u);
    const float texel = Decode(float(0xC0) / 255.0f);
    const std::uint32_t expected = ToArgb({texel * float(0x80) / 255.0f, texel, texel * float(0x40) / 255.0f});
    const Vector3 p = s.camera.WorldToScreen({0, 0, 1});
    EXPECT_TRUE(Near(image.At(std::uint32_t(p[0]), std::uint32_t(p[1])), expected));
    const Vector3 outside = s.camera.WorldToScreen({0, 30, 1});
    EXPECT_TRUE(Near(image.At(std::uint32_t(outside[0]), std::uint32_t(outside[1])), 0xFF000000u));
    GoldenImage::Expect("SceneTrail", image);
    s.rs->GetScene().SetContent(nullptr);
    s.content.drawCalls.clear();
}

// The same frame on the null device records the same states and draws as on GL.
TEST(SceneOnGl, TheNullDeviceRecordsTheSameFrame)
{
    std::vector<Platform::CommandRecord> logs[2];
    for (const bool gl : {true, false})
    {
        GlScene s(gl);
        const auto mesh = Box({-20, -20, 0}, {20, 20, 40});
        Shape& box = s.Add(mesh, 0xFF30A0E0u, kOpaque, {-24, -24, -4, 24, 24, 44});
        Shape& band = s.Add(mesh, 0xFF30A0E0u, kOpaque, {-24, -24, -4, 24, 24, 44});
        s.Add(Box({40, 0, 0}, {60, 20, 20}), 0x80C02020u, kAlphaBlend, {40, 0, 0, 60, 20, 20});
        box.AddEffects(OutlinedEffectList());
        OutlineEffect outline;
        band.AddEffects(outline);
        s.Start();
        s.Draw(3);
        s.device->SetCommandLog(&logs[gl ? 0 : 1]);
        s.Draw(3);
        s.device->SetCommandLog(nullptr);
        band.RemoveEffects(outline);
        box.RemoveEffects(OutlinedEffectList());
    }
    ASSERT_EQ(logs[0].size(), 5u) << "two clears and three draws";
    EXPECT_EQ(logs[0], logs[1]);
}

// A two-bone skinned strip: its left end follows bone 0 (identity), its right end bone 1, moved
// 30 units along y; the texel comes from a material's colour sampler.
TEST(SceneOnGl, ATwoBoneSkinnedStripFollowsItsBones)
{
    GlScene s;
    Resource::DeviceResourceManager manager;
    manager.OnDeviceCreated(*s.device);
    manager.OnDeviceReset(*s.device);
    Platform::Image texel;
    texel.width = texel.height = 1;
    texel.pixels = {0xFFE0A040u};
    const std::string path = (s.folder.Path() / "strip.png").string();
    ASSERT_TRUE(Platform::SavePng(path, texel));
    RenderObject material;
    material.colourSamplers.emplace_back();
    material.colourSamplers[0].texture = Resource::Handle<Resource::TextureResource>::Load(Utility::ToWideString(path), manager);
    ASSERT_TRUE(material.colourSamplers[0].texture && material.colourSamplers[0].texture->GetTexture());

    struct SkinnedVertex
    {
        float position[3], normal[3], tangent[4], uv[2];
        std::uint8_t bones[4];
        float weights[3];
    };
    static_assert(sizeof(SkinnedVertex) == 64);
    const SkinnedVertex vertices[4] = {{{-40, -5, 1}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}, {0, 0, 0, 0}, {1, 0, 0}},
                                       {{40, -5, 1}, {0, 0, 1}, {1, 0, 0, 1}, {1, 0}, {1, 0, 0, 0}, {1, 0, 0}},
                                       {{-40, 5, 1}, {0, 0, 1}, {1, 0, 0, 1}, {0, 1}, {0, 0, 0, 0}, {1, 0, 0}},
                                       {{40, 5, 1}, {0, 0, 1}, {1, 0, 0, 1}, {1, 1}, {1, 0, 0, 0}, {1, 0, 0}}};
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    DrawCalls::AnimatedMeshDrawCall strip;
    IndexBufferObject indexObject;
    StreamSourceObject vertexObject;
    s.device->CreateVertexBuffer(sizeof(vertices), 0, 0, Platform::Pool::Managed, vertexObject.buffer);
    void* data = nullptr;
    vertexObject.buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices, sizeof(vertices));
    vertexObject.buffer->Unlock();
    vertexObject.vertexCount = 4;
    s.device->CreateIndexBuffer(sizeof(indices), 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indexObject.buffer);
    indexObject.buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof(indices));
    indexObject.buffer->Unlock();
    indexObject.indexCount = 6;
    indexObject.primitiveCount = 2;
    std::array<Matrix4, 2> bones = {Identity(), Translation(0, 30, 0)};
    MatrixArrayObject palette;
    palette.matrices = bones[0].data();
    palette.count = 2;
    MatrixObject world;
    world.value = Identity();
    RenderStateObject cullNone(Platform::kRsCullMode, Platform::kCullNone);
    strip.indexBuffer.object = &indexObject;
    strip.vertexBuffer.object = &vertexObject;
    strip.animationPalette.object = &palette;
    strip.worldTransform.object = &world;
    strip.renderStateChange.object = &cullNone;
    DrawCalls::SetMaterial(strip, strip.material, &material);
    strip.gridEntry.bounds = {-40, -5, 0, 40, 35, 2};
    s.content.drawCalls.push_back(&strip);
    s.Start();
    const Platform::Image image = s.Draw(1);
    EXPECT_EQ(s.rs->FrameDrawCount(), 1u);
    const auto at = [&](const Vector3& p) {
        const Vector3 q = s.camera.WorldToScreen(p);
        return image.At(std::uint32_t(q[0]), std::uint32_t(q[1]));
    };
    EXPECT_TRUE(Near(at({-35, 0, 1}), 0xFFE0A040u)) << "the left end stays";
    EXPECT_TRUE(Near(at({35, 28, 1}), 0xFFE0A040u)) << "the right end moved with bone 1";
    EXPECT_TRUE(Near(at({35, 0, 1}), 0xFF000000u)) << "where the right end was";
    GoldenImage::Expect("SceneSkinnedStrip", image);
    s.rs->GetScene().SetContent(nullptr);
    s.content.drawCalls.clear();
    DrawCalls::SetMaterial(strip, strip.material, nullptr);
    manager.OnDeviceLost();
    manager.OnDeviceDestroyed();
}

// Pixel samplers with filter 3 under a maximum anisotropy of 1 filter linearly (that they leave
// MAXANISOTROPY alone is the graphics-object tests' on the null device); filter 9 filters anisotropically with MAXANISOTROPY 2. Both devices are
// given, and record, the same sampler states.
TEST(SceneOnGl, TextureSamplerFiltersReachBothDevicesAlike)
{
    std::vector<Platform::CommandRecord> logs[2];
    for (const bool gl : {true, false})
    {
        GlScene s(gl, 1);
        Shape& linear = s.Add(Box({-50, -10, 0}, {-30, 10, 20}), 0xFF808080u, kOpaque, {-50, -10, 0, -30, 10, 20});
        Shape& anisotropic = s.Add(Box({30, -10, 0}, {50, 10, 20}), 0xFF808080u, kOpaque, {30, -10, 0, 50, 10, 20});
        linear.texture.sampler.filter = 3;
        anisotropic.texture.sampler.filter = 9;
        s.Start();
        s.Draw(2);
        s.device->SetCommandLog(&logs[gl ? 0 : 1]);
        s.Draw(2);
        s.device->SetCommandLog(nullptr);
    }
    // The two draw calls share a program, so their order follows where their textures were
    // allocated, which differs between the runs: compare the records without their order, and
    // the pass's render states (recorded with whichever draw comes first) apart from the draws.
    std::vector<std::string> texts[2], renderStates[2];
    for (int i = 0; i < 2; ++i)
    {
        for (const Platform::CommandRecord& r : logs[i])
        {
            std::string text, word;
            for (std::size_t at = 0; at <= r.text.size(); ++at)
            {
                if (at < r.text.size() && r.text[at] != ' ')
                {
                    word += r.text[at];
                    continue;
                }
                if (word.rfind("rs", 0) == 0)
                    renderStates[i].push_back(word);
                else
                    text += (text.empty() ? "" : " ") + word;
                word.clear();
            }
            texts[i].push_back(text);
        }
        std::sort(texts[i].begin(), texts[i].end());
        std::sort(renderStates[i].begin(), renderStates[i].end());
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(renderStates[0], renderStates[1]);
    EXPECT_FALSE(renderStates[0].empty());
    std::vector<std::string> draws;
    for (const Platform::CommandRecord& r : logs[0])
        if (r.text.rfind("draw", 0) == 0)
            draws.push_back(r.text);
    ASSERT_EQ(draws.size(), 2u);
    // The texture's sampler slot, then its states: 5 magnification, 6 minification, 10 maximum
    // anisotropy (1 until set).
    const std::size_t tex = draws[0].find(" tex");
    ASSERT_NE(tex, std::string::npos);
    const std::string slot = draws[0].substr(tex + 4, draws[0].find('=', tex) - tex - 4);
    const auto state = [&](const std::string& draw, int n) {
        const std::string key = " s" + slot + "." + std::to_string(n) + "=";
        const std::size_t at = draw.find(key);
        return at == std::string::npos ? std::string("?") : draw.substr(at + key.size(), draw.find(' ', at + 1) - at - key.size());
    };
    const bool linearFirst = state(draws[0], 6) == "2";
    const std::string& linearDraw = draws[linearFirst ? 0 : 1];
    const std::string& anisotropicDraw = draws[linearFirst ? 1 : 0];
    EXPECT_EQ(state(linearDraw, 5), "2");
    EXPECT_EQ(state(linearDraw, 6), "2");
    EXPECT_EQ(state(anisotropicDraw, 5), "2");
    EXPECT_EQ(state(anisotropicDraw, 6), "3");
    EXPECT_EQ(state(anisotropicDraw, 10), "2");
}
