/*
 * Serves canned HTTP replies over loopback. The constructor binds a listener and starts
 * acceptLoop, which gives each connection a worker thread running serve; that reads one request,
 * records it, picks a reply and sends it. mutex_ guards the routes, the handlers, the records and
 * the lists of workers and open sockets. stop_ ends stalled and trickling replies, and the
 * destructor relies on it to get the workers back.
 */
#include "Support/LocalHttpServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace TestUtil {

namespace {

std::string reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// send may take just part of the data, so this loops until all of it is handed over; false means
// the connection failed or was shut down.
bool sendAll(SOCKET s, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        int n = send(s, data.data() + sent, int(data.size() - sent), 0);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // Manual-reset, so a single SetEvent releases all waiting workers and stays signalled for
    // later checks.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1 only
    // Port 0 lets the system choose a free port; getsockname then reads the chosen one back for
    // url().
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 16);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The event wakes stalled replies, closing the listener ends accept, and once
// the accept thread is joined no worker can be added. Shutting the sockets down unblocks workers
// still in recv or send. The workers are joined outside the lock, because serve takes mutex_ to
// finish and would otherwise deadlock.
LocalHttpServer::~LocalHttpServer() {
    SetEvent(stop_);
    closesocket(listener_);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (SOCKET s : clients_) shutdown(s, SD_BOTH);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    CloseHandle(stop_);
    WSACleanup();
}

void LocalHttpServer::route(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
}

std::wstring LocalHttpServer::url(const std::string& pathAndQuery) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(pathAndQuery.begin(), pathAndQuery.end());
}

void LocalHttpServer::handle(const std::string& path, std::function<Reply(const Request&)> handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

int LocalHttpServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

LocalHttpServer::Request LocalHttpServer::lastRequest(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = all_.find(path);
    return it == all_.end() || it->second.empty() ? Request{} : it->second.back();
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = all_.find(path);
    return it == all_.end() ? std::vector<Request>{} : it->second;
}

bool LocalHttpServer::waitStop(unsigned ms) const { return WaitForSingleObject(stop_, ms) == WAIT_OBJECT_0; }

void LocalHttpServer::acceptLoop() {
    for (;;) {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;  // the listener was closed
        // Held until the worker is stored, so the socket is in clients_ before serve can remove
        // it.
        std::lock_guard lock(mutex_);
        if (waitStop(0)) {
            closesocket(client);
            return;
        }
        clients_.push_back(client);
        workers_.emplace_back([this, client] { serve(client); });
    }
}

void LocalHttpServer::serve(SOCKET client) {
    // Read the head, then a body of Content-Length bytes.
    std::string data;
    char buf[4096];
    size_t headEnd;
    // The blank line may arrive split over two reads, so the whole buffer is searched again after
    // each one.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, size_t(n));
    }
    Request req;
    if (headEnd != std::string::npos) {
        size_t lineEnd = data.find("\r\n");
        std::string first = data.substr(0, lineEnd);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the target 6
        // characters from index 4: "/a?x=1".
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd + 2;
        while (pos < headEnd) {
            size_t end = data.find("\r\n", pos);
            std::string line = data.substr(pos, end - pos);
            req.headerLines.push_back(line);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                auto& slot = req.headers[name];
                slot = slot.empty() ? value : slot + ", " + value;
            }
            pos = end + 2;
        }
        size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
        // The reads for the head may already have brought in part of the body; the loop below
        // fetches the rest.
        req.body = data.substr(headEnd + 4);
        while (req.body.size() < want) {
            int n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.body.append(buf, size_t(n));
        }
    }
    std::string path = req.target.substr(0, req.target.find('?'));
    Reply reply;
    std::function<Reply(const Request&)> handler;
    {
        std::lock_guard lock(mutex_);
        ++hits_[path];
        all_[path].push_back(req);
        auto it = routes_.find(path);
        auto h = handlers_.find(path);
        // A handler wins over a fixed route for the same path. It is copied here and called after
        // the lock is released, so it can use the server's own methods without deadlock and does
        // not hold up other connections.
        if (h != handlers_.end()) handler = h->second;
        else if (it != routes_.end()) reply = it->second;
        else reply = Reply{404, "not found", {}};
    }
    if (handler) reply = handler(req);

    if (reply.stallBeforeHeaders) {
        waitStop(INFINITE);
    } else {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.contentLength) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (sendAll(client, head)) {
            if (reply.trickleMs) {
                // waitStop serves as the pause: it times out before each byte and returns true as
                // soon as the server stops.
                for (size_t i = 0; i < reply.body.size() && !waitStop(reply.trickleMs); ++i)
                    if (!sendAll(client, reply.body.substr(i, 1))) break;
            } else if (reply.stallAfter == std::string::npos) {
                sendAll(client, reply.body);
            } else {
                // A stallAfter beyond the body's length sends the whole body and then stalls.
                sendAll(client, reply.body.substr(0, reply.stallAfter));
                waitStop(INFINITE);
            }
        }
    }
    shutdown(client, SD_SEND);
    // Removal and close share one lock, so the destructor never shuts down a handle that was
    // already closed here.
    std::lock_guard lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    closesocket(client);
}

}  // namespace TestUtil
