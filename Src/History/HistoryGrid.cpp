// The card grid of the History page: gathering and merging the history store with the clipboard store (read in
// pages of at most 1000 rows), the refresh that appends or rebuilds cards, and the fill check that grows the grid
// while the viewport nears its end.
#include <algorithm>

#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/TextFile.h"
#include "History/ClipTextPreview.h"
#include "History/HistoryClassify.h"
#include "History/HistoryFormat.h"
#include "History/IconButton.h"
#include "History/WinSettingHistory.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/Tip.h"
#include "Nimb/Util.h"
#include "Pin/PinText.h"

using namespace HistoryUi;

// Besides converting, this records the clip and its tags under its id, so later lookups by id
// depend on the conversion having run. Only clips of type image pass on their filePath; copied
// files travel in files.
Setting::HistoryItem WinSettingHistory::clipboardItemAsHistoryItem(const Setting::ClipboardItem& clip) {
    Setting::HistoryItem item;
    item.id = clip.id;
    item.source = L"clipboard";
    if (clip.type == L"image") item.filePath = clip.filePath;
    item.width = clip.width;
    item.height = clip.height;
    // A clip without a stored width that holds exactly one image file takes its size from that
    // file. If the size cannot be read, the stored values stay.
    if (item.width < 1 && clip.files.size() == 1 && hasImageExtension(clip.files[0])) {
        ImageSize size = readImageSize(clip.files[0]);
        if (size.width > 0 && size.height > 0) {
            item.width = size.width;
            item.height = size.height;
        }
    }
    item.createdAt = clip.createdAt;
    item.files = clip.files;
    clipboardItemIndex()[clip.id] = clip;
    clipboardTagIndex[clip.id] = clip.tags;
    return item;
}

// Rebuilds the candidate list and its lookup maps from scratch: history items first, then, when
// the filter wants them, clipboard items from the loaded pages or from the whole-store snapshot.
void WinSettingHistory::collectItems(std::vector<Setting::HistoryItem>& out, bool refresh) {
    Setting* setting = Setting::instance;
    out = setting ? setting->listHistoryItems(refresh) : std::vector<Setting::HistoryItem>{};
    clipboardTagIndex.clear();
    recordingThumbs.clear();
    if (setting) {
        std::wstring thumbs;
        for (const auto& item : out) {
            // The id becomes part of a file name below, so it must pass isSafeThumbId before the
            // path is built.
            if (item.source != L"record" || item.filePath.empty() || !isSafeThumbId(item.id)) continue;
            if (thumbs.empty()) thumbs = setting->thumbDir();
            std::wstring thumb = thumbs + L"\\" + item.id + L".png";
            // Keyed by the lower-cased path, so a lookup has to lower-case its path too.
            if (fileExists(thumb)) recordingThumbs[Nimb::toLower(item.filePath)] = thumb;
        }
    }
    // Leaving here keeps the order that listHistoryItems gave; only the merged list below is
    // sorted.
    if (!includesClipboardItems() || !setting) return;
    clipboardItemIndex().clear();
    if (clipboardPaged) {
        for (const auto& clip : clipboardPageBuffer) out.push_back(clipboardItemAsHistoryItem(clip));
    } else if (auto snapshot = ClipboardStore::of(*setting).clipboardSnapshot()) {
        for (const auto& clip : *snapshot) out.push_back(clipboardItemAsHistoryItem(clip));
    }
    // The clipboard items were appended as a block, so the two sources interleave by time only
    // after this sort.
    sortHistoryItemsNewestFirst(out);
}

// Puts paging back to the state before the first load. An empty buffer together with
// clipboardPaged false is what makes refreshGrid fetch the first page again.
void WinSettingHistory::resetClipboardPaging() {
    clipboardPageBuffer.clear();
    clipboardOffset = 0;
    clipboardTotal = 0;
    clipboardHasMore = false;
    clipboardPaged = false;
}

// Appends the store's next page to the buffer and moves the offset. On false with clipboardPaged
// cleared, collectItems falls back to the snapshot.
bool WinSettingHistory::loadClipboardPage() {
    Setting* setting = Setting::instance;
    if (!setting) return false;
    // The encrypted store keeps no database: the grid reads the whole-store snapshot instead.
    if (ClipboardStore::of(*setting).isClipboardEncrypted()) {
        clipboardPaged = false;
        return false;
    }
    fillClipboardFilter();
    std::vector<Setting::ClipboardItem> page;
    uint64_t rows = 0;
    if (!ClipboardStore::of(*setting).queryClipboardItems(clipboardFilter, clipboardOffset, page, &rows)) {
        clipboardPaged = false;
        return false;
    }
    clipboardPaged = true;
    for (auto& item : page) clipboardPageBuffer.push_back(std::move(item));
    clipboardOffset += rows;
    int64_t total = 0;
    // A failed count gives 0, which also clears clipboardHasMore and so ends the paging.
    clipboardTotal = ClipboardStore::of(*setting).countClipboardItems(clipboardFilter, total) ? total : 0;
    clipboardHasMore = int64_t(clipboardOffset) < clipboardTotal;
    return rows > 0 || clipboardHasMore;
}

// Belongs with grid->clearChildren(): currentRow and rowFillers point at nodes of the grid and
// must not outlive them.
void WinSettingHistory::resetGridState() {
    cardRecords.clear();
    hideHoverPreview();
    copyToast = nullptr;
    if (pageTip) pageTip->hide();
    currentRow = nullptr;
    cardsInRow = 0;
    rowFillers.clear();
}

// Brings the grid in line with the stores and the filter, and does nothing while the blacklist is
// open. The matching items are compared with the ids already shown: an unchanged beginning only
// gets new cards appended, anything else rebuilds the grid. With reload, retention and orphan
// cleanup run first, so the list is read after them.
void WinSettingHistory::refreshGrid(bool reload) {
    if (blacklist.blacklistOpen) return;
    Setting* setting = Setting::instance;
    if (reload && setting) {
        setting->applyHistoryRetention();
        ClipboardStore::of(*setting).removeOrphanImageFiles();
    }
    if (setting) {
        int64_t changes = 0;
        {
            std::lock_guard lock(localStateMutex);
            changes = ClipboardStore::of(*setting).clipboardChangeCount;
        }
        // After a change in the clipboard store the buffered rows and the offset no longer fit it,
        // so paging starts over.
        if (changes != seenClipboardChangeCount) {
            seenClipboardChangeCount = changes;
            resetClipboardPaging();
        }
    }
    // The filter fields joined into one string; a different string means the loaded pages belong
    // to another query and are dropped.
    std::wstring key = std::to_wstring(currentTab) + L"|" + std::to_wstring(datePreset) + L"|" +
                       std::to_wstring(rangeStart) + L"|" + std::to_wstring(rangeEnd) + L"|" + tagFilter + L"|" +
                       searchText;
    if (key != gridKey) {
        gridKey = key;
        resetClipboardPaging();
    }
    const bool clipboard = includesClipboardItems();
    if (clipboard) {
        if (clipboardPageBuffer.empty() && !clipboardPaged) loadClipboardPage();
        // Loads pages until the buffer holds visibleLimit rows. The max keeps a negative limit
        // from turning into a huge size_t.
        while (clipboardPaged && clipboardHasMore && clipboardPageBuffer.size() < size_t(std::max(visibleLimit, 0)))
            if (!loadClipboardPage()) break;
    }

    std::vector<Setting::HistoryItem> items;
    collectItems(items, reload);
    std::vector<const Setting::HistoryItem*> matching;
    for (const auto& item : items)
        if (matchesFilter(item)) matching.push_back(&item);

    int64_t count = int64_t(matching.size());
    if (clipboardPaged && clipboard) {
        int64_t history = 0;
        for (const auto* item : matching)
            if (item->source != L"clipboard") ++history;
        // Only part of the clipboard rows may be loaded, so their share comes from the store's
        // count: 4 matching history items and a clipboardTotal of 2500 show 2504.
        count = history + clipboardTotal;
    }
    // Loaded rows can still fail matchesFilter. When too few cards are left, one more page is read
    // and the refresh starts again with the larger buffer.
    if (int64_t(matching.size()) < visibleLimit && clipboardHasMore && loadClipboardPage()) {
        refreshGrid(false);
        return;
    }

    countLabel->setText(replaceFirst(tr(L"setting.currentCount"), L"%1", std::to_wstring(count)));
    const bool unreadable = setting && ClipboardStore::of(*setting).clipboardFowUnreadable &&
                            (currentTab == HistoryUi::TabAll || currentTab == HistoryUi::TabClipboard);
    emptyLabel->setText(tr(unreadable ? L"setting.clipboardEncryptUnreadable" : historyEmptyKey(currentTab)));
    if (matching.empty()) emptyLabel->show();
    else emptyLabel->hide();

    if (matching.empty()) {
        gridScroller->hide();
        grid->clearChildren();
        grid->hide();
        shownIds.clear();
        resetGridState();
        visibleLimit = kFirstCards;
        return;
    }
    gridScroller->show();
    grid->show();
    if (visibleLimit < 1) visibleLimit = kFirstCards;
    if (count < visibleLimit) visibleLimit = int(count);
    // The count may include rows not loaded yet, so the number of cards is also capped by the
    // matches at hand.
    const size_t n = size_t(std::min<int64_t>({int64_t(visibleLimit), count, int64_t(matching.size())}));

    // With a, b, c shown, a result of a, b, c, d only appends d, while x, a, b, c differs at index
    // 0 and rebuilds. Fewer cards than shown also rebuild.
    bool rebuild = forceRebuild || n < shownIds.size();
    forceRebuild = false;
    for (size_t i = 0; !rebuild && i < std::min(shownIds.size(), n); ++i)
        if (shownIds[i] != matching[i]->id) rebuild = true;
    if (rebuild) {
        grid->clearChildren();
        shownIds.clear();
        resetGridState();
    }
    // Fillers occupy the places the next cards need, so they go before anything is appended to the
    // row.
    if (currentRow && !rowFillers.empty()) {
        for (Nimb::Node* filler : rowFillers) currentRow->removeChild(filler);
        rowFillers.clear();
    }
    for (size_t i = shownIds.size(); i < n; ++i) {
        appendCard(*matching[i]);
        shownIds.push_back(matching[i]->id);
    }
    // Completes a short last row to three slots: with cardsInRow at 1, slots 1 and 2 become
    // invisible fillers, and only slot 1 gets the gap to its right.
    if (currentRow && cardsInRow > 0 && cardsInRow < 3) {
        for (int slot = cardsInRow; slot < 3; ++slot) {
            Nimb::Node* filler = currentRow->add<Nimb::Node>();
            filler->setWidthPercent(0);
            filler->setFlexGrow(1);
            filler->setFlexShrink(1);
            // A card's padding and border lie outside its share of the row: a filler takes as much, or the cards
            // of a short last row come out wider than those above.
            filler->setPaddingLeft(9);
            filler->setPaddingRight(9);
            if (slot < 2) filler->setMarginRight(10);
            filler->setVisualVisible(false);
            rowFillers.push_back(filler);
        }
    }
    if (window) window->requestLayout();
    scheduleFillCheck();
}

// The flag allows one queued check at a time. It is cleared before fillCheck runs, because
// fillCheck can end in refreshGrid, which schedules the next check.
void WinSettingHistory::scheduleFillCheck() {
    if (fillCheckPending) return;
    fillCheckPending = true;
    postStep([](WinSettingHistory* page) {
        page->fillCheckPending = false;
        page->fillCheck();
    });
}

// Grows the grid step by step: each round raises visibleLimit or loads a page, then refreshGrid
// queues another check. The rounds stop once the cards reach a row beyond the viewport or nothing
// more can be loaded.
void WinSettingHistory::fillCheck() {
    if (!gridScroller || !grid || blacklist.blacklistOpen) return;
    // The viewport is measured on the current layout.
    if (window && window->hwnd && window->layoutDirty) window->render();
    std::vector<Setting::HistoryItem> items;
    collectItems(items, false);
    int n = 0;
    for (const auto& item : items)
        if (matchesFilter(item)) ++n;
    const float s = window && window->scale > 0 ? window->scale : 1;
    if (visibleLimit < n) {
        // At scale 1, 9 cards make 3 rows and 3 * 144 + 2 * 10 = 452. A 300 high viewport at
        // offset 0 needs 444 and stops here; at offset 20 it needs 464 and the grid grows.
        int rows = (visibleLimit + 2) / 3;
        float height = rows < 1 ? 0 : rows * 144 * s + (rows - 1) * 10 * s;
        if (gridScroller->scrollOffset + gridScroller->height + 144 * s <= height) return;
        visibleLimit = std::min(visibleLimit + kFirstCards, n);
    } else if (!(clipboardHasMore && loadClipboardPage())) {
        return;
    }
    refreshGrid(false);
}
