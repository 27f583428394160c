/*
 * Works out what has to change locally by comparing the server's folder listings with the current
 * pack and the files beside the program. It only fills the shared lists with web roots, downloads
 * and deletions; fetching and deleting are left to others. Run sends the protocol version and then
 * feeds packets to the handlers: the web roots lead to a request for the root folder, and each
 * listing may lead to requests for subfolders. outstanding_ counts the replies still awaited, and
 * the check is complete when it returns to zero.
 */
#include "patching/patch_client.h"

#include <algorithm>
#include <map>

#include "file/pack_file.h"
#include "patching/patch_paths.h"
#include "utility/log.h"
#include "utility/log_text.h"
#include "utility/text.h"

namespace Patching
{
    namespace
    {
        // A digest of zeros in a listing never counts as a match, so such a file is queued and
        // such a folder is requested whatever is held locally.
        bool IsZero(const Digest& digest)
        {
            return std::all_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b == 0; });
        }

        bool EqualsRecorded(std::span<std::uint8_t, 32> recorded, const Digest& listed)
        {
            return std::equal(listed.begin(), listed.end(), recorded.begin());
        }
    }

    // A match lets the caller skip the folder with everything beneath it, because its listing is
    // then never requested. Without a pack, or when the pack lacks the folder, the answer is false
    // and the listing is asked for.
    bool IsDirectoryCurrent(const std::wstring& path, const Digest& listedHash)
    {
        File::PackFile* pack = File::CurrentPack;
        if (!pack || IsZero(listedHash))
            return false;
        try
        {
            const File::ChunkRef directory = pack->GetDirectory(path);
            return EqualsRecorded(File::GetRecordDigest(*directory), listedHash);
        }
        catch (const File::FileNotFound&)
        {
            return false;
        }
    }

    PatchClient::PatchClient(const std::string& host, const std::string& port, const std::wstring& rootFilter,
                             std::wstring programFileName, bool requireLaunch, PatchingUI& ui, PatchLists& lists,
                             std::string credentials, std::wstring baseFolder, std::wstring cacheFileName)
        : requireLaunch_(requireLaunch),
          cache_(std::move(baseFolder), std::move(cacheFileName)),
          receiver_(this),
          ui_(&ui),
          lists_(&lists),
          credentials_(std::move(credentials)),
          programFileName_(std::move(programFileName))
    {
        // The cache is loaded before the connection is made.
        stream_ = std::make_unique<Network::TcpStream>(host, port, false);
        Setup(rootFilter);
    }

    // Works on a stream that is already made, and takes ownership of it; the rest matches the
    // other constructor.
    PatchClient::PatchClient(std::unique_ptr<Network::TcpStream> stream, const std::wstring& rootFilter, std::wstring programFileName,
                             bool requireLaunch, PatchingUI& ui, PatchLists& lists, std::string credentials, std::wstring baseFolder,
                             std::wstring cacheFileName)
        : requireLaunch_(requireLaunch),
          cache_(std::move(baseFolder), std::move(cacheFileName)),
          receiver_(this),
          stream_(std::move(stream)),
          ui_(&ui),
          lists_(&lists),
          credentials_(std::move(credentials)),
          programFileName_(std::move(programFileName))
    {
        Setup(rootFilter);
    }

    // A leading ~ turns the filter from the root entries to take into the root entries to leave
    // out. A lone ~ leaves an empty set to exclude, so it filters out nothing.
    void PatchClient::Setup(const std::wstring& rootFilter)
    {
        Network::AddPacketReceiver(&receiver_, receivers_);
        if (!rootFilter.empty() && rootFilter[0] == L'~')
        {
            exclusion_ = true;
            SetRootFilter(rootFilter.substr(1));
        }
        else
            SetRootFilter(rootFilter);
    }

    PatchClient::~PatchClient()
    {
        // The receiver points back to this object, so it is unregistered before the stream and the
        // members go away.
        Network::RemovePacketReceiver(&receiver_, receivers_);
        stream_.reset();
    }

    // Splits at commas, trims each piece and drops empty ones: " Data, ,Maps" gives Data and Maps.
    // A trailing comma is harmless, as substr at the very end of the string yields an empty piece.
    void PatchClient::SetRootFilter(const std::wstring& filter)
    {
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t comma = filter.find(L',', start);
            const std::wstring piece = Utility::TrimWhitespace(filter.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
            if (!piece.empty())
                rootFilter_.insert(piece);
            if (comma == std::wstring::npos)
                break;
            start = comma + 1;
        }
    }

    // One receiving pass for a caller that runs its own loop. It does not send the protocol
    // version; Run does that.
    void PatchClient::Dispatch()
    {
        stream_->Receive();
        Network::ReceivePackets(*stream_, receivers_);
    }

    // False means that there was no connection or that the listings exceeded the limit. Whether
    // the check reached its end is told by complete_, since the loop also stops when the server
    // closes its side.
    bool PatchClient::Run()
    {
        if (!stream_->IsConnected())
        {
            ui_->ShowError(L"Unable to connect to patching server");
            return false;
        }
        Send(ProtocolVersionPacket());
        stream_->Flush(true);
        LOG_INFO(L"Send protocol version");
        // Until the check is complete or the server has closed its side.
        while (!complete_ && !refused_ && stream_->IsReceiveOpen())
        {
            stream_->WaitForData();
            Network::ReceivePackets(*stream_, receivers_);
        }
        // A handler may already have shut the sending side down on completion or refusal.
        if (stream_->IsSendOpen())
            stream_->ShutdownSend();
        return !refused_;
    }

    void PatchClient::Send(const Network::Packet& packet)
    {
        if (stream_->IsSendOpen())
            packet.Write(*stream_);
    }

    // The id alone decides the cast, so each id must belong to exactly the packet type named in
    // its case. Null packets and other ids are ignored.
    void PatchClient::HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet> packet)
    {
        if (!packet)
            return;
        switch (packet->id)
        {
        case WebRootsId:
            HandleWebRoots(static_cast<const WebRootsPacket&>(*packet));
            break;
        case FolderListingId:
            HandleListing(static_cast<const FolderListingPacket&>(*packet));
            break;
        case NewsLocationId:
            HandleNewsLocation(static_cast<const NewsLocationPacket&>(*packet));
            break;
        default:
            break;
        }
    }

    // Each handler of a requested reply calls this first. Refusing unrequested ones keeps the
    // counter from passing below zero, where the test for completion would miss it.
    bool PatchClient::TakeReply()
    {
        if (outstanding_ == 0)
        {
            LOG_WARN(L"The patching server sent a reply that was not asked for; ignored");
            return false;
        }
        --outstanding_;
        return true;
    }

    // Must run after a handler has counted its new requests. Example: the root listing takes the
    // counter from 1 to 0, two subfolder requests raise it to 2, and only the second of their
    // replies brings it back to 0 and ends the check.
    void PatchClient::FinishIfDone()
    {
        if (outstanding_ != 0)
            return;
        LOG_INFO(L"Finished checking files");
        complete_ = true;
        if (stream_->IsSendOpen())
            stream_->ShutdownSend();
    }

    // The news reply is counted like a listing, so the check stays open until it arrives. The flag
    // keeps a later listing from asking again.
    void PatchClient::RequestNews()
    {
        newsRequested_ = true;
        Send(NewsRequestPacket());
        stream_->Flush(true);
        ++outstanding_;
    }

    void PatchClient::HandleWebRoots(const WebRootsPacket& packet)
    {
        // This packet answers no counted request, so the flag, not TakeReply, guards against a
        // repeat, which would request the root folder a second time.
        if (webRootsSeen_)
        {
            LOG_WARN(L"The patching server sent its web roots twice; ignored");
            return;
        }
        webRootsSeen_ = true;
        lists_->webRoot = packet.WebRoot();
        lists_->backupWebRoot = packet.BackupWebRoot();
        LOG_INFO(L"Web root: " << Utility::EscapeForLog(lists_->webRoot));
        LOG_INFO(L"Backup Web root: " << Utility::EscapeForLog(lists_->backupWebRoot));
        // The empty path is the root of the pack. A match there settles the whole check without a
        // single listing.
        if (IsDirectoryCurrent(L"", packet.RootHash()))
        {
            LOG_INFO(L"No patching required");
            complete_ = true;
            stream_->ShutdownSend();
            return;
        }
        Send(FolderRequestPacket(L""));
        stream_->Flush(true);
        ++outstanding_;
        LOG_INFO(L"Requesting root contents " << outstanding_);
        if (ui_->WantsNews() && requireLaunch_)
            RequestNews();
    }

    void PatchClient::HandleNewsLocation(const NewsLocationPacket& packet)
    {
        // An unrequested location is dropped here, before anything is shown.
        if (!TakeReply())
            return;
        ui_->ShowNews(packet.url, credentials_);
        FinishIfDone();
    }

    // Files kept in the pack are judged by the digest stored in their record, without reading
    // their content. Disk files, and all files when there is no pack, go through the hash cache; a
    // path it refuses or a file it cannot read counts as not current and is queued.
    bool PatchClient::IsFileCurrent(const Digest& listedHash, const std::wstring& path)
    {
        if (IsZero(listedHash))
            return false;
        File::PackFile* pack = File::CurrentPack;
        if (pack && !IsDiskFile(programFileName_, path))
        {
            try
            {
                const File::ChunkRef record = pack->GetFile(path);
                return EqualsRecorded(File::GetRecordDigest(*record), listedHash);
            }
            catch (const File::FileNotFound&)
            {
                return false;
            }
        }
        std::uint32_t size = 0;
        Digest digest{};
        return cache_.GetFileHash(path, size, digest) && digest == listedHash;
    }

    void PatchClient::HandleListing(const FolderListingPacket& packet)
    {
        // refused_ is tested first because listings already received can still be delivered after
        // the check was stopped.
        if (refused_ || !TakeReply())
            return;
        // The total runs over all listings of this client, so the limit bounds the whole check and
        // not one folder. Exactly the maximum is still accepted.
        entriesListed_ += packet.listing.entries.size();
        if (entriesListed_ > maximumListedEntries_)
        {
            LOG_WARN(L"The patching server listed more than " << maximumListedEntries_ << L" files and folders; the check stops");
            ui_->ShowError(L"The patching server listed more than " + std::to_wstring(maximumListedEntries_) +
                           L" files and folders; the patch was stopped");
            refused_ = true;
            complete_ = false;
            if (stream_->IsSendOpen())
                stream_->ShutdownSend();
            outstanding_ = 0;
            return;
        }
        const std::wstring& folder = packet.listing.name;
        LOG_INFO(L"Got file list for \"" << Utility::EscapeForLog(folder) << L"\" " << outstanding_);
        if (!IsCleanPath(folder))
        {
            LOG_WARN(L"Skipping the listing of a folder with an unusable path: \"" << Utility::EscapeForLog(folder) << L"\"");
            // The reply has been counted off already; if it was the last one, leaving without this
            // call would keep Run waiting.
            FinishIfDone();
            return;
        }

        // The pack's entries of this folder, keyed as the pack compares names (ASCII case ignored).
        struct LocalEntry
        {
            // Keeps the pack's own spelling for the deletion list, while the map key is in lower
            // case.
            std::wstring path;
            bool isDirectory;
        };
        // Each usable listed entry is struck from this map below, so what remains is what the
        // server no longer lists. A folder new to the pack leaves it empty and deletes nothing.
        std::map<std::wstring, LocalEntry> local;
        if (File::PackFile* pack = File::CurrentPack)
        {
            try
            {
                File::DirectoryIterator entries = pack->GetDirectoryIterator(folder);
                for (File::ChunkRef entry = entries.OpenEntry(); entry; entries.Next(), entry = entries.OpenEntry())
                {
                    const bool isDirectory = File::ChunkHasTag("PDIR", *entry);
                    // Chunks that are neither folders nor files stay out of the map and so are
                    // never queued for deletion.
                    if (!isDirectory && !File::ChunkHasTag("FILE", *entry))
                        continue;
                    std::wstring path = JoinPath(folder, File::GetRecordName(*entry));
                    std::wstring key = AsciiLower(path);
                    local.emplace(std::move(key), LocalEntry{std::move(path), isDirectory});
                }
            }
            catch (const File::FileNotFound&)
            {
            }
        }

        std::set<std::wstring> seen;
        for (const FolderEntry& entry : packet.listing.entries)
        {
            const std::wstring path = JoinPath(folder, entry.name);
            if (!IsCleanName(entry.name) || !IsCleanPath(path))
            {
                LOG_WARN(L"Skipping a listed entry with an unusable name \"" << Utility::EscapeForLog(entry.name) << L"\" in \""
                                                                               << Utility::EscapeForLog(folder) << L"\"");
                continue;
            }
            // With the filter Data, Maps is not in the set and false == false skips it; with
            // ~Data, Data is in the set and true == true skips it. A skipped entry is not struck
            // from local, so a pack entry of that name ends up among the deletions.
            if (folder.empty() && (rootFilter_.count(path) != 0) == exclusion_)
                continue;
            const std::wstring key = AsciiLower(path);
            // README.TXT and Readme.txt share one key, so the first listing wins and the file is
            // not queued twice.
            if (!seen.insert(key).second)
            {
                LOG_WARN(L"Skipping a second listing of " << Utility::EscapeForLog(path));
                continue;
            }
            if (const auto found = local.find(key); found != local.end())
            {
                // A file that became a folder, or the other way round: the pack's entry goes first,
                // so that the new one finds its place free.
                if (found->second.isDirectory != (entry.kind != 0))
                    lists_->deletions.push_back(found->second.path);
                local.erase(found);
            }
            // Kind 0 is a file; any other value is treated as a folder.
            if (entry.kind == 0)
            {
                if (!IsFileCurrent(entry.digest, path))
                {
                    // A file beside the program is written through the folders on its path: a
                    // link planted among them would carry the write out of the folder.
                    if ((!File::CurrentPack || IsDiskFile(programFileName_, path)) && !cache_.Folder().Reaches(path))
                    {
                        LOG_WARN(L"Skipping " << Utility::EscapeForLog(path) << L": a link or another file lies on its path in the working folder");
                        continue;
                    }
                    lists_->downloads.push_back({path, entry.size, entry.digest});
                    LOG_INFO(L"Queue file to download: " << Utility::EscapeForLog(path));
                }
            }
            else if (!IsDirectoryCurrent(path, entry.digest))
            {
                Send(FolderRequestPacket(path));
                // Counted before FinishIfDone runs below, so the check cannot end while this
                // listing is awaited.
                ++outstanding_;
                LOG_INFO(L"Requesting folder " << Utility::EscapeForLog(path) << L" " << outstanding_);
            }
        }
        stream_->Flush(true);
        for (auto& [key, entry] : local)
            lists_->deletions.push_back(std::move(entry.path));

        // Asks for news once there is something to patch, if it was not requested along with the
        // root folder. It has to come before FinishIfDone, which may otherwise find no reply
        // outstanding and shut the sending side.
        if (!newsRequested_ && ui_->WantsNews() && (!lists_->downloads.empty() || !lists_->deletions.empty()))
            RequestNews();
        FinishIfDone();
    }
}
