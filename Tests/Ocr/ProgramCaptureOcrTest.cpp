// Korvane.exe itself over a window of printed lines, with the offline OCR stand-in (told its lines by a script
// beside it) and the translation provider on a local server: W lays the OCR window over the selection and copies
// the text; a right click closes it; F translates without recognising anew; F closes and F again comes from the
// cache; Ctrl+A, Ctrl+C copies the shown text and ends the capture.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>

#include "Support/ComponentTestSupport.h"
#include "Support/ScreenTestSupport.h"
#include "CodesWindow.h"
#include "LinesWindow.h"
#include "Nimb/Util.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProgramRun.h"
#include "Support/TestUtil.h"

namespace {

bool waitFor(const std::function<bool()>& done, int seconds = 30) {
    return TestUtil::pumpUntil(done, std::chrono::seconds(seconds));
}

void makeFile(const std::wstring& path, const std::string& bytes) {
    SHCreateDirectoryExW(nullptr, path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
    TestUtil::writeFileBytes(path, bytes);
}

int runsOf(const std::wstring& file) {
    std::string text = TestUtil::readFileBytes(file);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

}  // namespace

TEST(ProgramCaptureOcr, RecognisesTranslatesAndCopiesTheSelection) {
    CaptureTest::xdotool("mousemove 1800 1000");
    const RECT selection{200, 200, 1000, 480};
    LinesWindow lines({{240, 240, L"Hello world"}, {240, 370, L"Second paragraph"}});

    TestUtil::LocalHttpServer server;
    TestUtil::LocalHttpServer::Reply answer;
    answer.body = "{\"translation\":[\"[zh] Hello world\\n[zh] Second paragraph\"]}";
    server.route("/trans", answer);
    std::wstring origin = server.url("");
    while (!origin.empty() && origin.back() == L'/') origin.pop_back();

    TestUtil::TempDir dir;
    const std::wstring plugin = dir.file(L"plugin");
    const std::wstring runtime = plugin + L"\\ocr-runtime\\ppocr-v6";
    makeFile(runtime + L"\\runtime.id", "1.2.2");
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\ppocr_double.dll").c_str(), (runtime + L"\\lw_ppocr_c.dll").c_str(),
                          FALSE));
    TestUtil::sealComponents(runtime);  // Korvane.exe runs elevated under Wine
    makeFile(runtime + L"\\double_script.txt",
             "line 36 36 201 72 Hello world\nline 36 166 276 202 Second paragraph\n");
    for (const wchar_t* name : {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"})
        makeFile(plugin + L"\\ocr-models\\ppocr-v6-tiny\\" + name, "x");
    makeFile(plugin + L"\\ocr-models\\ppocr-v6-tiny\\pack.id", "ppocrv6-tiny-1.2.2");
    std::wstring hosts;
    for (const wchar_t* kind : {L"google", L"youdao", L"bingChina", L"bingGlobal", L"baidu", L"index", L"dict"})
        hosts += std::wstring(hosts.empty() ? L"" : L",") + L"\"" + kind + L"\":\"" + origin + L"\"";
    std::wstring pluginJson;
    for (wchar_t c : plugin) pluginJson += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    TestUtil::writeFileBytes(
        dir.file(L"config.json"),
        Nimb::toUtf8(L"{\"common\":{\"autoStart\":false,\"runAsAdmin\":false,\"language\":\"en-US\","
                     L"\"languageAuto\":false,\"updateCheckFreq\":3,\"pluginDir\":\"" + pluginJson +
                     L"\"},\"features\":{\"ocrEngine\":0,\"translateProvider\":\"youdao\","
                     L"\"translateTargetLang\":\"zh-CN\"},\"components\":{\"serviceHosts\":{" + hosts + L"}}}"));
    const std::wstring exe = dir.file(L"Korvane.exe");
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE));
    Nimb::setClipboardText(L"before");

    std::wstring cmd = L"\"" + exe + L"\" --auto-quit=true";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    auto exited = [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; };
    struct Ender {
        PROCESS_INFORMATION& pi;
        ~Ender() {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    } ender{pi};

    // The capture window over the white screen.
    ASSERT_TRUE(waitFor([&] { return CaptureTest::captureShown(pi.dwProcessId) || exited(); }, 60))
        << "no capture window";
    ASSERT_FALSE(exited());
    // The window takes the drag once it is on the screen: the screen's edge shows dimmed, or framed as the window
    // under the pointer (the lines window covers the screen).
    ASSERT_TRUE(ProgramRun::waitScreen(RECT{0, 540, 1, 541}, [](const LoadedImage& s) {
        return ProgramRun::at(s, 0, 0) != 0xFFFFFF;
    })) << "the capture window does not show";
    ASSERT_EQ(CaptureTest::xdotool("mousemove 200 200 mousedown 1 mousemove 600 300 mousemove 1000 480 mouseup 1"), 0);
    CaptureTest::xdotool("mousemove 1500 900");
    // The selection is made once its main bar shows under it; keys before that find no selection to read.
    const auto mainBar = [&] {
        return CaptureTest::processWindow(pi.dwProcessId, [&](const RECT& r) {
            return r.bottom - r.top == 42 && r.left == selection.left && r.top == selection.bottom + 4;
        });
    };
    ASSERT_TRUE(waitFor([&] { return mainBar().has_value(); })) << "no main bar under the selection";

    // What the program showed, for a failure's message.
    auto state = [&] {
        HWND foreground = GetForegroundWindow();
        DWORD front = 0;
        GetWindowThreadProcessId(foreground, &front);
        wchar_t cls[128] = {};
        GetClassNameW(foreground, cls, 128);
        return "requests " + std::to_string(server.hits("/trans")) + ", window over the selection " +
               (CaptureTest::windowOver(pi.dwProcessId, selection) ? "yes" : "no") + ", main bar " +
               (mainBar() ? "yes" : "no") + ", foreground " +
               (front == pi.dwProcessId ? "Korvane's " : "another process's ") + Nimb::toUtf8(cls);
    };

    // W: the OCR window exactly over the selection; the recognised lines on the clipboard, joined with LF.
    const std::wstring runs = runtime + L"\\double_runs.txt";
    ASSERT_EQ(CaptureTest::xdotool("key w"), 0);
    std::optional<HWND> ocr;
    ASSERT_TRUE(waitFor([&] { return (ocr = CaptureTest::windowOver(pi.dwProcessId, selection)).has_value(); }))
        << "no OCR window; " << state();
    ASSERT_TRUE(waitFor([] { return Nimb::getClipboardText() == L"Hello world\nSecond paragraph"; }))
        << Nimb::toUtf8(Nimb::getClipboardText());
    EXPECT_EQ(runsOf(runs), 1);

    // A right click on the text closes it, once the text is laid out there (the window takes the click).
    ASSERT_TRUE(waitFor([&] { return SendMessageW(*ocr, WM_NCHITTEST, 0, MAKELPARAM(260, 250)) == HTCLIENT; }))
        << "no text at the click";
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(800));  // past the reveal
    ASSERT_EQ(CaptureTest::xdotool("mousemove 260 250 click 3"), 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(*ocr) || !IsWindowVisible(*ocr); }))
        << "the right click did not close it; " << state();
    ASSERT_FALSE(exited());

    // F: the translation, recognising nothing anew.
    CaptureTest::xdotool("mousemove 1500 900");
    ASSERT_EQ(CaptureTest::xdotool("key f"), 0);
    const std::wstring translated = L"[zh] Hello world\n[zh] Second paragraph";
    ASSERT_TRUE(waitFor([&] { return Nimb::getClipboardText() == translated; }))
        << Nimb::toUtf8(Nimb::getClipboardText()) << "\n" << state();
    EXPECT_EQ(runsOf(runs), 1);
    const int requests = server.hits("/trans");
    EXPECT_GE(requests, 1);

    // F closes it; F again comes from the cache, without a request.
    ASSERT_TRUE(waitFor([&] { return CaptureTest::windowOver(pi.dwProcessId, selection).has_value(); }));
    ASSERT_EQ(CaptureTest::xdotool("key f"), 0);
    ASSERT_TRUE(waitFor([&] { return !CaptureTest::windowOver(pi.dwProcessId, selection).has_value(); })) << "F did not close it; " << state();
    Nimb::setClipboardText(L"before");
    ASSERT_EQ(CaptureTest::xdotool("key f"), 0);
    ASSERT_TRUE(waitFor([&] { return Nimb::getClipboardText() == translated; }))
        << Nimb::toUtf8(Nimb::getClipboardText()) << "\n" << state();
    EXPECT_EQ(server.hits("/trans"), requests);
    EXPECT_EQ(runsOf(runs), 1);

    // Ctrl+A, Ctrl+C: the shown texts joined with LF, and the capture ends.
    Nimb::setClipboardText(L"before");
    ASSERT_EQ(CaptureTest::xdotool("key ctrl+a key ctrl+c"), 0);
    ASSERT_TRUE(waitFor(exited)) << "the capture did not end; " << state();
    EXPECT_EQ(Nimb::getClipboardText(), translated);
}

// Without an OCR engine (no offline runtime, no system engine under Wine), over a window with a QR code: the code
// scan of the selection puts a chip on the code whose popup opens and closes; then OCR and translate lay their window
// over the selection, which keeps showing the picture under it, with the failure in words on a red chip; a click on
// the chip leaves both bars and the capture; the same button closes the window again; Esc ends the capture.
TEST(ProgramCaptureOcr, WithoutAnEngineTheSelectionAndTheBarsStayAndCodesStillScan) {
    using namespace ProgramRun;
    xdotool("mousemove 1800 1000");
    CodesWindow codes;
    const RECT selection{250, 250, 1100, 700};
    Korvane korvane;
    ASSERT_TRUE(korvane.started());
    std::optional<Window> bar = selectArea(korvane, selection);
    ASSERT_TRUE(bar) << "no main bar under the selection";

    // The code's chip, and its popup opened and closed by it.
    const RECT code = CodesWindow::kTextCode;
    const POINT chip{(code.left + code.right) / 2, (code.top + code.bottom) / 2};
    ASSERT_TRUE(waitScreen(RECT{chip.x - 16, chip.y, chip.x - 6, chip.y + 1}, [](const LoadedImage& s) {
        for (int x = 0; x < s.width; ++x)
            if (channelDistance(at(s, x, 0), 0x2FB24F) <= 24) return true;
        return false;
    })) << "no code chip";
    auto popupShown = [&](DWORD ms) {
        return korvane.waitWindow([](const Window& w) { return w.width() == 280 && w.height() == 86; }, ms).has_value();
    };
    ASSERT_TRUE(click(chip));
    ASSERT_TRUE(popupShown(30000)) << "no code popup";
    ASSERT_TRUE(click(chip));
    EXPECT_TRUE(ProcessTest::waitFor([&] { return !popupShown(0); }, 10000)) << "the popup stays";
    xdotool("mousemove 1800 1000");
    // The picture as it stands once the capture window has painted over where the popup was (a slow machine shows
    // the popup's pixels a while after the popup went): two screenshots in a row alike.
    LoadedImage before = screenshot(selection);
    ASSERT_TRUE(waitScreen(selection, [&](const LoadedImage& s) {
        bool same = s.width == before.width && s.height == before.height;
        for (int y = 0; same && y < s.height; ++y)
            for (int x = 0; same && x < s.width; ++x) same = at(s, x, y) == at(before, x, y);
        before = s;
        return same;
    })) << "the selection's picture does not settle";
    ASSERT_EQ(before.width, selection.right - selection.left);

    for (int button : {Bar::Ocr, Bar::Translate}) {
        SCOPED_TRACE(button == Bar::Ocr ? "OCR" : "translate");
        ASSERT_TRUE(click(mainBarButton(*bar, button)));
        std::optional<Window> ocr = korvane.waitWindow([&](const Window& w) { return EqualRect(&w.rect, &selection); });
        ASSERT_TRUE(ocr) << "no OCR window over the selection";
        xdotool("mousemove 1800 1000");
        // A red chip at the window's top-left corner; everywhere else the picture as it was (but for the code chips,
        // which the recognition puts away).
        const RECT chipArea{0, 0, 200, 40};
        auto onCodeChip = [&](int x, int y) {
            for (const RECT& c : {CodesWindow::kTextCode, CodesWindow::kLinkCode})
                if (std::abs(x + selection.left - (c.left + c.right) / 2) < 32 &&
                    std::abs(y + selection.top - (c.top + c.bottom) / 2) < 32)
                    return true;
            return false;
        };
        int red = 0, changed = 0;
        EXPECT_TRUE(waitScreen(selection, [&](const LoadedImage& s) {
            red = 0, changed = 0;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    const uint32_t c = at(s, x, y);
                    if (PtInRect(&chipArea, POINT{x, y})) {
                        if ((c >> 16) > 200 && ((c >> 8) & 255) < 100 && (c & 255) < 110) ++red;
                    } else if (!onCodeChip(x, y) && channelDistance(c, at(before, x, y)) > 8) {
                        ++changed;
                    }
                }
            // The frame and handles of the selection may be drawn over it as before.
            return red > 200 && changed < 200;
        })) << "no failure chip, or the selection does not show its picture (red pixels in the chip's corner: " << red
            << ", changed pixels elsewhere: " << changed << ")";
        // A click on the chip: the bars stay, the capture goes on.
        ASSERT_TRUE(click(POINT{selection.left + 20, selection.top + 18}));
        ProcessTest::waitFor([] { return false; }, 1000);
        EXPECT_TRUE(korvane.waitWindow([&](const Window& w) { return w.hwnd == bar->hwnd; }, 3000))
            << "the main bar went away";
        ASSERT_TRUE(korvane.captureOpen());
        // The same button closes the OCR window.
        ASSERT_TRUE(click(mainBarButton(*bar, button)));
        EXPECT_TRUE(ProcessTest::waitFor(
            [&] { return !korvane.waitWindow([&](const Window& w) { return EqualRect(&w.rect, &selection); }, 0); },
            10000))
            << "the OCR window stays";
    }
    key("Escape");
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}
