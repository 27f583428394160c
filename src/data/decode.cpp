#include "data/decode.h"

#include <algorithm>
#include <bit>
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

            // Room for one block of eight characters past the last text, so that a text's last
            // block may be widened whole (what lands past its end is overwritten by the texts
            // after it).
            constexpr std::size_t kTextSlack = 8;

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

        TableStorage::TableStorage(std::size_t references, std::size_t textUnits, std::size_t plainBytes)
        {
            static_assert(alignof(RowReference) <= alignof(std::max_align_t) && alignof(wchar_t) <= alignof(RowReference));
            const auto alignUp = [](std::size_t n) {
                return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
            };
            const std::size_t textStart = references * sizeof(RowReference);
            // The plain part starts aligned for any element type.
            const std::size_t plainStart = alignUp(textStart + textUnits * sizeof(wchar_t));
            if (plainStart + plainBytes == 0)
                return;
            block_ = std::make_unique_for_overwrite<std::byte[]>(plainStart + plainBytes);
            references_ = reinterpret_cast<RowReference*>(block_.get());
            std::uninitialized_default_construct_n(references_, references);
            referenceCount_ = references;
            texts_ = reinterpret_cast<wchar_t*>(block_.get() + textStart);
            plain_ = block_.get() + plainStart;
            plainSize_ = plainBytes;
        }

        TableStorage::TableStorage(TableStorage&& other) noexcept
            : block_(std::move(other.block_)),
              references_(std::exchange(other.references_, nullptr)),
              referenceCount_(std::exchange(other.referenceCount_, 0)),
              texts_(std::exchange(other.texts_, nullptr)),
              plain_(std::exchange(other.plain_, nullptr)),
              plainSize_(std::exchange(other.plainSize_, 0))
        {
        }

        TableStorage& TableStorage::operator=(TableStorage&& other) noexcept
        {
            if (this != &other)
            {
                Destroy();
                block_ = std::move(other.block_);
                references_ = std::exchange(other.references_, nullptr);
                referenceCount_ = std::exchange(other.referenceCount_, 0);
                texts_ = std::exchange(other.texts_, nullptr);
                plain_ = std::exchange(other.plain_, nullptr);
                plainSize_ = std::exchange(other.plainSize_, 0);
            }
            return *this;
        }

        TableStorage::~TableStorage() { Destroy(); }

        void TableStorage::Destroy()
        {
            // In order, as a table's lists are released.
            std::destroy_n(references_, referenceCount_);
            references_ = nullptr;
            referenceCount_ = 0;
            texts_ = nullptr;
            plain_ = nullptr;
            plainSize_ = 0;
            block_.reset();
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
            textUses_.reserve(texts);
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

        void DecodeContext::FailChanged(std::uint32_t fieldOffset) const
        {
            Fail(fieldOffset, L"the file changed while it was read");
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

        std::size_t DecodeContext::TextLength(std::uint32_t fieldOffset, std::uint32_t varOffset, bool& surrogates) const
        {
            if (varOffset >= variableSize_)
                Fail(fieldOffset, L"text offset " + std::to_wstring(varOffset) + L" is past the end of the data section");
            const std::size_t available = (variableSize_ - varOffset) / 2;
            const TextScan scan = ScanText(variable_ + varOffset, available);
            if (scan.length == available)
                Fail(fieldOffset, L"text at offset " + std::to_wstring(varOffset) + L" has no terminator");
            surrogates = scan.surrogates;
            return scan.length;
        }

        void DecodeContext::MeasureText(std::uint32_t fieldOffset, std::uint32_t varOffset)
        {
            if (varOffset >= variableSize_)
                Fail(fieldOffset, L"text offset " + std::to_wstring(varOffset) + L" is past the end of the data section");
            SharedText* shared = SharedSlot(varOffset);
            std::size_t units = 0;
            if (shared != nullptr && shared->offset == std::uint64_t{varOffset} + 1)
            {
                units = shared->units;
                textUses_.push_back(TextUse{shared->position, shared->length, varOffset, TextUse::kShared});
            }
            else
            {
                bool surrogates = false;
                units = TextLength(fieldOffset, varOffset, surrogates);
                const std::size_t length =
                    surrogates ? ConvertWithSurrogates(variable_ + varOffset, units, nullptr, 0) : units;
                const std::size_t position = textUnits_;
                textUnits_ += length + 1;
                textUses_.push_back(
                    TextUse{position, length, varOffset, surrogates ? TextUse::kSurrogates : TextUse::kPlain});
                if (shared != nullptr)
                    *shared = SharedText{std::uint64_t{varOffset} + 1, position, units, length};
            }
            // Charged for every field that reads it, as if each had its own copy: the bound on the
            // table's growth does not depend on how well texts are shared.
            Charge(fieldOffset, (units + 1) * sizeof(wchar_t));
        }

        TableStorage DecodeContext::MakeStorage()
        {
            TableStorage storage(referencesNeeded_, textUnits_ == 0 ? 0 : textUnits_ + kTextSlack, plainNeeded_);
            texts_ = storage.Texts();
            nextReference_ = storage.References();
            referencesEnd_ = storage.References() + storage.ReferenceCount();
            plain_ = storage.Plain();
            plainSize_ = storage.PlainSize();
            plainUsed_ = 0;
            nextTextUse_ = 0;
            return storage;
        }

        void DecodeContext::Widen(std::uint32_t fieldOffset, const TextUse& use)
        {
            // The first pass found the text's terminator inside the section and made room for it.
            const std::uint8_t* begin = variable_ + use.varOffset;
            wchar_t* out = texts_ + use.position;
            const std::size_t room = textUnits_ + kTextSlack - use.position;
            if (use.build == TextUse::kPlain)
                WidenUnits(begin, use.length, variableSize_ - use.varOffset, out, room);
            else
            {
                bool surrogates = false;
                const std::size_t units = TextLength(fieldOffset, use.varOffset, surrogates);
                if (ConvertWithSurrogates(begin, units, out, use.length) != use.length)
                    FailChanged(fieldOffset);
            }
            out[use.length] = 0;
        }
    }
}
