#pragma once
// The history page's text search: texts are compared by their keys (no blanks, punctuation or control
// characters, lower case), and a query matches when its characters occur in the text in order.
#include <string>

namespace HistoryUi {

std::wstring searchKey(const std::wstring& text);
// Every character of query occurs in text in the same order, not necessarily adjacent; an empty query always.
bool containsInOrder(const std::wstring& text, const std::wstring& query);

}  // namespace HistoryUi
