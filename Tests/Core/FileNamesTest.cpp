/*
 * Checks how file names are made and used: templates are expanded and sanitised, turned into free
 * paths, and then used to save captures or move recordings, and the remembered folders and save
 * dialogs are tested too. Most tests work in a temporary folder and reach the code through a
 * ScopedSetting, whose JSON names the target folder and formats. Dates come from one fixed time
 * where exact names are compared; elsewhere only the shape of the name is matched. The remembered
 * folders live in the current user's registry, so that test saves and restores them. Dialog tests
 * need a second thread, because showing the dialog blocks the first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <regex>
#include <thread>

#include "Core/CoreTestSupport.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Support/DialogDriver.h"
#include "Support/TestUtil.h"

using namespace CoreTest;

namespace {

// The single-digit month, day and hour make missing zero padding visible: the expected text is
// 2024-05-01_09-30-00.
SYSTEMTIME may1st() {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 1;
    t.wHour = 9;
    t.wMinute = 30;
    t.wSecond = 0;
    return t;
}

// `more` is pasted as raw JSON inside the features object, so it must begin with a comma, as in
// ,"saveFormat":"...". The folder goes through jsonPath because its backslashes would otherwise be
// read as JSON escapes.
std::wstring screenshotConfig(const std::wstring& folder, const std::wstring& more = L"") {
    return L"{\"features\":{\"screenshotDir\":\"" + jsonPath(folder) + L"\"" + more + L"}}";
}

// A file shorter than n gives a shorter string, so a truncated file fails the comparison instead
// of throwing.
std::string head(const std::wstring& path, size_t n) {
    return TestUtil::readFileBytes(path).substr(0, n);
}

// Saves and restores the remembered save folders around a test.
class SavedRegistryValues {
public:
    SavedRegistryValues() {
        for (int i = 0; i < 2; ++i) saved_[i] = read(names_[i], present_[i]);
    }
    // A value found at the start is written back; one that was absent is deleted, so a test leaves
    // no new value behind. The key is created if needed, since a test may run before it exists.
    ~SavedRegistryValues() {
        HKEY key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Korvane\\SaveDir", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < 2; ++i) {
            // The registry counts bytes including the terminator: a folder of 4 characters is
            // stored as (4 + 1) * 2 = 10 bytes.
            if (present_[i])
                RegSetValueExW(key, names_[i], 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_[i].c_str()),
                               static_cast<DWORD>((saved_[i].size() + 1) * 2));
            else
                RegDeleteValueW(key, names_[i]);
        }
        RegCloseKey(key);
    }
    static std::wstring read(const wchar_t* name, bool& present) {
        wchar_t buf[1024] = {};
        // This is a size in bytes, not characters, as RegGetValueW expects.
        DWORD size = sizeof buf;
        present = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Korvane\\SaveDir", name, RRF_RT_REG_SZ, nullptr, buf,
                               &size) == ERROR_SUCCESS;
        return present ? buf : L"";
    }
    // The type can be chosen so that a test can store a string under a type other than REG_SZ.
    static void write(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
        HKEY key;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Korvane\\SaveDir", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr);
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
        RegCloseKey(key);
    }
    static void remove(const wchar_t* name) {
        HKEY key;
        // Opens rather than creates: without the key there is no value to remove, and none should
        // appear as a side effect.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Korvane\\SaveDir", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }

private:
    const wchar_t* names_[2] = {L"LastShotDir", L"LastVideoDir"};
    std::wstring saved_[2];
    bool present_[2] = {};
};

// Called from the driver thread for controls of a dialog on another thread. Within one process
// GetWindowTextW sends a message to the control, so it relies on the dialog's thread handling
// messages. Text beyond 511 characters is cut.
std::wstring windowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// Shows a save dialog through show() while another thread waits for it and runs drive(dialog) on it.
std::wstring driveSaveDialog(const std::function<std::wstring(HWND owner)>& show,
                             const std::function<void(HWND dialog)>& drive) {
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    // The driver must start before show(), which returns only once the dialog is closed. It is
    // given this thread's id because the dialog will belong to this thread.
    std::thread driver = TestUtil::driveDialogOf(GetCurrentThreadId(), drive);
    std::wstring result = show(owner);
    // Joining before returning means that whatever drive() wrote to the caller's variables is
    // complete and can be read without a lock.
    driver.join();
    DestroyWindow(owner);
    return result;
}

void chooseType(HWND dialog, int index) {
    HWND types = GetDlgItem(dialog, 1136);
    SendMessageW(types, CB_SETCURSEL, index, 0);
    // CB_SETCURSEL changes the selection without notifying the parent, so the notification is sent
    // by hand; otherwise the dialog would not learn of the new type. The index counts from 0.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1136, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

void typeNameAndSave(HWND dialog, const std::wstring& name) {
    SetWindowTextW(GetDlgItem(dialog, 1152), name.c_str());
    // Posted, not sent, so that the driver thread does not wait inside the dialog's closing. The
    // name is set first, because it has to be in place when IDOK is handled.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

}  // namespace

// Text in braces without any date part, such as {{name}} or {{}}, stays as it is, and so does an
// unclosed token. Parts are replaced inside the braces: {{MMM}} becomes 05 followed by the
// left-over M. The application name is sanitised on insertion, so note:pad gives note_pad and con
// gives con_, while the colons of a time pattern survive this step.
TEST(FileNames, ExpandsTemplateTokens) {
    const SYSTEMTIME t = may1st();
    struct Case {
        const wchar_t* nameTemplate;
        const wchar_t* app;
        const wchar_t* expanded;
    } cases[] = {
        {L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}", L"", L"Korvane_2024-05-01_09-30-00"},
        {L"{{YYYY-MM-DD HH:mm:ss}}", L"", L"2024-05-01 09:30:00"},
        {L"{{YYYY}}/{{MM}}/shot", L"", L"2024/05/shot"},
        {L"{{YYYY.MM.DD}}", L"", L"2024.05.01"},
        {L"a{{name}}b", L"", L"a{{name}}b"},
        {L"a{{YYYY", L"", L"a{{YYYY"},
        {L"x{{}}y", L"", L"x{{}}y"},
        {L"{{FOCUS_WINDOW_APP_NAME}}_x", L"", L"Unknown_x"},
        {L"{{FOCUS_WINDOW_APP_NAME}}_x", L"note:pad", L"note_pad_x"},
        {L"{{FOCUS_WINDOW_APP_NAME}}", L"con", L"con_"},
        {L"{{YYYY}}{{YYYY}}{{MMM}}", L"", L"2024202405M"},
        {L"{{ss-mm-HH}}", L"", L"00-30-09"},
        {L"", L"app", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandTemplateTokens(c.nameTemplate, c.app, &t), c.expanded) << Nimb::toUtf8(c.nameTemplate);

    // An empty template yields to the fallback. Leading separators are dropped and backslashes
    // become slashes, which turns \\dir\{{YYYY}} into dir/2024.
    EXPECT_EQ(expandNameTemplate(L"", L"\\\\dir\\{{YYYY}}", L"", &t), L"dir/2024");
    EXPECT_EQ(expandNameTemplate(L"//a/b", L"fallback", L"", &t), L"a/b");
    EXPECT_EQ(expandNameTemplate(L"", L"", L"", &t), L"");
}

// Forbidden characters become one underscore each, and trailing dots and spaces are cut; if
// nothing is left the result is Unknown. Device names match in either case, and the underscore
// goes before the first dot: LPT9.tar.gz becomes LPT9_.tar.gz. Only whole names count, so CONSOLE
// and xnul stay.
TEST(FileNames, SanitisesNameComponents) {
    struct Case {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"a\"b*c/d:e<f>g?h\\i|j", L"a_b_c_d_e_f_g_h_i_j"},
        {L"name. . ", L"name"},
        {L"...", L"Unknown"},
        {L"", L"Unknown"},
        {L"\u58a8\u5ddd", L"\u58a8\u5ddd"},
        // Control characters and device names never reach the file system.
        {std::wstring(L"tab\there\nnew") + L'\x1f', L"tab_here_new_"},
        {L"CON", L"CON_"},
        {L"nul", L"nul_"},
        {L"Aux.png", L"Aux_.png"},
        {L"com1", L"com1_"},
        {L"LPT9.tar.gz", L"LPT9_.tar.gz"},
        {L"prn ", L"prn_"},
        {L"COM0", L"COM0"},
        {L"CONSOLE", L"CONSOLE"},
        {L"xnul", L"xnul"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in), c.out) << Nimb::toUtf8(c.in);
}

TEST(FileNames, BuildsUniqueScreenshotPaths) {
    TestUtil::TempDir dir;
    // This folder does not exist yet, so the later folderExists check shows that building a path
    // creates it.
    const std::wstring root = dir.file(L"shots");
    ScopedSetting setting(screenshotConfig(root));
    const SYSTEMTIME t = may1st();

    std::wstring path = buildScreenshotPath(L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}", L"", L"png", L"", &t);
    EXPECT_EQ(path, root + L"\\Korvane_2024-05-01_09-30-00.png");
    EXPECT_TRUE(folderExists(root));

    // Folders in templates are created; each piece is sanitised.
    path = buildScreenshotPath(L"{{YYYY}}/{{MM}}/shot", L"", L"png", L"", &t);
    EXPECT_EQ(path, root + L"\\2024\\05\\shot.png");
    EXPECT_TRUE(folderExists(root + L"\\2024\\05"));
    // The colons come from expanding the token, so sanitising has to follow expansion.
    EXPECT_EQ(buildScreenshotPath(L"{{YYYY-MM-DD HH:mm:ss}}", L"", L"png", L"", &t),
              root + L"\\2024-05-01 09_30_00.png");
    // The .. piece is reduced to Unknown instead of climbing, which keeps the result below the
    // root.
    EXPECT_EQ(buildScreenshotPath(L"../up/CON", L"", L"png", L"", &t), root + L"\\Unknown\\up\\CON_.png");
    // A template of separators alone leaves no name, so the built-in one is used; an empty
    // template with an empty fallback gives no path at all.
    EXPECT_EQ(buildScreenshotPath(L"/", L"", L"jpg", L"", &t), root + L"\\Korvane.jpg");
    EXPECT_EQ(buildScreenshotPath(L"", L"", L"png", L"", &t), L"");
    EXPECT_EQ(buildScreenshotPath(L"", L"fb", L"png", L"", &t), root + L"\\fb.png");
    // The expanded name already contains a dot, and no .png is added to it.
    EXPECT_EQ(buildScreenshotPath(L"{{YYYY.MM.DD}}", L"", L"png", L"", &t), root + L"\\2024.05.01");
    EXPECT_EQ(buildScreenshotPath(L"noext", L"", L"", L"", &t), root + L"\\noext");

    // Taken names are numbered -2, -3, ...
    TestUtil::writeFileBytes(root + L"\\same.png", "x");
    // Together with same.png this takes the numbers up to 5, so the next free name is same-6.png.
    for (int n = 2; n <= 5; ++n) TestUtil::writeFileBytes(root + L"\\same-" + std::to_wstring(n) + L".png", "x");
    EXPECT_EQ(buildScreenshotPath(L"same", L"", L"png", L"", &t), root + L"\\same-6.png");
}

TEST(FileNames, NeverOverwritesWhenNamesTwoTo999AreTaken) {
    TestUtil::TempDir dir;
    ScopedSetting setting(screenshotConfig(dir.path()));
    TestUtil::writeFileBytes(dir.file(L"full.png"), "keep");
    for (int n = 2; n <= 999; ++n) TestUtil::writeFileBytes(dir.file(L"full-" + std::to_wstring(n) + L".png"), "keep");
    // Numbering continues past three digits instead of giving up or reusing a taken name.
    EXPECT_EQ(buildScreenshotPath(L"full", L"", L"png", L""), dir.file(L"full-1000.png"));

    std::vector<uint8_t> px = patternImage(2, 2, false);
    // The call before only returned a path and left no file there, so the save arrives at the same
    // number.
    EXPECT_EQ(saveCaptureWithTemplate(px, 2, 2, L"full", L"", L""), dir.file(L"full-1000.png"));
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"full.png")), "keep");
}

TEST(FileNames, SavesCapturesInTheConfiguredFormat) {
    TestUtil::TempDir dir;
    std::vector<uint8_t> px = patternImage(4, 3, false);
    {
        ScopedSetting setting(screenshotConfig(dir.path(), L",\"saveFormat\":\"JPEG (*.jpg)\""));
        std::wstring path = saveCaptureWithTemplate(px, 4, 3, L"cap", L"", L"");
        EXPECT_EQ(path, dir.file(L"cap.jpg"));
        // JPEG data starts with these bytes, so this checks the content and not just the
        // extension.
        EXPECT_EQ(head(path, 3), "\xff\xd8\xff");
        // A sixth capture of the same name gets -6.
        for (int i = 0; i < 5; ++i) saveCaptureWithTemplate(px, 4, 3, L"cap", L"", L"");
        // The first save made cap.jpg and the five in the loop made cap-2 to cap-6, so a cap-7
        // would mean a number was skipped.
        EXPECT_TRUE(fileExists(dir.file(L"cap-6.jpg")));
        EXPECT_FALSE(fileExists(dir.file(L"cap-7.jpg")));
    }
    {
        // Without an AVIF encoder the capture is a real PNG named .png.
        ScopedSetting setting(screenshotConfig(dir.path(), L",\"saveFormat\":\"AVIF (*.avif)\""));
        std::wstring path = saveCaptureWithTemplate(px, 4, 3, L"av", L"", L"");
        // Whether the system can encode AVIF depends on the machine, so both outcomes are
        // accepted, but name and content must agree.
        if (hasSystemImageEncoder(L"avif")) {
            EXPECT_EQ(path, dir.file(L"av.avif"));
        } else {
            EXPECT_EQ(path, dir.file(L"av.png"));
            EXPECT_EQ(head(path, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        }
        EXPECT_EQ(loadImageFile(path).width, 4);
    }
    {
        ScopedSetting setting(screenshotConfig(dir.path(), L",\"manualSaveFormat\":\"user_{{FOCUS_WINDOW_APP_NAME}}\""));
        EXPECT_EQ(saveCaptureWithUserTemplate(px, 4, 3, L"Code"), dir.file(L"user_Code.png"));
    }
    {
        ScopedSetting setting(screenshotConfig(dir.path()));  // no template: the built-in one
        std::wstring path = saveCaptureWithUserTemplate(px, 4, 3, L"");
        // The current time is used here, so only the pattern of digits can be checked.
        EXPECT_TRUE(std::regex_match(path, std::wregex(LR"(.*\\Korvane_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
            << Nimb::toUtf8(path);
        path = saveCaptureWithFocusTemplate(px, 4, 3);
        EXPECT_TRUE(std::regex_match(path, std::wregex(L".*\\\\\u7126\u70b9\u7a97\u53e3_" LR"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
            << Nimb::toUtf8(path);
        // A zero width or an empty pixel buffer is reported by an empty path.
        EXPECT_EQ(saveCaptureWithTemplate(px, 0, 3, L"x", L"", L""), L"");
        EXPECT_EQ(saveCaptureWithTemplate({}, 4, 3, L"x", L"", L""), L"");
    }
    // Each block's ScopedSetting has gone by now and put back the previous instance.
    EXPECT_EQ(saveCaptureWithTemplate(px, 4, 3, L"x", L"", L""), L"");  // no configuration
    EXPECT_EQ(saveCaptureWithUserTemplate(px, 4, 3, L""), L"");
}

TEST(FileNames, MapsSaveFormatsToExtensions) {
    struct Case {
        const wchar_t* format;
        const wchar_t* ext;
    } cases[] = {
        {L"PNG (*.png)", L"png"}, {L"JPEG (*.jpg)", L"jpg"}, {L"jpeg", L"jpg"},  {L"WebP (*.webp)", L"webp"},
        {L"BMP (*.bmp)", L"bmp"}, {L"", L"png"},             {L"tiff", L"png"},
    };
    for (const auto& c : cases) EXPECT_EQ(extensionForSaveFormat(c.format), c.ext) << Nimb::toUtf8(c.format);
    // These formats depend on a system encoder and fall back to png without one, like empty and
    // unknown formats.
    EXPECT_EQ(extensionForSaveFormat(L"AVIF (*.avif)"), hasSystemImageEncoder(L"avif") ? L"avif" : L"png");
    EXPECT_EQ(extensionForSaveFormat(L"JXL (*.jxl)"), hasSystemImageEncoder(L"jxl") ? L"jxl" : L"png");
}

TEST(FileNames, MovesRecordingsIntoTheRecordFolder) {
    TestUtil::TempDir dir;
    const std::wstring records = dir.file(L"records");
    ScopedSetting setting(L"{\"features\":{\"recordDir\":\"" + jsonPath(records) +
                          L"\",\"videoRecordFormat\":\"sub/clip.x\"}}");
    std::wstring last;
    for (int i = 1; i <= 6; ++i) {
        const std::wstring temp = dir.file(L"rec" + std::to_wstring(i) + L".mp4");
        TestUtil::writeFileBytes(temp, "video " + std::to_string(i));
        last = moveRecordingToRecordDir(temp);
        // The recording is moved, not copied, so the source must be gone.
        EXPECT_FALSE(fileExists(temp));
    }
    EXPECT_EQ(last, records + L"\\clip (6).mp4");  // no sub-folders; the name is cut at its last dot
    EXPECT_EQ(TestUtil::readFileBytes(records + L"\\clip.mp4"), "video 1");
    EXPECT_EQ(TestUtil::readFileBytes(last), "video 6");
    EXPECT_EQ(moveRecordingToRecordDir(dir.file(L"missing.mp4")), L"");
    EXPECT_EQ(moveRecordingToRecordDir(L""), L"");

    // Numbers 0 and 1 both mean the plain name; the suffix starts at 2. With an empty extension no
    // dot is added.
    EXPECT_EQ(numberedFileName(L"a", L"mp4", 0), L"a.mp4");
    EXPECT_EQ(numberedFileName(L"a", L"mp4", 1), L"a.mp4");
    EXPECT_EQ(numberedFileName(L"a", L"mp4", 2), L"a (2).mp4");
    EXPECT_EQ(numberedFileName(L"a", L"", 3), L"a (3)");
    EXPECT_TRUE(std::regex_match(timestampFileName(L"png"), std::wregex(LR"(\d{17}\.png)")));
}

TEST(FileNames, RemembersSaveFolders) {
    // Must come before the first setLastSaveDir, since it captures the user's own values on
    // construction.
    SavedRegistryValues saved;
    setLastSaveDir(false, L"C:\\a\\b.png");
    EXPECT_EQ(getLastSaveDir(false), L"C:\\a");
    setLastSaveDir(false, L"b.png");  // no folder: nothing stored
    // The folder part before this backslash is empty, so the call leaves the earlier C:\a in
    // place.
    setLastSaveDir(false, L"\\b.png");
    EXPECT_EQ(getLastSaveDir(false), L"C:\\a");
    setLastSaveDir(true, L"D:/videos/x.mp4");
    // A forward slash also ends the folder and is kept as written. The flag selects separate
    // memories: storing with true leaves the false one unchanged.
    EXPECT_EQ(getLastSaveDir(true), L"D:/videos");
    EXPECT_EQ(getLastSaveDir(false), L"C:\\a");

    SavedRegistryValues::remove(L"LastShotDir");
    EXPECT_EQ(getLastSaveDir(false), desktopDir());
    SavedRegistryValues::write(L"LastShotDir", L"");
    EXPECT_EQ(getLastSaveDir(false), desktopDir());
    // A missing, empty, overlong or differently typed value each leads to the desktop folder
    // rather than an error.
    SavedRegistryValues::write(L"LastShotDir", std::wstring(600, L'x'));
    EXPECT_EQ(getLastSaveDir(false), desktopDir());
    SavedRegistryValues::write(L"LastShotDir", L"C:\\expand", REG_EXPAND_SZ);
    EXPECT_EQ(getLastSaveDir(false), desktopDir());
    // Without this, the comparisons above would also pass if both sides were empty.
    EXPECT_FALSE(desktopDir().empty());
}

TEST(FileNames, KnowsTheDefaultFolders) {
    EXPECT_FALSE(defaultScreenshotDir().empty());
    // The last 8 characters are the backslash and the 7 letters of the folder name.
    EXPECT_EQ(defaultScreenshotDir().substr(defaultScreenshotDir().size() - 8), L"\\Korvane");
    EXPECT_EQ(screenshotFolder(), defaultScreenshotDir());
    // An empty setting counts as not set.
    ScopedSetting setting(L"{\"features\":{\"screenshotDir\":\"\"}}");
    EXPECT_EQ(screenshotFolder(), defaultScreenshotDir());
    // Nested on the first setting; scopes end in reverse order, so each puts back the instance it
    // replaced.
    ScopedSetting other(L"{\"features\":{\"screenshotDir\":\"D:\\\\pics\"}}");
    EXPECT_EQ(screenshotFolder(), L"D:\\pics");
}

TEST(FileNames, SaveImageDialogProposesAndEnforcesTheType) {
    TestUtil::TempDir dir;
    std::wstring proposedName, proposedType;
    std::wstring result = driveSaveDialog(
        [&](HWND owner) { return showSaveImageDialog(owner, L"JPEG", L"shot.jpeg", dir.path()); },
        [&](HWND dialog) {
            // Read before chooseType and typeNameAndSave change the controls; the checks on these
            // variables run after the driver has been joined.
            proposedName = windowText(GetDlgItem(dialog, 1152));
            proposedType = windowText(GetDlgItem(dialog, 1136));
            chooseType(dialog, 0);
            typeNameAndSave(dialog, L"x.jpg");
        });
    EXPECT_EQ(proposedName, L"shot");
    EXPECT_EQ(proposedType, L"JPEG");
    // The file gets the chosen type's extension: replaced by us, or appended by a dialog that does so itself (Wine).
    EXPECT_THAT(result, testing::AnyOf(dir.file(L"x.png"), dir.file(L"x.jpg.png")));

    // An unknown format selects PNG; the chosen type's extension is put on a name without one.
    result = driveSaveDialog([&](HWND owner) { return showSaveImageDialog(owner, L"tiff", L"", dir.path()); },
                             [&](HWND dialog) {
                                 proposedType = windowText(GetDlgItem(dialog, 1136));
                                 proposedName = windowText(GetDlgItem(dialog, 1152));
                                 chooseType(dialog, 2);
                                 typeNameAndSave(dialog, L"y");
                             });
    EXPECT_EQ(proposedType, L"PNG");
    // With no name given, the dialog proposes a timestamp name.
    EXPECT_TRUE(std::regex_match(proposedName, std::wregex(LR"(\d{17}\.png)"))) << Nimb::toUtf8(proposedName);
    EXPECT_EQ(result, dir.file(L"y.webp"));

    result = driveSaveDialog([&](HWND owner) { return showSaveImageDialog(owner, L"png", L"z", dir.path()); },
                             [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    // Cancelling is reported as an empty path.
    EXPECT_EQ(result, L"");
}

TEST(FileNames, SaveFileDialogProposesTheGivenName) {
    TestUtil::TempDir dir;
    std::wstring proposedName;
    std::wstring result = driveSaveDialog(
        [&](HWND owner) { return showSaveFileDialog(owner, L"json", L"Korvane-config.json", dir.path()); },
        [&](HWND dialog) {
            proposedName = windowText(GetDlgItem(dialog, 1152));
            typeNameAndSave(dialog, L"settings");
        });
    EXPECT_EQ(proposedName, L"Korvane-config.json");
    EXPECT_EQ(result, dir.file(L"settings.json"));

    // No driver thread runs here, so these calls must return on their own. An empty type list is
    // refused, and so are lists of different lengths, here two extensions against one label.
    EXPECT_EQ(showSaveDialog(nullptr, {}, {}, 0, L"", L"", false), L"");
    EXPECT_EQ(showSaveDialog(nullptr, {L"png", L"jpg"}, {L"PNG"}, 0, L"", L"", false), L"");
}
