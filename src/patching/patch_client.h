#pragma once
// The connection to the patching server for one patch run: asks for the folder listings wherever
// a folder's hash differs from the pack's, compares every listed entry with the pack (or, for the
// files beside the program, with the disk) and fills the run's download and deletion lists.
//
// Names from the server are untrusted: a path that is not a clean relative path is skipped with a
// warning, so nothing outside the working folder is ever named.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "network/packet.h"
#include "network/tcp_stream.h"
#include "patching/file_hash_cache.h"
#include "patching/patch_messages.h"
#include "patching/patching_ui.h"

namespace Patching
{
    struct PatchLists
    {
        std::vector<DownloadEntry> downloads;
        std::vector<std::wstring> deletions;
        std::wstring webRoot;
        std::wstring backupWebRoot;
    };

    class PatchClient : public Network::PacketHandler
    {
    public:
        // Loads the hash cache (base folder + cache file name), then connects (blocking).
        PatchClient(const std::string& host, const std::string& port, const std::wstring& rootFilter,
                    std::wstring programFileName, bool requireLaunch, PatchingUI& ui, PatchLists& lists,
                    std::string credentials, std::wstring baseFolder = L"", std::wstring cacheFileName = L"HashCache.dat");
        // The same over a stream that is already connected (fuzzing, tests).
        PatchClient(std::unique_ptr<Network::TcpStream> stream, const std::wstring& rootFilter, std::wstring programFileName,
                    bool requireLaunch, PatchingUI& ui, PatchLists& lists, std::string credentials, std::wstring baseFolder,
                    std::wstring cacheFileName);
        ~PatchClient() override;

        // No real version lists this many files and folders; a server that does is refused.
        static constexpr std::uint64_t MaximumListedEntries = 1000000;

        // The whole conversation. False when the connection failed or the server listed more than
        // MaximumListedEntries (both shown to the user).
        // Network::DeserialisationFailure leaves it when the server breaks the framing.
        bool Run();
        // Every request was answered: the lists describe the whole difference.
        bool IsCheckComplete() const { return complete_; }
        // A smaller bound, for tests of the refusal.
        void SetMaximumListedEntries(std::uint64_t count) { maximumListedEntries_ = count; }

        void HandlePacket(Network::TcpStream& stream, std::unique_ptr<Network::Packet> packet) override;

        void SetRootFilter(const std::wstring& filter);
        // Receives what has arrived without waiting and handles every complete message.
        void Dispatch();
        bool IsFileCurrent(const Digest& listedHash, const std::wstring& path);

    private:
        void Setup(const std::wstring& rootFilter);
        void HandleWebRoots(const WebRootsPacket& packet);
        void HandleListing(const FolderListingPacket& packet);
        void HandleNewsLocation(const NewsLocationPacket& packet);
        // True when a reply was expected; a reply nobody asked for is ignored.
        bool TakeReply();
        void Send(const Network::Packet& packet);
        void RequestNews();
        void FinishIfDone();

        bool newsRequested_ = false;
        bool requireLaunch_;
        FileHashCache cache_;
        Network::PacketReceiverList receivers_;
        PatchPacketReceiver receiver_;
        std::unique_ptr<Network::TcpStream> stream_;
        PatchingUI* ui_;
        PatchLists* lists_;
        std::string credentials_;
        std::set<std::wstring> rootFilter_;
        bool exclusion_ = false;
        std::wstring programFileName_;
        std::uint32_t outstanding_ = 0;
        bool webRootsSeen_ = false;
        bool complete_ = false;
        bool refused_ = false;
        std::uint64_t entriesListed_ = 0;
        std::uint64_t maximumListedEntries_ = MaximumListedEntries;
    };

    // The pack (File::CurrentPack) holds a directory at the path whose hash equals the listed one;
    // an all-zero listed hash never matches.
    bool IsDirectoryCurrent(const std::wstring& path, const Digest& listedHash);
}
