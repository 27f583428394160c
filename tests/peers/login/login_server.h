#pragma once
// A login server on a loopback port chosen at run time. It accepts one client at a time on its
// own thread, answers the key exchange itself (unless told otherwise), deciphers and parses every
// client message and records it; the test sends server messages with Send, enciphered once the
// keys are agreed.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wire.h"

namespace Peers
{
    using KeyBlock = std::array<std::uint8_t, 64>;


    // The server's side of the agreement: from the client's ephemeral public key, a fresh server
    // ephemeral key pair and the key block. Fails (nullopt) when the client's key does not validate.
    struct ServerAgreement
    {
        std::vector<std::uint8_t> serverEphemeralPublic;
        KeyBlock keyBlock{};
    };
    std::optional<ServerAgreement> AgreeAsServer(const std::vector<std::uint8_t>& clientEphemeralPublic);

    class LoginServer
    {
    public:
        // The refusal of a play request for a character the account does not have, or without an
        // instance to send it to (a BackendErrors code of the sample content).
        static constexpr std::uint8_t PlayRefusedCode = 10;  // "NoSuchCharacter"

        struct Options
        {
            bool answerKeyExchange = true;
            // Sent in place of the server's ephemeral public key when not empty.
            std::vector<std::uint8_t> ephemeralKeyOverride;
            // Plain bytes enciphered and sent in the same send as the key-exchange answer.
            std::vector<std::uint8_t> afterKeyExchange;
            // How many client messages after the key message travel in clear: a client that sends
            // a request right after its key message, before the answer came, queued it before its
            // cipher existed.
            int clearMessagesAfterKey = 0;
            // Account mode: the server answers logins, password changes and account creation
            // itself for this one account (a test then only watches).
            struct Account
            {
                std::wstring name;
                std::wstring password;
            };
            std::optional<Account> account;
            // Account mode's characters and leagues, listed on request (message 15), and the
            // instance a play request for one of them is sent to.
            struct Character
            {
                std::wstring name;
                std::wstring league;
                std::uint32_t level = 1;
                std::uint8_t classId = 0;
            };
            struct League
            {
                std::wstring name;
                bool hardcore = false;
            };
            std::vector<Character> characters;
            std::vector<League> leagues;
            std::int32_t lastPlayed = 0;
            struct Instance
            {
                std::uint16_t port = 0;
                std::uint32_t areaHash = 0;
                std::uint32_t ticket = 0;
                KeyBlock keyBlock{};
            };
            // Without one a play request is refused with PlayRefusedCode.
            std::optional<Instance> instance;
            // A fixed loopback port (the peer program's); 0 picks a free one.
            std::uint16_t port = 0;
        };

        LoginServer() : LoginServer(Options{}) {}
        explicit LoginServer(Options options);
        ~LoginServer();
        LoginServer(const LoginServer&) = delete;
        LoginServer& operator=(const LoginServer&) = delete;

        std::uint16_t Port() const { return port_; }

        // Sends bytes to the client, enciphered once the keys are agreed.
        void Send(const std::vector<std::uint8_t>& bytes);
        // Sends bytes exactly as given, one send call each, with no cipher.
        void SendRaw(const std::vector<std::uint8_t>& bytes);
        // Closes the client's connection.
        void CloseClient();

        // Waits (bounded) for the next client message that the test has not taken yet.
        std::optional<ClientMessage> NextMessage(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        bool WaitSecured(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        KeyBlock GetKeyBlock();
        // True when the client sent bytes that are not a login message.
        bool SawGarbage();
        // Account mode: the token the last successful login was given (all zero before one).
        std::array<std::uint8_t, 32> LastToken();

        // Account mode's characters: created by the client (packet 10), deleted by it (packet 6),
        // kept per account and league in the order they were made. Names are unique on the server.
        struct Character
        {
            std::wstring name;
            std::wstring league;
            std::uint32_t classIndex = 0;
        };
        // The refusal codes of ours (rows of the backend-errors table, counted from 1).
        static constexpr std::uint8_t CharacterExistsCode = 8;
        static constexpr std::uint8_t BadCharacterNameCode = 9;
        static constexpr std::uint8_t NoSuchCharacterCode = 10;
        void AddCharacter(const std::wstring& account, const Character& character);
        // The account's characters in a league, or in every league when the league is empty.
        std::vector<Character> Characters(const std::wstring& account, const std::wstring& league = {});

    private:
        struct Ciphers;
        void Run();
        void Serve(int client);
        // Account mode's answer to one client message; the lock is held.
        void AnswerAccount(int client, const ClientMessage& message);
        // Account mode's character list (leagues first) and play answer; the lock is held.
        void AnswerCharacterList(int client);
        void AnswerPlay(int client, const std::wstring& name);
        void SendLocked(int client, std::vector<std::uint8_t> bytes);
        // Account mode's character requests; the lock is held.
        void AnswerCreateCharacter(int client, const ClientMessage& message);
        void AnswerDeleteCharacter(int client, const ClientMessage& message);
        bool CharacterNameTaken(const std::wstring& name) const;

        Options options_;
        int listener_ = -1;
        std::uint16_t port_ = 0;
        std::mutex mutex_;
        std::condition_variable changed_;
        int client_ = -1;
        bool stop_ = false;
        bool secured_ = false;
        bool garbage_ = false;
        KeyBlock keyBlock_{};
        std::unique_ptr<Ciphers> ciphers_;
        std::vector<ClientMessage> messages_;
        // Account mode: name to password digest, the tokens given out and whose they are, and the
        // account the current connection logged in to.
        std::map<std::wstring, std::vector<std::uint8_t>> accounts_;
        std::vector<std::pair<std::wstring, std::vector<std::uint8_t>>> tokens_;
        std::wstring loggedIn_;
        // Account mode: account to league to its characters.
        std::map<std::wstring, std::map<std::wstring, std::vector<Character>>> characters_;
        std::size_t taken_ = 0;
        std::thread thread_;
    };
}
