/*
 * Answers patch requests on a loopback port from its own thread, one client at a time. Run accepts
 * a connection and Serve collects its bytes, cuts them into whole requests, builds each reply with
 * the static builders and passes it to SendReply. Replies come from a pack file unless a setting
 * replaces or extends them, and other settings delay, reorder, split or withhold them. Each
 * request is also noted under mutex_, which Received takes to copy the notes out. Waits are short
 * so that the thread soon sees stop_.
 */
#include "patch_server.h"

#include <algorithm>
#include <stdexcept>

#include "file/pack_file.h"
#include "platform/socket/socket.h"
#include "utility/string_conversion.h"

namespace Peers
{
    namespace Socket = Platform::Socket;

    namespace
    {
        void U16(std::vector<std::uint8_t>& out, std::uint16_t v)
        {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
        void U32(std::vector<std::uint8_t>& out, std::uint32_t v)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        void String(std::vector<std::uint8_t>& out, const std::wstring& text)
        {
            // Converted first because the count is in UTF-16 units: a character outside the basic
            // plane counts as two.
            const std::u16string units = Utility::ToUtf16(text);
            U16(out, static_cast<std::uint16_t>(units.size()));
            for (const char16_t unit : units)
            {
                out.push_back(static_cast<std::uint8_t>(unit));
                out.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
        }
    }

    // The reply to request 1: id 2, the root digest with no length before it, then both addresses
    // as counted strings.
    std::vector<std::uint8_t> PatchServer::WebRoots(const Digest& root, const std::wstring& web, const std::wstring& backup)
    {
        // Sized first: appending the digest to a one-byte vector trips g++ 12's bounds warning.
        std::vector<std::uint8_t> out(1 + root.size());
        out[0] = 2;
        std::copy(root.begin(), root.end(), out.begin() + 1);
        String(out, web);
        String(out, backup);
        return out;
    }

    // The reply to request 3: id 4, the folder name repeated, a 32-bit entry count, then kind,
    // name, size and digest for each entry. With no entries it ends after a zero count.
    std::vector<std::uint8_t> PatchServer::Listing(const std::wstring& folder, const std::vector<Entry>& entries)
    {
        std::vector<std::uint8_t> out{4};
        String(out, folder);
        U32(out, static_cast<std::uint32_t>(entries.size()));
        for (const Entry& entry : entries)
        {
            out.push_back(entry.kind);
            String(out, entry.name);
            U32(out, entry.size);
            out.insert(out.end(), entry.digest.begin(), entry.digest.end());
        }
        return out;
    }

    std::vector<std::uint8_t> PatchServer::NewsLocation(const std::wstring& url)
    {
        std::vector<std::uint8_t> out{6};
        String(out, url);
        return out;
    }

    // Reads the folder's entries from the pack in iterator order. A folder the pack lacks gives an
    // empty list, so the client still gets a listing.
    std::vector<PatchServer::Entry> PatchServer::PackListing(const std::wstring& packPath, const std::wstring& folder)
    {
        std::vector<Entry> entries;
        File::PackFile pack(packPath, false);
        if (!pack.DirectoryExists(folder))
            return entries;
        File::DirectoryIterator iterator = pack.GetDirectoryIterator(folder);
        // The record has to be opened again after each Next; a null one ends the loop.
        for (File::ChunkRef record = iterator.OpenEntry(); record; iterator.Next(), record = iterator.OpenEntry())
        {
            Entry entry;
            const bool file = File::ChunkHasTag("FILE", *record);
            entry.kind = file ? 0 : 1;
            entry.name = File::GetRecordName(*record);
            // Only a file record has data to measure, so other entries carry size 0.
            entry.size = file ? static_cast<std::uint32_t>(File::GetFileData(*record).size()) : 0;
            const auto digest = File::GetRecordDigest(*record);
            std::copy(digest.begin(), digest.end(), entry.digest.begin());
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    PatchServer::Digest PatchServer::PackRootDigest(const std::wstring& packPath)
    {
        File::PackFile pack(packPath, false);
        // The empty path names the pack's root directory.
        const File::ChunkRef root = pack.GetDirectory(L"");
        const auto digest = File::GetRecordDigest(*root);
        Digest out{};
        std::copy(digest.begin(), digest.end(), out.begin());
        return out;
    }

    PatchServer::PatchServer(std::wstring packPath) : packPath_(std::move(packPath))
    {
        listener_ = Socket::ListenLoopback(port_);
        // Throwing before the thread starts matters: destroying a running std::thread member would
        // end the process.
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test patch server cannot listen");
        thread_ = std::thread([this] { Run(); });
    }

    PatchServer::~PatchServer()
    {
        // The order is fixed: the thread uses listener_ until join returns, so the socket is
        // closed last.
        stop_ = true;
        thread_.join();
        Socket::Close(listener_);
    }

    std::vector<std::wstring> PatchServer::Received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    void PatchServer::Run()
    {
        while (!stop_)
        {
            // The short timeout brings the loop back to stop_ even when no client comes; otherwise
            // the destructor's join would hang.
            const int client = Socket::Accept(listener_, std::chrono::milliseconds(20));
            if (client == Socket::InvalidHandle)
                continue;
            ++connections_;
            Serve(client);
            Socket::Close(client);
        }
    }

    // False means the connection is over: Serve returns on it and Run closes the socket. With
    // closeAfterReplies at 2, two replies go out and the third attempt ends the connection; at 0
    // the first does, and a negative value sets no limit.
    bool PatchServer::SendReply(int client, const std::vector<std::uint8_t>& bytes)
    {
        if (closeAfterReplies >= 0 && repliesSent_ >= closeAfterReplies)
            return false;
        ++repliesSent_;
        if (!splitEveryByte)
            return Socket::SendAll(client, bytes.data(), bytes.size());
        // One send per byte with a pause between, so the client has to cope with replies arriving
        // in pieces.
        for (const std::uint8_t byte : bytes)
        {
            if (!Socket::SendAll(client, &byte, 1))
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

    void PatchServer::Serve(int client)
    {
        // The reply limit counts per connection, not over the server's life.
        repliesSent_ = 0;
        std::vector<std::uint8_t> data;
        // Filled only when reverseReplies is set: requests A, B and C followed by a quiet 20 ms
        // are answered C, B, A.
        std::vector<std::vector<std::uint8_t>> held;
        for (;;)
        {
            if (stop_)
                return;
            int error = 0;
            const Socket::WaitResult wait = Socket::WaitReadable(client, std::chrono::milliseconds(20), error);
            if (wait != Socket::WaitResult::Ready)
            {
                // Quiet: held replies go out newest first.
                for (auto reply = held.rbegin(); reply != held.rend(); ++reply)
                    if (!SendReply(client, *reply))
                        return;
                held.clear();
                continue;
            }
            std::uint8_t buffer[4096];
            const long n = Socket::Receive(client, buffer, sizeof buffer, error);
            if (n <= 0)
            {
                // The client has finished sending or the receive failed. A client that closed only
                // its sending side can still read, so held replies are tried; failures no longer
                // matter here.
                for (auto reply = held.rbegin(); reply != held.rend(); ++reply)
                    SendReply(client, *reply);
                return;
            }
            data.insert(data.end(), buffer, buffer + n);
            // Every whole message received so far.
            std::size_t used = 0;
            // used is the start of the first unhandled request. A request that is still incomplete
            // breaks out without moving it, so its bytes stay for the next receive.
            for (;;)
            {
                if (used >= data.size())
                    break;
                const std::uint8_t id = data[used];
                std::vector<std::uint8_t> reply;
                std::wstring note;
                if (id == 1)
                {
                    if (data.size() - used < 2)
                        break;
                    note = L"V" + std::to_wstring(data[used + 1]);
                    used += 2;
                    // A non-empty raw goes out as it is, with no id or layout added.
                    if (!raw.empty())
                        reply = raw;
                    else
                        reply = WebRoots(rootHash ? *rootHash : PackRootDigest(packPath_), webRoot, backupWebRoot);
                }
                else if (id == 3)
                {
                    if (data.size() - used < 3)
                        break;
                    // The count is in units: 03 00 01 41 00 has one unit, needs 3 + 2 bytes and is
                    // noted as "FA".
                    const std::size_t units = static_cast<std::size_t>(data[used + 1]) << 8 | data[used + 2];
                    if (data.size() - used < 3 + 2 * units)
                        break;
                    const std::wstring folder = Utility::FromUtf16LE(data.data() + used + 3, 2 * units);
                    used += 3 + 2 * units;
                    note = L"F" + folder;
                    std::vector<Entry> entries;
                    // A replacement hides both the pack and the extra entries. Otherwise extras
                    // follow the pack's own, and an empty pack path leaves only the extras.
                    if (const auto whole = replace.find(folder); whole != replace.end())
                        entries = whole->second;
                    else
                    {
                        entries = packPath_.empty() ? std::vector<Entry>{} : PackListing(packPath_, folder);
                        if (const auto more = extra.find(folder); more != extra.end())
                            entries.insert(entries.end(), more->second.begin(), more->second.end());
                    }
                    reply = Listing(folder, entries);
                }
                else if (id == 5)
                {
                    ++used;
                    note = L"N";
                    reply = NewsLocation(newsUrl);
                }
                else
                    return;  // a client this server does not understand
                {
                    // Noted before the reply is sent, so a test that has its answer also finds the
                    // request in Received. The block frees the lock before any sending.
                    std::lock_guard lock(mutex_);
                    received_.push_back(note);
                }
                // The request is still noted and its bytes used up; only the answer is left out.
                if (silent)
                    continue;
                if (reverseReplies)
                    held.push_back(std::move(reply));
                else if (!SendReply(client, reply))
                    return;
            }
            // Handled requests are dropped in one go, and the start of an unfinished one moves to
            // the front.
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }
}
