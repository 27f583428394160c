#pragma once
// Little-endian reading of a binary resource file held in memory. Every read checks the bytes
// left first and fails with a Resource::Exception that names the file and the offset, so that a
// truncated or lying file is refused before anything is read past its end.

#include "resource/exception.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace Renderer
{
    class ByteReader
    {
    public:
        ByteReader(const std::wstring& path, std::span<const std::uint8_t> bytes) : m_path(path), m_bytes(bytes) {}

        std::size_t Offset() const { return m_at; }
        std::size_t Remaining() const { return m_bytes.size() - m_at; }
        std::size_t Size() const { return m_bytes.size(); }

        // The error of this file at the current offset.
        ::Resource::Exception Fail(const wchar_t* what) const
        {
            return ::Resource::Exception(m_path) << what << L" (offset " << m_at << L")";
        }

        // Moves to an absolute offset within the file.
        void Seek(std::size_t offset)
        {
            if (offset > m_bytes.size())
                throw Fail(L"File is truncated");
            m_at = offset;
        }

        // The next n bytes, moving past them.
        std::span<const std::uint8_t> Take(std::uint64_t n)
        {
            if (n > Remaining())
                throw Fail(L"File is truncated");
            const auto out = m_bytes.subspan(m_at, std::size_t(n));
            m_at += std::size_t(n);
            return out;
        }

        std::uint8_t U8() { return Take(1)[0]; }
        std::uint16_t U16()
        {
            const auto p = Take(2);
            return std::uint16_t(p[0] | p[1] << 8);
        }
        std::uint32_t U32()
        {
            const auto p = Take(4);
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        }
        float F32()
        {
            const std::uint32_t bits = U32();
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
        // n 8-bit characters.
        std::string Narrow(std::size_t n)
        {
            const auto p = Take(n);
            return std::string(p.begin(), p.end());
        }

    private:
        const std::wstring& m_path;
        std::span<const std::uint8_t> m_bytes;
        std::size_t m_at = 0;
    };
}
