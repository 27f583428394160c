/*
 * Turns item values into display text and reads the cost lists of a base item type. Joining and
 * template filling share AppendValue, so a flagged value is marked alike in both. The cost readers
 * check the index first and report a bad one through InvalidIndex, with the list's name.
 */
#include "items/item_text.h"

#include <stdexcept>

#include "data/base_item_types.h"
#include "items/item_strings.h"

namespace Items
{
    namespace
    {
        // The flags are tested separately, so a value with both gets both marks, augmented first.
        void AppendValue(std::wstring& out, const ItemTextValue& value)
        {
            out += value.text;
            if (value.augmented)
                out += Strings::Augmented;
            if (value.unmet)
                out += Strings::Unmet;
        }

        [[noreturn]] void InvalidIndex(const char* list)
        {
            throw std::range_error(std::string("Attempted to get invalid index for '") + list + "'");
        }

        std::int32_t OpaqueNumber(const Data::OpaqueList& list, std::uint32_t i, const char* name)
        {
            // Both the declared count and the bytes really held must cover the entry; widening to
            // size_t keeps i * 4 from wrapping.
            if (i >= list.count || static_cast<std::size_t>(i) * 4 + 4 > list.bytes.size())
                InvalidIndex(name);
            const std::uint8_t* p = list.bytes.data() + static_cast<std::size_t>(i) * 4;
            // Lowest byte first: 44, 1, 0, 0 gives 44 + 256 = 300. The top byte is made unsigned
            // before its shift, so negative numbers survive.
            return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        }
    }

    std::wstring JoinItemTextValues(const std::vector<ItemTextValue>& values)
    {
        std::wstring out;
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            if (i != 0)
                out += Strings::ValueSeparator;
            AppendValue(out, values[i]);
        }
        return out;
    }

    std::wstring FillItemTextTemplate(const std::wstring& text, const std::vector<ItemTextValue>& values)
    {
        std::wstring out = text;
        std::size_t p = out.find(L'%');
        while (p != std::wstring::npos)
        {
            const wchar_t next = p + 1 < out.size() ? out[p + 1] : L'\0';
            const std::size_t index = next >= L'0' && next <= L'9' ? static_cast<std::size_t>(next - L'0') : 0;
            std::wstring replacement;
            // With no values at all, any % in the text throws here.
            AppendValue(replacement, values.at(index));
            // A % that ends the text has no second character to replace, hence the minimum.
            out.replace(p, std::min<std::size_t>(2, out.size() - p), replacement);
            // Resuming after the inserted text keeps a value such as "50%" from being taken for
            // another placeholder.
            p = out.find(L'%', p + replacement.size());
        }
        return out;
    }

    const Data::BaseItemTypes_Row* GetNormalCostItem(const Data::BaseItemTypes_Row& row, std::uint32_t i)
    {
        if (i >= row.SelfReferences72().size())
            InvalidIndex("_normal_cost_items");
        return row.SelfReferences72()[i];
    }

    std::int32_t GetNormalCostQuantity(const Data::BaseItemTypes_Row& row, std::uint32_t i)
    {
        // Quantities have their own count, so an index that GetNormalCostItem accepts can still
        // throw here.
        return OpaqueNumber(row.Unknown80(), i, "_normal_cost_quantities");
    }

    const Data::BaseItemTypes_Row* GetMagicCostItem(const Data::BaseItemTypes_Row& row, std::uint32_t i)
    {
        if (i >= row.SelfReferences88().size())
            InvalidIndex("_magic_cost_items");
        return row.SelfReferences88()[i];
    }

    std::int32_t GetMagicCostQuantity(const Data::BaseItemTypes_Row& row, std::uint32_t i)
    {
        return OpaqueNumber(row.Unknown96(), i, "_magic_cost_quantities");
    }
}
