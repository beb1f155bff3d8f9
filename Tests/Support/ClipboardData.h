#pragma once
// Putting content on the Windows clipboard the way other programs do, and reading rows of an SQLite file.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/ImageFile.h"
#include "Core/TextFile.h"
#include "Support/TestUtil.h"
#include "sqlite3.h"

namespace ClipboardData {

using Block = std::pair<UINT, std::string>;

// The text's UTF-16 units with the terminating NUL (CF_UNICODETEXT).
inline std::string wideBytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// A CF_HDROP block of wide paths.
inline std::string dropBytes(const std::vector<std::wstring>& paths) {
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    for (const auto& path : paths) bytes += wideBytes(path);
    return bytes + std::string(2, '\0');
}

// A BI_RGB DIB of w x h pixels (bottom-up for a positive height) whose pixel bytes are all value.
inline std::string dibBytes(int w, int h, int bits, uint8_t value, DWORD compression = BI_RGB) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biCompression = compression;
    size_t row = (size_t(bits) * w + 31) / 32 * 4;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + std::string(row * std::abs(h), char(value));
}

// The bytes of a PNG file of w x h BGRA pixels.
inline std::string pngBytes(int w, int h, const std::vector<uint8_t>& pixels) {
    TestUtil::TempDir dir;
    saveImageFile(dir.file(L"p.png"), w, h, pixels.data(), 0);
    return TestUtil::readFileBytes(dir.file(L"p.png"));
}

// Empties the clipboard and sets the blocks, with owner as the clipboard's owner window.
inline bool put(const std::vector<Block>& blocks, HWND owner = nullptr) {
    for (int i = 0; i < 50 && !OpenClipboard(owner); ++i) Sleep(10);
    EmptyClipboard();
    for (const auto& [format, bytes] : blocks) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        SetClipboardData(format, block);
    }
    return CloseClipboard();
}

// Rows of a statement on a read-only connection of its own, each row's columns as text joined with '|'.
inline std::vector<std::string> sqliteRows(const std::wstring& file, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(wideToUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const unsigned char* text = sqlite3_column_text(stmt, i);
                    row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace ClipboardData
