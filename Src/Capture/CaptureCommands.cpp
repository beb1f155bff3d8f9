// The capture window's command keys: a key press becomes a named command of the command-key table by the
// window's context, and each command acts by stage. Also the keys outside the table (arrow-key nudging, the
// shape clipboard) and the command keys served by the keyboard hook while the window lacks the focus.
#include <windows.h>
#include <commctrl.h>
#include <imm.h>

#include <algorithm>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Annot/ToolTable.h"
#include "Capture/CaptureLinks.h"
#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/Magnifier.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Capture/WindowTrail.h"
#include "Core/CommandKeys.h"
#include "Core/KeyboardHook.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"

namespace {

bool ctrlHeld() {
    return GetKeyState(VK_CONTROL) < 0;
}

bool shiftHeld() {
    return GetKeyState(VK_SHIFT) < 0;
}

// The demo canvas wins over the stage, and every stage other than recording, scrolling included,
// counts as capture.
int currentContext(const WinCap& cap) {
    if (cap.demo) return kContextCanvas;
    if (cap.stage == WinCap::Recording) return kContextRecording;
    return kContextCapture;
}

// The drawing tools of the recording and scrolling-capture bars, in bar order.
std::vector<std::wstring> barDrawingToolIds() {
    std::vector<std::wstring> ids;
    for (const BarDrawingTool& item : kBarDrawingTools) ids.push_back(item.id);
    return ids;
}

bool recordingRunning(const WinCap& cap) {
    return cap.stage == WinCap::Recording && cap.capVideo && cap.capVideo->running();
}

}  // namespace

// ---- keys

LRESULT CALLBACK imeKeySubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // An input method reports keys as VK_PROCESSKEY, which would match no command. The real key is
    // worked out from the scan code in bits 16-23 of lParam, except while a text is edited, when
    // the input method must keep its keys.
    if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && wParam == VK_PROCESSKEY) {
        WinCap* cap = WinCap::instance;
        if (!(cap && cap->hwnd == hwnd && cap->editingText())) {
            UINT scan = (static_cast<UINT>(lParam) >> 16) & 0xFF;
            // Bit 24 marks an extended key, which the mapping expects with an E0 prefix: scan code
            // 0x1D alone is the left Ctrl, 0xE01D the right one.
            if (lParam & (1 << 24)) scan |= 0xE000;
            UINT vk = MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX);
            if (vk != 0 && vk != VK_PROCESSKEY) {
                if (HIMC context = ImmGetContext(hwnd)) {
                    // The composition is cancelled so that a key used as a command does not leave
                    // half-typed text in the input method.
                    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
                    ImmReleaseContext(hwnd, context);
                }
                return DefSubclassProc(hwnd, msg, vk, lParam);
            }
        }
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// The checks run from the most specific state to the general one, and the first that takes the key
// ends the handling. Text editing comes first so that typed letters never act as commands; the
// command table is asked only near the end, after the popup, board, drag, arrow and clipboard
// cases.
void WinCap::onKey(int vk) {
    if (editingText()) {
        AnnotHost::onKeyDown(vk);
        return;
    }
    if (vk == VK_ESCAPE && recognition->codePopup && !mouseThrough) {
        closeCodeResult();
        return;
    }
    if (demo) {
        // With a board open, Page Up and Page Down stop here even when there is no page to step
        // to.
        if (demo->boardMode != 0 && (vk == VK_PRIOR || vk == VK_NEXT)) {
            if (demo->boardMode == 3) {
                demo->slideShowStep(vk);
            } else if (demo->boardMode == 2 && demo->boardPages.size() >= 2) {
                const int count = static_cast<int>(demo->boardPages.size());
                // Adding count before the last remainder keeps the index from going negative: with
                // 3 pages, Page Up on page 0 gives (3 + -1) % 3 = 2, and Page Down on page 2 gives
                // 0.
                demo->boardPageIndex = (count + (demo->boardPageIndex + (vk == VK_NEXT ? 1 : -1)) % count) % count;
                repaint();
            }
            return;
        }
        if (!mouseThrough && (vk == VK_DELETE || vk == VK_BACK) && demo->snapshotIndex >= 0) {
            deleteSnapshot();
            return;
        }
    }
    if (mouseThrough && !demo && vk == VK_ESCAPE) return;
    // Escape asks before it ends a running recording. A paused one skips the question and goes on
    // to the later checks; a recording without a bar counts as not paused.
    if (vk == VK_ESCAPE && !mouseThrough && recordingRunning(*this) && !(capVideo->bar && capVideo->bar->paused)) {
        confirmExitRecording();
        return;
    }
    // This command is carried out here because handleCommand turns it down.
    if (stage == Selecting && !demo && !press.held && commandKeyMatches(commandName(CommandId::TogglePixColor), vk)) {
        int mods = 0, key = 0;
        const bool modifierOnly = parseKeyCombo(commandKey(commandName(CommandId::TogglePixColor)), mods, key) && key == 0 && mods;
        // A held key sends repeated key-downs. A chord made of modifiers alone toggles once for
        // them, while a chord with an ordinary key toggles again on each repeat.
        if (modifierOnly && vk == press.heldToggleKey) return;
        press.heldToggleKey = vk;
        magnifier->pixelFormatRgb = !magnifier->pixelFormatRgb;
        POINT cursor{};
        GetCursorPos(&cursor);
        ScreenToClient(hwnd, &cursor);
        // The magnifier is moved to the cursor first, so that the pixel read next is the one under
        // it now.
        magnifier->placeAt(cursor, cursor);
        magnifier->readPixel();
        repaint();
        return;
    }
    if (selectionDragActive()) {
        int dx = 0, dy = 0;
        if (vk == VK_LEFT || vk == 'A') dx = -1;
        else if (vk == VK_UP || vk == 'W') dy = -1;
        else if (vk == VK_RIGHT || vk == 'D') dx = 1;
        else if (vk == VK_DOWN || vk == 'S') dy = 1;
        const int step = shiftHeld() ? kShiftNudgeStepPx : 1;
        if (dx || dy) nudgeDraggedSelection(dx * step, dy * step);
        // During a selection drag every key except Escape ends here, whether it nudged or not, so
        // no other command can start in the middle of the drag.
        if (vk != VK_ESCAPE) return;
    }
    // The codes from VK_LEFT to VK_DOWN are consecutive: left, up, right, down. An arrow tries the
    // whole selection first, then the selected shapes, and moves the mouse pointer only when
    // neither took it.
    if (vk >= VK_LEFT && vk <= VK_DOWN) {
        const int step = shiftHeld() ? kShiftNudgeStepPx : 1;
        const int dx = vk == VK_LEFT ? -step : vk == VK_RIGHT ? step : 0;
        const int dy = vk == VK_UP ? -step : vk == VK_DOWN ? step : 0;
        if (moveSelectionBy(dx, dy)) return;
        // The step is mapped as the difference of two points, so a constant offset between window
        // and content cancels out and only the scale remains.
        POINT a = windowToContentPoint(POINT{0, 0}), b = windowToContentPoint(POINT{dx, dy});
        if (nudgeSelection(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y))) return;
        // While shapes exist during annotating, an arrow that moved nothing is swallowed instead
        // of shifting the pointer.
        if (annotating && hasShapes()) return;
        POINT cursor{};
        if (GetCursorPos(&cursor)) SetCursorPos(cursor.x + dx, cursor.y + dy);
        return;
    }
    // Ctrl+C over the magnifier copies the pixel colour; before any selection it also ends the capture.
    const bool selectingFree = stage == Selecting && !demo && !press.held;
    if (vk == 'C' && ctrlHeld() && (magnifier->visible() || (selectingFree && cutMask))) {
        // Only while selecting is the magnifier brought to the cursor; in other stages the colour
        // is read where the magnifier already stands.
        if (stage == Selecting) {
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(hwnd, &cursor);
            magnifier->placeAt(cursor, cursor);
        }
        magnifier->readPixel();
        Nimb::setClipboardText(magnifier->colorCopyText());
        magnifier->colorCopiedUntil = GetTickCount64() + (stage == Selecting ? kColorCopiedSelectingMs : kColorCopiedMs);
        repaint();
        // The timer runs as long as the copied notice is set to last, so the notice can be seen
        // before the capture ends.
        if (stage == Selecting) setTimer(unsigned(kColorCopiedSelectingMs), ColorCopiedClose);
        return;
    }
    // A copy or paste that finds nothing to do falls through to the command table, where the same
    // chord may be bound. With the text tool picked, Ctrl+V does not paste shapes.
    if (annotating && ctrlHeld() && (vk == 'C' || vk == 'V')) {
        if (vk == 'C' && copySelection()) return;
        if (vk == 'V' && currentTool() != ToolId::Text && pasteShapes()) return;
    }
    if (!dispatchCommandKey(vk) && annotating) AnnotHost::onKeyDown(vk);
}

// Looks the key up with the modifiers held now, in the current context. False means that no
// command is bound or that the command declined, and onKey then offers the key to the annotation
// host.
bool WinCap::dispatchCommandKey(int vk) {
    if (editingText()) return false;
    const std::wstring command = commandForKey(currentModifiers(), vk, currentContext(*this));
    return !command.empty() && handleCommand(command);
}

// ---- commands

bool WinCap::handleCommand(const std::wstring& command) {
    // Repeated here because the keyboard hook's bindings call handleCommand directly, without
    // passing through onKey or dispatchCommandKey.
    if (commandLock || editingText()) return false;
    const CommandId id = commandIdFromName(command);
    // The two trail steps come before the popup check, so they leave an open code result alone.
    if (id == CommandId::CaptureBack) return trail && trail->step(-1);
    if (id == CommandId::CaptureForward) return trail && trail->step(1);
    // With a code result open, Done and Copy apply to the code and not to the capture. Any other
    // command closes the popup and then still runs.
    if (recognition->codePopup) {
        if (id == CommandId::Done || id == CommandId::Copy) {
            copyCodeAndClose();
            return true;
        }
        closeCodeResult();
        repaint();
    }
    // Returning false lets onKey pass the delete key on to the annotation host while annotating.
    if (id == CommandId::DeleteSel || id == CommandId::TogglePixColor) return false;
    if (id == CommandId::Close) {
        if (!demo) closeCapture();
        else if (mouseThrough) toggleDemoMouseThrough();
        else requestExitDemoCanvas();
        return true;
    }
    if (runDeliveryCommand(id)) return true;
    const std::wstring item = commandToolbarItem(command);
    if (!item.empty()) {
        runToolbarItemCommand(item, command);
        return true;
    }
    if (id == CommandId::ToggleMagnifier) {
        if (!Setting::instance) return false;
        // Outside the demo canvas, effect 3 is changed to 2 in the settings themselves and the
        // override goes back to -1. In all other cases only the override flips, opposite to
        // whether the lens is active now, and the settings stay untouched.
        if (!demo && Setting::instance->getMouseTrailEffect() == 3) {
            Setting::instance->setMouseTrailEffect(2);
            effects.lensOverride = -1;
        } else {
            effects.lensOverride = lensEffectActive() ? 0 : 1;
        }
        updateLensEffect();
        return true;
    }
    return runRecordingCommand(id) || runEditingCommand(id);
}

// Done, copy and save by stage; a running recording ends as its bar's done and save buttons end it.
bool WinCap::runDeliveryCommand(CommandId id) {
    // False is returned only for other commands. Done, Copy and Save count as handled even when
    // the stage has nothing to deliver, so the key is not tried elsewhere.
    if (id != CommandId::Done && id != CommandId::Copy && id != CommandId::Save) return false;
    ToolVideo* recordingBar = stage == Recording && capVideo ? capVideo->bar : nullptr;
    // While a recording runs, Copy ends it just as Done does, since there is no separate copy
    // action on this path.
    if (!demo && recordingRunning(*this)) {
        if (recordingBar) recordingBar->onItemClick(id == CommandId::Save ? L"save" : L"done");
        return true;
    }
    if (id == CommandId::Save) {
        // The open snapshot panel has priority over the canvas, so Save writes the chosen snapshot
        // there and the annotated picture otherwise.
        if (demo && demo->snapshotPanelOpen && !demo->snapshots.empty()) saveSnapshotAs();
        else if (annotating) saveCaptureAs(demo != nullptr);
        else if (stage == Scrolling) saveLongCapture();
        else if (recordingBar) recordingBar->onItemClick(L"save");
        else if (stage == Selected && !demo) saveCaptureAs(false);
        return true;
    }
    const bool copy = id == CommandId::Copy;
    if (annotating) {
        // On the demo canvas Done delivers nothing and only Copy finishes, with the flag set to
        // true.
        if (!demo) finishCapture(false);
        else if (copy) finishCapture(true);
    } else if (stage == Selected && !demo) {
        finishCapture(false);
    } else if (stage == Scrolling) {
        // The window is destroyed only after stitched rows exist and finishing succeeded;
        // otherwise the scrolling capture stays open.
        if (longCapture && longCapture->stitch.rows > 0 && finishLongCapture()) DestroyWindow(hwnd);
    } else if (recordingBar) {
        recordingBar->onItemClick(L"done");
    }
    return true;
}

// A command that stands for a tool-bar item: the item's action, or its tool on the stage's bar.
void WinCap::runToolbarItemCommand(const std::wstring& item, const std::wstring& command) {
    if (item == L"mouse-through") {
        if (stage == Recording && capVideo && capVideo->bar) {
            setMouseThrough(!mouseThrough);
            // The tool is cleared only when mouse-through was switched on, not when it was
            // switched off.
            if (mouseThrough) capVideo->bar->clearTool();
        } else {
            toggleDemoMouseThrough();
        }
    } else if (item == L"extra") {
        startVideo();
    } else if (item == L"pin") {
        pinSelection();
    } else if (item == L"ocr") {
        toggleOcr();
    } else if (item == L"translate") {
        toggleTranslate();
    } else if (item == L"long") {
        startLongCapture();
    } else {
        const CommandToolDef* def = findCommandToolDef(command);
        // The tool named by the command's definition wins; a missing or empty one falls back to
        // the item. The item is passed along as well, so that pickStageTool can mark the right
        // button.
        const std::wstring tool = def && def->tool && *def->tool ? def->tool : item;
        pickStageTool(item, tool);
    }
}

// The recording toggles: the demo canvas's recording and snapshot, and the recording stage's bar buttons.
bool WinCap::runRecordingCommand(CommandId id) {
    const bool toggle = id == CommandId::RecordToggle || id == CommandId::ToggleGif ||
                        id == CommandId::ToggleSystemAudio || id == CommandId::ToggleMic;
    if (demo) {
        if (id == CommandId::RecordToggle) toggleDemoRecording();
        else if (id == CommandId::DemoSnapshot) createSnapshot();
        else if (toggle && !demo->demoRecording) {
            if (id == CommandId::ToggleGif) demo->demoRecordGif = !demo->demoRecordGif;
            else if (!demo->demoRecordGif && id == CommandId::ToggleSystemAudio)
                demo->demoRecordSystemAudio = !demo->demoRecordSystemAudio;
            else if (!demo->demoRecordGif) demo->demoRecordMic = !demo->demoRecordMic;
            if (toolSub) toolSub->refreshDemoRecTools();
        }
        // Toggles end here on the demo canvas even when they had no effect, so they never reach
        // the recording bar below.
        if (toggle || id == CommandId::DemoSnapshot) return true;
    }
    if (toggle && stage == Recording && capVideo && capVideo->bar) {
        // The same as the recording bar's buttons.
        ToolVideo& bar = *capVideo->bar;
        bar.onItemClick(id == CommandId::RecordToggle ? L"play"
                        : id == CommandId::ToggleGif  ? L"gif"
                        : id == CommandId::ToggleMic  ? L"mic"
                                                        : L"audio");
        return true;
    }
    return false;
}

// The editing and view commands: the quick tool switch, undo and redo, clearing, the bar, the cursor, the code
// scan and the scrolling pause.
bool WinCap::runEditingCommand(CommandId id) {
    // Each listed command reports success even when it found nothing to change, such as an undo
    // outside annotating, which keeps its key from going on to the annotation host.
    switch (id) {
        case CommandId::QuickSwitch:
            cycleDrawingTool();
            return true;
        case CommandId::Undo:
        case CommandId::Redo:
            if (annotating && shapeStore) {
                if (id == CommandId::Undo) shapeStore->undo();
                else shapeStore->redo();
                onShapesChanged();
                repaint();
            }
            return true;
        case CommandId::Clear:
            clearShapes(false);
            repaint();
            return true;
        case CommandId::ToggleToolbar:
            // The flag flips even when no bar exists yet; an existing bar follows at once,
            // together with its sub-bars.
            toolbarHidden = !toolbarHidden;
            if (toolCap) {
                if (toolbarHidden) {
                    toolCap->hide();
                    if (toolSub) toolSub->hideAll();
                } else {
                    toolCap->show();
                    layoutToolWindows();
                }
            }
            return true;
        case CommandId::ShowCursor:
            effects.showCursor = !effects.showCursor;
            repaint();
            return true;
        case CommandId::ScanQrcode:
            recognition->scanQrcode();
            return true;
        case CommandId::ScrollPause:
            if (stage == Scrolling && longCapture) longCapture->toggle();
            return true;
        default:
            return false;
    }
}

// A pick has two halves: the button that the bar marks, which may be a group's, and the tool that
// becomes active, which is taken from the tool name in every stage.
void WinCap::pickStageTool(const std::wstring& item, const std::wstring& tool) {
    // The stage's bar marks the item's button (the group button of a group member) when it has one.
    auto shown = [&](const std::vector<std::wstring>& ids) {
        return std::find(ids.begin(), ids.end(), item) != ids.end() ? item : tool;
    };
    if (stage == Recording && capVideo && capVideo->bar) {
        capVideo->bar->selectTool(shown(capVideo->bar->toolIds));
        selectRecordingTool(toolIdFromName(tool));
        loadSelectionStyle();
    } else if (stage == Scrolling && longCapture && longCapture->bar) {
        selectLongTool(toolIdFromName(tool));  // opens the bar's editing mode, which starts without a tool
        longCapture->bar->setActiveTool(shown(barDrawingToolIds()));
        loadSelectionStyle();
    } else {
        selectTool(toolIdFromName(tool));
    }
}

void WinCap::cycleDrawingTool() {
    // The drawing tool after the current one, cyclically; the first when none is current.
    auto nextOf = [](const std::vector<std::wstring>& ids, const std::wstring& current) {
        const auto at = std::find(ids.begin(), ids.end(), current);
        // Past the last tool the remainder wraps: with 3 ids, index 2 gives 3 % 3 = 0. The list
        // must not be empty, so the lists that can be are checked before the call.
        return ids[at == ids.end() ? 0 : (at - ids.begin() + 1) % ids.size()];
    };
    if (stage == Recording && capVideo && capVideo->bar) {
        ToolVideo& bar = *capVideo->bar;
        if (bar.toolIds.empty()) return;
        const std::wstring next = nextOf(bar.toolIds, bar.currentTool);
        pickStageTool(next, next);
        return;
    }
    if (stage == Scrolling && longCapture && longCapture->bar) {
        // Before the bar shows its tools (outside its editing mode) the cycle starts at the first of them.
        const std::wstring next = nextOf(barDrawingToolIds(), longCapture->bar->currentTool);
        pickStageTool(next, next);
        return;
    }
    if (!toolCap) return;
    std::vector<std::wstring> tools;
    const std::vector<bool> visible = toolCap->visibleItemMask();
    // The ids and the mask are read in parallel, up to the shorter of the two. Hidden items are
    // left out so that the cycle never lands on a tool without a visible button.
    for (size_t i = 0; i < toolCap->itemIds.size() && i < visible.size(); ++i)
        if (visible[i] && isDrawingToolId(toolCap->itemIds[i])) tools.push_back(toolCap->itemIds[i]);
    if (tools.empty()) return;
    const std::wstring next = nextOf(tools, toolCap->currentTool);
    if (next == toolCap->currentTool) return;  // a single tool stays picked
    // The switch goes through the button's click handler, so it takes the same path as a click
    // with the mouse.
    if (Nimb::Button* button = toolCap->findButton(next)) toolCap->handleCaptureClick(button);
}

// Builds the hook's bindings anew from the command keys marked global that are enabled, have a
// chord and belong to a context in the mask; the scrolling pause joins when asked for. A mask of 0
// leaves the list empty and so removes them all. Chords are read at this moment, so a changed
// shortcut takes effect only after another call.
void WinCap::syncGlobalCommandKeys(int contextMask, bool withScrollPause) {
    std::vector<HookBinding> bindings;
    if (contextMask != 0) {
        for (const std::wstring& group : commandKeyGroups())
            for (const std::wstring& id : commandKeysInGroup(group)) {
                const CommandKeyDef* def = findCommandKeyDef(id);
                const bool wanted = (def && def->global) || (withScrollPause && def && def->command == CommandId::ScrollPause);
                if (!wanted || (def && !def->enabled)) continue;
                if (def && !(def->contexts & contextMask)) continue;
                const std::wstring chord = commandKey(id);
                if (chord.empty()) continue;
                // The binding keeps a copy of the id and looks the window up at each press, so it
                // does nothing once the window is gone.
                bindings.push_back({chord, [id] {
                                        if (WinCap* cap = WinCap::instance) cap->handleCommand(id);
                                    }});
            }
    }
    commandHookBindings = std::move(bindings);
    rebuildKeyboardHook();
}

// ---- selection moves by keys and wheel

void WinCap::followSelectionMove() {
    // While annotating, the area tool and all tool windows have to follow the selection; otherwise
    // placing the bar is enough. A code result may belong to the old area, so it is checked after
    // the move.
    if (annotating) {
        syncAreaTool();
        layoutToolWindows();
    } else {
        placeToolbar();
    }
    recognition->dropStaleCodeResult();
    repaint();
}

bool WinCap::nudgeDraggedSelection(int dx, int dy) {
    if ((dx == 0 && dy == 0) || !cutMask->hasSelection() || isCapturing() || recognition->ocrPanel) return false;
    // The drag in progress is nudged first; only when that declines is the whole selection moved.
    const bool moved = cutMask->nudgeDrag(static_cast<float>(dx), static_cast<float>(dy)) ||
                       cutMask->moveBy(static_cast<float>(dx), static_cast<float>(dy), nullptr);
    if (!moved) return false;
    followSelectionMove();
    return true;
}

namespace {

// The refusals that moving the whole selection by keys or wheel shares.
bool selectionMoveRefused(WinCap& cap) {
    if (!cap.cutMask->hasSelection() || cap.isCapturing() || cap.recognition->ocrPanel || cap.demo) return true;
    // A move is allowed with a finished selection, while annotating, or while a recording's area
    // is still pending.
    if (cap.stage != WinCap::Selected && !cap.annotating && !cap.recordingAreaPending()) return true;
    return false;
}

bool hasVisibleShapes(WinCap& cap) {
    return cap.hasShapes();
}

}  // namespace

// False tells onKey that the arrow is still free for the selected shapes or the pointer. That is
// the outcome while the mouse button is held, when shapes exist during annotating, and when the
// mask refuses the move.
bool WinCap::moveSelectionBy(int dx, int dy) {
    if ((dx == 0 && dy == 0) || selectionMoveRefused(*this)) return false;
    if (press.dragStarted || press.held) return false;
    if (annotating && hasVisibleShapes(*this)) return false;
    if (!cutMask->moveBy(static_cast<float>(dx), static_cast<float>(dy), nullptr)) return false;
    followSelectionMove();
    return true;
}

// The pointer has to be straight above, below, left or right of the selection; inside it or off a
// corner the wheel is not taken. Positive steps push the selection away from the pointer and
// negative ones pull it closer, 2 pixels per step: with the pointer above, 3 steps move it down by
// 6.
bool WinCap::wheelNudgeSelection(POINT p, int steps) {
    if (steps == 0 || selectionMoveRefused(*this)) return false;
    const D2D1_RECT_F& s = cutMask->selection;
    const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
    int dx = 0, dy = 0;
    if (px >= s.left && px < s.right && (py < s.top || py >= s.bottom)) dy = (py < s.top ? 2 : -2) * steps;
    else if (py >= s.top && py < s.bottom && (px < s.left || px >= s.right)) dx = (px < s.left ? 2 : -2) * steps;
    else return false;
    if (cutMask->moveBy(static_cast<float>(dx), static_cast<float>(dy), nullptr)) followSelectionMove();
    // The wheel counts as used even when the mask did not move, for example at a limit, so the
    // caller does not give it another meaning.
    return true;
}
