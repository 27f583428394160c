// 10,000 textured quads per frame on the software rasteriser, headless: through the device layer
// (the sprite path: pre-transformed vertices, one immediate draw per quad with a state change
// every few quads) against the same quads drawn with bare GL calls in the same run. The ratio of
// the two is the layer's cost; the counters give state changes and GL calls per draw.

#include "platform/device/gl/gl_device.h"

#include "bench_run.h"

// Has to come before glcorearb.h, which otherwise declares only the function pointer types and not
// the functions that RawGl calls directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Platform;

namespace
{
    constexpr int kQuads = 10000;
    constexpr std::uint32_t kSize = 256;

    // The layout is shared by two descriptions that must change with it: the FVF flags in
    // ThroughTheLayer and the attribute offsets in RawGl. Four floats put the colour at byte 16
    // and the texture coordinates at byte 20, 28 bytes in all.
    struct Vertex
    {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    };

    std::unique_ptr<GlDevice> MakeDevice()
    {
        std::string error;
        auto device = GlDevice::Create(CreateHeadlessGlContext(error), {kSize, kSize, PixelFormat::X8R8G8B8, true}, error);
        return device;
    }

    // Gives both benchmarks identical quads, with corners in triangle strip order. The remainder
    // by 248 keeps an 8 pixel quad inside the 256 pixel target: quad 100 has x = 700 % 248 = 204
    // and y = 1300 % 248 = 60. The multiplication wraps at 32 bits and the shift leaves the top
    // byte clear, so alpha stays 0xFF: quad 1 gets 0xFF9E3779.
    void QuadAt(int i, Vertex* out)
    {
        const float x = float((i * 7) % (kSize - 8)), y = float((i * 13) % (kSize - 8));
        const std::uint32_t colour = 0xFF000000u | std::uint32_t(i * 2654435761u) >> 8;
        out[0] = {x, y, 0.5f, 1, colour, 0, 0};
        out[1] = {x + 8, y, 0.5f, 1, colour, 1, 0};
        out[2] = {x, y + 8, 0.5f, 1, colour, 0, 1};
        out[3] = {x + 8, y + 8, 0.5f, 1, colour, 1, 1};
    }

    void ThroughTheLayer(benchmark::State& state)
    {
        auto device = MakeDevice();
        if (!device)
        {
            state.SkipWithError("no headless GL");
            return;
        }
        std::shared_ptr<Texture> textures[2];
        for (auto& texture : textures)
        {
            device->CreateTexture(8, 8, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, texture);
            LockedRect rect;
            texture->LockRect(0, rect, nullptr, 0);
            // Opaque white, so multiplying by the texture leaves the vertex colour unchanged.
            // Filling 256 bytes in one go relies on rows of 32 bytes without padding.
            std::memset(rect.bits, 0xFF, 8 * 8 * 4);
            texture->UnlockRect(0);
        }
        Vertex quad[4];
        for (auto _ : state)
        {
            device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
            device->BeginScene();
            // These flags describe Vertex field by field. The blend factors below match RawGl's
            // glBlendFunc, and depth testing is off because all quads share one depth.
            device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
            device->SetRenderState(kRsAlphaBlendEnable, 1);
            device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
            device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
            device->SetRenderState(kRsZEnable, 0);
            for (int i = 0; i < kQuads; ++i)
            {
                // A texture switch every eight quads, as a sprite batch meets glyphs and images.
                device->SetTexture(0, textures[(i / 8) & 1]);
                QuadAt(i, quad);
                device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex));
            }
            device->EndScene();
            Image image;
            device->ReadBackBuffer(image);  // waits for the frame
            benchmark::DoNotOptimize(image.pixels.data());
        }
        const auto& statistics = device->GetStatistics();
        state.counters["draws"] = benchmark::Counter(double(statistics.draws), benchmark::Counter::kAvgIterations);
        // A total divided by a total, so no average over iterations is needed; the inner condition
        // avoids dividing by zero when nothing was drawn.
        state.counters["stateChangesPerDraw"] = double(statistics.stateChanges) / double(statistics.draws ? statistics.draws : 1);
        state.counters["glCallsPerDraw"] = double(statistics.backendCalls) / double(statistics.draws ? statistics.draws : 1);
    }

    // Maps pixel positions to clip space: with a size of 256, x = 128 becomes 128.5 / 256 * 2 - 1,
    // about 0.004. The added half puts whole coordinates on pixel centres, as Direct3D 9 does for
    // pre-transformed vertices. Y is not flipped, so y = 0 is the first row glReadPixels returns.
    // The version directive must stay on the string's first line.
    const char* const kVertexShader = R"(#version 330 core
uniform vec2 u_size;
layout(location = 0) in vec4 a_position;
layout(location = 4) in vec4 a_colour;
layout(location = 8) in vec2 a_texture;
out vec4 v_colour;
out vec2 v_texture;
void main()
{
    gl_Position = vec4((a_position.xy + 0.5) / u_size * 2.0 - 1.0, 0.0, 1.0);
    v_colour = a_colour;
    v_texture = a_texture;
}
)";
    // The sampler uniform is never set and keeps its initial value 0, which is the texture unit
    // RawGl binds to.
    const char* const kPixelShader = R"(#version 330 core
uniform sampler2D u_texture;
in vec4 v_colour;
in vec2 v_texture;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = texture(u_texture, v_texture) * v_colour; }
)";

    // The same frame with the least GL a hand-written renderer would use: one program, one VAO,
    // one streaming buffer, a texture bind every eight quads.
    void RawGl(benchmark::State& state)
    {
        std::string error;
        auto context = CreateHeadlessGlContext(error);
        if (!context)
        {
            state.SkipWithError("no headless GL");
            return;
        }
        auto compile = [](GLenum type, const char* text) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            return shader;
        };
        const GLuint program = glCreateProgram();
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), ps = compile(GL_FRAGMENT_SHADER, kPixelShader);
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        glLinkProgram(program);
        // glUniform2f writes to the program in use, so the program must be linked and made current
        // first.
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "u_size"), float(kSize), float(kSize));
        GLuint target, framebuffer, vao, buffer, textures[2];
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        // Stays bound for the whole run, so both the draws and glReadPixels work on the target
        // texture.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        std::vector<std::uint32_t> white(64, 0xFFFFFFFFu);
        glGenTextures(2, textures);
        for (GLuint texture : textures)
        {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
            // Required, not just a matter of quality: the default minifying filter expects
            // mipmaps, and with level 0 alone the texture would be incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glGenVertexArrays(1, &vao);
        // A core profile context needs a bound vertex array object before attributes can be set
        // up. The locations 0, 4 and 8 enabled below are those in the vertex shader.
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(4);
        glEnableVertexAttribArray(8);
        glViewport(0, 0, kSize, kSize);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Vertex quad[4];
        std::vector<std::uint32_t> pixels(kSize * kSize);
        for (auto _ : state)
        {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            for (int i = 0; i < kQuads; ++i)
            {
                if (i % 8 == 0)
                    glBindTexture(GL_TEXTURE_2D, textures[(i / 8) & 1]);
                QuadAt(i, quad);
                // Replacing the whole store for each quad lets the driver supply fresh memory
                // instead of waiting for the draw that still reads the old one.
                glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
                glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
                // GL_BGRA matches a 0xAARRGGBB integer, which little-endian memory holds as blue,
                // green, red, alpha. OpenGL accepts this order only with normalising on.
                glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
                glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
            // Reading into client memory waits for the drawing to finish, so the frame's rendering
            // is inside the timing, as with ReadBackBuffer.
            glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
        // Counted by hand from the loop: the buffer upload, three attribute pointers and the draw,
        // plus one bind per eight quads, make 5.125. The clear and the read are left out. Keep it
        // in step with the loop.
        state.counters["glCallsPerDraw"] = 5.0 + 1.0 / 8.0;
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        glDeleteTextures(2, textures);
        glDeleteTextures(1, &target);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(ps);
    }
}

// Same unit and minimum time for both, so their times per frame can be divided directly.
BENCHMARK(RawGl)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));
BENCHMARK(ThroughTheLayer)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));
BENCHMARK_MAIN();
