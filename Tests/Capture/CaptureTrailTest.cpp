// The capture trail: delivered captures kept as files with an index in local.json, trimmed to the depth, stepped
// through with "," and "." in a new capture window, delivered again, and found again after a restart; the index
// read from local.json only ever leads to trail images, and the files follow a moved cache folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <regex>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "CaptureTestSupport.h"
#include "Capture/CaptureTrail.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Core/TempSetting.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"

using CaptureTest::PatternWindow;

namespace {

// Red in the high byte and blue in the low one, the layout that rgbOf returns. It is the colour
// addShape gives its outlines as ColorF(0, 0, 1, 1), so a sampled pixel can be compared with it
// directly; the comparisons allow a channel distance of 40.
constexpr uint32_t kShapeBlue = 0x0000FF;

// Runs real capture windows over a pattern window whose pixels are known. The trail lives in three
// places that have to agree: the entries in captureTrail(), the index in local.json and the image
// files. Tests act through one and check the others. captureTrail() outlives a window and a test,
// so it is reset on both sides of each test, and a test resets it midway to make the code rely on
// the disk alone.
class CaptureTrailTest : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        captureTrail() = CaptureTrailState{};  // a new process, as far as the trail knows
        setting->setFeatureInt(L"captureFinishAction", 3);  // the clipboard only: no screenshot files
        setting->setFeatureBool(L"findWindowElements", false);  // a fresh window proposes no selection
        CaptureTest::xdotool("mousemove 1500 900");
        // The pattern has to be on screen before a capture opens, because the window grabs what is
        // visible at that moment and the tests compare stored pixels with PatternWindow::colorAt.
        pattern = std::make_unique<PatternWindow>();
    }
    // The capture window closes first, while the pattern and the trail state still exist. The
    // settings fixture that the trail paths come from is torn down last.
    void TearDown() override {
        close();
        pattern.reset();
        captureTrail() = CaptureTrailState{};
        TempSettingTest::TearDown();
    }

    // Puts the expected folder together itself instead of asking captureTrailDir(), because that
    // call also moves files in from the data folder on its first use. A check that only names a
    // path must not set off that move.
    std::wstring trailDir() const { return cacheDir() + L"\\CaptureTrail"; }

    static void close() { CaptureTest::closeCapture(); }
    // A fresh capture window without a selection.
    static WinCap* openFresh() { return CaptureTest::openCapture(); }
    // A blue rectangle outline around the screen rectangle.
    static void addShape(WinCap* cap, D2D1_RECT_F box) {
        // The shape store is used a few lines below, so annotation has to be set up first. The
        // shape then goes straight into the store, without any pointer input.
        cap->ensureAnnotation();
        auto rect = std::make_unique<ShapeRect>(cap);
        rect->setBox(box);
        rect->setColor(D2D1::ColorF(0, 0, 1, 1));
        // The stroke is wide enough that a sample taken right on the box's edge hits blue, while
        // one 40 pixels further in still shows the background.
        rect->width = 6;
        cap->shapeStore->append(std::move(rect));
        cap->annotating = true;
    }
    static bool key(WinCap* cap, int vk) {
        // SendMessageW returns only after the window has handled the key, so callers can read the
        // trail position, the selection and the image on the next line without pumping messages.
        SendMessageW(cap->hwnd, WM_KEYDOWN, vk, 1);
        return true;
    }
    // Enter in the window, and its end.
    static void deliver(WinCap* cap) {
        SendMessageW(cap->hwnd, WM_KEYDOWN, VK_RETURN, 1);
        // The window is gone after this, so cap must not be used again. A timeout is not reported
        // here; capture() catches it by asserting that the instance is null.
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
    }
    // One capture of the area, with a shape across it when asked, delivered.
    void capture(RECT area, bool withShape) {
        // The assertions in this helper return from the helper only. After a failure here the
        // calling test is marked as failed but carries on with its next line.
        WinCap* cap = CaptureTest::openWithSelection(area);
        ASSERT_TRUE(cap);
        // The shape and the Enter key wait until the window holds its base image.
        ASSERT_TRUE(TestUtil::pumpUntil([cap] { return cap->baseImage != nullptr; }));
        if (withShape)
            addShape(cap, D2D1::RectF(float(area.left + 10), float(area.top + 10), float(area.right - 10),
                                      float(area.bottom - 10)));
        deliver(cap);
        ASSERT_EQ(WinCap::instance, nullptr);
    }

    std::vector<Rt::JsonObject> indexItems() {
        std::vector<Rt::JsonObject> out;
        // Parses the file on disk and not the settings in memory, so the tests see what a later
        // process would find.
        Rt::JsonObject doc = localOnDisk();
        for (const Rt::JsonValue& v : doc.GetNamedObject(L"captureTrail").GetNamedArray(L"items"))
            out.push_back(v.GetObject());
        return out;
    }
    void writeIndex(const std::wstring& itemsJson) {
        // itemsJson is pasted in unchecked and need not be an array. The malformed index case
        // relies on that by passing a bare 5.
        ASSERT_TRUE(setting->setLocalJson(L"captureTrail", L"{\"items\":" + itemsJson + L"}"));
    }
    static std::wstring escaped(const std::wstring& text) {
        std::wstring out;
        for (wchar_t c : text) {
            // Only backslashes and quotes are escaped, which is enough for Windows paths:
            // docs\a.png becomes docs\\a.png. Text with control characters would give invalid
            // JSON.
            if (c == L'\\' || c == L'"') out += L'\\';
            out += c;
        }
        return out;
    }
    // An index item for a file, with a stored path that may differ from folder + file.
    static std::wstring item(const std::wstring& file, const std::wstring& path, const std::wstring& annotated = L"",
                             const std::wstring& annotatedPath = L"") {
        // The rectangle and the screen size are fixed and do not match the 16 x 16 images of
        // makePng. That is fine for tests that look at paths and files, but an item from here is
        // no basis for checking a selection or pixels.
        return L"{\"file\":\"" + escaped(file) + L"\",\"path\":\"" + escaped(path) + L"\",\"annotated\":\"" +
               escaped(annotated) + L"\",\"annotatedPath\":\"" + escaped(annotatedPath) +
               L"\",\"left\":10,\"top\":20,\"right\":110,\"bottom\":70,\"width\":1920,\"height\":1080}";
    }
    // A small real PNG (one colour) at the path.
    std::wstring makePng(const std::wstring& path, uint32_t rgb = 0x808080) {
        makeFile(path);
        std::vector<uint8_t> px(size_t(16) * 16 * 4);
        // Bytes go in blue, green, red, alpha order. For 0x708090 the first byte is 0x90, which is
        // how the cache folder test later tells this image from one made with 0x405060.
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = uint8_t(rgb);
            px[i + 1] = uint8_t(rgb >> 8);
            px[i + 2] = uint8_t(rgb >> 16);
            px[i + 3] = 255;
        }
        EXPECT_TRUE(saveImageFile(path, 16, 16, px.data(), 0));
        return path;
    }
    static uint32_t rgbOf(const std::vector<uint8_t>& bgra, int width, int x, int y) {
        // Expects rows of exactly width * 4 bytes with no padding, and does not check the range.
        // Alpha is left out, so the result compares with plain 0xRRGGBB values.
        const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    std::unique_ptr<PatternWindow> pattern;
};

// Four captures at depth 3 push out the first one, so items[i] belongs to areas[i + 1] and
// shapes[i + 1] throughout the checks. The third capture has no shape, which covers an item
// without an annotated image between two that have one.
TEST_F(CaptureTrailTest, DepthThreeKeepsTheNewestThreeCapturesWithTheirFiles) {
    setting->setFeatureInt(L"captureTrailDepth", 3);
    const RECT areas[4] = {{100, 100, 300, 250}, {500, 200, 800, 400}, {900, 500, 1060, 620}, {50, 600, 450, 900}};
    const bool shapes[4] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        capture(areas[i], shapes[i]);
        if (i == 0) {
            ASSERT_EQ(indexItems().size(), 1u);
        }
    }
    std::vector<Rt::JsonObject> items = indexItems();
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(captureTrail().trailEntries.size(), 3u);
    for (const TrailEntry& entry : captureTrail().trailEntries)
        EXPECT_TRUE(entry.pixels.empty()) << "the closed windows' screen copies stay in memory";
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    std::vector<std::wstring> expectedFiles;
    // The captured group is the file counter. It starts afresh because SetUp reset the trail
    // state, and trimming does not renumber: the three remaining items carry 2, 3 and 4, hence the
    // i + 2 below.
    const std::wregex screenName(LR"(trail-\d+-(\d+)\.png)");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Rt::JsonObject& it = items[i];
        const RECT& area = areas[i + 1];
        const std::wstring file = it.GetNamedString(L"file");
        std::wsmatch m;
        ASSERT_TRUE(std::regex_match(file, m, screenName)) << file;
        EXPECT_EQ(m[1].str(), std::to_wstring(i + 2)) << "the file counter";
        EXPECT_EQ(it.GetNamedString(L"path"), trailDir() + L"\\" + file);
        expectedFiles.push_back(file);
        if (shapes[i + 1]) {
            // On a first delivery the four characters of ".png" are cut off before the suffix is
            // added, so trail-7-2.png gets trail-7-2-annotated.png. A capture annotated only on a
            // later delivery is named differently, as the next test shows.
            EXPECT_EQ(it.GetNamedString(L"annotated"), file.substr(0, file.size() - 4) + L"-annotated.png");
            EXPECT_EQ(it.GetNamedString(L"annotatedPath"), trailDir() + L"\\" + it.GetNamedString(L"annotated"));
            expectedFiles.push_back(it.GetNamedString(L"annotated"));
        } else {
            EXPECT_EQ(it.GetNamedString(L"annotated"), L"");
            EXPECT_EQ(it.GetNamedString(L"annotatedPath"), L"");
        }
        EXPECT_EQ(it.GetNamedNumber(L"left"), area.left);
        EXPECT_EQ(it.GetNamedNumber(L"top"), area.top);
        EXPECT_EQ(it.GetNamedNumber(L"right"), area.right);
        EXPECT_EQ(it.GetNamedNumber(L"bottom"), area.bottom);
        EXPECT_EQ(it.GetNamedNumber(L"width"), w);
        EXPECT_EQ(it.GetNamedNumber(L"height"), h);
    }
    std::vector<std::wstring> files = TestUtil::filesIn(trailDir());
    // Both lists are sorted because the order of a folder listing is not part of the check.
    // Comparing them whole also catches a stray extra file, not just a missing one.
    std::sort(files.begin(), files.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(files, expectedFiles) << "the oldest capture's files stay";

    // The screen image is the whole grab; the annotated one has the shape over it.
    CaptureTest::Png screen = CaptureTest::readPng(items[0].GetNamedString(L"path"));
    CaptureTest::Png annotated = CaptureTest::readPng(items[0].GetNamedString(L"annotatedPath"));
    ASSERT_EQ(int(screen.width), w);
    ASSERT_EQ(int(annotated.width), w);
    // For the area {500, 200, 800, 400} this is the point (510, 300), on the left edge of the
    // shape that capture() insets by 10. At x = 550 the point is inside the outline, where the
    // annotated image must still show the pattern.
    const int edgeX = areas[1].left + 10, midY = (areas[1].top + areas[1].bottom) / 2;
    EXPECT_EQ(screen.at(edgeX, midY) & 0xFFFFFF, PatternWindow::colorAt(edgeX, midY));
    EXPECT_LE(Pixels::channelDistance(annotated.at(edgeX, midY) & 0xFFFFFF, kShapeBlue), 40);
    EXPECT_EQ(annotated.at(edgeX + 40, midY) & 0xFFFFFF, PatternWindow::colorAt(edgeX + 40, midY));
}

TEST_F(CaptureTrailTest, StepsBackAndForthDeliversAnOlderCaptureAgainAndFindsItAfterARestart) {
    setting->setFeatureInt(L"captureTrailDepth", 3);
    const RECT withShape{100, 100, 300, 250}, plain{500, 200, 800, 400};
    capture(withShape, true);
    capture(plain, false);
    // The live capture of the fresh window differs from the stored ones: the pattern is gone.
    pattern.reset();
    // The condition is never true, so this is a plain wait of 300 ms that keeps handling messages,
    // giving the desktop time to repaint where the pattern was.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));

    WinCap* cap = openFresh();
    ASSERT_TRUE(cap);
    const int w = int(cap->width);
    ASSERT_FALSE(cap->cutMask->hasSelection());
    // The point (150, 150) is white in the pattern and so in both stored captures. Its colour in
    // the live grab is the marker by which the steps below tell a stored image from the live one;
    // if that were white too, they would prove nothing.
    const uint32_t liveWhite = rgbOf(cap->screenGrab.image, w, 150, 150);
    ASSERT_NE(liveWhite, 0xFFFFFFu) << "the pattern still shows";

    // One key press and the state expected after it. An all-zero selection means none, and pattern
    // says whether a stored image is shown. With two captures the positions are 0 for the older
    // and 1 for the newer, and a key that leads nowhere must leave the position and everything
    // shown as they were.
    struct Step {
        int vk;
        bool moved;
        RECT selection;
        bool shapes;
        bool pattern;
    } steps[] = {
        {VK_OEM_PERIOD, false, {0, 0, 0, 0}, false, false},  // forward from the live capture: nowhere
        {VK_OEM_COMMA, true, plain, false, true},           // the newest stored capture
        {VK_OEM_COMMA, true, withShape, true, true},        // the one before, with its shape
        {VK_OEM_COMMA, false, withShape, true, true},       // nothing older
        {VK_OEM_PERIOD, true, plain, false, true},
        {VK_OEM_PERIOD, true, {0, 0, 0, 0}, false, false},  // past the newest: the live capture again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << (&s - steps));
        const int before = captureTrail().trailPosition;
        key(cap, s.vk);
        EXPECT_EQ(captureTrail().trailPosition != before, s.moved);
        const D2D1_RECT_F sel = cap->cutMask->selection;
        EXPECT_EQ(std::vector<float>({sel.left, sel.top, sel.right, sel.bottom}),
                  std::vector<float>({float(s.selection.left), float(s.selection.top), float(s.selection.right),
                                      float(s.selection.bottom)}));
        EXPECT_EQ(cap->hasShapes(), s.shapes);
        EXPECT_EQ(cap->stage, s.selection.right > 0 ? WinCap::Selected : WinCap::Selecting);
        EXPECT_EQ(rgbOf(cap->screenGrab.image, w, 150, 150), s.pattern ? 0xFFFFFFu : liveWhite);
    }

    // Back at the capture with the shape: a second shape, delivered again. Its annotated image is rewritten and no
    // item is added.
    key(cap, VK_OEM_COMMA);
    // The steps ended at the live capture, so it takes two steps back to reach position 0.
    key(cap, VK_OEM_COMMA);
    ASSERT_EQ(captureTrail().trailPosition, 0);
    addShape(cap, D2D1::RectF(600, 600, 700, 700));
    deliver(cap);
    std::vector<Rt::JsonObject> items = indexItems();
    ASSERT_EQ(items.size(), 2u);
    CaptureTest::Png annotated = CaptureTest::readPng(items[0].GetNamedString(L"annotatedPath"));
    // The annotated image covers the whole screen, so the new shape can be read although it lies
    // outside the capture's selection. Both points are on left edges: x = 600 for the new shape,
    // and 100 + 10 for the first.
    EXPECT_LE(Pixels::channelDistance(annotated.at(600, 650) & 0xFFFFFF, kShapeBlue), 40) << "the new shape";
    EXPECT_LE(Pixels::channelDistance(annotated.at(110, 175) & 0xFFFFFF, kShapeBlue), 40) << "the first shape";

    // The plain capture gets a shape: its annotated image is named after its screen image.
    cap = openFresh();
    ASSERT_TRUE(cap);
    key(cap, VK_OEM_COMMA);
    // A single step back lands on the newest capture although the last window was delivered from
    // position 0: a new window starts from its live capture, not where the previous one stopped.
    ASSERT_EQ(captureTrail().trailPosition, 1);
    addShape(cap, D2D1::RectF(520, 220, 780, 380));
    deliver(cap);
    items = indexItems();
    ASSERT_EQ(items.size(), 2u);
    // The suffix goes after the full name here, giving trail-7-2.png-annotated.png, because this
    // capture was first stored without a shape. Code that derives one name from the other has to
    // cope with both forms.
    EXPECT_EQ(items[1].GetNamedString(L"annotatedPath"), items[1].GetNamedString(L"path") + L"-annotated.png");
    EXPECT_EQ(items[1].GetNamedString(L"annotated"), items[1].GetNamedString(L"file") + L"-annotated.png");
    EXPECT_TRUE(pathExists(items[1].GetNamedString(L"annotatedPath")));

    // After a restart: the annotated image, no shapes.
    captureTrail() = CaptureTrailState{};
    cap = openFresh();
    ASSERT_TRUE(cap);
    key(cap, VK_OEM_COMMA);
    ASSERT_EQ(captureTrail().trailPosition, 1);
    EXPECT_FALSE(cap->hasShapes());
    EXPECT_FALSE(cap->annotating);
    // The outline is now part of the image: x = 520 is the left edge of the shape added before the
    // reset, though the window reports no shapes.
    EXPECT_LE(Pixels::channelDistance(rgbOf(cap->screenGrab.image, w, 520, 300), kShapeBlue), 40);
    EXPECT_EQ(rgbOf(cap->screenGrab.image, w, 150, 150), 0xFFFFFFu);
    const D2D1_RECT_F sel = cap->cutMask->selection;
    EXPECT_EQ(std::vector<float>({sel.left, sel.top, sel.right, sel.bottom}),
              std::vector<float>({500, 200, 800, 400}));
}

TEST_F(CaptureTrailTest, DepthAndIndexWhenAWindowOpens) {
    const std::wstring trail = trailDir();
    // The name is a valid trail file name on purpose, so only its folder gives a reason to refuse
    // it.
    const std::wstring victim = root.file(L"docs\\trail-1-1.png");
    struct Case {
        const char* name;
        int depth;
        std::vector<std::wstring> files;  // made in the trail folder (or at a full path)
        std::wstring items;               // JSON array
        size_t entries;                   // entries in memory once the window is open
        std::vector<std::wstring> paths;  // their paths
        std::vector<std::wstring> gone;   // files deleted
        std::vector<std::wstring> kept;   // files still there
    };
    const std::wstring a = trail + L"\\trail-1-1.png", b = trail + L"\\trail-1-2.png", c = trail + L"\\trail-1-3.png";
    const std::wstring aa = trail + L"\\trail-1-1-annotated.png";
    // Dropping an item and deleting its file are separate outcomes. One non-object item discards
    // the entire index, including the good item before it, yet the files stay. Outside items are
    // dropped before the depth is applied: with depth 1, the victim's item goes, b and c remain,
    // and b is then trimmed and deleted, leaving c. Where only the annotated path leads outside,
    // trimming deletes a but must leave the victim in place.
    std::vector<Case> cases = {
        {"depth 0 deletes the trail", 0, {a, aa, b}, L"[" + item(L"trail-1-1.png", a, L"trail-1-1-annotated.png", aa) + L"," + item(L"trail-1-2.png", b) + L"]", 0, {}, {a, aa, b}, {}},
        {"a negative depth keeps all", -1, {a, b, c}, L"[" + item(L"trail-1-1.png", a) + L"," + item(L"trail-1-2.png", b) + L"," + item(L"trail-1-3.png", c) + L"]", 3, {a, b, c}, {}, {a, b, c}},
        {"depth 2 trims the oldest", 2, {a, aa, b, c}, L"[" + item(L"trail-1-1.png", a, L"trail-1-1-annotated.png", aa) + L"," + item(L"trail-1-2.png", b) + L"," + item(L"trail-1-3.png", c) + L"]", 2, {b, c}, {a, aa}, {b, c}},
        {"a gone path is corrected from the file name", 3, {a}, L"[" + item(L"trail-1-1.png", root.file(L"old\\CaptureTrail\\trail-1-1.png")) + L"]", 1, {a}, {}, {a}},
        {"a missing image drops the item", 3, {b}, L"[" + item(L"trail-1-1.png", a) + L"," + item(L"trail-1-2.png", b) + L"]", 1, {b}, {}, {b}},
        {"a malformed index keeps the files", 3, {a}, L"5", 0, {}, {}, {a}},
        {"an item that is not an object", 3, {a}, L"[" + item(L"trail-1-1.png", a) + L",7]", 0, {}, {}, {a}},
        // Items that lead outside the trail folder: dropped, and their files never touched.
        {"depth 0 with a path outside", 0, {victim}, L"[" + item(L"trail-1-1.png", victim) + L"]", 0, {}, {}, {victim}},
        {"a climbing file name", 0, {victim}, L"[" + item(L"..\\..\\..\\..\\docs\\trail-1-1.png", L"") + L"]", 0, {}, {}, {victim}},
        {"trimming with a path outside", 1, {victim, b, c}, L"[" + item(L"trail-1-1.png", victim) + L"," + item(L"trail-1-2.png", b) + L"," + item(L"trail-1-3.png", c) + L"]", 1, {c}, {b}, {victim, c}},
        {"an annotated path outside", 1, {victim, a, b}, L"[" + item(L"trail-1-1.png", a, L"trail-1-1-annotated.png", victim) + L"," + item(L"trail-1-2.png", b) + L"]", 1, {b}, {a}, {victim, b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The order matters: the state is emptied, then the depth, files and index are put in
        // place, and only then does a window open. Entries left over from the previous case would
        // otherwise stand in for the index under test.
        captureTrail() = CaptureTrailState{};
        setting->setFeatureInt(L"captureTrailDepth", k.depth);
        for (const std::wstring& f : k.files) makePng(f);
        writeIndex(k.items);

        WinCap* cap = openFresh();
        ASSERT_TRUE(cap);
        std::vector<std::wstring> paths;
        for (const TrailEntry& e : captureTrail().trailEntries) paths.push_back(e.path);
        EXPECT_EQ(paths.size(), k.entries);
        if (k.entries) {
            EXPECT_EQ(paths, k.paths);
        }
        // Checked while the window is still open, so opening it must be enough to trim the trail
        // and delete files.
        for (const std::wstring& f : k.gone) EXPECT_FALSE(pathExists(f)) << "still there: " << std::string(f.begin(), f.end());
        for (const std::wstring& f : k.kept) EXPECT_TRUE(pathExists(f)) << "gone: " << std::string(f.begin(), f.end());
        close();

        // The cases share file names, so what is left has to go before the next one. For files the
        // trail has already deleted the call just fails, which is ignored.
        for (const std::wstring& f : k.files) DeleteFileW(f.c_str());
        setting->setLocalJson(L"captureTrail", L"{}");
    }

    // With depth 0 a delivery leaves nothing behind.
    captureTrail() = CaptureTrailState{};
    setting->setFeatureInt(L"captureTrailDepth", 0);
    capture(RECT{100, 100, 300, 250}, true);
    EXPECT_TRUE(TestUtil::filesIn(trail).empty());
    // The searched text is the start of the file names, so an empty index may remain but no item
    // may.
    EXPECT_EQ(setting->getLocalJson(L"captureTrail").find(L"trail-"), std::wstring::npos);
}

TEST_F(CaptureTrailTest, FilesFollowAMovedCacheFolderAndLeaveTheOldDataFolderOnce) {
    // Files of an older trail in the data folder move in on the first use; a name already there is left alone.
    const std::wstring oldTrail = dataDir() + L"\\CaptureTrail";
    // Each file has its own colour, so that after the name clash on trail-5-2.png the first byte
    // shows which one is in the trail folder: 0x90 for the one already there, 0x60 for the one
    // from the data folder.
    makePng(oldTrail + L"\\trail-5-1.png", 0x102030);
    makePng(oldTrail + L"\\trail-5-2.png", 0x405060);
    makePng(trailDir() + L"\\trail-5-2.png", 0x708090);
    EXPECT_EQ(captureTrailDir(), trailDir());
    EXPECT_TRUE(pathExists(trailDir() + L"\\trail-5-1.png"));
    EXPECT_FALSE(pathExists(oldTrail + L"\\trail-5-1.png"));
    EXPECT_TRUE(pathExists(oldTrail + L"\\trail-5-2.png")) << "a file of that name was there";
    EXPECT_EQ(loadImageFile(trailDir() + L"\\trail-5-2.png").pixels[0], 0x90);
    // A new name that clashes with nothing, so only the once-per-process rule can keep it in the
    // old folder during the second call.
    makePng(oldTrail + L"\\trail-5-3.png");
    captureTrailDir();
    EXPECT_TRUE(pathExists(oldTrail + L"\\trail-5-3.png")) << "the data folder is moved from once per process";

    // Two captures, then the cache folder moves: the next capture window takes the trail files along.
    setting->setFeatureInt(L"captureTrailDepth", 3);
    capture(RECT{100, 100, 300, 250}, true);
    capture(RECT{500, 200, 800, 400}, false);
    std::vector<std::wstring> names;
    for (const TrailEntry& e : captureTrail().trailEntries) {
        names.push_back(e.path.substr(e.path.rfind(L'\\') + 1));
        if (!e.annotatedPath.empty()) names.push_back(e.annotatedPath.substr(e.annotatedPath.rfind(L'\\') + 1));
    }
    // Two screen images and one annotated image. The trail-5 files in the same folder are not
    // counted, since no index item names them.
    ASSERT_EQ(names.size(), 3u);
    ASSERT_TRUE(setting->setCacheDir(root.file(L"moved")));
    const std::wstring movedTrail = root.file(L"moved\\Korvane\\Cache\\CaptureTrail");
    // Opening a window is what carries out the move. It stays open for the checks on the entries
    // in memory and for the step back below.
    ASSERT_TRUE(openFresh());
    for (const std::wstring& n : names) {
        EXPECT_TRUE(pathExists(movedTrail + L"\\" + n)) << std::string(n.begin(), n.end());
        EXPECT_FALSE(pathExists(trailDir() + L"\\" + n));
    }
    for (const TrailEntry& e : captureTrail().trailEntries) {
        EXPECT_EQ(e.path.substr(0, movedTrail.size()), movedTrail);
        if (!e.annotatedPath.empty()) {
            EXPECT_EQ(e.annotatedPath.substr(0, movedTrail.size()), movedTrail);
        }
    }
    // Stepping back shows the moved capture.
    WinCap* cap = WinCap::instance;
    key(cap, VK_OEM_COMMA);
    EXPECT_EQ(captureTrail().trailPosition, 1);
    close();
    // The index names the new place.
    std::vector<Rt::JsonObject> items = indexItems();
    ASSERT_EQ(items.size(), 2u);
    // Only the folder part is compared, as the file names were already checked on disk.
    for (const auto& it : items) EXPECT_EQ(it.GetNamedString(L"path").substr(0, movedTrail.size()), movedTrail);
}

}  // namespace
