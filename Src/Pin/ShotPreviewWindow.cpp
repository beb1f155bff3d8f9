/*
 * Shows one of three kinds of content in a single reusable popup beside an anchor rectangle. Each
 * show function finds the anchor's work area, works out a size, makes sure the window exists,
 * styles the frame, makes one of the three stacked children visible and ends in place(), which
 * positions and shows the window. Anchor, work area and placement are in pixels while window sizes
 * are in DIPs, with scale converting between them. The child nodes exist only once the window is
 * created, so ensureWindow must succeed before they are touched.
 */
#include "Pin/ShotPreviewWindow.h"

#include <algorithm>
#include <cmath>

#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Pin/PinText.h"

using Nimb::Color;

namespace {

bool workAreaOf(const RECT& anchor, RECT& work) {
    // The braces fill cbSize, the first member, without which GetMonitorInfoW fails.
    MONITORINFO info{sizeof(info)};
    if (!GetMonitorInfoW(MonitorFromRect(&anchor, MONITOR_DEFAULTTONEAREST), &info)) return false;
    work = info.rcWork;
    return true;
}

// Width (trailing white space included) and height in pixels of the text laid out in the default format.
bool measure(const std::wstring& text, float sizePx, float maxWidth, DWRITE_WORD_WRAPPING wrapping,
             DWRITE_TEXT_METRICS& out) {
    // An empty text is measured as one space, so it still gets the height of a line. The huge
    // layout height means that only the width limits the text.
    auto layout = Nimb::createTextLayout(text.empty() ? L" " : text, sizePx, maxWidth, 1e7f);
    if (!layout) return false;
    layout->SetWordWrapping(wrapping);
    bool ok = SUCCEEDED(layout->GetMetrics(&out));
    return ok;
}

// Blanks are replaced one for one, so n counts the same characters as in the original. A cut
// "ab\tcd" with n = 3 becomes "ab " and then "ab…"; an uncut text keeps its trailing spaces.
std::wstring prefixOf(const std::wstring& text, size_t n) {
    std::wstring out = text.substr(0, n);
    for (auto& c : out)
        if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
    if (n < text.size()) {
        // A cut between the two halves of a surrogate pair would leave an invalid character, so
        // the lone first half goes too.
        if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
        while (!out.empty() && out.back() == L' ') out.pop_back();
        out += L"\u2026";
    }
    return out;
}

bool isVideoPath(const std::wstring& path) {
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos) return false;
    // A dot in a folder name does no harm: "C:\a.b\clip" yields "b\clip", which matches no
    // extension.
    std::wstring ext = Nimb::toLower(path.substr(dot + 1));
    for (const wchar_t* v : {L"mp4", L"mov", L"mkv", L"avi", L"wmv", L"webm", L"flv", L"m4v"})
        if (ext == v) return true;
    return false;
}

}  // namespace

// With a work area from 0 to 1920, an anchor from 300 to 700 and m = 24, the right offers 1196 and
// the left 276, so the result is 1196.
int previewRoom(const RECT& anchor, const RECT& work, int m) {
    return std::max(0, std::max(int(work.right - anchor.right - m), int(anchor.left - work.left - m)));
}

// width and height must be at least 1, as both are divisors. A 2000 x 1000 image with room 1196
// becomes 1196 x 598. With room 0 it keeps its full size, and only the width is ever compared with
// the room.
SIZE previewImageSize(int width, int height, int room) {
    double w = width, h = height;
    if (room >= 1 && width > room) {
        double f = double(room) / width;
        w = std::max(1.0, std::round(width * f));
        h = std::max(1.0, std::round(height * f));
    }
    // One factor for both sides keeps the proportions, and the lower limit of 1 keeps a very flat
    // image from losing its height.
    double factor = std::min(1.0, std::min(w / width, h / height));
    return SIZE{LONG(std::max(1.0, std::floor(width * factor + 0.5))),
                LONG(std::max(1.0, std::floor(height * factor + 0.5)))};
}

// For a work area 1920 wide, an anchor from 1500 to 1800, w = 400 and m = 24, the left has more
// room and x is 1500 - 400 - 24 = 1076. Equal room goes to the right.
POINT placePreview(const RECT& anchor, const RECT& work, int w, int h, int m) {
    int roomRight = work.right - anchor.right - m, roomLeft = anchor.left - work.left - m;
    int x = roomRight < roomLeft ? anchor.left - w - m : anchor.right + m;
    // std::clamp needs its upper bound at or above the lower one. The inner max ensures that, so a
    // preview wider than the work area starts at its left edge.
    x = std::clamp(x, int(work.left), std::max(int(work.left), int(work.right - w)));
    int y = (anchor.top + anchor.bottom) / 2 - h / 2;
    y = std::clamp(y, int(work.top), std::max(int(work.top), int(work.bottom - h)));
    return POINT{x, y};
}

// Doubles the prefix length until it no longer fits, then bisects. Long texts are thus not laid
// out in full unless a large part fits. A non-empty text in a usable box gives a non-empty result,
// even if nothing fits.
std::wstring fitTextToBox(const std::wstring& text, float boxWidth, float boxHeight, float sizeDips, float scale,
                          DWRITE_WORD_WRAPPING wrapping) {
    if (text.empty() || boxWidth <= 1 || boxHeight <= 1) return L"";
    auto fits = [&](size_t n) {
        std::wstring prefix = prefixOf(text, n);
        auto layout = Nimb::createTextLayout(prefix, sizeDips * scale, boxWidth, 1e7f);
        // Without a layout nothing can be measured, so only short prefixes pass and the search
        // still ends.
        if (!layout) return n <= 32;
        layout->SetWordWrapping(wrapping);
        DWRITE_TEXT_METRICS m{};
        bool ok = SUCCEEDED(layout->GetMetrics(&m)) && m.height <= boxHeight && m.width <= boxWidth + 1;
        return ok;
    };
    size_t length = text.size(), good = 0, bad = 0, n = 32;
    while (true) {
        // For 100 characters, 32 and 64 are tried, then the whole text instead of 128. If that
        // fails, the bisection runs between 64 and 100.
        if (n >= length) {
            if (fits(length)) return prefixOf(text, length);
            bad = length;
            break;
        }
        if (!fits(n)) {
            bad = n;
            break;
        }
        good = n;
        n *= 2;
    }
    // good is 0 or a length that fitted, and bad is one that did not; the loop narrows the gap
    // until they are neighbours.
    while (bad - good > 1) {
        size_t mid = good + (bad - good) / 2;
        if (fits(mid)) good = mid;
        else bad = mid;
    }
    return prefixOf(text, good > 0 ? good : std::min<size_t>(32, length));
}

// The show functions divide by scale, so zero or a negative value becomes 1.
ShotPreviewWindow::ShotPreviewWindow(float s, float m) : margin(m) { scale = s > 0 ? s : 1.0f; }

void ShotPreviewWindow::onCreated() {
    root->setBackground(Color{});
    frame = root->add<Nimb::Node>();
    frame->setSizePercent(100, 100);
    imageBox = frame->add<Nimb::ImageBox>();
    imageBox->setSizePercent(100, 100);
    textBox = frame->add<Nimb::TextBox>();
    textBox->setSizePercent(100, 100);
    textBox->setBackground(Color{});
    // The frame supplies the padding around the text. Padding here would come on top of the 24 and
    // 16 DIPs that showTextPreview reckons with.
    textBox->setPadding(0, 0, 0, 0);
    // Must match the 13 that showTextPreview measures with, or the computed bubble size will not
    // suit the text.
    textBox->setFontSize(13);
    textBox->setReadOnly(true);
    textBox->scrollbarEnabled = false;
    textBox->hide();
    fileList = frame->add<Nimb::Node>();
    fileList->setSizePercent(100, 100);
    fileList->setFlexDirection(Nimb::Flex::Column);
    fileList->hide();
}

// The size counts only when the window is created; an existing one is left alone, which is why
// callers call setSize again.
bool ShotPreviewWindow::ensureWindow(float widthDips, float heightDips) {
    if (hwnd) return true;
    setSize(widthDips, heightDips);
    // These styles keep the popup from being activated by a click and off the taskbar, and hold it
    // above ordinary windows.
    create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    return hwnd != nullptr;
}

void ShotPreviewWindow::styleBubble(bool bubble) {
    if (bubble) {
        // The bubble contrasts with the theme: light on a dark theme, dark on a light one. It is
        // restyled on each show, so a theme change is picked up then.
        frame->setBackground(isDarkTheme ? Color::fromRgba(0xE5E5E5FF) : Color::fromRgba(0x262626FF));
        frame->setCornerRadius(10);
        // These paddings add up to 24 across and 16 down, the constants used in the size sums of
        // the text and file previews.
        frame->setPadding(12, 8, 12, 8);
        textBox->setTextColor(isDarkTheme ? Color::fromRgba(0x262626FF) : Color::fromRgba(0xFFFFFFFF));
    } else {
        frame->setBackground(Color{});
        frame->setCornerRadius(0);
        frame->setPadding(0, 0, 0, 0);
    }
}

void ShotPreviewWindow::place(const RECT& anchor, const RECT& work, int m) {
    RECT r{};
    // Reads the real window size in pixels, so the final setSize must come before this call.
    GetWindowRect(hwnd, &r);
    POINT at = placePreview(anchor, work, r.right - r.left, r.bottom - r.top, m);
    setPosition(at.x, at.y);
    requestLayout();
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The window is only hidden, so the next show reuses it together with the image already loaded.
void ShotPreviewWindow::hide() {
    if (hwnd && IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);
}

void ShotPreviewWindow::showImagePreview(const std::wstring& path, int width, int height, const RECT& anchor) {
    if (path.empty() || width < 1 || height < 1) return;
    RECT work{};
    if (!workAreaOf(anchor, work)) return;
    float s = scale;
    int m = int(std::lround(margin * s));
    SIZE size = previewImageSize(width, height, previewRoom(anchor, work, m));
    if (!ensureWindow(size.cx / s, size.cy / s)) return;
    styleBubble(false);
    setSize(size.cx / s, size.cy / s);
    textBox->hide();
    fileList->hide();
    imageBox->show();
    // The file is loaded for a given pixel size, so a new size needs a load just as a new path
    // does; otherwise the loaded image stays.
    if (path != lastImagePath || size.cx != lastImageWidth || size.cy != lastImageHeight) {
        imageBox->loadFile(path, float(size.cx), float(size.cy));
        lastImagePath = path;
        lastImageWidth = size.cx;
        lastImageHeight = size.cy;
    }
    place(anchor, work, m);
}

void ShotPreviewWindow::showTextPreview(const std::wstring& text, const RECT& anchor) {
    if (text.empty()) return;
    RECT work{};
    if (!workAreaOf(anchor, work)) return;
    float s = scale;
    int m = int(std::lround(margin * s));
    int room = previewRoom(anchor, work, m);
    float workW = float(work.right - work.left) / s, workH = float(work.bottom - work.top) / s;
    // With no room on either side this limit is lifted, leaving the fixed maxima and the work area
    // to bound the width.
    float roomD = room < 1 ? 1e6f : float(room) / s;
    // P is the normal widest bubble and G the widest for long texts. P is at least 120, as the
    // clamp of W needs, but G can be smaller, hence max(G, P) below.
    float P = std::max(120.0f, std::min({500.0f, workW - 32, roomD}));
    float G = std::min({800.0f, workW - 32, roomD});
    float Hmax = std::max(100.0f, workH - 16);
    int HmaxPx = int(std::lround(Hmax * s)), HminPx = int(std::lround(100 * s));
    shownText = fitTextToBox(text, P * s, Hmax * s, 13, s, DWRITE_WORD_WRAPPING_EMERGENCY_BREAK);
    DWRITE_TEXT_METRICS metrics{};
    float T = measure(shownText, 13 * s, 100000 * s, DWRITE_WORD_WRAPPING_NO_WRAP, metrics)
                  ? metrics.widthIncludingTrailingWhitespace / s
                  : 0;
    // T is the width of the text on one line; 24 is the padding and 2 is slack. T = 200 gives 226,
    // T = 40 is raised to 120, and T = 900 is held to P.
    float W = std::clamp(T + 24 + 2, 120.0f, P);
    if (!ensureWindow(W, 100)) return;
    styleBubble(true);
    imageBox->hide();
    fileList->hide();
    textBox->show();
    setSize(W, 100);
    render();
    textBox->setText(shownText);
    render();
    // Captures W by reference, so each call measures the wrapping at the current width. Padding
    // plus a text height of 34.6 at scale 1 gives 51, plus 1 is 52.
    auto needed = [&] {
        DWRITE_TEXT_METRICS m{};
        float h = measure(shownText, 13 * s, (W - 24) * s, DWRITE_WORD_WRAPPING_EMERGENCY_BREAK, m) ? m.height : 0;
        return int(std::ceil(16 * s + h)) + 1;
    };
    int need = needed();
    // The text was fitted to the box without its padding, so it can come out too tall. Widening
    // from 500 goes 560, 620 and so on up to 800, and stops once the text would fit on one line.
    while (need > HmaxPx && W < std::max(G, P) && W < T + 24) {
        W = std::min(W + 60, std::max(G, P));
        need = needed();
    }
    int H = std::clamp(need, HminPx, HmaxPx);
    setSize(W, H / s);
    render();
    // The text box may wrap differently from the measurement. While it can still scroll, the
    // height grows by about a line, 21 pixels at scale 1, at most four times.
    for (int i = 0; i < 4 && textBox->maxScrollY() > 0 && H < HmaxPx; ++i) {
        H = std::min(H + std::max(6, int(std::ceil(20.8f * s))), HmaxPx);
        setSize(W, H / s);
        render();
    }
    place(anchor, work, m);
}

void ShotPreviewWindow::rebuildFileRows(const std::vector<std::wstring>& paths) {
    fileList->clearChildren();
    Color name = isDarkTheme ? Color::fromRgba(0x262626FF) : Color::fromRgba(0xFFFFFFFF);
    Color folderColor = isDarkTheme ? Color::fromRgba(0x6B6B6BFF) : Color::fromRgba(0xA3A3A3FF);
    Color secondary = Color::fromRgba(isDarkTheme ? 0xA3A3A3FF : 0x71717AFF);
    bool single = paths.size() == 1;
    fileList->setJustifyContent(single ? Nimb::Flex::JustifyCenter : Nimb::Flex::JustifyStart);
    for (auto& path : paths) {
        wchar_t glyph = 0xE649;
        Color color = secondary;
        // The order decides: a folder or video keeps its own icon even when alone, and the image
        // icon is reached only in a list of several paths.
        if (folderExists(path)) {
            glyph = 0xE61C;
            color = Color::fromRgba(0xFFB020FF);
        } else if (isVideoPath(path)) {
            glyph = 0xE630;
            color = Color::fromRgba(0x1890FFFF);
        } else if (single) {
            glyph = 0xE61C;
            color = Color::fromRgba(0xFFB020FF);
        } else if (hasImageExtension(path)) {
            glyph = 0xE675;
        }
        Nimb::Node* row = fileList->add<Nimb::Node>();
        row->setFlexDirection(Nimb::Flex::Row);
        row->setAlignItems(Nimb::Flex::AlignCenter);
        if (!single) {
            // 26 plus the margin of 4 makes the 30 per row that showFilesPreview counts. Shrink 0
            // keeps rows at full height when the window's height is capped.
            row->setHeight(26);
            row->setMarginBottom(4);
            row->setFlexShrink(0);
        }
        Nimb::Label* icon = row->add<Nimb::Label>();
        icon->setFontFamily(L"font_family");
        icon->setFontSize(single ? 24 : 14);
        icon->setMarginRight(single ? 10 : 6);
        icon->setTextColor(color);
        icon->setText(std::wstring(1, glyph));
        if (single) {
            Nimb::Node* column = row->add<Nimb::Node>();
            column->setFlexDirection(Nimb::Flex::Column);
            column->setFlexGrow(1);
            column->setFlexShrink(1);
            Nimb::Label* title = column->add<Nimb::Label>();
            title->setFontSize(13);
            title->setTextColor(name);
            title->setText(fileNameOf(path));
            Nimb::Label* folder = column->add<Nimb::Label>();
            folder->setFontSize(11);
            folder->setTextColor(folderColor);
            folder->setText(folderOf(path));
        } else {
            Nimb::Label* title = row->add<Nimb::Label>();
            title->setFontSize(13);
            title->setTextColor(name);
            title->setFlexShrink(1);
            title->setText(fileNameOf(path));
        }
    }
}

void ShotPreviewWindow::showFilesPreview(const std::vector<std::wstring>& paths, const RECT& anchor) {
    if (paths.empty()) return;
    RECT work{};
    if (!workAreaOf(anchor, work)) return;
    float s = scale;
    int m = int(std::lround(margin * s));
    int room = previewRoom(anchor, work, m);
    float roomD = room < 1 ? 1e6f : float(room) / s;
    float width = std::clamp(roomD, 160.0f, 350.0f);
    // One file needs 46 + 16 = 62 and is raised to 100; five need 5 * 30 + 16 = 166. The inner max
    // below keeps the clamp's upper bound from dropping under 100.
    float content = paths.size() == 1 ? 46 + 16 : 30 * float(paths.size()) + 16;
    float height = std::clamp(content, 100.0f, std::max(100.0f, float(work.bottom - work.top) / s - 16));
    if (!ensureWindow(width, height)) return;
    styleBubble(true);
    rebuildFileRows(paths);
    setSize(width, height);
    imageBox->hide();
    textBox->hide();
    fileList->show();
    place(anchor, work, m);
}
