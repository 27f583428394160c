/*
 * Builds the shared fragment chains for geometry, lights, ground, water, particles, decals and
 * outlines, and hands them out by reference or pointer. They come in layers, each a function-local
 * static made on first use: K holds the state objects, Base the single chains that point to them,
 * and Combined the joined chains copied from Base. Each layer calls the one below while it is
 * being built, so the lower one is finished first and destroyed last, and the pointers between
 * them hold. The outline chains, the sentinel draw call and the shadow type table stand beside
 * these layers and are made on first use too.
 */
#include "renderer/standard_chains.h"

#include "renderer/draw_call.h"

#include <bit>
#include <map>
#include <memory>

namespace Renderer
{
    namespace
    {
        using Platform::DeclType;
        using Platform::DeclUsage;
        using Platform::VertexElement;
        // The parameter id RS gives every render state binding; which state is set, and to what,
        // comes from the bound object.
        constexpr std::int32_t kRenderStateBinding = 97;

        // The constant objects the chains bind on entry and exit.
        struct Constants
        {
            RenderStateObject cullNone{Platform::kRsCullMode, Platform::kCullNone};
            RenderStateObject cullCounterClockwise{Platform::kRsCullMode, Platform::kCullCounterClockwise};
            RenderStateObject stencilOn{Platform::kRsStencilEnable, 1};
            RenderStateObject stencilOff{Platform::kRsStencilEnable, 0};
            RenderStateObject stencilReference1{Platform::kRsStencilRef, 1};
            // Keep and replace come in pairs for depth pass and depth fail: the outlined object
            // writes the reference in both cases, the outline in neither.
            RenderStateObject stencilPassKeep{Platform::kRsStencilPass, Platform::kStencilKeep};
            RenderStateObject stencilPassReplace{Platform::kRsStencilPass, Platform::kStencilReplace};
            RenderStateObject stencilDepthFailKeep{Platform::kRsStencilZFail, Platform::kStencilKeep};
            RenderStateObject stencilDepthFailReplace{Platform::kRsStencilZFail, Platform::kStencilReplace};
            RenderStateObject stencilFunctionAlways{Platform::kRsStencilFunc, Platform::kCmpAlways};
            RenderStateObject stencilFunctionNotEqual{Platform::kRsStencilFunc, Platform::kCmpNotEqual};
            // The state's value is a 32-bit word, so the float's bits are passed as they are; a
            // plain conversion to an integer would turn -0.000005 into 0. The negative bias moves
            // decals slightly towards the viewer, so that they do not flicker against the surface
            // they lie on.
            RenderStateObject depthBiasDecal{Platform::kRsDepthBias, std::bit_cast<std::uint32_t>(-5e-06f)};
            // Needs no cast, because 0.0f has all its bits clear.
            RenderStateObject depthBiasZero{Platform::kRsDepthBias, 0};
            BoolObject invertGreenMaskOff{false};
            // This and the next object go into a chain's renderStates, not its bindings. Render
            // states are put back when the entry is left, so neither needs a partner that turns
            // depth writes on again.
            SavingRenderState decalZWriteOff{Platform::kRsZWriteEnable, 0};
            BlendPassRenderState particleZWriteOff{Platform::kRsZWriteEnable, 0};
        };
        // Bindings and render state lists keep the addresses of these members, so there has to be
        // a single object that outlives the chains; a copy or a local would leave them dangling.
        const Constants& K()
        {
            static const Constants constants;
            return constants;
        }

        // Fills the first and fourth fields with 0 for every element, so the formats here differ
        // only in offset, type, usage and usage index. Offsets are bytes from the start of the
        // vertex and are written out by hand: inserting an element means moving all those after
        // it.
        VertexElement E(std::uint16_t offset, DeclType type, DeclUsage usage, std::uint8_t index = 0) { return {0, offset, type, 0, usage, index}; }

        // Position takes 12 bytes and the coordinates 8, which puts the single float at 20 and
        // makes a vertex of 24 bytes.
        const std::vector<VertexElement>& TrailFormat()
        {
            static const std::vector<VertexElement> f = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float2, DeclUsage::TexCoord),
                                                         E(20, DeclType::Float1, DeclUsage::TexCoord, 1)};
            return f;
        }
        // The first 48 bytes match FixedVertexFormat; the skinning data follows, four index bytes
        // at 48 and three float weights at 52, for 64 bytes in all.
        const std::vector<VertexElement>& AnimatedFormat()
        {
            static const std::vector<VertexElement> f = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float3, DeclUsage::Normal),
                                                         E(24, DeclType::Float4, DeclUsage::Tangent), E(40, DeclType::Float2, DeclUsage::TexCoord),
                                                         E(48, DeclType::UByte4, DeclUsage::BlendIndices), E(52, DeclType::Float3, DeclUsage::BlendWeight)};
            return f;
        }
        const std::vector<VertexElement>& DoodadFormat()
        {
            static const std::vector<VertexElement> f = [] {
                auto v = FixedVertexFormat();
                // 48 is the size of a fixed vertex (its last element starts at 40 and takes 8), so
                // this offset has to follow any change to FixedVertexFormat. The push goes to a
                // copy; the shared format stays as it is.
                v.push_back(E(48, DeclType::Float3, DeclUsage::TexCoord, 1));
                return v;
            }();
            return f;
        }
        const std::vector<VertexElement>& ParticleNormalFormat()
        {
            static const std::vector<VertexElement> f = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float2, DeclUsage::TexCoord),
                                                         E(20, DeclType::Float3, DeclUsage::TexCoord, 1), E(32, DeclType::Colour, DeclUsage::Colour)};
            return f;
        }
        // Matches ParticleNormalFormat up to byte 32, where a further Float3 pushes the colour
        // from 32 to 44. A vertex is therefore 48 bytes instead of 36, and the two kinds of
        // particle cannot share vertex data.
        const std::vector<VertexElement>& RotationLockedFormat()
        {
            static const std::vector<VertexElement> f = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float2, DeclUsage::TexCoord),
                                                         E(20, DeclType::Float3, DeclUsage::TexCoord, 1), E(32, DeclType::Float3, DeclUsage::TexCoord, 2),
                                                         E(44, DeclType::Colour, DeclUsage::Colour)};
            return f;
        }
        // The elements take 12, 16, 8, 16 and 8 bytes, so a vertex is 60 bytes.
        const std::vector<VertexElement>& DecalFormat()
        {
            static const std::vector<VertexElement> f = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float4, DeclUsage::Tangent),
                                                         E(28, DeclType::Float2, DeclUsage::TexCoord), E(36, DeclType::Float4, DeclUsage::TexCoord, 1),
                                                         E(52, DeclType::Float2, DeclUsage::TexCoord, 2)};
            return f;
        }

        // Without a format the chain is a piece to be joined to others, and gets a null vertex
        // format. Everything else, such as bindings, flags and draw order, is set by the caller on
        // the result.
        FragmentChain Make(const char* name, std::vector<FragmentEntry> fragments, const std::vector<VertexElement>* format = nullptr)
        {
            FragmentChain c(format, name);
            c.fragments = std::move(fragments);
            return c;
        }
        // Stores the address of the object, not its value, so pass only objects that live as long
        // as the chain; here these are the members of K.
        Binding RS(const GraphicsObject& o) { return {kRenderStateBinding, &o}; }

        // The base chains, built together in table order.
        struct BaseChains
        {
            // Held through pointers because the vector grows while the table is being built: the
            // addresses in byName and face, and the references Add returned, stay valid when it
            // reallocates.
            std::vector<std::unique_ptr<FragmentChain>> all;
            std::map<std::string, const FragmentChain*> byName;
            // Indexed by kind and then by rotation lock (0 or 1). Both variants of a kind carry
            // the same name, so byName cannot tell them apart.
            const FragmentChain* face[3][2] = {};

            // Returns the stored chain so that the caller can finish it in place. The name must
            // not be changed afterwards, as the lookup key has already been taken from it. When a
            // name comes twice, emplace keeps the first chain in the lookup, while the list gets
            // both.
            FragmentChain& Add(FragmentChain c)
            {
                all.push_back(std::make_unique<FragmentChain>(std::move(c)));
                byName.emplace(all.back()->name, all.back().get());
                return *all.back();
            }

            BaseChains()
            {
                const Constants& k = K();
                Add(Make("d", {{8, "directional_light"}}));
                Add(Make("sd", {{8, "directional_light_shadowed"}}));
                Add(Make("s", {{8, "spot_light"}}));
                Add(Make("ss", {{8, "spot_light_shadowed"}}));
                Add(Make("p", {{8, "point_light"}}));
                {
                    auto& c = Add(Make("trail",
                                       {{2, "input_world_position"}, {3, "pass_through_texture_uvs"}, {3, "pass_through_time"}, {4, "input_uv1"},
                                        {6, "trail_texture"}, {6, "modulate_by_colour"}},
                                       &TrailFormat()));
                    // Trails are drawn from both sides. Culling is device state and would stay off
                    // for whatever is drawn next, so the exit binding turns it on again.
                    c.entryBindings = {RS(k.cullNone)};
                    c.exitBindings = {RS(k.cullCounterClockwise)};
                    c.flags = 3;
                }
                // Sets the cull mode on exit though nothing here changes it on entry: whatever
                // mode was chosen while the chain was current, the next one starts from
                // counter-clockwise.
                Add(Make("animated",
                         {{0, "input_vectors"}, {0, "input_uv"}, {0, "perform_tangent_flip"}, {1, "skin_vectors"}, {2, "transform_vectors_to_world"},
                          {3, "create_binormal"}, {3, "output_uv"}, {4, "input_uv1"}, {6, "basic_texture"}, {6, "get_normal_gloss"}},
                         &AnimatedFormat()))
                    .exitBindings = {RS(k.cullCounterClockwise)};
                Add(Make("animateduvalpha",
                         {{0, "input_vectors"}, {0, "perform_tangent_flip"}, {1, "skin_vectors_and_uvalpha"}, {2, "transform_vectors_to_world"},
                          {3, "create_binormal"}, {3, "output_uv"}, {4, "input_uv1"}, {6, "basic_texture"}, {6, "modulate_by_colour"},
                          {6, "get_normal_gloss"}},
                         &AnimatedFormat()))
                    .exitBindings = {RS(k.cullCounterClockwise)};
                // One fragment list for both chains below. They differ in name and vertex format,
                // the doodad vertex carrying one more Float3, so a change here reaches both.
                const std::vector<FragmentEntry> fixed = {{0, "input_vectors"}, {0, "input_uv"}, {0, "perform_tangent_flip"},
                                                          {2, "transform_vectors_to_world"}, {2, "create_binormal"}, {3, "output_uv"},
                                                          {4, "input_uv1"}, {6, "basic_texture"}, {6, "get_normal_gloss"}};
                Add(Make("fixed", fixed, &FixedVertexFormat())).exitBindings = {RS(k.cullCounterClockwise)};
                Add(Make("doodad", fixed, &DoodadFormat())).exitBindings = {RS(k.cullCounterClockwise)};
                {
                    // The same fragments as the fixed list, except that create_binormal is entered
                    // under 3 instead of 2.
                    auto& c = Add(Make("terrain",
                                       {{0, "input_vectors"}, {0, "input_uv"}, {0, "perform_tangent_flip"}, {2, "transform_vectors_to_world"},
                                        {3, "create_binormal"}, {3, "output_uv"}, {4, "input_uv1"}, {6, "basic_texture"}, {6, "get_normal_gloss"}},
                                       &FixedVertexFormat()));
                    c.exitBindings = {RS(k.cullCounterClockwise)};
                    // 4 is bit 2 alone, with bit 3 clear: the flags that the program set's
                    // conditional global chains ask for.
                    c.flags = 4;
                }
                // The mask chains go in front of the ground chain for those cases whose blends
                // read a user mask but do not output its coordinates themselves.
                Add(Make("onemask", {{3, "output_user_blend_uvs"}}));
                Add(Make("twomask", {{3, "output_2_user_blend_uvs"}}));
                Add(Make("ground", {{0, "ground_vectors"}, {3, "create_projected_coords"}, {3, "create_binormal"}, {4, "input_uv1"}}))
                    .exitBindings = {RS(k.cullCounterClockwise)};
                // From here to 3a1c come the endings of the ground chain. None has a vertex format
                // or position fragments, and each one's last fragment writes colour, so a ground
                // chain takes exactly one of them.
                Add(Make("1a", {{6, "ground_sample_first_to_colour"}}));
                Add(Make("2a", {{3, "generate_blend1_uvs"}, {6, "ground_sample_first_to_col1"}, {6, "ground_sample_second_to_col2"},
                                {6, "blend_col1_and_col2_with_blend1_to_colour"}}));
                Add(Make("3a", {{3, "generate_blend1_uvs"}, {3, "generate_blend2_uvs"}, {6, "ground_sample_first_to_col3"},
                                {6, "ground_sample_second_to_col4"}, {6, "blend_col3_and_col4_with_blend2_to_col1"}, {6, "ground_sample_third_to_col2"},
                                {6, "blend_col1_and_col2_with_blend1_to_colour"}}));
                // Two pairs are blended first and then each other: the first and second samples
                // give col1, the third and fourth give col2, both by blend2, and blend1 mixes
                // those into colour. The order matters, since a blend reads registers that earlier
                // fragments wrote.
                Add(Make("4a", {{3, "generate_blend1_uvs"}, {3, "generate_blend2_uvs"}, {6, "ground_sample_first_to_col3"},
                                {6, "ground_sample_second_to_col4"}, {6, "blend_col3_and_col4_with_blend2_to_col1"}, {6, "ground_sample_third_to_col5"},
                                {6, "ground_sample_fourth_to_col6"}, {6, "blend_col5_and_col6_with_blend2_to_col2"},
                                {6, "blend_col1_and_col2_with_blend1_to_colour"}}));
                Add(Make("1a1b", {{6, "ground_sample_first_to_col1"}, {6, "ground_sample_second_to_col2"}, {6, "blend_col1_and_col2_with_user_to_colour"}}))
                    .entryBindings = {{102, &k.invertGreenMaskOff}};
                Add(Make("2a1b", {{3, "generate_blend1_uvs"}, {6, "ground_sample_first_to_col3"}, {6, "ground_sample_second_to_col4"},
                                  {6, "blend_col3_and_col4_with_blend1_to_col1"}, {6, "ground_sample_third_to_col2"},
                                  {6, "blend_col1_and_col2_with_user_to_colour"}}));
                // A running blend instead of two pairs: the first two samples give col1 by blend1,
                // the third is mixed in by blend2 to give col5, and the fourth by the user mask to
                // give colour.
                Add(Make("3a1b", {{3, "generate_blend1_uvs"}, {3, "generate_blend2_uvs"}, {6, "ground_sample_first_to_col3"},
                                  {6, "ground_sample_second_to_col4"}, {6, "blend_col3_and_col4_with_blend1_to_col1"}, {6, "ground_sample_third_to_col2"},
                                  {6, "blend_col1_and_col2_with_blend2_to_col5"}, {6, "ground_sample_fourth_to_col6"},
                                  {6, "blend_col5_and_col6_with_user_to_colour"}}));
                Add(Make("2a2b", {{3, "generate_blend1_uvs"}, {6, "ground_sample_first_to_col3"}, {6, "ground_sample_second_to_col4"},
                                  {6, "blend_col3_and_col4_with_blend1_to_col1"}, {6, "ground_sample_third_to_col5"}, {6, "ground_sample_fourth_to_col6"},
                                  {6, "blend_col5_and_col6_with_blend1_to_col2"}, {6, "blend_col1_and_col2_with_user_to_colour"}}))
                    .entryBindings = {{102, &k.invertGreenMaskOff}};
                // Blends by both user and user2 but outputs no mask coordinates, which is why it
                // is joined behind twomask. The three cases that follow list
                // output_2_user_blend_uvs themselves and need no mask chain.
                Add(Make("1a1b1c", {{6, "ground_sample_first_to_col3"}, {6, "ground_sample_second_to_col4"}, {6, "blend_col3_and_col4_with_user_to_col1"},
                                    {6, "ground_sample_third_to_col2"}, {6, "blend_col1_and_col2_with_user2_to_colour"}}));
                Add(Make("1a1c", {{3, "output_2_user_blend_uvs"}, {6, "ground_sample_first_to_col1"}, {6, "ground_sample_second_to_col2"},
                                  {6, "blend_col1_and_col2_with_user2_to_colour"}}));
                Add(Make("2a1c", {{3, "output_2_user_blend_uvs"}, {3, "generate_blend1_uvs"}, {6, "ground_sample_first_to_col3"},
                                  {6, "ground_sample_second_to_col4"}, {6, "blend_col3_and_col4_with_user_to_col1"}, {6, "ground_sample_third_to_col2"},
                                  {6, "blend_col1_and_col2_with_user2_to_colour"}}));
                Add(Make("3a1c", {{3, "output_2_user_blend_uvs"}, {3, "generate_blend1_uvs"}, {3, "generate_blend2_uvs"},
                                  {6, "ground_sample_first_to_col3"}, {6, "ground_sample_second_to_col4"}, {6, "blend_col3_and_col4_with_blend1_to_col1"},
                                  {6, "ground_sample_third_to_col2"}, {6, "blend_col1_and_col2_with_blend2_to_col5"}, {6, "ground_sample_fourth_to_col6"},
                                  {6, "blend_col5_and_col6_with_user2_to_colour"}}));
                {
                    // Stops short of a colour: it has no entry under 6, and the ocean or
                    // deep_ocean chain joined behind it supplies that along with the waves.
                    auto& c = Add(Make("water",
                                       {{0, "input_position"}, {0, "generate_upward_normal_tangent"}, {2, "transform_position_only_to_world"},
                                        {2, "create_projected_water_coords"}, {3, "create_binormal"}},
                                       &FixedVertexFormat()));
                    c.exitBindings = {RS(k.cullCounterClockwise)};
                    c.drawOrder = 1;
                }
                Add(Make("ocean", {{2, "ocean_wave"}, {2, "perturb_ocean"}, {6, "ocean"}}));
                Add(Make("deep_ocean", {{2, "deep_ocean_wave"}, {2, "perturb_ocean"}, {6, "deep_ocean"}}));
                Add(Make("grass", {{2, "do_grass_disturbance"}}));
                Add(Make("wind", {{2, "grass_wind"}}));
                // These two have no fragments and serve to bring in a vertex format. A particle
                // chain starts as a copy of one of them, because neither particle nor the face
                // chains have a format.
                Add(Make("normal", {}, &ParticleNormalFormat()));
                Add(Make("rotation_locked", {}, &RotationLockedFormat()));
                {
                    auto& c = Add(Make("particle",
                                       {{0, "input_position"}, {2, "transform_position_only_to_world"}, {3, "create_binormal"},
                                        {3, "pass_through_texture_uvs"}, {3, "pass_through_colour"}, {4, "input_uv1"}, {6, "basic_texture"},
                                        {6, "modulate_by_colour"}, {6, "get_normal_gloss"}}));
                    c.macros = {"PARTICLE"};
                    c.renderStates = {&k.particleZWriteOff};
                }
                // Each name is added twice, unlocked before locked, so a lookup by name gives the
                // unlocked chain; the locked one is reached through face.
                static const char* const kFaceNames[3] = {"camera_facing", "xylocked", "zlocked"};
                static const char* const kFaceBasis[3][2] = {{"camera_facing_basis", "camera_facing_rotation_lock_basis"},
                                                             {"xylock_basis", "xylock_rotation_lock_basis"},
                                                             {"zlock_basis", "zlock_rotation_lock_basis"}};
                for (int kind = 0; kind < 3; ++kind)
                    for (int locked = 0; locked < 2; ++locked)
                        face[kind][locked] = &Add(Make(kFaceNames[kind], {{2, kFaceBasis[kind][locked]}, {2, "align_point_sprite"}}));
                {
                    auto& c = Add(Make("decal",
                                       {{2, "input_world_position"}, {2, "input_world_tangent"}, {2, "generate_upward_normal"}, {3, "create_binormal"},
                                        {3, "pass_through_texture_uvs"}, {3, "pass_through_uvclamp"}, {3, "pass_through_timevals"}, {4, "input_uv1"},
                                        {4, "clip_uvclamp"}, {6, "basic_texture"}, {6, "get_normal_gloss"}, {6, "apply_fade"}},
                                       &DecalFormat()));
                    // Every state set here has its counterpart in the exit bindings. Leaving one
                    // out would carry the decal bias, or two-sided drawing, over to the next
                    // chain.
                    c.entryBindings = {RS(k.depthBiasDecal), RS(k.cullNone)};
                    c.exitBindings = {RS(k.depthBiasZero), RS(k.cullCounterClockwise)};
                    c.renderStates = {&k.decalZWriteOff};
                    c.drawOrder = 0;
                }
                Add(Make("AlphaTestShadow", {{5, "kill_on_alpha_test"}}));
            }
        };
        const BaseChains& Base()
        {
            static const BaseChains chains;
            return chains;
        }
        // For names the constructor above is known to add. An unknown name throws
        // std::out_of_range, unlike FindStandardChain, which returns null.
        const FragmentChain& Named(const char* name) { return *Base().byName.at(name); }

        struct CombinedChains
        {
            // Keyed by the bare case name, such as 2a1b, though the chain stored is the whole
            // join.
            std::map<std::string, std::unique_ptr<FragmentChain>> ground;
            // The same chains in the order they were built, which the map loses by sorting: 4a
            // comes fourth here but last there.
            std::vector<const FragmentChain*> groundOrder;
            std::unique_ptr<FragmentChain> ocean, deepOcean;
            std::unique_ptr<FragmentChain> particles[3][2];

            static std::unique_ptr<FragmentChain> Combine(std::initializer_list<const char*> names)
            {
                // The list must hold at least one name, as the first is read unchecked. That chain
                // is copied, so the base chain stays untouched, and the others are appended in the
                // order given.
                auto it = names.begin();
                auto c = std::make_unique<FragmentChain>(Named(*it));
                for (++it; it != names.end(); ++it)
                    c->Append(Named(*it));
                return c;
            }

            CombinedChains()
            {
                // Cases that need no mask chain: they blend by blend1 and blend2 or, with 1c in
                // the name, output the mask coordinates themselves.
                for (const char* name : {"1a", "2a", "3a", "4a", "1a1c", "2a1c", "3a1c"})
                {
                    auto& c = ground[name] = Combine({"ground", name});
                    groundOrder.push_back(c.get());
                }
                // These blend by the single user mask, so onemask goes first. A case put into the
                // wrong one of these groups would read coordinates that nothing outputs.
                for (const char* name : {"1a1b", "2a1b", "3a1b", "2a2b"})
                {
                    auto& c = ground[name] = Combine({"onemask", "ground", name});
                    groundOrder.push_back(c.get());
                }
                ground["1a1b1c"] = Combine({"twomask", "ground", "1a1b1c"});
                groundOrder.push_back(ground["1a1b1c"].get());
                ocean = Combine({"water", "ocean"});
                deepOcean = Combine({"water", "deep_ocean"});
                for (int kind = 0; kind < 3; ++kind)
                    for (int locked = 0; locked < 2; ++locked)
                    {
                        // The order is format, common particle fragments, then facing. For kind 1
                        // and locked 1 the result is rotation_locked, particle and the xylocked
                        // chain with its rotation lock basis.
                        auto c = std::make_unique<FragmentChain>(Named(locked ? "rotation_locked" : "normal"));
                        c->Append(Named("particle"));
                        c->Append(*Base().face[kind][locked]);
                        particles[kind][locked] = std::move(c);
                    }
            }
        };
        const CombinedChains& Combined()
        {
            static const CombinedChains chains;
            return chains;
        }
    }

    // The static is built once, so the reference, and pointers taken from it, stay good for the
    // life of the program; chains and DoodadFormat both rely on it.
    const std::vector<Platform::VertexElement>& FixedVertexFormat()
    {
        static const std::vector<VertexElement> format = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float3, DeclUsage::Normal),
                                                          E(24, DeclType::Float4, DeclUsage::Tangent), E(40, DeclType::Float2, DeclUsage::TexCoord)};
        return format;
    }

    // Searches the single chains only, so 1a gives the bare ending and not the full ground chain,
    // for which GroundChain is the lookup. Returns null for an unknown name.
    const FragmentChain* FindStandardChain(const std::string& name)
    {
        const auto& byName = Base().byName;
        const auto found = byName.find(name);
        return found == byName.end() ? nullptr : found->second;
    }

    const std::vector<const FragmentChain*>& StandardChains()
    {
        // Collected once, in the order the chains were added. Both variants of each face chain are
        // listed, so a name may occur twice.
        static const std::vector<const FragmentChain*> list = [] {
            std::vector<const FragmentChain*> out;
            for (const auto& c : Base().all)
                out.push_back(c.get());
            return out;
        }();
        return list;
    }

    const FragmentChain& FixedChain() { return Named("fixed"); }
    const FragmentChain& DirectionalLightChain() { return Named("d"); }
    const FragmentChain& ShadowedDirectionalLightChain() { return Named("sd"); }
    const FragmentChain& SpotLightChain() { return Named("s"); }
    const FragmentChain& ShadowedSpotLightChain() { return Named("ss"); }
    const FragmentChain& PointLightChain() { return Named("p"); }
    const FragmentChain& AlphaTestShadowChain() { return Named("AlphaTestShadow"); }
    // The kind wraps round at three, so 4 gives the same chain as 1, xylocked.
    const FragmentChain& FaceChain(int kind, bool rotationLocked) { return *Base().face[kind % 3][rotationLocked ? 1 : 0]; }

    // Takes the case name alone: 2a1b returns onemask, ground and 2a1b joined. Null when there is
    // no such case.
    const FragmentChain* GroundChain(const std::string& caseName)
    {
        const auto& ground = Combined().ground;
        const auto found = ground.find(caseName);
        return found == ground.end() ? nullptr : found->second.get();
    }
    const std::vector<const FragmentChain*>& GroundChains() { return Combined().groundOrder; }
    const FragmentChain& OceanWaterChain() { return *Combined().ocean; }
    const FragmentChain& DeepOceanWaterChain() { return *Combined().deepOcean; }
    const FragmentChain& ParticleChain(int kind, bool rotationLocked) { return *Combined().particles[kind % 3][rotationLocked ? 1 : 0]; }

    // Draws the inflated model only where the stencil is not 1. The outlined object has to be
    // drawn first and leave 1 over its whole shape; what remains visible is the rim that sticks
    // out beyond it. Both stencil operations keep the value, so overlapping parts of the outline
    // do not disturb the mark.
    const FragmentChain& GetOutlineChain()
    {
        static const FragmentChain chain = [] {
            const Constants& k = K();
            FragmentChain c("Outline");
            c.fragments = {{2, "inflate_model"}, {6, "outline_colour"}};
            c.entryBindings = {RS(k.stencilOn), RS(k.stencilReference1), RS(k.stencilPassKeep), RS(k.stencilDepthFailKeep),
                               RS(k.stencilFunctionNotEqual)};
            c.exitBindings = {RS(k.stencilOff)};
            c.flags = kNoReflectionLighting;
            c.drawOrder = 5;
            return c;
        }();
        return chain;
    }

    // Adds no fragments, only state: the object is shaded as usual while it writes 1 to the
    // stencil. The write also happens where the depth test fails, so parts hidden behind other
    // things are marked too and the outline does not fill them in.
    const FragmentChain& GetOutlinedChain()
    {
        static const FragmentChain chain = [] {
            const Constants& k = K();
            FragmentChain c("Outlined");
            // The reference is set here too: an outlined object drawn before any outline in the
            // device's life would otherwise write the default 0.
            c.entryBindings = {RS(k.stencilOn), RS(k.stencilReference1), RS(k.stencilPassReplace), RS(k.stencilDepthFailReplace),
                               RS(k.stencilFunctionAlways)};
            c.exitBindings = {RS(k.stencilOff)};
            return c;
        }();
        return chain;
    }

    // Carries nothing but a macro. Macros are part of a program's path, so adding this chain gives
    // a different program even though the fragments stay the same.
    const FragmentChain& GetNoOutlineChain()
    {
        static const FragmentChain chain = [] {
            FragmentChain c("NoOutline");
            c.macros = {"REMOVE_OUTLINE"};
            return c;
        }();
        return chain;
    }

    // One object for the whole process, handed out by non-const reference: a change made by one
    // caller is seen by all the others.
    DrawCall& SentinelDrawCall()
    {
        static DrawCall sentinel(ErrorFragmentChain());
        return sentinel;
    }

    // The values are those ShadowMapSet tests in shadowType: 0 makes no maps, 2 makes maps with
    // two channels and 1 makes maps with one. Renumbering a row would change which maps are made.
    const std::vector<ShadowTypeEntry>& ShadowTypes()
    {
        static const std::vector<ShadowTypeEntry> table = {
            {0, L"no_shadows", L"No Shadows"}, {1, L"basic_mapping", L"Basic Shadow Mapping"}, {2, L"variance_mapping", L"Variance Shadow Mapping"}};
        return table;
    }

    // The match is exact, case included. An unknown or empty key gives 0, the same answer as
    // no_shadows, so a caller cannot tell a bad setting from shadows switched off.
    int FindShadowType(const std::wstring& key)
    {
        for (const ShadowTypeEntry& entry : ShadowTypes())
            if (key == entry.key)
                return entry.value;
        return 0;
    }
}
