/*
 * Turns fragment chains into pairs of vertex and pixel shaders and switches the draw state between
 * them. The set keeps one entry per chain hash and variant; building an entry sorts the chain's
 * fragments into stages and acquires programs by a hash of their description, so equal
 * descriptions share one program. A program requests its two stages from the shader library when
 * its device is created and takes them in through callbacks, possibly frames later. Binding a
 * program that is not ready still updates the draw state, but leaves it marked not ready. The
 * parameter id, an index into the name table, ties bindings, constant handles and read sets
 * together.
 */
#include "renderer/shader_program.h"

#include "renderer/d3d_error.h"
#include "renderer/scene.h"
#include "utility/log.h"
#include "file/sha256.h"
#include "utility/string_conversion.h"

#include <algorithm>

namespace Renderer
{
    // The position in this table is the parameter id, so an entry cannot be inserted or moved
    // without renumbering the ids used elsewhere: the block table in BindingsRead, the slots in
    // InstanceInputNames and kRenderStateChange. An upper-case first letter marks an id that is
    // not judged by a shader constant of its own.
    const std::array<const char*, kParameterCount>& ParameterNames()
    {
        // Unused ids need an explicit "": readers look at names[id][0] without a null test, and a
        // slot left out at the end would be a null pointer.
        static const std::array<const char*, kParameterCount> kNames = {
            "BASIC_MATERIAL", "basic_texture_map", "basic_texture_map2", "basic_texture_map3", "basic_normal_mapping_enabled",
            "basic_gloss_map_enabled", "normal_gloss_map", "normal_gloss_map2", "normal_gloss_map3", "specular_exponent",
            "", "FIRST_GROUND_MATERIAL", "first_ground_material_texture", "", "",
            "", "", "first_ground_material_normal", "", "",
            "first_ground_material_specular_exponent", "first_ground_material_tiled", "SECOND_GROUND_MATERIAL", "second_ground_material_texture", "",
            "", "", "", "second_ground_material_normal", "",
            "", "second_ground_material_specular_exponent", "second_ground_material_tiled", "THIRD_GROUND_MATERIAL", "third_ground_material_texture",
            "", "", "", "", "third_ground_material_normal",
            "", "", "third_ground_material_specular_exponent", "third_ground_material_tiled", "FOURTH_GROUND_MATERIAL",
            "fourth_ground_material_texture", "", "", "", "",
            "fourth_ground_material_normal", "", "", "fourth_ground_material_specular_exponent", "fourth_ground_material_tiled",
            "LIGHT0", "light_position_data_0", "light_direction_data_0", "light_colour_data_0", "light_matrices_0",
            "shadow_map_0", "LIGHT1", "light_position_data_1", "light_direction_data_1", "light_colour_data_1",
            "light_matrices_1", "shadow_map_1", "LIGHT2", "light_position_data_2", "light_direction_data_2",
            "light_colour_data_2", "light_matrices_2", "shadow_map_2", "LIGHT3", "light_position_data_3",
            "light_direction_data_3", "light_colour_data_3", "light_matrices_3", "shadow_map_3", "basic_normal_map",
            "INDEX_BUFFER", "VERTEX_BUFFER", "world_transform", "view_projection_transform", "object_colour",
            "instancing_data_INVALID", "blend1_uv_transform_a", "blend1_uv_transform_b", "blend2_uv_transform_a", "blend2_uv_transform_b",
            "tile_texture_mapping_index", "time", "animation_palette", "small_animation_palette", "uv_alpha_palette",
            "camera_position", "directional_light_enabled", "RENDER_STATE_CHANGE", "shadow_map_view_projection", "shadow_map_view",
            "flip_tangent", "user_blend_texture", "invert_g_mask", "camera_up_vector", "outline_colour",
            "diffuse_cube", "specular_cube", "diffuse_cube_enabled", "specular_cube_enabled", "cube_brightness",
            "minimap_speckle_colour", "fade_time", "fog_enable", "fog_vals", "fog_colour",
            "ground_scale", "beam_width", "expand_distance", "multiply_texture", "multiply_scalar",
            "screen_texture", "screen_scalar", "darken_scalar", "scale_move_uv", "muddle_vals",
            "height_fade", "surface_water_spec", "surface_water_texprops", "minimap_colour", "grass_disturb_location_a",
            "grass_disturb_location_b", "grass_disturb_times", "grass_disturb_force", "water_colour", "water_spec",
            "water_scale", "water_movement", "num_flipbook_textures", "flipbook_speed", "ambient",
            "fresnel_fade_scale", "particle_offset", "extra_spec_cube_brightness", "roof_fade", "VERTEX_DECLARATION",
            "CHANGE_DRAW_CALL_TYPE", "PERFORM_DRAW",
        };
        return kNames;
    }

    const std::array<const char*, kParameterCount>& InstanceInputNames()
    {
        // The fill comes first because GetEntry makes a std::string from whatever slot a binding
        // names, which a null pointer would break. The four ids are those of world_transform (82),
        // object_colour (84), blend1_uv_transform_a (86) and blend2_uv_transform_a (88) in
        // ParameterNames.
        static const std::array<const char*, kParameterCount> kNames = [] {
            std::array<const char*, kParameterCount> names;
            names.fill("");
            names[82] = "world_transform_input";
            names[84] = "colour_input";
            names[86] = "blend1_uv_input";
            names[88] = "blend2_uv_input";
            return names;
        }();
        return kNames;
    }

    namespace
    {
        constexpr const char* kBlendModeNames[kBlendModeCount] = {"ShadowOnlyAlphaTest", "Opaque",      "AlphaTestWithShadow", "AlphaTest",
                                                                  "PremultipliedAlphaBlend", "AlphaBlend", "MultiplicitiveBlend", "Additive",
                                                                  "Subtractive", "Shimmer"};
        // Runs parallel to kBlendModeNames, indexed by variant. Variants 0 and 2 share a macro, so
        // their programs come out the same unless something else in the description differs.
        constexpr const char* kBlendModeMacros[kBlendModeCount] = {
            "ALPHA_TEST_WITH_SHADOW",    "OPAQUE",      "ALPHA_TEST_WITH_SHADOW", "ALPHA_TEST",        "PREMULTIPLIED_ALPHA_BLEND",
            "ALPHA_BLEND",               "MULTIPLICITIVE_BLEND", "ADDITIVE_BLEND", "SUBTRACTIVE_BLEND", "SHIMMER"};
        // The index of RENDER_STATE_CHANGE in ParameterNames; EnterChain passes it as the id when
        // it applies a chain's render states.
        constexpr std::uint32_t kRenderStateChange = 97;
    }

    // Collects the ids worth applying for a program: those with a nonzero constant handle in
    // either stage, plus the upper-case ids, which have no constant to judge by. Block ids are
    // then decided again from their members. SelectShadowProgram uses the result to skip scene
    // bindings.
    ParameterSet BindingsRead(const ProgramConstants& constants)
    {
        // A block's parameters are applied under the block's id plus 1 to its size.
        struct Block
        {
            std::uint32_t id, size;
        };
        // Ids and sizes follow ParameterNames: LIGHT1 is id 61 with size 5, so its members are 62
        // (light_position_data_1) to 66 (shadow_map_1). The ground material blocks start 11 apart,
        // one id for the block and ten for its members.
        static constexpr Block kBlocks[] = {{0, 10}, {11, 10}, {22, 10}, {33, 10}, {44, 10}, {55, 5}, {61, 5}, {67, 5}, {73, 5}};
        ParameterSet reads;
        const auto& names = ParameterNames();
        for (std::uint32_t id = 0; id < kParameterCount; ++id)
        {
            const char first = names[id][0];
            if (constants.vertexHandles[id] || constants.pixelHandles[id] || (first >= 'A' && first <= 'Z'))
                reads.set(id);
        }
        for (const Block& block : kBlocks)
        {
            bool any = false;
            for (std::uint32_t k = 1; k <= block.size; ++k)
                any = any || constants.vertexHandles[block.id + k] || constants.pixelHandles[block.id + k];
            // This can also clear the bit that the first loop set for the upper-case name. LIGHT1
            // stays in the set only if one of 62 to 66 has a handle, whereas upper-case ids
            // outside the block table, such as INDEX_BUFFER, stay set.
            reads.set(block.id, any);
        }
        return reads;
    }

    // Out-of-range variants give an empty string rather than null, so BuildPrograms can test the
    // first character directly.
    const char* BlendModeName(int variant) { return variant >= 0 && variant < kBlendModeCount ? kBlendModeNames[variant] : ""; }
    const char* BlendModeMacro(int variant) { return variant >= 0 && variant < kBlendModeCount ? kBlendModeMacros[variant] : ""; }

    // The path is the program's identity: Acquire returns an existing program when the paths
    // match. Fragment names go in by list order and macros by name order, so the same description
    // gives the same path. The name is left out, so descriptions differing only in name share the
    // program made first. A new description field that changes the compiled code has to be hashed
    // here too.
    std::wstring ShaderProgramPath(const ShaderProgramDescription& d)
    {
        Utility::Sha256 sha;
        for (const std::string& name : d.vertexFragments)
            sha.Update(name.data(), name.size());
        for (const std::string& name : d.pixelFragments)
            sha.Update(name.data(), name.size());
        for (const auto& [name, value] : d.macros)
        {
            sha.Update(name.data(), name.size());
            sha.Update(value.data(), value.size());
        }
        sha.Update(d.vertexProfile.data(), d.vertexProfile.size());
        sha.Update(d.pixelProfile.data(), d.pixelProfile.size());
        sha.Final();
        std::uint8_t digest[32];
        sha.StoreDigest(digest);
        static const wchar_t kDigits[] = L"0123456789abcdef";
        std::wstring path = L"ShaderProgram/";
        for (const std::uint8_t byte : digest)
        {
            // High half first: the byte 0x3a becomes "3a", and the 32 bytes give 64 digits after
            // the prefix.
            path += kDigits[byte >> 4];
            path += kDigits[byte & 15];
        }
        return path;
    }

    // ----------------------------------------------------------------------------------------
    // Programs

    ShaderProgram::ShaderProgram(ShaderProgramDescription description, ::Resource::Manager& owner)
        : Resource(ShaderProgramPath(description), owner), m_description(std::move(description))
    {
    }

    ShaderProgram::~ShaderProgram() = default;

    bool ShaderProgram::Handle(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
    {
        // The cast holds because Acquire registers this handler for ShaderProgram objects. A
        // Create event without a device does nothing.
        auto& program = static_cast<ShaderProgram&>(resource);
        if (event == ::Resource::DeviceEvent::Create && device)
            program.Create(*device);
        else if (event == ::Resource::DeviceEvent::Destroy)
            program.Destroy();
        return false;
    }

    // Makes the vertex declaration at once but only requests the shaders, so the program is
    // normally not ready when this returns. A failed declaration throws before the token exists
    // and before any request is made.
    void ShaderProgram::Create(Platform::GraphicsDevice& device)
    {
        if (m_description.vertexDeclaration)
        {
            const Platform::HResult result = device.CreateVertexDeclaration(*m_description.vertexDeclaration, m_declaration);
            if (result < 0)
                throw ::Resource::D3DError(result, L"ShaderProgram", 31, Utility::ToWideStringReplacingInvalid(m_description.name));
        }
        // A token for the callbacks, which hold it weakly. It must exist before RequestShaders,
        // since a packed-cache hit runs the callback inside the request. Each Create makes a new
        // token, so an answer meant for an earlier device finds its own token gone.
        m_alive = std::make_shared<ShaderProgram*>(this);
        // Without a library the program has at most its vertex declaration and no shaders.
        if (!m_description.library)
            return;
        // A fragment that is not loaded fails the request before anything is queued: the program
        // stays not ready, as with any shader that does not compile, rather than failing the
        // device event it was created in.
        try
        {
            RequestShaders(device);
        }
        catch (const ShaderCompileError& e)
        {
            LOG_CRIT(L"Shader compile error. Some objects may not be drawn: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }
    }

    void ShaderProgram::RequestShaders(Platform::GraphicsDevice& device)
    {
        ShaderLibrary* library = m_description.library;
        // The callbacks capture the weak token instead of this, because the library may deliver
        // after Destroy or after the program is gone. The raw device pointer is used only once the
        // token has been locked, that is, before Destroy has run for that device.
        const std::weak_ptr<ShaderProgram*> alive = m_alive;
        Platform::GraphicsDevice* devicePointer = &device;
        library->RequestShader(m_description.vertexFragments, m_description.name + "_vertex", m_description.vertexProfile, m_description.macros,
                               [alive, devicePointer](std::span<const std::uint8_t>, const ShaderTable* table) {
                                   if (const auto program = alive.lock())
                                       (*program)->ShaderArrived(Platform::ShaderStage::Vertex, *devicePointer, table);
                               });
        // If this second request throws, the vertex request already made stands and its callback
        // can still deliver; the pixel shader then stays empty.
        library->RequestShader(m_description.pixelFragments, m_description.name + "_pixel", m_description.pixelProfile, m_description.macros,
                               [alive, devicePointer](std::span<const std::uint8_t>, const ShaderTable* table) {
                                   if (const auto program = alive.lock())
                                       (*program)->ShaderArrived(Platform::ShaderStage::Pixel, *devicePointer, table);
                               });
    }

    // Runs once per stage that compiles, in either order. It creates the device shader, looks up
    // the stage's constant handles, recomputes the read set, and checks the pair once both stages
    // are present.
    void ShaderProgram::ShaderArrived(Platform::ShaderStage stage, Platform::GraphicsDevice& device, const ShaderTable* table)
    {
        const bool vertex = stage == Platform::ShaderStage::Vertex;
        std::shared_ptr<Platform::Shader> shader;
        // The code the device runs is what the table was built from; a code without a table, or
        // of the other stage, cannot be made into this shader.
        Platform::HResult result = Platform::kFail;
        // The result starts as a failure, so a null table or one of the wrong stage takes the same
        // path as a device error. That path returns before touching constants or handles, leaving
        // the other stage as it was.
        if (table && table->code.stage == stage)
            result = vertex ? device.CreateVertexShader(table->code, shader) : device.CreatePixelShader(table->code, shader);
        if (result < 0 || !shader)
        {
            if (vertex)
                LOG_CRIT(L"Cached vertex shader compile error. Some objects may not be drawn");
            else
                LOG_CRIT(L"Cached pixel shader compile error. Some objects may not be drawn");
            return;
        }
        auto& handles = vertex ? m_constants.vertexHandles : m_constants.pixelHandles;
        auto& constants = vertex ? m_constants.vertexTable : m_constants.pixelTable;
        constants = table->constants;
        const auto& names = ParameterNames();
        // Resolving names here once lets later code work with handles by id. Unnamed ids get 0,
        // which BindingsRead takes as not read.
        for (std::uint32_t id = 0; id < kParameterCount; ++id)
            handles[id] = names[id][0] ? constants.GetConstantByName(names[id]) : 0;
        (vertex ? m_vertexShader : m_pixelShader) = std::move(shader);
        // Recomputed from both stages' handles at each arrival: after the first it covers that
        // stage alone, after the second their union.
        m_reads = BindingsRead(m_constants);
        // Stages that cannot run together leave the program not ready, on every backend alike,
        // rather than drawing nothing while the draws answer success.
        std::string error;
        // Whichever stage arrives second triggers this check; with one shader still missing there
        // is nothing to compare.
        if (m_vertexShader && m_pixelShader && device.CheckShaderPair(*m_vertexShader, *m_pixelShader, &error) < 0)
        {
            LOG_CRIT(L"Shader link error. Some objects may not be drawn: " << Utility::ToWideStringReplacingInvalid(m_description.name) << L": "
                                                                          << Utility::ToWideStringReplacingInvalid(error));
            m_vertexShader.reset();
            m_pixelShader.reset();
        }
    }

    void ShaderProgram::Destroy()
    {
        // Dropping the token turns callbacks still pending in the library into no-ops. The rest
        // returns to the empty state, from which Create can run again.
        m_alive.reset();
        m_constants = ProgramConstants{};
        m_reads.reset();
        m_pixelShader.reset();
        m_vertexShader.reset();
        m_declaration.reset();
    }

    // ----------------------------------------------------------------------------------------
    // The set

    ShaderProgramSet::ShaderProgramSet(const DisplaySettings& settings, ShaderLibrary& library) : m_settings(&settings), m_library(&library) {}

    ShaderProgramSet::~ShaderProgramSet()
    {
        if (m_device)
            ReleaseAll();
        // The index holds raw pointers into the entries, so it is emptied before them.
        m_index.clear();
        m_entries.clear();
        // Parked programs still hold device objects; they go while the device is known to exist
        // no longer than the set's user says (OnDeviceDestroyed), or here.
        m_programs.OnDeviceDestroyed();
    }

    // Returns the entry for this chain hash and variant, making it on first use. The bindings
    // matter only then: a later call with the same hash and variant but other bindings gets the
    // existing entry unchanged.
    ShaderProgramEntry& ShaderProgramSet::GetEntry(const FragmentChain& chain, std::int32_t variant, std::span<const Binding> bindings)
    {
        if (ShaderProgramEntry* found = FindEntry(chain.hash, variant))
            return *found;
        // The map key keeps the variant as one byte, so variants have to fit in 0 to 255 to stay
        // distinct.
        const auto key = std::make_pair(chain.hash, std::uint8_t(variant));
        auto entry = std::make_unique<ShaderProgramEntry>(chain);
        entry->variant = variant;
        if (chain.vertexDeclaration)
        {
            // BindProgram later sets this size as the stride, together with the program's vertex
            // declaration.
            entry->vertexSize = GetDeclVertexSize(*chain.vertexDeclaration, 0);
            entry->vertexElements = *chain.vertexDeclaration;
        }
        const auto& instanceNames = InstanceInputNames();
        for (const Binding& binding : bindings)
        {
            // The sign test has to precede the cast to std::size_t, which would turn a negative id
            // into a huge index.
            if (binding.parameterId < 0 || binding.parameterId >= std::int32_t(kParameterCount))
                continue;
            const std::string stem = instanceNames[std::size_t(binding.parameterId)];
            if (stem.empty())
                continue;
            // At the front: both lists end in reverse visiting order.
            entry->instancedInputs.insert(entry->instancedInputs.begin(), stem + "_instanced");
            // Bindings for id 82 and then 84 give normalInputs {"colour_input_normal",
            // "world_transform_input_normal"}; instancedInputs has the same stems ending in
            // "_instanced". These become the first vertex fragments of the entry's programs.
            entry->normalInputs.insert(entry->normalInputs.begin(), stem + "_normal");
        }
        entry->instanceStride = 0;
        ShaderProgramEntry& result = *m_entries.emplace(key, std::move(entry)).first->second;
        // The raw pointer stays valid as the containers grow, because the entry lives behind a
        // unique_ptr.
        m_index.emplace(IndexKey(chain.hash, variant), &result);
        // With no device yet, the entry waits without programs until BuildAll.
        if (m_device)
            BuildPrograms(result);
        return result;
    }

    ShaderProgramEntry* ShaderProgramSet::FindEntry(std::uint32_t chainHash, std::int32_t variant) const
    {
        const auto found = m_index.find(IndexKey(chainHash, variant));
        return found == m_index.end() ? nullptr : found->second;
    }

    // Attaches the set to a device and builds programs for the entries made so far; after that
    // GetEntry builds new ones at once. Calling it again picks up changed settings, global chains
    // and cubes, while descriptions that did not change find their program again by path.
    void ShaderProgramSet::BuildAll(Platform::GraphicsDevice& device, const DeviceCapabilities* capabilities)
    {
        // When the device changes, objects of the old one are given up before the new one is
        // announced.
        if (m_programs.GetDevice() != &device)
        {
            if (m_programs.GetDeviceState() > 0)
                m_programs.OnDeviceDestroyed();
            m_programs.OnDeviceCreated(device);
        }
        m_device = &device;
        m_capabilities = capabilities;
        for (auto& [key, entry] : m_entries)
            BuildPrograms(*entry);
    }

    // Drops the entries' handles but keeps the entries, so a later BuildAll can fill them again.
    // Clearing m_device also stops GetEntry from building in the meantime.
    void ShaderProgramSet::ReleaseAll()
    {
        for (auto& [key, entry] : m_entries)
        {
            entry->instancedLit.Release();
            entry->lit.Release();
            entry->instancedShadow.Release();
            entry->shadow.Release();
        }
        m_device = nullptr;
        m_capabilities = nullptr;
    }

    void ShaderProgramSet::OnDeviceDestroyed()
    {
        ReleaseAll();
        m_programs.OnDeviceDestroyed();
    }

    void ShaderProgramSet::RemoveGlobalChain(const FragmentChain* chain)
    {
        // Matches by address, not content, and removes the first match; an unknown chain is
        // ignored. Programs already built keep the chain's fragments until they are built again.
        const auto found = std::find_if(m_globalChains.begin(), m_globalChains.end(), [&](const GlobalChain& g) { return g.chain == chain; });
        if (found != m_globalChains.end())
            m_globalChains.erase(found);
    }

    ShaderProgramHandle ShaderProgramSet::Acquire(const ShaderProgramDescription& description)
    {
        const std::wstring path = ShaderProgramPath(description);
        if (::Resource::Resource* found = m_programs.Find(path))
            return ShaderProgramHandle(static_cast<ShaderProgram*>(found));
        auto program = std::make_unique<ShaderProgram>(description, m_programs);
        // The unique_ptr owns the program until Add has returned, so an exception there does not
        // leak it. After release, the handle takes over.
        m_programs.Add(*program, &ShaderProgram::Handle);
        return ShaderProgramHandle(program.release());
    }

    // Sorts fragments into eleven stages, where 0 to 3 form the vertex shader and 4 to 10 the
    // pixel shader, once for the lit program and once for the shadow program. List order is the
    // order handed to the linker, so whether a built-in fragment is added before or after the
    // chain's own matters.
    void ShaderProgramSet::BuildPrograms(ShaderProgramEntry& entry)
    {
        const DisplaySettings& settings = *m_settings;
        // Works on a copy, since appending the global chains to the entry itself would add them
        // again at every build.
        FragmentChain c = entry.chain;
        for (const GlobalChain& global : m_globalChains)
            if (!global.conditional || ((c.flags & kGlobalChainsWanted) && !(c.flags & kGlobalChainsRefused)))
                c.Append(*global.chain);

        ShaderMacros macros;
        if (const char* variantMacro = BlendModeMacro(entry.variant); *variantMacro)
            macros[variantMacro] = "";
        if (settings.shadowType != 0)
            macros["SHADOW_MAPPING"] = "";
        // Type 2 defines both macros, as the test above already holds for any nonzero type.
        if (settings.shadowType == 2)
            macros["VARIANCE_SHADOW_MAPPING"] = "";
        for (const char* macro : c.macros)
            macros[macro] = "";

        std::vector<std::string> lit[11], shadow[11];
        // Built-in fragments added before the loop precede the chain's own in the same stage:
        // normal_to_world comes ahead of any stage 7 fragment of the chain.
        if (!(c.flags & kNoWorldNormal))
            lit[7].push_back("normal_to_world");
        lit[7].push_back("get_irradience_values");
        const bool reflections = settings.reflections != 0 && !(c.flags & kNoReflectionLighting);
        if (reflections)
        {
            lit[8] = {"calculate_reflection_vector", "begin_lighting", "add_diffuse_irradience_cube", "add_specular_irradience_cube"};
            lit[9].push_back("end_lighting");
        }
        if (entry.variant != kShimmerVariant)
            lit[10].push_back("fog");
        lit[10].push_back("output");
        shadow[3].push_back("shadow_map_projection");
        shadow[10].push_back("shadow_map_output");
        for (const FragmentEntry& f : c.fragments)
        {
            if (f.stage < 0 || f.stage > 10)
                continue;  // not a stage: in no shader
            // Without reflections the list for stage 8 stays empty, so the chain's own stage 8
            // fragments are left out along with the built-in ones.
            if (f.stage == 8 && !reflections)
                continue;
            // Stage 5 goes to the shadow program alone, stages 0 to 4 to both, and 6 to 10 to the
            // lit one alone. A fragment of stage 4 is thus in both pixel shaders, one of stage 7
            // only in the lit one.
            if (f.stage != 5)
                lit[f.stage].push_back(f.name);
            if (f.stage < 6)
                shadow[f.stage].push_back(f.name);
        }
        // Added after the loop, so projection follows the chain's stage 3 fragments, whereas
        // shadow_map_projection precedes them in the shadow program.
        lit[3].push_back("projection");
        if (!(c.flags & kNoWorldNormal))
            lit[3].push_back("vectors_to_pixel_shader");

        const char* vertexProfile = settings.shaderModel3 ? "vs_3_0" : "vs_2_0";
        const char* pixelProfile = settings.shaderModel3 ? "ps_3_0" : "ps_2_0";
        const auto describe = [&](const std::string& name, const std::vector<std::string>& inputs, const std::vector<std::string>* stages) {
            ShaderProgramDescription d;
            d.library = m_library;
            d.name = name;
            // The input fragments go ahead of stage 0; they are the one part that differs between
            // the normal and instanced fragment lists.
            d.vertexFragments = inputs;
            for (int s = 0; s <= 3; ++s)
                d.vertexFragments.insert(d.vertexFragments.end(), stages[s].begin(), stages[s].end());
            for (int s = 4; s <= 10; ++s)
                d.pixelFragments.insert(d.pixelFragments.end(), stages[s].begin(), stages[s].end());
            d.macros = macros;
            d.vertexDeclaration = c.vertexDeclaration;
            d.vertexProfile = vertexProfile;
            d.pixelProfile = pixelProfile;
            return d;
        };
        // The cube lookups are compiled in only where the environment has the cube: the lit
        // programs of a scene without cubes are variants without them. Shadow programs never
        // light, so they stay one program whatever the environment.
        const auto describeLit = [&](const std::string& name, const std::vector<std::string>& inputs) {
            ShaderProgramDescription d = describe(name, inputs, lit);
            // The macro enters the path hash, so programs with and without the cube are separate
            // resources and can exist side by side.
            if (reflections && m_diffuseCube)
                d.macros["DIFFUSE_CUBE_MAPPING"] = "";
            if (reflections && m_specularCube)
                d.macros["SPECULAR_CUBE_MAPPING"] = "";
            return d;
        };
        entry.lit = Acquire(describeLit(c.name + "_lighting", entry.normalInputs));
        entry.shadow = Acquire(describe(c.name + "_shadow", entry.normalInputs, shadow));
        // Instanced drawing is never turned on by the display settings; its programs are built only
        // if it is.
        if (settings.instancing)
        {
            entry.instancedLit = Acquire(describeLit(c.name + "_lighting_instanced", entry.instancedInputs));
            entry.instancedShadow = Acquire(describe(c.name + "_lighting_shadow", entry.instancedInputs, shadow));
        }
    }

    // ----------------------------------------------------------------------------------------
    // Program switching

    void DrawContext::DeselectProgram(DrawState& state)
    {
        // Undoes the current entry's chain while currentProgram still points at the old constants.
        // currentEntry is a raw pointer and is left set, so the entry must still exist here;
        // BindProgram replaces it straight afterwards.
        ShaderProgramEntry* current = state.currentEntry;
        if (!current)
            return;
        for (const Binding& binding : current->chain.exitBindings)
            if (binding.object)
                binding.object->Apply(state, std::uint32_t(binding.parameterId));
        for (const ChainRenderState* renderState : current->chain.renderStates)
            renderState->Restore(state);
    }

    void DrawContext::EnterChain(DrawState& state, const ShaderProgramEntry& entry)
    {
        // The callers run this after the scene's bindings, so where both supply the same parameter
        // the chain's is applied last.
        for (const Binding& binding : entry.chain.entryBindings)
            if (binding.object)
                binding.object->Apply(state, std::uint32_t(binding.parameterId));
        for (const ChainRenderState* renderState : entry.chain.renderStates)
            renderState->Apply(state, kRenderStateChange);
    }

    const ShaderProgram* DrawContext::BindProgram(DrawState& state, ShaderProgramEntry& entry, const ShaderProgram* program)
    {
        // Has to come before currentEntry is overwritten, or the exit bindings and render state
        // restores of the old chain would be lost.
        DeselectProgram(state);
        state.currentEntry = &entry;
        // Set even when the program is not ready, so the bindings applied next see the new
        // program's constants; ready alone tells whether shaders were set on the device.
        state.currentProgram = program ? &program->Constants() : nullptr;
        state.ready = false;
        if (program && program->IsReady() && state.device)
        {
            // A program without a declaration leaves the device's declaration and the stride as
            // they were.
            if (program->VertexDeclaration())
            {
                state.device->SetVertexDeclaration(program->VertexDeclaration());
                state.stride = entry.vertexSize;
            }
            state.device->SetVertexShader(program->VertexShader());
            state.device->SetPixelShader(program->PixelShader());
            state.ready = true;
        }
        return program;
    }

    const ParameterSet* DrawContext::SelectShadowProgram(DrawState& state, ShaderProgramEntry& entry)
    {
        // Applies just the scene bindings whose ids the shadow program reads, and returns that
        // read set, or null without a program. The pointer goes into the program, so it lasts no
        // longer than the program does.
        const ShaderProgram* program = BindProgram(state, entry, entry.shadow.Get());
        if (program && state.scene)
            for (const Binding& binding : state.scene->bindings)
                if (binding.object && binding.parameterId >= 0 && binding.parameterId < std::int32_t(kParameterCount) &&
                    program->Reads()[std::size_t(binding.parameterId)])
                    binding.object->Apply(state, std::uint32_t(binding.parameterId));
        // Runs even without a program: currentEntry is already this entry, and the next switch
        // will apply its exit bindings and restore its render states.
        EnterChain(state, entry);
        return program ? &program->Reads() : nullptr;
    }

    void DrawContext::SelectProgram(DrawState& state, ShaderProgramEntry& entry)
    {
        // Unlike SelectShadowProgram, this applies the scene's bindings without consulting the
        // read set, in a shadow pass as well.
        BindProgram(state, entry, state.shadowPass ? entry.shadow.Get() : entry.lit.Get());
        if (state.scene)
            for (const Binding& binding : state.scene->bindings)
                if (binding.object)
                    binding.object->Apply(state, std::uint32_t(binding.parameterId));
        EnterChain(state, entry);
    }
}
