// Small helpers of the image editor: the tool-bar colours of its style bar, focus and name helpers, the folder
// picker and deferred popup deletion.
#include <shobjidl.h>
#include <wrl/client.h>

#include <cmath>

#include "Core/AppContext.h"
#include "Core/FileNames.h"
#include "Core/Setting.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/TextBox.h"
#include "Tool/ToolbarMetrics.h"

ToolbarPalette editorToolbarPalette() {
    const bool dark = imageEditPalette().dark;
    return dark ? ToolbarPalette{0x1E1E1FFF, 0x333333FF, 0xE0E0E5FF, 0x34C759FF, 0x34C759FF}
                : ToolbarPalette{0xE5E5E5FF, 0xD9D9D9FF, 0x18181BFF, 0x34C759FF, 0x34C759FF};
}

void applyEditorToolbarColors() {
    // This writes the shared toolbar colours, so it affects everything that reads them afterwards;
    // call it again when the editor's palette changes.
    toolbarColors = toolbarColorsFor(editorToolbarPalette());
}

// Searches the tree depth first and stops at the first focused box. A null root or child counts as
// not focused.
bool anyTextBoxFocused(Nimb::Node* root) {
    if (!root) return false;
    if (auto* box = dynamic_cast<Nimb::TextBox*>(root); box && box->focused) return true;
    for (auto& child : root->children)
        if (anyTextBoxFocused(child.get())) return true;
    return false;
}

std::wstring defaultExportName() {
    const std::wstring nameTemplate =
        Setting::instance ? Setting::instance->getFeatureString(L"manualSaveFormat", L"") : L"";
    std::wstring name = expandNameTemplate(nameTemplate, defaultManualSaveFormat(), L"");
    // The template may contain folders separated by slashes; only the part after the last one is
    // the name, so "a/b" gives "b".
    const size_t slash = name.find_last_of(L'/');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

std::wstring formatPercent(int part, int whole) {
    if (whole <= 0) return L"";
    // Counts in rounded tenths of a percent to show at most one decimal: 1 of 3 gives 333 and
    // "33.3", 1 of 2 gives 500 and "50". No percent sign is added.
    const long long v = std::llround(double(part) * 1000.0 / double(whole));
    std::wstring out = std::to_wstring(v / 10);
    if (v % 10 != 0) out += L"." + std::to_wstring(std::llabs(v % 10));
    return out;
}

std::wstring fileStem(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    // Only the last extension goes: "b.tar.gz" becomes "b.tar". A name such as ".png" leaves
    // nothing and ends up as "image".
    if (dot != std::wstring::npos) name.resize(dot);
    return name.empty() ? L"image" : name;
}

std::wstring pickExportFolder(HWND owner) {
    Microsoft::WRL::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return L"";
    DWORD options = 0;
    dialog->GetOptions(&options);
    // The new flags are added to the dialog's defaults. Requiring the file system matters because
    // a path is asked for below.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const std::wstring title = tr(L"imageEdit.chooseFolder");
    dialog->SetTitle(title.c_str());
    // Cancelling also comes back as a failure code, so callers see an empty string for both cancel
    // and error.
    if (FAILED(dialog->Show(owner))) return L"";
    Microsoft::WRL::ComPtr<IShellItem> item;
    PWSTR path = nullptr;
    if (FAILED(dialog->GetResult(&item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return L"";
    std::wstring out = path;
    // The shell allocated the string and the caller must free it, so it is copied first.
    CoTaskMemFree(path);
    return out;
}

void destroyPopupDeferred(SettingUi::Popup*& popup) {
    SettingUi::Popup* doomed = popup;
    // The caller's own pointer is cleared before the deletion, so it never refers to a dying
    // popup, and a second call on it does nothing.
    popup = nullptr;
    if (!doomed) return;
    if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue([doomed] {
        delete doomed;
    });
    else delete doomed;
}
