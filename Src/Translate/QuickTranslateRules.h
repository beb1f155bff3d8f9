#pragma once
// The window-free rules of the translation page and its popup: picker sizes, language codes, session ids and
// titles, the word layout of dictionary replies, and the placement of the popup.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Translate/WinSettingQuickTranslate.h"

struct DictEntry;

namespace QuickRules {

// DIP height of an options popup with n items.
float optionsBoxHeight(int n);
// At least two characters, "zh" in either case.
bool isChineseTag(const std::wstring& code);
// A new session id: 16 upper-case hex digits of a process-wide generator.
std::wstring newSessionId();
// The title cut to 5 (compact) or 9 units followed by "…"; "quick.untitled" for an empty one.
std::wstring listTitle(const std::wstring& title, bool compact);
// "%H:%M" for a ts (ms) of today, else "%m-%d" (local time).
std::wstring listTime(int64_t ts, int64_t nowMs);
// The first 24 UTF-16 units.
std::wstring sessionTitle(const std::wstring& text);

enum class TokenKind { Word, Space, Other };
struct Token {
    std::wstring text;
    TokenKind kind;
};
// Line breaks read as spaces, then maximal runs of one character class; a word run without a letter is other.
std::vector<Token> tokenize(const std::wstring& text);
// Lays the tokens out in lines of at most maxWidth (a longer word stands alone); measure gives a token's width.
void layoutWords(const std::vector<Token>& tokens, const std::function<float(const std::wstring&)>& measure,
                 float maxWidth, float spaceWidth, std::wstring& text, std::vector<WordSpan>& spans);
// The word with its US and UK phonetics.
std::wstring dictHeadline(const DictEntry& entry);

// Top-left of a w x h popup beside the cursor inside the work area (gap g).
POINT placeBeside(POINT cursor, const RECT& work, int w, int h, int g);
// Edge flags of the resize border: 1 left, 2 right, 4 top, 8 bottom.
int resizeEdges(POINT client, int width, int height, float scale);
// The window rectangle after moving the named edges by dx, dy from start, kept at least minW x minH and inside
// the work area.
RECT resizedRect(const RECT& start, int edges, int dx, int dy, int minW, int minH, const RECT& work);

}  // namespace QuickRules
