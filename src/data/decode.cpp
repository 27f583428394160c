#include "data/decode.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "resource/exception.h"

namespace Data
{
    TableBase* HandleResolver::FindTable(TableId target)
    {
        for (const TableBaseHandle& table : tables_)
            if (table->Id() == target)
                return table.Get();
        return nullptr;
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
            // Slots of the shared-text table (a power of 2).
            constexpr std::size_t kMaxSharedTexts = 4096;
            // The largest first block of texts and lists, or of row references.
            constexpr std::size_t kFirstBlockBytes = std::size_t{32} << 10;

            bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
            bool IsSurrogate(std::uint16_t unit) { return (unit & 0xF800) == 0xD800; }

            struct TextScan
            {
                std::size_t length; // units before the first 0 unit; `available` when there is none
                bool surrogates;    // among those units
            };

            // Looks for the terminator among the `available` units at `begin`, reading none past them.
            TextScan ScanText(const std::uint8_t* begin, std::size_t available)
            {
                std::size_t i = 0;
                bool surrogates = false;
#if defined(__SSE2__)
                // Eight units at a time while eight remain.
                const __m128i zero = _mm_setzero_si128();
                const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
                const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xD800));
                for (; available - i >= 8; i += 8)
                {
                    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 2 * i));
                    const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
                    const auto halves = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, surrogateMask), surrogateBits)));
                    if (zeros != 0)
                    {
                        const unsigned before = static_cast<unsigned>(std::countr_zero(zeros)); // bytes
                        surrogates = surrogates || (halves & ((1u << before) - 1)) != 0;
                        return {i + before / 2, surrogates};
                    }
                    surrogates = surrogates || halves != 0;
                }
#endif
                for (; i < available; ++i)
                {
                    const std::uint16_t unit = Utility::ReadLE16(begin + 2 * i);
                    if (unit == 0)
                        return {i, surrogates};
                    surrogates = surrogates || IsSurrogate(unit);
                }
                return {available, surrogates};
            }

            // UTF-16LE units without surrogates to characters. Whole blocks of eight are read
            // while `sourceBytes` (readable from `begin`) allows and written while `outRoom`
            // (characters writable at `out`) allows.
            void WidenUnits(const std::uint8_t* begin, std::size_t length, std::size_t sourceBytes, wchar_t* out,
                            std::size_t outRoom)
            {
                std::size_t i = 0;
#if defined(__SSE2__)
                static_assert(sizeof(wchar_t) == 4);
                const __m128i zero = _mm_setzero_si128();
                for (; i < length && sourceBytes - 2 * i >= 16 && outRoom - i >= 8; i += 8)
                {
                    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 2 * i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(units, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(units, zero));
                }
#endif
                for (; i < length; ++i)
                    out[i] = static_cast<wchar_t>(Utility::ReadLE16(begin + 2 * i));
            }
            // Scans and widens in one pass, eight units at a time, into `out` (room for `outRoom`
            // characters): the length of the text when its terminator is met among whole blocks
            // that fit both sides and no unit before it is a surrogate; else npos, and the caller
            // takes the two-pass way (what was written is free room and is overwritten later).
            std::size_t WidenShortText(const std::uint8_t* begin, std::size_t sourceBytes, wchar_t* out,
                                       std::size_t outRoom)
            {
#if defined(__SSE2__)
                static_assert(sizeof(wchar_t) == 4);
                const __m128i zero = _mm_setzero_si128();
                const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
                const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xD800));
                for (std::size_t i = 0; sourceBytes - 2 * i >= 16 && outRoom - i >= 8; i += 8)
                {
                    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 2 * i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(units, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(units, zero));
                    const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
                    const auto halves = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, surrogateMask), surrogateBits)));
                    if (zeros != 0)
                    {
                        const unsigned before = static_cast<unsigned>(std::countr_zero(zeros)); // bytes
                        if ((halves & ((1u << before) - 1)) != 0)
                            return std::string_view::npos;
                        return i + before / 2;
                    }
                    if (halves != 0)
                        return std::string_view::npos;
                }
#else
                (void)begin, (void)sourceBytes, (void)out, (void)outRoom;
#endif
                return std::string_view::npos;
            }

            bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

            // Converts `units` UTF-16LE units: pairs become one character; a lone surrogate stays as
            // it is. Writes at most `room` characters (when `out` is not null); gives the number of
            // characters the units make.
            std::size_t ConvertWithSurrogates(const std::uint8_t* begin, std::size_t units, wchar_t* out,
                                              std::size_t room)
            {
                std::size_t n = 0;
                for (std::size_t i = 0; i < units; ++i)
                {
                    const std::uint16_t unit = Utility::ReadLE16(begin + 2 * i);
                    char32_t character = unit;
                    if (IsHighSurrogate(unit) && i + 1 < units)
                    {
                        const std::uint16_t next = Utility::ReadLE16(begin + 2 * (i + 1));
                        if (IsLowSurrogate(next))
                        {
                            character = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                        (static_cast<char32_t>(next) - 0xDC00);
                            ++i;
                        }
                    }
                    if (out != nullptr && n < room)
                        out[n] = static_cast<wchar_t>(character);
                    ++n;
                }
                return n;
            }
        }

        TableStorage::TableStorage(TableStorage&& other) noexcept
            : blocks_(std::move(other.blocks_)),
              block_(std::exchange(other.block_, nullptr)),
              size_(std::exchange(other.size_, 0)),
              used_(std::exchange(other.used_, 0)),
              references_(std::move(other.references_)),
              referenceCapacity_(std::exchange(other.referenceCapacity_, 0)),
              nextReference_(std::exchange(other.nextReference_, nullptr)),
              referenceRoom_(std::exchange(other.referenceRoom_, 0))
        {
            other.blocks_.clear();
            other.references_.clear();
        }

        TableStorage& TableStorage::operator=(TableStorage&& other) noexcept
        {
            if (this != &other)
            {
                Destroy();
                blocks_ = std::move(other.blocks_);
                block_ = std::exchange(other.block_, nullptr);
                size_ = std::exchange(other.size_, 0);
                used_ = std::exchange(other.used_, 0);
                references_ = std::move(other.references_);
                referenceCapacity_ = std::exchange(other.referenceCapacity_, 0);
                nextReference_ = std::exchange(other.nextReference_, nullptr);
                referenceRoom_ = std::exchange(other.referenceRoom_, 0);
                other.blocks_.clear();
                other.references_.clear();
            }
            return *this;
        }

        TableStorage::~TableStorage() { Destroy(); }

        void TableStorage::Destroy()
        {
            // In order, as a table's lists are released.
            for (const ReferenceBlock& references : references_)
                std::destroy_n(references.first, references.count);
            references_.clear();
            referenceCapacity_ = 0;
            nextReference_ = nullptr;
            referenceRoom_ = 0;
            block_ = nullptr;
            size_ = 0;
            used_ = 0;
            blocks_.clear();
        }

        void TableStorage::NewBlock(std::size_t bytes, std::size_t blockSize)
        {
            // Each block at least twice the last, so that a table takes few of them.
            const std::size_t size = std::max({bytes, blockSize, 2 * size_});
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
            block_ = blocks_.back().get();
            size_ = size;
            used_ = 0;
        }

        void TableStorage::NewReferenceBlock(std::size_t count, std::size_t blockSize)
        {
            static_assert(alignof(RowReference) <= alignof(std::max_align_t));
            const std::size_t capacity = std::max({count, blockSize, 2 * referenceCapacity_});
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(capacity * sizeof(RowReference)));
            references_.push_back(ReferenceBlock{reinterpret_cast<RowReference*>(blocks_.back().get()), 0});
            referenceCapacity_ = capacity;
            nextReference_ = references_.back().first;
            referenceRoom_ = capacity;
        }

        DecodeContext::DecodeContext(std::wstring_view path, const RowLayout& layout,
                                     std::span<const std::uint8_t> bytes, std::size_t textFieldsPerRow)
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

            // Only as many as the file can hold, whatever its row count claims.
            const std::size_t texts = std::min<std::size_t>(std::size_t{rowCount_} * textFieldsPerRow, bytes.size() / 4);
            std::size_t slots = 16;
            while (slots < texts && slots < kMaxSharedTexts)
                slots *= 2;
            sharedTexts_.resize(slots);
            sharedMask_ = slots - 1;
            // Texts widen from 2 bytes a unit to 4 and other elements keep their size; a reference
            // element takes 8 bytes of the file. Blocks are held small enough for the allocator to
            // reuse them from table to table rather than map fresh pages for each.
            plainBlock_ = std::clamp<std::size_t>(2 * variableSize_, 256, kFirstBlockBytes);
            referenceBlock_ = std::clamp<std::size_t>(variableSize_ / 8, 16, kFirstBlockBytes / sizeof(RowReference));
        }

        void DecodeContext::CopyVariable(std::uint32_t fieldOffset)
        {
            Charge(fieldOffset, variableSize_);
            std::byte* copy = storage_.TakeBytes(variableSize_, 1, variableSize_);
            std::memcpy(copy, variable_, variableSize_);
            variableCopy_ = reinterpret_cast<const std::uint8_t*>(copy);
        }

        void DecodeContext::Fail(std::uint32_t fieldOffset, const std::wstring& what) const
        {
            std::wstring_view field;
            for (const FieldLayout& candidate : layout_.fields)
                if (candidate.offset == fieldOffset)
                    field = candidate.name;
            throw Resource::Exception(std::wstring{path_})
                << layout_.rowTypeName << L" row " << row_ << L", field " << field << L" at offset " << fieldOffset
                << L": " << what;
        }

        void DecodeContext::FailListEnd(std::uint32_t fieldOffset, std::uint32_t varOffset, std::uint32_t count) const
        {
            Fail(fieldOffset, L"list of " + std::to_wstring(count) + L" elements at offset " + std::to_wstring(varOffset) +
                                  L" runs past the end of the data section");
        }

        void DecodeContext::FailListStart(std::uint32_t fieldOffset, std::uint32_t varOffset) const
        {
            Fail(fieldOffset, L"list offset " + std::to_wstring(varOffset) + L" is past the end of the data section");
        }

        void DecodeContext::FailBudget(std::uint32_t fieldOffset) const
        {
            Fail(fieldOffset, L"the texts and lists of the table would take more than " + std::to_wstring(budget_) +
                                  L" bytes");
        }

        std::wstring_view DecodeContext::Text(std::uint32_t fieldOffset, std::uint32_t varOffset)
        {
            if (varOffset >= variableSize_)
                Fail(fieldOffset, L"text offset " + std::to_wstring(varOffset) + L" is past the end of the data section");
            SharedText* shared = SharedSlot(varOffset);
            if (shared != nullptr && shared->text != nullptr && shared->offset == varOffset)
            {
                // Charged for every field that reads it, as if each had its own copy: the bound on
                // the table's growth does not depend on how well texts are shared.
                Charge(fieldOffset, (std::size_t{shared->length} + 1) * sizeof(wchar_t));
                return {shared->text, shared->length};
            }
            const std::uint8_t* begin = variable_ + varOffset;
            const std::size_t sourceBytes = variableSize_ - varOffset;
            {
                std::size_t room = 0;
                auto* out = reinterpret_cast<wchar_t*>(storage_.FreeRoom(alignof(wchar_t), room));
                const std::size_t length = WidenShortText(begin, sourceBytes, out, room / sizeof(wchar_t));
                if (length != std::string_view::npos)
                {
                    // The text and its terminator lie inside the written blocks, so the take below
                    // places them where they already are.
                    Charge(fieldOffset, (length + 1) * sizeof(wchar_t));
                    auto* text = reinterpret_cast<wchar_t*>(
                        storage_.TakeBytes((length + 1) * sizeof(wchar_t), alignof(wchar_t), plainBlock_));
                    text[length] = 0;
                    if (shared != nullptr && length <= std::numeric_limits<std::uint32_t>::max())
                        *shared = SharedText{text, varOffset, static_cast<std::uint32_t>(length)};
                    return {text, length};
                }
            }
            const TextScan scan = ScanText(begin, sourceBytes / 2);
            if (scan.length == sourceBytes / 2)
                Fail(fieldOffset, L"text at offset " + std::to_wstring(varOffset) + L" has no terminator");
            const std::size_t units = scan.length;
            Charge(fieldOffset, (units + 1) * sizeof(wchar_t));
            const std::size_t length = scan.surrogates ? ConvertWithSurrogates(begin, units, nullptr, 0) : units;
            std::byte* bytes = storage_.TakeBytes((length + 1) * sizeof(wchar_t), alignof(wchar_t), plainBlock_);
            auto* text = reinterpret_cast<wchar_t*>(bytes);
            if (scan.surrogates)
                ConvertWithSurrogates(begin, units, text, length);
            else
                // Whole blocks of eight may run past the text into the block's free room; what lands
                // there is overwritten by what is taken next.
                WidenUnits(begin, length, sourceBytes, text, storage_.RoomFrom(bytes) / sizeof(wchar_t));
            text[length] = 0;
            if (shared != nullptr && !scan.surrogates && length <= std::numeric_limits<std::uint32_t>::max())
                *shared = SharedText{text, varOffset, static_cast<std::uint32_t>(length)};
            return {text, length};
        }
    }
}
