/*
 * Puts single pieces of draw state on the device: shader constants, render states, vertex and
 * index buffers, textures with their samplers. Constants and textures are found through the
 * current program, whose handle arrays are indexed by parameter id; without a program, a device or
 * a valid id their Apply does nothing. The buffer objects also record what they bound in the
 * DrawState. Less and Equal cast the other object unchecked, so both sides must have the same
 * concrete type.
 */
#include "renderer/graphics_object.h"

#include "renderer/render_system.h"

#include <bit>
#include <functional>

#include <cmath>
#include <cstring>
#include <tuple>

namespace Renderer
{
    namespace
    {
        // Runs set on the vertex table, then on the pixel table, each where the program has a
        // constant for the parameter.
        template <typename Set>
        void ForEachTable(const DrawState& state, std::uint32_t parameterId, Set set)
        {
            // The id is checked before it indexes the handle arrays below.
            const ProgramConstants* program = state.currentProgram;
            if (!program || !state.device || parameterId >= kParameterCount)
                return;
            // A zero handle means the table has no such constant. Both tables may have one, and
            // then both are written, since the vertex and pixel shaders keep separate constants.
            if (const Platform::ConstantHandle handle = program->vertexHandles[parameterId])
                set(program->vertexTable, handle);
            if (const Platform::ConstantHandle handle = program->pixelHandles[parameterId])
                set(program->pixelTable, handle);
        }
    }

    void MatrixObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        ForEachTable(state, parameterId, [&](const Platform::ConstantTable& table, Platform::ConstantHandle handle) {
            table.SetMatrix(*state.device, handle, value.data());
        });
    }

    // Writes 48 bytes and moves the cursor past them: elements 0, 4, 8, 12, then 1, 5, 9, 13, then
    // 2, 6, 10, 14. The fourth column is left out, so a reader has to take it as 0, 0, 0, 1, which
    // holds for affine matrices only.
    void MatrixObject::WriteData(std::uint8_t*& cursor) const
    {
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 4; ++row)
            {
                // Copied bytewise, so the cursor needs no float alignment.
                std::memcpy(cursor, &value[std::size_t(row * 4 + column)], 4);
                cursor += 4;
            }
    }

    void VectorObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        const float v[4] = {value[0], value[1], value[2], value[3]};
        ForEachTable(state, parameterId, [&](const Platform::ConstantTable& table, Platform::ConstantHandle handle) {
            table.SetVector(*state.device, handle, v);
        });
    }

    // Writes all four components, 16 bytes, and advances the cursor by as much.
    void VectorObject::WriteData(std::uint8_t*& cursor) const
    {
        std::memcpy(cursor, value.data(), 16);
        cursor += 16;
    }

    void FloatObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        ForEachTable(state, parameterId, [&](const Platform::ConstantTable& table, Platform::ConstantHandle handle) {
            table.SetFloat(*state.device, handle, value);
        });
    }

    bool FloatObject::Less(const GraphicsObject& other) const { return value < static_cast<const FloatObject&>(other).value; }

    // Values less than 0.0001 apart count as the same: 0.5 matches 0.50005 but not 0.5002. Less
    // compares exactly, so neither result can be derived from the other.
    bool FloatObject::Equal(const GraphicsObject& other) const
    {
        return std::fabs(value - static_cast<const FloatObject&>(other).value) < 0.0001f;
    }

    void BoolObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        ForEachTable(state, parameterId, [&](const Platform::ConstantTable& table, Platform::ConstantHandle handle) {
            table.SetBool(*state.device, handle, value);
        });
    }

    bool BoolObject::Less(const GraphicsObject& other) const { return value < static_cast<const BoolObject&>(other).value; }
    bool BoolObject::Equal(const GraphicsObject& other) const { return value == static_cast<const BoolObject&>(other).value; }

    void ColourObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        constexpr float kScale = 1.0f / 255.0f;
        // Unpacks alpha, red, green, blue from the top byte down into a red, green, blue, alpha
        // vector: 0xFF804000 becomes about (0.502, 0.251, 0, 1).
        const float v[4] = {float((value >> 16) & 0xFF) * kScale, float((value >> 8) & 0xFF) * kScale, float(value & 0xFF) * kScale,
                            float(value >> 24) * kScale};
        ForEachTable(state, parameterId, [&](const Platform::ConstantTable& table, Platform::ConstantHandle handle) {
            table.SetVector(*state.device, handle, v);
        });
    }

    // Unlike Apply, this writes the packed value as it is, 4 bytes in the machine's byte order.
    void ColourObject::WriteData(std::uint8_t*& cursor) const
    {
        std::memcpy(cursor, &value, 4);
        cursor += 4;
    }

    void RenderStateObject::Apply(DrawState& drawState, std::uint32_t) const
    {
        if (drawState.device)
            drawState.device->SetRenderState(state, value);
    }

    // The state number takes no part in either comparison, so they only make sense between objects
    // for the same render state.
    bool RenderStateObject::Less(const GraphicsObject& other) const { return value < static_cast<const RenderStateObject&>(other).value; }
    bool RenderStateObject::Equal(const GraphicsObject& other) const { return value == static_cast<const RenderStateObject&>(other).value; }

    void StreamSourceObject::Apply(DrawState& state, std::uint32_t) const
    {
        // The stride comes from the DrawState, not from this object, so it must be set for the
        // current vertex layout before this runs.
        if (state.device)
            state.device->SetStreamSource(0, buffer, 0, state.stride);
        // Stores the address of the member, not a copy: this object must outlive any use of
        // state.streamBuffer. It is recorded even without a device.
        state.streamBuffer = &buffer;
        state.vertexCount = vertexCount;
    }

    // Ordered by buffer address, so sorting brings users of one buffer together; vertexCount is
    // ignored.
    bool StreamSourceObject::Less(const GraphicsObject& other) const { return buffer < static_cast<const StreamSourceObject&>(other).buffer; }
    bool StreamSourceObject::Equal(const GraphicsObject& other) const { return buffer == static_cast<const StreamSourceObject&>(other).buffer; }

    void IndexBufferObject::Apply(DrawState& state, std::uint32_t) const
    {
        if (state.device)
            state.device->SetIndices(buffer);
        // SetIndices binds the buffer only; the range and the primitive type travel to the draw
        // through the DrawState.
        state.primitiveCount = primitiveCount;
        state.startIndex = startIndex;
        state.primitiveType = primitiveType;
    }

    // Compares the buffer first, then indexCount, then startIndex: within one buffer, 30 indices
    // from 60 come before 36 from 0. The primitive type and count take no part, here or in Equal.
    bool IndexBufferObject::Less(const GraphicsObject& other) const
    {
        const auto& o = static_cast<const IndexBufferObject&>(other);
        return std::tie(buffer, indexCount, startIndex) < std::tie(o.buffer, o.indexCount, o.startIndex);
    }

    bool IndexBufferObject::Equal(const GraphicsObject& other) const
    {
        const auto& o = static_cast<const IndexBufferObject&>(other);
        return buffer == o.buffer && indexCount == o.indexCount && startIndex == o.startIndex;
    }

    // Binds one texture to whichever stages of the current program sample it. The slot comes from
    // each constant table, so the same parameter can sit in different slots in the vertex and
    // pixel shaders.
    void ApplyTextureSampler(DrawState& state, std::uint32_t parameterId, const SamplerValues& sampler,
                             const std::shared_ptr<Platform::BaseTexture>& texture)
    {
        const ProgramConstants* program = state.currentProgram;
        if (!program || !state.device || parameterId >= kParameterCount)
            return;
        Platform::GraphicsDevice& device = *state.device;
        if (const Platform::ConstantHandle handle = program->vertexHandles[parameterId])
        {
            // Vertex samplers follow the pixel samplers' numbers; a table may count them either from
            // 0 or from the first vertex sampler already.
            const int index = program->vertexTable.GetSamplerIndex(handle);
            // A negative index means the table has no sampler for the handle; the pixel stage is
            // still tried.
            if (index >= 0)
            {
                const std::uint32_t slot = std::uint32_t(index) < Platform::kVertexSampler0 ? std::uint32_t(index) + Platform::kVertexSampler0
                                                                                              : std::uint32_t(index);
                device.SetTexture(slot, texture);
                // Vertex textures are read with point filtering and no sRGB decoding whatever the
                // sampler asks for; only its address modes are used.
                device.SetSamplerState(slot, Platform::kSampMipFilter, Platform::kFilterPoint);
                device.SetSamplerState(slot, Platform::kSampMagFilter, Platform::kFilterPoint);
                device.SetSamplerState(slot, Platform::kSampMinFilter, Platform::kFilterPoint);
                device.SetSamplerState(slot, Platform::kSampSrgbTexture, 0);
                device.SetSamplerState(slot, Platform::kSampAddressU, std::uint32_t(sampler.addressU));
                device.SetSamplerState(slot, Platform::kSampAddressV, std::uint32_t(sampler.addressV));
            }
        }
        if (const Platform::ConstantHandle handle = program->pixelHandles[parameterId])
        {
            const int index = program->pixelTable.GetSamplerIndex(handle);
            if (index < 0)
                return;
            const std::uint32_t slot = std::uint32_t(index);
            device.SetTexture(slot, texture);
            device.SetSamplerState(slot, Platform::kSampMipFilter, Platform::kFilterLinear);
            // Missing settings count as 0, which the tests below treat as anisotropy off.
            const std::int32_t anisotropy = state.settings ? state.settings->maxAnisotropy : 0;
            // Filter values other than 3 and 9 go to the device unchanged, for both directions.
            std::uint32_t magnify = std::uint32_t(sampler.filter), minify = std::uint32_t(sampler.filter);
            if (sampler.filter == 3)
            {
                // Filter 3 follows the user's setting: a maximum of 8 gives anisotropic
                // minification at 8, while 0 or 1 leaves both directions linear.
                magnify = Platform::kFilterLinear;
                minify = Platform::kFilterLinear;
                if (anisotropy > 1)
                {
                    device.SetSamplerState(slot, Platform::kSampMaxAnisotropy, std::uint32_t(anisotropy));
                    minify = Platform::kFilterAnisotropic;
                }
            }
            else if (sampler.filter == 9)
            {
                // Filter 9 minifies anisotropically whatever the setting, with a level of at least
                // 2: a setting of 0 gives 2, a setting of 16 gives 16.
                magnify = Platform::kFilterLinear;
                minify = Platform::kFilterAnisotropic;
                device.SetSamplerState(slot, Platform::kSampMaxAnisotropy, anisotropy > 1 ? std::uint32_t(anisotropy) : 2u);
            }
            device.SetSamplerState(slot, Platform::kSampMagFilter, magnify);
            device.SetSamplerState(slot, Platform::kSampMinFilter, minify);
            device.SetSamplerState(slot, Platform::kSampSrgbTexture, sampler.srgb);
            device.SetSamplerState(slot, Platform::kSampAddressU, std::uint32_t(sampler.addressU));
            device.SetSamplerState(slot, Platform::kSampAddressV, std::uint32_t(sampler.addressV));
            // The device takes this float state as raw bits in an integer, so a numeric conversion
            // would pass the wrong value. The negative bias picks mip levels half a step sharper.
            device.SetSamplerState(slot, Platform::kSampMipMapLodBias, std::bit_cast<std::uint32_t>(-0.5f));
        }
    }

    void TextureSamplerObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        // Without a texture nothing is touched, so the slot keeps what was bound before.
        if (!texture)
            return;
        // A cube texture takes precedence; the plain texture is used only when there is none.
        if (const auto& cube = texture->GetCubeTexture())
            ApplyTextureSampler(state, parameterId, sampler, cube);
        else
            ApplyTextureSampler(state, parameterId, sampler, texture->GetTexture());
    }

    bool TextureSamplerObject::Less(const GraphicsObject& other) const
    {
        // std::less gives a total order even for pointers to unrelated objects, which the built-in
        // operator does not promise. Sampler settings are not compared.
        return std::less<>()(texture.Get(), static_cast<const TextureSamplerObject&>(other).texture.Get());
    }

    bool TextureSamplerObject::Equal(const GraphicsObject& other) const
    {
        return texture.Get() == static_cast<const TextureSamplerObject&>(other).texture.Get();
    }

    // Unlike TextureSamplerObject, this has no null check: a null texture is handed on to
    // SetTexture for the slot.
    void RawTextureObject::Apply(DrawState& state, std::uint32_t parameterId) const { ApplyTextureSampler(state, parameterId, sampler, texture); }

    bool RawTextureObject::Less(const GraphicsObject& other) const { return texture < static_cast<const RawTextureObject&>(other).texture; }
    bool RawTextureObject::Equal(const GraphicsObject& other) const { return texture == static_cast<const RawTextureObject&>(other).texture; }

    // Only the vertex table is served; a pixel constant of the same id is not written. The array
    // is read through its pointer at this moment, so it must still exist and hold at least count
    // matrices.
    void MatrixArrayObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        const ProgramConstants* program = state.currentProgram;
        if (!program || !state.device || parameterId >= kParameterCount)
            return;
        if (const Platform::ConstantHandle handle = program->vertexHandles[parameterId])
            program->vertexTable.SetMatrixArray(*state.device, handle, matrices, count);
    }

    // Arrays are compared by address, not by content: equal matrices in two arrays differ, while
    // one array compares equal to itself even after its contents or the count change.
    bool MatrixArrayObject::Less(const GraphicsObject& other) const
    {
        return std::less<>()(matrices, static_cast<const MatrixArrayObject&>(other).matrices);
    }
    bool MatrixArrayObject::Equal(const GraphicsObject& other) const { return matrices == static_cast<const MatrixArrayObject&>(other).matrices; }

    // Follows the same rules as the matrix array: vertex table only, with the vectors read from
    // the caller's storage during the call.
    void VectorArrayObject::Apply(DrawState& state, std::uint32_t parameterId) const
    {
        const ProgramConstants* program = state.currentProgram;
        if (!program || !state.device || parameterId >= kParameterCount)
            return;
        if (const Platform::ConstantHandle handle = program->vertexHandles[parameterId])
            program->vertexTable.SetVectorArray(*state.device, handle, vectors, count);
    }

    bool VectorArrayObject::Less(const GraphicsObject& other) const
    {
        return std::less<>()(vectors, static_cast<const VectorArrayObject&>(other).vectors);
    }
    bool VectorArrayObject::Equal(const GraphicsObject& other) const { return vectors == static_cast<const VectorArrayObject&>(other).vectors; }
}
