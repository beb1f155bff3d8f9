#pragma once
// What the history page says about an item: its source label, its kind tag, the kind of a text (plain, link or
// colour), whether a file list is all media, audio or folders, whether an item is an untracked file, and the key
// of the Clear button. The page's index of the clipboard items it loaded lets the helpers read their texts.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Setting.h"

namespace HistoryUi {

// Clipboard item id -> item, filled by the page when it loads clipboard items (UI thread).
std::unordered_map<std::wstring, Setting::ClipboardItem>& clipboardItemIndex();

std::wstring historySourceLabel(const std::wstring& source);
// "Animated recording" for a recording whose file is animated, else the label of the source.
std::wstring historyItemSourceLabel(const Setting::HistoryItem& item);
// A file found in an output folder that the program did not name (the id is its path).
bool isOtherFileItem(const Setting::HistoryItem& item);
// The text of the clipboard item behind a "clipboard" item when the index holds it, else the item's own text.
std::wstring itemDisplayText(const Setting::HistoryItem& item);

enum TextKind { TextPlain = 0, TextLink = 1, TextColor = 2 };
// One colour literal (colorOut gets 0xRRGGBB), one word starting with http://, https://, ftp:// or file://
// (any case), else plain text.
int classifyText(const std::wstring& text, uint32_t* colorOut = nullptr);
// The translated kind tag: Image, Animated, SVG, Link, Color, Text, Folder, Video, Music or File.
std::wstring historyKindTag(const Setting::HistoryItem& item);

// Not empty and every path an image (images) or a video / animation (otherwise) by its extension.
bool filesAllMedia(const std::vector<std::wstring>& files, bool images);
bool filesAllAudio(const std::vector<std::wstring>& files);
// Not empty and every path an existing folder.
bool filesAllFolders(const std::vector<std::wstring>& files);

// The language key of the Clear button on a tab (0 All ... 5 Clipboard).
std::wstring clearHistoryLabelKey(int tab);

}  // namespace HistoryUi
