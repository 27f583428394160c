// Writes seeds of corpus/instance_session/ for the messages whose handlers need a valid area or a
// record shape that mutation alone does not find: entering an area of the session data (the
// terrain is generated), the local player, the monster varieties, an instance transfer, NPC talk,
// removals of players and parties, gem experience and the area change notice. Each seed is byte 0
// (everything in one delivery) and the server's messages in clear.
// Run by hand: instance_session_seeds tests/fuzz/network/corpus/instance_session

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "data/all_tables.h"
#include "instance_server.h"
#include "session_test_data.h"

namespace
{
    using Peers::InstanceWriter;
    using Bytes = std::vector<std::uint8_t>;

    std::uint32_t AreaHash(std::uint32_t row)
    {
        return Data::GetWorldAreasRow(row, Data::GetWorldAreasTable()).Get<Data::WorldAreas_Row>()->AreaHash();
    }

    Bytes EnterArea(std::uint32_t row, std::uint32_t seed)
    {
        return InstanceWriter(10).U32(AreaHash(row)).String(L"inst").U32(seed).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0);
    }

    void Write(const std::string& folder, const std::string& name, const std::vector<Bytes>& messages)
    {
        Bytes seed{0};
        for (const Bytes& m : messages)
            seed.insert(seed.end(), m.begin(), m.end());
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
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
    Data::Testing::DataPack data(SessionTest::SessionDataFiles());
    std::array<std::uint8_t, 64> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(i * 7);
    Write(folder, "enter_area", {EnterArea(0, 1)});
    Write(folder, "enter_area_local_player",
          {EnterArea(0, 2), InstanceWriter(12).U32(1).U16(0).String(L"").U32(0).U8(0).U8(0),
           InstanceWriter(12).U32(5).U16(1).U32(100).U32(0).String(L"Tab").U16(3).U8(1).U8(2).U8(3).String(L"afk").U32(8).U8(1).U8(1)});
    Write(folder, "monster_varieties", {EnterArea(0, 3), InstanceWriter(11).U16(2).Raw(Bytes{0, 0, 0, 1}).Raw(Bytes{0, 1})});
    Write(folder, "instance_transfer",
          {InstanceWriter(16).U32(77).U32(0).U32(AreaHash(1)).U8(1).Raw(Peers::IPv4Address({10, 0, 0, 1}, 20)).Raw(key)});
    Write(folder, "npc_talk", {InstanceWriter(46).U32(0).U8(0), InstanceWriter(46).U32(8).U8(255)});
    Write(folder, "player_and_party_removed",
          {InstanceWriter(61).String(L"acc").String(L"hi").U8(1).String(L"Char").U32(1).U8(2).U32(3).U8(4), InstanceWriter(62).String(L"acc"),
           InstanceWriter(63).U32(9).String(L"p").U8(1).U8(2).String(L"acc").U8(2).String(L"b").U8(1), InstanceWriter(64).U32(9)});
    Write(folder, "gem_experience", {InstanceWriter(85).U32(100), InstanceWriter(85).U32(0xFFFFFFFF)});
    Write(folder, "area_change_notice", {InstanceWriter(112).U32(AreaHash(1))});
    return 0;
}
