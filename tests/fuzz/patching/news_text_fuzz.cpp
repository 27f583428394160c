// Arbitrary bytes as the patcher's news, as RTF and as plain text: never more characters out than
// bytes in.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patching/window/news_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (Patching::NewsText(L"news.rtf", bytes).size() > size)
        std::abort();
    if (Patching::NewsText(L"news.txt", bytes).size() > size)
        std::abort();
    return 0;
}
