// The login peer as a program of its own, for a person trying the client by hand: it listens on
// 127.0.0.1 at the port given and answers for one account (logins, saved logins, password changes,
// account creation, the character list, play requests) until it is interrupted. Beside it, on the
// next port up, an instance server enters each client that plays into the sample area and answers
// what the client asks of the objects there and of its friends and parties.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instance_server.h"
#include "login_server.h"
#include "sample_area.h"
#include "sample_passives.h"
#include "sample_trade.h"
#include "utility/string_conversion.h"

namespace
{
    volatile std::sig_atomic_t g_stop = 0;
    void OnSignal(int) { g_stop = 1; }

    // A name the client sent, for printing: UTF-16 it may have broken stays a printable mark.
    std::string Printable(const std::wstring& text)
    {
        try
        {
            return Utility::ToNarrowString(text);
        }
        catch (const std::exception&)
        {
            return "(a name that is not valid text)";
        }
    }

    int Usage(const char* program)
    {
        std::fprintf(stderr,
                     "usage: %s [--logout-countdown] [--objects] [--pvp] [--area ID] PORT [ACCOUNT PASSWORD]\n  PORT 1-65534 (the instance server takes PORT+1); the account "
                     "defaults to sailor / harbour-lights\n  --logout-countdown: leaving the area waits out the quit timer\n  --objects: a party, seven clickable "
                     "objects and a raider that hits the player every six seconds stand in the area; the player's skills used on the raider strike it critically;\n"
                     "    round them a crate that opens once, a gate that opens, a portal and an exit to another area, a beacon stone lit on\n"
                     "    approach, a ringing bell and a shambling walker\n"
                     "  --area ID: the sample area the player enters: harbour (the default, a town, where no skill is used), coast or meadow\n"
                     "  --pvp: a PvP match is played out round the player after it enters (its rounds, countdowns and score)\n",
                     program);
        return 2;
    }
}

// The sample area the player enters (--area).
static const Peers::SampleAreaPlace* g_place = &Peers::SampleAreaPlaces().front();

// The sample account's characters, in two leagues, and the instance its play requests name: the
// next port up on this machine.
static void SampleCharacters(Peers::LoginServer::Options& options)
{
    options.leagues = {{L"Standard", false}, {L"Hardcore", true}};
    options.characters = {{L"Wavecutter", L"Standard", 12, 2}, {L"Ironkeel", L"Hardcore", 7, 1}, {L"Saltwhisper", L"Standard", 3, 3}};
    options.lastPlayed = 0;
    Peers::LoginServer::Options::Instance instance;
    instance.port = static_cast<std::uint16_t>(options.port + 1);
    instance.ticket = 1;
    instance.areaHash = g_place->areaHash;

    for (std::size_t i = 0; i < instance.keyBlock.size(); ++i)
        instance.keyBlock[i] = static_cast<std::uint8_t>(i * 7 + 3);
    options.instance = instance;
}

// The sample content's character type of each class number (its Characters table).
static const wchar_t* CharacterType(std::uint8_t classId)
{
    static const wchar_t* const types[] = {L"Metadata/Characters/StrDexInt/StrDexInt", L"Metadata/Characters/Str/Str", L"Metadata/Characters/Dex/Dex",
                                           L"Metadata/Characters/Int/Int", L"Metadata/Characters/StrDex/StrDex", L"Metadata/Characters/StrInt/StrInt",
                                           L"Metadata/Characters/DexInt/DexInt"};
    return classId < std::size(types) ? types[classId] : types[0];
}

// Whether the sample area holds the party and the objects (--objects).
static bool g_objects = false;
// Whether a PvP match is played out round the player (--pvp).
static bool g_pvp = false;

// The sample area as the character the client names in its EnterInstance finds it, with the
// passive skills it starts with.
static Peers::SampleArea SampleAreaFor(const std::vector<Peers::LoginServer::Options::Character>& characters, const std::wstring& name,
                                       bool logoutCountdown)
{
    Peers::SampleArea area;
    // The party and the objects stand round the player wherever it enters.
    const std::int32_t dx = g_place->x - area.x, dy = g_place->y - area.y;
    for (auto& object : area.objects)
        object.x += dx, object.y += dy;
    for (auto& member : area.party)
        member.x += dx, member.y += dy;
    area.areaHash = g_place->areaHash;
    area.x = g_place->x;
    area.y = g_place->y;
    // The party and the objects come only when asked for.
    if (!g_objects)
    {
        area.objects.clear();
        area.party.clear();
    }
    else
    {
        area.monsters.push_back(Peers::SampleRaider(area));
        Peers::AddSampleWalker(area);
        for (Peers::SampleObject& object : Peers::SampleComponentObjects(area))
            area.objects.push_back(std::move(object));
    }
    area.playerName = name;
    area.logoutCountdown = logoutCountdown;
    area.now = static_cast<std::int64_t>(std::time(nullptr));
    for (const auto& character : characters)
        if (character.name == area.playerName)
        {
            area.characterClass = character.classId;
            area.playerType = CharacterType(character.classId);
        }
    // The character: none of its passive points allocated (five and two respec points to spend),
    // level 3 (its gem's next level asks for it), its haste, skills, items and the blade it wields.
    Peers::DressSamplePlayer(area);
    // Something for the stash: shards, a plain blade and a coat (2 x 3) in the backpack.
    area.items->StockBackpack();
    // Two players' lines reach the client before it has entered: the chat shows them after.
    area.chat = Peers::SampleChatLines();
    // Flag 1 reveals the coast and the meadow on the world map; flag 2 starts "A Safe Harbour".
    area.questFlags[0] = 0x03;
    // Friends, a friend's and a party's invitation, and public parties to browse; with --objects the
    // player already leads the party standing beside it.
    area.social = Peers::SampleAreaSocial(area, 3);
    return area;
}

static Peers::InstanceServer::Entry SampleEntry(const Peers::LoginServer::Options& options, bool logoutCountdown)
{
    return [characters = options.characters, logoutCountdown](const Peers::InstanceClientMessage& enter) {
        std::wstring name = L"Wavecutter";
        if (!enter.strings.empty())
            name = enter.strings.front();
        const Peers::SampleArea area = SampleAreaFor(characters, name, logoutCountdown);
        auto entry = Peers::SampleAreaEntry(area);
        // Ann, who takes trade requests, stands beside the player.
        for (auto& message : Peers::SampleTrade{}.Entry(area))
            entry.push_back(std::move(message));
        return entry;
    };
}

int main(int argc, char** argv)
{
    bool logoutCountdown = false;
    for (bool option = true; option && argc > 1;)
    {
        option = false;
        if (std::strcmp(argv[1], "--logout-countdown") == 0)
            option = logoutCountdown = true;
        else if (std::strcmp(argv[1], "--objects") == 0)
            option = g_objects = true;
        else if (std::strcmp(argv[1], "--pvp") == 0)
            option = g_pvp = true;
        else if (std::strcmp(argv[1], "--area") == 0)
        {
            g_place = nullptr;
            for (const Peers::SampleAreaPlace& place : Peers::SampleAreaPlaces())
                if (argc >= 3 && Utility::ToNarrowString(place.id) == argv[2])
                    g_place = &place;
            if (g_place == nullptr)
                return Usage(argv[0]);
            --argc;
            ++argv;
            option = true;
        }
        if (option)
        {
            --argc;
            ++argv;
        }
    }
    if (argc != 2 && argc != 4)
        return Usage(argv[0]);
    char* end = nullptr;
    const long port = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || port < 1 || port > 65534)
        return Usage(argv[0]);
    Peers::LoginServer::Options options;
    options.port = static_cast<std::uint16_t>(port);
    options.account = Peers::LoginServer::Options::Account{L"sailor", L"harbour-lights"};
    try
    {
        if (argc == 4)
            options.account = Peers::LoginServer::Options::Account{Utility::ToWideString(argv[2]), Utility::ToWideString(argv[3])};
    }
    catch (const std::exception&)
    {
        std::fprintf(stderr, "the account name and password must be UTF-8\n");
        return 2;
    }
    SampleCharacters(options);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try
    {
        Peers::LoginServer server(options);
        Peers::InstanceServer::KeyBlock keyBlock{};
        std::copy(options.instance->keyBlock.begin(), options.instance->keyBlock.end(), keyBlock.begin());
        Peers::InstanceServer instance(keyBlock, options.instance->port, SampleEntry(options, logoutCountdown));
        instance.SetChatEcho(true);
        std::printf("login peer listening on 127.0.0.1:%u for account %s\n", unsigned(server.Port()),
                    Utility::ToNarrowString(options.account->name).c_str());
        std::printf("instance peer listening on 127.0.0.1:%u (the sample area)\n", unsigned(instance.Port()));
        std::fflush(stdout);
        std::size_t dropped = 0;
        bool inArea = false;
        // The raider standing by hits the player every few seconds while it is in the area.
        constexpr auto kHitEvery = std::chrono::seconds(6);
        auto nextHit = std::chrono::steady_clock::now() + kHitEvery;
        std::uint16_t hits = 0;
        // The entry's haste ends after its time: the buff and its speed bonus are taken away.
        std::optional<std::chrono::steady_clock::time_point> hasteEnds;
        // A raider struck down stands up again after a while.
        constexpr auto kReviveAfter = std::chrono::seconds(8);
        std::optional<std::chrono::steady_clock::time_point> raiderRevives;
        // The PvP match's messages still to send, and when it started.
        std::vector<Peers::SampleTimedMessage> pvp;
        std::chrono::steady_clock::time_point pvpStart;
        constexpr auto kSocialAfter = std::chrono::seconds(2);
        std::optional<std::chrono::steady_clock::time_point> socialAt;
        Peers::SampleArea area = SampleAreaFor(options.characters, L"Wavecutter", logoutCountdown);
        Peers::SampleTrade trade;
        while (!g_stop)
        {
            if (auto message = server.NextMessage(std::chrono::milliseconds(100)))
                std::printf("client message %u\n", unsigned(message->id));
            // Keep-alives are answered by the instance server and not printed.
            while (auto message = instance.NextMessage(std::chrono::milliseconds(0)))
            {
                if (message->id == 1)
                {
                    std::printf("instance: %s entered the sample area\n", Printable(message->strings.front()).c_str());
                    area = SampleAreaFor(options.characters, message->strings.front(), logoutCountdown);
                    trade = Peers::SampleTrade{};
                    socialAt = std::chrono::steady_clock::now() + kSocialAfter;
                    hasteEnds = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                       std::chrono::duration<float>(Peers::kSampleHasteSeconds));
                    raiderRevives.reset();
                    if (g_pvp)
                    {
                        pvp = Peers::SamplePvPMatch();
                        pvpStart = std::chrono::steady_clock::now();
                    }
                }
                else if ((message->id == 24 || message->id == 25) && !message->numbers.empty() && area.passives)
                {
                    // An allocation or refund: the answer is the passive state as it then stands.
                    const bool changed = area.passives->Apply(message->id, static_cast<std::uint32_t>(message->numbers.front()));
                    std::printf("instance: %s passive %llu %s\n", message->id == 24 ? "allocate" : "refund",
                                static_cast<unsigned long long>(message->numbers.front()), changed ? "done" : "refused");
                    instance.Send(area.passives->Message());
                }
                else if (message->id == 4 && !message->strings.empty())
                    std::printf("instance: chat line \"%s\"\n", Printable(message->strings.front()).c_str());
                else if (message->id == 3 && message->numbers.size() == 4)
                    std::printf("instance: chat item link %llu: inventory %llu, item %llu, own set %llu\n",
                                static_cast<unsigned long long>(message->numbers[0]), static_cast<unsigned long long>(message->numbers[1]),
                                static_cast<unsigned long long>(message->numbers[2]), static_cast<unsigned long long>(message->numbers[3]));
                else if (message->id != 8)
                    std::printf("instance client message %u\n", unsigned(message->id));
                const bool raiderStanding = !area.monsters.empty() && area.monsters.front().life > 0;
                for (const auto& answer : Peers::SampleAreaAnswer(area, *message))
                    instance.Send(answer);
                if (raiderStanding && area.monsters.front().life <= 0)
                {
                    std::printf("instance: the raider is struck down\n");
                    raiderRevives = std::chrono::steady_clock::now() + kReviveAfter;
                }
                if ((message->id == 14 && message->numbers.size() >= 3 && message->numbers[2] == Peers::kSampleAuraOfEmbers) ||
                    (message->id == 13 && message->numbers.size() >= 2 && message->numbers[1] == Peers::kSampleAuraOfEmbers))
                    std::printf("instance: the aura of embers %s\n", area.reservedMana != 0 ? "burns round the player" : "goes out");
                for (const auto& answer : trade.Answer(*message))
                    instance.Send(answer);
                if (area.social)
                    for (const auto& answer : Peers::SampleSocialAnswer(*area.social, *message))
                        instance.Send(answer);
                if (area.items)
                    for (const auto& answer : area.items->Answer(*message, &area.stash))
                    {
                        if (answer.front() == 0xF2)
                            std::printf("instance: the item lying on the ground goes onto the cursor\n");
                        instance.Send(answer);
                    }
                inArea = true;
            }
            // The friends and the invitations come once the player has stood in the area a moment.
            if (inArea && socialAt && std::chrono::steady_clock::now() >= *socialAt && area.social)
            {
                socialAt.reset();
                for (const auto& message : Peers::SampleSocialEntry(*area.social))
                    instance.Send(message);
                std::printf("instance: friends, a friend invitation and a party invitation sent\n");
            }
            if (inArea && hasteEnds && std::chrono::steady_clock::now() >= *hasteEnds)
            {
                hasteEnds.reset();
                for (const auto& message : Peers::EndSampleHaste(area))
                    instance.Send(message);
                std::printf("instance: the player's haste ends\n");
            }
            while (inArea && !pvp.empty() && std::chrono::steady_clock::now() - pvpStart >= std::chrono::duration<float>(pvp.front().at))
            {
                instance.Send(pvp.front().message);
                std::printf("instance: PvP message %u at %.0f s\n", unsigned(pvp.front().message.front()), double(pvp.front().at));
                pvp.erase(pvp.begin());
            }
            if (inArea && raiderRevives && std::chrono::steady_clock::now() >= *raiderRevives)
            {
                raiderRevives.reset();
                area.monsters.front().life = 100;
                instance.Send(Peers::SampleMonsterLife(area.monsters.front()));
                std::printf("instance: the raider stands up again\n");
            }
            if (inArea && !area.monsters.empty() && area.monsters.front().life > 0 && std::chrono::steady_clock::now() >= nextHit)
            {
                nextHit = std::chrono::steady_clock::now() + kHitEvery;
                // A 300 ms stun: the character reels with its hit animation for it.
                instance.Send(Peers::SampleMonsterHit(area, area.monsters.front(), ++hits, 5, 300));
                std::printf("instance: the raider hits the player\n");
            }
            if (inArea && instance.WaitClosed(std::chrono::milliseconds(0)))
            {
                std::printf("instance: the client left\n");
                inArea = false;
                socialAt.reset();
                hasteEnds.reset();
                raiderRevives.reset();
                pvp.clear();
            }
            if (instance.GarbageCount() != dropped)
            {
                dropped = instance.GarbageCount();
                std::printf("instance: dropped a client that sent bytes that are no instance message\n");
            }
            std::fflush(stdout);
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
