/*
 * Sets up a running in-game state against an instance server on the loopback address and moves it
 * forward one simulated frame at a time. The data files are merged first, AreaData builds the test
 * world and its object types from them, and AreaRun keeps a reference to that data, so the data
 * must outlive the run. Frame advances the run's own clock, Pump repeats frames until a condition
 * holds, and Enter uses Pump to wait out each step of the handshake. MakeAt and ReceivedSoFar work
 * on the state's current world and session, so Enter has to succeed before a test calls them.
 */
#include "area_run_support.h"
#include "pump_until.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "data/all_tables.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/game_object_register.h"
#include "platform/input/input_queue.h"
#include "session_test_data.h"
#include "client_world/client_world.h"
#include "tests/fixtures/data/table_writer.h"

namespace StatesTest
{
    // The constructor hands this block to the server and Enter puts it in the client's details, so
    // both ends hold equal keys without exchanging any. The cast keeps the low eight bits: index 0
    // gives 3, 36 gives 255 and 37 wraps to 6.
    Network::KeyBlock AreaKeyBlock()
    {
        Network::KeyBlock block{};
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return block;
    }

    Data::Testing::DataFiles AreaDataFiles()
    {
        Data::Testing::DataFiles files = SessionTest::SessionDataFiles(ActorTest::ActorDataFiles());
        files[L"Metadata/UI/InGameState/InGameState.ui"] = Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin Frame id = hud; end\n");
        files[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
        Data::Testing::TableWriter events(Data::CharacterAudioEvents_Row::kLayout);
        // Only this row sets an interval; KillRare leaves the column unset.
        events.AddRow().Set(L"Id", L"InvFull").Set(L"DefaultPath", L"Voice/full.ogg").Set(L"MinimumInterval", 60000);
        events.AddRow().Set(L"Id", L"KillRare").Set(L"DefaultPath", L"Voice/rare.ogg");
        files[Data::CharacterAudioEvents_Row::kLayout.Path()] = events.Write();
        // Four bytes, the signature of an Ogg page, make the files exist at the paths the rows
        // name; there is no audio behind them.
        for (const wchar_t* path : {L"Voice/full.ogg", L"Voice/rare.ogg"})
            files[path] = {'O', 'g', 'g', 'S'};
        return files;
    }

    namespace
    {
        // The extra files are copied last, so one with the same path replaces the area's own. It
        // is a function because the world takes its files in the constructor's initialiser list.
        Data::Testing::DataFiles WithAreaFiles(const Data::Testing::DataFiles& extraFiles)
        {
            Data::Testing::DataFiles files = AreaDataFiles();
            for (const auto& [path, bytes] : extraFiles)
                files[path] = bytes;
            return files;
        }
    }

    AreaData::AreaData() : AreaData(Data::Testing::DataFiles{}) {}

    AreaData::AreaData(const Data::Testing::DataFiles& extraFiles) : w(WithAreaFiles(extraFiles))
    {
        Game::GetGameObjectRegister()->Insert(SessionTest::DoodadType, L"");
        w.env.AddType(SessionTest::DoodadType, L"");
        // Each path goes both into the global register and, with its body, into the test
        // environment that loads it. The hero and the brute share one actor file and differ in
        // team, 1 against 2.
        for (const auto& [path, body] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"Metadata/WalkingHero",
                  L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\n"
                  L"Inventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Move\" basic_action = \"Interaction\" basic_action = \"Melee\" }\nPlayer { }"},
                 {L"Metadata/Brute",
                  L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\n"
                  L"Actor { actor = \"Metadata/Hero.act\" team = 2 }\nTargetable { }"},
                 {L"Metadata/Coffer", L"Positioned { object_size = 1 }\nTargetable { }"},
                 {L"Metadata/Device", L"Positioned { object_size = 1 }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nTargetable { }"},
                 {L"Metadata/RareBeast", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nObjectMagicProperties { }"}})
        {
            Game::GetGameObjectRegister()->Insert(path, L"");
            w.env.AddType(path, body);
        }
        Game::AddClientWorldComponentFactories(w.env.objectKind->GetRegistry(), clientFactories);
    }

    AreaRun::AreaRun(AreaData& areaData, const GameFactory& make) : data(areaData), server(AreaKeyBlock())
    {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* saved = std::getenv("XDG_DOCUMENTS_DIR"))
            savedDocuments = saved;
        ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
        // The lambda reads the clock member when called, so the state sees each advance made by
        // Frame.
        game = make(stack, [this] { return clock; });
        stack.Register(preGame);
        stack.Register(game);
        stack.PushState(game);
    }

    // The states are popped while the variable still names the run's own folder, and only then is
    // the old value put back. A variable that was not set before is removed, not left empty.
    AreaRun::~AreaRun()
    {
        Platform::GetKeyboardState().Set({});
        stack.PopStates(stack.GetStateCount());
        if (savedDocuments)
            ::setenv("XDG_DOCUMENTS_DIR", savedDocuments->c_str(), 1);
        else
            ::unsetenv("XDG_DOCUMENTS_DIR");
    }

    void AreaRun::Frame(std::uint32_t milliseconds)
    {
        // The clock moves before the states run, so the first default frame sees 1016. A frame of
        // 0 ms still runs the states at an unchanged time.
        clock += milliseconds;
        stack.FrameMove(clock, milliseconds);
    }

    bool AreaRun::Pump(const std::function<bool()>& done)
    {
        // Each round gives the game 16 ms but sleeps about 1 ms, so game time can run well ahead
        // of real time; the sleep lets the server's thread work.
        return Fixtures::PumpUntil(done, [this] {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    Utility::Point AreaRun::OpenGround(const Terrain::TileMap& map)
    {
        // A tile is 23 sub-tiles wide. With the margin of 150 on both sides, 13 tiles (299) leave
        // nothing to search, while 14 (322) leave columns 150 to 171.
        const std::int32_t width = static_cast<std::int32_t>(map.GetWidth()) * 23, height = static_cast<std::int32_t>(map.GetHeight()) * 23;
        for (std::int32_t y = 150; y < height - 150; ++y)
            for (std::int32_t x = 150; x < width - 150; ++x)
            {
                bool open = true;
                // Both loops also test the flag, so the first cell with a value below 5 ends the
                // check of this patch.
                for (std::int32_t dy = -4; dy <= 4 && open; ++dy)
                    for (std::int32_t dx = -4; dx <= 4 && open; ++dx)
                        open = map.GetPathingValue({x + dx, y + dy}, 0) >= 5;
                if (open)
                    return {x, y};
            }
        return {-1, -1};
    }

    // The order matters: the session must connect before the area message, the world must have its
    // tiles before ground is sought, and the hero must exist before the message that carries its
    // id.
    Game::GameObject& AreaRun::Enter(std::uint32_t experience)
    {
        using Sessions::InstanceSession;
        Sessions::InstanceDetails details;
        Network::SocketAddressRecord address;
        address.bytes = Peers::IPv4Address({127, 0, 0, 1}, server.Port());
        details.addresses.push_back(address);
        details.ticket = 0xCAFE0002;
        details.characterName = L"Walker";
        details.keyBlock = AreaKeyBlock();
        details.area = Data::GetWorldAreasRow(0, Data::GetWorldAreasTable());
        game->OnInstanceDetails(details);
        if (!Pump([&] { return game->GetPendingSession()->GetState() == InstanceSession::State::Connected; }) || !server.WaitEnteredInstance())
            throw std::runtime_error("the instance was not entered");
        // This is the same table row as in the details above, so the hash sent belongs to the area
        // the client was told of.
        const std::uint32_t areaHash = Data::GetWorldAreasRow(0, Data::GetWorldAreasTable()).Get<Data::WorldAreas_Row>()->AreaHash();
        server.Send(Peers::InstanceWriter(10).U32(areaHash).String(L"inst").U32(42).U8(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0}).U16(0).U16(0));
        if (!Pump([&] { return game->GetPendingWorld()->GetTileHash() != 0; }))
            throw std::runtime_error("the area was not generated");
        Client::ClientWorld& world = *game->GetPendingWorld();
        ground = OpenGround(world.GetTileMap());
        if (ground.x < 0)
            throw std::runtime_error("the sample area has no open ground");
        hero = world.ConstructGameObject(data.w.env.Load(L"Metadata/WalkingHero"));
        if (hero == nullptr)
            throw std::runtime_error("the player was not made");
        hero->team = 1;
        ActorTest::World::SetStat(*hero, 248, 100);
        ActorTest::World::SetStat(*hero, 249, 100);
        ActorTest::World::SetLife(*hero, 100, 100);
        ActorTest::World::Revive(*hero);
        hero->GetPositioned().PlaceAtCell(0, ground);
        GameTest::StreamPair pair;
        // The fields must follow the order ReadState takes them in; the figure's creation record
        // in the GL tests ends with the same sequence. Only the experience varies here.
        GameTest::Bytes state;
        state.u16(0).u8(0).u32(experience).u32(1);
        state.data.insert(state.data.end(), 192, 0);
        state.u8(0).u32(0);
        pair.Feed(state.data);
        hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        server.Send(Peers::InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        if (!Pump([&] { return game->GetCurrentSession() != nullptr; }))
            throw std::runtime_error("the player was not named");
        // The server wakes what stands near the player; the actor acts only while awake.
        game->GetCurrentWorld()->GetRegistry().Wake(hero->GetId());
        // What entering sent is read here, so that a case sees only what it asked for.
        ReceivedSoFar();
        return *hero;
    }

    // The object is placed but not woken; Enter wakes only the hero.
    Game::GameObject& AreaRun::MakeAt(const wchar_t* path, Utility::Point cell)
    {
        Game::GameObject* object = game->GetCurrentWorld()->ConstructGameObject(data.w.env.Load(path));
        if (object == nullptr)
            throw std::runtime_error("not made");
        object->GetPositioned().PlaceAtCell(0, cell);
        return *object;
    }

    std::vector<Peers::InstanceClientMessage> AreaRun::ReceivedSoFar()
    {
        // Counting up gives each call its own marker, the first being 0x7E570001, so an earlier
        // one cannot end a later read.
        return ReceivedUpToMarker(server, *game->GetCurrentSession(), 0x7E570000u + ++markers_);
    }

    std::vector<Peers::InstanceClientMessage> ReceivedUpToMarker(Peers::InstanceServer& server, Sessions::InstanceSession& session,
                                                                 std::uint32_t marker)
    {
        session.SendCancelBuff(marker);
        std::vector<Peers::InstanceClientMessage> out;
        while (auto message = server.NextMessage())
        {
            // Number and id must both match, so a cancel request that a test itself caused stays
            // in the result.
            if (message->id == 29 && message->numbers == std::vector<std::uint64_t>{marker})
                return out;
            if (message->id != 3)
                out.push_back(*message);
        }
        throw std::runtime_error("the peer did not read the marker sent after the client's requests");
    }
}
