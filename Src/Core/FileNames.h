#pragma once
// Names and folders of the files the program writes for the user: file-name templates with "{{...}}" tokens,
// unique names in the screenshot and record folders, save dialogs and the remembered save folders.
// Every operation reports failure through an empty string; none shows a message.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Tokens: {{FOCUS_WINDOW_APP_NAME}} (the application name, sanitised, "Unknown" when empty) and date-time tokens
// made of " -./0-9:DHMY_ms" with the fields YYYY MM DD HH mm ss. Other tokens stay as written. now: the instant
// to use instead of the local time.
std::wstring expandTemplateTokens(const std::wstring& nameTemplate, const std::wstring& appName,
                                  const SYSTEMTIME* now = nullptr);
// The relative file name of a template (or of the fallback when the template expands to nothing), "/" separators.
std::wstring expandNameTemplate(const std::wstring& nameTemplate, const std::wstring& fallback,
                                const std::wstring& appName, const SYSTEMTIME* now = nullptr);
// One name component safe for the file system: no reserved or control characters, no trailing dots or blanks, no
// device name (CON, NUL, COM1...); "Unknown" when nothing remains.
std::wstring sanitizeFileName(const std::wstring& name);
// A free path in the screenshot folder (sub-folders of the template created); "name-2", "name-3"... when taken.
std::wstring buildScreenshotPath(const std::wstring& nameTemplate, const std::wstring& fallback,
                                 const std::wstring& extension, const std::wstring& appName,
                                 const SYSTEMTIME* now = nullptr);
std::wstring saveCaptureWithTemplate(const std::vector<uint8_t>& pixels, int width, int height,
                                     const std::wstring& nameTemplate, const std::wstring& fallback,
                                     const std::wstring& appName);
std::wstring saveCaptureWithUserTemplate(const std::vector<uint8_t>& pixels, int width, int height,
                                         const std::wstring& appName);
std::wstring saveCaptureWithFocusTemplate(const std::vector<uint8_t>& pixels, int width, int height);
// Extension (without dot) of a save-format text such as "JPEG (*.jpg)"; formats this system cannot encode give "png".
std::wstring extensionForSaveFormat(const std::wstring& format);
// Moves a finished recording into the record folder under a free templated name; "" when it stays where it is.
std::wstring moveRecordingToRecordDir(const std::wstring& tempFile);
// "stem", "stem (2)", "stem (3)"... plus "." and the extension when there is one.
std::wstring numberedFileName(const std::wstring& stem, const std::wstring& extension, int n);
std::wstring timestampFileName(const std::wstring& extension);
std::wstring defaultScreenshotDir();
std::wstring screenshotFolder();
std::wstring desktopDir();

// The system's file-save dialog, modal over owner; the chosen path or "".
std::wstring showSaveDialog(HWND owner, const std::vector<std::wstring>& extensions,
                            const std::vector<std::wstring>& labels, int index, const std::wstring& fileName,
                            const std::wstring& folder, bool enforceExtension);
std::wstring showSaveFileDialog(HWND owner, const std::wstring& extension, const std::wstring& fileName,
                                const std::wstring& folder);
std::wstring showSaveImageDialog(HWND owner, const std::wstring& format, const std::wstring& fileName,
                                 const std::wstring& folder);
// The last folder used for image saves (video: recordings), else the desktop.
std::wstring getLastSaveDir(bool video);
void setLastSaveDir(bool video, const std::wstring& path);
