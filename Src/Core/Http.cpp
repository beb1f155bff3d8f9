/*
 * Sends HTTP and HTTPS requests through WinHTTP and blocks the calling thread until the answer is
 * there or time runs out. Both httpRequest, which collects the body in memory, and
 * httpDownloadFile, which writes it to a file, go through openRequest, sendAndReceive and a read
 * loop. A deadline is fixed first and turned into fresh WinHTTP time-outs by armTimeouts before
 * each blocking step. Failures come back as an error text or false, and exceptions are caught in
 * those two functions.
 */
#include "Core/Http.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kReadSize = 65536;

// Owns one WinHTTP handle and closes it on every way out. Copying is deleted because two owners
// would close the same handle twice. Callers declare connect before request, so the request is
// closed first.
struct Handle {
    HINTERNET h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// The system's text for a WinHTTP or Win32 error code, trailing white space removed; empty when it has none.
std::wstring systemErrorText(DWORD code) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    // The texts for WinHTTP's own codes are in the message table of winhttp.dll, not in the
    // system's; the system table stays in the flags as the second place to look.
    if (winhttp && code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    // FormatMessageW allocated the buffer, so it must be released with LocalFree; a null pointer
    // after a failure is fine there.
    LocalFree(buffer);
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    return text;
}

// Turns an error code into the text for HttpResponse::error. Time-outs and cancellation share one
// text, and a code without a system text gets the general failure text, so the result does not
// depend on the system having a message.
std::wstring errorTextOf(DWORD code) {
    // Some WinHTTP builds pass a socket's own time-out code on.
    if (code == ERROR_WINHTTP_TIMEOUT || code == ERROR_WINHTTP_OPERATION_CANCELLED || code == WSAETIMEDOUT ||
        code == ERROR_TIMEOUT)
        return kHttpTimeoutText;
    std::wstring text = systemErrorText(code);
    return text.empty() ? std::wstring(kHttpFailedText) : text;
}

// Opens the connection and the request for a URL; false (with the thread's last error set) when the URL is
// not an http or https address or a handle cannot be made.
bool openRequest(HttpClient& client, const std::wstring& method, const std::wstring& url, Handle& connect,
                 Handle& request) {
    if (!client.session()) return false;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks WinHttpCrackUrl for pointers into the URL itself.
    // These parts are not null-terminated, so they are copied below with their lengths.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WINHTTP_INVALID_URL);
        return false;
    }
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0) {
        SetLastError(parts.dwHostNameLength == 0 ? ERROR_WINHTTP_INVALID_URL : ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        return false;
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The extra info holds the query and the fragment: a path "/a" with "?b=1#c" becomes
    // "/a?b=1#c" and, after the cut, "/a?b=1".
    std::wstring path(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    path = path.substr(0, path.find(L'#'));  // the fragment never goes on the wire
    // A URL with a query but no path would otherwise give a target such as "?b=1"; it becomes
    // "/?b=1".
    if (path.empty() || path[0] != L'/') path.insert(0, 1, L'/');

    connect.h = WinHttpConnect(client.session(), host.c_str(), parts.nPort, 0);
    if (!connect.h) return false;
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    request.h = WinHttpOpenRequest(connect.h, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    return request.h != nullptr;
}

// Sets every time-out of the request to what is left until the deadline; false when nothing is left.
bool armTimeouts(HINTERNET request, Clock::time_point deadline) {
    // The cast truncates, so less than one whole millisecond counts as nothing left. That also
    // keeps 0 away from WinHttpSetTimeouts, where it would mean waiting without limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    int ms = int(std::min<long long>(left, 0x7fffffff));
    WinHttpSetTimeouts(request, ms, ms, ms, ms);
    DWORD responseMs = DWORD(ms);
    // The wait for the complete response headers has an option of its own, which the four values
    // above do not cover.
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
    return true;
}

// A header name or value that would break the request (line breaks, a bad name) is refused.
bool isSafeHeader(const std::wstring& name, const std::wstring& value) {
    if (name.empty()) return false;
    // Names are limited to visible ASCII without a colon. Values are freer: only CR, LF and NUL
    // are refused, as a line break would start another header.
    for (wchar_t c : name)
        if (c <= L' ' || c == L':' || c >= 0x7f) return false;
    for (wchar_t c : value)
        if (c == L'\r' || c == L'\n' || c == 0) return false;
    return true;
}

void addHeader(HINTERNET request, const std::wstring& name, const std::wstring& value) {
    if (!isSafeHeader(name, value)) return;  // skipped like a header the platform refuses; the others still go
    std::wstring line = name + L": " + value;
    WinHttpAddRequestHeaders(request, line.c_str(), DWORD(line.size()), WINHTTP_ADDREQ_FLAG_ADD);
}

// Sends the request and waits for the response headers, putting the failure code in error. The
// time-outs are armed twice because sending has used up part of the time. The body is passed by
// pointer, so it must stay alive for the whole call.
bool sendAndReceive(HINTERNET request, const std::string* body, Clock::time_point deadline, DWORD& error) {
    if (!armTimeouts(request, deadline)) {
        error = ERROR_WINHTTP_TIMEOUT;
        return false;
    }
    DWORD length = body ? DWORD(body->size()) : 0;
    // A null body and an empty one are sent alike, with no data and length 0.
    void* data = length ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) {
        error = GetLastError();
        return false;
    }
    if (!armTimeouts(request, deadline)) {
        error = ERROR_WINHTTP_TIMEOUT;
        return false;
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
        error = GetLastError();
        return false;
    }
    return true;
}

int32_t statusOf(HINTERNET request) {
    // Stays 0 if the query fails, which readHttpResponse then treats as not ok.
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    return int32_t(status);
}

// Returns 0 when the header is absent, as with a chunked response, so callers take 0 as an unknown
// length. The value is read as text and parsed to 64 bits because the numeric form of the query
// gives a DWORD, too small for 4 GB and more.
uint64_t contentLengthOf(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return 0;
    return wcstoull(text, nullptr, 10);
}

// Gives the address that answered, which after redirects can differ from the one asked for; empty
// when it cannot be found out.
std::wstring requestUrlOf(HINTERNET request) {
    std::wstring url(2048, L'\0');
    // The option counts in bytes, not characters, so 2048 characters are passed as 4096.
    DWORD size = DWORD(url.size() * sizeof(wchar_t));
    if (WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &size)) {
        url.resize(wcsnlen(url.c_str(), url.size()));
        return url;
    }
    // Where the option is missing (Wine), rebuild the address from the last request line and its Host header.
    size = 0;
    DWORD query = WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_REQUEST_HEADERS;
    // This call is meant to fail: with no buffer it only reports the needed size in bytes.
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring head(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, head.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return {};
    head.resize(wcsnlen(head.c_str(), head.size()));
    size_t lineEnd = head.find(L"\r\n");
    std::wstring first = head.substr(0, lineEnd);
    // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are at 3
    // and 6, so two characters from position 4 are taken: "/a".
    size_t sp1 = first.find(L' '), sp2 = first.rfind(L' ');
    if (sp1 == std::wstring::npos || sp2 <= sp1) return {};
    std::wstring target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::wstring host;
    // pos stands on the line break before the line to be read, hence the steps of 2. Without any
    // line break the loop is skipped and the host stays empty.
    for (size_t pos = lineEnd; pos != std::wstring::npos && pos < head.size();) {
        size_t next = head.find(L"\r\n", pos + 2);
        std::wstring line = head.substr(pos + 2, next == std::wstring::npos ? std::wstring::npos : next - pos - 2);
        if (line.size() > 5 && _wcsnicmp(line.c_str(), L"Host:", 5) == 0) {
            host = line.substr(5);
            host.erase(0, host.find_first_not_of(L' '));
            break;
        }
        pos = next;
    }
    if (host.empty()) return {};
    DWORD security = 0;
    size = sizeof security;
    bool secure = WinHttpQueryOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, &size) &&
                  (security & SECURITY_FLAG_SECURE);
    return (secure ? L"https://" : L"http://") + host + target;
}

// Fills the result from a received response: status, address, the body read so far, ok and the status text.
void readHttpResponse(HINTERNET request, std::string body, HttpResponse& out) {
    out.status = statusOf(request);
    out.url = requestUrlOf(request);
    // The body is kept for error statuses too: a 404 gives ok false, the error "HTTP 404" and
    // whatever the server sent with it.
    out.body = std::move(body);
    out.ok = out.status >= 200 && out.status <= 299;
    if (!out.ok) out.error = L"HTTP " + std::to_wstring(out.status);
}

}  // namespace

HttpClient::HttpClient(const std::wstring& userAgent) {
    session_ = WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_)  // systems before 8.1 lack the automatic proxy mode
        session_ = WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) return;
    // Redirects are followed, except from https down to http.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(session_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
}

HttpClient::~HttpClient() {
    if (session_) WinHttpCloseHandle(session_);
}

std::unique_ptr<HttpClient> createHttpClient(const std::wstring& userAgent) {
    return std::make_unique<HttpClient>(userAgent);
}

// Runs one request on the caller's session, with a single deadline for everything from connecting
// to the last byte. When no response was read completely, only the error is filled in and the
// status keeps its default.
HttpResponse httpRequest(HttpClient& client, const std::wstring& method, const std::wstring& url,
                         const std::string* body, const std::wstring& contentType, const HttpHeaders& headers,
                         std::chrono::milliseconds timeout) {
    HttpResponse out;
    try {
        auto deadline = Clock::now() + timeout;
        Handle connect, request;
        if (!openRequest(client, method, url, connect, request)) {
            out.error = errorTextOf(GetLastError());
            return out;
        }
        DWORD decompress = WINHTTP_DECOMPRESSION_FLAG_ALL;  // not offered where the system lacks it
        WinHttpSetOption(request.h, WINHTTP_OPTION_DECOMPRESSION, &decompress, sizeof decompress);
        for (const auto& [name, value] : headers) {
            // With a body, the content type comes from the contentType parameter alone, so an
            // entry in the headers cannot add a second one.
            if (body && _wcsicmp(name.c_str(), L"Content-Type") == 0) continue;
            addHeader(request.h, name, value);
        }
        if (body && !contentType.empty()) {
            // Other bad headers are dropped silently, but a bad content type ends the request
            // before anything is sent.
            if (!isSafeHeader(L"Content-Type", contentType)) {
                out.error = errorTextOf(ERROR_INVALID_PARAMETER);
                return out;
            }
            addHeader(request.h, L"Content-Type", contentType);
        }

        // The whole response is read within the time-out, like a send that waits for the content.
        DWORD error = 0;
        if (!sendAndReceive(request.h, body, deadline, error)) {
            out.error = errorTextOf(error);
            return out;
        }
        std::string data;
        std::vector<char> buffer(kReadSize);
        for (;;) {
            DWORD n = 0;
            // Armed again for each read, so a server that trickles out bytes cannot stretch the
            // request past its deadline.
            if (!armTimeouts(request.h, deadline)) {
                out.error = kHttpTimeoutText;
                return out;
            }
            if (!WinHttpReadData(request.h, buffer.data(), kReadSize, &n)) {
                out.error = errorTextOf(GetLastError());
                return out;
            }
            if (n == 0) break;
            // Checked before appending, so data never exceeds the limit, while a body of exactly
            // that size is accepted. The bytes counted are those after decompression, which stops
            // a small compressed response from growing without bound.
            if (data.size() + n > kHttpMaxBodyBytes) {
                out.error = kHttpTooLargeText;
                return out;
            }
            data.append(buffer.data(), n);
        }
        readHttpResponse(request.h, std::move(data), out);
    } catch (...) {
        // Throws away a partly filled result, for example when memory ran out, so the caller does
        // not see a status beside the failure text.
        out = HttpResponse{};
        out.error = kHttpFailedText;
    }
    return out;
}

HttpResponse httpGet(const std::wstring& url, const HttpHeaders& headers, std::chrono::milliseconds timeout) {
    // Each call opens a session of its own, which must outlive the request; nothing is shared
    // between calls.
    auto client = createHttpClient();
    return httpRequest(*client, L"GET", url, nullptr, {}, headers, timeout);
}

HttpResponse httpPost(const std::wstring& url, const std::string& body, const std::wstring& contentType,
                      const HttpHeaders& headers, std::chrono::milliseconds timeout) {
    auto client = createHttpClient();
    return httpRequest(*client, L"POST", url, &body, contentType, headers, timeout);
}

// Streams a response into a file without holding it in memory. Here timeout limits the start and
// then each single wait, while transferLimit bounds the whole download. On false a partial file
// may remain, which httpDownloadWithRetry deletes.
bool httpDownloadFile(const std::wstring& url, const std::wstring& filePath, HttpProgress progress,
                      std::chrono::milliseconds timeout, std::chrono::milliseconds transferLimit, uint64_t maxBytes) {
    try {
        const auto end = Clock::now() + transferLimit;
        std::error_code ec;
        // The error code is ignored on purpose of the flow: if the folder is still missing,
        // CreateFileW fails below.
        std::filesystem::create_directories(std::filesystem::path(filePath).parent_path(), ec);

        auto client = createHttpClient();
        Handle connect, request;
        if (!openRequest(*client, L"GET", url, connect, request)) return false;
        DWORD error = 0;
        // The nearer limit wins: with a time-out of 30 s and 10 s left of the transfer limit, the
        // wait is 10 s. Decompression is not requested here, so the received bytes can be compared
        // with Content-Length.
        if (!sendAndReceive(request.h, nullptr, std::min(Clock::now() + timeout, end), error)) return false;
        int32_t status = statusOf(request.h);
        if (status < 200 || status > 299) return false;
        uint64_t total = contentLengthOf(request.h);

        // Opened only after a 2xx status, because CREATE_ALWAYS empties an existing file. Share
        // mode 0 keeps others from opening it while it is being written.
        HANDLE file = CreateFileW(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        std::vector<char> buffer(kReadSize);
        uint64_t received = 0;
        bool good = true;
        for (;;) {
            DWORD n = 0;
            // Each wait has the whole time-out, within what is left of the transfer limit; only the bytes already
            // there are read, so that the limit is checked between them.
            DWORD available = 0;
            if (!armTimeouts(request.h, std::min(Clock::now() + timeout, end)) ||
                !WinHttpQueryDataAvailable(request.h, &available) ||
                (available && !WinHttpReadData(request.h, buffer.data(), std::min<DWORD>(available, kReadSize), &n))) {
                good = false;
                break;
            }
            // Nothing available means the end of the body: the read was skipped and n is still 0.
            if (n == 0) break;
            DWORD written = 0;
            if (!WriteFile(file, buffer.data(), n, &written, nullptr) || written != n) {
                good = false;
                break;
            }
            received += n;
            // More bytes than announced fail as well, but only when a length is known. The check
            // follows the write, so the file can pass maxBytes by at most one buffer before the
            // loop stops.
            if (received > maxBytes || (total && received > total)) {
                good = false;
                break;
            }
            // total is 0 when the length is unknown, so the callback must not divide by it
            // unchecked.
            if (progress) progress(received, total);
        }
        // CloseHandle stands first so that it runs even when good is already false; a failed close
        // also fails the download.
        good = CloseHandle(file) && good;
        // A body cut short of its announced length is a failed download, not a finished one.
        return good && (total == 0 || received == total);
    } catch (...) {
        return false;
    }
}

// Tries up to the given number of times, blocking the thread during the pauses too. Every attempt
// starts from the first byte, so the progress numbers can fall back; with attempts at 0 or less
// nothing is tried and the result is false.
bool httpDownloadWithRetry(const std::wstring& url, const std::wstring& filePath, HttpProgress progress,
                           int attempts, std::chrono::milliseconds timeout) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (httpDownloadFile(url, filePath, progress, timeout)) return true;
        DeleteFileW(filePath.c_str());  // a partial file never survives
        // The pause grows with each failure: three attempts wait 700 ms and then 1400 ms, with
        // none after the last.
        if (attempt < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(700 * attempt));
    }
    return false;
}
