/*
 * Turns an account's friends, party and public parties into lists of messages, and changes them as
 * requests come in. SampleSocialEntry only reads the state, while SampleSocialAnswer alters it
 * first and then sends the party as a whole (63), not the difference. Requests that name a
 * character go through ByCharacter, which may add an account to the state, so the same name finds
 * the same account next time. Where an answer holds both, the records (61) come before the entry
 * or party that names their accounts. A party id of 0 means the player has no party, and an empty
 * list means no answer.
 */
#include "sample_social.h"

#include <algorithm>
#include <utility>

#include "instance_server.h"

namespace Peers
{
    namespace
    {
        // An offline account's record stops after the online byte, so its character, level and
        // class are left out: cooper's class 7 is never written.
        std::vector<std::uint8_t> Record(const SampleAccount& account)
        {
            InstanceWriter record(61);
            record.String(account.account).String(account.status).U8(account.online ? 1 : 0);
            // The area (index 0, the first) and softcore.
            if (account.online)
                record.String(account.character).U32(account.level).U8(account.characterClass).U32(0).U8(0);
            return record.bytes;
        }

        std::vector<std::uint8_t> Entry(const std::wstring& account, std::uint8_t flags)
        {
            // The flags fill the first of four raw bytes: a friend gives 03 00 00 00, then the
            // account name.
            return InstanceWriter(88).Raw(std::vector<std::uint8_t>{flags, 0, 0, 0}).String(account).bytes;
        }

        // A friend (with its notices on), an invitation waiting for the player's answer, a removal.
        constexpr std::uint8_t kFriend = 3, kAsking = 2, kRemoved = 4;

        // The index tells the client which member it is. For the invitation from two inviters the
        // player comes third, so the index is 2 and the count 3. It stays 255 when the account is
        // not among the members, as when a party is only watched.
        std::vector<std::uint8_t> PartyMessage(const SampleParty& party, const std::wstring& self)
        {
            std::uint8_t localIndex = 255;
            for (std::size_t i = 0; i < party.members.size(); ++i)
                if (party.members[i].first == self)
                    localIndex = static_cast<std::uint8_t>(i);
            InstanceWriter message(63);
            message.U32(party.id).String(party.text).U8(localIndex).U8(static_cast<std::uint8_t>(party.members.size()));
            for (const auto& [account, state] : party.members)
                message.String(account).U8(state);
            return message.bytes;
        }

        // The player has no SampleAccount of its own in the state; this builds one, online and
        // with an empty status, so that Record can write it like the others.
        SampleAccount Self(const SampleSocial& social) { return {social.account, L"", true, social.character, social.level, social.characterClass}; }

        // Every account the peer knows, the player's included.
        std::vector<const SampleAccount*> Known(const SampleSocial& social)
        {
            // The pointers lead into the vectors of the state and hold only until one of those
            // grows. The order matters too, since ByCharacter takes the first match.
            std::vector<const SampleAccount*> known;
            for (const SampleAccount& account : social.friends)
                known.push_back(&account);
            known.push_back(&social.friendInvitation);
            for (const SampleAccount& account : social.inviters)
                known.push_back(&account);
            for (const SampleSocial::PublicParty& party : social.publicParties)
                for (const SampleAccount& account : party.members)
                    known.push_back(&account);
            for (const SampleAccount& account : social.others)
                known.push_back(&account);
            return known;
        }

        // The account playing that character; one made up (named after it) when none does.
        SampleAccount ByCharacter(SampleSocial& social, const std::wstring& character)
        {
            // Offline accounts are passed over, as their character may be empty and would match an
            // empty name. Returning a copy keeps the result valid when the caller then adds to the
            // friends or others.
            for (const SampleAccount* account : Known(social))
                if (account->online && account->character == character)
                    return *account;
            // Asking for \"Foo\" makes acct_Foo at level 1, class 0. It is stored as online so
            // that the next search finds it instead of making a second one.
            social.others.push_back({L"acct_" + character, L"", true, character, 1, 0});
            return social.others.back();
        }

        // Relies on the leader standing first, which MakeParty and EnsureOwnParty see to. The
        // empty test must come first, since front() needs an element.
        bool Leads(const SampleSocial& social)
        {
            return !social.party.members.empty() && social.party.members.front().first == social.account &&
                   social.party.members.front().second == SampleSocial::kLeader;
        }

        void EnsureOwnParty(SampleSocial& social)
        {
            // Only a player without a party gets a new one, as its leader and sole member; a party
            // already joined is kept.
            if (social.party.id == 0)
                social.party = {SampleSocial::kOwnPartyId, L"", {{social.account, SampleSocial::kLeader}}};
        }

        // A party of accounts, the first leading, the others members, with the player last in the state given.
        SampleParty MakeParty(std::uint32_t id, const std::wstring& text, const std::vector<SampleAccount>& accounts, const std::wstring& self,
                              std::uint8_t selfState)
        {
            // With the two inviters and the player invited, the states come out as 2, 1, 0. An
            // empty self leaves the player out, which is how a watched party is built.
            SampleParty party{id, text, {}};
            for (std::size_t i = 0; i < accounts.size(); ++i)
                party.members.emplace_back(accounts[i].account, i == 0 ? SampleSocial::kLeader : SampleSocial::kMember);
            if (!self.empty())
                party.members.emplace_back(self, selfState);
            return party;
        }
    }

    std::vector<std::vector<std::uint8_t>> SampleSocialEntry(const SampleSocial& social)
    {
        std::vector<std::vector<std::uint8_t>> out{Record(Self(social))};
        for (const SampleAccount& account : social.friends)
        {
            out.push_back(Record(account));
            out.push_back(Entry(account.account, kFriend));
        }
        out.push_back(Record(social.friendInvitation));
        out.push_back(Entry(social.friendInvitation.account, kAsking));
        for (const SampleAccount& account : social.inviters)
            out.push_back(Record(account));
        // This party is made for the message alone: social.party stays unchanged until the player
        // joins with 56.
        out.push_back(PartyMessage(MakeParty(social.invitationPartyId, L"", social.inviters, social.account, SampleSocial::kInvited), social.account));
        return out;
    }

    std::vector<std::vector<std::uint8_t>> SampleSocialAnswer(SampleSocial& social, const InstanceClientMessage& message)
    {
        // A missing string or number reads as empty or 0, so the cases below need no size checks
        // for the first of each. A 44 without a second number counts as action 0, an add.
        const std::wstring text = message.strings.empty() ? std::wstring() : message.strings.front();
        const std::uint64_t first = message.numbers.empty() ? 0 : message.numbers.front();
        switch (message.id)
        {
        case 44:
        {
            // The name, then the list and the action: 0 add by character name, 1 remove, 2 accept.
            const std::uint64_t action = message.numbers.size() >= 2 ? message.numbers[1] : 0;
            if (action == 1)
            {
                // Removal goes by account name, unlike an add, which goes by character name. The
                // removal entry is sent even when no friend had that name.
                std::erase_if(social.friends, [&](const SampleAccount& account) { return account.account == text; });
                return {Entry(text, kRemoved)};
            }
            if (action == 2)
            {
                if (text == social.friendInvitation.account)
                    social.friends.push_back(social.friendInvitation);
                return {Entry(text, kFriend)};
            }
            // The text names a character and the answer names its account: Saltbeard adds
            // quartermaster.
            const SampleAccount added = ByCharacter(social, text);
            social.friends.push_back(added);
            return {Record(added), Entry(added.account, kFriend)};
        }
        case 54:
        {
            EnsureOwnParty(social);
            const SampleAccount invited = ByCharacter(social, text);
            const auto& members = social.party.members;
            // Somebody already in the party keeps their state, so inviting a member again does not
            // turn them back into an invited one; the answer is sent all the same.
            if (std::none_of(members.begin(), members.end(), [&](const auto& member) { return member.first == invited.account; }))
                social.party.members.emplace_back(invited.account, SampleSocial::kInvited);
            return {Record(invited), PartyMessage(social.party, social.account)};
        }
        case 55:
        {
            if (social.party.id == 0 || !Leads(social))
                return {};
            // A name nobody plays yields a made-up account that matches no member, so the party is
            // sent back unchanged.
            const SampleAccount kicked = ByCharacter(social, text);
            // The second test keeps the player in the party: removing the leader at the front
            // would make Leads false.
            std::erase_if(social.party.members, [&](const auto& member) { return member.first == kicked.account && member.first != social.account; });
            return {PartyMessage(social.party, social.account)};
        }
        case 56:
        {
            // The inviting party is not among the public ones, so its id is tried first. Either
            // way the new party replaces the one held, while an unknown id leaves that one in
            // place.
            if (first == social.invitationPartyId)
                social.party = MakeParty(social.invitationPartyId, L"", social.inviters, social.account, SampleSocial::kMember);
            else
            {
                const auto found = std::find_if(social.publicParties.begin(), social.publicParties.end(), [&](const auto& party) { return party.id == first; });
                if (found == social.publicParties.end())
                    return {};
                social.party = MakeParty(found->id, found->text, found->members, social.account, SampleSocial::kMember);
            }
            return {PartyMessage(social.party, social.account)};
        }
        case 57:
            // Leaving clears the party. Declining the invitation (77 while not in that party)
            // changes nothing here, yet is answered with 64 as well; other ids get no answer. The
            // test for 0 keeps a player without a party from leaving party 0.
            if (first != 0 && first == social.party.id)
                social.party = {};
            else if (first != social.invitationPartyId)
                return {};
            return {InstanceWriter(64).U32(static_cast<std::uint32_t>(first)).bytes};
        case 59:
            // Leads is false without a party too, so the id is tested first: a player with no
            // party gets one carrying the description, while a member who does not lead is
            // refused.
            if (social.party.id != 0 && !Leads(social))
                return {};
            EnsureOwnParty(social);
            social.party.text = text;
            return {PartyMessage(social.party, social.account)};
        case 60:
        {
            if (first == 0)
                return {};
            const auto found = std::find_if(social.publicParties.begin(), social.publicParties.end(), [&](const auto& party) { return party.id == first; });
            if (found == social.publicParties.end())
                return {InstanceWriter(65).U32(static_cast<std::uint32_t>(first)).bytes};
            std::vector<std::vector<std::uint8_t>> out;
            for (const SampleAccount& member : found->members)
                out.push_back(Record(member));
            // Watching does not touch social.party. The player is left out of the members, so the
            // local index goes out as 255.
            out.push_back(PartyMessage(MakeParty(found->id, found->text, found->members, L"", 0), social.account));
            return out;
        }
        case 66:
        {
            InstanceWriter list(67);
            list.U16(static_cast<std::uint16_t>(social.publicParties.size()));
            for (const SampleSocial::PublicParty& party : social.publicParties)
            {
                // Starting at the far ends lets the first member set both bounds: levels 20, 12
                // and 15 give 12 and 20. A party without members would send 255 and 0.
                std::uint8_t lowest = 255, highest = 0;
                for (const SampleAccount& member : party.members)
                {
                    lowest = std::min(lowest, static_cast<std::uint8_t>(member.level));
                    highest = std::max(highest, static_cast<std::uint8_t>(member.level));
                }
                list.U32(party.id).String(party.text).U8(static_cast<std::uint8_t>(party.members.size())).U8(lowest).U8(highest);
            }
            return {list.bytes};
        }
        default: return {};
        }
    }
}
