#pragma once
// A patching server on a loopback port chosen at run time, one connection at a time on its own
// thread. It serves the version held in a pack (listings in the pack's entry order with its
// digests and sizes) plus entries of its own for files beside the program, and encodes every
// message itself, independently of the client's writers.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Peers
{
    class PatchServer
    {
    public:
        using Digest = std::array<std::uint8_t, 32>;
        struct Entry
        {
            std::uint8_t kind = 0;  // 0 file, else folder
            std::wstring name;
            std::uint32_t size = 0;
            Digest digest{};
        };

        // The version: the pack at packPath (read when a listing is asked for; empty for none).
        explicit PatchServer(std::wstring packPath);
        ~PatchServer();
        PatchServer(const PatchServer&) = delete;
        PatchServer& operator=(const PatchServer&) = delete;

        std::string Port() const { return std::to_string(port_); }

        // Set before the client connects.
        std::wstring webRoot = L"http://127.0.0.1:1/a";
        std::wstring backupWebRoot = L"http://127.0.0.1:1/b";
        std::wstring newsUrl = L"http://127.0.0.1:1/news.txt";
        std::optional<Digest> rootHash;                    // instead of the pack's root digest
        std::map<std::wstring, std::vector<Entry>> extra;  // entries appended to a folder's listing
        std::map<std::wstring, std::vector<Entry>> replace;  // a folder's whole listing
        bool splitEveryByte = false;  // every reply sent one byte at a time
        bool reverseReplies = false;  // replies held until the client is quiet, then sent newest first
        bool silent = false;          // never answers
        int closeAfterReplies = -1;   // closes the connection after this many replies (-1: never)
        std::vector<std::uint8_t> raw;  // sent instead of the web roots when not empty

        // What the client sent: 'V' + version, 'F' + path, 'N', in order.
        std::vector<std::wstring> Received();
        int Connections() const { return connections_; }

        // Encodings of the server's messages.
        static std::vector<std::uint8_t> WebRoots(const Digest& root, const std::wstring& web, const std::wstring& backup);
        static std::vector<std::uint8_t> Listing(const std::wstring& folder, const std::vector<Entry>& entries);
        static std::vector<std::uint8_t> NewsLocation(const std::wstring& url);
        // The pack's listing of a folder (empty when the pack lacks it), and its root digest.
        static std::vector<Entry> PackListing(const std::wstring& packPath, const std::wstring& folder);
        static Digest PackRootDigest(const std::wstring& packPath);

    private:
        void Run();
        void Serve(int client);
        bool SendReply(int client, const std::vector<std::uint8_t>& bytes);

        std::wstring packPath_;
        int listener_ = -1;
        std::uint16_t port_ = 0;
        std::atomic<bool> stop_{false};
        std::atomic<int> connections_{0};
        int repliesSent_ = 0;
        std::mutex mutex_;
        std::vector<std::wstring> received_;
        std::thread thread_;
    };
}
