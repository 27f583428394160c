#pragma once
// Realms (login gateways) and the texts of backend error codes.

#include <cstdint>
#include <string>
#include <vector>

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_REALMS_FIELDS(X) \
    X(Kind::String, Id, 0)             \
    X(Kind::String, Gateway, 4)        \
    X(Kind::String, Address, 8)        \
    X(Kind::Opaque<1>, Unknown12, 12)

    struct Realms_Row
    {
        KESTRUNE_DATA_ROW(Realms, 13, KESTRUNE_DATA_REALMS_FIELDS)
    };

#define KESTRUNE_DATA_BACKEND_ERRORS_FIELDS(X) \
    X(Kind::String, Id, 0)                     \
    X(Kind::String, Text, 4)

    struct BackendErrors_Row
    {
        KESTRUNE_DATA_ROW(BackendErrors, 8, KESTRUNE_DATA_BACKEND_ERRORS_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(Realms)
KESTRUNE_DATA_TABLE_ACCESSORS(BackendErrors)

namespace Data
{
    // The text of a backend error code: empty for 0 (without opening the table), the text of row
    // code - 1 otherwise, and "Unknown error " with the code for a code the table has no row for.
    std::wstring GetBackendErrorText(std::uint8_t code);

    // The distinct gateway names in row order, each with the index of the row that added it.
    std::vector<std::pair<std::wstring, std::uint32_t>> GatewayNames(const TableHandle<Realms_Row>& realms);
    // The login-server addresses of every row whose gateway name is exactly `gateway`, in row order.
    std::vector<std::wstring> GatewayAddresses(const TableHandle<Realms_Row>& realms, std::wstring_view gateway);
}
