// Arbitrary server bytes through the record readers that messages share: the vote state, the
// patching file list (with its entries) and the patching request body. Input: byte 0 picks the
// record, the rest is read as a run of such records. Every record read whole is written back and
// must give exactly the bytes it was read from; a difference aborts.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "network/packet.h"
#include "network/shared_records.h"

namespace
{
    struct SocketPair
    {
        int ends[2] = {-1, -1};
        SocketPair()
        {
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            {
                std::perror("socketpair");
                std::abort();
            }
            int buffer = 1 << 20;
            for (int end : ends)
            {
                setsockopt(end, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
                setsockopt(end, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            }
        }
        ~SocketPair()
        {
            for (int end : ends)
                if (end != -1)
                    close(end);
        }
    };

    // The bytes the writer gives for the record.
    template <typename Record>
    std::vector<std::uint8_t> Written(const Record& record)
    {
        SocketPair pair;
        std::vector<std::uint8_t> bytes;
        {
            Network::TcpStream stream(pair.ends[0]);
            pair.ends[0] = -1;
            Network::Write(stream, record);
            stream.Flush(true);
        }
        std::uint8_t buffer[65536];
        long n = 0;
        while ((n = recv(pair.ends[1], buffer, sizeof buffer, 0)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        return bytes;
    }

    template <typename Record>
    void ReadAll(Network::TcpStream& stream, const std::uint8_t* data)
    {
        std::size_t offset = 0;
        for (;;)
        {
            Record record;
            Network::Read(stream, record);
            if (stream.IsUnderflow())
                return;
            const std::size_t length = stream.ConsumedOfMessage();
            stream.Commit();
            if (length == 0)
                return;
            const std::vector<std::uint8_t> again = Written(record);
            if (again.size() != length || std::memcmp(again.data(), data + offset, length) != 0)
            {
                std::fprintf(stderr, "record at %zu (%zu bytes) is written back as %zu different bytes\n", offset, length, again.size());
                std::abort();
            }
            offset += length;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 60000)
        return 0;
    const std::uint8_t kind = data[0] % 3;
    ++data;
    --size;
    SocketPair pair;
    if (size)
        send(pair.ends[0], data, size, MSG_NOSIGNAL);
    close(pair.ends[0]);
    pair.ends[0] = -1;
    auto stream = std::make_unique<Network::TcpStream>(pair.ends[1]);
    pair.ends[1] = -1;
    while (stream->IsReceiveOpen())
        stream->Receive();
    try
    {
        if (kind == 0)
            ReadAll<Network::VoteState>(*stream, data);
        else if (kind == 1)
            ReadAll<Network::PatchFileList>(*stream, data);
        else
            ReadAll<Network::PatchRequestBody>(*stream, data);
    }
    catch (const Network::DeserialisationFailure&)
    {
    }
    return 0;
}
