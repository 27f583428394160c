#include "data/decode.h"

#include <algorithm>

#include "app/string_conversion.h"
#include "data/table.h"
#include "resource/exception.h"

namespace Data
{
    RowReference HandleResolver::Resolve(TableId target, std::uint32_t index)
    {
        for (const TableBaseHandle& table : tables_)
        {
            if (table->Id() == target)
            {
                if (index >= table->RowCount())
                    return {};
                return RowReference(table, table->RowAddress(index));
            }
        }
        return {};
    }

    void HandleResolver::ReleaseAll()
    {
        while (!tables_.empty())
            tables_.pop_back();
    }

    namespace Detail
    {
        namespace
        {
            // Decoded texts and lists may take at most this many bytes per byte of the file (plus a
            // fixed allowance): a file whose rows all point at one long text cannot make the table
            // grow without bound.
            constexpr std::size_t kExpansionPerByte = 16;
            constexpr std::size_t kExpansionAllowance = std::size_t{1} << 20;
        }

        DecodeContext::DecodeContext(std::wstring_view path, const RowLayout& layout,
                                     std::span<const std::uint8_t> bytes)
            : path_(path), layout_(layout)
        {
            if (bytes.size() < 4)
                throw Resource::Exception(std::wstring{path}) << L"Data file too small";
            rowCount_ = Utility::ReadLE32(bytes.data());
            const std::uint64_t rowBytes = static_cast<std::uint64_t>(rowCount_) * layout.rowSize;
            if (bytes.size() - 4 < rowBytes)
                throw Resource::Exception(std::wstring{path}) << L"Data file too small";
            rows_ = bytes.data() + 4;
            variable_ = rows_ + rowBytes;
            variableSize_ = bytes.size() - 4 - static_cast<std::size_t>(rowBytes);
            if (variableSize_ < kGuardSize ||
                !std::all_of(variable_, variable_ + kGuardSize, [](std::uint8_t b) { return b == kGuardByte; }))
                throw Resource::Exception(std::wstring{layout.rowTypeName})
                    << L"The format of a game data file cannot be read, is it out of date?";
            budget_ = bytes.size() * kExpansionPerByte + kExpansionAllowance;
        }

        void DecodeContext::Fail(std::wstring_view field, std::uint32_t offset, const std::wstring& what) const
        {
            throw Resource::Exception(std::wstring{path_})
                << layout_.rowTypeName << L" row " << row_ << L", field " << field << L" at offset " << offset
                << L": " << what;
        }

        std::wstring_view DecodeContext::ReadString(std::wstring_view field, std::uint32_t fieldOffset,
                                                    std::uint32_t varOffset)
        {
            if (varOffset >= variableSize_)
                Fail(field, fieldOffset, L"text offset " + std::to_wstring(varOffset) +
                                             L" is past the end of the data section");
            const std::uint8_t* begin = variable_ + varOffset;
            const std::size_t available = (variableSize_ - varOffset) / 2;
            std::size_t length = 0;
            bool surrogates = false;
            for (;; ++length)
            {
                if (length == available)
                    Fail(field, fieldOffset, L"text at offset " + std::to_wstring(varOffset) + L" has no terminator");
                const std::uint16_t unit = Utility::ReadLE16(begin + 2 * length);
                if (unit == 0)
                    break;
                if (unit >= 0xD800 && unit < 0xE000)
                    surrogates = true;
            }
            wchar_t* text = Allocate<wchar_t>(field, fieldOffset, length + 1);
            if (!surrogates)
            {
                for (std::size_t i = 0; i < length; ++i)
                    text[i] = static_cast<wchar_t>(Utility::ReadLE16(begin + 2 * i));
                text[length] = 0;
                return {text, length};
            }
            std::u16string units(length, u'\0');
            for (std::size_t i = 0; i < length; ++i)
                units[i] = static_cast<char16_t>(Utility::ReadLE16(begin + 2 * i));
            const std::wstring wide = Utility::FromUtf16(units);
            std::copy(wide.begin(), wide.end(), text);
            text[wide.size()] = 0;
            return {text, wide.size()};
        }

        const std::uint8_t* DecodeContext::ListBytes(std::wstring_view field, std::uint32_t fieldOffset,
                                                     std::uint32_t varOffset, std::uint32_t count, std::uint32_t width)
        {
            const std::uint64_t end = static_cast<std::uint64_t>(varOffset) + static_cast<std::uint64_t>(count) * width;
            if (end > variableSize_)
                Fail(field, fieldOffset, L"list of " + std::to_wstring(count) + L" elements at offset " +
                                             std::to_wstring(varOffset) + L" runs past the end of the data section");
            return variable_ + varOffset;
        }

        void DecodeContext::CheckListStart(std::wstring_view field, std::uint32_t fieldOffset, std::uint32_t varOffset)
        {
            if (varOffset >= variableSize_)
                Fail(field, fieldOffset, L"list offset " + std::to_wstring(varOffset) +
                                             L" is past the end of the data section");
        }

        DecodeContext::Pool& DecodeContext::FindPool(std::type_index type)
        {
            for (Pool& pool : pools_)
                if (pool.type == type)
                    return pool;
            return pools_.emplace_back(Pool{type});
        }

        void DecodeContext::Charge(std::wstring_view field, std::uint32_t fieldOffset, std::size_t bytes)
        {
            charged_ += bytes;
            if (charged_ > budget_)
                Fail(field, fieldOffset, L"the texts and lists of the table would take more than " +
                                             std::to_wstring(budget_) + L" bytes");
        }

        std::size_t DecodeContext::NextChunkSize(const Pool& pool) const
        {
            return std::max<std::size_t>(256, pool.capacity * 2);
        }
    }
}
