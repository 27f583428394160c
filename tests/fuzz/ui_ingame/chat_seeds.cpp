// Writes the seeds of corpus/chat_session/: chat messages (5) of every channel and flag with a
// player record (61) to whisper, links of the item tests' types on their placeholders, 255 links,
// links out of order or past the text, a long text and a flood of lines. Each seed is byte 0 (the
// size of each delivery) and the server's messages in clear.
// Run by hand: chat_session_seeds tests/fuzz/ui_ingame/corpus/chat_session

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "instance_server.h"
#include "item_test_support.h"

namespace
{
    using Peers::InstanceWriter;
    using Bytes = std::vector<std::uint8_t>;

    void Write(const std::string& folder, const std::string& name, std::uint8_t chunk, const std::vector<Bytes>& messages)
    {
        Bytes seed{chunk};
        for (const Bytes& m : messages)
            seed.insert(seed.end(), m.begin(), m.end());
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }

    Bytes Line(const std::wstring& sender, const std::wstring& text, std::uint8_t flags)
    {
        return InstanceWriter(5).String(sender).String(text).U8(flags).U8(0).bytes;
    }

    // A message whose links all name the same item, at the given positions.
    Bytes Linked(const std::wstring& sender, const std::wstring& text, const std::vector<std::uint32_t>& positions, const Bytes& item)
    {
        InstanceWriter message(5);
        message.String(sender).String(text).U8(0).U8(static_cast<std::uint8_t>(positions.size()));
        for (std::uint32_t position : positions)
            message.U32(position).Raw(item);
        return message.bytes;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    ItemsTest::ModsRecord rareMods;
    rareMods.rarity = 2;
    rareMods.words = {7, 8};
    const Bytes rare = ItemsTest::SwordRecord(rareMods, 12).data;
    const Bytes gem = ItemsTest::GemRecord(0).data;
    const Bytes ring = ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord().data).raw(ItemsTest::Encode({}).data).data;

    const Bytes ann = InstanceWriter(61).String(L"a1").String(L"").U8(1).String(L"Ann").U32(0).U8(1).U32(0).U8(0).bytes;
    Write(folder, "channels", 0,
          {ann, Line(L"#Ann", L"hi", 0), Line(L"@ann", L"psst", 0), Line(L"@Ann", L"mine", 4), Line(L"%Bo", L"party", 8), Line(L"$Cy", L"trade", 1),
           Line(L"", L"announcement", 16), Line(L"Dee", L"<red>{local}", 2), Line(L"*", L"server", 0), Line(L"#", L"bare", 0)});
    InstanceWriter two(5);
    two.String(L"#Ann").String(L"look _ and _").U8(0).U8(2).U32(5).Raw(rare).U32(11).Raw(gem);
    Write(folder, "links", 0, {two.bytes});
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < 255; ++i)
        all.push_back(i);
    Write(folder, "many_links", 0, {Linked(L"$Bo", std::wstring(255, L'_'), all, ring)});
    Write(folder, "disordered_links", 0,
          {Linked(L"Bo", L"_ _", {2, 2}, ring), Linked(L"Bo", L"_ _", {2, 0}, ring), Linked(L"Bo", L"_ _", {9, 0}, ring)});
    Write(folder, "long_text", 0, {Linked(L"#Bo", std::wstring(4000, L'x') + L"_", {4000}, ring)});
    std::vector<Bytes> flood;
    for (int i = 0; i < 600; ++i)
        flood.push_back(Line(i % 2 == 0 ? L"#Ann" : L"$Bo", L"line " + std::to_wstring(i), 0));
    Write(folder, "flood", 200, flood);
    return 0;
}
