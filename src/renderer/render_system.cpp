/*
 * Turns queued draw records into device calls, and carries the renderer through device creation,
 * reset, loss, destruction and changes of display settings. A range of a queue is walked in
 * batches: what its records set is gathered into m_sets, with the end of each record's share in
 * m_setsEnd, then applied before its draw. EntryOf finds a record's shader program and relies on
 * records being visited in order. Shadow casters take their own path, which leaves out state their
 * program does not read, and a range of them can be hashed to tell whether it would draw the same
 * again.
 */
#include "renderer/render_system.h"

#include "renderer/texture_resource.h"
#include "renderer/draw_call.h"
#include "renderer/draw_call_effect.h"
#include "renderer/world_draw_calls.h"
#include "file/pack_file.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <typeinfo>

namespace Renderer
{
    using namespace Platform;

    // Compares two settings and returns the bits of the steps ApplyDisplaySettings has to run. A
    // field that is not compared, such as maxAnisotropy, is still stored there but triggers no
    // step. Equal settings give 0.
    std::uint32_t ChangeFlags(const DisplaySettings& a, const DisplaySettings& b)
    {
        std::uint32_t flags = 0;
        if (a.width != b.width || a.height != b.height || a.fullscreen != b.fullscreen || a.borderless != b.borderless ||
            a.multisampleType != b.multisampleType || a.multisampleQuality != b.multisampleQuality || a.vsync != b.vsync)
            flags |= kChangeDevice;
        if (a.shaderModel3 != b.shaderModel3 || a.reflections != b.reflections)
            flags |= kChangeShaders;
        // Two bits at once, 0x10 and 0x02. A change of shadowType below sets 0x20 and the same
        // 0x02, so a step that tests 0x02 runs for either setting, and once if both changed.
        if (a.instancing != b.instancing)
            flags |= 0x12;
        if (a.shadowType != b.shadowType)
            flags |= 0x22;
        if (a.blurShadows != b.blurShadows)
            flags |= kChangeShadows;
        if (a.postProcessing != b.postProcessing)
            flags |= kChangePostProcessing;
        if (a.textureQuality != b.textureQuality)
            flags |= kChangeTextureQuality;
        return flags;
    }

    // Depends on the back buffer format as well as the device, so the same caps can give different
    // results for two formats.
    DeviceCapabilities BuildCapabilities(const DeviceCaps& caps, PixelFormat backBufferFormat)
    {
        DeviceCapabilities out;
        out.maxAnisotropy = caps.maxAnisotropy;
        out.pixelShaderMajor = caps.pixelShaderMajor;
        // The pair (0, 0) goes in first, so multisamples[0] exists on any device and serves as the
        // fallback where multisampling has to be given up. With maxMultisampleQuality 2 the list
        // becomes (0, 0), (kMultisampleNonMaskable, 0), (kMultisampleNonMaskable, 1).
        out.multisamples.emplace_back(0, 0);
        for (std::uint32_t q = 0; q < caps.maxMultisampleQuality; ++q)
            out.multisamples.emplace_back(kMultisampleNonMaskable, std::int32_t(q));
        out.argbBackBuffer = backBufferFormat == PixelFormat::A8R8G8B8 || backBufferFormat == PixelFormat::A8B8G8R8;
        out.oceanWater = caps.vertexShaderMajor >= 3 && caps.vertexTextureUnits > 0;
        return out;
    }

    RenderSystem::RenderSystem(std::unique_ptr<RenderParts> parts) : RenderSystem(std::move(parts), nullptr) {}

    // The order of construction matters: the program set needs the library, and the parts are
    // attached last, when the scene, library and programs they can reach through this object
    // exist.
    RenderSystem::RenderSystem(std::unique_ptr<RenderParts> parts, std::unique_ptr<ShaderLibrary> library)
        : m_parts(std::move(parts)), m_shaderLibrary(std::move(library))
    {
        // A caller may hand in its own library; with null, one that reads from File::CurrentPack
        // is made here.
        if (!m_shaderLibrary)
        {
            ShaderLibrary::Options options;
            options.pack = File::CurrentPack;
            m_shaderLibrary = std::make_unique<ShaderLibrary>(std::move(options));
        }
        m_scene = std::make_unique<Scene>(this);
        m_scene->AddBinding(90, m_tileMappingBinding);
        m_scene->environmentChanged.Subscribe(this, &RenderSystem::OnSceneEnvironmentChanged);
        m_scene->fadeStarted.Subscribe(this, &RenderSystem::OnSceneFadeStarted);
        m_programs = std::make_unique<ShaderProgramSet>(m_settings, *m_shaderLibrary);
        m_parts->Attach(*this);
    }

    // The time is held twice, here and in the scene's time object, and the two have to change
    // together.
    void RenderSystem::SetTime(float time)
    {
        m_time = time;
        m_scene->time.value = time;
    }

    // Gives a walk over a range a state of its own, so no program or draw count carries over from
    // the previous range. The settings and scene are held by pointer, so the state must not
    // outlive this object.
    DrawState RenderSystem::FreshDrawState(bool shadowPass, const std::array<float, 3>& cameraPosition)
    {
        DrawState state;
        state.device = m_device;
        state.cameraPosition = cameraPosition;
        state.settings = &m_settings;
        state.renderSystem = this;
        state.scene = m_scene.get();
        state.shadowPass = shadowPass;
        return state;
    }

    // Finds the program entry of a record and keeps it in the record, so a later walk over the
    // same queue can reuse it. A record within a run copies its predecessor's entry, which is why
    // walks go forward and why the first record of a queue has to start a run. If the predecessor
    // has none yet, the lookup by key below still finds one.
    ShaderProgramEntry& RenderSystem::EntryOf(const std::vector<QueueItem>& items, std::size_t index)
    {
        const QueueItem& item = items[index];
        if (!item.startsRun)
            item.entry = items[index - 1].entry;
        // A record whose lights changed finds its program by the lit chain's hash, without
        // composing the chain again.
        if (!item.entry)
            item.entry = m_programs->FindEntry(item.litKey, item.drawCall->Variant());
        // The costly way, taken when no program is known under the key: the fragment chain is
        // composed and the record's bindings are collected for GetEntry. The result is cached in
        // the item, so the work is not repeated for it.
        if (!item.entry)
        {
            std::vector<Binding> bindings;
            for (DrawCall::BindingCursor cursor(*item.drawCall); cursor.Current(); cursor.Next())
                bindings.push_back({cursor.Current()->parameterId, cursor.Current()->Object()});
            item.entry = &m_programs->GetEntry(item.drawCall->ComposeFragmentChain(), item.drawCall->Variant(), bindings);
        }
        return *item.entry;
    }

    namespace
    {
        // Visits what a record may set before its draw, in the order it is set: a run's head any
        // binding, a record within a run those the queue marked as changed (and every one from the
        // 64th on); the light blocks where their links would lie.
        template <typename BindingVisit, typename LightsVisit>
        void ForEachSetBinding(const QueueItem& item, BindingVisit&& binding, LightsVisit&& lights)
        {
            // The lights are visited exactly once: inside the loop when lightsAt is below
            // bindingCount, after it otherwise. With 5 bindings and lightsAt 2 the order is 0, 1,
            // lights, 2, 3, 4.
            if (item.startsRun)
            {
                for (std::uint32_t i = 0; i < item.bindingCount; ++i)
                {
                    if (i == item.lightsAt)
                        lights();
                    binding(i);
                }
                if (item.lightsAt >= item.bindingCount)
                    lights();
                return;
            }
            // Masks the bits below lightsAt. The case of 64 and above is separate because shifting
            // a 64-bit value by 64 is undefined. With lightsAt 2 the mask is 0b11, so a changed
            // value of 0b10110 visits binding 1, then the lights, then 2 and 4. Each loop step
            // clears the lowest set bit.
            const std::uint64_t beforeLights = item.lightsAt >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << item.lightsAt) - 1;
            for (std::uint64_t changed = item.changed & beforeLights; changed; changed &= changed - 1)
                binding(std::uint32_t(std::countr_zero(changed)));
            lights();
            for (std::uint64_t changed = item.changed & ~beforeLights; changed; changed &= changed - 1)
                binding(std::uint32_t(std::countr_zero(changed)));
            // The changed mask has 64 bits and cannot tell about later bindings, so these are
            // visited whether or not they changed.
            for (std::uint32_t i = 64; i < item.bindingCount; ++i)
                binding(i);
        }

        // A batch of records is gathered before it is drawn: the objects a record sets lie with
        // their draw calls all over memory, and a walk that reads each one only as it applies it
        // waits on every read in turn. The gathering loop's reads do not wait on one another, so
        // they overlap, and it fetches the objects it finds; the walk then reads the sets of its
        // records from one contiguous list.
        constexpr std::size_t kGatheredRecords = 64;

        // Fetches the object's lines: a matrix's value reaches into the line after its first.
        void FetchObject(const GraphicsObject* object)
        {
            __builtin_prefetch(object);
            __builtin_prefetch(reinterpret_cast<const char*>(object) + 64);
        }

        // The records are packed, but their bindings and objects lie with their draw calls:
        // fetching the bindings of a record eight ahead, and the objects of the record four ahead
        // (whose bindings have arrived by then), lets those loads overlap the state changes.
        void FetchAhead(const std::vector<QueueItem>& items, std::size_t index, std::size_t end)
        {
            // The object distance has to stay the smaller one: reading ahead.bindings is a real
            // load, not a hint, and would stall if the bindings had not been fetched some records
            // earlier. Both distances are checked against end, so nothing past the range is
            // touched.
            constexpr std::size_t kFetchBindings = 8, kFetchObjects = 4;
            if (index + kFetchBindings < end)
                __builtin_prefetch(items[index + kFetchBindings].bindings);
            if (index + kFetchObjects < end)
            {
                const QueueItem& ahead = items[index + kFetchObjects];
                for (std::uint64_t changed = ahead.changed; changed; changed &= changed - 1)
                    __builtin_prefetch(ahead.bindings[std::countr_zero(changed)].object);
            }
        }

        // The parameter slot under which DrawShadowCasters applies a chain's render states and
        // forgets them again. It indexes the applied array, so it must stay below kParameterCount.
        constexpr std::size_t kRenderStateChangeId = 97;
    }

    // ---------------------------------------------------------------------------------------
    // Fingerprints of what shadow casters set

    void RenderSystem::MixFingerprint(std::uint64_t& hash, std::uint64_t word)
    {
        // A multiplication carries differences only towards the high bits; the shift brings them
        // back down, so later words mix with the whole history. The result depends on the order of
        // the words, so two ranges match only if they are mixed in the same sequence.
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }

    namespace
    {
        // Hashes raw bytes, eight at a time, so values count as equal only when their bits are:
        // 0.0f and -0.0f differ. The copies through memcpy let the data have any alignment.
        void MixBytes(std::uint64_t& hash, const void* data, std::size_t size)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            for (; size >= 8; size -= 8, bytes += 8)
            {
                std::uint64_t word;
                std::memcpy(&word, bytes, 8);
                RenderSystem::MixFingerprint(hash, word);
            }
            if (size > 0)
            {
                // The 1 to 7 bytes left over are padded with zeros, and their number goes into the
                // top byte, so a short tail differs from the same bytes followed by real zeros. A
                // single float is hashed here as its four bytes with a size of 4.
                std::uint64_t word = 0;
                std::memcpy(&word, bytes, size);
                RenderSystem::MixFingerprint(hash, word ^ (std::uint64_t(size) << 56));
            }
        }

        void MixPointer(std::uint64_t& hash, const void* pointer)
        {
            RenderSystem::MixFingerprint(hash, std::uint64_t(reinterpret_cast<std::uintptr_t>(pointer)));
        }

        // A buffer is known by its identity and the version its writes move.
        void MixBuffer(std::uint64_t& hash, const Platform::Buffer* buffer)
        {
            MixPointer(hash, buffer);
            // Without the version, a buffer rewritten in place would hash as before and an
            // outdated shadow would be taken for a current one. A missing buffer counts as version
            // 0.
            RenderSystem::MixFingerprint(hash, buffer ? buffer->Version() : 0);
        }

        // A texture likewise: a caster's alpha-test picture rewritten in place changes its shadow.
        void MixSampler(std::uint64_t& hash, const SamplerValues& sampler, const Platform::BaseTexture* texture)
        {
            MixPointer(hash, texture);
            RenderSystem::MixFingerprint(hash, texture ? texture->Version() : 0);
            // The fields are packed so that they do not overlap: srgb in bit 0 with the filter
            // from bit 8 up, and below that addressU in the low half and addressV in the high
            // half.
            RenderSystem::MixFingerprint(hash, std::uint64_t(sampler.srgb) | std::uint64_t(std::uint32_t(sampler.filter)) << 8);
            RenderSystem::MixFingerprint(hash, std::uint64_t(std::uint32_t(sampler.addressU)) | std::uint64_t(std::uint32_t(sampler.addressV)) << 32);
        }

        bool MixTextureSampler(std::uint64_t& hash, const TextureSamplerObject& o)
        {
            // A cube texture takes precedence over a plain one. A resource whose texture does not
            // exist yet is hashed as null, so the fingerprint changes once the texture arrives.
            const Platform::BaseTexture* texture = nullptr;
            if (o.texture)
                texture = o.texture->GetCubeTexture() ? static_cast<const Platform::BaseTexture*>(o.texture->GetCubeTexture().get())
                                                      : o.texture->GetTexture().get();
            MixSampler(hash, o.sampler, texture);
            return true;
        }
    }

    // Mixes an object's contents into the hash, choosing by exact type rather than by base class:
    // a derived type might hold state this function does not know of. For an unknown type it
    // returns false, and the caller then has to treat the range as changed. A new kind of object
    // that casters bind needs a branch here, covering what it sets on the device.
    bool RenderSystem::Fingerprint(const GraphicsObject& object, std::uint64_t& hash)
    {
        const std::type_info& type = typeid(object);
        if (type == typeid(MatrixObject))
            MixBytes(hash, static_cast<const MatrixObject&>(object).value.data(), 64);
        else if (type == typeid(StreamSourceObject))
        {
            const auto& o = static_cast<const StreamSourceObject&>(object);
            MixBuffer(hash, o.buffer.get());
            MixFingerprint(hash, o.vertexCount);
        }
        else if (type == typeid(IndexBufferObject) || type == typeid(UniqueIndexBufferObject))
        {
            // Both index buffer types are read through IndexBufferObject, so the members hashed
            // here are the shared ones.
            const auto& o = static_cast<const IndexBufferObject&>(object);
            MixBuffer(hash, o.buffer.get());
            MixFingerprint(hash, std::uint64_t(o.indexCount) << 32 | o.primitiveCount);
            MixFingerprint(hash, std::uint64_t(o.startIndex) << 32 | std::uint32_t(o.primitiveType));
        }
        else if (type == typeid(VectorObject))
            MixBytes(hash, static_cast<const VectorObject&>(object).value.data(), 16);
        else if (type == typeid(FloatObject))
            MixBytes(hash, &static_cast<const FloatObject&>(object).value, sizeof(float));
        else if (type == typeid(BoolObject))
            MixFingerprint(hash, static_cast<const BoolObject&>(object).value ? 1 : 0);
        else if (type == typeid(ColourObject))
            MixFingerprint(hash, static_cast<const ColourObject&>(object).value);
        else if (type == typeid(RenderStateObject))
        {
            const auto& o = static_cast<const RenderStateObject&>(object);
            MixFingerprint(hash, std::uint64_t(o.state) << 32 | o.value);
        }
        else if (type == typeid(RawTextureObject))
        {
            const auto& o = static_cast<const RawTextureObject&>(object);
            MixSampler(hash, o.sampler, o.texture.get());
        }
        else if (type == typeid(TextureSamplerObject))
            MixTextureSampler(hash, static_cast<const TextureSamplerObject&>(object));
        else if (type == typeid(MatrixArrayObject))
        {
            const auto& o = static_cast<const MatrixArrayObject&>(object);
            // The matrices themselves are hashed, not their address, so values rewritten in the
            // same array are noticed. Two matrices are 128 bytes, or 16 words. The count is mixed
            // even when the array is null.
            MixFingerprint(hash, o.count);
            if (o.matrices)
                MixBytes(hash, o.matrices, std::size_t(o.count) * 16 * sizeof(float));
        }
        else if (type == typeid(VectorArrayObject))
        {
            const auto& o = static_cast<const VectorArrayObject&>(object);
            MixFingerprint(hash, o.count);
            if (o.vectors)
                MixBytes(hash, o.vectors, std::size_t(o.count) * sizeof o.vectors[0]);
        }
        else if (type == typeid(RenderObject))
        {
            const auto& o = static_cast<const RenderObject&>(object);
            for (const auto* samplers : {&o.colourSamplers, &o.normalSamplers})
            {
                // The full number of samplers is mixed, but the contents of at most the first
                // three in each list.
                MixFingerprint(hash, samplers->size());
                for (std::size_t k = 0; k < samplers->size() && k < 3; ++k)
                    MixTextureSampler(hash, (*samplers)[k]);
            }
            MixFingerprint(hash, std::uint64_t(o.glossMapEnabled.value) << 1 | std::uint64_t(o.normalMappingEnabled.value) << 2 | std::uint64_t(o.tiled.value) << 3);
            MixBytes(hash, &o.specularExponent.value, sizeof(float));
        }
        else if (type == typeid(VertexDeclarationBinding))
        {
            const auto& o = static_cast<const VertexDeclarationBinding&>(object);
            // A vertex type, when present, overrides the binding's own declaration and vertex
            // size, so only the pair in effect is hashed.
            MixPointer(hash, o.vertexType ? o.vertexType->declaration.get() : o.declaration.get());
            MixFingerprint(hash, o.vertexType ? o.vertexType->vertexSize : o.vertexSize);
        }
        else
            return false;
        return true;
    }

    // Draws records first up to end, with end clipped to the queue's size. The range has to begin
    // at a run's head, since a program is selected only there. It uses m_sets and m_setsEnd while
    // drawing, so neither this nor DrawShadowCasters may be entered from within an Apply it calls.
    void RenderSystem::DrawQueueRange(const RenderQueue& queue, std::size_t first, std::size_t end, bool shadowPass,
                                      const std::array<float, 3>& cameraPosition)
    {
        DrawState state = FreshDrawState(shadowPass, cameraPosition);
        const std::vector<QueueItem>& items = queue.Items();
        end = std::min(end, items.size());
        for (std::size_t batch = first; batch < end; batch += kGatheredRecords)
        {
            const std::size_t batchEnd = std::min(end, batch + kGatheredRecords);
            GatherSets(items, batch, batchEnd);
            for (std::size_t index = batch; index < batchEnd; ++index)
            {
                ShaderProgramEntry& entry = EntryOf(items, index);
                if (items[index].startsRun)
                    DrawContext::SelectProgram(state, entry);
                const std::size_t k = index - batch;
                // Record k owns the sets from the end of record k - 1 up to its own end. With
                // m_setsEnd of 3, 3, 5, record 0 applies sets 0 to 2, record 1 applies none and
                // record 2 applies 3 and 4. The program must be selected before this, as the sets
                // are applied to it.
                for (std::uint32_t set = k > 0 ? m_setsEnd[k - 1] : 0; set < m_setsEnd[k]; ++set)
                    m_sets[set].object->Apply(state, m_sets[set].parameterId);
                DrawCommand::Instance().Apply(state, kPerformDraw);
            }
        }
        DrawContext::DeselectProgram(state);
        m_frameDrawCount += std::uint64_t(state.drawCount);
    }

    // Lists what the records from first to end change, in the order it has to be applied. Unlike
    // ForEachSetBinding it goes by the changed marks at a run's head too, and it compares the
    // bindings from the 64th on instead of listing them all.
    void RenderSystem::GatherSets(const std::vector<QueueItem>& items, std::size_t first, std::size_t end)
    {
        m_sets.clear();
        m_setsEnd.clear();
        for (std::size_t index = first; index < end; ++index)
        {
            const QueueItem& item = items[index];
            if (index + 8 < end)
                __builtin_prefetch(items[index + 8].bindings);
            const auto set = [&](const GraphicsObject* object, std::int32_t parameterId) {
                FetchObject(object);
                // The light flag stays false even for the light blocks, because DrawQueueRange
                // does not look at it.
                m_sets.push_back({object, std::uint32_t(parameterId), false});
            };
            // The own bindings before the light blocks, the light blocks, then the rest.
            const std::uint64_t beforeLights = item.lightsAt >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << item.lightsAt) - 1;
            for (std::uint64_t changed = item.changed & beforeLights; changed; changed &= changed - 1)
            {
                const DrawCall::BoundObject& binding = item.bindings[std::countr_zero(changed)];
                set(binding.object, binding.parameterId);
            }
            // Bit n stands for light slot n, whose parameter id is kLightIds[n]: a value of 0b101
            // sets slots 0 and 2.
            for (unsigned lights = item.lightsChanged; lights; lights &= lights - 1)
            {
                const auto slot = std::size_t(std::countr_zero(lights));
                set(item.lights[slot], DrawCall::kLightIds[slot]);
            }
            for (std::uint64_t changed = item.changed & ~beforeLights; changed; changed &= changed - 1)
            {
                const DrawCall::BoundObject& binding = item.bindings[std::countr_zero(changed)];
                set(binding.object, binding.parameterId);
            }
            // Beyond the mask's 64 bits each binding is compared with the previous record's. That
            // record is looked up in the whole queue, so the comparison also works across the edge
            // of a batch; the queue's first record has none and passes null.
            for (std::uint32_t i = 64; i < item.bindingCount; ++i)
                if (RenderQueue::BindingChanged(item, index > 0 ? &items[index - 1] : nullptr, i))
                    set(item.bindings[i].object, item.bindings[i].parameterId);
            m_setsEnd.push_back(std::uint32_t(m_sets.size()));
        }
    }

    // Draws a range into a shadow map with fewer state changes than DrawQueueRange: parameters the
    // shadow program does not read are passed over, and so are objects equal to the last one
    // applied. Many entries can share one shadow program, which is why a new entry does not by
    // itself mean a new program.
    void RenderSystem::DrawShadowCasters(const RenderQueue& queue, std::size_t first, std::size_t end, const std::array<float, 3>& cameraPosition)
    {
        DrawState state = FreshDrawState(true, cameraPosition);
        const std::vector<QueueItem>& items = queue.Items();
        end = std::min(end, items.size());
        const ShaderProgram* program = nullptr;
        const ParameterSet* reads = nullptr;
        // Per parameter, the object last applied under it since the program was selected
        // (constants and samplers lie where each program puts them, so a new program starts empty).
        std::array<const GraphicsObject*, kParameterCount> applied{};
        // An empty batch at first makes the first pass through the loop gather at once. Gathering
        // comes before the check for a usable program, so batches stay aligned with the index even
        // when records are skipped.
        std::size_t batch = first, batchEnd = first;
        for (std::size_t index = first; index < end; ++index)
        {
            if (index == batchEnd)
            {
                batch = index;
                batchEnd = std::min(end, index + kGatheredRecords);
                GatherShadowSets(items, batch, batchEnd);
            }
            ShaderProgramEntry& entry = EntryOf(items, index);
            if (&entry != state.currentEntry)
            {
                if (!state.currentEntry || entry.shadow.Get() != program)
                {
                    reads = DrawContext::SelectShadowProgram(state, entry);
                    program = entry.shadow.Get();
                    applied.fill(nullptr);
                    // The scene's own bindings count as applied from the moment the program is
                    // selected, so a record that binds an equal object under the same parameter
                    // does not set it again. Only those the program reads are noted.
                    if (state.scene && reads)
                        for (const Binding& binding : state.scene->bindings)
                            if (binding.object && binding.parameterId >= 0 && binding.parameterId < std::int32_t(kParameterCount) &&
                                (*reads)[std::size_t(binding.parameterId)])
                                applied[std::size_t(binding.parameterId)] = binding.object;
                }
                else
                {
                    // The same program: only the chains' own states change hands, as at any
                    // change of entry; what they set is set again by the records that bind it.
                    const auto forget = [&](const std::vector<Binding>& bindings) {
                        for (const Binding& binding : bindings)
                            if (binding.parameterId >= 0 && binding.parameterId < std::int32_t(kParameterCount))
                                applied[std::size_t(binding.parameterId)] = nullptr;
                    };
                    // Has to come before currentEntry is replaced, since it reads the bindings of
                    // the outgoing chain.
                    forget(state.currentEntry->chain.exitBindings);
                    // Either chain may have touched render states, so the record of the last one
                    // applied can no longer be relied on if either has some.
                    if (!state.currentEntry->chain.renderStates.empty() || !entry.chain.renderStates.empty())
                        applied[kRenderStateChangeId] = nullptr;
                    DrawContext::DeselectProgram(state);
                    state.currentEntry = &entry;
                    for (const Binding& binding : entry.chain.entryBindings)
                        if (binding.object)
                            binding.object->Apply(state, std::uint32_t(binding.parameterId));
                    for (const ChainRenderState* renderState : entry.chain.renderStates)
                        renderState->Apply(state, std::uint32_t(kRenderStateChangeId));
                    // The entry bindings were applied without being noted in applied. Clearing
                    // their slots makes the next record that binds one of these parameters apply
                    // its object, rather than skip it by comparing with something older.
                    forget(entry.chain.entryBindings);
                }
            }
            // Without a usable shadow program the record is neither set up nor drawn; the walk
            // goes on, since a later entry may have one.
            if (!reads)
                continue;
            const std::size_t k = index - batch;
            for (std::uint32_t set = k > 0 ? m_setsEnd[k - 1] : 0; set < m_setsEnd[k]; ++set)
            {
                const GatheredSet& gathered = m_sets[set];
                const std::uint32_t id = gathered.parameterId;
                if (id >= kParameterCount || !(*reads)[id])
                    continue;
                // The same pointer needs no second call. Different objects are asked whether they
                // are Equal only when their exact types match. For example, two separate matrix
                // objects that compare equal under one id lead to a single Apply. The newer object
                // is noted even when skipped, which is sound because the two are equal.
                const GraphicsObject*& last = applied[id];
                // A light is equal only to itself.
                if (last != gathered.object &&
                    (gathered.light || !(last && typeid(*last) == typeid(*gathered.object) && last->Equal(*gathered.object))))
                    gathered.object->Apply(state, id);
                last = gathered.object;
            }
            DrawCommand::Instance().Apply(state, kPerformDraw);
        }
        DrawContext::DeselectProgram(state);
        m_frameDrawCount += std::uint64_t(state.drawCount);
    }

    // Counterpart of GatherSets for shadow casters. It lists a run's head in full, leaving it to
    // DrawShadowCasters to drop what is already set, and it leaves out bindings without an object,
    // so the walk can use the object pointers unchecked.
    void RenderSystem::GatherShadowSets(const std::vector<QueueItem>& items, std::size_t first, std::size_t end)
    {
        m_sets.clear();
        m_setsEnd.clear();
        for (std::size_t index = first; index < end; ++index)
        {
            const QueueItem& item = items[index];
            if (index + 8 < end)
                __builtin_prefetch(items[index + 8].bindings);
            // Within a run only the bindings the queue marked as changed can differ from what is
            // set; a run's head may differ in any. The light blocks are listed where their links
            // would lie.
            const auto binding = [&](std::uint32_t i) {
                const DrawCall::BoundObject& bound = item.bindings[i];
                if (!bound.object)
                    return;
                FetchObject(bound.object);
                m_sets.push_back({bound.object, std::uint32_t(bound.parameterId), false});
            };
            const auto lights = [&] {
                for (unsigned changed = item.lightsChanged; changed; changed &= changed - 1)
                {
                    const auto slot = std::size_t(std::countr_zero(changed));
                    // Marked as a light so that DrawShadowCasters compares it by address alone.
                    m_sets.push_back({item.lights[slot], std::uint32_t(DrawCall::kLightIds[slot]), true});
                }
            };
            ForEachSetBinding(item, binding, lights);
            m_setsEnd.push_back(std::uint32_t(m_sets.size()));
        }
    }

    // Hashes what DrawShadowCasters would set and draw for the range. Equal hashes mean the shadow
    // can be taken as unchanged. On false the hash is only partly mixed and must not be compared.
    // Addresses go into it, so it has meaning only within the running process. Entries found here
    // stay cached in the items for the draw that follows.
    bool RenderSystem::FingerprintShadowCasters(const RenderQueue& queue, std::size_t first, std::size_t end, std::uint64_t& hash)
    {
        const std::vector<QueueItem>& items = queue.Items();
        end = std::min(end, items.size());
        // The inner min keeps the unsigned subtraction from wrapping: with first 10 and a clipped
        // end of 6 the count is 0, not a huge number.
        MixFingerprint(hash, end - std::min(first, end));
        const ShaderProgram* program = nullptr;
        const ShaderProgramEntry* current = nullptr;
        for (std::size_t index = first; index < end; ++index)
        {
            FetchAhead(items, index, end);
            const QueueItem& item = items[index];
            ShaderProgramEntry& entry = EntryOf(items, index);
            if (&entry != current)
            {
                current = &entry;
                // The chains' own states and entry bindings are the entry's, which never change.
                MixFingerprint(hash, std::uint64_t(reinterpret_cast<std::uintptr_t>(&entry)));
                if (!program || entry.shadow.Get() != program)
                {
                    program = entry.shadow.Get();
                    // A program that is not ready cannot stand for a finished shadow: the same
                    // records would draw differently once it is, so no fingerprint is given.
                    if (!program || !program->IsReady())
                        return false;
                    MixFingerprint(hash, std::uint64_t(reinterpret_cast<std::uintptr_t>(program)));
                    // Scene bindings are mixed at a change of program, where the draw would set
                    // them, and only if the program reads them. A change to one the shadow does
                    // not use therefore leaves the hash alone.
                    for (const Binding& binding : m_scene->bindings)
                        if (binding.object && binding.parameterId >= 0 && binding.parameterId < std::int32_t(kParameterCount) &&
                            program->Reads()[std::size_t(binding.parameterId)])
                        {
                            MixFingerprint(hash, std::uint64_t(binding.parameterId));
                            if (!Fingerprint(*binding.object, hash))
                                return false;
                        }
                }
            }
            // What the draw would set, in the order it would: a run's head may set any binding,
            // a record within a run only those the queue marked as changed.
            MixFingerprint(hash, std::uint64_t(reinterpret_cast<std::uintptr_t>(item.drawCall)));
            const auto mix = [&](std::uint32_t i) {
                const DrawCall::BoundObject& binding = item.bindings[i];
                // A negative id turns into a very large unsigned value and is caught by the same
                // range check as one that is too high. Bindings that are skipped return true: they
                // do not affect the shadow, so even an unknown type there does no harm.
                const auto id = std::size_t(binding.parameterId);
                if (!binding.object || id >= kParameterCount || !program->Reads()[id])
                    return true;
                MixFingerprint(hash, id);
                return Fingerprint(*binding.object, hash);
            };
            bool known = true;
            const auto mixLights = [&] {
                for (unsigned lights = item.lightsChanged; lights; lights &= lights - 1)
                {
                    const auto slot = std::size_t(std::countr_zero(lights));
                    const auto id = std::size_t(DrawCall::kLightIds[slot]);
                    if (program->Reads()[id])
                    {
                        MixFingerprint(hash, id);
                        known = Fingerprint(*item.lights[slot], hash) && known;
                    }
                }
            };
            // The visitor cannot stop early, so failures collect in known and are checked after
            // the record. Mixing stands to the left of the && so that it runs even after a
            // failure.
            ForEachSetBinding(item, [&](std::uint32_t i) { known = mix(i) && known; }, mixLights);
            if (!known)
                return false;
        }
        return true;
    }

    RenderSystem::~RenderSystem()
    {
        // The programs go before the library they were built with. The parts are not released
        // here; they are destroyed with the members, after this body has run.
        m_programs.reset();
        m_scene.reset();
        m_shaderLibrary.reset();
    }

    // Cuts requested settings down to what the device can do. Before the first device there are no
    // capabilities and the settings pass unchanged; OnDeviceCreated then adjusts them. Anisotropy
    // is lowered but not raised: a request for 16 on a device with 8 becomes 8.
    void RenderSystem::AdjustForCapabilities(DisplaySettings& s) const
    {
        if (!m_capabilities)
            return;
        if (m_capabilities->pixelShaderMajor < 3)
            s.shaderModel3 = false;
        s.maxAnisotropy = std::min<std::int32_t>(std::int32_t(m_capabilities->maxAnisotropy), s.maxAnisotropy);
        s.instancing = false;
        // Post-processing without an alpha back buffer gives up multisampling by taking entry 0 of
        // the list, the pair (0, 0). ModifyDeviceSettings makes the same choice for the device
        // itself, and the two have to agree.
        if (s.postProcessing && !m_capabilities->argbBackBuffer)
        {
            s.multisampleType = m_capabilities->multisamples[0].first;
            s.multisampleQuality = m_capabilities->multisamples[0].second;
        }
    }

    // Sets up what lasts as long as the device. Capabilities come first because the settings are
    // adjusted to them, and the programs, shadow maps and post-processing are built from the
    // adjusted result. A negative result ends the sequence and goes to the caller, with the
    // earlier steps left in place.
    HResult RenderSystem::OnDeviceCreated(GraphicsDevice& device)
    {
        m_deviceState = 1;
        m_device = &device;
        m_capabilities = std::make_unique<DeviceCapabilities>(BuildCapabilities(device.GetCaps(), device.GetBackBufferDescription().format));
        AdjustForCapabilities(m_settings);
        HResult result;
        if ((result = m_parts->CreateDrawContext(device)) < 0)
            return result;
        m_programs->BuildAll(device, m_capabilities.get());
        if ((result = m_parts->BuildShaderPrograms(device)) < 0)
            return result;
        if ((result = m_parts->CreateTileMappingTexture(device)) < 0)
            return result;
        if ((result = m_parts->SetUpShadowMaps(device, m_settings)) < 0)
            return result;
        return m_parts->LoadPostProcessing(device, m_settings);
    }

    HResult RenderSystem::OnDeviceReset(GraphicsDevice& device)
    {
        const SurfaceDescription back = device.GetBackBufferDescription();
        // The settings take over the size and window mode the device really has, so the next
        // ChangeFlags compares a request with what is in use rather than with what was once asked
        // for.
        m_settings.width = std::int32_t(back.width);
        m_settings.height = std::int32_t(back.height);
        m_settings.fullscreen = !device.GetPresentParameters().windowed;
        // State 2 means the device has been reset and not lost since. It is set before the parts
        // are restored, so it does not promise that they succeeded.
        m_deviceState = 2;
        HResult result;
        if (m_settings.instancing && (result = m_parts->CreateInstancingBuffers(device)) < 0)
            return result;
        if ((result = m_parts->ResetScene(device, m_settings.instancing)) < 0)
            return result;
        if ((result = m_parts->ResetShadowMaps(device)) < 0)
            return result;
        if ((result = m_parts->ResetPostProcessing(device, back)) < 0)
            return result;
        return device.SetRenderState(kRsSrgbWriteEnable, 1);
    }

    // Lets go in the opposite order to OnDeviceReset: post-processing, shadow maps, then the
    // scene. State 1 means the device still exists but needs a reset.
    void RenderSystem::OnDeviceLost()
    {
        m_parts->PostProcessingLost();
        m_parts->ShadowMapsLost();
        m_parts->SceneLost();
        m_parts->DrawContextLost();
        m_deviceState = 1;
    }

    void RenderSystem::OnDeviceDestroyed()
    {
        // Tells ApplyDisplaySettings, which may be waiting in changeDevice, that the device was
        // torn down and not just reset.
        m_deviceDestroyedFlag = true;
        // Callbacks and compiles are cancelled before anything is released, so no finished shader
        // is delivered to a program that has gone.
        m_shaderLibrary->CancelPendingCallbacks();
        m_parts->CancelPendingCompiles();
        m_parts->ReleaseEffects();
        m_parts->ReleaseTileMappingDevice();
        m_programs->OnDeviceDestroyed();
        m_parts->ReleaseShaderPrograms();
        m_parts->DeleteDrawContext();
        m_device = nullptr;
        m_deviceState = 0;
    }

    void RenderSystem::RenderFrame(float elapsed)
    {
        m_parts->FitShadowProjection();
        m_parts->AdvanceFade(elapsed);
        // Finished shaders are delivered before the check for a camera and device, so loading
        // makes progress even while nothing can be drawn.
        m_shaderLibrary->DeliverFinishedShaders();
        m_parts->DeliverFinishedShaders();
        // Zeroed before the shadow maps and the camera's frame, so the draws added by
        // DrawQueueRange and DrawShadowCasters count towards this frame.
        m_frameDrawCount = 0;
        if (!m_parts->HasCamera() || !m_device)
            return;
        // Shadow maps come first: they draw into their own targets with sRGB writes off, so the
        // frame's target and its sRGB writes are set up only after them.
        if (m_settings.shadowType != 0)
            m_parts->DrawShadowMaps(*m_device, m_settings);
        if (m_settings.postProcessing && m_parts->HasPostProcessing())
            m_parts->BeginSceneCapture(*m_device);
        else
            m_device->Clear(kClearTarget | kClearZBuffer | kClearStencil, m_clearColour, 1.0f, 0);
        m_device->SetRenderState(kRsSrgbWriteEnable, 1);
        m_parts->DrawCameraFrame(*m_device, m_settings);
    }

    void RenderSystem::ApplyDisplaySettings(const DisplaySettings& requested)
    {
        // Reports the size as requested, before it is adjusted, for example "1280 720".
        if (sendStatus)
            sendStatus(L"ClientResolution", std::to_wstring(requested.width) + L" " + std::to_wstring(requested.height));
        DisplaySettings next = requested;
        AdjustForCapabilities(next);
        // The comparison must use the adjusted settings and come before they are stored. A request
        // the device cannot meet then counts as no change, and the steps below find the new values
        // in m_settings.
        const std::uint32_t flags = ChangeFlags(m_settings, next);
        m_settings = next;
        Resource::SetTextureQuality(next.textureQuality);
        // Without a device, storing the settings is enough: OnDeviceCreated builds everything from
        // them later.
        if (!m_device)
            return;
        if (flags & kChangeShadows)
            m_parts->ApplyShadowSettings(m_deviceState);
        if (flags & kChangeDevice)
        {
            // Cleared just before the call so that it is true afterwards only if OnDeviceDestroyed
            // ran during it. A mere reset leaves it false, and the remaining steps still have to
            // run.
            m_deviceDestroyedFlag = false;
            if (changeDevice)
                changeDevice(m_settings);
            // A rebuilt device has already set everything up again.
            if (m_deviceDestroyedFlag)
                return;
        }
        if ((flags & kChangeShaders) && m_device && m_deviceState >= 1)
        {
            // Pending callbacks belong to the old programs and have to be cancelled before those
            // are released; the rebuild then starts its own requests.
            m_shaderLibrary->CancelPendingCallbacks();
            m_programs->ReleaseAll();
            m_programs->BuildAll(*m_device, m_capabilities.get());
            m_parts->RebuildShaderPrograms();
        }
        if ((flags & kChangeTextureQuality) && reloadQualityDependentResources)
            reloadQualityDependentResources();
        // Needs a device that has been reset. While it is lost the step is skipped, because
        // OnDeviceReset reads the instancing setting itself.
        if ((flags & kChangeInstancing) && m_deviceState == 2)
            m_parts->ApplyInstancingSetting(m_deviceState);
        if (flags & kChangePostProcessing)
            m_parts->ApplyPostProcessingSetting(m_deviceState);
    }

    bool RenderSystem::IsDeviceAcceptable(const DeviceCaps& caps, PixelFormat backBufferFormat) const
    {
        // Uses the same rules as OnDeviceCreated on a temporary result, so testing a candidate
        // does not disturb m_capabilities.
        return BuildCapabilities(caps, backBufferFormat).Acceptable();
    }

    bool RenderSystem::ModifyDeviceSettings(DeviceSettings& s, const DeviceCaps& caps, bool canUseArgb, const std::vector<std::wstring>& adapters) const
    {
        // The format is settled first because the capabilities, and through them the choice of
        // multisampling, depend on it.
        if (s.present.format != PixelFormat::A8R8G8B8 && canUseArgb)
            s.present.format = PixelFormat::A8R8G8B8;
        const DeviceCapabilities capabilities = BuildCapabilities(caps, s.present.format);
        if (m_settings.postProcessing && !capabilities.argbBackBuffer)
        {
            s.present.multisampleType = std::uint32_t(capabilities.multisamples[0].first);
            s.present.multisampleQuality = std::uint32_t(capabilities.multisamples[0].second);
        }
        else
        {
            s.present.multisampleType = std::uint32_t(m_settings.multisampleType);
            s.present.multisampleQuality = std::uint32_t(m_settings.multisampleQuality);
        }
        s.present.vsync = m_settings.vsync;
        s.autoDepthStencil = true;
        s.depthStencilFormat = PixelFormat::D24S8;
        // The first adapter whose name contains this text is taken, together with the reference
        // device. If there is none, the caller's adapter and device type stay as they were.
        for (std::size_t i = 0; i < adapters.size(); ++i)
            if (adapters[i].find(L"PerfHUD") != std::wstring::npos)
            {
                s.adapter = std::int32_t(i);
                s.referenceDevice = true;
                break;
            }
        return true;
    }
}
