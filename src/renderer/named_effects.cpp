/*
 * Defines the named draw-call effects as tables and turns them into factories. ChainSpecs
 * describes the shader side of each type and BoundTypes the values some of them also carry; the
 * two are joined by name. ChainOf builds the chains once and effects refer to them, while a
 * BoundEffect creates its own records from its table row. Parameter descriptors are shared and
 * find their record by index, so the order of records in a row and the index in a descriptor must
 * agree. RegisterNamedEffects walks the chain table and picks the plain or the bound form.
 */
#include "renderer/named_effects.h"

#include "renderer/standard_chains.h"

#include <functional>
#include <map>
#include <span>

namespace Renderer
{
    namespace
    {
        // Selects the record class that the BoundEffect constructor creates for a table row.
        enum class Kind
        {
            Float,
            Vector,
            Sampler,
            MaterialLink,
        };

        // One binding record to create. A Float takes only defaults[0], a Vector takes all four,
        // and Sampler and MaterialLink ignore them; values left out are zero.
        struct RecordLayout
        {
            std::int32_t id;
            Kind kind;
            bool perInstance;
            std::array<float, 4> defaults{};
        };

        // Rows are filled by position, so a new field belongs at the end unless every row is
        // revised. Left-out fields keep their defaults: no variant override and draw order 4.
        struct ChainLayout
        {
            const char* name;
            std::vector<FragmentEntry> fragments;
            std::vector<const char*> macros = {};
            std::vector<const char*> removed = {};
            std::uint8_t flags = 0;
            int overrideVariant = -1;
            int drawOrder = 4;
            std::vector<std::int32_t> suppressed = {};
        };

        // A function-local static, because the chain stores the address and the state must outlive
        // it.
        const SavingRenderState& AlphaReference128()
        {
            static const SavingRenderState state{Platform::kRsAlphaRef, 128};
            return state;
        }
        const SavingRenderState& SourceBlendOne()
        {
            static const SavingRenderState state{Platform::kRsSrcBlend, Platform::kBlendOne};
            return state;
        }

        FragmentChain BuildChain(const ChainLayout& layout)
        {
            FragmentChain chain(layout.name);
            chain.fragments = layout.fragments;
            chain.macros = layout.macros;
            chain.removedFragments = layout.removed;
            chain.flags = layout.flags;
            // Any value from 0 up is an override, so -1 rather than 0 stands for none.
            if (layout.overrideVariant >= 0)
            {
                chain.variantOverride = 1;
                chain.overrideVariant = layout.overrideVariant;
            }
            chain.drawOrder = layout.drawOrder;
            chain.suppressedBindingIds = layout.suppressed;
            // Render states have no column in the table, so the one type that sets them is picked
            // out by name; renaming its row would drop them.
            if (std::string(layout.name) == "AlphaTestNoScaling")
                chain.renderStates = {&AlphaReference128(), &SourceBlendOne()};
            return chain;
        }

        // One chain per type, in registration order. Built once, kept to exit.
        const std::vector<ChainLayout>& ChainSpecs()
        {
            // Reading a row: "movetoback" has no fragments, macros or removals, flags 0, override
            // -1 for none, and draw order 2 in place of 4. "ChangeMat" keeps draw order 4 and
            // suppresses binding id 0, the id its own material link uses in BoundTypes. Names must
            // be unique, as ChainOf keeps only the first of two equal ones.
            static const std::vector<ChainLayout> layouts = {
                {"NoLighting", {}, {}, {}, kNoReflectionLighting},
                {"BeamGeometry", {{2, "beam_geometry"}}},
                {"LightningUV", {{2, "lightning_uv"}}},
                {"Shimmer", {{6, "colour_to_shimmer"}}, {}, {}, kNoReflectionLighting, kShimmer},
                {"OmniLight", {}, {"PARTICLE"}},
                {"movetoback", {}, {}, {}, 0, -1, 2},
                {"basic_water", {{2, "create_projected_water_coords"}, {6, "swamp_water"}}, {}, {"output_uv"}, 0, kAlphaBlend, 1},
                {"fadeedges", {{9, "fade_edges"}}},
                {"elemental_water", {{2, "elemental_water_coords"}, {6, "elemental_water"}}, {}, {}, 0, -1, 1},
                {"Expand", {{2, "expand_model"}}},
                {"ChangeMat", {}, {}, {}, 0, -1, 4, {0}},
                {"ForceAlpha", {}, {}, {}, 0, kAlphaBlend},
                {"MultiplyTex", {{6, "multiply_texture"}}},
                {"ScreenTex", {{6, "screen_texture"}}},
                {"DarkenTex", {{6, "darken_texture"}}},
                {"atow", {}},
                {"ScaleUV", {{2, "scale_uv"}}},
                {"ScaleMoveUV", {{2, "scale_move_uv"}}},
                {"Muddle", {{4, "muddle_uv"}}},
                {"ForceAdditive", {}, {}, {}, 0, kAdditive},
                {"ForceMultiply", {}, {}, {}, 0, kMultiplicitiveBlend},
                {"ForceAlphaTest", {}, {}, {}, 0, kAlphaTest},
                {"HeightFade", {{1, "height_fade"}, {6, "modulate_by_fade"}}},
                {"SurfaceWater", {{7, "surface_water"}}},
                {"ForceSubtractive", {}, {}, {}, 0, kSubtractive},
                {"Flipbook", {{4, "flipbook"}}},
                {"BeamUvFix", {{1, "beam_uv_fix"}}},
                {"ambient", {{8, "add_ambient_lighting"}}},
                {"fadecenter", {{9, "fade_center"}}},
                {"fesnelfade", {{9, "fresnel_fade"}}},
                {"AlphaTestNoScaling", {}},
                {"ExtraSpec", {{7, "extra_irradience_values"}}},
                {"RoofFade", {{9, "fade_roof"}}, {}, {}, 0, kAlphaBlend},
                {"BloodWater", {{2, "create_projected_water_coords"}, {6, "blood_water"}}, {}, {"output_uv"}, 0, kOpaque, 1},
                {"NoTerrainEffects", {}, {}, {}, kGlobalChainsRefused},
                {"NoOutline", {}},
            };
            return layouts;
        }

        const FragmentChain& ChainOf(const std::string& name)
        {
            // Each chain is held by pointer, so its address stays fixed while effects and
            // factories refer to it. The whole map is built on the first call.
            static const std::map<std::string, std::unique_ptr<FragmentChain>> chains = [] {
                std::map<std::string, std::unique_ptr<FragmentChain>> built;
                for (const ChainLayout& layout : ChainSpecs())
                    if (std::string(layout.name) != "NoOutline")
                        built.emplace(layout.name, std::make_unique<FragmentChain>(BuildChain(layout)));
                return built;
            }();
            // "NoOutline" is the outline chain's own switch: one chain for both.
            if (name == "NoOutline")
                return GetNoOutlineChain();
            return *chains.at(name);
        }

        // Gives descriptors a plain function per record index. The cast is unchecked, so the
        // descriptor may be used only with a BoundEffect; an index past its records throws in
        // Record.
        template <std::size_t N>
        GraphicsObjectProvider& RecordAt(DrawCallEffectList& effect)
        {
            return static_cast<BoundEffect&>(effect).Record(N);
        }

        ::Resource::Handle<Materials::Material>& MaterialOfEffect(DrawCallEffectList& effect)
        {
            return static_cast<BoundEffect&>(effect).material;
        }

        using C = VectorEffectParameter::Component;

        // Parameter descriptors, shared by every instance of their type.
        const FloatEffectParameter kBeamWidth{&RecordAt<0>, L"W", 0.1f, 150.0f};
        const FloatEffectParameter kExpandSize{&RecordAt<0>, L"Size", -10.0f, 10.0f};
        const MaterialEffectParameter kChangeMat{&RecordAt<0>, &MaterialOfEffect};
        // Not tied to a type: record 0 is the sampler in "MultiplyTex", "ScreenTex" and
        // "SurfaceWater", so all three use it.
        const TextureEffectParameter kTexture0{&RecordAt<0>};
        const FloatEffectParameter kScalar1{&RecordAt<1>, L"S", 0.0f, 5.0f};
        const FloatEffectParameter kDarken{&RecordAt<0>, L"S", 0.0f, 10.0f};
        const VectorEffectParameter kScaleUV{&RecordAt<0>, {C{L"Us", 0, 5}, C{L"Vs", 0, 5}}};
        const VectorEffectParameter kScaleMoveUV{&RecordAt<0>, {C{L"Us", 0, 10}, C{L"Vs", 0, 10}, C{L"Um", -10, 10}, C{L"Vm", -10, 10}}};
        const VectorEffectParameter kMuddle{&RecordAt<0>, {C{L"Us", 0, 80}, C{L"Vs", 0, 80}, C{L"Msc", 0, 480}, C{L"Amp", 0, 0.9f}}};
        const VectorEffectParameter kHeightFade{&RecordAt<0>, {C{L"Hght", -200, 200}, C{L"Dist", -200, 200}}};
        const VectorEffectParameter kSurfaceSpecular{&RecordAt<1>, {C{L"Wglss", 0, 0.5f}, C{L"glss", 0, 0.5f}, C{L"WExp", 0, 8}, C{L"Exp", 1, 8}}};
        const VectorEffectParameter kSurfaceTex{&RecordAt<2>, {C{L"Tx", 0, 0.1f}, C{L"Ty", 0, 0.1f}, C{L"Spd", 0, 2}, C{L"Cut", 0, 1}}};
        const FloatEffectParameter kFlipbookCount{&RecordAt<0>, L"num", 2.0f, 8.0f};
        const FloatEffectParameter kFlipbookSpeed{&RecordAt<1>, L"speed", 1.0f, 30.0f};
        const VectorEffectParameter kAmbient{&RecordAt<0>, {C{L"red", 0, 1}, C{L"green", 0, 1}, C{L"blue", 0, 1}}};
        const FloatEffectParameter kFresnel{&RecordAt<0>, L"scale", 0.0f, 0.4f};
        const FloatEffectParameter kExtraSpecular{&RecordAt<0>, L"amnt", 0.0f, 2.0f};

        // Each list is in the order ParametersBegin to ParametersEnd walks it. The arrays have
        // static lifetime, since BoundTypes keeps only spans over them.
        const EffectParameter* const kBeamParameters[] = {&kBeamWidth};
        const EffectParameter* const kExpandParameters[] = {&kExpandSize};
        const EffectParameter* const kChangeMatParameters[] = {&kChangeMat};
        const EffectParameter* const kTextureScalarParameters[] = {&kTexture0, &kScalar1};
        const EffectParameter* const kDarkenParameters[] = {&kDarken};
        const EffectParameter* const kScaleUVParameters[] = {&kScaleUV};
        const EffectParameter* const kScaleMoveUVParameters[] = {&kScaleMoveUV};
        const EffectParameter* const kMuddleParameters[] = {&kMuddle};
        const EffectParameter* const kHeightFadeParameters[] = {&kHeightFade};
        const EffectParameter* const kSurfaceWaterParameters[] = {&kTexture0, &kSurfaceSpecular, &kSurfaceTex};
        const EffectParameter* const kFlipbookParameters[] = {&kFlipbookCount, &kFlipbookSpeed};
        const EffectParameter* const kAmbientParameters[] = {&kAmbient};
        const EffectParameter* const kFresnelParameters[] = {&kFresnel};
        const EffectParameter* const kExtraSpecularParameters[] = {&kExtraSpecular};
    }

    // One bound type. The position in records is the index RecordAt and Record use; parameters
    // views one of the static arrays above, or nothing; flag is copied into each effect.
    struct BoundEffect::Type
    {
        std::string name;
        std::vector<RecordLayout> records;
        std::span<const EffectParameter* const> parameters;
        std::uint8_t flag = 0;
    };

    namespace
    {
        const std::vector<BoundEffect::Type>& BoundTypes()
        {
            // Each name needs a row in ChainSpecs too, or creating the effect throws. In
            // "SurfaceWater" record 0 is the sampler, 1 and 2 the vectors with ids 126 and 127,
            // matching kTexture0, kSurfaceSpecular and kSurfaceTex. The table is not changed after
            // it is built, so pointers to its rows stay valid to exit.
            static const std::vector<BoundEffect::Type> types = {
                {"BeamGeometry", {{116, Kind::Float, true, {25.0f}}}, kBeamParameters},
                {"Expand", {{117, Kind::Float, true, {0.0f}}}, kExpandParameters},
                {"ChangeMat", {{0, Kind::MaterialLink, false}}, kChangeMatParameters},
                {"MultiplyTex", {{118, Kind::Sampler, false}, {119, Kind::Float, true, {1.0f}}}, kTextureScalarParameters},
                {"ScreenTex", {{120, Kind::Sampler, false}, {121, Kind::Float, true, {1.0f}}}, kTextureScalarParameters},
                {"DarkenTex", {{122, Kind::Float, true, {1.0f}}}, kDarkenParameters},
                {"ScaleUV", {{123, Kind::Vector, true}}, kScaleUVParameters},
                {"ScaleMoveUV", {{123, Kind::Vector, true}}, kScaleMoveUVParameters},
                {"Muddle", {{124, Kind::Vector, true}}, kMuddleParameters},
                {"HeightFade", {{125, Kind::Vector, true}}, kHeightFadeParameters},
                {"SurfaceWater",
                 {{2, Kind::Sampler, false}, {126, Kind::Vector, true, {0.05f, 0.05f, 2.0f, 2.0f}}, {127, Kind::Vector, true, {0.01f, 0.01f, 1.0f, 0.5f}}},
                 kSurfaceWaterParameters},
                {"Flipbook", {{137, Kind::Float, true, {4.0f}}, {138, Kind::Float, true, {2.0f}}}, kFlipbookParameters},
                {"ambient", {{139, Kind::Vector, true}}, kAmbientParameters},
                {"fesnelfade", {{140, Kind::Float, true, {0.03f}}}, kFresnelParameters},
                {"ExtraSpec", {{142, Kind::Float, true, {0.0f}}}, kExtraSpecularParameters},
                {"RoofFade", {{143, Kind::Float, false, {1.0f}}}, {}, 1},
            };
            return types;
        }

        // Null means a type with a chain only; RegisterNamedEffects relies on that to choose the
        // factory.
        const BoundEffect::Type* FindBoundType(const std::string& name)
        {
            for (const auto& type : BoundTypes())
                if (type.name == name)
                    return &type;
            return nullptr;
        }
    }

    // The effect keeps the address of its type, not a copy, so the type must outlive it; rows of
    // BoundTypes do. Records are created in row order, which fixes their indices.
    BoundEffect::BoundEffect(const Type& type) : DrawCallEffectList(ChainOf(type.name)), m_type(&type)
    {
        flag = type.flag;
        for (const RecordLayout& layout : type.records)
        {
            std::unique_ptr<GraphicsObjectProvider> record;
            switch (layout.kind)
            {
            case Kind::Float:
            {
                auto r = std::make_unique<EmbeddedGraphicsObject<FloatObject>>(layout.id, layout.perInstance);
                r->object.value = layout.defaults[0];
                record = std::move(r);
                break;
            }
            case Kind::Vector:
            {
                auto r = std::make_unique<InstancedGraphicsObjectProvider>(layout.id, layout.perInstance);
                r->object.value = layout.defaults;
                record = std::move(r);
                break;
            }
            case Kind::Sampler:
                record = std::make_unique<EmbeddedGraphicsObject<TextureSamplerObject>>(layout.id, layout.perInstance);
                break;
            case Kind::MaterialLink:
                record = std::make_unique<GraphicsObjectLink>(layout.id, layout.perInstance);
                break;
            }
            // The link made here survives the move below, because moving the unique_ptr leaves the
            // record at the same address.
            LinkBinding(*record);
            m_records.push_back(std::move(record));
        }
    }

    BoundEffect::~BoundEffect()
    {
        // A material link stops being a user of its material before the material is let go.
        for (const auto& record : m_records)
            if (auto* link = dynamic_cast<GraphicsObjectLink*>(record.get()); link && link->object)
            {
                // Only link records that still have an object get here, so an effect without a
                // material skips this. The records are destroyed after this body, so each link is
                // still whole for the call.
                const_cast<RenderObject*>(static_cast<const RenderObject*>(link->object))->RemoveDrawCall(*link);
                link->object = nullptr;
            }
        // Last, since dropping the handle may free the material that the calls above still use.
        material.Release();
    }

    const EffectParameter* const* BoundEffect::ParametersBegin() const
    {
        // A type without parameters, such as "RoofFade", gives null for both ends, so a walk from
        // begin to end does nothing.
        return m_type->parameters.empty() ? nullptr : m_type->parameters.data();
    }

    const EffectParameter* const* BoundEffect::ParametersEnd() const
    {
        return m_type->parameters.empty() ? nullptr : m_type->parameters.data() + m_type->parameters.size();
    }

    const std::vector<std::string>& NamedEffectTypeNames()
    {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> v;
            for (const ChainLayout& layout : ChainSpecs())
                v.emplace_back(layout.name);
            return v;
        }();
        return names;
    }

    void RegisterNamedEffects(EffectRegistry& registry)
    {
        for (const std::string& name : NamedEffectTypeNames())
        {
            // The factory captures a pointer to the static row and builds a fresh BoundEffect on
            // every call.
            if (const BoundEffect::Type* type = FindBoundType(name))
                registry.Register([type] { return std::unique_ptr<DrawCallEffectList>(new BoundEffect(*type)); });
            else
            {
                // A chain-only type needs no subclass: the plain list over the shared chain is the
                // whole effect. This lookup also builds the chain map during registration, at the
                // first such type.
                const FragmentChain* chain = &ChainOf(name);
                registry.Register([chain] { return std::make_unique<DrawCallEffectList>(*chain); });
            }
        }
    }

    // The lookup is used without a null test, so "RoofFade" must keep its row in BoundTypes. Its
    // single record, id 143, starts at 1.
    std::unique_ptr<DrawCallEffectList> CreateRoofFadeEffect() { return std::make_unique<BoundEffect>(*FindBoundType("RoofFade")); }
}
