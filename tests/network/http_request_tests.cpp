/*
 * Tests HttpRequest against an HttpServer that answers from routes set by each test. Constructing
 * a request starts it; a test then polls IsFinished or calls GetResult straight away, which has to
 * wait for the end. A failed request gives its error as the result text, and the number in it
 * tells the cases apart: 22 for an unknown path, 23 for a body over the limit, 28 for a time-out.
 * The server also records what it received, so method, headers and form body can be checked.
 */
#include <gtest/gtest.h>

#include <thread>

#include "http_server.h"
#include "network/http_request.h"

namespace
{
    using Network::HttpRequest;
    using Peers::HttpServer;

    // Polls as the front end does once per frame, within a generous bound.
    bool WaitFinished(const HttpRequest& request)
    {
        // The steady clock is used because a change of the system time does not move it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!request.IsFinished())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TEST(HttpRequest, GetReturnsTheBodyAndPlainBodiesAndGzipBodiesAlike)
    {
        HttpServer server;
        const std::string text = "News of the day\nSecond line \xC3\xA9";
        // After status and body come two flags: the first has the body sent packed, the second
        // keeps the server silent.
        server.Route("/news.txt", {200, text, false, false});
        server.Route("/packed.txt", {200, text, true, false});
        for (const char* path : {"/news.txt", "/packed.txt"})
        {
            HttpRequest request(server.Url(path), L"");
            ASSERT_TRUE(WaitFinished(request));
            EXPECT_FALSE(request.Failed());
            EXPECT_EQ(request.GetResult(), L"News of the day\nSecond line \u00e9");
            EXPECT_EQ(request.GetResult(), L"News of the day\nSecond line \u00e9") << "a second call gives the same text";
        }
        const auto requests = server.Requests();
        // GetResult was called twice on each request, yet the server saw one fetch per path: the
        // second call does not download again.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].headers.count("authorization"), 0u) << "empty credentials send no authorisation";
        EXPECT_NE(requests[1].headers.at("accept-encoding").find("gzip"), std::string::npos);
    }

    // A body is whatever the server sent: Latin-1 text or stray bytes must come back as text with
    // U+FFFD in their place, never as an exception.
    TEST(HttpRequest, BodyThatIsNotUtf8IsDecodedWithReplacements)
    {
        HttpServer server;
        // E9 opens a three-byte sequence, but a space follows, so it becomes one U+FFFD. FF and FE
        // never occur in UTF-8 and give one each, while E2 82 AC is a valid euro sign.
        server.Route("/latin1.txt", {200, "caf\xE9 \xFF\xFE ok \xE2\x82\xAC", false, false});
        // C3 needs a continuation byte and 28 is "(", so C3 is replaced and the bracket kept; 80
        // is a continuation byte with nothing before it.
        server.Route("/packed.txt", {200, "\xC3\x28\x80", true, false});
        HttpRequest plain(server.Url("/latin1.txt"), L"");
        HttpRequest packed(server.Url("/packed.txt"), L"");
        std::wstring text;
        ASSERT_NO_THROW(text = plain.GetResult());
        EXPECT_FALSE(plain.Failed());
        EXPECT_EQ(text, L"caf\uFFFD \uFFFD\uFFFD ok \u20AC");
        ASSERT_NO_THROW(text = packed.GetResult());
        EXPECT_EQ(text, L"\uFFFD(\uFFFD");
    }

    TEST(HttpRequest, ABodyIsTakenUpToOneMebibyte)
    {
        HttpServer server;
        // Exactly the maximum still passes and one byte more fails.
        server.Route("/full.txt", {200, std::string(HttpRequest::MaximumBodyBytes, 'n'), false, false});
        server.Route("/over.txt", {200, std::string(HttpRequest::MaximumBodyBytes + 1, 'n'), false, false});
        // 8 MiB of one letter pack to far less than the limit, so this fails only if the unpacked
        // size is what counts.
        server.Route("/packed.txt", {200, std::string(8 << 20, 'z'), true, false});
        HttpRequest full(server.Url("/full.txt"), L"");
        EXPECT_EQ(full.GetResult().size(), HttpRequest::MaximumBodyBytes);
        EXPECT_FALSE(full.Failed());
        for (const char* path : {"/over.txt", "/packed.txt"})
        {
            HttpRequest over(server.Url(path), L"");
            EXPECT_EQ(over.GetResult(), L"Failed to download. Error code: 23") << path;
            EXPECT_TRUE(over.Failed());
        }
    }

    TEST(HttpRequest, ErrorStatusFailsWithTheLibraryCode)
    {
        HttpServer server;
        HttpRequest request(server.Url("/absent"), L"");
        EXPECT_EQ(request.GetResult(), L"Failed to download. Error code: 22");
        EXPECT_TRUE(request.Failed());
    }

    TEST(HttpRequest, FormPostWithCredentials)
    {
        HttpServer server;
        server.Route("/metrics", {200, "thanks", false, false});
        // The form fields turn the request into a POST.
        HttpRequest request(server.Url("/metrics"), L"user:secret", {{"version", "1.2"}, {"files", "17"}});
        EXPECT_EQ(request.GetResult(), L"thanks");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_NE(requests[0].headers.at("content-type").find("multipart/form-data"), std::string::npos);
        EXPECT_EQ(requests[0].headers.at("authorization"), "Basic dXNlcjpzZWNyZXQ=");
        const std::string& body = requests[0].body;
        // In a multipart body a blank line separates the headers of a part from its value, hence
        // the two line ends before 1.2.
        EXPECT_NE(body.find("name=\"version\"\r\n\r\n1.2\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find("name=\"files\"\r\n\r\n17\r\n"), std::string::npos) << body;
    }

    TEST(HttpRequest, SilentServerTimesOut)
    {
        HttpServer server;
        server.Route("/slow", {200, "", false, true});
        // The request's own limit of 300 ms lies far below the 10 seconds of WaitFinished, so a
        // failure here means that the time-out did not work.
        HttpRequest request(server.Url("/slow"), L"", std::chrono::milliseconds(300));
        ASSERT_TRUE(WaitFinished(request));
        EXPECT_TRUE(request.Failed());
        EXPECT_EQ(request.GetResult(), L"Failed to download. Error code: 28");
    }

    TEST(HttpRequest, DestroyingARunningRequestReturnsPromptly)
    {
        HttpServer server;
        server.Route("/slow", {200, "", false, true});
        const auto start = std::chrono::steady_clock::now();
        {
            // No time-out is given and no answer comes, so the destructor has to break off the
            // transfer by itself.
            HttpRequest request(server.Url("/slow"), L"");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}
