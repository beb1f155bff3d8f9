// Saving from the real editor window under Wine, with the system dialogs driven from a second thread: collage
// images with and without alpha, page images into a folder, PDF and PPTX documents (read back with ImageMagick,
// poppler and the package's stored entries), the format popup and the document property rows.
#include "EditorFixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <regex>

#include "ImageEdit/ImageEditMerge.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/TextBox.h"
#include "Support/DialogDriver.h"

using namespace EditorTest;

namespace {

class EditorSave : public EditorFixture {
protected:
    WinImageEdit* openDocument(const std::vector<std::wstring>& pages) {
        WinImageEdit* e = open();
        if (!e) return nullptr;
        e->setMode(WinImageEdit::Mode::Document);
        pumpQueued();
        EXPECT_TRUE(e->merge);
        if (e->merge && !pages.empty()) e->merge->addImages(pages);
        return e;
    }

    // Runs the save while a second thread answers the dialog it opens: the path typed into the name box, or
    // Cancel for an empty path. Returns whether a dialog was shown.
    bool saveThrough(const std::wstring& path) {
        std::atomic<bool> shown{false};
        std::thread driver = TestUtil::driveDialogOf(GetCurrentThreadId(), [&](HWND dialog) {
            shown = true;
            if (path.empty()) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            SetWindowTextW(GetDlgItem(dialog, 1152), path.c_str());
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        editor()->saveOutput();
        pumpQueued();
        shownMessage = answerQuestion(true);
        // No dialog came: a stand-in that takes no focus ends the driver's wait for one.
        if (!shown) {
            HWND stop = CreateWindowExW(WS_EX_NOACTIVATE, L"#32770", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        nullptr, nullptr);
            ShowWindow(stop, SW_SHOWNA);
            driver.join();
            DestroyWindow(stop);
            return false;
        }
        driver.join();
        return true;
    }

    // The message the last save showed (answered), then any further one, or "".
    std::wstring message() {
        std::wstring m;
        m.swap(shownMessage);
        if (!m.empty()) return m;
        pumpQueued();
        return answerQuestion(true);
    }

    // R, G, B, A of a pixel as ImageMagick reads it (A 255 for files without alpha).
    static std::vector<int> pixel(const std::wstring& file, int x, int y) {
        auto r = HostTools::run("convert " + HostTools::shellPath(file) + "'[1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + "]' -depth 8 -alpha on txt:-");
        std::smatch m;
        std::vector<int> out;
        if (!std::regex_search(r.output, m, std::regex("0,0: \\(([0-9.]+),([0-9.]+),([0-9.]+),([0-9.]+)\\)")))
            return out;
        for (int i = 1; i <= 4; ++i) out.push_back(int(std::stod(m[i])));
        return out;
    }

    static bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // An image in a folder of its own, so that several pages can share one file name.
    std::wstring imageNamed(const std::wstring& name, int w, int h, const std::string& colour) {
        const std::wstring folder = dir.file(L"src" + std::to_wstring(++sources));
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring path = folder + L"\\" + name;
        auto r = HostTools::run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour +
                                "' " + HostTools::shellPath(path));
        EXPECT_EQ(r.code, 0) << r.output;
        return path;
    }

    int sources = 0;
    std::wstring shownMessage;
};

// The data of a stored (uncompressed) entry of a ZIP package, found by walking its local headers.
std::string storedEntry(const std::string& zip, const std::string& name) {
    auto u16 = [&zip](size_t at) { return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    for (size_t at = 0; at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0;) {
        const size_t size = u32(at + 18), nameLength = u16(at + 26), extra = u16(at + 28);
        const size_t data = at + 30 + nameLength + extra;
        if (data + size > zip.size()) break;
        if (zip.compare(at + 30, nameLength, name) == 0 && nameLength == name.size()) return zip.substr(data, size);
        at = data + size;
    }
    return "";
}

TEST_F(EditorSave, PdfAndPptxPagesTakeEachPageSize) {
    WinImageEdit* e = openDocument({image(1000, 500), image(500, 1000, "#c04030")});
    ASSERT_TRUE(e && e->merge);
    ASSERT_EQ(e->merge->pages.size(), 2u);
    EXPECT_EQ(e->docOutput.format, DocExportFormat::Pdf);

    const std::wstring pdf = dir.file(L"pages.pdf");
    ASSERT_TRUE(saveThrough(pdf));
    EXPECT_EQ(message(), L"");
    auto info = HostTools::run("pdfinfo -f 1 -l 2 " + HostTools::shellPath(pdf));
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +1 size: +750 x 375 pts"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +2 size: +375 x 750 pts"))) << info.output;

    e->docOutput.format = DocExportFormat::Pptx;
    const std::wstring pptx = dir.file(L"pages.pptx");
    ASSERT_TRUE(saveThrough(pptx));
    EXPECT_EQ(message(), L"");
    const std::string package = TestUtil::readFileBytes(pptx);
    const std::string presentation = storedEntry(package, "ppt/presentation.xml");
    EXPECT_NE(presentation.find(R"(<p:sldSz cx="9525000" cy="4762500")"), std::string::npos) << presentation;
    const std::string slide = storedEntry(package, "ppt/slides/slide2.xml");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        slide, m, std::regex(R"re(<p:spPr><a:xfrm><a:off x="(\d+)" y="(\d+)"/><a:ext cx="(\d+)" cy="(\d+)")re")))
        << slide;
    EXPECT_EQ(m[1], "3571875");  // (1000 - 250) / 2 pixels
    EXPECT_EQ(m[2], "0");
    EXPECT_EQ(m[3], "2381250");  // 250 pixels
    EXPECT_EQ(m[4], "4762500");
}

TEST_F(EditorSave, MorePagesThanAreDecodedAheadKeepTheirOrder) {
    // Page files are decoded a few ahead on threads of their own; each page of the document shows its own picture.
    const std::vector<std::array<int, 3>> colors = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30},
                                                    {200, 30, 200}, {30, 200, 200}, {120, 120, 120}};
    std::vector<std::wstring> files;
    for (const auto& c : colors) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c[0], c[1], c[2]);
        files.push_back(image(120, 80, hex));
    }
    WinImageEdit* e = openDocument(files);
    ASSERT_TRUE(e && e->merge);
    ASSERT_EQ(e->merge->pages.size(), files.size());
    const std::wstring pdf = dir.file(L"seven.pdf"), rendered = dir.file(L"seven");
    ASSERT_TRUE(saveThrough(pdf));
    EXPECT_EQ(message(), L"");
    auto r = HostTools::run("pdftoppm -r 72 -png " + HostTools::shellPath(pdf) + " " + HostTools::shellPath(rendered));
    ASSERT_EQ(r.code, 0) << r.output;
    for (size_t i = 0; i < colors.size(); ++i) {
        const std::vector<int> middle = pixel(rendered + L"-" + std::to_wstring(i + 1) + L".png", 45, 30);
        ASSERT_EQ(middle.size(), 4u) << "page " << i + 1;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], colors[i][c], 12) << "page " << i + 1 << ", channel " << c;
    }
}

TEST_F(EditorSave, APageWithoutBackgroundIsWhiteInThePdf) {
    WinImageEdit* e = openDocument({image(200, 100, "#2040c0")});
    ASSERT_TRUE(e && e->merge);
    e->merge->background = 0;
    e->docOutput.borderProp.box->setText(L"30");
    EXPECT_EQ(e->merge->border, 30);
    const std::wstring pdf = dir.file(L"open.pdf");
    ASSERT_TRUE(saveThrough(pdf));
    EXPECT_EQ(message(), L"");
    const std::wstring rendered = dir.file(L"open");
    auto r = HostTools::run("pdftoppm -r 72 -png -singlefile " + HostTools::shellPath(pdf) + " " +
                            HostTools::shellPath(rendered));
    ASSERT_EQ(r.code, 0) << r.output;
    // 72 dpi: 0.75 of the page's pixels; the border is uncovered, the middle shows the picture.
    const std::vector<int> corner = pixel(rendered + L".png", 3, 3), middle = pixel(rendered + L".png", 75, 37);
    ASSERT_EQ(corner.size(), 4u);
    ASSERT_EQ(middle.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_GE(corner[c], 250) << c;
    EXPECT_NEAR(middle[0], 0x20, 12);
    EXPECT_NEAR(middle[2], 0xC0, 12);
}

TEST_F(EditorSave, CollageSavesKeepAlphaOrGoOnWhite) {
    // Left half transparent, right half red at alpha 128.
    const std::wstring source = dir.file(L"half.png");
    auto made = HostTools::run("convert -size 40x20 xc:none -fill 'rgba(255,0,0,0.502)' -draw 'rectangle 20,0 39,19' " +
                               HostTools::shellPath(source));
    ASSERT_EQ(made.code, 0) << made.output;
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    e->collage->board.background = 0;
    e->addFiles({source}, centre(e->collage));
    ASSERT_EQ(e->collage->contentWidth(), 40);
    ASSERT_EQ(e->collage->contentHeight(), 20);

    struct Case {
        const char* format;  // the capture save format that preselects the dialog's type
        const wchar_t* file;
        std::vector<int> clear, red;  // expected R, G, B, A; alpha -1 is not checked
        int tolerance;
    } cases[] = {
        {"PNG (*.png)", L"c.png", {0, 0, 0, 0}, {255, 0, 0, 128}, 1},
        {"BMP (*.bmp)", L"c.bmp", {255, 255, 255, -1}, {255, 127, 127, -1}, 1},
        {"JPEG (*.jpg)", L"c.jpg", {255, 255, 255, -1}, {255, 127, 127, -1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        setting->setFeatureString(L"saveFormat", std::wstring(c.format, c.format + std::strlen(c.format)));
        const std::wstring path = dir.file(c.file);
        ASSERT_TRUE(saveThrough(path));
        EXPECT_EQ(message(), L"");
        const std::vector<int> clear = pixel(path, 5, 10), red = pixel(path, 30, 10);
        ASSERT_EQ(clear.size(), 4u);
        ASSERT_EQ(red.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            if (c.clear[i] >= 0 && !(i < 3 && c.clear[3] == 0)) {
                EXPECT_NEAR(clear[i], c.clear[i], c.tolerance) << i;
            }
            if (c.red[i] >= 0) {
                EXPECT_NEAR(red[i], c.red[i], c.tolerance) << i;
            }
        }
    }
    // Saving works on a copy: the collage still shows its transparent background.
    EXPECT_EQ(e->collage->board.background, 0u);
}

TEST_F(EditorSave, NothingToSaveAndCancelledDialogs) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    EXPECT_FALSE(saveThrough(L""));
    EXPECT_EQ(message(), tr(L"imageEdit.saveEmpty"));
    e->addFiles({image(60, 40)}, centre(e->collage));
    EXPECT_TRUE(saveThrough(L""));
    EXPECT_EQ(message(), L"");
    closeEditor();

    e = openDocument({});
    ASSERT_TRUE(e);
    EXPECT_FALSE(saveThrough(L""));
    EXPECT_EQ(message(), tr(L"imageEdit.saveEmpty"));
    e->merge->addImages({image(60, 40), image(50, 40)});
    for (DocExportFormat f : {DocExportFormat::Pdf, DocExportFormat::Png}) {
        e->docOutput.format = f;
        EXPECT_TRUE(saveThrough(L""));
        EXPECT_EQ(message(), L"");
    }
}

TEST_F(EditorSave, FolderExportNamesPagesAndReportsFailuresOnce) {
    const std::wstring out = dir.file(L"out");
    CreateDirectoryW(out.c_str(), nullptr);
    WinImageEdit* e = openDocument({imageNamed(L"scan.png", 30, 20, "#3585c7"), imageNamed(L"scan.png", 30, 20, "red"),
                                    imageNamed(L"scan.png", 30, 20, "blue")});
    ASSERT_TRUE(e && e->merge);
    e->docOutput.format = DocExportFormat::Png;
    ASSERT_TRUE(saveThrough(out));
    EXPECT_EQ(message(), L"");
    auto files = TestUtil::filesIn(out);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{L"scan-2.png", L"scan-3.png", L"scan.png"}));
    EXPECT_EQ(pixel(out + L"\\scan.png", 3, 3), (std::vector<int>{0x35, 0x85, 0xC7, 255}));  // lossless at 100
    closeEditor();

    // Names that differ only in case are one file name; a folder named like a target fails that page alone.
    const std::wstring mixed = dir.file(L"mixed");
    CreateDirectoryW(mixed.c_str(), nullptr);
    CreateDirectoryW((mixed + L"\\scan-2.png").c_str(), nullptr);
    e = openDocument({imageNamed(L"Scan.png", 30, 20, "#3585c7"), imageNamed(L"scan.png", 30, 20, "red"),
                      imageNamed(L"scan.png", 30, 20, "blue")});
    ASSERT_TRUE(e && e->merge);
    e->docOutput.format = DocExportFormat::Png;
    e->docOutput.qualityProp.box->setText(L"50");
    EXPECT_EQ(e->docOutput.quality, 50);
    ASSERT_TRUE(saveThrough(mixed));
    EXPECT_EQ(message(), tr(L"imageEdit.saveFail"));
    EXPECT_EQ(message(), L"");  // once
    files = TestUtil::filesIn(mixed);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{L"Scan.png", L"scan-3.png"}));
    // Quality 50 keeps four bits of each channel.
    EXPECT_EQ(pixel(mixed + L"\\Scan.png", 3, 3), (std::vector<int>{0x30, 0x80, 0xC0, 255}));
    EXPECT_EQ(pixel(mixed + L"\\scan-3.png", 3, 3), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(EditorSave, FormatPopupOffersJpgOnlyWithABackground) {
    WinImageEdit* e = openDocument({image(80, 60)});
    ASSERT_TRUE(e && e->merge);
    int highlighted = -1;  // the entry drawn in green, as the popup last listed them
    auto popupLabels = [&] {
        std::vector<std::wstring> labels;
        settle([&] { return e->docOutput.formatPopup && IsWindowVisible(e->docOutput.formatPopup->hwnd); });
        if (!e->docOutput.formatPopup) return labels;
        highlighted = -1;
        for (auto& entry : e->docOutput.formatPopup->content->content->children[0]->children) {
            auto* button = static_cast<Nimb::Button*>(entry.get());
            if (button->textColor.g == 0xC7 && button->textColor.r == 0x34) highlighted = int(labels.size());
            labels.push_back(button->label->text());
        }
        return labels;
    };
    auto swatchButton = [](Nimb::Node* frame) { return frame->parent; };
    click(swatchButton(e->docSwatches.noColour));
    EXPECT_EQ(e->merge->background, 0u);
    click(e->docOutput.formatButton);
    EXPECT_EQ(popupLabels(), (std::vector<std::wstring>{L".PDF", L".PPTX", L".PNG", L".WEBP"}));
    EXPECT_EQ(highlighted, 0);  // PDF, the format at the start
    click(e->docOutput.formatButton);  // a second click closes it
    pumpQueued();
    EXPECT_FALSE(e->docOutput.formatPopup);

    click(swatchButton(e->docSwatches.presets[1]));
    EXPECT_EQ(e->merge->background, 0x0F0F0FFFu);
    click(e->docOutput.formatButton);
    const auto labels = popupLabels();
    ASSERT_EQ(labels, (std::vector<std::wstring>{L".PDF", L".PPTX", L".PNG", L".WEBP", L".JPG"}));
    // Pick .JPG in the popup's own window.
    Nimb::Node* jpg = e->docOutput.formatPopup->content->content->children[0]->children[4].get();
    const POINT at = centre(jpg);
    HWND popup = e->docOutput.formatPopup->hwnd;
    PostMessageW(popup, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    PostMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(popup, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    pumpQueued();
    EXPECT_EQ(e->docOutput.format, DocExportFormat::Jpg);
    EXPECT_EQ(e->docOutput.formatLabel->textNode->text(), L".JPG");
    EXPECT_FALSE(e->docOutput.formatPopup);
    click(e->docOutput.formatButton);
    EXPECT_EQ(popupLabels().size(), 5u);
    EXPECT_EQ(highlighted, 4);
    click(e->docOutput.formatButton);
    pumpQueued();

    // No background again: the button stays at .JPG, the save writes PNG.
    click(swatchButton(e->docSwatches.noColour));
    EXPECT_EQ(e->docOutput.formatLabel->textNode->text(), L".JPG");
    const std::wstring path = dir.file(L"one.png");
    ASSERT_TRUE(saveThrough(path));
    EXPECT_EQ(message(), L"");
    auto kind = HostTools::run("identify -format %m " + HostTools::shellPath(path));
    EXPECT_EQ(kind.output.substr(0, 3), "PNG");
    e->refreshDocProps();
    EXPECT_EQ(e->docOutput.formatLabel->textNode->text(), L".PNG");

    e->docOutput.borderProp.box->setText(L"500");
    EXPECT_EQ(e->merge->border, 400);
    e->docOutput.qualityProp.box->setText(L"0");
    EXPECT_EQ(e->docOutput.quality, 1);
}

}  // namespace
