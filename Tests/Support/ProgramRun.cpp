/*
 * Starts a private copy of Korvane.exe and drives it from outside with real pointer and key input,
 * judging the result by window lists and by pixels of the X screen. A Korvane object holds the
 * running process and answers window queries. Input goes through xdotool, while screenshot feeds
 * waitScreen, on which the showsBar and showsAccent checks rest. PatternScreen puts a picture of
 * computable colours on the screen, so selectArea can tell the bare pattern from a capture window
 * drawn over it; for that the pattern has to be up before the capture opens.
 */
#include "ProgramRun.h"

#include <cstdlib>

#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Tool/ToolbarMetrics.h"

namespace ProgramRun {

// Each channel is a linear mix of x and y cut to its low 8 bits, so a test can compute the
// expected colour of a pixel from its position alone. For (40, 30): red 310 & 255 = 54, green 270
// & 255 = 14, blue 830 & 255 = 62, giving 0x360E3E.
uint32_t patternColor(int x, int y) {
    return uint32_t((x * 7 + y) & 255) << 16 | uint32_t((y * 5 + x * 3) & 255) << 8 | uint32_t((x * 11 + y * 13) & 255);
}

namespace {

LRESULT CALLBACK patternProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    std::vector<uint32_t> bits(size_t(r.right) * r.bottom);
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) bits[size_t(y) * r.right + x] = patternColor(x, y);
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, so row 0 of bits is the top row, matching
    // patternColor's y. With 32 bits per pixel, a 0xRRGGBB value is already in the layout GDI
    // expects.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
    SetDIBitsToDevice(dc, 0, 0, r.right, r.bottom, 0, 0, 0, r.bottom, bits.data(), &bi, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

PatternScreen::PatternScreen(const std::wstring& desktop)
    : thread_(new ProcessTest::DesktopWindowThread(desktop, [] {
          WNDCLASSW wc{};
          wc.lpfnWndProc = patternProc;
          wc.hInstance = GetModuleHandleW(nullptr);
          wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
          wc.lpszClassName = L"KorvaneTestPatternScreen";
          // A second PatternScreen in the same process finds the class already registered; this
          // call then fails, and the window is made from the earlier registration.
          RegisterClassW(&wc);
          return CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"pattern", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 wc.hInstance, nullptr);
      })) {
    // Shown once the X server shows it. A desktop of its own is a window somewhere on the X screen: its callers look
    // for the pattern where that desktop shows (a wait on the screen's corner would only spend its whole time-out).
    if (desktop.empty())
        waitScreen(RECT{0, 0, 64, 64}, [](const LoadedImage& s) { return at(s, 40, 30) == patternColor(40, 30); });
}

PatternScreen::~PatternScreen() { delete thread_; }

std::wstring jsonEscaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        // Only the backslash and the quote are escaped, which is enough for Windows paths: C:\a
        // becomes C:\\a. Control characters pass through unchanged.
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    return out;
}

// The features text is pasted in right after the recordDir value, so when not empty it must begin
// with a comma. It is ignored when configJson is given, which then replaces the whole
// configuration. The file is written before the process starts, so the program finds it beside its
// executable.
Korvane::Korvane(const std::wstring& features, const std::wstring& args, const std::optional<std::string>& configJson) {
    const std::wstring exe = folder_.file(L"Korvane.exe");
    CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE);
    std::string config = configJson
        ? *configJson
        : Nimb::toUtf8(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                       LR"("updateCheckFreq":3},"features":{"screenshotDir":")" +
                       jsonEscaped(shots_.path()) + L"\",\"recordDir\":\"" + jsonEscaped(recordings_.path()) + L"\"" +
                       features + L"}}");
    TestUtil::writeFileBytes(folder_.file(L"config.json"), config);
    process_.emplace(exe, args, L"");
}

Korvane::~Korvane() {
    // Ends the process before any member is destroyed, so the scratch folders are not removed
    // under a running program.
    process_.reset();
}

std::vector<Window> Korvane::windows() const {
    struct Search {
        DWORD pid;
        std::vector<Window> found;
    } search{pid(), {}};
    // The callback must be a plain function pointer and so cannot capture; the search state
    // travels through the LPARAM instead. Returning TRUE for skipped windows too keeps the
    // enumeration going.
    EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner != s->pid || !IsWindowVisible(w)) return TRUE;
            Window info;
            info.hwnd = w;
            GetWindowRect(w, &info.rect);
            wchar_t text[256] = {};
            GetClassNameW(w, text, 256);
            info.cls = text;
            // Cleared so that a window without a title does not end up with its class name as the
            // title.
            text[0] = 0;
            GetWindowTextW(w, text, 256);
            info.title = text;
            s->found.push_back(info);
            return TRUE;
        },
        LPARAM(&search));
    return search.found;
}

std::optional<Window> Korvane::waitWindow(const std::function<bool(const Window&)>& match, DWORD ms) const {
    std::optional<Window> found;
    ProcessTest::waitFor(
        [&] {
            for (const Window& w : windows())
                if (match(w)) {
                    found = w;
                    return true;
                }
            // A process that has ended shows no more windows, so the wait stops at once. An empty
            // result therefore means either a time-out or an ended process.
            return !running();
        },
        ms);
    return found;
}

std::optional<Window> Korvane::waitCapture(DWORD ms) const {
    return waitWindow([](const Window& w) { return w.cls == L"Nimb" && w.title == L"Korvane 墨川"; }, ms);
}

bool Korvane::captureOpen() const {
    for (const Window& w : windows())
        if (w.cls == L"Nimb" && w.title == L"Korvane 墨川") return true;
    return false;
}

// The whole list is walked before answering true, since a shield window may come after the capture
// window and its presence alone means false.
bool Korvane::captureTakesPointer() const {
    bool open = false;
    for (const Window& w : windows()) {
        if (w.cls == L"KorvaneCaptureShield") return false;
        open = open || (w.cls == L"Nimb" && w.title == L"Korvane 墨川");
    }
    return open;
}

POINT mainBarButton(const Window& bar, int index) {
    // The drag handle, then the buttons, with a separator after the eraser and another after undo.
    const ToolbarMetrics::Sizes m = ToolbarMetrics::forToolbarSize(1);
    // Separators add 17 pixels each and count only for buttons beyond them: the eraser has none
    // before it, undo has one (17), and the buttons after undo have two (34).
    const float b = m.buttonSize, inset = (b - 8 - m.iconSize) / 2;
    const int separators = index > Bar::Undo ? 2 : index > Bar::Eraser ? 1 : 0;
    return POINT{bar.rect.left + int(12 + 24 + (8 - inset) + index * b + separators * 17 + b / 2),
                 bar.rect.top + int(b / 2)};
}

std::optional<Window> selectArea(Korvane& korvane, const RECT& selection) {
    if (!korvane.waitCapture()) return std::nullopt;
    // The window is up once its first frame shows on the X screen: the frozen screen dimmed (the selection is drawn
    // off the frozen screen), or, when the window under the pointer fills the screen (the pattern), that window
    // proposed undimmed inside the accent frame on the screen's edge.
    const int probeX = selection.right + 40, probeY = selection.bottom + 60;
    waitScreen(RECT{0, probeY, probeX + 1, probeY + 1}, [&](const LoadedImage& s) {
        return korvane.captureTakesPointer() &&
               (at(s, probeX, 0) != patternColor(probeX, probeY) || at(s, 1, 0) != patternColor(1, probeY));
    });
    drag({selection.left, selection.top}, {selection.right, selection.bottom});
    xdotool("mousemove 1800 1000");
    // The main bar is recognised by geometry alone: 42 high, left-aligned with the selection and 4
    // pixels below it, so at (100, 404) for a selection ending at y = 400.
    std::optional<Window> bar = korvane.waitWindow([&](const Window& w) {
        return w.height() == 42 && w.rect.left == selection.left && w.rect.top == selection.bottom + 4;
    });
    // Listed is not yet shown: a click on it before its first frame goes to the capture window.
    if (bar && !showsBar(bar->rect)) return std::nullopt;
    return bar;
}

bool showsBar(const RECT& bar) {
    return waitScreen(bar, [](const LoadedImage& s) {
        return ProcessTest::countNear(s, 0xFFFFFF) > s.width * s.height / 2;
    });
}

bool showsCurrentTool(const Window& bar, int button) {
    return showsBar(bar.rect) && showsAccent(mainBarButton(bar, button));
}

bool showsAccent(POINT c) {
    // A square of 23 by 23 pixels centred on the point. Six pixels close to the accent colour
    // suffice, as a thin icon covers only a small part of it.
    return waitScreen(RECT{c.x - 11, c.y - 11, c.x + 12, c.y + 12}, [](const LoadedImage& s) {
        int accent = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                if (channelDistance(at(s, x, y), 0x34C759) <= 40) ++accent;
        return accent >= 6;
    });
}

// True means the command finished in time; it does not tell whether xdotool itself succeeded.
bool xdotool(const std::string& args) {
    return ProcessTest::runShell("xdotool " + args).has_value();
}

bool drag(POINT from, POINT to) {
    auto p = [](LONG x, LONG y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y); };
    // The button is held through points at a quarter and a half of the way, so the program sees
    // real movement rather than one jump. From (100, 100) to (500, 400) these are (200, 175) and
    // (300, 250).
    return xdotool(p(from.x, from.y).substr(1) + " mousedown 1" + p((from.x * 3 + to.x) / 4, (from.y * 3 + to.y) / 4) +
                   p((from.x + to.x) / 2, (from.y + to.y) / 2) + p(to.x, to.y) + " mouseup 1");
}

bool click(POINT at, int button) {
    return xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click " +
                   std::to_string(button));
}

bool key(const std::string& keys) {
    return xdotool("key " + keys);
}

bool waitHotkeyHeld(UINT vk, DWORD ms) {
    return ProcessTest::waitFor([&] {
        constexpr int kProbe = 0xBFF0;
        // A refused registration is read as the key being held. One that succeeds is undone at
        // once, since keeping it would block the program from taking the key.
        if (!RegisterHotKey(nullptr, kProbe, MOD_NOREPEAT, vk)) return true;
        UnregisterHotKey(nullptr, kProbe);
        return false;
    }, ms);
}

LoadedImage screenshot(const RECT& r) {
    static int counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id and the counter keep file names of parallel test programs and successive
    // shots apart.
    std::wstring file = std::wstring(base) + L"korvane-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter) + L".png";
    // Width x height + left + top: the rectangle (0, 460, 541, 461) becomes 541x1+0+460.
    std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                       std::to_string(r.left) + "+" + std::to_string(r.top);
    LoadedImage image;
    if (ProcessTest::runShell("import -window root -crop " + crop + " +repage " + ProgramRun::quoted(file)))
        image = loadImageFile(file);
    DeleteFileW(file.c_str());
    return image;
}

uint32_t at(const LoadedImage& image, int x, int y) {
    // Equal to no 0xRRGGBB colour, so comparing with == fails outside the image. channelDistance
    // ignores the top byte, though, and would take it for white.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xFFFFFFFF;
    // Pixels lie as blue, green, red and a fourth byte, in rows without padding.
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The largest difference in a single channel, not a sum: 0x50C759 against 0x34C759 gives 28.
int channelDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return d;
}

bool waitScreen(const RECT& r, const std::function<bool(const LoadedImage&)>& check, DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        LoadedImage shot = screenshot(r);
        // The width test rejects a failed or clipped screenshot before check sees it.
        if (shot.width == r.right - r.left && check(shot)) return true;
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    } while (GetTickCount() - start < ms);
    return false;
}

// A time-out and a command without output both give an empty string.
std::string shell(const std::string& command, DWORD timeoutMs) {
    return trimmed(ProcessTest::runShell(command, timeoutMs).value_or(""));
}

std::string quoted(const std::wstring& path) {
    return "'" + ProcessTest::unixPath(path) + "'";
}

std::vector<HistoryItem> historyItems() {
    std::vector<HistoryItem> out;
    std::wstring text;
    Rt::JsonObject doc;
    // A file that cannot be read or parsed gives an empty list, the same as a history without
    // items.
    if (!readTextFile(roamingDataDir() + L"\\local.json", text) || !Rt::JsonObject::TryParse(text, doc)) return out;
    for (const Rt::JsonValue& item : doc.GetNamedObject(L"history").GetNamedArray(L"items")) {
        const Rt::JsonObject o = item.GetObject();
        out.push_back({o.GetNamedString(L"id", L""), o.GetNamedString(L"filePath", L""), o.GetNamedString(L"source", L"")});
    }
    return out;
}

}  // namespace ProgramRun
