#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the network code. Each path answers with a
// fixed reply; every connection is closed after its reply. Replies can stall (headers or part of the body sent,
// then nothing until the server stops).
#include <winsock2.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestUtil {

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;  // extra header lines
        bool contentLength = true;         // announce the body's length (else the body ends with the connection)
        size_t stallAfter = std::string::npos;  // body bytes sent before the reply stalls; npos never stalls
        bool stallBeforeHeaders = false;   // stall before sending anything
        unsigned trickleMs = 0;            // pause before each body byte: a slow but steady sender
    };
    struct Request {
        std::string method, target, body;
        std::map<std::string, std::string> headers;  // names lower-cased; repeated headers joined with ", "
        std::vector<std::string> headerLines;        // as received
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void route(const std::string& path, Reply reply);  // path without the query; unknown paths answer 404
    // A path whose reply depends on the request (called on the connection's thread).
    void handle(const std::string& path, std::function<Reply(const Request&)> handler);
    std::wstring url(const std::string& pathAndQuery) const;
    int hits(const std::string& path) const;
    Request lastRequest(const std::string& path) const;
    std::vector<Request> requests(const std::string& path) const;  // every request of the path, in arrival order

private:
    void acceptLoop();
    void serve(SOCKET client);
    bool waitStop(unsigned ms) const;

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    HANDLE stop_ = nullptr;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<SOCKET> clients_;
    std::map<std::string, Reply> routes_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::function<Reply(const Request&)>> handlers_;
    std::map<std::string, std::vector<Request>> all_;
};

}  // namespace TestUtil
