#pragma once
// Blocking HTTP helpers for worker threads, on WinHTTP. They never throw: every outcome is an HttpResponse
// (or true/false for downloads), and every wait is bounded by a time-out (20 s unless a caller passes another).
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct HttpResponse {
    bool ok = false;     // a response arrived in time with a status of 200..299
    int32_t status = 0;  // 0 when no response arrived
    std::string body;    // raw bytes
    std::wstring error;  // empty on success
    std::wstring url;    // the request's address (after redirects)
};

using HttpHeaders = std::map<std::wstring, std::wstring>;
using HttpProgress = std::function<void(uint64_t received, uint64_t total)>;

inline constexpr std::chrono::milliseconds kHttpTimeout{20000};
inline constexpr const wchar_t* kHttpUserAgent =
    L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/131.0.0.0 Safari/537.36";
inline constexpr const wchar_t* kHttpTimeoutText = L"请求超时";
inline constexpr const wchar_t* kHttpFailedText = L"网络请求失败";
inline constexpr const wchar_t* kHttpTooLargeText = L"响应内容过大";
// The largest body read into memory, and the largest file a download writes.
inline constexpr uint64_t kHttpMaxBodyBytes = uint64_t(32) << 20;
inline constexpr uint64_t kHttpMaxDownloadBytes = uint64_t(2) << 30;
// The longest a whole download may take, however steadily its bytes arrive.
inline constexpr std::chrono::milliseconds kHttpTransferLimit{30 * 60 * 1000};

// A WinHTTP session: redirects followed (never from https to http), the given User-Agent.
class HttpClient {
public:
    explicit HttpClient(const std::wstring& userAgent);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    HINTERNET session() const { return session_; }

private:
    HINTERNET session_ = nullptr;
};

// Every request builds its own client, so calls on several threads share nothing.
std::unique_ptr<HttpClient> createHttpClient(const std::wstring& userAgent = kHttpUserAgent);

// Sends one request through the client and reads the whole response; the time-out bounds the whole exchange
// (connecting, sending, headers and body), and running out of it gives the error "请求超时". A body over
// kHttpMaxBodyBytes gives the error "响应内容过大".
HttpResponse httpRequest(HttpClient& client, const std::wstring& method, const std::wstring& url,
                         const std::string* body, const std::wstring& contentType, const HttpHeaders& headers,
                         std::chrono::milliseconds timeout = kHttpTimeout);

HttpResponse httpGet(const std::wstring& url, const HttpHeaders& headers = {},
                     std::chrono::milliseconds timeout = kHttpTimeout);
// A "Content-Type" entry of the headers is left out; contentType is sent instead.
HttpResponse httpPost(const std::wstring& url, const std::string& body, const std::wstring& contentType,
                      const HttpHeaders& headers = {}, std::chrono::milliseconds timeout = kHttpTimeout);

// Streams the body into filePath (made with its folders), calling progress after every block with the bytes
// so far and the Content-Length (0 when unknown). The time-out bounds the headers and each read on its own, the
// transfer limit the whole download; a body over maxBytes or longer than its Content-Length fails.
bool httpDownloadFile(const std::wstring& url, const std::wstring& filePath, HttpProgress progress,
                      std::chrono::milliseconds timeout = kHttpTimeout,
                      std::chrono::milliseconds transferLimit = kHttpTransferLimit,
                      uint64_t maxBytes = kHttpMaxDownloadBytes);
// Tries up to attempts times, pausing 700 ms x the failed try between; a failed try's file is removed.
bool httpDownloadWithRetry(const std::wstring& url, const std::wstring& filePath, HttpProgress progress,
                           int attempts, std::chrono::milliseconds timeout = kHttpTimeout);
