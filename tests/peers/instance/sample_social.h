#pragma once
// The sample area's social side: the records of other accounts the player hears of on entering (two
// friends, one online with a long status and one offline, an account asking to be a friend, and a
// party whose leader invites the player), three public parties, and how the peer answers the
// player's friend, party and public party requests. The peer keeps the player's party as its
// answers change it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Peers
{
    struct InstanceClientMessage;

    struct SampleAccount
    {
        std::wstring account;
        std::wstring status;
        bool online;
        std::wstring character;
        std::uint32_t level;
        std::uint8_t characterClass;
    };

    // A party as message 63 writes it: members by account with their state byte (2 leader, 1
    // member, 0 invited).
    struct SampleParty
    {
        std::uint32_t id = 0;
        std::wstring text;
        std::vector<std::pair<std::wstring, std::uint8_t>> members;
    };

    struct SampleSocial
    {
        static constexpr std::uint8_t kLeader = 2, kMember = 1, kInvited = 0;
        // The id a party the player makes takes.
        static constexpr std::uint32_t kOwnPartyId = 500;

        std::vector<SampleAccount> friends{
            {L"navigator", L"Charting the northern reefs tonight; whisper me if you need a guide through the shoals, the fog or the old wreck beyond the lighthouse",
             true, L"Starreader", 24, 3},
            {L"cooper", L"Back at dawn", false, L"", 0, 7},
        };
        SampleAccount friendInvitation{L"harbourmaster", L"", true, L"Tidecaller", 30, 1};
        // The party that invites the player, its leader first.
        std::vector<SampleAccount> inviters{{L"quartermaster", L"", true, L"Saltbeard", 18, 2}, {L"rigger", L"", true, L"Knotwork", 16, 4}};
        std::uint32_t invitationPartyId = 77;
        // The public parties the list (67) names, each with its members' records.
        struct PublicParty
        {
            std::uint32_t id;
            std::wstring text;
            std::vector<SampleAccount> members;
        };
        std::vector<PublicParty> publicParties{
            {301, L"Reef maps, all welcome", {{L"bosun", L"", true, L"Hullbreaker", 20, 1}, {L"gunner", L"", true, L"Powderkeg", 12, 2}, {L"cook", L"", true, L"Galleyhand", 15, 3}}},
            {302, L"Lighthouse boss runs", {{L"pilot", L"", true, L"Beaconward", 33, 5}}},
            {303, L"coastal farming", {{L"swabbie", L"", true, L"Deckmop", 8, 6}, {L"lookout2", L"", true, L"Crowsnest", 9, 3}}},
        };

        // The player's account (the area's character name serves as its account name) and its party.
        std::wstring account;
        std::wstring character;
        std::uint32_t level = 1;
        std::uint8_t characterClass = 1;
        SampleParty party;
        // Accounts the player asked for by character name that nothing above holds.
        std::vector<SampleAccount> others;
    };

    // Player records (61) of the player and of every account above, the friend entries (88: friends
    // with their notices on, the invitation waiting for an answer) and the party invitation (63),
    // for a player who has entered.
    std::vector<std::vector<std::uint8_t>> SampleSocialEntry(const SampleSocial& social);

    // The answers to a friend request (44: added friends accept at once, accepted invitations become
    // friends, removals go), a party invitation (54), kick (55), join (56), leave or decline (57),
    // description (59), a watch (60: the party's records and details, 65 for an unknown party) and a
    // list request (66: 67 with the public parties). Nothing for anything else.
    std::vector<std::vector<std::uint8_t>> SampleSocialAnswer(SampleSocial& social, const InstanceClientMessage& message);
}
