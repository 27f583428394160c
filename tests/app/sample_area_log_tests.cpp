// The client played into each sample area as a person plays it with the peer program's objects
// (`kestrune_login_peer --objects --area ID`): the sample account logs in through the login peer,
// plays its character into the area, and the client runs twelve hundred frames there (more, until
// the character has used its skills) on the null device, every file loaded and every draw
// submitted. Its log, logs/Client.txt as main writes it, then holds no warning or critical line
// that the sample content causes: each is a piece of the content the client looked for and did not
// find, or found and could not use.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "client_run.h"
#include "client_world/client_world.h"
#include "game/object_registry.h"
#include "sample_social.h"
#include "session/instance_session.h"
#include "platform/window/window.h"
#include "utility/log.h"

namespace
{
    using PlayedClient::ClientRun;

    // The run's frames are timed by the window's clock, which is the steady clock: a frame on the
    // null device takes a few milliseconds, so twelve hundred of them are a couple of seconds. The
    // player is busy for each skill's cast time (0.8 s for the bolt) and for the raider's 0.3 s
    // stun, whatever the number of frames: outside the town the run goes on, up to a bound that
    // only a stalled player reaches, until all three skills were asked of the server.
    constexpr std::size_t kFrames = 1200;
    constexpr std::size_t kMostFrames = 60000;

    // Lines of the log that are not about the content (a text of the line, the reason).
    const std::vector<std::pair<std::string, std::string>> kNotAboutContent = {
    };

    // The peer program's area with its objects, round the place the player enters: the party, the
    // clickable objects and the raider, the character's haste, skills, items and worn blade.
    void PeerProgramArea(Peers::SampleArea& area, const Peers::SampleAreaPlace& place)
    {
        const Peers::SampleArea fresh;
        area.objects = fresh.objects;
        area.party = fresh.party;
        const std::int32_t dx = place.x - fresh.x, dy = place.y - fresh.y;
        for (auto& object : area.objects)
            object.x += dx, object.y += dy;
        for (auto& member : area.party)
            member.x += dx, member.y += dy;
        area.areaHash = place.areaHash;
        area.x = place.x;
        area.y = place.y;
        area.monsters.push_back(Peers::SampleRaider(area));
        Peers::DressSamplePlayer(area);
        area.chat = Peers::SampleChatLines();
        area.questFlags[0] = 0x03;
        area.social = Peers::SampleAreaSocial(area, 3);
    }

    // The log main opens in the run's folder, as the calling thread's log for the object's life,
    // with the message boxes written into it as main has them written.
    class ClientLogFile
    {
    public:
        ClientLogFile() : log_("Client"), previous_(Utility::CurrentLog)
        {
            log_.SetName("Client");
            log_.SetProcessId(static_cast<std::uint32_t>(::getpid()));
            Utility::CurrentLog = &log_;
            Platform::SetMessageBoxLogSink([](const std::string& title, const std::string& text) {
                LOG_INFO(L"Message box [" << Utility::ToWideString(title) << L"] " << Utility::ToWideString(text));
            });
        }
        ~ClientLogFile()
        {
            Platform::SetMessageBoxLogSink(nullptr);
            Utility::CurrentLog = previous_;
        }
        ClientLogFile(const ClientLogFile&) = delete;
        ClientLogFile& operator=(const ClientLogFile&) = delete;

    private:
        Utility::FileLog log_;
        Utility::Log* previous_;
    };

    // The run changes the process's folder, device choice and click sounds: the program's other
    // tests get theirs back.
    class SampleAreaLog : public ::testing::TestWithParam<const wchar_t*>
    {
    protected:
        SampleAreaLog() : folder_(std::filesystem::current_path()), clicks_(UI::Controls::Standard::SetClickSoundPlayer(&noClicks_))
        {
            if (const char* device = std::getenv("KESTRUNE_DEVICE"))
                device_ = device;
        }
        ~SampleAreaLog() override
        {
            UI::Controls::Standard::SetClickSoundPlayer(clicks_);
            std::error_code ignored;
            std::filesystem::current_path(folder_, ignored);
            if (device_)
                ::setenv("KESTRUNE_DEVICE", device_->c_str(), 1);
            else
                ::unsetenv("KESTRUNE_DEVICE");
        }

    private:
        std::filesystem::path folder_;
        PlayedClient::NoClicks noClicks_;
        UI::Controls::Standard::ClickSoundPlayer* clicks_;
        std::optional<std::string> device_;
    };
}

TEST_P(SampleAreaLog, AFewHundredFramesThereLogNoWarningOrCriticalLine)
{
    const Peers::SampleAreaPlace* place = nullptr;
    for (const Peers::SampleAreaPlace& candidate : Peers::SampleAreaPlaces())
        if (std::wstring(candidate.id) == GetParam())
            place = &candidate;
    ASSERT_NE(place, nullptr) << "the peer program's area " << Utility::ToNarrowString(GetParam());

    PlayedClient::StartProcessOnce();
    const std::string folder = "log-" + Utility::ToNarrowString(GetParam());
    PlayedClient::Folder().EnterRunFolder(folder.c_str());
    Peers::SampleArea area;
    std::size_t frames = 0;
    {
        ClientLogFile log;
        ClientRun run(false, [&](Peers::SampleArea& entered) {
            PeerProgramArea(entered, *place);
            area = entered;
        });
        ASSERT_NO_THROW(run.StartToSelection());
        ASSERT_NO_THROW(run.PlayToFirstWorldFrame(std::chrono::seconds(300)));
        ASSERT_EQ(area.areaHash, place->areaHash);
        ASSERT_FALSE(area.monsters.empty()) << "the peer entered the player";
        // Frames as the main loop runs them, the peer answering what the client asks as the peer
        // program does and sending what it sends in its own time, sooner: the social entry, the
        // raider's hit, the haste's end. Outside the town the player uses each of its skills, as a
        // person trying them does.
        States::InGameState& game = run.InGame();
        Game::GameObject* raider = nullptr;
        const std::array<std::uint16_t, 3> skills = {Peers::kSampleEmberBolt, Peers::kSampleWideSwing, Peers::kSampleAuraOfEmbers};
        std::set<std::uint16_t> asked;
        std::size_t used = 0, nextUseAt = 150;
        for (; (frames < kFrames || (!place->town && used < skills.size() && frames < kMostFrames)) && run.InWorld(); ++frames)
        {
            while (auto message = run.Instance().NextMessage(std::chrono::milliseconds(0)))
            {
                // A skill used at a target (13: target, skill) or at a place (14: x, y, skill).
                if (message->id == 13 && message->numbers.size() >= 2)
                    asked.insert(static_cast<std::uint16_t>(message->numbers[1]));
                if (message->id == 14 && message->numbers.size() >= 3)
                    asked.insert(static_cast<std::uint16_t>(message->numbers[2]));
                for (const auto& answer : Peers::SampleAreaAnswer(area, *message))
                    run.Instance().Send(answer);
                if (area.social)
                    for (const auto& answer : Peers::SampleSocialAnswer(*area.social, *message))
                        run.Instance().Send(answer);
            }
            Sessions::InstanceSession& session = *game.GetCurrentSession();
            raider = game.GetCurrentWorld()->GetRegistry().FindEntity(area.monsters.front().id);
            Game::GameObject* player = game.GetCurrentWorld()->GetLocalPlayer();
            if (frames == 30 && area.social)
                for (const auto& message : Peers::SampleSocialEntry(*area.social))
                    run.Instance().Send(message);
            if (frames == 60 && area.monsters.front().life > 0)
                run.Instance().Send(Peers::SampleMonsterHit(area, area.monsters.front(), 1, 5, 300));
            if (frames == 120)
                for (const auto& message : Peers::EndSampleHaste(area))
                    run.Instance().Send(message);
            // Each skill in turn, a second apart, used again until the client asks it of the server,
            // as a person presses a key again when a cast did not take: the bolt and the swing at
            // the raider, then the aura.
            if (!place->town && raider != nullptr && player != nullptr && frames >= nextUseAt && used < skills.size())
            {
                const std::uint16_t skill = skills[used];
                if (asked.contains(skill))
                {
                    ++used;
                    nextUseAt = frames + 40;
                }
                else
                {
                    if (skill == Peers::kSampleAuraOfEmbers)
                        session.UseSkillAtLocation(skill, player->GetPositioned().GetCell(), 0);
                    else
                        session.UseSkillOnTarget(skill, *raider, 0);
                    nextUseAt = frames + 20;
                }
            }
            run.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(raider, nullptr) << "the raider stands by";
        if (!place->town)
        {
            EXPECT_EQ(used, skills.size()) << "each skill was asked of the server";
        }
        EXPECT_TRUE(run.InWorld()) << "the player stays in the area";
    }
    EXPECT_GE(frames, kFrames);

    std::ifstream in("logs/Client.txt");
    ASSERT_TRUE(in) << "the client's log";
    std::string line, found;
    std::size_t lines = 0;
    while (std::getline(in, line))
    {
        ++lines;
        // A message box is how the client tells the person of a file it could not use.
        if (line.find("[WARN ") == std::string::npos && line.find("[CRIT ") == std::string::npos && line.find("] Message box [") == std::string::npos)
            continue;
        bool excused = false;
        for (const auto& [text, reason] : kNotAboutContent)
            excused = excused || line.find(text) != std::string::npos;
        if (!excused)
            found += "\n  " + line;
    }
    EXPECT_GT(lines, 10u) << "the run's lines";
    EXPECT_TRUE(found.empty()) << "the client's log in " << Utility::ToNarrowString(GetParam()) << " holds:" << found;
}

INSTANTIATE_TEST_SUITE_P(SampleAreas, SampleAreaLog, ::testing::Values(L"harbour", L"coast", L"meadow"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) { return Utility::ToNarrowString(info.param); });
