#include "renderer/standard_chains.h"

namespace Renderer
{
    namespace
    {
        constexpr std::int32_t kRenderStateChange = 97;
        const RenderStateObject& CullCounterClockwise()
        {
            static const RenderStateObject object(Platform::kRsCullMode, 3);
            return object;
        }
    }

    const std::vector<Platform::VertexElement>& FixedVertexFormat()
    {
        using Platform::DeclType;
        using Platform::DeclUsage;
        static const std::vector<Platform::VertexElement> format = {
            {0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
            {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
            {0, 24, DeclType::Float4, 0, DeclUsage::Tangent, 0},
            {0, 40, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
        };
        return format;
    }

    const FragmentChain& FixedChain()
    {
        static const FragmentChain chain = [] {
            FragmentChain c(&FixedVertexFormat(), "fixed");
            c.fragments = {{0, "input_vectors"},   {0, "input_uv"},       {0, "perform_tangent_flip"},
                           {2, "transform_vectors_to_world"}, {2, "create_binormal"}, {3, "output_uv"},
                           {4, "input_uv1"},       {6, "basic_texture"},  {6, "get_normal_gloss"}};
            c.exitBindings.push_back({kRenderStateChange, &CullCounterClockwise()});
            return c;
        }();
        return chain;
    }

    const FragmentChain& DirectionalLightChain()
    {
        static const FragmentChain chain = [] {
            FragmentChain c("d");
            c.fragments = {{8, "directional_light"}};
            return c;
        }();
        return chain;
    }

    const FragmentChain& AlphaTestShadowChain()
    {
        static const FragmentChain chain = [] {
            FragmentChain c("AlphaTestShadow");
            c.fragments = {{5, "kill_on_alpha_test"}};
            return c;
        }();
        return chain;
    }
}
