/*
 * Runs one libcurl transfer on the request's own thread and leaves either the body or an error
 * text for the owner. A constructor stores its arguments and then starts Run, which drives a multi
 * handle in short steps so that the destructor can stop it through abort_. Append collects the
 * body in result_, and Run replaces it with the error text when the transfer does not succeed.
 * Apart from abort_, the members are shared without a lock, so the result may be read only once
 * the thread has finished.
 */
#include "network/http_request.h"

#include <curl/curl.h>

#include <mutex>

#include "utility/string_conversion.h"

namespace Network
{
    namespace
    {
        // libcurl needs its global set-up before any handle is made, and not every build of it
        // allows that call from several threads at once, hence the call_once.
        void InitialiseCurl()
        {
            static std::once_flag once;
            std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        }

        std::size_t Append(char* data, std::size_t size, std::size_t count, void* target)
        {
            auto* body = static_cast<std::string*>(target);
            const std::size_t n = size * count;
            // The body never grows past the limit, so the subtraction cannot wrap. With 1048000
            // bytes held, 576 more still fit and 577 are refused.
            if (n > HttpRequest::MaximumBodyBytes - body->size())
                return 0;  // the transfer ends with a write error
            body->append(data, n);
            return n;
        }
    }

    HttpRequest::HttpRequest(std::wstring url, std::wstring credentials, std::chrono::milliseconds timeout)
        : HttpRequest(std::move(url), std::move(credentials), FormParts{}, timeout)
    {
    }

    HttpRequest::HttpRequest(std::wstring url, std::wstring credentials, FormParts formParts, std::chrono::milliseconds timeout)
        : url_(std::move(url)), credentials_(std::move(credentials)), formParts_(std::move(formParts)), timeout_(timeout)
    {
        InitialiseCurl();
        // Must stay the last step, because Run reads the members from the new thread.
        thread_.Start(&HttpRequest::Run, this);
    }

    HttpRequest::~HttpRequest()
    {
        // Set before waiting; otherwise the wait would last until the transfer ended or timed out.
        abort_ = true;
        thread_.Wait();
    }

    std::wstring HttpRequest::GetResult()
    {
        if (!finished_)
        {
            thread_.Wait();
            finished_ = true;
        }
        // A body is whatever the server sent; text that is not UTF-8 must not turn into an exception.
        return Utility::ToWideStringReplacingInvalid(result_);
    }

    void HttpRequest::Run()
    {
        CURL* easy = curl_easy_init();
        CURLM* multi = curl_multi_init();
        curl_mime* form = nullptr;
        CURLcode code = CURLE_FAILED_INIT;
        if (easy && multi)
        {
            if (!formParts_.empty())
            {
                form = curl_mime_init(easy);
                for (const auto& [name, text] : formParts_)
                {
                    curl_mimepart* part = curl_mime_addpart(form);
                    curl_mime_name(part, name.c_str());
                    curl_mime_data(part, text.data(), text.size());
                }
                curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
            }
            const std::string url = Utility::ToNarrowString(url_);
            // A status of 400 or above becomes an error code instead of delivering the error page
            // as the body.
            curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &result_);
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_.count()));
            const std::string credentials = Utility::ToNarrowString(credentials_);
            if (!credentials.empty())
            {
                curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(easy, CURLOPT_USERPWD, credentials.c_str());
            }
            curl_multi_add_handle(multi, easy);
            int running = 1;
            // This code stands when abort_ ends the loop before libcurl reports a result; a
            // completed transfer overwrites it below.
            code = CURLE_ABORTED_BY_CALLBACK;
            while (running && !abort_)
            {
                if (curl_multi_perform(multi, &running) != CURLM_OK)
                {
                    code = CURLE_FAILED_INIT;
                    break;
                }
                int remaining = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &remaining))
                    if (message->msg == CURLMSG_DONE)
                        code = message->data.result;
                // Sleeps until a socket is ready or 50 ms have passed, which bounds how long
                // abort_ goes unnoticed.
                if (running)
                    curl_multi_poll(multi, nullptr, 0, 50, nullptr);
            }
            curl_multi_remove_handle(multi, easy);
        }
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        // The easy handle refers to the form during the transfer, so the form is freed after it.
        if (form)
            curl_mime_free(form);
        if (code != CURLE_OK)
        {
            // Any partial body is dropped here, so result_ never mixes body and error text.
            result_ = "Failed to download. Error code: " + std::to_string(static_cast<int>(code));
            failed_ = true;
        }
    }
}
