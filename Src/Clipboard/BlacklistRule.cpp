// Window blacklist rules of the clipboard watch: a rule names a window title, a process or an application.
#include <cwctype>

#include "Clipboard/ClipboardServices.h"

namespace {

// Blanks trimmed and collapsed to one space, lower-cased, a trailing ".exe" cut.
std::wstring normalizeBlacklistText(const std::wstring& text) {
    std::wstring out;
    bool pendingSpace = false;
    for (wchar_t c : text) {
        if (iswspace(c)) {
            // Blanks before the first kept character set nothing, and trailing ones set the flag
            // but are never written. So "  Foo   Bar.EXE " becomes "foo bar".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += L' ';
        pendingSpace = false;
        out += static_cast<wchar_t>(towlower(c));
    }
    // A text that is just ".exe" stays whole, so the cut cannot empty it. "foo .exe" leaves a
    // blank behind, which the loop removes.
    if (out.size() > 4 && out.compare(out.size() - 4, 4, L".exe") == 0) {
        out.erase(out.size() - 4);
        while (!out.empty() && out.back() == L' ') out.pop_back();
    }
    return out;
}

bool isAsciiAlnum(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'); }
bool isWordChar(wchar_t c) { return isAsciiAlnum(c) || c > 0x7F; }

std::wstring alnumOnly(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (isAsciiAlnum(c) || c > 0x7F) out += c;
    return out;
}

bool containsWholeWord(const std::wstring& hay, const std::wstring& needle) {
    if (needle.empty()) return false;
    // One character above 0x7F makes this a plain substring search, as scripts such as Chinese put
    // no blanks between words.
    for (wchar_t c : needle)
        if (c > 0x7F) return hay.find(needle) != std::wstring::npos;
    // Moving on by one character also tries overlapping hits: "qq" in "qqq qq" fails at 0 and 1
    // and matches at 4.
    for (size_t at = hay.find(needle); at != std::wstring::npos; at = hay.find(needle, at + 1)) {
        bool before = at > 0 && isWordChar(hay[at - 1]);
        size_t end = at + needle.size();
        bool after = end < hay.size() && isWordChar(hay[end]);
        if (!before && !after) return true;
    }
    return false;
}

bool matchesName(const std::wstring& rule, const std::wstring& name) {
    if (name.empty()) return false;
    // A rule of three or more characters may sit anywhere in the name. The reverse also counts:
    // the rule "notepad window" covers the name "notepad", which needs at least four characters.
    return name == rule || (rule.size() > 2 && name.find(rule) != std::wstring::npos) ||
           (name.size() > 3 && containsWholeWord(rule, name));
}

}  // namespace

bool matchBlacklistRule(const std::wstring& ruleText, const std::wstring& title, const std::wstring& processName,
                        const std::wstring& displayName) {
    const std::wstring r = normalizeBlacklistText(ruleText);
    // Tested after normalizing, so "a.exe" becomes "a" and matches nothing.
    if (r.size() < 2) return false;
    const std::wstring t = normalizeBlacklistText(title), p = normalizeBlacklistText(processName),
                       d = normalizeBlacklistText(displayName);
    // A two-character ASCII rule must be a whole word of the title, or it would hit inside
    // ordinary words.
    bool shortRule = r.size() <= 2;
    for (wchar_t c : r) shortRule = shortRule && c <= 0x7F;
    if (!t.empty() && (shortRule ? containsWholeWord(t, r) : t.find(r) != std::wstring::npos)) return true;
    if (matchesName(r, p) || matchesName(r, d)) return true;
    // Last try without punctuation and blanks: "note-pad" equals the process "note pad". Names
    // must be equal here, while a title need only contain the rule.
    const std::wstring ra = alnumOnly(r);
    if (ra.size() >= 4)
        return (!p.empty() && alnumOnly(p) == ra) || (!d.empty() && alnumOnly(d) == ra) ||
               (!t.empty() && alnumOnly(t).find(ra) != std::wstring::npos);
    return false;
}
