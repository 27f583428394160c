// Writes the seeds of corpus/item_cursor/: item records of the item tests' types as the server puts
// them on the cursor (those of flasks, the body armour and the ring with art: identities 2 and 3). A rare sword with words and mods, a body armour with six linked sockets each
// holding a gem, a flask empty, part full and holding far more charges than it can, a gem, stacks
// of 1 and of 4,294,967,295, a mirrored unique ring, an unidentified and a quality-capped sword, a
// record cut short and one of a type no table lists.
// Run by hand: item_cursor_seeds tests/fuzz/ui_ingame/corpus/item_cursor

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "item_test_support.h"

namespace
{
    using ItemsTest::Bytes;
    using ItemsTest::ModsRecord;

    void Write(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& record)
    {
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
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

    ModsRecord rare;
    rare.rarity = 2;
    rare.requiredLevel = 40;
    rare.words = {7, 8};
    rare.implicits = {{ItemsTest::ImplicitLife, {12}}};
    rare.explicits = {{ItemsTest::HeavyPrefix, {40}}, {ItemsTest::SkillSuffix, {8}}, {ItemsTest::FurySuffix, {3}}};
    Write(folder, "rare_sword", ItemsTest::SwordRecord(rare, 20).data);

    // Six sockets of the four colours in one linked group, a gem in each (the last ready to level).
    Bytes sockets;
    sockets.u8(0).u32(6);
    const std::uint8_t colours[] = {1, 2, 3, 4, 1, 2};
    for (int i = 0; i < 6; ++i)
        sockets.u8(colours[i]).u8(1).raw(ItemsTest::GemRecord(i == 5 ? 1000000 : 100u * std::uint32_t(i)).data);
    sockets.u32(1).u8(6);
    ModsRecord unique;
    unique.rarity = 3;
    Write(folder, "body_six_linked_gems",
          ItemsTest::ItemHeader(ItemsTest::kBody).raw(ItemsTest::BaseRecord(3).data).raw(ItemsTest::Encode(unique).data).u32(0).raw(sockets.data).data);
    Bytes withheld;
    withheld.u8(1);
    Write(folder, "body_sockets_withheld", ItemsTest::BodyRecord(ModsRecord{}, 0, withheld).data);

    const struct
    {
        const char* name;
        std::uint32_t charges;
    } flasks[] = {{"flask_empty", 0}, {"flask_part_full", 7}, {"flask_overfull", 0xFFFFFFFFu}};
    for (const auto& flask : flasks)
        Write(folder, flask.name,
              ItemsTest::ItemHeader(ItemsTest::kFlask).raw(ItemsTest::BaseRecord(2).data).raw(ItemsTest::Encode(ModsRecord{}).data).u32(0).u32(flask.charges).data);

    Write(folder, "gem", ItemsTest::GemRecord(12000, 0, 20).data);
    Write(folder, "scroll_one", ItemsTest::ScrollRecord(1).data);
    Write(folder, "scroll_most", ItemsTest::ScrollRecord(0xFFFFFFFFu).data);

    ModsRecord mirrored;
    mirrored.rarity = 3;
    mirrored.mirrored = 1;
    Write(folder, "ring_mirrored_unique",
          ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord(3).data).raw(ItemsTest::Encode(mirrored).data).data);

    ModsRecord unidentified;
    unidentified.rarity = 2;
    unidentified.identified = 0;
    Write(folder, "sword_unidentified_quality", ItemsTest::SwordRecord(unidentified, 0xFFFFFFFFu).data);

    std::vector<std::uint8_t> cut = ItemsTest::SwordRecord(rare).data;
    cut.resize(cut.size() / 2);
    Write(folder, "sword_cut_short", cut);
    Write(folder, "unlisted_type", ItemsTest::ItemHeader(ItemsTest::kUnlisted).raw(ItemsTest::BaseRecord().data).data);
    return 0;
}
