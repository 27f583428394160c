/*
 * Turns queued texture rectangles into screen-space triangles and draws them through the device.
 * Begin saves the device states and sets those that sprites need, Draw transforms each rectangle
 * at once and queues its four corners, Flush sorts the queue and sends it in runs of one texture,
 * and End flushes and restores. Draw, Flush and End are refused outside an open batch. A lost
 * device closes the batch and blocks Begin until OnResetDevice.
 */
#include "platform/device/sprite.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Platform
{
    namespace
    {
        constexpr SpriteMatrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

        // The states a batch sets; End writes the saved values back in this order.
        constexpr std::uint32_t kRenderStates[] = {kRsAlphaBlendEnable, kRsSrcBlend,     kRsDestBlend,         kRsBlendOp,
                                                   kRsSeparateAlphaBlendEnable, kRsAlphaTestEnable, kRsAlphaFunc, kRsAlphaRef,
                                                   kRsCullMode,         kRsZEnable,      kRsZWriteEnable,      kRsLighting,
                                                   kRsFogEnable,        kRsStencilEnable, kRsFillMode};
        // Only stage 0 and sampler 0 are used. These lists and kRenderStates must name every state
        // SetSpriteStates changes, or End would leave that state altered.
        constexpr std::uint32_t kStageStates[] = {kTssColourOp, kTssColourArg1, kTssColourArg2, kTssAlphaOp, kTssAlphaArg1, kTssAlphaArg2};
        constexpr std::uint32_t kSamplerStates[] = {kSampAddressU, kSampAddressV, kSampMagFilter, kSampMinFilter, kSampMipFilter};
        // Must describe Sprite::Vertex exactly: four position floats, one colour and one texture
        // coordinate pair, 16 + 4 + 8 = 28 bytes.
        constexpr std::uint32_t kSpriteFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

        // Remembers the first failure (a negative result) and ignores later ones, so a series of
        // calls can run to its end and still report what went wrong first.
        void Keep(HResult& first, HResult result)
        {
            if (first >= 0 && result < 0)
                first = result;
        }
    }

    // The device is held by reference and must outlive the sprite.
    Sprite::Sprite(GraphicsDevice& device) : m_device(device), m_transform(kIdentity) {}

    HResult Sprite::SetTransform(const SpriteMatrix& transform)
    {
        // Draw applies the transform when a quad is queued, so a change here affects later quads
        // only, not those already waiting.
        m_transform = transform;
        return kOk;
    }

    HResult Sprite::GetTransform(SpriteMatrix& out) const
    {
        out = m_transform;
        return kOk;
    }

    void Sprite::SaveState()
    {
        const DeviceState& state = m_device.State();
        // Emptied first, because the loops below append.
        m_saved = {};
        for (std::uint32_t rs : kRenderStates)
            m_saved.renderStates.push_back({rs, state.renderStates[rs]});
        for (std::uint32_t ts : kStageStates)
            m_saved.stageStates.push_back({ts, state.stageStates[0][ts]});
        for (std::uint32_t ss : kSamplerStates)
            m_saved.samplerStates.push_back({ss, state.samplerStates[0][ss]});
        // The texture, declaration and shaders are held by shared pointers, so they stay alive
        // during the batch even if everyone else lets go of them.
        m_saved.texture = state.textures[0];
        m_saved.declaration = state.declaration;
        m_saved.fvf = state.fvf;
        m_saved.vertexShader = state.vertexShader;
        m_saved.pixelShader = state.pixelShader;
        m_saved.valid = true;
    }

    void Sprite::RestoreState()
    {
        // Nothing was saved when Begin was given kSpriteDoNotSaveState; the device then keeps the
        // batch's states.
        if (!m_saved.valid)
            return;
        for (const auto& [rs, value] : m_saved.renderStates)
            m_device.SetRenderState(rs, value);
        for (const auto& [ts, value] : m_saved.stageStates)
            m_device.SetTextureStageState(0, ts, value);
        for (const auto& [ss, value] : m_saved.samplerStates)
            m_device.SetSamplerState(0, ss, value);
        m_device.SetTexture(0, m_saved.texture);
        m_device.SetVertexShader(m_saved.vertexShader);
        m_device.SetPixelShader(m_saved.pixelShader);
        // Flush sets an FVF, so the vertex format must be put back too: by the declaration if
        // there was one, otherwise by the FVF code.
        if (m_saved.declaration)
            m_device.SetVertexDeclaration(m_saved.declaration);
        else
            m_device.SetFVF(m_saved.fvf);
        // Lets go of the held objects and clears valid, so a second restore does nothing.
        m_saved = {};
    }

    // Tries every state even after a failure and returns the first one; Begin then rolls back.
    HResult Sprite::SetSpriteStates()
    {
        const bool blend = (m_flags & kSpriteAlphaBlend) != 0;
        HResult first = kOk;
        Keep(first, m_device.SetRenderState(kRsAlphaBlendEnable, blend ? 1 : 0));
        Keep(first, m_device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha));
        Keep(first, m_device.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha));
        Keep(first, m_device.SetRenderState(kRsBlendOp, kBlendOpAdd));
        Keep(first, m_device.SetRenderState(kRsSeparateAlphaBlendEnable, 0));
        // Fully transparent texels are dropped so that they do not touch depth or stencil either.
        Keep(first, m_device.SetRenderState(kRsAlphaTestEnable, blend ? 1 : 0));
        Keep(first, m_device.SetRenderState(kRsAlphaFunc, kCmpGreater));
        // Together with kCmpGreater this drops alpha 0 and keeps the rest. The alpha tested is
        // texel times tint, so a tint with alpha 0 drops the whole sprite.
        Keep(first, m_device.SetRenderState(kRsAlphaRef, 0));
        Keep(first, m_device.SetRenderState(kRsCullMode, kCullNone));
        Keep(first, m_device.SetRenderState(kRsZEnable, 0));
        Keep(first, m_device.SetRenderState(kRsZWriteEnable, 0));
        Keep(first, m_device.SetRenderState(kRsLighting, 0));
        Keep(first, m_device.SetRenderState(kRsFogEnable, 0));
        Keep(first, m_device.SetRenderState(kRsStencilEnable, 0));
        Keep(first, m_device.SetRenderState(kRsFillMode, 3));
        // Colour and alpha are both texel times vertex colour: a tint of 0xFFFFFFFF leaves the
        // texture as it is, and 0x80FFFFFF about halves its alpha.
        Keep(first, m_device.SetTextureStageState(0, kTssColourOp, kTopModulate));
        Keep(first, m_device.SetTextureStageState(0, kTssColourArg1, kTaTexture));
        Keep(first, m_device.SetTextureStageState(0, kTssColourArg2, kTaDiffuse));
        Keep(first, m_device.SetTextureStageState(0, kTssAlphaOp, kTopModulate));
        Keep(first, m_device.SetTextureStageState(0, kTssAlphaArg1, kTaTexture));
        Keep(first, m_device.SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse));
        // With wrapping, linear filtering at a sprite's border would mix in texels from the
        // opposite edge of the texture.
        Keep(first, m_device.SetSamplerState(0, kSampAddressU, kAddressClamp));
        Keep(first, m_device.SetSamplerState(0, kSampAddressV, kAddressClamp));
        Keep(first, m_device.SetSamplerState(0, kSampMagFilter, kFilterLinear));
        Keep(first, m_device.SetSamplerState(0, kSampMinFilter, kFilterLinear));
        Keep(first, m_device.SetSamplerState(0, kSampMipFilter, kFilterLinear));
        return first;
    }

    HResult Sprite::Begin(std::uint32_t flags)
    {
        // Batches do not nest: a second Begin would save the sprite's own states over the
        // caller's.
        if (m_begun || m_lost)
            return kInvalidCall;
        if (flags & (kSpriteObjectSpace | kSpriteBillboard))
            return kNotImplemented;
        // Set before SetSpriteStates, which reads the blend flag from it.
        m_flags = flags;
        m_queue.clear();
        if ((flags & kSpriteDoNotSaveState) == 0)
            SaveState();
        if ((flags & kSpriteDoNotModifyRenderState) == 0)
        {
            const HResult result = SetSpriteStates();
            if (result < 0)
            {
                // The batch never opened, so End will refuse to run; whatever was already changed
                // has to be undone here.
                RestoreState();
                return result;
            }
        }
        m_begun = true;
        return kOk;
    }

    HResult Sprite::Draw(const std::shared_ptr<Texture>& texture, const Rect* source, const SpriteVector* centre, const SpriteVector* position,
                         std::uint32_t colour)
    {
        // The texture must belong to this sprite's device.
        if (!m_begun || !texture || texture->GetDevice() != &m_device)
            return kInvalidCall;
        const Rect whole{0, 0, std::int32_t(texture->GetWidth()), std::int32_t(texture->GetHeight())};
        const Rect r = source ? *source : whole;
        if (r.right <= r.left || r.bottom <= r.top)
            return kOk;  // an empty rectangle covers nothing
        const SpriteVector c = centre ? *centre : SpriteVector{};
        const SpriteVector p = position ? *position : SpriteVector{};
        // In 64-bit so that no rectangle overflows; a float keeps what a screen can show.
        const float width = float(std::int64_t(r.right) - r.left), height = float(std::int64_t(r.bottom) - r.top);
        const float tw = float(texture->GetWidth()), th = float(texture->GetHeight());
        // Texture coordinates are fractions of the level: columns 16 to 48 of a 64-wide texture
        // give 0.25 and 0.75. The rectangle is not cut to the texture, so they may fall outside 0
        // to 1.
        const float u0 = float(r.left) / tw, u1 = float(r.right) / tw, v0 = float(r.top) / th, v1 = float(r.bottom) / th;

        Quad quad;
        quad.texture = texture;
        // The corner order is top-left, top-right, bottom-left, bottom-right; Flush relies on it
        // when it builds triangles.
        const float localX[4] = {0, width, 0, width}, localY[4] = {0, 0, height, height};
        const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        const SpriteMatrix& m = m_transform;
        for (int i = 0; i < 4; ++i)
        {
            // Moves the centre onto the position before the transform, so rotation and scale in
            // the matrix act about the screen origin. With centre (8, 8) and position (100, 50)
            // the top-left corner is (92, 42).
            const float x = p.x - c.x + localX[i], y = p.y - c.y + localY[i], z = p.z - c.z;
            float tx = x * m[0] + y * m[4] + z * m[8] + m[12];
            float ty = x * m[1] + y * m[5] + z * m[9] + m[13];
            float tz = x * m[2] + y * m[6] + z * m[10] + m[14];
            const float tw4 = x * m[3] + y * m[7] + z * m[11] + m[15];
            // Only a matrix with a perspective part gives a fourth component other than 1. Zero is
            // left undivided.
            if (tw4 != 0.0f && tw4 != 1.0f)
            {
                tx /= tw4;
                ty /= tw4;
                tz /= tw4;
            }
            // Pixel centres lie on whole coordinates: moving the corners half a pixel up and left
            // puts each texel's centre on a pixel's centre.
            // A depth that is not a number goes to the front: the depth sorts need an order.
            const float depth = tz >= 0.0f ? std::min(tz, 1.0f) : 0.0f;
            // The corners are already in screen space, hence the 1.0 for rhw. For a 64-wide sprite
            // at 0 the edges are -0.5 and 63.5, so pixel 0 samples u = 0.5 / 64, the middle of the
            // first texel.
            quad.corners[std::size_t(i)] = {tx - 0.5f, ty - 0.5f, depth, 1.0f, colour, us[i], vs[i]};
        }
        // Sorting uses the top-left corner's depth alone, even if a transform tilts the quad.
        quad.depth = quad.corners[0].z;
        m_queue.push_back(std::move(quad));
        return kOk;
    }

    HResult Sprite::Flush()
    {
        if (!m_begun)
            return kInvalidCall;
        if (m_queue.empty())
            return kOk;
        if (m_flags & kSpriteSortTexture)
        {
            // Runs of one texture, in the order the textures first appear, so the result is the same
            // on every run.
            std::unordered_map<const Texture*, std::size_t> rank;
            for (const Quad& quad : m_queue)
                rank.emplace(quad.texture.get(), rank.size());
            std::stable_sort(m_queue.begin(), m_queue.end(),
                             [&](const Quad& a, const Quad& b) { return rank[a.texture.get()] < rank[b.texture.get()]; });
        }
        // Runs after the texture sort and is stable, so depth decides and texture order survives
        // only among equal depths. If both depth flags are set, front to back wins.
        if (m_flags & kSpriteSortDepthFrontToBack)
            std::stable_sort(m_queue.begin(), m_queue.end(), [](const Quad& a, const Quad& b) { return a.depth < b.depth; });
        else if (m_flags & kSpriteSortDepthBackToFront)
            std::stable_sort(m_queue.begin(), m_queue.end(), [](const Quad& a, const Quad& b) { return a.depth > b.depth; });

        HResult first = kOk;
        // Set on each flush, even under kSpriteDoNotModifyRenderState, since the queued vertices
        // only make sense with this format and no shaders.
        Keep(first, m_device.SetVertexShader(nullptr));
        Keep(first, m_device.SetPixelShader(nullptr));
        Keep(first, m_device.SetFVF(kSpriteFvf));
        std::size_t begin = 0;
        while (begin < m_queue.size())
        {
            std::size_t end = begin + 1;
            // Only neighbours are joined: A, A, B makes two draws, while A, B, A makes three
            // unless sorted by texture.
            while (end < m_queue.size() && m_queue[end].texture == m_queue[begin].texture)
                ++end;
            m_vertices.clear();
            for (std::size_t i = begin; i < end; ++i)
            {
                const auto& q = m_queue[i].corners;
                // Two triangles, 0-1-2 and 2-1-3, sharing the diagonal from top-right to
                // bottom-left: six vertices per quad.
                m_vertices.insert(m_vertices.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
            }
            Keep(first, m_device.SetTexture(0, m_queue[begin].texture));
            Keep(first, m_device.DrawPrimitiveUP(PrimitiveType::TriangleList, std::uint32_t((end - begin) * 2), m_vertices.data(), sizeof(Vertex)));
            begin = end;
        }
        // Emptied even when a draw failed, so those quads are not tried again.
        m_queue.clear();
        return first;
    }

    HResult Sprite::End()
    {
        if (!m_begun)
            return kInvalidCall;
        // Flush refuses to run once m_begun is false, so it comes first. Its result is only
        // returned at the end: the batch closes and the states come back even if drawing failed.
        const HResult result = Flush();
        m_begun = false;
        RestoreState();
        return result;
    }

    HResult Sprite::OnLostDevice()
    {
        // The device's states are about to return to their defaults: nothing saved is worth putting back.
        m_queue.clear();
        // Also drops the references to the saved texture and shaders, so the sprite does not keep
        // them alive across the reset.
        m_saved = {};
        m_begun = false;
        m_lost = true;
        return kOk;
    }

    HResult Sprite::OnResetDevice()
    {
        // Only lifts the block on Begin. The interrupted batch does not resume, while the
        // transform is kept.
        m_lost = false;
        return kOk;
    }
}
