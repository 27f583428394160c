#pragma once
// The constants of a compiled shader by name: where each lives in the float4 register file of its
// stage, and the samplers by register. Setting a constant writes the registers through the device
// in the layout the shader reads: a column-major matrix (the default) fills one register per
// column, a row-major one one register per row.

#include "platform/device/graphics_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
    enum class ConstantKind : std::uint8_t
    {
        Float,
        Int,
        Bool,
        Sampler,
    };

    struct ShaderConstant
    {
        std::string name;
        ConstantKind kind = ConstantKind::Float;
        std::uint32_t byteOffset = 0;   // in the register file: register = byteOffset / 16
        std::uint32_t rows = 1;         // 1 for scalars and vectors
        std::uint32_t columns = 1;      // components of a vector, columns of a matrix
        bool columnMajor = true;        // matrices only
        std::uint32_t elements = 1;     // array length; 1 for a single value
        std::uint32_t elementStride = 16;
        std::uint32_t samplerIndex = 0; // samplers only
        std::uint32_t Register() const { return byteOffset / 16; }
        // Registers of one element.
        std::uint32_t RegisterCount() const;
    };

    // A handle is 1 + the constant's index; 0 is no constant.
    using ConstantHandle = std::uint32_t;

    class ConstantTable
    {
    public:
        ConstantTable() = default;
        ConstantTable(ShaderStage stage, std::vector<ShaderConstant> constants) : m_stage(stage), m_constants(std::move(constants)) {}

        ShaderStage Stage() const { return m_stage; }
        const std::vector<ShaderConstant>& Constants() const { return m_constants; }
        ConstantHandle GetConstantByName(const std::string& name) const;
        const ShaderConstant* Find(ConstantHandle handle) const;
        // The sampler register of a sampler constant; -1 for anything else.
        int GetSamplerIndex(ConstantHandle handle) const;

        // Each fails with kInvalidCall for no constant or the wrong kind.
        HResult SetFloat(GraphicsDevice& device, ConstantHandle handle, float value) const;
        HResult SetInt(GraphicsDevice& device, ConstantHandle handle, std::int32_t value) const;
        HResult SetBool(GraphicsDevice& device, ConstantHandle handle, bool value) const;
        HResult SetVector(GraphicsDevice& device, ConstantHandle handle, const float (&value)[4]) const;
        HResult SetFloatArray(GraphicsDevice& device, ConstantHandle handle, const float* values, std::uint32_t count) const;
        HResult SetVectorArray(GraphicsDevice& device, ConstantHandle handle, const float (*values)[4], std::uint32_t count) const;
        // matrix is 16 floats, row after row (row vectors multiply from the left).
        HResult SetMatrix(GraphicsDevice& device, ConstantHandle handle, const float* matrix) const;
        HResult SetMatrixArray(GraphicsDevice& device, ConstantHandle handle, const float* matrices, std::uint32_t count) const;

    private:
        HResult WriteScalars(GraphicsDevice& device, const ShaderConstant& constant, std::uint32_t element, const std::uint32_t* bits,
                             std::uint32_t count) const;
        HResult WriteMatrix(GraphicsDevice& device, const ShaderConstant& constant, std::uint32_t element, const float* matrix) const;

        ShaderStage m_stage = ShaderStage::Vertex;
        std::vector<ShaderConstant> m_constants;
    };
}
