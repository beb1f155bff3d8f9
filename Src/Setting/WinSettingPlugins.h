#pragma once
// The plug-ins page: one card each for the offline OCR engine, the offline translation packs, the Dorn plug-in and
// the external image viewer, with downloads, updates and removals running on workers, a shared busy text, the
// component folder's move and the installed-components summary.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/Runtime/Event.h"
#include "Ocr/OcrDownloads.h"
#include "Translate/TranslateModelManager.h"

class Tip;

class WinSettingPlugins : public Nimb::Node {
public:
    explicit WinSettingPlugins(Nimb::WinBase* owner);
    ~WinSettingPlugins() override;

    // Window timer of the busy text (arrives at the timer event as kBusyTimer).
    static constexpr unsigned kBusyTimer = 0x3C00;

    // Replaceable by tests: the folder picker and opening folders or pages with the shell.
    static std::function<std::wstring(HWND owner, const std::wstring& start)> pickFolder;
    static std::function<void(const std::wstring& target)> openShell;
    // The OCR downloaders the page drives (the runtime's and the model packs'); replaceable by tests.
    static std::function<void(int plan, OcrProgress, OcrDone)> downloadOcrRuntime, downloadOcrModels;

    struct Card {
        Nimb::Node* node = nullptr;
        Nimb::Button* action = nullptr;
        Nimb::Button* remove = nullptr;
        bool busy = false;
        bool downloadable = false;
        bool installed = false;
        bool update = false;
    };

    Nimb::Label* summary = nullptr;
    bool moving = false;
    Nimb::Node* ocrChips = nullptr;
    Nimb::Label* ocrStatus = nullptr;
    Nimb::Node* trChips = nullptr;
    Nimb::Label* trStatus = nullptr;
    Nimb::Node* dornChips = nullptr;
    Nimb::Label* dornStatus = nullptr;
    bool dornOutcomeShown = false;  // the Dorn status shows how the last installation ended
    int trPack = 0;
    int ocrPlan = 0;
    std::vector<Card> cards;
    Nimb::Button* folderButton = nullptr;
    std::unique_ptr<Tip> tip;  // the folder button's hint

    void build();
    void refreshState();
    void updateHover(POINT p);
    void updateHoverAtCursor();
    void startOcrDownload();
    void startTrDownload();
    void startDornDownload();
    void choosePluginDir();
    void deleteCard(int card);
    // Removes the component of a card without asking (the confirmed part of deleteCard).
    void removeComponent(int card);
    void finishCard(int card, const std::wstring& message);
    void startBusyText(Nimb::Label* label, const std::wstring& prefix, const std::wstring& suffix);
    void stopBusyText();
    void renderBusyText();
    void setBusyPrefix(const std::wstring& prefix);

    // Busy text.
    Nimb::Label* busyLabel = nullptr;
    std::wstring busyPrefix, busySuffix;
    int busyDots = 0;
    bool busyActive = false;

private:
    Rt::EventToken moveToken{}, timerToken{}, dornTagToken{};
    // One plan of an OCR run: its runtime, then its model pack, then the next plan.
    void startOcrStep(int i, std::vector<int> plans);
    void beginCard(int card, Nimb::Node* chips, Nimb::Label* status, const std::wstring& prefix);
};

// Posts a function to the App's dispatcher queue; without an App it runs at once on the calling thread.
void postToUiThread(std::function<void()> work);
void setCardProgress(WinSettingPlugins::Card& card, float fraction);
std::wstring formatMegabytes(uint64_t bytes);
// The busy text of a translation download's progress report: its stage, the direction, and for the downloads the
// megabytes received of the total.
std::wstring translationStageText(const TranslateModelManager::DownloadProgress& report);
// A directory holding at least one entry; false on any error.
bool isNonEmptyFolder(const std::wstring& path);
// The lower-cased canonical path without trailing separators (a drive root keeps its own).
std::wstring folderCompareKey(const std::wstring& path);
// Where a picked folder puts the component folder: "<picked>\Korvane\plugin" unless picked already ends so.
std::wstring componentFolderFor(const std::wstring& picked);
// Copies the folder source into destination, reporting whole percentages; the error text is empty on success.
// copiedOut lists every file and folder of the copy (source paths), for a removal that keeps what was not copied.
std::wstring copyComponentFolder(const std::wstring& source, const std::wstring& destination,
                                 const std::function<void(int percent)>& progress, std::vector<std::wstring>* copiedOut);
// Deletes the copied files, then the copied folders that are left empty, then source when empty.
void removeCopiedEntries(const std::wstring& source, const std::vector<std::wstring>& copied);
