/*
 * Turns backend error codes into display text and lists login gateways with their addresses from
 * the realms table. A name returned by GatewayNames can be passed to GatewayAddresses, which
 * matches it exactly and may find several rows.
 */
#include <algorithm>
#include "data/realm_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Realms)
KESTRUNE_DATA_TABLE_INSTANCE(BackendErrors)

namespace Data
{
    std::wstring GetBackendErrorText(std::uint8_t code)
    {
        if (code == 0)
            return {};
        const auto table = GetBackendErrorsTable();
        // Code 1 is row 0, so code 5 reads row 4; a code past the last row gives a null reference
        // and falls back to the numbered text.
        const RowReference row = GetBackendErrorsRow(code - 1u, table);
        if (row.IsNull())
            return L"Unknown error " + std::to_wstring(code);
        return std::wstring{row.Get<BackendErrors_Row>()->Text()};
    }

    std::vector<std::pair<std::wstring, std::uint32_t>> GatewayNames(const TableHandle<Realms_Row>& realms)
    {
        std::vector<std::pair<std::wstring, std::uint32_t>> names;
        for (std::uint32_t i = 0; i < realms->RowCount(); ++i)
        {
            const std::wstring_view name = (*realms)[i].Gateway();
            // Names compare by text, so rows A, B, A give A with index 0 and B with 1.
            if (std::none_of(names.begin(), names.end(), [&](const auto& entry) { return entry.first == name; }))
                names.emplace_back(std::wstring{name}, i);
        }
        return names;
    }

    std::vector<std::wstring> GatewayAddresses(const TableHandle<Realms_Row>& realms, std::wstring_view gateway)
    {
        std::vector<std::wstring> addresses;
        for (const Realms_Row& row : realms->Rows())
            if (row.Gateway() == gateway)
                addresses.emplace_back(row.Address());
        return addresses;
    }
}
