// Writes the seed corpora of the network fuzz targets with the login test peer's own encoder, so
// that the seeds follow the protocol and not the client's readers. Run once after a format change:
//   build-fuzz/tests/fuzz/network/network_seed_writer tests/fuzz/network/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "login_server.h"
#include "network/deployment_config.h"
#include "network/key_exchange.h"
#include "wire.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using Peers::WireWriter;

    // Each pair of digits becomes one byte, so "a50f" gives A5 0F. A last unpaired digit is
    // dropped, and a pair that does not begin with a hex number makes std::stoul throw, which main
    // reports.
    Bytes FromHex(const std::string& hex)
    {
        Bytes bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    // The parentheses pick the count-and-value constructor; braces would ask for a list of two
    // elements.
    Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

    // A 28-byte address record with the port high byte first: 6112 is 0x17E0, so bytes 2 and 3 are
    // 17 E0. The bytes after the address, 8 to 27, stay zero.
    Bytes IPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port)
    {
        Bytes record(28, 0);
        record[0] = 2;  // family, in the server's (little-endian) order
        record[2] = static_cast<std::uint8_t>(port >> 8);
        record[3] = static_cast<std::uint8_t>(port);
        record[4] = a;
        record[5] = b;
        record[6] = c;
        record[7] = d;
        return record;
    }

    // Same 28 bytes as the IPv4 record, so the two kinds can follow each other in one message, but
    // the address starts at byte 8 and bytes 4 to 7 stay zero. The address bytes run 00, 11, 22 up
    // to FF (15 * 17 = 255), all different, so a swapped or shifted byte shows.
    Bytes IPv6(std::uint16_t port)
    {
        Bytes record(28, 0);
        record[0] = 23;
        record[2] = static_cast<std::uint8_t>(port >> 8);
        record[3] = static_cast<std::uint8_t>(port);
        for (int i = 0; i < 16; ++i)
            record[8 + i] = static_cast<std::uint8_t>(i * 17);
        return record;
    }

    // Appends one character to the caller's writer. The result is a copy of everything the writer
    // holds so far, not of this record alone.
    Bytes CharacterRecord(WireWriter& w, const std::wstring& name, const std::wstring& league, std::uint32_t level, std::uint8_t cls)
    {
        w.String(name).String(league).Raw(Bytes{1, 0, 0, 0}).U32(level).U32(0).U8(cls);
        return w.bytes;
    }

    // Server messages of the login protocol, each whole, by file name.
    std::vector<std::pair<std::string, Bytes>> LoginMessages()
    {
        // The digest is copied into the seed, so a change of the configured build digest needs a
        // new run for login_result_ok to match it again.
        const Bytes build = FromHex(Network::Deployment::BuildDigest);
        std::vector<std::pair<std::string, Bytes>> m;
        m.emplace_back("login_result_ok", WireWriter(3).U8(0).Raw(build).Raw(Filled(32, 0xA5)).Raw(Filled(4, 0)).bytes);
        m.emplace_back("login_result_other_build", WireWriter(3).U8(0).Raw(Filled(32, 0x11)).Raw(Filled(32, 0xA5)).Raw(Filled(4, 0)).bytes);
        // A refusal keeps the full layout of the successful result: the code byte, two 32-byte
        // fields and 4 bytes follow even though the code is not 0.
        m.emplace_back("login_result_refused", WireWriter(3).U8(5).Raw(Filled(32, 0)).Raw(Filled(32, 0)).Raw(Filled(4, 1)).bytes);
        // These messages share one shape, the id and a single result byte. Id 9 carries 0 and the
        // other four carry 3.
        for (std::uint8_t id : {5, 7, 9, 11, 18})
            m.emplace_back("result_" + std::to_string(id), WireWriter(id).U8(id == 9 ? 0 : 3).bytes);
        m.emplace_back("disconnect", WireWriter(14).U8(4).bytes);
        m.emplace_back("queue_position", WireWriter(19).U32(1234).bytes);
        {
            WireWriter w(12);
            // The byte after the two numbers counts the address records and must match the records
            // appended: two here, 2 * 28 = 56 bytes, before the 64-byte tail.
            w.U32(77).U32(0x2222).U8(2).Raw(IPv4(10, 1, 2, 3, 6112)).Raw(IPv6(20481)).Raw(Filled(64, 0x3C));
            m.emplace_back("instance_details", w.bytes);
        }
        {
            WireWriter w(12);
            w.U32(78).U32(0x9999).U8(1).Raw(IPv4(127, 0, 0, 1, 1)).Raw(Filled(64, 0));
            m.emplace_back("instance_details_unknown_area", w.bytes);
        }
        {
            WireWriter w(12);
            Bytes odd = IPv4(1, 2, 3, 4, 5);
            // Only the family byte is changed, to neither 2 nor 23; the record keeps its length,
            // so the fields after it stay in place.
            odd[0] = 7;
            w.U32(79).U32(0x1111).U8(1).Raw(odd).Raw(Filled(64, 1));
            m.emplace_back("instance_details_other_family", w.bytes);
        }
        {
            WireWriter w(13);
            // Must equal the number of CharacterRecord calls below. The last number of the message
            // follows the records directly, also when the count is 0, as in the empty list.
            w.U32(2);
            CharacterRecord(w, L"Alva", L"Main", 12, 3);
            CharacterRecord(w, L"Bors", L"Trial", 70, 1);
            w.U32(5);
            m.emplace_back("character_list", w.bytes);
        }
        m.emplace_back("character_list_empty", WireWriter(13).U32(0).U32(9).bytes);
        {
            WireWriter w(16);
            // Two leagues are announced, and each is two strings and four raw bytes.
            w.U32(2).String(L"Main").String(L"The first league").Raw(Bytes{0, 0, 0, 0});
            w.String(L"Trial").String(L"One life").Raw(Bytes{1, 0, 0, 0});
            m.emplace_back("league_list", w.bytes);
        }
        return m;
    }

    // A server ephemeral public key that validates: a fresh one from the test peer's side of the
    // agreement, against a fresh client key.
    Bytes ValidServerKey()
    {
        // The client object ends with this function and only the server's public key leaves it, so
        // nothing written to the corpus can decipher what follows that key. The key seeds differ
        // from run to run.
        Network::KeyExchange client;
        const Bytes clientKey(client.EphemeralPublicKey(), client.EphemeralPublicKey() + Network::EphemeralPublicKeySize);
        const auto agreement = Peers::AgreeAsServer(clientKey);
        if (!agreement)
            throw std::runtime_error("the peer refused a key of our own");
        return agreement->serverEphemeralPublic;
    }

    // Joins the messages in list order with nothing between them; a reader finds each boundary
    // only from the message before it.
    Bytes Concatenated(const std::vector<std::pair<std::string, Bytes>>& messages)
    {
        Bytes all;
        for (const auto& [name, bytes] : messages)
            all.insert(all.end(), bytes.begin(), bytes.end());
        return all;
    }

    Bytes Prefixed(std::uint8_t first, const Bytes& rest)
    {
        // Braces make a vector of one byte; parentheses would make one of that many zero bytes.
        Bytes bytes{first};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    }

    // Replaces a seed of the same name, but leaves files of seeds that have since been renamed or
    // dropped.
    void Save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
    {
        std::filesystem::create_directories(folder);
        std::ofstream file(folder / (name + ".bin"), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing here brings out write errors that the destructor would swallow. A failed open
        // is caught too, because the stream is then already in a failed state.
        if (!file.flush())
            throw std::runtime_error("cannot write " + (folder / name).string());
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    try
    {
        const std::filesystem::path root = argv[1];
        // Every message and key is built before the first Save, so a refused key or a bad digest
        // ends the run with no file written.
        const auto messages = LoginMessages();
        const Bytes all = Concatenated(messages);
        const Bytes keyValid = WireWriter(1).Raw(ValidServerKey()).bytes;
        const Bytes keyZero = WireWriter(1).Raw(Filled(128, 0)).bytes;

        // Raw server bytes: every message, all of them in a row, and the key message itself.
        for (const auto& [name, bytes] : messages)
            Save(root / "login_messages", name, bytes);
        Save(root / "login_messages", "all", all);
        Save(root / "login_messages", "key_exchange", keyValid);

        // Byte 0 is the delivery size. Messages before the key exchange are read in clear; after a
        // valid key message the rest is deciphered with a key the input cannot know.
        for (const auto& [name, bytes] : messages)
            Save(root / "login_session", name, Prefixed(0, bytes));
        Save(root / "login_session", "all", Prefixed(0, all));
        // The same messages as the seed above; only the delivery size in byte 0 differs, 5 instead
        // of 0.
        Save(root / "login_session", "all_in_pieces", Prefixed(5, all));
        Save(root / "login_session", "key_exchange_valid", Prefixed(0, keyValid));
        Bytes keyThenMore = keyValid;
        // Needs at least 40 bytes in all; the refused login result alone gives 1 + 32 + 32 + 4 =
        // 69 after its id.
        keyThenMore.insert(keyThenMore.end(), all.begin(), all.begin() + 40);
        Save(root / "login_session", "key_exchange_then_more", Prefixed(7, keyThenMore));
        Save(root / "login_session", "key_exchange_invalid", Prefixed(0, keyZero));

        // Byte 0 picks the record: 0 vote state, 1 patching file list, 2 patching request body.
        Save(root / "shared_records", "vote_state",
             WireWriter(0).U8(1).U8(2).U8(2).String(L"Alva").U8(1).String(L"Bors").U8(0).bytes);
        // Two records in a row, which the target reads in a loop. The third byte of each counts
        // its votes: 0, 0, 0 is a record without votes, then 3, 4, 1 has one vote with an empty
        // name and the value 2.
        Save(root / "shared_records", "vote_state_twice",
             WireWriter(0).U8(0).U8(0).U8(0).U8(3).U8(4).U8(1).String(L"").U8(2).bytes);
        {
            // The writer's message id serves here as the byte that picks the record.
            WireWriter w(1);
            // The number after the name must match the entries below, each a byte, a path, a size
            // and 32 digest bytes.
            w.String(L"Content.vrak").U32(2);
            w.U8(1).String(L"Data/Stats.dat").U32(4096).Raw(Filled(32, 0x5A));
            w.U8(2).String(L"Art/2DArt/UIImages.txt").U32(0).Raw(Filled(32, 0));
            Save(root / "shared_records", "patch_file_list", w.bytes);
        }
        Save(root / "shared_records", "patch_file_list_empty", WireWriter(1).String(L"").U32(0).bytes);
        Save(root / "shared_records", "patch_request_body",
             WireWriter(2).Raw(Filled(32, 0x42)).String(L"first").String(L"second").bytes);
    }
    catch (const std::exception& error)
    {
        // Seeds saved before the failure stay on disk. Status 1 means a failed run, 2 a wrong
        // command line.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
