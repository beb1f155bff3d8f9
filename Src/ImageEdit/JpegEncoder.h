#pragma once
// JPEG encoding of document pages through the imaging component.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DocPageList;

// Encodes top-down BGRA pixels (stride width x 4) as a baseline JPEG file into out; the alpha channel is dropped.
// quality is clamped to 1..100. False, with out empty, on any failure.
bool encodeJpeg(const std::vector<uint8_t>& bgra, int width, int height, int quality, std::vector<uint8_t>& out);

// Encodes the pages of a document as JPEG on worker threads while the caller prepares the next ones. At most two
// pages wait for a free worker, so the pixels held stay bounded.
class JpegPageEncoder {
public:
    // prepare, when given, readies each page's pixels on its worker before they are encoded.
    explicit JpegPageEncoder(int quality, std::function<void(std::vector<uint8_t>&)> prepare = {});
    ~JpegPageEncoder();
    JpegPageEncoder(const JpegPageEncoder&) = delete;
    JpegPageEncoder& operator=(const JpegPageEncoder&) = delete;

    // Queues the next page; waits while the queue is full.
    void add(std::vector<uint8_t> bgra, int width, int height);
    // Waits for every page and appends them to the list in the order they were added; false (nothing appended)
    // when one of them could not be encoded.
    bool finish(DocPageList& list);

private:
    struct Page {
        std::vector<uint8_t> bgra, jpeg;
        int width = 0, height = 0;
        bool done = false, ok = false;
    };
    void work();

    const int quality_;
    const std::function<void(std::vector<uint8_t>&)> prepare_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Page*> waiting_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};
