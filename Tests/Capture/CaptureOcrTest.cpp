// The OCR and translate tools of a capture window over a window of printed lines, with the offline OCR stand-in
// and a translation provider on a local server: the OCR window over the selection, what is copied, what the
// caches spare, partial translations, and results that arrive after their capture or their start has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "Capture/CaptureTestSupport.h"
#include "Capture/RecognitionSession.h"
#include "Ocr/LinesWindow.h"
#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Ocr/OcrOverlay.h"
#include "Ocr/ToolOcr.h"
#include "Ocr/OcrFixture.h"
#include "Support/LocalHttpServer.h"

namespace {

using namespace std::chrono_literals;

constexpr RECT kSelection{200, 200, 1000, 480};

std::string formDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') out += ' ';
        else if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += text[i];
    }
    return out;
}

// While set, the provider holds its answers (at most 30 s) until the test clears it.
std::atomic<bool> holdAnswers{false};

// "[zh] " before every line of the request; a request holding "FAIL" fails.
TestUtil::LocalHttpServer::Reply youdaoAnswer(const TestUtil::LocalHttpServer::Request& request) {
    for (int i = 0; i < 3000 && holdAnswers; ++i) Sleep(10);
    TestUtil::LocalHttpServer::Reply reply;
    const std::string& body = request.body;
    size_t end = body.find('&');
    std::string q = formDecode(body.substr(2, end == std::string::npos ? std::string::npos : end - 2));
    if (q.find("FAIL") != std::string::npos) {
        reply.status = 500;
        return reply;
    }
    std::string out = "[zh] ";
    for (char c : q) out += c == '\n' ? std::string("\\n[zh] ") : c == '"' ? std::string("\\\"") : std::string(1, c);
    reply.body = "{\"translation\":[\"" + out + "\"]}";
    return reply;
}

void putClipboard(const std::wstring& text) { Nimb::setClipboardText(text); }

}  // namespace

class CaptureOcrTest : public OcrFixture {
protected:
    TestUtil::LocalHttpServer server;
    int runs() {
        int32_t w = 0, h = 0;
        uint32_t n = 0;
        lastRun(&w, &h, &n);
        return int(n);
    }

    void SetUp() override {
        OcrFixture::SetUp();
        holdAnswers = false;
        CaptureTest::ensureApp();
        installOffline();
        setting->setFeatureInt(L"ocrEngine", 0);
        setting->setFeatureString(L"translateProvider", L"youdao");
        setting->setFeatureString(L"translateTargetLang", L"zh-CN");
        server.handle("/trans", youdaoAnswer);
        std::wstring origin = server.url("");
        while (!origin.empty() && origin.back() == L'/') origin.pop_back();
        Rt::JsonObject hosts;
        for (const wchar_t* kind : {L"google", L"youdao", L"bingChina", L"bingGlobal", L"baidu", L"index", L"dict"})
            hosts.Insert(kind, Rt::JsonValue::CreateStringValue(origin));
        Rt::JsonObject table;
        table.Insert(L"serviceHosts", hosts);
        setting->configDoc.Insert(L"components", table);
    }
    void TearDown() override {
        holdAnswers = false;
        CaptureTest::closeCapture();
        OcrFixture::TearDown();
    }

    // Two printed lines far apart (two paragraphs) in the window and in the stand-in, in selection pixels.
    std::unique_ptr<LinesWindow> showLines(const std::wstring& first, const std::wstring& second) {
        auto window = std::make_unique<LinesWindow>(std::vector<LinesWindow::Line>{
            {kSelection.left + 40, kSelection.top + 40, first}, {kSelection.left + 40, kSelection.top + 170, second}});
        addBox(36, 36, 36 + 15 * float(first.size()), 72, 0.98f, Nimb::toUtf8(first).c_str());
        addBox(36, 166, 36 + 15 * float(second.size()), 202, 0.98f, Nimb::toUtf8(second).c_str());
        return window;
    }
    WinCap* open() {
        WinCap* cap = CaptureTest::openWithSelection(kSelection);
        EXPECT_TRUE(cap) << "no capture window";
        return cap;
    }
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return TestUtil::pumpUntil(done, timeout);
    }
    // Waits until the threads of the recognitions first..last have ended, then until what they queued for the UI
    // thread has run.
    bool waitRunsDone(uint32_t first, uint32_t last) {
        auto runThread = reinterpret_cast<HANDLE (*)(uint32_t)>(GetProcAddress(stand, "double_run_thread"));
        for (uint32_t run = first; run <= last; ++run) {
            HANDLE thread = runThread ? runThread(run) : nullptr;
            if (!thread || !waitFor([thread] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; })) return false;
        }
        return TestUtil::runQueued();
    }
};

TEST_F(CaptureOcrTest, RecognitionThenTranslationsFromTheCaches) {
    auto lines = showLines(L"Hello world", L"Second paragraph");
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    const std::wstring recognised = L"Hello world\nSecond paragraph";
    const std::wstring translated = L"[zh] Hello world\n[zh] Second paragraph";
    OcrOverlayCache& cache = OcrOverlayCache::instance();

    // W: the OCR window over the selection with its scan bar; the text no sooner than 550 ms after the start.
    putClipboard(L"before");
    const auto started = std::chrono::steady_clock::now();
    cap->toggleOcr();
    ASSERT_TRUE(cap->recognition->ocrPanel);
    ToolOcr* panel = cap->recognition->ocrPanel.get();
    EXPECT_FALSE(panel->translateMode);
    EXPECT_TRUE(panel->scanning);
    RECT r{};
    ASSERT_TRUE(panel->hwnd && GetWindowRect(panel->hwnd, &r));
    EXPECT_EQ(r.left, kSelection.left);
    EXPECT_EQ(r.top, kSelection.top);
    EXPECT_EQ(r.right, kSelection.right);
    EXPECT_EQ(r.bottom, kSelection.bottom);
    ASSERT_TRUE(waitFor([&] { return !panel->result.lines.empty(); })) << "no text shown";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 550ms);
    EXPECT_EQ(Nimb::getClipboardText(), recognised);
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(cache.ocrValid);

    // A right click closes it.
    SendMessageW(panel->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, 50));
    ASSERT_TRUE(waitFor([&] { return !cap->recognition->ocrPanel; })) << "the right click did not close it";

    // F: the translation, without recognising anew.
    cap->toggleTranslate();
    ASSERT_TRUE(cap->recognition->ocrPanel);
    EXPECT_TRUE(cap->recognition->ocrPanel->translateMode);
    ASSERT_TRUE(waitFor([&] { return Nimb::getClipboardText() == translated; })) << Nimb::toUtf8(Nimb::getClipboardText());
    ASSERT_TRUE(waitFor([&] { return cap->recognition->ocrPanel && cap->recognition->ocrPanel->result.text == translated; }));
    EXPECT_EQ(runs(), 1);
    const int requests = server.hits("/trans");
    EXPECT_GE(requests, 1);
    EXPECT_TRUE(cache.translationValid);

    // F closes it; F again comes from the cache, without a request and without the reveal.
    cap->toggleTranslate();
    EXPECT_FALSE(cap->recognition->ocrPanel);
    putClipboard(L"before");
    cap->toggleTranslate();
    ASSERT_TRUE(cap->recognition->ocrPanel);
    EXPECT_FALSE(cap->recognition->ocrPanel->revealPending);
    ASSERT_TRUE(waitFor([&] { return cap->recognition->ocrPanel && cap->recognition->ocrPanel->result.text == translated; }));
    EXPECT_EQ(Nimb::getClipboardText(), translated);
    EXPECT_EQ(server.hits("/trans"), requests);

    // W from the translation window: the recognition from the cache at once.
    cap->toggleOcr();
    ASSERT_TRUE(cap->recognition->ocrPanel);
    EXPECT_FALSE(cap->recognition->ocrPanel->translateMode);
    EXPECT_EQ(Nimb::getClipboardText(), recognised);
    EXPECT_EQ(runs(), 1);

    // Another provider misses the translation entry: translated again (the google host fails, youdao answers).
    setting->setFeatureString(L"translateProvider", L"google");
    cap->toggleTranslate();
    ASSERT_TRUE(waitFor([&] { return server.hits("/trans") > requests; })) << "not translated again";
    ASSERT_TRUE(waitFor([&] { return cap->recognition->ocrPanel && cap->recognition->ocrPanel->result.text == translated; }));
    EXPECT_EQ(runs(), 1);

    // The window's copy request without a selection ends the capture with the shown text.
    putClipboard(L"before");
    const HWND window = cap->hwnd;
    cap->recognition->ocrPanel->onCopyRequest(L"");
    ASSERT_TRUE(waitFor([&] { return !IsWindow(window); })) << "the capture did not end";
    EXPECT_EQ(Nimb::getClipboardText(), translated);
}

TEST_F(CaptureOcrTest, APartialTranslationKeepsTheFailedLineAndIsNotCached) {
    auto lines = showLines(L"Hello world", L"Broken FAIL line");
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    putClipboard(L"before");
    cap->toggleTranslate();
    const std::wstring shown = L"[zh] Hello world\nBroken FAIL line";
    ASSERT_TRUE(waitFor([&] { return Nimb::getClipboardText() == shown; })) << Nimb::toUtf8(Nimb::getClipboardText());
    ASSERT_TRUE(waitFor([&] { return cap->recognition->ocrPanel && cap->recognition->ocrPanel->result.text == shown; }));
    EXPECT_EQ(cap->recognition->ocrPanel->statusText, tr(L"ocr.partial"));
    EXPECT_FALSE(cap->recognition->ocrPanel->statusIsError);
    EXPECT_FALSE(OcrOverlayCache::instance().translationValid);

    const int requests = server.hits("/trans");
    cap->toggleTranslate();
    cap->toggleTranslate();
    EXPECT_TRUE(waitFor([&] { return server.hits("/trans") > requests; })) << "a partial translation was reused";
    EXPECT_EQ(runs(), 1);
}

TEST_F(CaptureOcrTest, ResultsOfAClosedCaptureOrAnEarlierStartAreDropped) {
    auto lines = showLines(L"Hello world", L"Second paragraph");
    holdAnswers = true;  // the translation returns only after the checks below

    // The capture closes while the stand-in recognises (its result can only come back after this turn of the UI
    // thread): nothing is shown, copied or cached afterwards.
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    putClipboard(L"sentinel");
    cap->toggleOcr();
    CaptureTest::closeCapture();
    ASSERT_TRUE(waitFor([&] { return runs() == 1; }));
    ASSERT_TRUE(waitRunsDone(1, 1)) << "the recognition did not end";
    EXPECT_EQ(Nimb::getClipboardText(), L"sentinel");
    EXPECT_FALSE(OcrOverlayCache::instance().ocrValid);

    // W, then F in the same turn: W's result arrives after F's start and is dropped; F's translation shows.
    cap = open();
    ASSERT_TRUE(cap);
    cap->toggleOcr();
    cap->toggleTranslate();
    ASSERT_TRUE(waitFor([&] { return runs() == 3; })) << "F did not recognise anew";
    ASSERT_TRUE(waitRunsDone(2, 3)) << "the recognitions did not end";
    EXPECT_EQ(Nimb::getClipboardText(), L"sentinel");
    EXPECT_FALSE(OcrOverlayCache::instance().ocrValid);
    ASSERT_TRUE(cap->recognition->ocrPanel);
    EXPECT_TRUE(cap->recognition->ocrPanel->translateMode);
    holdAnswers = false;
    EXPECT_TRUE(waitFor([&] { return Nimb::getClipboardText() == L"[zh] Hello world\n[zh] Second paragraph"; }));
    EXPECT_TRUE(OcrOverlayCache::instance().ocrValid);
}

// The OCR window lies over the selection: a scrolling capture or a recording started from the bar takes it away,
// since the live screen must show in the selection and be what is captured there.
TEST_F(CaptureOcrTest, TheOcrWindowGivesWayToAScrollingCaptureOrARecording) {
    auto lines = showLines(L"Hello world", L"Second paragraph");
    const struct {
        const char* name;
        void (WinCap::*start)();
        int stage;
    } starts[] = {{"scrolling capture", &WinCap::startLongCapture, WinCap::Scrolling},
                  {"recording", &WinCap::startVideo, WinCap::Recording}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        WinCap* cap = open();
        ASSERT_TRUE(cap);
        cap->toggleOcr();
        ASSERT_TRUE(cap->recognition->ocrPanel);
        const HWND panel = cap->recognition->ocrPanel->hwnd;
        ASSERT_TRUE(panel && IsWindowVisible(panel));
        (cap->*start.start)();
        EXPECT_EQ(cap->stage, start.stage);
        EXPECT_FALSE(cap->recognition->ocrPanel);
        EXPECT_FALSE(IsWindow(panel) && IsWindowVisible(panel)) << "the OCR window stays over the selection";
        CaptureTest::closeCapture();
    }
}
