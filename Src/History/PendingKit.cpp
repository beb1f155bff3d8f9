// Stand-ins for the classification helpers and card widgets until they land; removed then.
#include "History/PendingKit.h"

#include "Core/History.h"
#include "Core/ImageFile.h"
#include "Nimb/Lang.h"
#include "Pin/PinImage.h"
#include "Pin/PinText.h"

// Holds plain pointers, so the clipboard items must stay alive and in place as long as their
// entries are here.
std::unordered_map<std::wstring, const Setting::ClipboardItem*> clipboardItemIndex;
// An item is "other" when its id is its own file path and the name is not one the program
// generates. Without a Setting instance the name test drops out and the id alone decides.
bool isOtherFileItem(const Setting::HistoryItem& item) {
    return item.id == item.filePath && !(Setting::instance && Setting::instance->isGeneratedFileName(item.filePath));
}
// Clipboard items take their text through the index; an item of another source, or one missing
// from the index, uses its own text field.
std::wstring itemDisplayText(const Setting::HistoryItem& item) {
    auto it = item.source == L"clipboard" ? clipboardItemIndex.find(item.id) : clipboardItemIndex.end();
    return it != clipboardItemIndex.end() ? it->second->text : item.text;
}
// Yields 1 for a URL, ignoring blanks around it, and 0 otherwise. The second argument is never
// written, so a caller's value stays as it was.
int classifyText(const std::wstring& text, uint32_t*) { return looksLikeUrl(trimWhitespace(text)) ? 1 : 0; }
// Any file or path at all gives the image tag, whatever its extension.
std::wstring historyKindTag(const Setting::HistoryItem& item) {
    return tr(item.files.empty() && item.filePath.empty() ? L"setting.tagText" : L"setting.tagImage");
}
std::wstring historyItemSourceLabel(const Setting::HistoryItem& item) {
    return tr(item.source == L"record" ? L"setting.srcRecord" : L"setting.srcCapture");
}
// The flag images picks the extension test. One file that fails it decides the answer, and an
// empty list gives false.
bool filesAllMedia(const std::vector<std::wstring>& files, bool images) {
    for (const auto& f : files)
        if (images ? !hasImageExtension(f) : !hasVideoExtension(f)) return false;
    return !files.empty();
}
bool filesAllAudio(const std::vector<std::wstring>&) { return false; }
// As above, an empty list is not "all folders".
bool filesAllFolders(const std::vector<std::wstring>& files) {
    for (const auto& f : files)
        if (!isDirectoryPath(f)) return false;
    return !files.empty();
}
std::wstring formatByteSize(uint64_t bytes) { return std::to_wstring(bytes) + L" B"; }
const wchar_t* clearHistoryLabelKey(int tab) {
    // The order follows the tab numbers 0 to 5, so a new tab needs its key at the same index and a
    // larger bound below.
    const wchar_t* keys[] = {L"setting.clearAll", L"setting.clearShots", L"setting.clearRecords",
                             L"setting.clearOther", L"setting.clearPins", L"setting.clearClipboard"};
    return tab >= 0 && tab < 6 ? keys[tab] : keys[0];
}
void pinImageFileCentered(const std::wstring& path) { pinImageFileCentred(path); }
int64_t nowMs() { return currentTimeMs(); }
// The danger argument is unnamed and has no effect on the look here.
Nimb::Button* mkIconBtn(Nimb::Node* parent, const std::wstring& glyph, float right, bool, std::function<void()> onClick) {
    auto* button = parent->add<Nimb::Button>();
    button->setPositionType(Nimb::Flex::Absolute);
    button->setPosition(Nimb::Flex::EdgeRight, right);
    button->setPosition(Nimb::Flex::EdgeBottom, 6);
    button->setSize(26, 26);
    button->label->setFontFamily(L"font_family");
    button->label->setText(glyph);
    button->clickEvent.add([onClick](Nimb::Button*) { onClick(); });
    return button;
}
ClipTextPreview::ClipTextPreview(Nimb::WinBase* window) : Node(window) {
    label = add<Nimb::Label>();
    label->setWidthPercent(100);
}
// Works on its own copy of the text. An empty pattern is found at 0, so the replacement then lands
// in front.
std::wstring replaceFirst(std::wstring text, const std::wstring& pattern, const std::wstring& replacement) {
    size_t at = text.find(pattern);
    if (at != std::wstring::npos) text.replace(at, pattern.size(), replacement);
    return text;
}
