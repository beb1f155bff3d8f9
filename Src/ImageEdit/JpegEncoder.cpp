/*
 * Turns pixel buffers into JPEG files in memory and spreads that work over a small pool of
 * threads. add() queues a page, a worker in work() takes it, prepares and encodes it, and finish()
 * waits for all of them and hands the results to the list in order. One mutex guards the queue,
 * the page list and the flags, and one condition variable carries every kind of wait, which is why
 * each change notifies all. pages_ owns the pages; waiting_ only points at them.
 */
#include "ImageEdit/JpegEncoder.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>

#include "Core/ImageFile.h"
#include "ImageEdit/DocPageList.h"

using Microsoft::WRL::ComPtr;

bool encodeJpeg(const std::vector<uint8_t>& bgra, int width, int height, int quality, std::vector<uint8_t>& out) {
    out.clear();
    // The encoder gets a bare pointer, so a buffer too short for the size must be refused here.
    if (width < 1 || height < 1 || bgra.size() < pixelBufferBytes(width, height)) return false;
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return false;
    const float imageQuality = static_cast<float>(std::clamp(quality, 1, 100)) / 100.0f;
    if (!encodeWicToStream(stream.Get(), width, height, bgra.data(), GUID_ContainerFormatJpeg, imageQuality,
                           &GUID_WICPixelFormat24bppBGR))
        return false;
    STATSTG stat{};
    // IStream::Read takes a 32-bit count, so a larger result can't be read back in one call.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
        stat.cbSize.QuadPart > UINT32_MAX)
        return false;
    out.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    ULONG read = 0;
    // Encoding leaves the position behind the written data, so the stream is rewound before
    // reading.
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read)) || read != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

JpegPageEncoder::JpegPageEncoder(int quality, std::function<void(std::vector<uint8_t>&)> prepare)
    : quality_(quality), prepare_(std::move(prepare)) {
    // hardware_concurrency() may return 0 when the count is unknown; the clamp still gives one
    // worker.
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

JpegPageEncoder::~JpegPageEncoder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();  // pages never asked for are not encoded
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void JpegPageEncoder::add(std::vector<uint8_t> bgra, int width, int height) {
    auto page = std::make_unique<Page>();
    page->bgra = std::move(bgra);
    page->width = width;
    page->height = height;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < 2; });
    waiting_.push_back(page.get());
    pages_.push_back(std::move(page));
    changed_.notify_all();
}

bool JpegPageEncoder::finish(DocPageList& list) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return std::all_of(pages_.begin(), pages_.end(), [](const auto& page) { return page->done; });
    });
    const bool ok = std::all_of(pages_.begin(), pages_.end(), [](const auto& page) { return page->ok; });
    if (ok)
        for (auto& page : pages_) list.addPage(std::move(page->jpeg), page->width, page->height);
    pages_.clear();
    return ok;
}

void JpegPageEncoder::work() {
    // The imaging component needs COM on this thread.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) break;
        Page* page = waiting_.front();
        waiting_.pop_front();
        changed_.notify_all();  // room for the next page
        lock.unlock();
        // The lock is released for the slow part. This worker alone uses the page's pixels once it
        // has left the queue, and the page stays at its address when pages_ grows.
        if (prepare_) prepare_(page->bgra);
        std::vector<uint8_t> jpeg;
        const bool ok = encodeJpeg(page->bgra, page->width, page->height, quality_, jpeg);
        lock.lock();
        page->jpeg = std::move(jpeg);
        // Frees the raw pixels at once, as finish() needs only the JPEG data and the size.
        page->bgra = {};
        page->ok = ok;
        page->done = true;
        changed_.notify_all();
    }
    lock.unlock();
    if (com) CoUninitialize();
}
