// Item records: decoding and re-encoding 100,000 fixture records through a stream, bare and with
// the stat sums and local stats the client builds for every item it shows, against copying the
// same bytes through the same stream in the same run, once in whole batches and once record by
// record as decoding walks them (the transport's own cost is outside the timed part of all of
// them); and building the description of 10,000 items.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../../tests/items/item_test_support.h"
#include "data/granted_effect_tables.h"
#include "data/item_presentation_tables.h"
#include "data/itemised_visual_effect.h"
#include "data/level_tables.h"
#include "data/mod_tables.h"
#include "data/monster_type_tables.h"
#include "data/skill_gem_tables.h"
#include "data/stats_tables.h"
#include "items/item_components.h"
#include "items/item_description.h"
#include "items/mods.h"
#include "network/packet.h"

namespace
{
    using namespace ItemsTest;

    constexpr std::size_t kRecords = 100000;
    constexpr std::size_t kBatch = 500;

    // The fixture world with its item types and tables held, as the running client's cache holds
    // them between frames (the test pack's cache would otherwise rebuild them on every release).
    struct WarmWorld
    {
        ItemWorld world;
        std::vector<Items::ItemTypeHandle> types;
        std::vector<::Resource::Handle<Data::TableBase>> tables;
        WarmWorld()
        {
            for (const wchar_t* path : {kPlain, kBody, kSword, kFlask, kScroll, kGem})
                types.push_back(Items::GetItemType(path));
            tables.emplace_back(Data::GetModsTable());
            tables.emplace_back(Data::GetWordsTable());
            tables.emplace_back(Data::GetStatsTable());
            tables.emplace_back(Data::GetItemVisualIdentityTable());
            tables.emplace_back(Data::GetFlavourTextTable());
            tables.emplace_back(Data::GetItemisedVisualEffectTable());
            tables.emplace_back(Data::GetItemExperiencePerLevelTable());
            tables.emplace_back(Data::GetGrantedEffectsPerLevelTable());
            tables.emplace_back(Data::GetBuffDefinitionsTable());
            tables.emplace_back(Data::GetDefaultMonsterStatsTable());
            tables.emplace_back(Data::GetActiveSkillsTable());
        }
    };

    ItemWorld& World()
    {
        static WarmWorld warm;
        return warm.world;
    }

    // A mix of the fixture's records: armour with mods and a socketed gem, swords, flasks,
    // stacks, gems and plain items.
    std::vector<std::vector<std::uint8_t>> Records()
    {
        ModsRecord rare;
        rare.rarity = 2;
        rare.words = {7, 8};
        rare.implicits = {{ImplicitLife, {12}}};
        rare.explicits = {{HeavyPrefix, {40}}, {FurySuffix, {5}}, {DurablePrefix, {20, 15}}};
        ModsRecord magic;
        magic.rarity = 1;
        magic.explicits = {{BubblingPrefix, {30}}, {ReflexesSuffix, {12}}};
        const Bytes socketed = Bytes{}.u8(0).u32(2).u8(1).u8(1).raw(GemRecord(150, 0, 5).data).u8(2).u8(0).u32(1).u8(2);
        return {BodyRecord(rare, 20, socketed).data, SwordRecord(rare, 5).data, FlaskRecord(magic, 10, 4).data, ScrollRecord(17).data,
                GemRecord(300, 2, 20).data, ItemHeader(kPlain).data};
    }

    struct Pair
    {
        Pair()
        {
            socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
            int buffer = 1 << 21;
            for (int end : ends)
            {
                setsockopt(end, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
                setsockopt(end, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            }
            stream = std::make_unique<Network::TcpStream>(ends[1]);
        }
        ~Pair()
        {
            stream.reset();
            close(ends[0]);
        }
        // Delivers bytes to the stream.
        void Feed(const std::vector<std::uint8_t>& bytes)
        {
            std::size_t sent = 0;
            while (sent < bytes.size())
            {
                const long n = send(ends[0], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            while (stream->Buffered() < bytes.size())
                stream->Receive();
        }
        // Sends what the stream wrote and throws it away.
        void Drain()
        {
            stream->Flush(true);
            std::uint8_t chunk[65536];
            while (recv(ends[0], chunk, sizeof chunk, MSG_DONTWAIT) > 0)
            {
            }
        }
        int ends[2] = {-1, -1};
        std::unique_ptr<Network::TcpStream> stream;
    };

    // Batches of kBatch records, kRecords in all.
    std::vector<std::vector<std::uint8_t>> Batches()
    {
        const auto records = Records();
        std::vector<std::vector<std::uint8_t>> batches(kRecords / kBatch);
        std::size_t next = 0;
        for (auto& batch : batches)
            for (std::size_t i = 0; i < kBatch; ++i, ++next)
            {
                const auto& record = records[next % records.size()];
                batch.insert(batch.end(), record.begin(), record.end());
            }
        return batches;
    }

    // The size of each record of each batch, in the order Batches lays them out.
    std::vector<std::vector<std::size_t>> RecordSizes()
    {
        const auto records = Records();
        std::vector<std::vector<std::size_t>> sizes(kRecords / kBatch);
        std::size_t next = 0;
        for (auto& batch : sizes)
            for (std::size_t i = 0; i < kBatch; ++i, ++next)
                batch.push_back(records[next % records.size()].size());
        return sizes;
    }

    // Feeds each batch to the stream untimed, times what work(batch index) does with it, then drains
    // what it wrote untimed; reports bytes and records a millisecond. Work answers false to stop.
    template <typename Work>
    void TimeBatches(benchmark::State& state, Pair& pair, const std::vector<std::vector<std::uint8_t>>& batches, Work&& work)
    {
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            for (std::size_t b = 0; b < batches.size(); ++b)
            {
                state.PauseTiming();
                pair.Feed(batches[b]);
                state.ResumeTiming();
                if (!work(b))
                    return;
                state.PauseTiming();
                pair.Drain();
                state.ResumeTiming();
                bytes += batches[b].size();
            }
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        state.counters["records_per_ms"] = benchmark::Counter(static_cast<double>(state.iterations() * kRecords) / 1000.0, benchmark::Counter::kIsRate);
    }

    void BM_CopyRecordBytes(benchmark::State& state)
    {
        World();
        const auto batches = Batches();
        Pair pair;
        std::vector<std::uint8_t> buffer;
        TimeBatches(state, pair, batches, [&](std::size_t b) {
            buffer.resize(batches[b].size());
            pair.stream->Read(buffer.data(), buffer.size());
            pair.stream->Commit();
            pair.stream->Write(buffer.data(), buffer.size());
            benchmark::DoNotOptimize(buffer.data());
            return true;
        });
    }
    BENCHMARK(BM_CopyRecordBytes)->Unit(benchmark::kMillisecond);

    // The baseline the decoder is held to: the same bytes taken out of the stream and queued back
    // one record at a time, as decoding walks them (a reader cannot take a batch of records whole
    // without knowing where each ends).
    void BM_CopyRecordByRecord(benchmark::State& state)
    {
        World();
        const auto batches = Batches();
        const auto sizes = RecordSizes();
        Pair pair;
        std::vector<std::uint8_t> buffer(*std::max_element(sizes[0].begin(), sizes[0].end()));
        TimeBatches(state, pair, batches, [&](std::size_t b) {
            for (std::size_t size : sizes[b])
            {
                pair.stream->Read(buffer.data(), size);
                pair.stream->Write(buffer.data(), size);
                benchmark::DoNotOptimize(buffer.data());
            }
            pair.stream->Commit();
            return true;
        });
    }
    BENCHMARK(BM_CopyRecordByRecord)->Unit(benchmark::kMillisecond);

    void BM_DecodeAndEncodeRecords(benchmark::State& state)
    {
        World();
        const auto batches = Batches();
        Pair pair;
        TimeBatches(state, pair, batches, [&](std::size_t) {
            for (std::size_t i = 0; i < kBatch; ++i)
            {
                const auto item = Items::Item::Deserialise(*pair.stream);
                if (!item)
                {
                    state.SkipWithError("a record did not read");
                    return false;
                }
                item->Serialise(*pair.stream);
            }
            pair.stream->Commit();
            return true;
        });
    }
    BENCHMARK(BM_DecodeAndEncodeRecords)->Unit(benchmark::kMillisecond);

    // The same, with what the client builds for every item it shows: the mods' stat sums, which a
    // read only marks for building, and the local stats built from them.
    void BM_DecodeAndEncodeRecordsWithStats(benchmark::State& state)
    {
        World();
        const auto batches = Batches();
        Pair pair;
        std::size_t stats = 0;
        TimeBatches(state, pair, batches, [&](std::size_t) {
            for (std::size_t i = 0; i < kBatch; ++i)
            {
                const auto item = Items::Item::Deserialise(*pair.stream);
                if (!item)
                {
                    state.SkipWithError("a record did not read");
                    return false;
                }
                if (const auto* mods = item->GetComponent<Items::Mods>())
                    stats += mods->state.GetImplicitStats().Pairs().size() + mods->state.GetExplicitStats().Pairs().size();
                if (const auto* local = item->GetComponent<Items::LocalStats>())
                    stats += local->GetStats().Pairs().size();
                item->Serialise(*pair.stream);
            }
            pair.stream->Commit();
            return true;
        });
        benchmark::DoNotOptimize(stats);
        if (stats == 0)
            state.SkipWithError("no stats were built");
    }
    BENCHMARK(BM_DecodeAndEncodeRecordsWithStats)->Unit(benchmark::kMillisecond);

    void BM_BuildDescriptions(benchmark::State& state)
    {
        World();
        std::vector<std::unique_ptr<Items::Item>> items;
        const auto records = Records();
        for (std::size_t i = 0; i < 10000; ++i)
            items.push_back(ReadItem(records[i % records.size()]));
        const std::array<std::uint32_t, 3> attributes{30, 30, 30};
        for (auto _ : state)
            for (const auto& item : items)
            {
                Items::ItemDescription description(attributes, *item, false, 10);
                benchmark::DoNotOptimize(description.typeLine.data());
            }
        state.counters["items_per_ms"] = benchmark::Counter(static_cast<double>(state.iterations() * items.size()) / 1000.0, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_BuildDescriptions)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
