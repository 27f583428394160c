/*
 * Checks and records what a client asks of a Direct3D 9 style device and hands the drawing itself
 * to the Backend... methods of a derived class. Setters store into m_state and note what changed
 * in m_dirty; a draw call fills a DrawCommand, and Submit validates it against m_state, passes
 * state, changes and command to BackendDraw, then empties m_dirty. Initialise must have built the
 * back buffer and depth surface before drawing. BeginScene and EndScene gate the rest: draws need
 * an open scene, Present and Reset a closed one. Once m_lost is set, drawing calls are checked and
 * dropped until a Reset succeeds.
 */
#include "platform/device/graphics_device.h"
#include "platform/device/null_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace Platform
{
    namespace
    {
        // The devices whose video memory is limited (LimitDefaultPoolCreations), with the number of
        // default-pool objects each may still make.
        std::mutex g_limitsMutex;
        // Keyed by device address, and a device without an entry is unlimited. Hold g_limitsMutex
        // for every access, since the map is shared by all devices of the process.
        std::unordered_map<const GraphicsDevice*, std::uint32_t> g_creationLimits;

        // Counts one default-pool creation against the device's limit; false when its video memory
        // is full.
        bool TakeDefaultPoolCreation(const GraphicsDevice* device, Pool pool)
        {
            // Other pools neither use up the count nor are refused by it.
            if (pool != Pool::Default)
                return true;
            const std::lock_guard lock(g_limitsMutex);
            const auto found = g_creationLimits.find(device);
            if (found == g_creationLimits.end())
                return true;
            // Tested before the decrement, because the unsigned count would otherwise wrap from 0
            // to 4294967295 and lift the limit.
            if (found->second == 0)
                return false;
            // The count only goes down here: destroying an object gives nothing back. With a limit
            // of 2, the third counted creation fails even if the first two objects are gone.
            --found->second;
            return true;
        }
    }

    // A count replaces whatever was left of an earlier one, and 0 makes the next counted creation
    // fail at once. An empty optional removes the entry, so the device is unlimited again.
    void LimitDefaultPoolCreations(const GraphicsDevice& device, std::optional<std::uint32_t> count)
    {
        const std::lock_guard lock(g_limitsMutex);
        if (count)
            g_creationLimits[&device] = *count;
        else
            g_creationLimits.erase(&device);
    }

    namespace
    {
        // Sampler numbers map onto slots: 0-15 pixel samplers, 257-260 vertex samplers.
        int SamplerSlot(std::uint32_t sampler)
        {
            if (sampler < kPixelSamplerCount)
                return int(sampler);
            // The vertex samplers follow the pixel samplers in the slot arrays: sampler 258
            // becomes 16 + 258 - 257 = slot 17.
            if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplerCount)
                return int(kPixelSamplerCount + sampler - kVertexSampler0);
            // Numbers between and beyond the two ranges, such as 256, have no slot. Callers must
            // test for a negative result before they index an array or shift by it.
            return -1;
        }

        // Works as printf does, so each value must match its conversion in the format; nothing
        // converts it. Floats are passed as double and enums as unsigned by the callers.
        std::string Format(const char* format, auto... values)
        {
            // Holds 159 characters and the terminator; snprintf cuts longer text short. Submit
            // therefore builds its long log line from many short pieces instead of one call.
            char text[160];
            std::snprintf(text, sizeof text, format, values...);
            return text;
        }

        bool IsDepthFormat(PixelFormat format) { return format == PixelFormat::D24S8; }
    }

    bool DirtyState::Any() const { return Count() != 0; }

    namespace
    {
        // A draw changes few items: counting them one set bit at a time is cheaper than a
        // population count, which the build's baseline instruction set lacks (a library call).
        std::uint32_t SetBits(std::uint32_t bits)
        {
            std::uint32_t count = 0;
            // bits & (bits - 1) clears the lowest set bit, so the loop runs once per set bit: 0x28
            // becomes 0x20, then 0, which counts 2.
            for (; bits != 0; bits &= bits - 1)
                ++count;
            return count;
        }

        template <std::size_t N>
        std::uint32_t SetBits(const std::bitset<N>& bits)
        {
            std::uint32_t count = 0;
            // _Find_first and _Find_next are libstdc++ extensions to bitset. They return N when no
            // further bit is set, which ends the loop, also for an empty set.
            for (std::size_t i = bits._Find_first(); i < N; i = bits._Find_next(i))
                ++count;
            return count;
        }
    }

    // Counts changed items for the statistics. Render states, samplers and textures count singly;
    // each flag counts one however much changed behind it, so edits to several texture stages add
    // 1.
    std::uint32_t DirtyState::Count() const
    {
        std::uint32_t count = SetBits(renderStates) + SetBits(samplers) + SetBits(textures);
        count += stageStates + vertexInput + indices + shaders + targets + viewport + scissor;
        // A constant range is half open and empty when begin is not below end. A range that holds
        // registers counts as one change, whatever its length.
        count += vertexConstantBegin < vertexConstantEnd;
        count += pixelConstantBegin < pixelConstantEnd;
        return count;
    }

    // Makes the next draw treat the whole state as changed, for use when the backend can't rely on
    // what it applied before.
    void DirtyState::MarkAll()
    {
        renderStates.set();
        // One bit per slot: 20 slots give 0xFFFFF. The slot count has to stay below 32, or the
        // shift would be undefined for a 32-bit value.
        samplers = textures = (1u << kSamplerSlotCount) - 1;
        stageStates = vertexInput = indices = shaders = targets = viewport = scissor = true;
        vertexConstantBegin = 0;
        vertexConstantEnd = kVertexConstantCount;
        pixelConstantBegin = 0;
        pixelConstantEnd = kPixelConstantCount;
    }

    // Only stores the parameters and limits. The back buffer, the depth surface and the default
    // state come from Initialise, which has to run before the device is used.
    GraphicsDevice::GraphicsDevice(const PresentParameters& parameters, const DeviceCaps& caps) : m_parameters(parameters), m_caps(caps) {}

    GraphicsDevice::~GraphicsDevice()
    {
        // The limits are keyed by address, so an entry left behind would apply to a later device
        // that happens to be allocated at the same place.
        LimitDefaultPoolCreations(*this, std::nullopt);
        // Objects the client still holds outlive the device: they keep their memory, lose their
        // backend part and no longer point here.
        m_state = DeviceState{};
        // The device's own references go before the loop below, so what is still in m_objects by
        // then is held by someone else.
        m_backBuffer.reset();
        m_autoDepth.reset();
        for (DeviceObject* object : m_objects)
            object->m_device = nullptr;
        m_objects.clear();
    }

    // Takes one object out of the device's care. BackendRelease runs first because it is handed
    // the object with its backend part still attached; after the erase the device no longer
    // reaches the object through m_objects.
    void GraphicsDevice::Unregister(DeviceObject& object)
    {
        BackendRelease(object);
        object.backend.reset();
        m_objects.erase(&object);
    }

    // Strips the backend part from every object but keeps the objects registered and their own
    // contents untouched. It must not call Unregister, which would erase from m_objects while this
    // loop walks it.
    void GraphicsDevice::ReleaseAllBackendObjects()
    {
        for (DeviceObject* object : m_objects)
        {
            BackendRelease(*object);
            object->backend.reset();
        }
    }

    // Each side may be up to twice the largest texture: with a maxTextureSize of 4096, a width of
    // 8192 passes and 8193 does not. The multisample quality matters only when a multisample type
    // is chosen.
    bool GraphicsDevice::IsValid(const PresentParameters& parameters, const DeviceCaps& caps)
    {
        // A zero-sized back buffer, or one no adapter could hold, is refused as a real device does.
        return parameters.width != 0 && parameters.height != 0 && parameters.width <= caps.maxTextureSize * 2 &&
               parameters.height <= caps.maxTextureSize * 2 &&
               (parameters.format == PixelFormat::X8R8G8B8 || parameters.format == PixelFormat::A8R8G8B8) &&
               (parameters.multisampleType == 0 || parameters.multisampleQuality <= caps.maxMultisampleQuality);
    }

    // Builds the two surfaces the device owns from m_parameters, then binds them through the
    // default state. They are made directly rather than through the Create methods, so they don't
    // count against the default-pool limit. Both share size and multisample type, so the pair
    // passes the depth size check in CheckDraw.
    void GraphicsDevice::Initialise()
    {
        SurfaceDescription colour{m_parameters.format, m_parameters.width, m_parameters.height, m_parameters.multisampleType,
                                  kUsageRenderTarget, Pool::Default};
        m_backBuffer = std::make_shared<Surface>(*this, colour);
        SurfaceDescription depth{PixelFormat::D24S8, m_parameters.width, m_parameters.height, m_parameters.multisampleType,
                                 kUsageDepthStencil, Pool::Default};
        m_autoDepth = std::make_shared<Surface>(*this, depth);
        SetDefaultState();
    }

    // Puts all client-visible state back to its starting values and binds the device's own
    // surfaces. Called by Initialise for new surfaces and by Reset to let go of everything the
    // client has bound.
    void GraphicsDevice::SetDefaultState()
    {
        DeviceState& s = m_state;
        // Drops the device's references to bound textures, buffers, shaders and surfaces, and
        // zeroes what isn't set explicitly below.
        s = DeviceState{};
        auto& rs = s.renderStates;
        rs[kRsZEnable] = 1;
        rs[kRsFillMode] = 3;
        rs[kRsShadeMode] = 2;
        rs[kRsZWriteEnable] = 1;
        rs[kRsSrcBlend] = kBlendOne;
        rs[kRsDestBlend] = kBlendZero;
        rs[kRsCullMode] = kCullCounterClockwise;
        rs[kRsZFunc] = kCmpLessEqual;
        rs[kRsAlphaFunc] = kCmpAlways;
        rs[kRsStencilFail] = rs[kRsStencilZFail] = rs[kRsStencilPass] = kStencilKeep;
        rs[kRsStencilFunc] = kCmpAlways;
        rs[kRsStencilMask] = rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
        rs[kRsTextureFactor] = 0xFFFFFFFFu;
        rs[kRsLighting] = 1;
        rs[kRsColorWriteEnable] = 0xF;
        rs[kRsBlendOp] = kBlendOpAdd;
        rs[kRsSrcBlendAlpha] = kBlendOne;
        rs[kRsDestBlendAlpha] = kBlendZero;
        rs[kRsBlendOpAlpha] = kBlendOpAdd;
        for (auto& sampler : s.samplerStates)
        {
            sampler[kSampAddressU] = sampler[kSampAddressV] = sampler[kSampAddressW] = kAddressWrap;
            sampler[kSampMagFilter] = sampler[kSampMinFilter] = kFilterPoint;
            sampler[kSampMipFilter] = kFilterNone;
            sampler[kSampMaxAnisotropy] = 1;
        }
        // Only stage 0 is active at first; the other stages have both operations disabled, though
        // their arguments are filled in the same way.
        for (std::uint32_t stage = 0; stage < kTextureStageCount; ++stage)
        {
            auto& st = s.stageStates[stage];
            st[kTssColourOp] = stage == 0 ? kTopModulate : kTopDisable;
            st[kTssColourArg1] = kTaTexture;
            st[kTssColourArg2] = kTaCurrent;
            st[kTssAlphaOp] = stage == 0 ? kTopSelectArg1 : kTopDisable;
            st[kTssAlphaArg1] = kTaTexture;
            st[kTssAlphaArg2] = kTaCurrent;
        }
        s.renderTargets[0] = m_backBuffer;
        s.depthStencil = m_autoDepth;
        s.viewport = {0, 0, m_parameters.width, m_parameters.height, 0.0f, 1.0f};
        s.scissor = {0, 0, std::int32_t(m_parameters.width), std::int32_t(m_parameters.height)};
        // The values were written past the setters, which normally note changes, so everything has
        // to be marked for the next draw.
        m_dirty.MarkAll();
    }

    // Gives an empty description while there is no back buffer, as before Initialise.
    SurfaceDescription GraphicsDevice::GetBackBufferDescription() const
    {
        return m_backBuffer ? m_backBuffer->GetDescription() : SurfaceDescription{};
    }

    // Rebuilds the device with new parameters. An open scene or bad parameters are refused with
    // nothing changed. Any later failure leaves the device lost and its state at the defaults, so
    // a client must set its state again even after a refused reset. Success clears m_lost.
    HResult GraphicsDevice::Reset(const PresentParameters& parameters)
    {
        if (m_inScene || !IsValid(parameters, m_caps))
            return kInvalidCall;
        // What the device itself holds goes first; anything of the default pool still alive after
        // that is the client's, and a real device refuses to reset under it.
        SetDefaultState();
        // SetDefaultState has just bound the device's own surfaces again. These references must
        // go, or the use counts below would exceed 1 even when the client holds nothing.
        m_state.renderTargets[0].reset();
        m_state.depthStencil.reset();
        // m_backBuffer and m_autoDepth account for one reference each. A count of 2 means someone
        // else still holds the surface, for example from GetRenderTarget.
        bool outstanding = m_backBuffer.use_count() > 1 || m_autoDepth.use_count() > 1;
        // The device's own two surfaces are of the default pool as well and were judged by use
        // count above, so they are left out here. Managed and other objects may survive a reset.
        for (DeviceObject* object : m_objects)
            if (object->GetPool() == Pool::Default && object != m_backBuffer.get() && object != m_autoDepth.get())
                outstanding = true;
        if (outstanding)
        {
            // The old surfaces are still there, so they are bound again and the state keeps a
            // render target. The client has to release its objects and call Reset again.
            m_lost = true;
            m_state.renderTargets[0] = m_backBuffer;
            m_state.depthStencil = m_autoDepth;
            return kInvalidCall;
        }
        // Runs before anything is replaced: m_parameters and the old surfaces change only once the
        // backend has accepted the new parameters.
        const HResult result = BackendReset(parameters);
        if (result < 0)
        {
            m_lost = true;
            return result;
        }
        m_parameters = parameters;
        // Released before Initialise allocates the new pair. Assigning directly would create each
        // new surface while the old one still existed.
        m_backBuffer.reset();
        m_autoDepth.reset();
        Initialise();
        m_lost = false;
        if (m_log)
            Log(Format("reset %ux%u", parameters.width, parameters.height));
        return kOk;
    }

    // Scenes don't nest: a second BeginScene without an EndScene is an error and leaves the first
    // one open.
    HResult GraphicsDevice::BeginScene()
    {
        if (m_inScene)
            return kInvalidCall;
        m_inScene = true;
        return kOk;
    }

    HResult GraphicsDevice::EndScene()
    {
        if (!m_inScene)
            return kInvalidCall;
        m_inScene = false;
        return kOk;
    }

    // An open scene is reported before a lost device. Unlike the drawing calls, this one tells the
    // client that the device is lost, which is its cue to call Reset. m_presentCount rises only
    // when the backend succeeded.
    HResult GraphicsDevice::Present()
    {
        if (m_inScene)
            return kInvalidCall;
        if (m_lost)
            return kDeviceLost;
        const HResult result = BackendPresent();
        if (result >= 0)
            ++m_presentCount;
        return result;
    }

    // Clears are confined to the viewport and, while the scissor test is on, to its overlap with
    // the scissor rectangle.
    Rect GraphicsDevice::ClearArea() const
    {
        const Viewport& v = m_state.viewport;
        Rect area{std::int32_t(v.x), std::int32_t(v.y), std::int32_t(v.x + v.width), std::int32_t(v.y + v.height)};
        if (m_state.renderStates[kRsScissorTestEnable])
        {
            const Rect& s = m_state.scissor;
            area = {std::max(area.left, s.left), std::max(area.top, s.top), std::min(area.right, s.right), std::min(area.bottom, s.bottom)};
        }
        // Rectangles that don't meet give a negative extent: viewport columns 0-100 and scissor
        // columns 200-300 yield left 200, right 100. Right is raised to 200, so the backend gets
        // an empty area and never an inverted one.
        if (area.right < area.left)
            area.right = area.left;
        if (area.bottom < area.top)
            area.bottom = area.top;
        return area;
    }

    // Unlike a draw, a clear needs no open scene. It doesn't consume m_dirty either, so state
    // changed before it is still reported to the next draw.
    HResult GraphicsDevice::Clear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil)
    {
        if ((flags & ~std::uint32_t(kClearTarget | kClearZBuffer | kClearStencil)) != 0 || flags == 0)
            return kInvalidCall;
        // Written as a negated range test so that NaN is refused too: both comparisons are false
        // for it.
        if (!(depth >= 0.0f && depth <= 1.0f))
            return kInvalidCall;
        // Clearing depth or stencil with no depth surface bound fails the whole call, including a
        // colour clear asked for in the same flags.
        if ((flags & (kClearZBuffer | kClearStencil)) && !m_state.depthStencil)
            return kInvalidCall;
        if (m_lost)
            return kOk;  // a lost device accepts drawing calls and drops them
        const Rect area = ClearArea();
        if (m_log)
            Log(Format("clear %u %08X %g %u [%d %d %d %d]", flags, colour, double(depth), stencil, area.left, area.top, area.right, area.bottom));
        BackendClear(flags, colour, depth, stencil, area);
        return kOk;
    }

    // The unnamed parameter is ignored. As in the other Create methods here, out is emptied first,
    // so a failed call never leaves an earlier object in it.
    HResult GraphicsDevice::CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t, Pool pool,
                                               std::shared_ptr<VertexBuffer>& out)
    {
        out.reset();
        if (length == 0 || (usage & ~std::uint32_t(kUsageWriteOnly | kUsageDynamic)) != 0)
            return kInvalidCall;
        if ((usage & kUsageDynamic) && pool == Pool::Managed)
            return kInvalidCall;
        // A buffer above 1 GiB is reported as a lack of memory, not as a wrong call, so the client
        // can tell the two apart.
        if (length > (1u << 30))
            return kOutOfVideoMemory;
        out = std::make_shared<VertexBuffer>(*this, length, usage, pool);
        return kOk;
    }

    // Follows the rules of CreateVertexBuffer and adds the format, which must be one of the two
    // index sizes; CheckDraw later uses the index size to find the end of the range read.
    HResult GraphicsDevice::CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, PixelFormat format, Pool pool,
                                              std::shared_ptr<IndexBuffer>& out)
    {
        out.reset();
        if (length == 0 || (format != PixelFormat::Index16 && format != PixelFormat::Index32) ||
            (usage & ~std::uint32_t(kUsageWriteOnly | kUsageDynamic)) != 0)
            return kInvalidCall;
        if ((usage & kUsageDynamic) && pool == Pool::Managed)
            return kInvalidCall;
        if (length > (1u << 30))
            return kOutOfVideoMemory;
        out = std::make_shared<IndexBuffer>(*this, length, usage, format, pool);
        return kOk;
    }

    namespace
    {
        // Counts the mip levels down to a largest side of 1, rounding down at each step: 256 by 64
        // gives 9 levels, and a side of 5 gives 3 (5, 2, 1).
        std::uint32_t FullChain(std::uint32_t width, std::uint32_t height, std::uint32_t depth)
        {
            std::uint32_t side = std::max({width, height, depth});
            std::uint32_t levels = 1;
            while (side > 1)
            {
                side /= 2;
                ++levels;
            }
            return levels;
        }

        // The checks shared by 2D, cube and volume textures; the first two pass a depth of 1.
        // levels is both input and output: the number asked for is replaced by the number to
        // create, so callers must build the texture with the changed value.
        HResult CheckTexture(const DeviceCaps& caps, std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t& levels,
                             std::uint32_t usage, PixelFormat format, Pool pool)
        {
            if (width == 0 || height == 0 || depth == 0 || width > caps.maxTextureSize || height > caps.maxTextureSize ||
                depth > caps.maxTextureSize)
                return kInvalidCall;
            // Depth format and depth usage must come together: either one without the other is
            // refused.
            if (!IsTextureFormat(format) || IsDepthFormat(format) != ((usage & kUsageDepthStencil) != 0))
                return kInvalidCall;
            if ((usage & ~std::uint32_t(kUsageRenderTarget | kUsageDepthStencil | kUsageDynamic)) != 0)
                return kInvalidCall;
            // Textures the device draws into live in the default pool only, so Reset insists that
            // the client lets go of them first.
            if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) && pool != Pool::Default)
                return kInvalidCall;
            if ((usage & kUsageRenderTarget) && !IsRenderTargetFormat(format))
                return kInvalidCall;
            if ((usage & kUsageDynamic) && pool == Pool::Managed)
                return kInvalidCall;
            // Compressed images are whole blocks.
            if (IsCompressed(format) && (width % 4 != 0 || height % 4 != 0))
                return kInvalidCall;
            const std::uint32_t full = FullChain(width, height, depth);
            if (levels == 0 || levels > full)
                levels = levels == 0 ? full : full;
            // Render targets keep one level: the device draws only into level 0 of them.
            if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) && levels != 1)
                levels = 1;
            // Measures level 0 with all its depth slices, in 64 bits so that multiplying by the
            // depth can't wrap. The smaller levels are not part of the sum.
            const std::uint64_t bytes = LevelByteSize(format, width, height) * depth;
            if (bytes > (std::uint64_t(1) << 30))
                return kOutOfVideoMemory;
            return kOk;
        }
    }

    HResult GraphicsDevice::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                                          PixelFormat format, Pool pool, std::shared_ptr<Texture>& out)
    {
        out.reset();
        const HResult result = CheckTexture(m_caps, width, height, 1, levels, usage, format, pool);
        if (result < 0)
            return result;
        // Taken only after the request has proved valid, so a refused call doesn't use up one of
        // the creations left.
        if (!TakeDefaultPoolCreation(this, pool))
            return kOutOfVideoMemory;
        out = std::make_shared<Texture>(*this, width, height, levels, usage, format, pool);
        return kOk;
    }

    // A cube is checked as a square of one edge length, so the level count and size limits are
    // those of a 2D texture of that size.
    HResult GraphicsDevice::CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, PixelFormat format, Pool pool,
                                              std::shared_ptr<CubeTexture>& out)
    {
        out.reset();
        if (usage & kUsageDepthStencil)
            return kInvalidCall;
        const HResult result = CheckTexture(m_caps, edge, edge, 1, levels, usage, format, pool);
        if (result < 0)
            return result;
        out = std::make_shared<CubeTexture>(*this, edge, levels, usage, format, pool);
        return kOk;
    }

    HResult GraphicsDevice::CreateVolumeTexture(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t levels,
                                                std::uint32_t usage, PixelFormat format, Pool pool, std::shared_ptr<VolumeTexture>& out)
    {
        out.reset();
        // Volumes are sampled, never drawn into.
        if (usage & (kUsageRenderTarget | kUsageDepthStencil))
            return kInvalidCall;
        // An upper limit on slices that holds on top of maxTextureSize, which CheckTexture applies
        // to the depth as well.
        if (depth > 2048)
            return kInvalidCall;
        // The depth takes part in the level count: 64 by 64 by 128 allows 8 levels, one more than
        // a 64 by 64 texture.
        const HResult result = CheckTexture(m_caps, width, height, depth, levels, usage, format, pool);
        if (result < 0)
            return result;
        out = std::make_shared<VolumeTexture>(*this, width, height, depth, levels, usage, format, pool);
        return kOk;
    }

    HResult GraphicsDevice::CreateRenderTarget(std::uint32_t width, std::uint32_t height, PixelFormat format, std::uint32_t multisampleType,
                                               std::shared_ptr<Surface>& out)
    {
        out.reset();
        if (width == 0 || height == 0 || width > m_caps.maxTextureSize || height > m_caps.maxTextureSize || !IsRenderTargetFormat(format))
            return kInvalidCall;
        // These surfaces are always of the default pool, so each one counts against the limit and
        // has to be released before a Reset.
        if (!TakeDefaultPoolCreation(this, Pool::Default))
            return kOutOfVideoMemory;
        out = std::make_shared<Surface>(*this, SurfaceDescription{format, width, height, multisampleType, kUsageRenderTarget, Pool::Default});
        return kOk;
    }

    HResult GraphicsDevice::CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                                      std::uint32_t multisampleType, std::shared_ptr<Surface>& out)
    {
        out.reset();
        if (width == 0 || height == 0 || width > m_caps.maxTextureSize || height > m_caps.maxTextureSize || !IsDepthFormat(format))
            return kInvalidCall;
        if (!TakeDefaultPoolCreation(this, Pool::Default))
            return kOutOfVideoMemory;
        out = std::make_shared<Surface>(*this, SurfaceDescription{format, width, height, multisampleType, kUsageDepthStencil, Pool::Default});
        return kOk;
    }

    // Accepts only layouts the rest of the device can rely on: at least one element, known types,
    // offsets on 4-byte boundaries and each usage with its index once.
    HResult GraphicsDevice::CreateVertexDeclaration(const std::vector<VertexElement>& elements, std::shared_ptr<VertexDeclaration>& out)
    {
        out.reset();
        if (elements.empty())
            return kInvalidCall;
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            const VertexElement& e = elements[i];
            // The stream limit also protects CheckDraw, which shifts a bit by this number and
            // looks for streams only below kStreamCount.
            if (e.stream >= kStreamCount || DeclTypeSize(e.type) == 0 || e.offset % 4 != 0)
                return kInvalidCall;
            // Each element has to map to a vertex attribute; a usage and index without a slot
            // could not be fed to a shader.
            if (AttributeSlotOf(e.usage, e.usageIndex) < 0)
                return kInvalidCall;
            for (std::size_t j = 0; j < i; ++j)
                if (elements[j].usage == e.usage && elements[j].usageIndex == e.usageIndex)
                    return kInvalidCall;  // one element per meaning
        }
        out = std::make_shared<VertexDeclaration>(*this, elements);
        return kOk;
    }

    // The stage must match the method, and the registers the code uses must fit the constant array
    // that SetVertexShaderConstantF fills.
    HResult GraphicsDevice::CreateVertexShader(const ShaderCode& code, std::shared_ptr<Shader>& out)
    {
        out.reset();
        if (code.stage != ShaderStage::Vertex || code.glsl.empty() || code.registerCount > kVertexConstantCount)
            return kInvalidCall;
        out = std::make_shared<Shader>(*this, code);
        return kOk;
    }

    HResult GraphicsDevice::CreatePixelShader(const ShaderCode& code, std::shared_ptr<Shader>& out)
    {
        out.reset();
        if (code.stage != ShaderStage::Pixel || code.glsl.empty() || code.registerCount > kPixelConstantCount)
            return kInvalidCall;
        out = std::make_shared<Shader>(*this, code);
        return kOk;
    }

    // The caller gets a shared reference. While it keeps one to the back buffer or another
    // default-pool surface, Reset is refused.
    HResult GraphicsDevice::GetRenderTarget(std::uint32_t index, std::shared_ptr<Surface>& out) const
    {
        out.reset();
        if (index >= kRenderTargetCount)
            return kInvalidCall;
        out = m_state.renderTargets[index];
        return out ? kOk : kNotAvailable;
    }

    // Binds a surface, or unbinds an index above 0 with null. Index 0 can't be emptied, because
    // SetViewport and CheckDraw read its description without testing it.
    HResult GraphicsDevice::SetRenderTarget(std::uint32_t index, const std::shared_ptr<Surface>& surface)
    {
        if (index >= m_caps.maxSimultaneousTargets || index >= kRenderTargetCount)
            return kInvalidCall;
        if (!surface && index == 0)
            return kInvalidCall;
        if (surface && (!surface->IsRenderTarget() || surface->GetDevice() != this))
            return kInvalidCall;
        m_state.renderTargets[index] = surface;
        m_dirty.targets = true;
        // A new main target resets the viewport and scissor to its full size, even when the same
        // surface is bound again. Clients must therefore set their own viewport after the target,
        // not before.
        if (index == 0)
        {
            const SurfaceDescription& d = surface->GetDescription();
            m_state.viewport = {0, 0, d.width, d.height, 0.0f, 1.0f};
            m_state.scissor = {0, 0, std::int32_t(d.width), std::int32_t(d.height)};
            m_dirty.viewport = m_dirty.scissor = true;
        }
        return kOk;
    }

    HResult GraphicsDevice::GetDepthStencilSurface(std::shared_ptr<Surface>& out) const
    {
        out = m_state.depthStencil;
        return out ? kOk : kNotAvailable;
    }

    // Null is allowed and turns depth off. The size isn't compared with the render target here but
    // in CheckDraw, so the two may be changed in either order between draws.
    HResult GraphicsDevice::SetDepthStencilSurface(const std::shared_ptr<Surface>& surface)
    {
        if (surface && (!surface->IsDepthStencil() || surface->GetDevice() != this))
            return kInvalidCall;
        m_state.depthStencil = surface;
        m_dirty.targets = true;
        return kOk;
    }

    // Copies between two different surfaces of this device, with scaling if the rectangles differ
    // in size. A null rectangle means the whole surface.
    HResult GraphicsDevice::StretchRect(const std::shared_ptr<Surface>& source, const Rect* sourceRect, const std::shared_ptr<Surface>& target,
                                        const Rect* targetRect, TextureFilterType filter)
    {
        if (!source || !target || source == target || source->GetDevice() != this || target->GetDevice() != this)
            return kInvalidCall;
        const SurfaceDescription& s = source->GetDescription();
        const SurfaceDescription& t = target->GetDescription();
        if (!target->IsRenderTarget() && !target->IsDepthStencil())
            return kInvalidCall;
        // Depth copies only to depth and colour only to colour.
        if (source->IsDepthStencil() != target->IsDepthStencil())
            return kInvalidCall;
        const Rect fullSource{0, 0, std::int32_t(s.width), std::int32_t(s.height)};
        const Rect fullTarget{0, 0, std::int32_t(t.width), std::int32_t(t.height)};
        const Rect from = sourceRect ? *sourceRect : fullSource;
        const Rect to = targetRect ? *targetRect : fullTarget;
        // Empty and mirrored rectangles fail here. The casts to unsigned are sound because right
        // and bottom are known to be above a non-negative left and top by then.
        auto inside = [](const Rect& r, const SurfaceDescription& d) {
            return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && std::uint32_t(r.right) <= d.width &&
                   std::uint32_t(r.bottom) <= d.height;
        };
        if (!inside(from, s) || !inside(to, t))
            return kInvalidCall;
        if (source->IsDepthStencil())
        {
            // Depth copies are whole, unscaled and outside a scene.
            if (m_inScene || sourceRect || targetRect || s.width != t.width || s.height != t.height || s.format != t.format)
                return kInvalidCall;
        }
        else if (!IsRenderTargetFormat(s.format) && !(source->GetTexture() && !IsCompressed(s.format)))
            return kInvalidCall;
        // Placed after all the checks, so a wrong call is still reported on a lost device and only
        // a valid one is silently dropped.
        if (m_lost)
            return kOk;
        if (m_log)
            Log(Format("stretch %ux%u [%d %d %d %d] -> %ux%u [%d %d %d %d] %u", s.width, s.height, from.left, from.top, from.right, from.bottom,
                       t.width, t.height, to.left, to.top, to.right, to.bottom, unsigned(filter)));
        BackendStretchRect(*source, from, *target, to, filter);
        return kOk;
    }

    HResult GraphicsDevice::ReadSurface(const std::shared_ptr<Surface>& surface, Image& out)
    {
        if (!surface || surface->GetDevice() != this || surface->IsDepthStencil())
            return kInvalidCall;
        // The caller needs actual pixels, so a lost device is an error here instead of a dropped
        // call.
        if (m_lost)
            return kDeviceLost;
        return BackendReadSurface(*surface, out);
    }

    // Reads whatever is bound as render target 0 at this moment, which is the back buffer only
    // until the client binds another surface there.
    HResult GraphicsDevice::ReadBackBuffer(Image& out) { return ReadSurface(m_state.renderTargets[0], out); }

    // Marks a state only when its value differs from the stored one, so repeated settings cost the
    // backend nothing. The mark stays if the old value is restored before the draw: 1, then 0,
    // then 1 again is still reported. The value itself is not checked.
    HResult GraphicsDevice::SetRenderState(std::uint32_t state, std::uint32_t value)
    {
        if (state >= kRenderStateCount)
            return kInvalidCall;
        if (m_state.renderStates[state] != value)
        {
            m_state.renderStates[state] = value;
            m_dirty.renderStates.set(state);
        }
        return kOk;
    }

    HResult GraphicsDevice::GetRenderState(std::uint32_t state, std::uint32_t& value) const
    {
        if (state >= kRenderStateCount)
            return kInvalidCall;
        value = m_state.renderStates[state];
        return kOk;
    }

    // Sampler states are numbered from 1, so 0 is refused like a number past the end. A change
    // marks the whole slot, not the single state, and the backend has to look at all states of
    // that slot.
    HResult GraphicsDevice::SetSamplerState(std::uint32_t sampler, std::uint32_t state, std::uint32_t value)
    {
        const int slot = SamplerSlot(sampler);
        if (slot < 0 || state == 0 || state >= kSamplerStateCount)
            return kInvalidCall;
        // Every backend draws the five address modes; no other value is drawn.
        if ((state == kSampAddressU || state == kSampAddressV || state == kSampAddressW) && (value < kAddressWrap || value > kAddressMirrorOnce))
            return kInvalidCall;
        if (m_state.samplerStates[slot][state] != value)
        {
            m_state.samplerStates[slot][state] = value;
            m_dirty.samplers |= 1u << slot;
        }
        return kOk;
    }

    HResult GraphicsDevice::GetSamplerState(std::uint32_t sampler, std::uint32_t state, std::uint32_t& value) const
    {
        const int slot = SamplerSlot(sampler);
        if (slot < 0 || state == 0 || state >= kSamplerStateCount)
            return kInvalidCall;
        value = m_state.samplerStates[slot][state];
        return kOk;
    }

    // One flag stands for all stages, so any change makes the backend consider every stage again.
    HResult GraphicsDevice::SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
    {
        if (stage >= kTextureStageCount || state == 0 || state >= kTextureStageStateCount)
            return kInvalidCall;
        if (m_state.stageStates[stage][state] != value)
        {
            m_state.stageStates[stage][state] = value;
            m_dirty.stageStates = true;
        }
        return kOk;
    }

    // Null unbinds the slot. The device shares ownership of a bound texture, so the client may
    // drop its own reference and still draw with it.
    HResult GraphicsDevice::SetTexture(std::uint32_t sampler, const std::shared_ptr<BaseTexture>& texture)
    {
        const int slot = SamplerSlot(sampler);
        if (slot < 0 || (texture && texture->GetDevice() != this))
            return kInvalidCall;
        if (m_state.textures[slot] != texture)
        {
            m_state.textures[slot] = texture;
            m_dirty.textures |= 1u << slot;
        }
        return kOk;
    }

    HResult GraphicsDevice::GetTexture(std::uint32_t sampler, std::shared_ptr<BaseTexture>& out) const
    {
        const int slot = SamplerSlot(sampler);
        if (slot < 0)
            return kInvalidCall;
        out = m_state.textures[slot];
        return kOk;
    }

    // The viewport must lie inside the current render target 0, so it has to be set after
    // SetRenderTarget.
    HResult GraphicsDevice::SetViewport(const Viewport& viewport)
    {
        const SurfaceDescription& d = m_state.renderTargets[0]->GetDescription();
        // The sums are taken in 64 bits: x = 4294967295 with width 2 would wrap to 1 in 32 bits
        // and pass. The depth range is tested in negated form so that NaN fails.
        if (viewport.width == 0 || viewport.height == 0 || std::uint64_t(viewport.x) + viewport.width > d.width ||
            std::uint64_t(viewport.y) + viewport.height > d.height || !(viewport.minZ >= 0.0f && viewport.maxZ <= 1.0f && viewport.minZ <= viewport.maxZ))
            return kInvalidCall;
        if (!(m_state.viewport == viewport))
        {
            m_state.viewport = viewport;
            m_dirty.viewport = true;
        }
        return kOk;
    }

    // Only inverted rectangles are refused. An empty one is accepted, as is one reaching past the
    // target; ClearArea cuts it to the viewport when it is used.
    HResult GraphicsDevice::SetScissorRect(const Rect& rect)
    {
        if (rect.right < rect.left || rect.bottom < rect.top)
            return kInvalidCall;
        if (!(m_state.scissor == rect))
        {
            m_state.scissor = rect;
            m_dirty.scissor = true;
        }
        return kOk;
    }

    // Stride and buffer length are compared with the vertex layout only in CheckDraw, since the
    // declaration may be set after the streams. A null buffer unbinds the stream.
    HResult GraphicsDevice::SetStreamSource(std::uint32_t stream, const std::shared_ptr<VertexBuffer>& buffer, std::uint32_t offset,
                                            std::uint32_t stride)
    {
        if (stream >= kStreamCount || (buffer && buffer->GetDevice() != this) || (buffer && offset > buffer->GetLength()))
            return kInvalidCall;
        DeviceState::Stream& s = m_state.streams[stream];
        if (s.buffer != buffer || s.offset != offset || s.stride != stride)
        {
            s = {buffer, offset, stride};
            m_dirty.vertexInput = true;
        }
        return kOk;
    }

    HResult GraphicsDevice::SetIndices(const std::shared_ptr<IndexBuffer>& indices)
    {
        if (indices && indices->GetDevice() != this)
            return kInvalidCall;
        if (m_state.indices != indices)
        {
            m_state.indices = indices;
            m_dirty.indices = true;
        }
        return kOk;
    }

    // A declaration and a vertex format exclude each other, so setting one clears the other.
    // Passing null leaves neither, and draws are refused until one is set.
    HResult GraphicsDevice::SetVertexDeclaration(const std::shared_ptr<VertexDeclaration>& declaration)
    {
        if (declaration && declaration->GetDevice() != this)
            return kInvalidCall;
        if (m_state.declaration != declaration || m_state.fvf != 0)
        {
            m_state.declaration = declaration;
            m_state.fvf = 0;
            m_dirty.vertexInput = true;
        }
        return kOk;
    }

    // The reverse of SetVertexDeclaration: even a format of 0 removes the declaration. Formats
    // outside the supported bits, or without the transformed position, are reported as not
    // implemented and change nothing.
    HResult GraphicsDevice::SetFVF(std::uint32_t fvf)
    {
        // Pre-transformed vertices are the only ones drawn without a vertex shader here.
        if (fvf != 0 && (fvf & ~std::uint32_t(kFvfXyzRhw | kFvfDiffuse | kFvfTex1)) != 0)
            return kNotImplemented;
        if (fvf != 0 && (fvf & kFvfXyzRhw) == 0)
            return kNotImplemented;
        if (m_state.fvf != fvf || m_state.declaration)
        {
            m_state.fvf = fvf;
            m_state.declaration.reset();
            m_dirty.vertexInput = true;
        }
        return kOk;
    }

    // Null is allowed and limits drawing to pre-transformed vertices. The shaders flag set here is
    // what makes Submit check the pair again before the next draw.
    HResult GraphicsDevice::SetVertexShader(const std::shared_ptr<Shader>& shader)
    {
        if (shader && (shader->GetDevice() != this || shader->Stage() != ShaderStage::Vertex))
            return kInvalidCall;
        if (m_state.vertexShader != shader)
        {
            m_state.vertexShader = shader;
            m_dirty.shaders = true;
        }
        return kOk;
    }

    HResult GraphicsDevice::SetPixelShader(const std::shared_ptr<Shader>& shader)
    {
        if (shader && (shader->GetDevice() != this || shader->Stage() != ShaderStage::Pixel))
            return kInvalidCall;
        if (m_state.pixelShader != shader)
        {
            m_state.pixelShader = shader;
            m_dirty.shaders = true;
        }
        return kOk;
    }

    // Copies count registers of four floats, 16 bytes each, into consecutive entries of the
    // constant array.
    HResult GraphicsDevice::SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count)
    {
        // start is tested first, so the subtraction can't wrap, and comparing count with the
        // remainder avoids an overflow in start + count.
        if (data == nullptr || start >= kVertexConstantCount || count > kVertexConstantCount - start)
            return kInvalidCall;
        std::memcpy(m_state.vertexConstants[start].data(), data, std::size_t(count) * 16);
        // Only one range is kept, so it also covers untouched registers in between: writing 4
        // registers at 10 and 2 at 50 makes it span at least 10 up to, not including, 52.
        m_dirty.vertexConstantBegin = std::min(m_dirty.vertexConstantBegin, start);
        m_dirty.vertexConstantEnd = std::max(m_dirty.vertexConstantEnd, start + count);
        return kOk;
    }

    // Same rules as for vertex constants, with a separate array, limit and changed range.
    HResult GraphicsDevice::SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count)
    {
        if (data == nullptr || start >= kPixelConstantCount || count > kPixelConstantCount - start)
            return kInvalidCall;
        std::memcpy(m_state.pixelConstants[start].data(), data, std::size_t(count) * 16);
        m_dirty.pixelConstantBegin = std::min(m_dirty.pixelConstantBegin, start);
        m_dirty.pixelConstantEnd = std::max(m_dirty.pixelConstantEnd, start + count);
        return kOk;
    }

    // Answers from the device's own copy, so it returns the last values set, whether or not a draw
    // has used them yet.
    HResult GraphicsDevice::GetVertexShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const
    {
        if (data == nullptr || start >= kVertexConstantCount || count > kVertexConstantCount - start)
            return kInvalidCall;
        std::memcpy(data, m_state.vertexConstants[start].data(), std::size_t(count) * 16);
        return kOk;
    }

    HResult GraphicsDevice::GetPixelShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const
    {
        if (data == nullptr || start >= kPixelConstantCount || count > kPixelConstantCount - start)
            return kInvalidCall;
        std::memcpy(data, m_state.pixelConstants[start].data(), std::size_t(count) * 16);
        return kOk;
    }

    // Tells whether two shaders can be drawn together, first by comparing their declared varyings,
    // then by asking the backend. error may be null; otherwise it is overwritten on success as
    // well.
    HResult GraphicsDevice::CheckShaderPair(const Shader& vertex, const Shader& pixel, std::string* error)
    {
        std::string reason;
        HResult result = kOk;
        if (vertex.Stage() != ShaderStage::Vertex || pixel.Stage() != ShaderStage::Pixel)
        {
            reason = "a vertex and a pixel shader are needed";
            result = kInvalidCall;
        }
        else
            for (const ShaderCode::Varying& in : pixel.Code().varyings)
                for (const ShaderCode::Varying& out : vertex.Code().varyings)
                    if (in.slot == out.slot && in.components != out.components && result == kOk)
                    {
                        // Only the first mismatch is reported, such as a slot written with 2
                        // components and read with 4. A varying read but written nowhere finds no
                        // partner in these loops and is left to the backend.
                        reason = Format("varying %d is written with %u components and read with %u", in.slot, out.components, in.components);
                        result = kInvalidCall;
                    }
        if (result == kOk)
            result = BackendCheckShaderPair(vertex, pixel, reason);
        if (error)
            *error = reason;
        return result;
    }

    // Checks that a draw has all it needs and reads only inside the buffers bound, without
    // changing anything. It ignores m_lost, so a faulty draw is reported on a lost device too.
    HResult GraphicsDevice::CheckDraw(const DrawCommand& command) const
    {
        if (!m_inScene || command.primitiveCount == 0)
            return kInvalidCall;
        const std::uint64_t vertices = VertexCountOf(command.type, command.primitiveCount);
        if (vertices == 0)
            return kInvalidCall;
        const bool user = command.kind == DrawCommand::Kind::DrawUser || command.kind == DrawCommand::Kind::DrawIndexedUser;
        const bool indexed = command.kind == DrawCommand::Kind::DrawIndexed || command.kind == DrawCommand::Kind::DrawIndexedUser;
        // Vertex input: a declaration, or a pre-transformed format; without a vertex shader only
        // pre-transformed positions can be drawn.
        if (!m_state.declaration && m_state.fvf == 0)
            return kInvalidCall;
        // A declaration may also carry transformed positions, marked by the PositionT usage, so
        // both sources are looked at.
        if (!m_state.vertexShader)
        {
            bool transformed = (m_state.fvf & kFvfXyzRhw) != 0;
            if (m_state.declaration)
                for (const VertexElement& e : m_state.declaration->Elements())
                    transformed = transformed || e.usage == DeclUsage::PositionT;
            if (!transformed)
                return kNotImplemented;
        }
        // The depth surface must cover the render target.
        const SurfaceDescription& target = m_state.renderTargets[0]->GetDescription();
        // A larger depth surface is fine: 1024 by 1024 serves a 512 by 512 target, but not the
        // other way round.
        if (m_state.depthStencil)
        {
            const SurfaceDescription& depth = m_state.depthStencil->GetDescription();
            if (depth.width < target.width || depth.height < target.height)
                return kInvalidCall;
        }
        // Any locked level of any bound texture stops the draw, even if no shader samples that
        // slot.
        for (const auto& texture : m_state.textures)
            if (texture)
                for (std::uint32_t face = 0; face < texture->FaceCount(); ++face)
                    for (std::uint32_t level = 0; level < texture->GetLevelCount(); ++level)
                        if (texture->Image(face, level).locked)
                            return kInvalidCall;
        // Streams the declaration reads (stream 0 for a vertex format).
        std::uint32_t streams = 1;
        if (m_state.declaration)
        {
            // Builds a bit mask: elements in streams 0 and 2 give 5. Streams bound but not read by
            // the declaration are not checked.
            streams = 0;
            for (const VertexElement& e : m_state.declaration->Elements())
                streams |= 1u << e.stream;
        }
        // baseVertex may be negative as long as the sum isn't: -4 with a minIndex of 10 starts at
        // vertex 6. A negative sum would become a huge number in the cast, but the next check
        // returns before it is used.
        const std::uint64_t firstVertex = indexed ? std::uint64_t(std::int64_t(command.baseVertex) + command.minIndex) : command.startVertex;
        const std::uint64_t vertexReach = indexed ? command.vertexCount : vertices;
        // Refusing a vertexCount of 0 also keeps vertexReach - 1 below from wrapping.
        if (indexed && (command.vertexCount == 0 || std::int64_t(command.baseVertex) + std::int64_t(command.minIndex) < 0))
            return kInvalidCall;
        if (user)
        {
            if (command.userVertices == nullptr || command.userStride == 0)
                return kInvalidCall;
            // Caller-supplied vertices come as one array that stands in for stream 0, so the mask
            // must be exactly 1.
            if (streams != 1)
                return kInvalidCall;
            // Each vertex read must lie wholly inside the caller's stride.
            const std::uint32_t need = m_state.declaration ? m_state.declaration->StrideOf(0) : FvfStride(m_state.fvf);
            if (command.userStride < need)
                return kInvalidCall;
            if (indexed && (command.userIndices == nullptr ||
                            (command.userIndexFormat != PixelFormat::Index16 && command.userIndexFormat != PixelFormat::Index32)))
                return kInvalidCall;
            // The length of the caller's arrays isn't known to the device, so the caller must
            // supply as many vertices and indices as the draw reads.
            return kOk;
        }
        for (std::uint32_t stream = 0; stream < kStreamCount; ++stream)
        {
            if (!(streams & (1u << stream)))
                continue;
            const DeviceState::Stream& s = m_state.streams[stream];
            if (!s.buffer || s.stride == 0 || s.buffer->IsLocked())
                return kInvalidCall;
            const std::uint32_t need =
                std::max(1u, m_state.declaration ? m_state.declaration->StrideOf(std::uint16_t(stream)) : FvfStride(m_state.fvf));
            if (s.stride < need)
                return kInvalidCall;
            // The last vertex read must lie wholly inside the buffer.
            const std::uint64_t end = std::uint64_t(s.offset) + (firstVertex + vertexReach - 1) * s.stride + need;
            if (end > s.buffer->GetLength())
                return kInvalidCall;
        }
        if (indexed)
        {
            if (!m_state.indices || m_state.indices->IsLocked())
                return kInvalidCall;
            // Here vertices is the number of indices read: two listed triangles from index 6 end
            // at (6 + 6) * 2 = 24 bytes with 16-bit indices. The index values themselves are not
            // compared with minIndex and vertexCount.
            const std::uint64_t end = (std::uint64_t(command.startIndex) + vertices) * m_state.indices->IndexSize();
            if (end > m_state.indices->GetLength())
                return kInvalidCall;
        }
        return kOk;
    }

    // The one way to the backend for all four draw calls. Order matters: checks, lost device,
    // shader pair, statistics and log, then the draw, and only then is m_dirty cleared. A draw
    // that stops early keeps its changes for the next one.
    HResult GraphicsDevice::Submit(DrawCommand& command)
    {
        const HResult result = CheckDraw(command);
        if (result < 0)
            return result;
        if (m_lost)
            return kOk;
        // Checked only after a shader change, as the result can't differ otherwise. On failure the
        // flag stays set, so each further draw with the same pair is checked and refused again.
        if (m_dirty.shaders && m_state.vertexShader && m_state.pixelShader && CheckShaderPair(*m_state.vertexShader, *m_state.pixelShader) < 0)
            return kInvalidCall;
        // Refused and dropped draws are not counted.
        ++m_statistics.draws;
        m_statistics.stateChanges += m_dirty.Count();
        if (m_log)
        {
            std::string text = Format("draw %u type %u count %u start %u base %d min %u vertices %u index %u", unsigned(command.kind),
                                      unsigned(command.type), command.primitiveCount, command.startVertex, command.baseVertex,
                                      command.minIndex, command.vertexCount, command.startIndex);
            // The log lists only what changed since the last draw, so it has to be written while
            // m_dirty is still filled.
            for (std::uint32_t state = 0; state < kRenderStateCount; ++state)
                if (m_dirty.renderStates.test(state))
                    text += Format(" rs%u=%u", state, m_state.renderStates[state]);
            for (std::uint32_t slot = 0; slot < kSamplerSlotCount; ++slot)
            {
                if (m_dirty.textures & (1u << slot))
                {
                    const auto& t = m_state.textures[slot];
                    text += t ? Format(" tex%u=%ux%u/%u", slot, t->GetWidth(), t->GetHeight(), unsigned(t->GetFormat())) : Format(" tex%u=0", slot);
                }
                // The flag covers a whole slot, so all its states are written, changed or not.
                if (m_dirty.samplers & (1u << slot))
                    for (std::uint32_t state = 1; state < kSamplerStateCount; ++state)
                        text += Format(" s%u.%u=%u", slot, state, m_state.samplerStates[slot][state]);
            }
            if (m_dirty.vertexInput)
                text += Format(" fvf=%X decl=%d stride=%u", m_state.fvf, m_state.declaration ? 1 : 0,
                               command.userStride ? command.userStride : m_state.streams[0].stride);
            if (m_dirty.shaders)
                text += Format(" vs=%d ps=%d", m_state.vertexShader ? 1 : 0, m_state.pixelShader ? 1 : 0);
            if (m_dirty.targets)
            {
                const SurfaceDescription& d = m_state.renderTargets[0]->GetDescription();
                text += Format(" target=%ux%u/%u", d.width, d.height, unsigned(d.format));
            }
            if (m_dirty.viewport)
                text += Format(" viewport=%u,%u,%u,%u", m_state.viewport.x, m_state.viewport.y, m_state.viewport.width, m_state.viewport.height);
            if (m_dirty.scissor)
                text += Format(" scissor=%d,%d,%d,%d", m_state.scissor.left, m_state.scissor.top, m_state.scissor.right, m_state.scissor.bottom);
            Log(std::move(text));
        }
        // The backend has to take over every change marked in m_dirty now, because the next line
        // forgets them.
        BackendDraw(m_state, m_dirty, command);
        m_dirty = DirtyState{};
        return kOk;
    }

    HResult GraphicsDevice::DrawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount)
    {
        DrawCommand command;
        command.kind = DrawCommand::Kind::Draw;
        command.type = type;
        command.primitiveCount = primitiveCount;
        command.startVertex = startVertex;
        // The count is computed in 64 bits and capped to fit the field: 2000000000 listed
        // triangles need 6000000000 vertices. CheckDraw computes its own uncapped count for the
        // bounds test.
        command.vertexCount = std::uint32_t(std::min<std::uint64_t>(VertexCountOf(type, primitiveCount), 0xFFFFFFFFu));
        return Submit(command);
    }

    // The indices are promised to lie between minIndex and minIndex + vertexCount - 1, before
    // baseVertex is added. CheckDraw uses that promise for the vertex buffer bounds.
    HResult GraphicsDevice::DrawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex, std::uint32_t vertexCount,
                                                 std::uint32_t startIndex, std::uint32_t primitiveCount)
    {
        DrawCommand command;
        command.kind = DrawCommand::Kind::DrawIndexed;
        command.type = type;
        command.primitiveCount = primitiveCount;
        command.baseVertex = baseVertex;
        command.minIndex = minIndex;
        command.vertexCount = vertexCount;
        command.startIndex = startIndex;
        return Submit(command);
    }

    // Draws from the caller's memory instead of a bound buffer.
    HResult GraphicsDevice::DrawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices, std::uint32_t stride)
    {
        DrawCommand command;
        command.kind = DrawCommand::Kind::DrawUser;
        command.type = type;
        command.primitiveCount = primitiveCount;
        command.vertexCount = std::uint32_t(std::min<std::uint64_t>(VertexCountOf(type, primitiveCount), 0xFFFFFFFFu));
        command.userVertices = vertices;
        command.userStride = stride;
        const HResult result = Submit(command);
        // A successful draw leaves stream 0 unbound, as Direct3D 9 does, so the client must bind
        // its buffer again. It happens after Submit has cleared m_dirty, so the change is reported
        // to the next draw. A failed call keeps the binding.
        if (result >= 0)
            SetStreamSource(0, nullptr, 0, 0);
        return result;
    }

    HResult GraphicsDevice::DrawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                                   std::uint32_t primitiveCount, const void* indices, PixelFormat indexFormat,
                                                   const void* vertices, std::uint32_t stride)
    {
        DrawCommand command;
        command.kind = DrawCommand::Kind::DrawIndexedUser;
        command.type = type;
        command.primitiveCount = primitiveCount;
        command.minIndex = minIndex;
        command.vertexCount = vertexCount;
        command.userIndices = indices;
        command.userIndexFormat = indexFormat;
        command.userVertices = vertices;
        command.userStride = stride;
        const HResult result = Submit(command);
        if (result >= 0)
        {
            // The indexed form unbinds the index buffer as well as stream 0.
            SetStreamSource(0, nullptr, 0, 0);
            SetIndices(nullptr);
        }
        return result;
    }

    // Adds one entry, or nothing while no log is attached. Callers test m_log themselves before
    // building the text, which spares the formatting when nobody listens.
    void GraphicsDevice::Log(std::string text)
    {
        if (m_log)
            m_log->push_back({std::move(text)});
    }
}
