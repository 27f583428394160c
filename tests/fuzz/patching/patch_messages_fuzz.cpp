// Arbitrary bytes from the patching server, in pieces, through the message factory and the patch
// client's comparison with a small pack. Byte 0 gives the piece size (1 to 16); the rest is what
// the server sends. Framing failures end the input as they end a run. Afterwards every path the
// client queued must be clean, and every deletion a path the pack holds.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "patching/patch_client.h"
#include "patching/patch_paths.h"

namespace
{
    class NullUI : public PatchingUI
    {
    public:
        void ShowCheckingResources() override {}
        void ShowAllocatingSpace(std::uint64_t) override {}
        void SetDownloadTotal(std::uint64_t) override {}
        void ShowDownloadProgress(std::uint64_t, float) override {}
        bool WantsNews() override { return true; }
        void ShowError(const std::wstring&) override {}
    };

    File::PackFile& SmallPack()
    {
        static Fixtures::TestPack pack({{L"Data/Stats.dat", "stats"}, {L"Data/a.dat", "a"}, {L"Art/x/y.dds", "y"}, {L"root.txt", "r"}});
        static std::unique_ptr<File::PackFile> open = pack.Open(false);
        return *open;
    }

    void Drain(int socket)
    {
        char buffer[65536];
        while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    File::CurrentPack = &SmallPack();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        std::abort();
    int buffer = 1 << 20;
    for (int end : ends)
    {
        ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    NullUI ui;
    Patching::PatchLists lists;
    {
        Patching::PatchClient client(std::make_unique<Network::TcpStream>(ends[0]), L"~", L"kestrune", true, ui, lists, "", L"/nonexistent/",
                                     L"/nonexistent/HashCache.dat");
        try
        {
            for (std::size_t at = 1; at < size; at += piece)
            {
                const std::size_t length = std::min(piece, size - at);
                if (::send(ends[1], data + at, length, 0) != static_cast<ssize_t>(length))
                    std::abort();
                client.Dispatch();
                Drain(ends[1]);
            }
        }
        catch (const Network::DeserialisationFailure&)
        {
        }
    }
    ::close(ends[1]);
    for (const auto& entry : lists.downloads)
        if (!Patching::IsCleanPath(entry.path) || entry.path.empty())
            std::abort();
    for (const auto& path : lists.deletions)
    {
        File::PackFile& pack = SmallPack();
        if (!pack.FileExists(path) && !pack.DirectoryExists(path))
            std::abort();
    }
    File::CurrentPack = nullptr;
    return 0;
}
