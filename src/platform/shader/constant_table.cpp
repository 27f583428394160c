/*
 * Looks up shader constants by name and turns values given by the caller into writes to the float4
 * registers of the shader's stage. The setters resolve a handle with Find, check the kind, convert
 * the value to the bits that kind needs, and pass it on to WriteScalars for scalars and vectors or
 * to WriteMatrix for matrices. Both read a register back from the device before filling it in
 * part, so constants packed beside the target survive. The table itself is not changed by a set;
 * the values live in the device alone.
 */
#include "platform/shader/constant_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Platform
{
    // A column-major matrix of 4 rows and 3 columns takes 3 registers, a row-major one 4. A
    // constant with one row counts as a vector and takes one register, whatever columnMajor says.
    std::uint32_t ShaderConstant::RegisterCount() const
    {
        if (kind == ConstantKind::Sampler)
            return 0;
        if (rows > 1)
            return columnMajor ? columns : rows;
        return 1;
    }

    ConstantHandle ConstantTable::GetConstantByName(const std::string& name) const
    {
        for (std::size_t i = 0; i < m_constants.size(); ++i)
            if (m_constants[i].name == name)
                return ConstantHandle(i + 1);
        return 0;
    }

    // Valid handles run from 1 to the number of constants; others give null. The pointer refers
    // into the table's own vector, so it must not outlive the table.
    const ShaderConstant* ConstantTable::Find(ConstantHandle handle) const
    {
        return handle == 0 || handle > m_constants.size() ? nullptr : &m_constants[handle - 1];
    }

    int ConstantTable::GetSamplerIndex(ConstantHandle handle) const
    {
        const ShaderConstant* constant = Find(handle);
        return constant && constant->kind == ConstantKind::Sampler ? int(constant->samplerIndex) : -1;
    }

    namespace
    {
        HResult ReadRegister(GraphicsDevice& device, ShaderStage stage, std::uint32_t index, float* out)
        {
            return stage == ShaderStage::Vertex ? device.GetVertexShaderConstantF(index, out, 1) : device.GetPixelShaderConstantF(index, out, 1);
        }
        HResult ReadRegister(GraphicsDevice& device, ShaderStage stage, std::uint32_t index, std::array<float, 4>& out)
        {
            return ReadRegister(device, stage, index, out.data());
        }
        HResult WriteRegisters(GraphicsDevice& device, ShaderStage stage, std::uint32_t index, const float* values, std::uint32_t count)
        {
            return stage == ShaderStage::Vertex ? device.SetVertexShaderConstantF(index, values, count)
                                                : device.SetPixelShaderConstantF(index, values, count);
        }
        // Copies the bit pattern rather than converting the number: 1.0f gives 0x3F800000, where a
        // cast would give 1.
        std::uint32_t Bits(float value)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
            return bits;
        }
    }

    HResult ConstantTable::WriteScalars(GraphicsDevice& device, const ShaderConstant& constant, std::uint32_t element, const std::uint32_t* bits,
                                        std::uint32_t count) const
    {
        // The components of one element, a register at a time. A register the components fill
        // wholly is written as it is; one they fill in part is read first, so that neighbours
        // packed into it keep their values.
        std::uint32_t offset = constant.byteOffset + element * constant.elementStride;
        // With offset 24 and count 4, the first round has index 1, first 2, n 2 and fills z and w
        // of register 1; offset becomes 32 and the second round fills x and y of register 2.
        // Offsets have to be multiples of 4 for this to hold. When a later register fails, the
        // earlier ones stay written.
        for (std::uint32_t i = 0; i < count;)
        {
            const std::uint32_t index = offset / 16;
            const std::uint32_t first = (offset % 16) / 4;
            const std::uint32_t n = std::min(count - i, 4 - first);
            std::array<float, 4> value{};
            if (n < 4 && ReadRegister(device, m_stage, index, value) < 0)
                return kInvalidCall;
            // The bits are copied unconverted, so integer and bool patterns pass through the float
            // array as they are.
            std::memcpy(&value[first], &bits[i], std::size_t(n) * 4);
            const HResult result = WriteRegisters(device, m_stage, index, value.data(), 1);
            if (result < 0)
                return result;
            i += n;
            offset += n * 4;
        }
        return kOk;
    }

    HResult ConstantTable::WriteMatrix(GraphicsDevice& device, const ShaderConstant& constant, std::uint32_t element, const float* m) const
    {
        // The matrix is taken to start on a register boundary: byteOffset 32 with a stride of 64
        // puts element 1 at 96 / 16 = register 6.
        const std::uint32_t base = (constant.byteOffset + element * constant.elementStride) / 16;
        const std::uint32_t registers = constant.RegisterCount();
        // The components used in each register: a column holds one per row, a row one per column.
        const std::uint32_t width = constant.columnMajor ? constant.rows : constant.columns;
        // These limits keep the loops below inside the 16 floats of values.
        if (registers == 0 || registers > 4 || width > 4)
            return kInvalidCall;
        // All registers of the matrix in one write; registers it fills only in part are read first
        // so that what lies beyond its width keeps its value.
        std::array<float, 16> values{};
        if (width < 4)
            for (std::uint32_t r = 0; r < registers; ++r)
                if (ReadRegister(device, m_stage, base + r, values.data() + r * 4) < 0)
                    return kInvalidCall;
        // The source has four floats per row, whatever size the constant declares. For a
        // column-major matrix register 0 therefore gets m[0], m[4], m[8] and so on, which is the
        // first column.
        for (std::uint32_t r = 0; r < registers; ++r)
            for (std::uint32_t i = 0; i < width; ++i)
                values[r * 4 + i] = constant.columnMajor ? m[i * 4 + r] : m[r * 4 + i];
        return WriteRegisters(device, m_stage, base, values.data(), registers);
    }

    HResult ConstantTable::SetFloat(GraphicsDevice& device, ConstantHandle handle, float value) const
    {
        return SetFloatArray(device, handle, &value, 1);
    }

    // Setting 5 writes the bits of 5.0f to a Float, 1 to a Bool and 5 to an Int. Only the first
    // component of the first element is written.
    HResult ConstantTable::SetInt(GraphicsDevice& device, ConstantHandle handle, std::int32_t value) const
    {
        const ShaderConstant* c = Find(handle);
        if (!c || c->kind == ConstantKind::Sampler)
            return kInvalidCall;
        // Each kind keeps the value in the form the shader reads.
        const std::uint32_t bits = c->kind == ConstantKind::Float ? Bits(float(value)) : c->kind == ConstantKind::Bool ? std::uint32_t(value != 0) : std::uint32_t(value);
        return WriteScalars(device, *c, 0, &bits, 1);
    }

    HResult ConstantTable::SetBool(GraphicsDevice& device, ConstantHandle handle, bool value) const
    {
        const ShaderConstant* c = Find(handle);
        if (!c || c->kind == ConstantKind::Sampler)
            return kInvalidCall;
        const std::uint32_t bits = c->kind == ConstantKind::Float ? Bits(value ? 1.0f : 0.0f) : std::uint32_t(value);
        return WriteScalars(device, *c, 0, &bits, 1);
    }

    HResult ConstantTable::SetVector(GraphicsDevice& device, ConstantHandle handle, const float (&value)[4]) const
    {
        return SetVectorArray(device, handle, &value, 1);
    }

    HResult ConstantTable::SetFloatArray(GraphicsDevice& device, ConstantHandle handle, const float* values, std::uint32_t count) const
    {
        const ShaderConstant* c = Find(handle);
        if (!c || c->kind == ConstantKind::Sampler || values == nullptr)
            return kInvalidCall;
        if (c->rows > 1)
        {
            // Whole matrices in row order.
            std::uint32_t element = 0;
            // Only complete groups of 16 floats are used: count 40 writes at most two matrices and
            // leaves the last 8 floats out, still returning kOk.
            for (; element < c->elements && (element + 1) * 16 <= count; ++element)
            {
                const HResult result = WriteMatrix(device, *c, element, values + element * 16);
                if (result < 0)
                    return result;
            }
            return kOk;
        }
        // Floats fill the components of one element after another.
        std::uint32_t used = 0;
        for (std::uint32_t element = 0; element < c->elements && used < count; ++element)
        {
            std::array<std::uint32_t, 4> bits{};
            // The last element may be filled in part. A float3 array given 5 values takes 3 in
            // element 0 and 2 in element 1, whose third component keeps its register value. Values
            // beyond the last element are ignored.
            const std::uint32_t n = std::min(c->columns, count - used);
            for (std::uint32_t i = 0; i < n; ++i)
                bits[i] = c->kind == ConstantKind::Float ? Bits(values[used + i])
                          : c->kind == ConstantKind::Bool ? std::uint32_t(values[used + i] != 0.0f)
                                                          : std::uint32_t(std::int32_t(values[used + i]));
            const HResult result = WriteScalars(device, *c, element, bits.data(), n);
            if (result < 0)
                return result;
            used += n;
        }
        return kOk;
    }

    HResult ConstantTable::SetVectorArray(GraphicsDevice& device, ConstantHandle handle, const float (*values)[4], std::uint32_t count) const
    {
        const ShaderConstant* c = Find(handle);
        if (!c || c->kind == ConstantKind::Sampler || values == nullptr || c->rows > 1)
            return kInvalidCall;
        // Surplus vectors are ignored, and elements beyond count keep their values.
        for (std::uint32_t element = 0; element < std::min(count, c->elements); ++element)
        {
            std::array<std::uint32_t, 4> bits{};
            // Each vector gives only as many components as the constant has: a float2 takes the
            // first two of four. For an Int the fraction is cut off, so 2.9 becomes 2.
            for (std::uint32_t i = 0; i < c->columns; ++i)
                bits[i] = c->kind == ConstantKind::Float ? Bits(values[element][i])
                          : c->kind == ConstantKind::Bool ? std::uint32_t(values[element][i] != 0.0f)
                                                          : std::uint32_t(std::int32_t(values[element][i]));
            const HResult result = WriteScalars(device, *c, element, bits.data(), c->columns);
            if (result < 0)
                return result;
        }
        return kOk;
    }

    HResult ConstantTable::SetMatrix(GraphicsDevice& device, ConstantHandle handle, const float* matrix) const
    {
        return SetMatrixArray(device, handle, matrix, 1);
    }

    HResult ConstantTable::SetMatrixArray(GraphicsDevice& device, ConstantHandle handle, const float* matrices, std::uint32_t count) const
    {
        const ShaderConstant* c = Find(handle);
        // Unlike the scalar and vector setters, this one takes Float constants alone and converts
        // nothing for Int or Bool.
        if (!c || c->kind != ConstantKind::Float || matrices == nullptr)
            return kInvalidCall;
        if (c->rows == 1)
        {
            // A vector takes the matrix's first row, as the effect system does.
            std::array<std::uint32_t, 4> bits{};
            for (std::uint32_t i = 0; i < std::min(c->columns, 4u); ++i)
                bits[i] = Bits(matrices[i]);
            return WriteScalars(device, *c, 0, bits.data(), std::min(c->columns, 4u));
        }
        // Source matrices are 16 floats apart even when the constant is smaller, while WriteMatrix
        // steps the target by the constant's own stride.
        for (std::uint32_t element = 0; element < std::min(count, c->elements); ++element)
        {
            const HResult result = WriteMatrix(device, *c, element, matrices + element * 16);
            if (result < 0)
                return result;
        }
        return kOk;
    }
}
