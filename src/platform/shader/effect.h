#pragma once
// An effect: HLSL source with technique blocks, compiled through the shader compiler and run on a
// device. A technique has exactly one pass, naming a vertex and a pixel entry point with their
// profiles:
//
//     technique Name
//     {
//         pass P0
//         {
//             VertexShader = compile vs_2_0 EntryVS();
//             PixelShader = compile ps_2_0 EntryPS();
//         }
//     }
//
// Parameters are the constants of every compiled shader by name (a name in both stages is one
// parameter, written to both). A sampler parameter takes a texture; the effect binds it to the
// sampler's register with clamped addressing and linear filtering (no mipmaps), as every screen
// pass here reads its sources. Values are kept by the effect and written to the device when a pass
// begins and on CommitChanges.
//
// Pre-transformed vertices (XYZRHW) bypass the vertex shader on every backend, as they always have:
// the device's own stage places them and feeds the pixel shader's inputs from their colour and
// texture coordinates. The vertex entry point is still compiled and set, so that a technique
// drawn with untransformed vertices works as well.

#include "platform/device/graphics_device.h"
#include "platform/shader/constant_table.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform
{
    struct EffectMacro
    {
        std::string name;
        std::string definition;
    };

    // Gives the bytes of an included file by the name the #include line gives; a failure ends the
    // creation with that result.
    using EffectIncludeOpener = std::function<HResult(const std::string& name, std::string& bytes)>;

    // 1 + a parameter's or a technique's index; 0 is none.
    using EffectHandle = std::uint32_t;

    class Effect
    {
    public:
        // Fails with kFail (messages: the compiler's text, or what in the technique blocks is wrong)
        // and leaves out empty.
        static HResult Create(GraphicsDevice& device, const std::string& source, const std::vector<EffectMacro>& macros,
                              const EffectIncludeOpener& include, std::unique_ptr<Effect>& out, std::string& messages);
        ~Effect();
        Effect(const Effect&) = delete;
        Effect& operator=(const Effect&) = delete;

        EffectHandle GetParameterByName(const std::string& name) const;
        EffectHandle GetTechniqueByName(const std::string& name) const;
        std::vector<std::string> ParameterNames() const;

        // Each fails with kInvalidCall for no parameter or the wrong kind.
        HResult SetFloat(EffectHandle parameter, float value) { return SetFloatArray(parameter, &value, 1); }
        HResult SetBool(EffectHandle parameter, bool value);
        HResult SetFloatArray(EffectHandle parameter, const float* values, std::uint32_t count);
        HResult SetVector(EffectHandle parameter, const float (&value)[4]) { return SetVectorArray(parameter, &value, 1); }
        HResult SetVectorArray(EffectHandle parameter, const float (*values)[4], std::uint32_t count);
        HResult SetTexture(EffectHandle parameter, std::shared_ptr<BaseTexture> texture);

        HResult SetTechnique(EffectHandle technique);
        EffectHandle GetCurrentTechnique() const { return m_technique; }
        // Begin answers the technique's pass count (always 1); BeginPass sets its shaders and every
        // parameter's value; CommitChanges writes values set since.
        HResult Begin(std::uint32_t& passes);
        HResult BeginPass(std::uint32_t pass);
        HResult CommitChanges();
        HResult EndPass();
        HResult End();

        // The effect keeps nothing in the default pool; lost and reset only gate its use.
        HResult OnLostDevice();
        HResult OnResetDevice();
        bool IsLost() const { return m_lost; }

    private:
        struct Stage
        {
            std::shared_ptr<Shader> shader;
            ConstantTable constants;
        };
        struct Technique
        {
            std::string name;
            std::size_t vertex = 0;  // index into m_stages
            std::size_t pixel = 0;
        };
        struct Parameter
        {
            enum class Kind : std::uint8_t
            {
                None,
                Floats,
                Bool,
                Texture,
            };
            std::string name;
            bool sampler = false;
            Kind kind = Kind::None;
            std::vector<float> floats;
            bool flag = false;
            std::shared_ptr<BaseTexture> texture;
            bool changed = false;
        };

        explicit Effect(GraphicsDevice& device) : m_device(&device) {}
        HResult Write(bool all);

        GraphicsDevice* m_device;
        std::vector<Stage> m_stages;
        std::vector<Technique> m_techniques;
        std::vector<Parameter> m_parameters;
        EffectHandle m_technique = 0;
        bool m_begun = false;
        bool m_inPass = false;
        bool m_lost = false;
    };
}
