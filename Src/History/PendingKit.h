/*
 * Declares, at global scope, the helpers that classify, label and pin history items, plus a small
 * text preview node. The text of clipboard items depends on clipboardItemIndex, which has to be
 * filled before itemDisplayText is asked about them.
 */
#pragma once
// Stand-ins for the classification helpers and card widgets until they land; removed then.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"

// Clipboard item id to item; the map does not own what it points to.
extern std::unordered_map<std::wstring, const Setting::ClipboardItem*> clipboardItemIndex;
bool isOtherFileItem(const Setting::HistoryItem& item);
std::wstring itemDisplayText(const Setting::HistoryItem& item);
// The colour argument is optional, and the result is a plain int code.
int classifyText(const std::wstring& text, uint32_t* color = nullptr);
std::wstring historyKindTag(const Setting::HistoryItem& item);
std::wstring historyItemSourceLabel(const Setting::HistoryItem& item);
bool filesAllMedia(const std::vector<std::wstring>& files, bool images);
bool filesAllAudio(const std::vector<std::wstring>& files);
bool filesAllFolders(const std::vector<std::wstring>& files);
std::wstring formatByteSize(uint64_t bytes);
const wchar_t* clearHistoryLabelKey(int tab);
void pinImageFileCentered(const std::wstring& path);
int64_t nowMs();
std::wstring replaceFirst(std::wstring text, const std::wstring& pattern, const std::wstring& replacement);
Nimb::Button* mkIconBtn(Nimb::Node* parent, const std::wstring& glyph, float right, bool danger,
                        std::function<void()> onClick);
// A node that wraps one Label and forwards text, font size and colour to it.
class ClipTextPreview : public Nimb::Node {
public:
    explicit ClipTextPreview(Nimb::WinBase* window);
    // Created in the constructor as a child of this node, so it must not be deleted separately.
    Nimb::Label* label;
    void setText(const std::wstring& text) { label->setText(text); }
    void setFontSize(float size) { label->setFontSize(size); }
    void setTextColor(Nimb::Color color) { label->setTextColor(color); }
};
