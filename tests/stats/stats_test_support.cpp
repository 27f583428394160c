#include "stats_test_support.h"

#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "data/stats_tables.h"
#include "tests/fixtures/data/table_writer.h"

namespace StatsTest
{
    Data::Testing::DataFiles StatsDataFiles(const std::set<int>& notify, const std::vector<std::pair<int, std::wstring>>& ids)
    {
        // The plain form is asked for most; it is written once per process.
        if (notify.empty() && ids.empty())
        {
            static const Data::Testing::DataFiles plain = StatsDataFiles({}, {{0, L""}});
            return plain;
        }
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        Data::Testing::TableWriter writer(Data::Stats_Row::kLayout);
        for (int stat = 1; stat < 1243; ++stat)
        {
            std::wstring id = L"stat_" + std::to_wstring(stat);
            for (const auto& [index, name] : ids)
                if (index == stat)
                    id = name;
            writer.AddRow().Set(L"Id", Data::Testing::FieldValue{id}).Set(L"AnnouncedToFirstListeners", notify.contains(stat));
        }
        files[Data::Stats_Row::kLayout.Path()] = writer.Write();
        return files;
    }

    StreamPair::StreamPair()
    {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
        stream = std::make_unique<Network::TcpStream>(fds[0]);
        peer_ = fds[1];
    }

    StreamPair::~StreamPair()
    {
        stream.reset();
        close(peer_);
    }

    void StreamPair::Feed(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size())
        {
            const ssize_t n = send(peer_, bytes.data() + sent, bytes.size() - sent, 0);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
        if (!bytes.empty())
            stream->Receive();
    }

    std::vector<std::uint8_t> StreamPair::Sent()
    {
        stream->Flush(true);
        std::vector<std::uint8_t> bytes(4096);
        const ssize_t n = recv(peer_, bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
}
