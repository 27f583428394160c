/*
 * Captures a frame into offscreen textures and composes it with bloom, shimmer, an optional colour
 * transform and a fade. LoadEffect comes first, then OnDeviceReset creates the targets that depend
 * on the back buffer's size, and OnDeviceLost drops them again. Within a frame the scene capture
 * is begun and ended, then the shimmer capture if there is one, and Compose reads the results.
 * With multisampling the captures copy from the current target instead of redirecting it. The two
 * readers parse settings from text, and ApplyEnvironment puts them into use.
 */
#include "renderer/post_processing.h"

#include "platform/window/window.h"
#include "renderer/call_wrappers.h"
#include "renderer/effect_file.h"
#include "renderer/texture_resource.h"
#include "resource/exception.h"
#include "utility/stream_readers.h"

namespace Renderer
{
    using namespace Platform;

    PostTransformTexture::PostTransformTexture(::Resource::DeviceResourceManager& manager, const std::wstring& path)
        : ::Resource::Resource(path, manager), m_manager(&manager)
    {
    }

    // The device callback that GetPostTransformTexture registers together with the object, which
    // is why the cast holds. Create loads the volume texture from the path, or nothing without a
    // device, and Destroy drops it while the object lives on.
    bool PostTransformTexture::Handle(::Resource::DeviceEvent event, ::Resource::Resource& resource, GraphicsDevice* device)
    {
        auto& self = static_cast<PostTransformTexture&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            if (device)
                self.m_texture = ::Resource::LoadVolumeTexture(*device, self.Path());
            return false;
        case ::Resource::DeviceEvent::Destroy: self.m_texture.reset(); return false;
        default: return false;
        }
    }

    // Reads three numbers between braces. They go into a local first, so out is untouched when
    // either brace is missing and this throws.
    void ReadPostProcessingSettings(std::wistream& stream, PostProcessingSettings& out)
    {
        if (!Utility::ReadExpectedToken(stream, L"{"))
        {
            ::Resource::Exception error;
            error << L"Expected { to open PostProcessingSettings";
            throw error;
        }
        PostProcessingSettings read;
        stream >> read.bloomWeightScale >> read.bloomDeviation >> read.brightPassThreshold;
        if (!Utility::ReadExpectedToken(stream, L"}"))
        {
            ::Resource::Exception error;
            error << L"Failed to read PostProcessingSettings";
            throw error;
        }
        out = read;
    }

    // A stream without the opening brace gives the default record instead of an error; once inside
    // the block, a missing piece throws. For { true "a b.dds" } enabled is set and the path is a
    // b.dds, its space kept.
    PostTransformSettings ReadPostTransformSettings(std::wistream& stream)
    {
        PostTransformSettings record;
        if (!Utility::ReadExpectedToken(stream, L"{"))
            return record;
        const auto fail = [] {
            ::Resource::Exception error;
            error << L"Failed to read PostTransform settings";
            return error;
        };
        // boolalpha makes the flag read as the word true or false; the caller's stream flags are
        // put back before the checks below can throw.
        const std::ios_base::fmtflags flags = stream.flags();
        stream >> std::boolalpha >> record.enabled;
        stream.flags(flags);
        wchar_t quote = 0;
        if (!(stream >> quote) || quote != L'"')
            throw fail();
        std::wstring path;
        for (;;)
        {
            const std::wistream::int_type c = stream.get();
            if (c == std::wistream::traits_type::eof())
                throw fail();
            if (c == L'"')
                break;
            path.push_back(wchar_t(c));
        }
        if (stream.eof() || stream.fail())
            throw fail();
        if (!Utility::ReadExpectedToken(stream, L"}"))
            throw fail();
        // Loaded even when enabled is false; ApplyEnvironment decides whether it is used.
        if (!path.empty())
            record.texture = GetPostTransformTexture(path);
        return record;
    }

    ::Resource::Handle<PostTransformTexture> GetPostTransformTexture(const std::wstring& path)
    {
        ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager();
        if (::Resource::Resource* found = manager.Find(path))
        {
            ::Resource::Handle<::Resource::Resource> held(found);
            if (auto* typed = dynamic_cast<PostTransformTexture*>(found))
                return ::Resource::Handle<PostTransformTexture>(typed);
            ::Resource::Exception error(path);
            error << L"Resource is already loaded as another type";
            throw error;
        }
        // Owned by the unique_ptr until Add has returned, so a failing load frees the object;
        // release then leaves it to the handle's count.
        auto created = std::make_unique<PostTransformTexture>(manager, path);
        // Adding reports a failing load through the error-report hook before passing it on.
        manager.Add(*created, &PostTransformTexture::Handle);
        return ::Resource::Handle<PostTransformTexture>(created.release());
    }

    PostProcessing::PostProcessing() = default;
    PostProcessing::~PostProcessing() = default;

    HResult PostProcessing::LoadEffect(GraphicsDevice& device)
    {
        // Dropped first, so after a failed load OnDeviceReset finds no effect and does nothing.
        m_effect.reset();
        std::unique_ptr<Effect> effect;
        HResult result = LoadEffectFile(L"Shaders/PostProcessing.fx", device, nullptr, effect);
        if (result < 0)
        {
            ShowMessageBox("", "Failed to load Shaders/PostProcessing.fx");
            return result;
        }
        // The order is shared with the Handles indices: the nine parameters fill slots 0 to 8 of
        // m_handles and the three techniques 9 to 11. A name added here needs its index at the
        // same place.
        static const char* const kParameters[] = {"source_texture",        "bloom_texture", "shimmer_texture",       "shimmer_enable",
                                                  "downsample_offsets",    "bright_pass_threshold", "fade_amount", "post_transform_enable",
                                                  "post_transform_texture"};
        static const char* const kTechniques[] = {"BrightPassTechnique", "PostProcessTechnique", "PostProcessWithFade"};
        std::size_t k = 0;
        for (const char* name : kParameters)
            m_handles[k++] = effect->GetParameterByName(name);
        for (const char* name : kTechniques)
            m_handles[k++] = effect->GetTechniqueByName(name);
        // A zero handle means the shader lacks that name. The effect is still local at this point,
        // so it is released and m_effect stays empty.
        for (const EffectHandle h : m_handles)
            if (h == 0)
                return kFail;
        m_effect = std::move(effect);
        return bloomBlur.Load(device);
    }

    void PostProcessing::ReleaseEffects()
    {
        // First, because it uses the effect to unbind the targets.
        OnDeviceLost();
        m_effect.reset();
        bloomBlur.Release();
    }

    std::array<std::array<float, 4>, 8> PostProcessing::DownsampleOffsets(std::int32_t w, std::int32_t h)
    {
        // Fills eight vectors, four values of i by two of j, each holding two xy offsets in
        // texture units. The first, for i and j both -2, is (-1.5/w, -1.5/h, -0.5/w, -0.5/h).
        std::array<std::array<float, 4>, 8> vectors{};
        std::size_t n = 0;
        for (int i = -2; i <= 1; ++i)
            for (const int j : {-2, 0})
                vectors[n++] = {(float(j) + 0.5f) / float(w), (float(i) + 0.5f) / float(h), (float(j) + 1.5f) / float(w), (float(i) + 1.5f) / float(h)};
        return vectors;
    }

    HResult PostProcessing::OnDeviceReset(GraphicsDevice& device, const SurfaceDescription& back)
    {
        if (!m_effect)
            return kOk;
        const std::uint32_t w = back.width, h = back.height;
        HResult result;
        // The first failure ends the chain and its code is returned before any surface or size is
        // set. Sizes divide as integers: a width of 1366 gives a bloom width of 341.
        if ((result = device.CreateTexture(w, h, 1, kUsageRenderTarget, back.format, Pool::Default, m_sceneTexture)) < 0 ||
            (result = device.CreateTexture(w / 4, h / 4, 1, kUsageRenderTarget, back.format, Pool::Default, m_bloomTexture)) < 0 ||
            (result = device.CreateTexture(w, h, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, m_shimmerTexture)) < 0)
            return result;
        m_sceneSurface = GetSurfaceLevel(*m_sceneTexture);
        m_bloomSurface = GetSurfaceLevel(*m_bloomTexture);
        m_shimmerSurface = GetSurfaceLevel(*m_shimmerTexture);
        m_width = std::int32_t(w);
        m_height = std::int32_t(h);
        m_bloomWidth = std::int32_t(w / 4);
        m_bloomHeight = std::int32_t(h / 4);
        m_effect->OnResetDevice();
        const auto offsets = DownsampleOffsets(m_bloomWidth, m_bloomHeight);
        float packed[8][4];
        for (std::size_t i = 0; i < 8; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                packed[i][c] = offsets[i][c];
        m_effect->SetVectorArray(m_handles[kDownsampleOffsets], packed, 8);
        return bloomBlur.Reset(m_bloomWidth, m_bloomHeight, device, PixelFormat::A8R8G8B8);
    }

    void PostProcessing::OnDeviceLost()
    {
        // Targets in the default pool must be released before the device can be reset, so each
        // surface and texture reference is dropped here, the saved target's included.
        bloomBlur.Lost();
        m_sceneSurface.reset();
        m_bloomSurface.reset();
        m_shimmerSurface.reset();
        m_sceneTexture.reset();
        m_bloomTexture.reset();
        m_shimmerTexture.reset();
        m_savedTarget.reset();
        if (m_effect)
        {
            // The effect must not keep the released targets bound.
            for (const Handles h : {kSourceTexture, kBloomTexture, kShimmerTexture})
                m_effect->SetTexture(m_handles[h], nullptr);
            m_effect->OnLostDevice();
        }
    }

    void PostProcessing::BeginSceneCapture(GraphicsDevice& device)
    {
        // When multisampled the scene is drawn straight into the current target and copied at the
        // end, so nothing is redirected or cleared here.
        if (Multisampled())
            return;
        // Shared with the shimmer capture, so the two captures must follow each other and not
        // nest.
        m_savedTarget = GetRenderTarget(device);
        device.SetRenderTarget(0, m_sceneSurface);
        device.Clear(kClearTarget | kClearZBuffer | kClearStencil, sceneClearColour, 1.0f, 0);
    }

    void PostProcessing::EndSceneCapture(GraphicsDevice& device)
    {
        if (Multisampled())
        {
            device.StretchRect(GetRenderTarget(device), nullptr, m_sceneSurface, nullptr, TextureFilterType::None);
            return;
        }
        device.SetRenderTarget(0, m_savedTarget);
        m_savedTarget.reset();
        device.SetTexture(0, nullptr);
    }

    void PostProcessing::BeginShimmerCapture(GraphicsDevice& device)
    {
        if (!Multisampled())
        {
            m_savedTarget = GetRenderTarget(device);
            device.SetRenderTarget(0, m_shimmerSurface);
        }
        // Colour only, so the depth values already written remain. When multisampled this clears
        // the frame's own target, so EndSceneCapture must have copied the scene already.
        device.Clear(kClearTarget, 0, 1.0f, 0);
    }

    void PostProcessing::EndShimmerCapture(GraphicsDevice& device)
    {
        if (Multisampled())
            device.StretchRect(GetRenderTarget(device), nullptr, m_shimmerSurface, nullptr, TextureFilterType::None);
        else
        {
            device.SetRenderTarget(0, m_savedTarget);
            m_savedTarget.reset();
        }
        // Read and cleared by Compose, so shimmer is applied only in a frame that captured it.
        m_shimmerCaptured = true;
    }

    void PostProcessing::StartFade(float duration, bool in)
    {
        fadeDuration = duration;
        fadeElapsed = 0.0f;
        fadeIn = in;
    }

    void PostProcessing::AdvanceFade(float elapsed)
    {
        // A duration of 0 means no fade is running; reaching the end returns to that state, after
        // which FadeAmount gives 0.
        if (fadeDuration > 0.0f)
        {
            fadeElapsed += elapsed;
            if (fadeElapsed >= fadeDuration)
                fadeDuration = 0.0f;
        }
    }

    float PostProcessing::FadeAmount() const
    {
        // Also keeps the division below from a zero duration. With duration 2 and 0.5 elapsed, a
        // fade in gives 0.25 and a fade out 0.75.
        if (fadeDuration == 0.0f)
            return 0.0f;
        return fadeIn ? fadeElapsed / fadeDuration : 1.0f - fadeElapsed / fadeDuration;
    }

    void PostProcessing::ApplyEnvironment(const PostProcessingSettings& settings, const PostTransformSettings& transform)
    {
        bloomBlur.weightScale = settings.bloomWeightScale;
        bloomBlur.deviation = settings.bloomDeviation;
        brightPassThreshold = settings.brightPassThreshold;
        if (transform.enabled)
            postTransform = transform.texture;
        else
            postTransform.Reset();
    }

    HResult PostProcessing::Compose(GraphicsDevice& device)
    {
        if (!Ready())
            return kInvalidCall;
        device.SetRenderState(kRsCullMode, kCullCounterClockwise);
        device.SetRenderState(kRsSrgbWriteEnable, 1);
        device.SetFVF(kScreenQuadFvf);
        // Only the two depth states are saved here and put back at the end; the other states set
        // in this method are not restored by it.
        std::uint32_t zWrite = 0, zEnable = 0;
        device.GetRenderState(kRsZWriteEnable, zWrite);
        device.GetRenderState(kRsZEnable, zEnable);
        device.SetRenderState(kRsZWriteEnable, 0);
        device.SetRenderState(kRsZEnable, 0);
        device.SetRenderState(kRsAlphaBlendEnable, 0);
        device.SetRenderState(kRsAlphaTestEnable, 0);
        // The scene and the bloom were written with sRGB encoding and are read back to linear; the
        // shimmer capture was written raw, and the post transform's table holds linear colours.
        for (const auto& [sampler, decode] : {std::pair{0u, 1u}, {1u, 1u}, {2u, 0u}, {3u, 0u}})
            device.SetSamplerState(sampler, kSampSrgbTexture, decode);
        const std::shared_ptr<Surface> target = GetRenderTarget(device);

        // Bright pass into the quarter-size bloom texture.
        device.SetRenderTarget(0, m_bloomSurface);
        m_effect->SetTexture(m_handles[kSourceTexture], m_sceneTexture);
        m_effect->SetFloat(m_handles[kBrightPassThreshold], brightPassThreshold);
        m_effect->SetTechnique(m_handles[kBrightPassTechnique]);
        HResult result = DrawScreenQuad(device, *m_effect, std::uint32_t(m_bloomWidth), std::uint32_t(m_bloomHeight));
        // The bloom texture has to stop being the target before the blur reads it.
        device.SetRenderTarget(0, target);

        // The blur and the composite each run only if the step before succeeded, but the unbinding
        // and restoring at the end happen in either case.
        if (result >= 0)
            result = bloomBlur.Blur(device, m_bloomTexture);
        // Set again so that the composite does not depend on the state the blur leaves.
        device.SetRenderState(kRsSrgbWriteEnable, 1);

        // Composite into the target the frame had.
        if (result >= 0)
        {
            m_effect->SetTexture(m_handles[kSourceTexture], m_sceneTexture);
            m_effect->SetTexture(m_handles[kBloomTexture], m_bloomTexture);
            if (m_shimmerCaptured)
                m_effect->SetTexture(m_handles[kShimmerTexture], m_shimmerTexture);
            m_effect->SetBool(m_handles[kShimmerEnable], m_shimmerCaptured);
            // The handle can be set while its texture is not loaded, so both are tested.
            const bool transformed = postTransform && postTransform->GetTexture();
            m_effect->SetBool(m_handles[kPostTransformEnable], transformed);
            if (transformed)
                m_effect->SetTexture(m_handles[kPostTransformTexture], postTransform->GetTexture());
            if (!UsesFadeTechnique())
                m_effect->SetTechnique(m_handles[kPostProcessTechnique]);
            else
            {
                m_effect->SetFloat(m_handles[kFadeAmount], FadeAmount());
                m_effect->SetTechnique(m_handles[kPostProcessWithFade]);
            }
            result = DrawScreenQuad(device, *m_effect, std::uint32_t(m_width), std::uint32_t(m_height));
        }
        // Render targets must not stay bound as textures once the frame moves on.
        for (std::uint32_t s = 0; s < 4; ++s)
            device.SetTexture(s, nullptr);
        m_shimmerCaptured = false;
        device.SetRenderState(kRsZEnable, zEnable);
        device.SetRenderState(kRsZWriteEnable, zWrite);
        return result;
    }
}
