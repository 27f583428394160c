/*
 * Draws for the graphics device base class with OpenGL 3.3 core. Resources keep their bytes and a
 * version number in memory; the Ensure functions create a GL object on first use and upload again
 * when the versions differ. BackendDraw brings GL in line with the device state by sending what is
 * marked dirty, then picks a program for the shader pair and issues the draw. Clears, copies and
 * presents change GL state directly and set the force flags in Impl, which make the next draw send
 * that state again. A GL context must be current throughout.
 */
#include "platform/device/gl/gl_device.h"

#include "platform/device/null_device.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

// Makes the GL headers declare the functions themselves, so that they can be called directly; it
// has to stand before those headers.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <squish.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform
{
    namespace
    {
        // Extension values, spelled out so that the code does not depend on the headers having
        // them. Create checks for the matching extension or GL version before any of them is used.
        constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
        constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
        constexpr GLenum kSrgbDecode = 0x8A48;
        constexpr GLenum kMirrorClampToEdge = 0x8743;  // core in 4.4, an extension before
        constexpr GLenum kDecode = 0x8A49;
        constexpr GLenum kSkipDecode = 0x8A4A;
        constexpr GLenum kSrgbDxt1 = 0x8C4D;  // sRGB with 1-bit alpha
        constexpr GLenum kSrgbDxt3 = 0x8C4E;
        constexpr GLenum kSrgbDxt5 = 0x8C4F;

        // How a pixel format is stored and uploaded in GL. The swizzle fills the channels the
        // format lacks, and compressed means that the blocks go to GL as they are, which leaves
        // format and type unused.
        struct GlFormat
        {
            GLenum internal = 0;
            GLenum format = 0;
            GLenum type = 0;
            std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            bool compressed = false;
        };

        // Picks the GL form of a pixel format. The 8-bit colour formats get sRGB storage, so that
        // the sampler can decode them or skip decoding as the sampler state asks. The swizzles
        // give missing channels their expected value: an L8 texel of 0.5 reads as (0.5, 0.5, 0.5,
        // 1), and an A8 texel of 0.5 as (0, 0, 0, 0.5). Without s3tc the DXT formats become plain
        // RGBA, and the caller has to decode the blocks before the upload. An unknown format gives
        // zeros.
        GlFormat FormatOf(PixelFormat format, bool s3tc)
        {
            switch (format)
            {
            case PixelFormat::A8R8G8B8: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
            case PixelFormat::X8R8G8B8: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
            case PixelFormat::A8B8G8R8: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
            case PixelFormat::A8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
            case PixelFormat::L8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
            case PixelFormat::G16R16: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
            case PixelFormat::R32F: return {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
            case PixelFormat::G32R32F: return {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
            case PixelFormat::D24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
            case PixelFormat::Dxt1:
                return s3tc ? GlFormat{kSrgbDxt1, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true} : GlFormat{GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
            case PixelFormat::Dxt3:
                return s3tc ? GlFormat{kSrgbDxt3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true} : GlFormat{GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
            case PixelFormat::Dxt5:
                return s3tc ? GlFormat{kSrgbDxt5, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true} : GlFormat{GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
            default: return {};
            }
        }

        // The blender works on the values the target stores. With sRGB writes on, the pixel stage
        // encodes its colour, so the blender meets encoded values on both sides; GL's own sRGB
        // framebuffer conversion would decode the stored values, blend in linear light and encode
        // the sum, letting through a translucent black about twice as much as meant. Bit i: target
        // i is encoded (only the 8-bit colour formats have an sRGB form).
        std::uint32_t SrgbWriteMask(const DeviceState& state)
        {
            // With sRGB writes off no target is encoded, whatever its format.
            if (state.renderStates[kRsSrgbWriteEnable] == 0)
                return 0;
            std::uint32_t mask = 0;
            for (std::uint32_t i = 0; i < kRenderTargetCount; ++i)
                if (state.renderTargets[i])
                {
                    // With an A8R8G8B8 target at 0 and an R32F target at 1 the mask is 1: only
                    // target 0 is encoded.
                    const PixelFormat format = state.renderTargets[i]->GetDescription().format;
                    if (format == PixelFormat::A8R8G8B8 || format == PixelFormat::X8R8G8B8 || format == PixelFormat::A8B8G8R8)
                        mask |= 1u << i;
                }
            return mask;
        }

        // Whatever is neither Dxt1 nor Dxt3 counts as Dxt5, so callers check IsCompressed first.
        int SquishFlags(PixelFormat format)
        {
            return format == PixelFormat::Dxt1 ? squish::kDxt1 : format == PixelFormat::Dxt3 ? squish::kDxt3 : squish::kDxt5;
        }

        // Translates a blend state value; an unknown one counts as one. CheckBackendState uses the
        // same function for its expected values, so a change here moves both sides together.
        GLenum BlendFactor(std::uint32_t blend)
        {
            switch (blend)
            {
            case kBlendZero: return GL_ZERO;
            case kBlendOne: return GL_ONE;
            case kBlendSrcColour: return GL_SRC_COLOR;
            case kBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
            case kBlendSrcAlpha: return GL_SRC_ALPHA;
            case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
            case kBlendDestAlpha: return GL_DST_ALPHA;
            case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
            case kBlendDestColour: return GL_DST_COLOR;
            case kBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
            case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
            case kBlendBlendFactor: return GL_CONSTANT_COLOR;
            case kBlendInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
            default: return GL_ONE;
            }
        }

        // An unknown operation means add.
        GLenum BlendEquation(std::uint32_t op)
        {
            switch (op)
            {
            case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
            case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
            case kBlendOpMin: return GL_MIN;
            case kBlendOpMax: return GL_MAX;
            default: return GL_FUNC_ADD;
            }
        }

        // An unknown comparison lets everything through.
        GLenum CompareFunction(std::uint32_t compare)
        {
            switch (compare)
            {
            case kCmpNever: return GL_NEVER;
            case kCmpLess: return GL_LESS;
            case kCmpEqual: return GL_EQUAL;
            case kCmpLessEqual: return GL_LEQUAL;
            case kCmpGreater: return GL_GREATER;
            case kCmpNotEqual: return GL_NOTEQUAL;
            case kCmpGreaterEqual: return GL_GEQUAL;
            default: return GL_ALWAYS;
            }
        }

        // The saturating steps stop at the ends of the range and the others wrap: in an 8-bit
        // stencil buffer, 255 plus one stays 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
        GLenum StencilOperation(std::uint32_t op)
        {
            switch (op)
            {
            case kStencilZero: return GL_ZERO;
            case kStencilReplace: return GL_REPLACE;
            case kStencilIncrSat: return GL_INCR;
            case kStencilDecrSat: return GL_DECR;
            case kStencilInvert: return GL_INVERT;
            case kStencilIncr: return GL_INCR_WRAP;
            case kStencilDecr: return GL_DECR_WRAP;
            default: return GL_KEEP;
            }
        }

        // An unknown mode repeats. Mirror once depends on the extension (or GL 4.4) that Create
        // insists on.
        GLenum AddressMode(std::uint32_t address)
        {
            switch (address)
            {
            case kAddressMirror: return GL_MIRRORED_REPEAT;
            case kAddressMirrorOnce: return kMirrorClampToEdge;
            case kAddressClamp: return GL_CLAMP_TO_EDGE;
            case kAddressBorder: return GL_CLAMP_TO_BORDER;
            default: return GL_REPEAT;
            }
        }

        // Triangle lists take the default branch, together with any unknown type.
        GLenum PrimitiveMode(PrimitiveType type)
        {
            switch (type)
            {
            case PrimitiveType::PointList: return GL_POINTS;
            case PrimitiveType::LineList: return GL_LINES;
            case PrimitiveType::LineStrip: return GL_LINE_STRIP;
            case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
            case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
            default: return GL_TRIANGLES;
            }
        }

        // The arguments of glVertexAttribPointer for one vertex element type. Size is a component
        // count, or GL_BGRA for packed colours.
        struct AttributeFormat
        {
            GLint size;
            GLenum type;
            GLboolean normalised;
            bool integer;
        };

        // Maps a vertex element type to its GL layout. Normalised types arrive as fractions and
        // the others as plain numbers: a byte of 255 reads as 1.0 from UByte4N and as 255.0 from
        // UByte4. Colour uses GL_BGRA, since its bytes lie in memory as blue, green, red, alpha.
        // An unknown type is read as four floats.
        AttributeFormat AttributeOf(DeclType type)
        {
            switch (type)
            {
            case DeclType::Float1: return {1, GL_FLOAT, GL_FALSE, false};
            case DeclType::Float2: return {2, GL_FLOAT, GL_FALSE, false};
            case DeclType::Float3: return {3, GL_FLOAT, GL_FALSE, false};
            case DeclType::Float4: return {4, GL_FLOAT, GL_FALSE, false};
            case DeclType::Colour: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false};
            case DeclType::UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE, false};
            case DeclType::UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
            case DeclType::Short2: return {2, GL_SHORT, GL_FALSE, false};
            case DeclType::Short4: return {4, GL_SHORT, GL_FALSE, false};
            case DeclType::Short2N: return {2, GL_SHORT, GL_TRUE, false};
            case DeclType::Short4N: return {4, GL_SHORT, GL_TRUE, false};
            case DeclType::UShort2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE, false};
            case DeclType::UShort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE, false};
            case DeclType::Float16x2: return {2, GL_HALF_FLOAT, GL_FALSE, false};
            case DeclType::Float16x4: return {4, GL_HALF_FLOAT, GL_FALSE, false};
            default: return {4, GL_FLOAT, GL_FALSE, false};
            }
        }

        // The GL copy of a vertex or index buffer. Its version is that of the memory bytes last
        // uploaded; EnsureBuffer compares the two. The destructor calls GL, so the context has to
        // be current when the owning buffer lets go of it.
        struct GlBufferObject final : BackendObject
        {
            GLuint name = 0;
            std::uint64_t version = ~std::uint64_t(0);
            ~GlBufferObject() override { glDeleteBuffers(1, &name); }
        };

        // The GL copy of a texture. The overall version lets an unchanged texture be skipped with
        // one comparison; levelVersions, indexed by face times level count plus level, then tells
        // which images to upload.
        struct GlTextureObject final : BackendObject
        {
            GLuint name = 0;
            GLenum target = GL_TEXTURE_2D;
            std::uint64_t version = 0;
            std::vector<std::uint64_t> levelVersions;
            ~GlTextureObject() override { glDeleteTextures(1, &name); }
        };

        struct GlShaderObject final : BackendObject
        {
            GLuint name = 0;
            bool compiled = false;
            std::string log;
            ~GlShaderObject() override { glDeleteShader(name); }
        };

        // The vertex stage for pre-transformed vertices. It maps window pixels to clip space: in a
        // 640 pixel wide viewport at 0, x = 0 becomes 0.5 / 640 * 2 - 1 = -0.9984, the centre of
        // the first column. Depth goes from 0..1 to GL's -1..1. The position is multiplied by w,
        // the reciprocal of the fourth component, so that GL's division gives it back while the
        // varyings are interpolated with perspective. FixedVertexSource edits this text by
        // searching for exact strings, so changes here have to keep them.
        const char* const kFixedVertexShader = R"(#version 330 core
uniform vec4 u_viewport;
layout(location = 0) in vec4 a_position;
layout(location = 4) in vec4 a_colour;
layout(location = 8) in vec2 a_texture;
out vec4 v_colour;
out vec2 v_texture;
void main()
{
    // Pre-transformed vertices: pixel centres lie on whole coordinates, the top row is row 0.
    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;
    vec2 p = (a_position.xy + 0.5 - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;
    gl_Position = vec4(p, a_position.z * 2.0 - 1.0, 1.0) * w;
    v_colour = a_colour;
    v_texture = a_texture;
}
)";

        // The pixel stage for fixed-function texturing: one texture stage, the alpha test and the
        // sRGB encoding. Operations 2, 3 and 4 mean first argument, second argument and product;
        // argument 2 is the texel, 3 the factor, and others the vertex colour. The alpha test
        // compares in steps of 1/255: alpha 0.5 becomes floor(128.0) = 128, so against a reference
        // of 128 function 7 passes and function 5 does not. FixedPixelSource searches this text
        // for exact strings, which have to stay as they are.
        const char* const kFixedPixelShader = R"(#version 330 core
uniform sampler2D u_texture;
uniform int u_hasTexture;
uniform ivec3 u_colourOp;
uniform ivec3 u_alphaOp;
uniform vec4 u_factor;
uniform ivec2 u_alphaTest;
uniform float u_alphaReference;
uniform int u_srgbWrite;
in vec4 v_colour;
in vec2 v_texture;
layout(location = 0) out vec4 o_colour;
vec4 Argument(int argument, vec4 texel)
{
    if (argument == 2) return texel;
    if (argument == 3) return u_factor;
    return v_colour;
}
vec4 Operate(ivec3 op, vec4 texel)
{
    // A stage without a texture passes the diffuse colour on where it would have used the texture.
    if (u_hasTexture == 0 && (op.x == 2 || op.x == 4) && op.y == 2) return v_colour;
    if (u_hasTexture == 0 && (op.x == 3 || op.x == 4) && op.z == 2) return v_colour;
    if (op.x == 2) return Argument(op.y, texel);
    if (op.x == 3) return Argument(op.z, texel);
    if (op.x == 4) return Argument(op.y, texel) * Argument(op.z, texel);
    return v_colour;
}
bool Passes(float alpha)
{
    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
    int f = u_alphaTest.y;
    if (f == 1) return false;
    if (f == 2) return a < u_alphaReference;
    if (f == 3) return a == u_alphaReference;
    if (f == 4) return a <= u_alphaReference;
    if (f == 5) return a > u_alphaReference;
    if (f == 6) return a != u_alphaReference;
    if (f == 7) return a >= u_alphaReference;
    return true;
}
void main()
{
    vec4 texel = u_hasTexture != 0 ? texture(u_texture, v_texture) : vec4(1.0);
    vec4 colour = vec4(Operate(u_colourOp, texel).rgb, Operate(u_alphaOp, texel).a);
    if (u_alphaTest.x != 0 && !Passes(colour.a)) discard;
    // sRGB writes encode here, so that the blender meets the encoded values (see SrgbWriteMask).
    if ((u_srgbWrite & 1) != 0)
    {
        vec3 c = clamp(colour.rgb, 0.0, 1.0);
        colour.rgb = mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
    }
    o_colour = colour;
}
)";

        // The GLSL float type for a component count: 0 and 1 give float, 3 gives vec3, and more
        // than 4 is cut to vec4.
        std::string VectorType(std::uint32_t components)
        {
            return components <= 1 ? "float" : "vec" + std::to_string(std::min(components, 4u));
        }

        // The fixed-function vertex stage beside a pixel shader: pre-transformed positions, and the
        // shader's inputs written from the vertex's colour and texture coordinates (zero where
        // the vertex has nothing for a register).
        std::string FixedVertexSource(const std::vector<ShaderCode::Varying>& inputs)
        {
            std::string text = kFixedVertexShader;
            std::string declarations, assignments;
            for (const ShaderCode::Varying& v : inputs)
            {
                // Kept within 1 to 4, because n - 1 indexes the swizzle table below.
                const std::uint32_t n = std::clamp(v.components, 1u, 4u);
                declarations += "out " + VectorType(n) + " " + v.glslName + ";\n";
                // Slot 4 is the colour and slot 8 the first texture coordinate. Each source is
                // widened to a vec4 and then cut to the input's size: a two-component input in
                // slot 8 gets (vec4(a_texture, 0.0, 1.0)).xy.
                const std::string source = v.slot == 4 ? "a_colour" : v.slot == 8 ? "vec4(a_texture, 0.0, 1.0)" : "vec4(0.0)";
                static const char* const kSwizzles[] = {".x", ".xy", ".xyz", ""};
                assignments += "    " + v.glslName + " = (" + source + ")" + kSwizzles[n - 1] + ";\n";
            }
            // The searched declaration has to be in the template: find would otherwise return
            // npos, and replace would throw.
            text.replace(text.find("out vec4 v_colour;"), std::strlen("out vec4 v_colour;"), declarations + "out vec4 v_colour;");
            // The last brace closes main, so the assignments run at its end.
            text.insert(text.rfind('}'), assignments);
            return text;
        }

        // A vertex shader's source for its pairing with a pixel shader. A pixel shader may read a
        // register the vertex shader never writes (a fragment shared by several chains, whose
        // body uses the register only under one chain's macro); the device the shaders were written
        // for runs such a pair, but GL refuses to link it. The missing outputs are declared and
        // written as zero.
        std::string VertexSourceFor(const ShaderCode& vs, const ShaderCode* ps)
        {
            // Beside the fixed pixel stage nothing is missing: FixedPixelSource declares just the
            // outputs this shader has.
            if (!ps)
                return vs.glsl;
            std::string declarations, assignments;
            for (const ShaderCode::Varying& input : ps->varyings)
            {
                // Stages meet by name, so the name alone decides whether an input is fed.
                const bool written = std::any_of(vs.varyings.begin(), vs.varyings.end(),
                                                 [&](const ShaderCode::Varying& output) { return output.glslName == input.glslName; });
                if (written)
                    continue;
                const std::string type = VectorType(std::clamp(input.components, 1u, 4u));
                declarations += "out " + type + " " + input.glslName + ";\n";
                assignments += "    " + input.glslName + " = " + type + "(0.0);\n";
            }
            std::string text = vs.glsl;
            const std::size_t entry = text.find("void main()");
            const std::size_t end = text.rfind('}');
            // Leaves the source untouched when nothing is missing, or when main cannot be found by
            // its literal text; the linker then judges the pair as it stands.
            if (declarations.empty() || entry == std::string::npos || end == std::string::npos || end < entry)
                return text;
            // The later position goes first: inserting at end does not move entry, whereas the
            // other order would make end point too early.
            text.insert(end, assignments);
            text.insert(entry, declarations + "\n");
            return text;
        }

        // The fixed-function pixel stage beside a vertex shader: the diffuse colour and the texture
        // coordinates come from the shader's COLOR0 and TEXCOORD0 outputs (white and zero when it
        // writes none).
        std::string FixedPixelSource(const std::vector<ShaderCode::Varying>& outputs)
        {
            std::string text = kFixedPixelShader;
            std::string declarations, colour = "vec4(1.0)", coordinates = "vec2(0.0)";
            for (const ShaderCode::Varying& v : outputs)
            {
                const std::uint32_t n = std::clamp(v.components, 1u, 4u);
                // The fixed stage reads colour and first texture coordinate only; other outputs
                // may stay unread, which GL allows.
                if (v.slot != 4 && v.slot != 8)
                    continue;
                declarations += "in " + VectorType(n) + " " + v.glslName + ";\n";
                // One pattern per component count, with % standing for the output's name. Missing
                // colour channels become 0 and a missing alpha 1: a three-component output c gives
                // vec4(c, 1.0).
                static const char* const kColours[] = {"vec4(%, 0.0, 0.0, 1.0)", "vec4(%, 0.0, 1.0)", "vec4(%, 1.0)", "%"};
                static const char* const kCoordinates[] = {"vec2(%, 0.0)", "%.xy", "%.xy", "%.xy"};
                std::string pattern = v.slot == 4 ? kColours[n - 1] : kCoordinates[n - 1];
                pattern.replace(pattern.find('%'), 1, v.glslName);
                (v.slot == 4 ? colour : coordinates) = pattern;
            }
            const std::string inputs = "in vec4 v_colour;\nin vec2 v_texture;\n";
            // Both input lines are replaced as one string, so they have to stay next to each other
            // and in this order in the template.
            text.replace(text.find(inputs), inputs.size(), declarations + "vec4 v_colour;\nvec2 v_texture;\n");
            const std::string entry = "void main()\n{\n";
            // The globals are set before the first statement of the template's main, which already
            // reads v_texture.
            text.replace(text.find(entry), entry.size(), entry + "    v_colour = " + colour + ";\n    v_texture = " + coordinates + ";\n");
            return text;
        }
    }

    // The GL side of the device: the objects it owns, and its record of what GL was last told.
    // BackendDraw uses that record to leave out calls, so code that changes GL state elsewhere has
    // to update the record or set the matching force flag.
    struct GlDevice::Impl
    {
        // A linked program with its uniform locations. A location stays -1 when the program has no
        // such uniform, and GL ignores writes to -1, so most uploads need no check. Uniform values
        // belong to the program, which is why a switch sends them anew.
        struct Program
        {
            GLuint name = 0;
            bool linked = false;
            struct Bound
            {
                // Where the uniform sits in this program, beside the shader's description of where
                // its value sits in the register file.
                GLint location;
                ShaderCode::Uniform uniform;
            };
            std::vector<Bound> vertexUniforms, pixelUniforms;
            std::uint32_t vertexCount = 0, pixelCount = 0;
            GLint halfPixel = -1, alphaTest = -1, alphaReference = -1, srgbWrite = -1;
            // Fixed-function stages: the vertex stage's viewport, the pixel stage's texture stage.
            bool fixedVertex = false, fixedPixel = false;
            GLint viewport = -1, hasTexture = -1, colourOp = -1, alphaOp = -1, factor = -1, texture = -1;
            std::string log;  // the compiler's or linker's text when it did not build
        };

        // The program of a pair (either may be null for a fixed-function stage), built and linked
        // on first use and kept until one of its shaders goes.
        const Program& ProgramFor(const Shader* vertexShader, const Shader* pixelShader);

        // Whether DXT blocks go to GL as they are; otherwise EnsureTexture decodes them to RGBA.
        bool s3tc = false;
        // False on software renderers even when the extension is there, so it may differ from the
        // maximum in the device's capabilities.
        bool anisotropic = false;
        // The one vertex array object, bound from Create on. Attribute pointers and the index
        // buffer binding live in it, which lets both carry over from draw to draw.
        GLuint vao = 0;
        // Two framebuffers shared by all passes: draws, clears and copies attach their targets to
        // the first, while copies, presents and readbacks attach their source to the second.
        GLuint drawFramebuffer = 0;
        GLuint readFramebuffer = 0;
        // Take the vertices and indices that an immediate draw passes by pointer; each such draw
        // replaces their contents.
        GLuint streamVertices = 0;
        GLuint streamIndices = 0;
        std::array<GLuint, kSamplerSlotCount> samplers{};
        Program fixed;
        // Keyed by shader addresses, with null for a fixed stage. BackendRelease has to remove the
        // entries of a dying shader, or a new shader at the same address would be given the old
        // program. A map keeps its elements in place, so references and the current pointer
        // survive later insertions.
        std::map<std::pair<const Shader*, const Shader*>, Program> programs;
        // The program last given to glUseProgram by a draw; null when that is unknown, which makes
        // the next draw bind its program and send its uniforms.
        const Program* current = nullptr;
        bool currentIsFixed = false;
        // GL states a clear or copy changed behind the draw state's back.
        bool forceRenderStates = true;
        // Set when the draw framebuffer's binding or attachments may no longer match the device
        // state.
        bool forceTargets = true;
        // Set when the attribute pointers may name a buffer that is gone.
        bool forceInput = true;
        // Immediate and buffered draws point the attributes at different buffers, so a change from
        // one kind to the other points them again.
        bool lastDrawWasUser = false;
        std::uint32_t lastUserStride = 0;
        // What the fixed program was last told about texture 0: -1 unknown.
        int fixedHasTexture = -1;
        // The sRGB write mask the current program was last given: -1 unknown.
        GLint srgbMask = -1;
        // The index buffer bound in the vertex array; EnsureBuffer and BackendDraw both keep it up
        // to date.
        GLuint boundIndices = 0;
        std::array<GLuint, kRenderTargetCount + 1> attached{};
        // One bit per enabled attribute array. SetAttribute enables those not yet on, and
        // ApplyVertexInput disables those no longer used.
        std::uint32_t attributeMask = 0;
        // A running count of GL calls; BackendDraw reports the growth during one draw.
        std::uint64_t calls = 0;
        // The text of the latest shader pair that did not build, kept for LastProgramError.
        std::string error;
    };

    namespace
    {
        // Returns the shader, or 0 with the compiler's text in log. Callers may pass the 0 to
        // glDeleteShader, which ignores it.
        GLuint CompileStage(GLenum stage, const std::string& text, std::string& log)
        {
            const GLuint shader = glCreateShader(stage);
            const char* source = text.c_str();
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok)
            {
                // Longer messages are cut to 2047 bytes; the zeroed last byte ends the string.
                char buffer[2048] = {};
                glGetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
                log = buffer;
                glDeleteShader(shader);
                return 0;
            }
            return shader;
        }

        // Returns the program, or 0 with the linker's text in log. The two shaders stay the
        // caller's to delete.
        GLuint LinkProgram(GLuint vertex, GLuint pixel, std::string& log)
        {
            const GLuint program = glCreateProgram();
            glAttachShader(program, vertex);
            glAttachShader(program, pixel);
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            // A shader that is still attached would outlive its deletion. The linked program does
            // not need them any more.
            glDetachShader(program, vertex);
            glDetachShader(program, pixel);
            if (!ok)
            {
                char buffer[2048] = {};
                glGetProgramInfoLog(program, sizeof buffer - 1, nullptr, buffer);
                log = buffer;
                glDeleteProgram(program);
                return 0;
            }
            return program;
        }

        // A core profile no longer gives the extensions as one string, so they are asked for one
        // by one and compared in full.
        bool HasGlExtension(const char* name)
        {
            GLint count = 0;
            glGetIntegerv(GL_NUM_EXTENSIONS, &count);
            for (GLint i = 0; i < count; ++i)
            {
                const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
                if (extension && std::strcmp(extension, name) == 0)
                    return true;
            }
            return false;
        }
    }

    // Looks for the rasteriser's name anywhere in the text, since Mesa adds details behind it, as
    // in "llvmpipe (LLVM ...)". Case matters.
    bool GlDevice::IsSoftwareRenderer(std::string_view renderer)
    {
        for (const std::string_view software : {"llvmpipe", "softpipe"})
            if (renderer.find(software) != std::string_view::npos)
                return true;
        return false;
    }

    // Checks the context, gathers the capabilities, then builds the device and its fixed objects.
    // It returns null with a reason in error when something needed is missing. The context belongs
    // to this function from the start, so each failure also destroys it; once the device exists,
    // its destructor does the cleaning up.
    std::unique_ptr<GlDevice> GlDevice::Create(std::unique_ptr<GlContext> context, const PresentParameters& parameters, std::string& error)
    {
        if (!context)
        {
            error = "no GL context";
            return nullptr;
        }
        context->MakeCurrent();
        // Errors left by whoever used the context before are not ours.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
        {
        }
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Major and minor form one number: 3.3 gives 33 and passes, while 3.2 gives 32 and fails.
        if (major * 10 + minor < 33)
        {
            error = "OpenGL 3.3 is needed";
            return nullptr;
        }
        // Address mode 5 (mirror once) has no other form.
        if (major * 10 + minor < 44 && !HasGlExtension("GL_ARB_texture_mirror_clamp_to_edge") && !HasGlExtension("GL_EXT_texture_mirror_clamp"))
        {
            error = "mirror-clamp-to-edge texture addressing is needed";
            return nullptr;
        }
        DeviceCaps caps;
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        // Capped at 16384 even when the driver offers more.
        caps.maxTextureSize = std::uint32_t(std::min(size, 16384));
        GLint buffers = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &buffers);
        // At least one target, and at most as many as the device state has slots for.
        caps.maxSimultaneousTargets = std::uint32_t(std::clamp(buffers, 1, int(kRenderTargetCount)));
        GLint vertexTextures = 0;
        glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &vertexTextures);
        caps.vertexTextureUnits = std::uint32_t(std::max(vertexTextures, 0));
        const bool anisotropic = HasGlExtension("GL_EXT_texture_filter_anisotropic") || HasGlExtension("GL_ARB_texture_filter_anisotropic");
        caps.maxAnisotropy = 1;
        if (anisotropic)
        {
            GLfloat maximum = 1.0f;
            glGetFloatv(kMaxTextureMaxAnisotropy, &maximum);
            // Stays 1 without the extension; a fraction in the driver's maximum is dropped.
            caps.maxAnisotropy = std::uint32_t(maximum);
        }
        // The software rasterisers (Mesa's llvmpipe and softpipe) filter anisotropically over a
        // footprint that grows with the texture coordinates' derivatives, whatever the maximum
        // anisotropy: a sliver of a surface seen edge on (a grass blade in line with the eye) costs
        // seconds a frame there, or the frame never ends. Their anisotropic samplers filter
        // trilinearly. The capability stays as the driver gives it, so that the settings still
        // offer and keep the choice for a device that honours it.
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // A driver that gives no name counts as hardware. The message below therefore runs only
        // after a name has matched, so renderer is not null there.
        const bool filtersAnisotropically = anisotropic && !IsSoftwareRenderer(renderer ? renderer : "");
        if (anisotropic && !filtersAnisotropically)
        {
            // Told once in the process, however many devices are created.
            static std::once_flag told;
            std::call_once(told, [renderer] {
                LOG_INFO(L"The GL renderer " << Utility::ToWideStringReplacingInvalid(renderer)
                                             << L" rasterises in software: anisotropic texture filtering falls back to trilinear");
            });
        }
        if (!HasGlExtension("GL_EXT_texture_sRGB_decode"))
        {
            error = "GL_EXT_texture_sRGB_decode is needed to sample textures with and without sRGB";
            return nullptr;
        }
        // Needs the finished capabilities, so it comes after the queries above.
        if (!IsValid(parameters, caps))
        {
            error = "the back buffer parameters are not valid";
            return nullptr;
        }
        // From here on the device owns the context, and a return of null runs its destructor,
        // which deletes whatever was created by then.
        std::unique_ptr<GlDevice> device(new GlDevice(std::move(context), parameters, caps));
        Impl& impl = *device->m_impl;
        impl.anisotropic = filtersAnisotropically;
        // Both are needed: the first brings the block formats and the second their sRGB forms,
        // which FormatOf uses.
        impl.s3tc = HasGlExtension("GL_EXT_texture_compression_s3tc") && HasGlExtension("GL_EXT_texture_sRGB");
        std::string log;
        const GLuint vertex = CompileStage(GL_VERTEX_SHADER, kFixedVertexShader, log);
        // Each step runs only when the one before gave an object, so log holds the text of the
        // first failure. The deletions below ignore a 0.
        const GLuint pixel = vertex ? CompileStage(GL_FRAGMENT_SHADER, kFixedPixelShader, log) : 0;
        const GLuint program = pixel ? LinkProgram(vertex, pixel, log) : 0;
        glDeleteShader(vertex);
        glDeleteShader(pixel);
        if (!program)
        {
            error = "the fixed-function program does not build: " + log;
            return nullptr;
        }
        Impl::Program& fixed = impl.fixed;
        fixed.name = program;
        fixed.linked = true;
        fixed.fixedVertex = fixed.fixedPixel = true;
        fixed.viewport = glGetUniformLocation(program, "u_viewport");
        fixed.hasTexture = glGetUniformLocation(program, "u_hasTexture");
        fixed.colourOp = glGetUniformLocation(program, "u_colourOp");
        fixed.alphaOp = glGetUniformLocation(program, "u_alphaOp");
        fixed.factor = glGetUniformLocation(program, "u_factor");
        fixed.alphaTest = glGetUniformLocation(program, "u_alphaTest");
        fixed.alphaReference = glGetUniformLocation(program, "u_alphaReference");
        fixed.srgbWrite = glGetUniformLocation(program, "u_srgbWrite");
        fixed.texture = glGetUniformLocation(program, "u_texture");
        // Texture 0 is the only one the fixed program samples, so its unit is set once. Unbinding
        // the program afterwards agrees with current being null: the first draw binds its own.
        glUseProgram(program);
        glUniform1i(fixed.texture, 0);
        glUseProgram(0);

        // A core profile refuses to draw without a vertex array object. This one stays bound for
        // the life of the device.
        glGenVertexArrays(1, &impl.vao);
        glBindVertexArray(impl.vao);
        glGenFramebuffers(1, &impl.drawFramebuffer);
        glGenFramebuffers(1, &impl.readFramebuffer);
        glGenBuffers(1, &impl.streamVertices);
        glGenBuffers(1, &impl.streamIndices);
        glGenSamplers(GLsizei(kSamplerSlotCount), impl.samplers.data());
        // Each unit keeps its sampler object for good; draws change the parameters inside it, and
        // these override the sampling parameters of the bound texture.
        for (std::uint32_t slot = 0; slot < kSamplerSlotCount; ++slot)
            glBindSampler(slot, impl.samplers[slot]);
        // Rows are packed without padding. With GL's default of 4, an L8 image 3 pixels wide would
        // be read as 4 bytes a row and come out skewed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Never on: targets store what the pixel stage writes, and copies move stored values.
        glDisable(GL_FRAMEBUFFER_SRGB);
        device->Initialise();
        // One check for the whole setup; the errors left from before were drained above.
        if (glGetError() != GL_NO_ERROR)
        {
            error = "GL reported an error while the device was set up";
            return nullptr;
        }
        return device;
    }

    // Makes no GL calls: Create sets up the GL objects afterwards, so the destructor may meet
    // names that are still 0, which the glDelete functions ignore.
    GlDevice::GlDevice(std::unique_ptr<GlContext> context, const PresentParameters& parameters, const DeviceCaps& caps)
        : GraphicsDevice(parameters, caps), m_context(std::move(context)), m_impl(std::make_unique<Impl>())
    {
    }

    // The order matters: the context is made current first, since every deletion below is a GL
    // call, and it is destroyed last, with the members.
    GlDevice::~GlDevice()
    {
        m_context->MakeCurrent();
        // Backend objects delete their GL names in their destructors, so they go while the context
        // is current and m_impl still exists.
        ReleaseAllBackendObjects();
        Impl& impl = *m_impl;
        for (auto& [key, program] : impl.programs)
            glDeleteProgram(program.name);
        glDeleteProgram(impl.fixed.name);
        glDeleteSamplers(GLsizei(kSamplerSlotCount), impl.samplers.data());
        glDeleteBuffers(1, &impl.streamVertices);
        glDeleteBuffers(1, &impl.streamIndices);
        glDeleteFramebuffers(1, &impl.drawFramebuffer);
        glDeleteFramebuffers(1, &impl.readFramebuffer);
        glDeleteVertexArrays(1, &impl.vao);
    }

    // Cleans the records before an object's GL side goes: programs built from a shader are
    // deleted, and bindings that might name the object are forgotten.
    void GlDevice::BackendRelease(DeviceObject& object)
    {
        Impl& impl = *m_impl;
        if (auto* shader = dynamic_cast<Shader*>(&object))
        {
            // A shader may be part of several programs, one per partner, so the whole map is
            // searched on both sides of the key.
            for (auto it = impl.programs.begin(); it != impl.programs.end();)
            {
                if (it->first.first == shader || it->first.second == shader)
                {
                    // The entry is about to be erased, and a dangling pointer could equal the
                    // address of a later program and hide a switch.
                    if (impl.current == &it->second)
                        impl.current = nullptr;
                    glDeleteProgram(it->second.name);
                    it = impl.programs.erase(it);
                }
                else
                    ++it;
            }
        }
        if (object.backend)
        {
            // A deleted texture may come back under the same name: attach anew.
            impl.attached.fill(0);
            impl.forceTargets = true;
            impl.forceInput = true;
            // No real buffer has this name, so the next indexed draw binds its index buffer again.
            impl.boundIndices = ~GLuint(0);
        }
    }

    namespace
    {
        // Returns the texture's GL object, created on first use and brought up to date. Targets
        // and depth textures only get storage, as GL writes their contents. Others upload just the
        // images whose version has changed: a new level 0 in a texture of ten levels costs one
        // upload. The call leaves the active unit changed, so callers have to select theirs again.
        GlTextureObject& EnsureTexture(GlDevice::Impl& impl, BaseTexture& texture)
        {
            auto* object = static_cast<GlTextureObject*>(texture.backend.get());
            // GL keeps S3TC blocks in 2D images only: compressed volumes are decoded to RGBA.
            const GlFormat format = FormatOf(texture.GetFormat(), impl.s3tc && texture.GetType() != TextureType::Volume);
            if (!object)
            {
                auto created = std::make_unique<GlTextureObject>();
                object = created.get();
                texture.backend = std::move(created);
                glGenTextures(1, &object->name);
                object->target = texture.GetType() == TextureType::Cube ? GL_TEXTURE_CUBE_MAP
                                 : texture.GetType() == TextureType::Volume ? GL_TEXTURE_3D
                                                                            : GL_TEXTURE_2D;
                // Works on the unit just past the sampler slots, so that the bindings the draws
                // sample from stay as they are.
                glActiveTexture(GL_TEXTURE0 + kSamplerSlotCount);
                glBindTexture(object->target, object->name);
                // GL expects a full mip chain by default; a texture with fewer levels would be
                // incomplete and sample as black.
                glTexParameteri(object->target, GL_TEXTURE_MAX_LEVEL, GLint(texture.GetLevelCount() - 1));
                glTexParameteriv(object->target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle.data());
                // No image has this version, so each one uploads the first time.
                object->levelVersions.assign(std::size_t(texture.FaceCount()) * texture.GetLevelCount(), ~std::uint64_t(0));
                ++impl.calls;
                // A depth texture is recognised by its usage and a colour target by
                // IsRenderTarget.
                if (texture.IsRenderTarget() || (texture.GetUsage() & kUsageDepthStencil))
                {
                    // Drawn into, never uploaded: every level of every face is allocated on the
                    // texture's own target.
                    for (std::uint32_t face = 0; face < texture.FaceCount(); ++face)
                        for (std::uint32_t level = 0; level < texture.GetLevelCount(); ++level)
                        {
                            const GLenum target = object->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                            const TextureLevel& image = texture.Image(face, level);
                            glTexImage2D(target, GLint(level), GLint(format.internal), GLsizei(image.width), GLsizei(image.height), 0,
                                         format.format, format.type, nullptr);
                        }
                    object->version = texture.Version();
                    return *object;
                }
            }
            // Versions of drawn textures do not lead to an upload: the memory copy would overwrite
            // what GL has drawn.
            if (object->version == texture.Version() || texture.IsRenderTarget() || (texture.GetUsage() & kUsageDepthStencil))
                return *object;
            glActiveTexture(GL_TEXTURE0 + kSamplerSlotCount);
            glBindTexture(object->target, object->name);
            std::vector<std::uint8_t> decoded;
            for (std::uint32_t face = 0; face < texture.FaceCount(); ++face)
                for (std::uint32_t level = 0; level < texture.GetLevelCount(); ++level)
                {
                    const TextureLevel& image = texture.Image(face, level);
                    // Faces come one after another with all their levels: in a cube with 3 levels,
                    // face 2, level 1 is entry 2 * 3 + 1 = 7.
                    std::uint64_t& uploaded = object->levelVersions[face * texture.GetLevelCount() + level];
                    if (uploaded == image.version)
                        continue;
                    uploaded = image.version;
                    ++impl.calls;
                    // Cube images are uploaded per face, and the face targets follow one another
                    // in number; 2D and volume textures use their own target.
                    const GLenum target = object->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : object->target;
                    const void* data = image.bytes.data();
                    // DXT data that GL will not take as blocks, for want of the extension or
                    // because the texture is a volume, is decoded to RGBA bytes first.
                    if (IsCompressed(texture.GetFormat()) && !format.compressed)
                    {
                        // Slice by slice: each slice of a volume is its own run of blocks.
                        const std::size_t slicePixels = std::size_t(image.width) * image.height * 4;
                        // The bytes divide evenly among the slices. An 8 by 8 Dxt1 volume with 4
                        // slices has 2 by 2 blocks of 8 bytes a slice, so 128 / 4 = 32 bytes in
                        // and 8 * 8 * 4 = 256 bytes out for each.
                        const std::size_t sliceBlocks = image.bytes.size() / std::max(1u, image.depth);
                        decoded.assign(slicePixels * image.depth, 0);
                        for (std::uint32_t slice = 0; slice < image.depth; ++slice)
                            squish::DecompressImage(decoded.data() + slice * slicePixels, int(image.width), int(image.height),
                                                    image.bytes.data() + slice * sliceBlocks, SquishFlags(texture.GetFormat()));
                        data = decoded.data();
                    }
                    // Volumes never reach the compressed branch, because EnsureTexture asks
                    // FormatOf for an uncompressed format for them; the 2D call is therefore
                    // enough here.
                    if (format.compressed)
                        glCompressedTexImage2D(target, GLint(level), format.internal, GLsizei(image.width), GLsizei(image.height), 0,
                                               GLsizei(image.bytes.size()), data);
                    else if (object->target == GL_TEXTURE_3D)
                        glTexImage3D(target, GLint(level), GLint(format.internal), GLsizei(image.width), GLsizei(image.height),
                                     GLsizei(image.depth), 0, format.format, format.type, data);
                    else
                        glTexImage2D(target, GLint(level), GLint(format.internal), GLsizei(image.width), GLsizei(image.height), 0, format.format,
                                     format.type, data);
                }
            object->version = texture.Version();
            return *object;
        }

        // What glFramebufferTexture2D needs to name one image: the texture, its target or cube
        // face, and the level.
        struct Attachment
        {
            GLuint texture = 0;
            GLenum target = GL_TEXTURE_2D;
            GLint level = 0;
        };

        // The GL side of a surface that belongs to no texture: a 2D texture of its own with one
        // level.
        struct GlSurfaceObject final : BackendObject
        {
            GLuint name = 0;
            ~GlSurfaceObject() override { glDeleteTextures(1, &name); }
        };

        // Names the GL image behind a surface, creating it when needed. A surface of a texture
        // shares that texture's GL object, so what is drawn into it can be sampled without a copy.
        // A surface on its own gets a private texture. May change the active unit and its binding.
        Attachment AttachmentOf(GlDevice::Impl& impl, Surface& surface)
        {
            if (const auto& texture = surface.GetTexture())
            {
                GlTextureObject& object = EnsureTexture(impl, *texture);
                // The face is added to the first face target; other textures are attached through
                // their own.
                const GLenum target = object.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface.GetFace() : object.target;
                return {object.name, target, GLint(surface.GetLevel())};
            }
            auto* object = static_cast<GlSurfaceObject*>(surface.backend.get());
            if (!object)
            {
                auto created = std::make_unique<GlSurfaceObject>();
                object = created.get();
                surface.backend = std::move(created);
                const SurfaceDescription& d = surface.GetDescription();
                const GlFormat format = FormatOf(d.format, impl.s3tc);
                glGenTextures(1, &object->name);
                glActiveTexture(GL_TEXTURE0 + kSamplerSlotCount);
                glBindTexture(GL_TEXTURE_2D, object->name);
                // There is only level 0; the default would expect more levels.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
                // Depth starts as the memory copy has it (cleared); colour is drawn before it is read.
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(format.internal), GLsizei(d.width), GLsizei(d.height), 0, format.format, format.type,
                             d.format == PixelFormat::D24S8 ? surface.Bytes().data() : nullptr);
                ++impl.calls;
            }
            return {object->name, GL_TEXTURE_2D, 0};
        }

        void Attach(GLenum framebuffer, GLenum point, const Attachment& attachment)
        {
            glFramebufferTexture2D(framebuffer, point, attachment.target, attachment.texture, attachment.level);
        }

        // Attaches the state's targets and depth buffer to the draw framebuffer. It leaves
        // forceTargets alone, which the callers clear.
        void BindTargets(GlDevice::Impl& impl, const DeviceState& state)
        {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, impl.drawFramebuffer);
            std::array<GLenum, kRenderTargetCount> buffers{};
            GLsizei count = 0;
            for (std::uint32_t i = 0; i < kRenderTargetCount; ++i)
            {
                GLuint name = 0;
                if (state.renderTargets[i])
                {
                    const Attachment a = AttachmentOf(impl, *state.renderTargets[i]);
                    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, a);
                    name = a.texture;
                    buffers[i] = GL_COLOR_ATTACHMENT0 + i;
                    // The list runs up to the last slot in use, gaps included: targets 0 and 2
                    // give {attachment 0, none, attachment 2} and a count of 3. Without targets
                    // the count is 0 and no colour is written.
                    count = GLsizei(i + 1);
                }
                else
                {
                    // A slot not in use has to be detached: GL draws only to the area all
                    // attachments share, so a small target left over would cut the others.
                    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
                    buffers[i] = GL_NONE;
                }
                impl.attached[i] = name;
            }
            glDrawBuffers(count, buffers.data());
            if (state.depthStencil)
                Attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, AttachmentOf(impl, *state.depthStencil));
            else
                glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
            impl.calls += 2 + kRenderTargetCount;
        }

        // Sends the groups of render states in which something is dirty. GL sets several states in
        // one call, so a group is sent whole when any member changes. Forced draws pass a set with
        // all bits on.
        void ApplyRenderStates(GlDevice::Impl& impl, const DeviceState& state, const std::bitset<kRenderStateCount>& dirty)
        {
            const auto& rs = state.renderStates;
            // True when at least one of the listed states is dirty.
            auto any = [&](std::initializer_list<std::uint32_t> states) {
                for (std::uint32_t s : states)
                    if (dirty.test(s))
                        return true;
                return false;
            };
            auto enable = [&](GLenum capability, bool on) {
                on ? glEnable(capability) : glDisable(capability);
                ++impl.calls;
            };
            if (any({kRsAlphaBlendEnable}))
                enable(GL_BLEND, rs[kRsAlphaBlendEnable] != 0);
            // The separate-alpha switch belongs to this group and to the next: turning it on or
            // off changes the alpha half of both calls, even when the factors stay the same.
            if (any({kRsSrcBlend, kRsDestBlend, kRsSeparateAlphaBlendEnable, kRsSrcBlendAlpha, kRsDestBlendAlpha}))
            {
                const bool separate = rs[kRsSeparateAlphaBlendEnable] != 0;
                // Without separate alpha blending the alpha channel uses the colour factors.
                glBlendFuncSeparate(BlendFactor(rs[kRsSrcBlend]), BlendFactor(rs[kRsDestBlend]),
                                    BlendFactor(separate ? rs[kRsSrcBlendAlpha] : rs[kRsSrcBlend]),
                                    BlendFactor(separate ? rs[kRsDestBlendAlpha] : rs[kRsDestBlend]));
                ++impl.calls;
            }
            if (any({kRsBlendOp, kRsBlendOpAlpha, kRsSeparateAlphaBlendEnable}))
            {
                const bool separate = rs[kRsSeparateAlphaBlendEnable] != 0;
                glBlendEquationSeparate(BlendEquation(rs[kRsBlendOp]), BlendEquation(separate ? rs[kRsBlendOpAlpha] : rs[kRsBlendOp]));
                ++impl.calls;
            }
            if (any({kRsZEnable}))
                enable(GL_DEPTH_TEST, rs[kRsZEnable] != 0);
            if (any({kRsZWriteEnable}))
            {
                glDepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
                ++impl.calls;
            }
            if (any({kRsZFunc}))
            {
                glDepthFunc(CompareFunction(rs[kRsZFunc]));
                ++impl.calls;
            }
            if (any({kRsCullMode}))
            {
                // Rows grow downwards in GL as on the screen, which turns the winding round: what the
                // screen shows clockwise GL counts counter-clockwise.
                if (rs[kRsCullMode] == kCullNone)
                    enable(GL_CULL_FACE, false);
                else
                {
                    // The front is fixed as GL's counter-clockwise, that is, clockwise on the
                    // screen. Culling what the screen shows counter-clockwise therefore means
                    // culling GL's back faces.
                    enable(GL_CULL_FACE, true);
                    glFrontFace(GL_CCW);
                    glCullFace(rs[kRsCullMode] == kCullCounterClockwise ? GL_BACK : GL_FRONT);
                    impl.calls += 2;
                }
            }
            if (any({kRsStencilEnable}))
                enable(GL_STENCIL_TEST, rs[kRsStencilEnable] != 0);
            if (any({kRsStencilFunc, kRsStencilRef, kRsStencilMask}))
            {
                // Reference and mask have no GL call of their own, so a change of either sends the
                // comparison as well.
                glStencilFunc(CompareFunction(rs[kRsStencilFunc]), GLint(rs[kRsStencilRef]), rs[kRsStencilMask]);
                ++impl.calls;
            }
            if (any({kRsStencilFail, kRsStencilZFail, kRsStencilPass}))
            {
                glStencilOp(StencilOperation(rs[kRsStencilFail]), StencilOperation(rs[kRsStencilZFail]), StencilOperation(rs[kRsStencilPass]));
                ++impl.calls;
            }
            if (any({kRsStencilWriteMask}))
            {
                glStencilMask(rs[kRsStencilWriteMask]);
                ++impl.calls;
            }
            if (any({kRsColorWriteEnable}))
            {
                const std::uint32_t mask = rs[kRsColorWriteEnable];
                // Bits 1, 2, 4 and 8 switch red, green, blue and alpha: a mask of 7 writes colour
                // and keeps the stored alpha.
                glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
                ++impl.calls;
            }
            if (any({kRsScissorTestEnable}))
                enable(GL_SCISSOR_TEST, rs[kRsScissorTestEnable] != 0);
            if (any({kRsDepthBias, kRsSlopeScaleDepthBias}))
            {
                float bias, slope;
                // The states are 32-bit words that hold the bits of a float here. Copying the
                // bytes keeps the value; a cast would convert the number instead.
                std::memcpy(&bias, &rs[kRsDepthBias], 4);
                std::memcpy(&slope, &rs[kRsSlopeScaleDepthBias], 4);
                // The bias is in depth units; GL counts steps of the 24-bit depth buffer.
                const bool on = bias != 0.0f || slope != 0.0f;
                enable(GL_POLYGON_OFFSET_FILL, on);
                // 16777215 is 2 to the 24th less 1, the largest depth value: a bias of 0.0001
                // becomes about 1678 steps.
                glPolygonOffset(slope, bias * 16777215.0f);
                ++impl.calls;
            }
            if (any({kRsFillMode}))
            {
                glPolygonMode(GL_FRONT_AND_BACK, rs[kRsFillMode] == 1 ? GL_POINT : rs[kRsFillMode] == 2 ? GL_LINE : GL_FILL);
                ++impl.calls;
            }
            if (any({kRsTextureFactor}))
            {
                const std::uint32_t c = rs[kRsTextureFactor];
                glBlendColor(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f);
                ++impl.calls;
            }
        }

        // Writes all states of one sampler slot into its sampler object. GL lets sampler objects
        // change without being bound, so no unit has to be selected.
        void ApplySampler(GlDevice::Impl& impl, GLuint sampler, const std::array<std::uint32_t, kSamplerStateCount>& s)
        {
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[kSampAddressU])));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[kSampAddressV])));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[kSampAddressW])));
            const std::uint32_t b = s[kSampBorderColour];
            const float border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f, float(b & 0xFF) / 255.0f,
                                     float(b >> 24) / 255.0f};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
            const bool magLinear = s[kSampMagFilter] >= kFilterLinear;
            const bool minLinear = s[kSampMinFilter] >= kFilterLinear;
            // GL keeps minification and mip filter in one value. Linear with a point mip filter
            // gives GL_LINEAR_MIPMAP_NEAREST; with neither mip branch taken only the base level is
            // sampled. Values from kFilterLinear upwards count as linear, which takes in the
            // anisotropic one.
            GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
            if (s[kSampMipFilter] == kFilterPoint)
                minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (s[kSampMipFilter] >= kFilterLinear)
                minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
            float bias;
            std::memcpy(&bias, &s[kSampMipMapLodBias], 4);
            // The word may hold any bit pattern, so an infinity or NaN is replaced by no bias.
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::isfinite(bias) ? bias : 0.0f);
            // The state names the most detailed level that may be used, which is GL's lowest LOD:
            // a value of 2 keeps levels 0 and 1 from being sampled.
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[kSampMaxMipLevel]));
            if (impl.anisotropic)
            {
                const bool anisotropic = s[kSampMinFilter] == kFilterAnisotropic || s[kSampMagFilter] == kFilterAnisotropic;
                // Either filter asking for it turns anisotropy on. GL rejects values below 1, so a
                // state of 0 becomes 1, and 1.0 turns it off.
                glSamplerParameterf(sampler, kTextureMaxAnisotropy, anisotropic ? float(std::max(1u, s[kSampMaxAnisotropy])) : 1.0f);
            }
            // Textures are stored as sRGB, so this choice alone decides whether the shader gets
            // linear or stored values; the texture needs no second copy.
            glSamplerParameteri(sampler, kSrgbDecode, s[kSampSrgbTexture] ? GLint(kDecode) : GLint(kSkipDecode));
            impl.calls += 10;
        }

        // Returns the buffer's GL name with its contents up to date. The buffer is bound to the
        // target only when it was created or its version was old, so callers bind it themselves
        // afterwards. An index buffer that gets bound here is noted in boundIndices.
        GLuint EnsureBuffer(GlDevice::Impl& impl, Buffer& buffer, GLenum target)
        {
            auto* object = static_cast<GlBufferObject*>(buffer.backend.get());
            if (!object)
            {
                auto created = std::make_unique<GlBufferObject>();
                object = created.get();
                buffer.backend = std::move(created);
                glGenBuffers(1, &object->name);
                glBindBuffer(target, object->name);
                glBufferData(target, GLsizeiptr(buffer.GetLength()), buffer.Data(),
                             (buffer.GetUsage() & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
                object->version = buffer.Version();
                // The whole buffer has just gone up, so earlier writes no longer count as pending.
                buffer.dirtyBegin = buffer.dirtyEnd = 0;
                impl.calls += 3;
                if (target == GL_ELEMENT_ARRAY_BUFFER)
                    impl.boundIndices = object->name;
                return object->name;
            }
            if (object->version != buffer.Version())
            {
                glBindBuffer(target, object->name);
                // A change that covers everything gets new storage, so that GL need not wait for
                // draws that still read the old one. A smaller change sends its range alone: bytes
                // 256 to 320 go up as 64 bytes at offset 256.
                if (buffer.dirtyBegin == 0 && buffer.dirtyEnd == buffer.GetLength())
                    glBufferData(target, GLsizeiptr(buffer.GetLength()), buffer.Data(), GL_DYNAMIC_DRAW);  // a new store: no stall
                else if (buffer.dirtyEnd > buffer.dirtyBegin)
                    glBufferSubData(target, GLintptr(buffer.dirtyBegin), GLsizeiptr(buffer.dirtyEnd - buffer.dirtyBegin), buffer.Data() + buffer.dirtyBegin);
                object->version = buffer.Version();
                // The range starts over empty; later writes are collected for the next upload.
                buffer.dirtyBegin = buffer.dirtyEnd = 0;
                impl.calls += 2;
                if (target == GL_ELEMENT_ARRAY_BUFFER)
                    impl.boundIndices = object->name;
            }
            return object->name;
        }

        // Points one attribute at the buffer bound to GL_ARRAY_BUFFER, which glVertexAttribPointer
        // records at the time of the call, so the right buffer has to be bound before. The slot's
        // bit is set in mask, from which the caller learns which arrays are in use.
        void SetAttribute(GlDevice::Impl& impl, int slot, DeclType type, GLsizei stride, std::uintptr_t offset, std::uint32_t& mask)
        {
            const AttributeFormat f = AttributeOf(type);
            glVertexAttribPointer(GLuint(slot), f.size, f.type, f.normalised, stride, reinterpret_cast<const void*>(offset));
            ++impl.calls;
            // The enabled state stays in the vertex array from earlier draws; only a newly used
            // array is switched on.
            if (!(impl.attributeMask & (1u << slot)))
            {
                glEnableVertexAttribArray(GLuint(slot));
                ++impl.calls;
            }
            mask |= 1u << slot;
        }

        // Points the attributes at the streams (or the stream buffer of an immediate draw).
        void ApplyVertexInput(GlDevice::Impl& impl, const DeviceState& state, const DrawCommand& command, GLuint userBuffer)
        {
            // Collects the slots this layout uses; the comparison with the earlier mask further
            // down finds the arrays to switch off.
            std::uint32_t mask = 0;
            const bool user = userBuffer != 0;
            if (state.declaration)
            {
                for (const VertexElement& e : state.declaration->Elements())
                {
                    // The slot follows from the element's meaning, not from its place in the
                    // declaration, and has to agree with the attribute locations in the shaders.
                    const int slot = AttributeSlotOf(e.usage, e.usageIndex);
                    const DeviceState::Stream& s = state.streams[e.stream];
                    if (user)
                    {
                        // The stream buffer is bound already.
                        SetAttribute(impl, slot, e.type, GLsizei(command.userStride), e.offset, mask);
                    }
                    else
                    {
                        // The bind is needed even after EnsureBuffer, which leaves an unchanged
                        // buffer unbound.
                        glBindBuffer(GL_ARRAY_BUFFER, EnsureBuffer(impl, *s.buffer, GL_ARRAY_BUFFER));
                        ++impl.calls;
                        // The stream's own offset comes first: a stream offset of 128 and an
                        // element offset of 12 give 140.
                        SetAttribute(impl, slot, e.type, GLsizei(s.stride), std::uintptr_t(s.offset) + e.offset, mask);
                    }
                }
            }
            else
            {
                const GLuint buffer = user ? userBuffer : EnsureBuffer(impl, *state.streams[0].buffer, GL_ARRAY_BUFFER);
                const GLsizei stride = GLsizei(user ? command.userStride : state.streams[0].stride);
                std::uintptr_t offset = user ? 0 : state.streams[0].offset;
                if (!user)
                {
                    glBindBuffer(GL_ARRAY_BUFFER, buffer);
                    ++impl.calls;
                }
                // Without a declaration the layout is fixed: a four-float position, then the
                // optional diffuse colour and texture coordinates. With both, they start at bytes
                // 0, 16 and 20; without the colour, the coordinates move up to 16.
                SetAttribute(impl, 0, DeclType::Float4, stride, offset, mask);
                offset += 16;
                if (state.fvf & kFvfDiffuse)
                {
                    SetAttribute(impl, 4, DeclType::Colour, stride, offset, mask);
                    offset += 4;
                }
                if (state.fvf & kFvfTex1)
                    SetAttribute(impl, 8, DeclType::Float2, stride, offset, mask);
            }
            // An array left on would still read its old buffer, which may be too short for this
            // draw or already gone.
            for (int slot = 0; slot < kAttributeSlotCount; ++slot)
                if ((impl.attributeMask & (1u << slot)) && !(mask & (1u << slot)))
                {
                    glDisableVertexAttribArray(GLuint(slot));
                    ++impl.calls;
                }
            // Missing inputs read as a real device gives them: white diffuse, zero elsewhere.
            if (!(mask & (1u << 4)))
            {
                // A disabled array takes this constant, which is context state and not part of the
                // vertex array.
                glVertexAttrib4f(4, 1.0f, 1.0f, 1.0f, 1.0f);
                ++impl.calls;
            }
            impl.attributeMask = mask;
        }
    }

    namespace
    {
        // Fills each uniform from the register file in the layout the compiler reported.
        template <typename Bound>
        std::uint64_t UploadUniforms(const std::vector<Bound>& uniforms, const std::array<float, 4>* registers, std::uint32_t registerCount)
        {
            // Grows by one for each uniform that has a location; the caller adds it to its own
            // count.
            std::uint64_t calls = 0;
            const std::uint8_t* file = reinterpret_cast<const std::uint8_t*>(registers);
            // A register is four floats, 16 bytes; this bound keeps the reads below inside the
            // file.
            const std::size_t fileBytes = std::size_t(registerCount) * 16;
            std::vector<std::uint32_t> data;
            for (const auto& bound : uniforms)
            {
                // GLSL compilers drop uniforms that are not used, and those have no location;
                // gathering their data would be wasted work.
                if (bound.location < 0)
                    continue;
                const ShaderCode::Uniform& u = bound.uniform;
                data.clear();
                for (std::uint32_t e = 0; e < u.elements; ++e)
                {
                    const std::size_t base = std::size_t(u.byteOffset) + std::size_t(e) * u.elementStride;
                    // Reads one word as raw bits, so that ints and unsigned values survive
                    // unchanged. Beyond the end of the file it gives 0.
                    auto at = [&](std::size_t offset) {
                        std::uint32_t value = 0;
                        if (offset + 4 <= fileBytes)
                            std::memcpy(&value, file + offset, 4);
                        return value;
                    };
                    // Row 1, column 2 of a matrix at byte 64 lies at 64 + 2 * 16 + 1 * 4 = 100
                    // when stored by columns, and at 64 + 1 * 16 + 2 * 4 = 88 otherwise. Either
                    // way the values are gathered row after row, without the padding that fills up
                    // a register.
                    if (u.rows > 1)
                    {
                        // GL takes the matrix by its columns, which are the source's rows.
                        for (std::uint32_t r = 0; r < u.rows; ++r)
                            for (std::uint32_t c = 0; c < u.columns; ++c)
                                data.push_back(u.columnMajor ? at(base + c * 16 + r * 4) : at(base + r * 16 + c * 4));
                    }
                    else
                        for (std::uint32_t c = 0; c < u.columns; ++c)
                            data.push_back(at(base + c * 4));
                }
                const GLsizei n = GLsizei(u.elements);
                const float* f = reinterpret_cast<const float*>(data.data());
                if (u.rows > 1)
                {
                    // GLSL names a matrix by columns first, so 4 rows of 3 values make shape 43
                    // and go up as a 4x3 matrix: four GL columns of three components.
                    const std::uint32_t shape = u.rows * 10 + u.columns;  // GL: rows columns of columns components
                    switch (shape)
                    {
                    case 44: glUniformMatrix4fv(bound.location, n, GL_FALSE, f); break;
                    case 43: glUniformMatrix4x3fv(bound.location, n, GL_FALSE, f); break;
                    case 34: glUniformMatrix3x4fv(bound.location, n, GL_FALSE, f); break;
                    case 33: glUniformMatrix3fv(bound.location, n, GL_FALSE, f); break;
                    case 42: glUniformMatrix4x2fv(bound.location, n, GL_FALSE, f); break;
                    case 24: glUniformMatrix2x4fv(bound.location, n, GL_FALSE, f); break;
                    case 32: glUniformMatrix3x2fv(bound.location, n, GL_FALSE, f); break;
                    case 23: glUniformMatrix2x3fv(bound.location, n, GL_FALSE, f); break;
                    case 22: glUniformMatrix2fv(bound.location, n, GL_FALSE, f); break;
                    default: break;
                    }
                }
                else if (u.kind == ShaderCode::Uniform::Kind::Float)
                {
                    switch (u.columns)
                    {
                    case 1: glUniform1fv(bound.location, n, f); break;
                    case 2: glUniform2fv(bound.location, n, f); break;
                    case 3: glUniform3fv(bound.location, n, f); break;
                    default: glUniform4fv(bound.location, n, f); break;
                    }
                }
                else if (u.kind == ShaderCode::Uniform::Kind::Int)
                {
                    // The words were copied as bits, so the same storage is read as integers here.
                    const GLint* i = reinterpret_cast<const GLint*>(data.data());
                    switch (u.columns)
                    {
                    case 1: glUniform1iv(bound.location, n, i); break;
                    case 2: glUniform2iv(bound.location, n, i); break;
                    case 3: glUniform3iv(bound.location, n, i); break;
                    default: glUniform4iv(bound.location, n, i); break;
                    }
                }
                else
                {
                    const GLuint* i = data.data();
                    switch (u.columns)
                    {
                    case 1: glUniform1uiv(bound.location, n, i); break;
                    case 2: glUniform2uiv(bound.location, n, i); break;
                    case 3: glUniform3uiv(bound.location, n, i); break;
                    default: glUniform4uiv(bound.location, n, i); break;
                    }
                }
                ++calls;
            }
            return calls;
        }
    }

    HResult GlDevice::BackendReset(const PresentParameters&)
    {
        // A reset may replace the back buffer and the state, so nothing recorded about targets,
        // render states or input is relied on.
        m_impl->forceTargets = m_impl->forceRenderStates = m_impl->forceInput = true;
        // The next draw compares this with 0 or 1, so -1 always makes it send the flag.
        m_impl->fixedHasTexture = -1;
        return kOk;
    }

    // Copies the back buffer to the window and swaps; without a window it only hands the pending
    // commands to the driver. GL errors are gathered here: one raised by an earlier call and not
    // yet fetched also makes the present fail.
    HResult GlDevice::BackendPresent()
    {
        Impl& impl = *m_impl;
        if (m_context->HasWindow())
        {
            const Attachment back = AttachmentOf(impl, *GetBackBuffer());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFramebuffer);
            Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, back);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            // Framebuffer 0 is the window's own.
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // A blit obeys the scissor test, which would otherwise cut the picture to the last
            // draw's rectangle.
            glDisable(GL_SCISSOR_TEST);
            const SurfaceDescription d = GetBackBufferDescription();
            // Row 0 is the top of our surfaces and the bottom of the window's framebuffer.
            glBlitFramebuffer(0, 0, GLint(d.width), GLint(d.height), 0, GLint(d.height), GLint(d.width), 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            m_context->SwapBuffers();
            // The draw framebuffer is no longer bound and the scissor test is off, so the next
            // draw sets both again.
            impl.forceTargets = impl.forceRenderStates = true;
        }
        else
            glFlush();
        return glGetError() == GL_NO_ERROR ? kOk : kDriverInternalError;
    }

    // Clears the chosen buffers inside area. glClear obeys the scissor and the write masks, so
    // these are set for the clear first and handed back to the next draw through
    // forceRenderStates.
    void GlDevice::BackendClear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil, const Rect& area)
    {
        Impl& impl = *m_impl;
        const DeviceState& state = State();
        // Targets set since the last draw are not attached yet, so the clear binds them itself;
        // the next draw need not, unless they change again.
        BindTargets(impl, state);
        impl.forceTargets = false;
        // An empty area clears nothing. It has to return here, since GL raises an error for a
        // negative scissor size.
        if (area.right <= area.left || area.bottom <= area.top)
            return;
        // A clear writes its values as they are, whatever the masks (sRGB writes encode only what
        // the pixel stage draws).
        glEnable(GL_SCISSOR_TEST);
        glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
        GLbitfield bits = 0;
        if (flags & kClearTarget)
        {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000
            // clears to red 1.0 and alpha 128 / 255, about 0.502.
            glClearColor(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f,
                         float(colour >> 24) / 255.0f);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearZBuffer)
        {
            // With depth writes off, glClear would leave the depth buffer as it is; the stencil
            // mask below works the same way.
            glDepthMask(GL_TRUE);
            glClearDepth(depth);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & kClearStencil)
        {
            glStencilMask(0xFF);
            glClearStencil(GLint(stencil & 0xFF));
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        glClear(bits);
        impl.calls += 8;
        // Makes the next draw restore the masks, the scissor rectangle and the scissor test.
        impl.forceRenderStates = true;
    }

    // Finds or builds the program of a pair. At least one shader has to be given, since a missing
    // stage is written from the other one's varyings; BackendDraw uses the fixed program when
    // there is neither. A pair that does not build is stored too, with linked false, so that later
    // draws do not compile it again.
    const GlDevice::Impl::Program& GlDevice::Impl::ProgramFor(const Shader* vertexShader, const Shader* pixelShader)
    {
        const auto key = std::make_pair(vertexShader, pixelShader);
        if (auto it = programs.find(key); it != programs.end())
            return it->second;
        Program built;
        built.fixedVertex = !vertexShader;
        built.fixedPixel = !pixelShader;
        const ShaderCode* vs = vertexShader ? &vertexShader->Code() : nullptr;
        const ShaderCode* ps = pixelShader ? &pixelShader->Code() : nullptr;
        std::string log;
        // The two stages depend on each other: a real vertex shader gets outputs for what the
        // pixel shader lacks, and a fixed stage is written around its partner's varyings.
        const GLuint vertex = CompileStage(GL_VERTEX_SHADER, vs ? VertexSourceFor(*vs, ps) : FixedVertexSource(ps->varyings), log);
        const GLuint pixel = vertex ? CompileStage(GL_FRAGMENT_SHADER, ps ? ps->glsl : FixedPixelSource(vs->varyings), log) : 0;
        // Without both stages the name stays 0, and log holds the text of the stage that failed.
        if (vertex && pixel)
            built.name = LinkProgram(vertex, pixel, log);
        glDeleteShader(vertex);
        glDeleteShader(pixel);
        if (built.name)
        {
            built.linked = true;
            const GLuint name = built.name;
            const auto locate = [name](const char* uniform) { return glGetUniformLocation(name, uniform); };
            if (vs)
            {
                // Descriptions are copied into the program beside their locations, so an upload
                // does not have to go back to the shader.
                for (const ShaderCode::Uniform& uniform : vs->uniforms)
                    built.vertexUniforms.push_back({locate(uniform.glslName.c_str()), uniform});
                built.vertexCount = vs->registerCount;
                // Set for the vertex shader alone; the fixed stage places its vertices from the
                // viewport instead.
                built.halfPixel = locate("kestrune_halfPixel");
            }
            else
                built.viewport = locate("u_viewport");
            if (ps)
            {
                for (const ShaderCode::Uniform& uniform : ps->uniforms)
                    built.pixelUniforms.push_back({locate(uniform.glslName.c_str()), uniform});
                built.pixelCount = ps->registerCount;
                built.alphaTest = locate("kestrune_alphaTest");
                built.alphaReference = locate("kestrune_alphaReference");
                built.srgbWrite = locate("kestrune_srgbWrite");
            }
            else
            {
                built.alphaTest = locate("u_alphaTest");
                built.alphaReference = locate("u_alphaReference");
                built.srgbWrite = locate("u_srgbWrite");
                built.hasTexture = locate("u_hasTexture");
                built.colourOp = locate("u_colourOp");
                built.alphaOp = locate("u_alphaOp");
                built.factor = locate("u_factor");
                built.texture = locate("u_texture");
            }
            // glUniform writes to the program in use, so the program has to be bound while its
            // sampler units are set.
            glUseProgram(built.name);
            if (built.texture >= 0)
                glUniform1i(built.texture, 0);
            for (const ShaderCode* code : {vs, ps})
                if (code)
                    for (const ShaderCode::Sampler& sampler : code->samplers)
                    {
                        const GLint location = locate(sampler.glslName.c_str());
                        // Pixel samplers use the unit of their own index, and vertex samplers
                        // follow after them: index kVertexSampler0 + 1 goes to unit
                        // kPixelSamplerCount + 1. The slots in BackendDraw are numbered the same
                        // way.
                        const GLint unit = sampler.index >= kVertexSampler0 ? GLint(kPixelSamplerCount + sampler.index - kVertexSampler0)
                                                                            : GLint(sampler.index);
                        if (location >= 0)
                            glUniform1i(location, unit);
                    }
            // The binding was changed above, so the next draw has to bind its program whichever
            // one it uses.
            current = nullptr;
        }
        else
        {
            built.log = log;
            // Stays until another pair fails; a later success does not clear it.
            error = log;
        }
        // The map owns the program now, and the returned reference holds until BackendRelease
        // erases the entry.
        return programs.emplace(key, std::move(built)).first->second;
    }

    // Brings GL in line with the state and draws. What is sent is what the dirty set marks, what a
    // force flag asks for, or what a new program lacks. Targets come first and the draw call last;
    // in between, the program has to be bound before its uniforms, and the vertex data uploaded
    // before the attributes rely on it.
    void GlDevice::BackendDraw(const DeviceState& state, const DirtyState& dirty, const DrawCommand& command)
    {
        Impl& impl = *m_impl;
        // Taken before anything is sent, so that uploads and target changes count as part of this
        // draw.
        const std::uint64_t callsBefore = impl.calls;
        if (dirty.targets || impl.forceTargets)
        {
            BindTargets(impl, state);
            impl.forceTargets = false;
        }
        // The viewport and the scissor rectangle share the force flag with the render states, so
        // the flag may be cleared only after all three.
        if (dirty.viewport || impl.forceRenderStates)
        {
            const Viewport& v = state.viewport;
            glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
            glDepthRange(v.minZ, v.maxZ);
            impl.calls += 2;
        }
        if (dirty.scissor || impl.forceRenderStates)
        {
            const Rect& s = state.scissor;
            glScissor(s.left, s.top, s.right - s.left, s.bottom - s.top);
            ++impl.calls;
        }
        if (impl.forceRenderStates)
        {
            // After a clear or copy it is not known which states differ, so all of them count as
            // dirty.
            std::bitset<kRenderStateCount> all;
            all.set();
            ApplyRenderStates(impl, state, all);
            impl.forceRenderStates = false;
        }
        else if (dirty.renderStates.any())
            ApplyRenderStates(impl, state, dirty.renderStates);
        // Sampler parameters are kept in the slot's own object, so only changed slots need work.
        for (std::uint32_t slot = 0; slot < kSamplerSlotCount; ++slot)
            if (dirty.samplers & (1u << slot))
                ApplySampler(impl, impl.samplers[slot], state.samplerStates[slot]);
        for (std::uint32_t slot = 0; slot < kSamplerSlotCount; ++slot)
        {
            const auto& texture = state.textures[slot];
            // A slot that is empty and was empty before has nothing to bind.
            if (!texture && !(dirty.textures & (1u << slot)))
                continue;
            auto* before = texture ? static_cast<GlTextureObject*>(texture->backend.get()) : nullptr;
            // A texture can change while it stays in its slot: one without a GL object or with an
            // old version has to pass through EnsureTexture.
            const bool stale = texture && (!before || before->version != texture->Version());
            if (!(dirty.textures & (1u << slot)) && !stale)
                continue;
            glActiveTexture(GL_TEXTURE0 + slot);
            if (texture)
            {
                GlTextureObject& object = EnsureTexture(impl, *texture);
                // EnsureTexture may have switched to its working unit, and the bind would then
                // land there.
                glActiveTexture(GL_TEXTURE0 + slot);
                glBindTexture(object.target, object.name);
            }
            else
            {
                // A unit has one binding per kind of texture, and the slot may have held any of
                // the three.
                glBindTexture(GL_TEXTURE_2D, 0);
                glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
                glBindTexture(GL_TEXTURE_3D, 0);
            }
            impl.calls += 2;
        }

        // Program: the shaders set, with a fixed-function stage in place of the one not set.
        // Pre-transformed vertices bypass a vertex shader: the fixed stage places them and feeds the
        // pixel shader.
        bool transformed = (state.fvf & kFvfXyzRhw) != 0;
        if (state.declaration)
            for (const VertexElement& e : state.declaration->Elements())
                transformed = transformed || e.usage == DeclUsage::PositionT;
        // An empty pointer for the reference below, which can then stand for either case without
        // copying the shared pointer.
        const std::shared_ptr<Shader> noShader;
        const std::shared_ptr<Shader>& vertexShader = transformed ? noShader : state.vertexShader;
        const Impl::Program* program = &impl.fixed;
        if (vertexShader || state.pixelShader)
        {
            // ProgramFor may build here, which resets current and so makes the comparison below
            // see a switch.
            program = &impl.ProgramFor(vertexShader.get(), state.pixelShader.get());
            if (!program->linked)
                return;  // a shader pair that does not link never gets here (the device refuses the draw); one stage over a fixed one draws nothing
        }
        // Uniforms are kept per program, and changes made while another one was in use were sent
        // to that one. After a switch everything is therefore sent, dirty or not.
        const bool switched = impl.current != program;
        if (switched)
        {
            glUseProgram(program->name);
            impl.current = program;
            ++impl.calls;
        }
        const auto& rs = state.renderStates;
        if (switched || dirty.renderStates.test(kRsAlphaTestEnable) || dirty.renderStates.test(kRsAlphaFunc) || dirty.renderStates.test(kRsAlphaRef))
        {
            glUniform2i(program->alphaTest, rs[kRsAlphaTestEnable] ? 1 : 0, GLint(rs[kRsAlphaFunc]));
            // Both pixel stages take the reference on the 0 to 255 scale; bits above the low byte
            // are dropped.
            glUniform1f(program->alphaReference, float(rs[kRsAlphaRef] & 0xFF));
            impl.calls += 2;
        }
        // The mask depends on the targets' formats as well as on a render state, so its value is
        // compared, not the dirty bits.
        const GLint srgbMask = GLint(SrgbWriteMask(state));
        if (switched || srgbMask != impl.srgbMask)
        {
            glUniform1i(program->srgbWrite, srgbMask);
            impl.srgbMask = srgbMask;
            ++impl.calls;
        }
        if (program->fixedVertex)
        {
            // The fixed stage turns pixels into clip space by the viewport's place and size, so it
            // needs them again when the viewport changes.
            const Viewport& v = state.viewport;
            if (switched || dirty.viewport)
            {
                glUniform4f(program->viewport, float(v.x), float(v.y), float(v.width), float(v.height));
                ++impl.calls;
            }
        }
        else
        {
            // A range with begin below end means that constants changed. All uniforms are then
            // sent, since a uniform may span several registers.
            if (switched || dirty.vertexConstantBegin < dirty.vertexConstantEnd)
                impl.calls += UploadUniforms(program->vertexUniforms, state.vertexConstants.data(), kVertexConstantCount);
            if (switched || dirty.viewport)
            {
                // Clip space is 2 units wide, so a pixel is 2 / width and half a pixel 1 / width:
                // for 640 pixels, 0.0015625.
                glUniform2f(program->halfPixel, 1.0f / float(state.viewport.width), 1.0f / float(state.viewport.height));
                ++impl.calls;
            }
        }
        if (program->fixedPixel)
        {
            // The fixed shader samples a sampler2D, so a cube or volume texture in slot 0 counts
            // as none.
            const int textured = state.textures[0] != nullptr && state.textures[0]->GetType() == TextureType::Texture2D ? 1 : 0;
            if (switched || textured != impl.fixedHasTexture)
            {
                glUniform1i(program->hasTexture, textured);
                impl.fixedHasTexture = textured;
                ++impl.calls;
            }
            if (switched || dirty.stageStates || dirty.renderStates.test(kRsTextureFactor))
            {
                // Only stage 0 is used: the fixed shader has a single texture stage.
                const auto& st = state.stageStates[0];
                glUniform3i(program->colourOp, GLint(st[kTssColourOp]), GLint(st[kTssColourArg1]), GLint(st[kTssColourArg2]));
                glUniform3i(program->alphaOp, GLint(st[kTssAlphaOp]), GLint(st[kTssAlphaArg1]), GLint(st[kTssAlphaArg2]));
                const std::uint32_t c = rs[kRsTextureFactor];
                // The factor is packed like the clear colour, with alpha in the top byte, and is
                // unpacked to red, green, blue, alpha.
                glUniform4f(program->factor, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                            float(c >> 24) / 255.0f);
                impl.calls += 3;
            }
        }
        else if (switched || dirty.pixelConstantBegin < dirty.pixelConstantEnd)
            impl.calls += UploadUniforms(program->pixelUniforms, state.pixelConstants.data(), kPixelConstantCount);

        // Vertices and indices.
        const bool user = command.kind == DrawCommand::Kind::DrawUser || command.kind == DrawCommand::Kind::DrawIndexedUser;
        const bool indexed = command.kind == DrawCommand::Kind::DrawIndexed || command.kind == DrawCommand::Kind::DrawIndexedUser;
        // The number of vertices or indices the primitives consume, which is also the count of the
        // draw call.
        const std::uint64_t vertices = VertexCountOf(command.type, command.primitiveCount);
        if (user)
        {
            // Indices count from the start of the caller's array, so the upload begins there and
            // not at minIndex: a minimum of 10 with 20 vertices sends 30. Without indices the draw
            // reads just its own vertices.
            const std::uint64_t reach = indexed ? std::uint64_t(command.minIndex) + command.vertexCount : vertices;
            glBindBuffer(GL_ARRAY_BUFFER, impl.streamVertices);
            // Replaces the storage as a whole, so earlier draws can go on reading the old one.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(reach * command.userStride), command.userVertices, GL_STREAM_DRAW);
            impl.calls += 2;
            // The attributes name the stream buffer, whose new storage they read as they are: only a
            // new layout points them again.
            if (!impl.lastDrawWasUser || dirty.vertexInput || impl.forceInput || impl.lastUserStride != command.userStride)
            {
                ApplyVertexInput(impl, state, command, impl.streamVertices);
                impl.forceInput = false;
            }
            impl.lastDrawWasUser = true;
            impl.lastUserStride = command.userStride;
        }
        else
        {
            // Buffers written since the last draw upload here; their attributes stay pointed.
            bool uploaded = false;
            for (const auto& stream : state.streams)
                if (stream.buffer)
                {
                    auto* object = static_cast<GlBufferObject*>(stream.buffer->backend.get());
                    if (!object || object->version != stream.buffer->Version())
                        uploaded = true;
                }
            if (dirty.vertexInput || impl.lastDrawWasUser || impl.forceInput || uploaded)
            {
                ApplyVertexInput(impl, state, command, 0);
                impl.lastDrawWasUser = false;
                impl.forceInput = false;
            }
        }
        const GLenum mode = PrimitiveMode(command.type);
        if (!indexed)
        {
            // The stream buffer starts with the caller's first vertex, so an immediate draw begins
            // at 0.
            glDrawArrays(mode, GLint(user ? 0 : command.startVertex), GLsizei(vertices));
            ++impl.calls;
        }
        else
        {
            // Immediate draws carry the index format in the command; otherwise the index buffer
            // knows its own size.
            const bool wide = user ? command.userIndexFormat == PixelFormat::Index32 : state.indices->IndexSize() == 4;
            const std::uint32_t size = wide ? 4 : 2;
            GLuint indices;
            if (user)
            {
                indices = impl.streamIndices;
                // The bind goes into the vertex array and replaces the last index buffer, so
                // boundIndices has to follow it.
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(vertices * size), command.userIndices, GL_STREAM_DRAW);
                impl.boundIndices = indices;
                impl.calls += 2;
            }
            else
                indices = EnsureBuffer(impl, *state.indices, GL_ELEMENT_ARRAY_BUFFER);
            // EnsureBuffer binds only what it uploads, so an unchanged buffer may still have to be
            // bound here.
            if (impl.boundIndices != indices)
            {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
                impl.boundIndices = indices;
                ++impl.calls;
            }
            // GL wants the start in bytes: index 30 lies at byte 60 with 16-bit indices and at 120
            // with 32-bit ones.
            const std::uintptr_t offset = user ? 0 : std::uintptr_t(command.startIndex) * size;
            // The base vertex is added to each index after it is read, so buffered meshes can
            // share one vertex buffer without new attribute pointers.
            glDrawElementsBaseVertex(mode, GLsizei(vertices), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                     user ? 0 : command.baseVertex);
            ++impl.calls;
        }
        // The draw changed what these textures hold, and it did so in GL and not through their
        // memory copy, so they are told.
        for (const auto& target : state.renderTargets)
            if (target && target->GetTexture())
                target->GetTexture()->Touch();
        CountBackendCalls(impl.calls - callsBefore);
    }

    // Copies a rectangle between surfaces with a blit, scaling when the sizes differ. Both
    // framebuffers get their attachment for this one copy, and the next draw attaches its own
    // targets again.
    void GlDevice::BackendStretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to, TextureFilterType filter)
    {
        Impl& impl = *m_impl;
        const bool depth = source.IsDepthStencil();
        const GLenum point = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFramebuffer);
        Attach(GL_READ_FRAMEBUFFER, point, AttachmentOf(impl, source));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, impl.drawFramebuffer);
        // Targets 1 and up may still be attached from a draw; GL would limit the copy to the area
        // they share with the target.
        for (std::uint32_t i = 1; i < kRenderTargetCount; ++i)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        Attach(GL_DRAW_FRAMEBUFFER, point, AttachmentOf(impl, target));
        if (!depth)
        {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            const GLenum buffer = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &buffer);
        }
        // The blit obeys the scissor test, so a rectangle left from a draw would cut the copy.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                          depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                          filter == TextureFilterType::Linear && !depth ? GL_LINEAR : GL_NEAREST);
        // The read framebuffer is shared: a source left attached could be of another size or kind
        // than the next one.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
        impl.calls += 12;
        // The attachments, the scissor test and the colour mask are no longer those of the device
        // state.
        impl.forceTargets = impl.forceRenderStates = true;
        target.Touch();
    }

    // Gives a surface as 32-bit pixels with alpha in the top byte, then red, green and blue. A
    // texture GL never draws into is decoded from memory; render targets and surfaces on their own
    // are read back from GL. The result is built aside and moved to out at the end, so a failure
    // leaves out as it was.
    HResult GlDevice::BackendReadSurface(Surface& surface, Image& out)
    {
        Impl& impl = *m_impl;
        const SurfaceDescription& d = surface.GetDescription();
        const auto& texture = surface.GetTexture();
        Image image;
        image.width = d.width;
        image.height = d.height;
        image.pixels.resize(std::size_t(d.width) * d.height);
        if (texture && !texture->IsRenderTarget())
        {
            // The memory copy is what the texture holds.
            const ZeroedBytes& bytes = surface.Bytes();
            if (IsCompressed(d.format))
            {
                std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
                // squish gives bytes in the order red, green, blue, alpha, which the loop packs
                // anew: 0x11, 0x22, 0x33, 0xFF becomes 0xFF112233.
                squish::DecompressImage(rgba.data(), int(d.width), int(d.height), bytes.data(), SquishFlags(d.format));
                for (std::size_t i = 0; i < image.pixels.size(); ++i)
                    image.pixels[i] = std::uint32_t(rgba[i * 4 + 3]) << 24 | std::uint32_t(rgba[i * 4]) << 16 | std::uint32_t(rgba[i * 4 + 1]) << 8 |
                                      rgba[i * 4 + 2];
            }
            else
            {
                const std::uint32_t size = BytesPerPixel(d.format);
                for (std::size_t i = 0; i < image.pixels.size(); ++i)
                    image.pixels[i] = DecodePixel(d.format, bytes.data() + i * size);
            }
            out = std::move(image);
            return kOk;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFramebuffer);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, AttachmentOf(impl, surface));
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // These formats are read as floats, clamped to 0..1 and scaled to bytes; values outside
        // that range are lost. Channels the format lacks are filled with 255: an R32F value of 0.5
        // gives 0xFF80FFFF.
        if (d.format == PixelFormat::R32F || d.format == PixelFormat::G32R32F || d.format == PixelFormat::G16R16)
        {
            std::vector<float> rgba(image.pixels.size() * 4);
            glReadPixels(0, 0, GLsizei(d.width), GLsizei(d.height), GL_RGBA, GL_FLOAT, rgba.data());
            auto channel = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = 0xFF000000u | channel(rgba[i * 4]) << 16 | (d.format == PixelFormat::R32F ? 0xFFu : channel(rgba[i * 4 + 1])) << 8 | 0xFF;
        }
        else
        {
            // This pair of format and type yields whole 32-bit words with alpha on top, whatever
            // the byte order of the machine.
            glReadPixels(0, 0, GLsizei(d.width), GLsizei(d.height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.pixels.data());
            // The format has no alpha of its own, so the stored byte means nothing and is replaced
            // by opaque.
            if (d.format == PixelFormat::X8R8G8B8)
                for (std::uint32_t& pixel : image.pixels)
                    pixel |= 0xFF000000u;
        }
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        impl.calls += 5;
        // Also catches an error from an earlier call that nobody has fetched yet.
        if (glGetError() != GL_NO_ERROR)
            return kDriverInternalError;
        out = std::move(image);
        return kOk;
    }

    // Empty until a pair fails to build.
    const std::string& GlDevice::LastProgramError() const { return m_impl->error; }

    // Builds the pair ahead of a draw, so that a mismatch can be reported when it can still be
    // refused. The program stays in the map and the draw finds it ready; a failed pair keeps its
    // text and gives the same answer again without compiling.
    HResult GlDevice::BackendCheckShaderPair(const Shader& vertex, const Shader& pixel, std::string& error)
    {
        const Impl::Program& program = m_impl->ProgramFor(&vertex, &pixel);
        if (program.linked)
            return kOk;
        error = program.log;
        return kInvalidCall;
    }

    // Asks GL for its actual state and lists where it differs from the device state; an empty text
    // means that nothing compared here differs. It is meant for the moment after a draw: a clear,
    // copy or present changes GL on purpose, and state set since the last draw has not been sent
    // yet.
    std::string GlDevice::CheckBackendState()
    {
        const DeviceState& state = State();
        const auto& rs = state.renderStates;
        std::string differences;
        // Adds one entry per mismatch, such as "blend is 0, not 1; ".
        auto expect = [&](const char* what, GLint actual, GLint wanted) {
            if (actual != wanted)
                differences += std::string(what) + " is " + std::to_string(actual) + ", not " + std::to_string(wanted) + "; ";
        };
        auto enabled = [](GLenum capability) { return GLint(glIsEnabled(capability)); };
        GLint value = 0;
        expect("blend", enabled(GL_BLEND), rs[kRsAlphaBlendEnable] != 0);
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        expect("source blend", value, GLint(BlendFactor(rs[kRsSrcBlend])));
        glGetIntegerv(GL_BLEND_DST_RGB, &value);
        expect("destination blend", value, GLint(BlendFactor(rs[kRsDestBlend])));
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
        expect("blend equation", value, GLint(BlendEquation(rs[kRsBlendOp])));
        expect("depth test", enabled(GL_DEPTH_TEST), rs[kRsZEnable] != 0);
        glGetIntegerv(GL_DEPTH_WRITEMASK, &value);
        expect("depth write", value, rs[kRsZWriteEnable] != 0);
        glGetIntegerv(GL_DEPTH_FUNC, &value);
        expect("depth function", value, GLint(CompareFunction(rs[kRsZFunc])));
        expect("cull", enabled(GL_CULL_FACE), rs[kRsCullMode] != kCullNone);
        expect("scissor test", enabled(GL_SCISSOR_TEST), rs[kRsScissorTestEnable] != 0);
        expect("GL's sRGB framebuffer conversion", enabled(GL_FRAMEBUFFER_SRGB), 0);
        // Asks the program itself, as the mask is a uniform; without a current program, or when
        // the program does not use the mask, there is nothing to compare.
        if (const Impl::Program* program = m_impl->current; program && program->srgbWrite >= 0)
        {
            glGetUniformiv(program->name, program->srgbWrite, &value);
            expect("sRGB write mask", value, GLint(SrgbWriteMask(state)));
        }
        expect("stencil test", enabled(GL_STENCIL_TEST), rs[kRsStencilEnable] != 0);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        expect("viewport width", viewport[2], GLint(state.viewport.width));
        expect("viewport height", viewport[3], GLint(state.viewport.height));
        return differences;
    }
}
