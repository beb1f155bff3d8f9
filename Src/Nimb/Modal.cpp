/*
 * Shows a dialog in one of two forms and sees it through to its deletion. Modal::show() builds
 * either a popup window over the owner or a layer in the owner's node tree, and both get their
 * card from buildCard(). User input ends in finish(), while the destruction of a window has its
 * own handlers; each path sets finished before anything else can end the dialog again, and clears
 * current so that another one may open. The object deletes itself, normally in a posted task,
 * because the handler that ended it may still be running. Since the owner can vanish at any time,
 * its pointer is checked against a weak token before later use.
 */
#include "Nimb/Modal.h"

#include <algorithm>
#include <cmath>

#include "Nimb/CaptureExclusion.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Pixels.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"

using namespace Nimb;

namespace SettingUi {

Modal* Modal::current = nullptr;
std::function<bool(WinBase*, RECT&)> modalAreaOf;

// The own* tokens belong to the popup's own events, the rest to the owner's. Each form fills just
// the owner tokens it subscribes to, and the others keep their default value.
struct Modal::Tokens {
    Rt::EventToken ownDown{}, ownKey{}, ownBlur{}, ownDestroy{};
    Rt::EventToken down{}, key{}, blur{}, move{}, size{}, dpi{}, destroy{};
    bool ownerSubscribed = false;
};

namespace {

// Windows keeps ordinary windows below topmost ones, so the popup has to take this style over from
// its owner.
bool ownerIsTopmost(WinBase* owner) {
    return owner && owner->hwnd && (GetWindowLongPtrW(owner->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

}  // namespace

// Blurs rows into temp, then columns of temp back into pixels. The running sum adds the samples
// that enter the window and drops those that leave, so the cost per pixel does not grow with the
// radius. At the edges the window is cut and the divisor shrinks with it: with radius 2 and width
// 10, x = 0 averages samples 0..2 by 3, and x = 5 averages 3..7 by 5. Unusable sizes leave the
// pixels, alpha included, as they were.
void boxBlur(uint8_t* pixels, int width, int height, int radius) {
    if (!pixels || radius < 1 || width < 2 || height < 2) return;
    std::vector<uint8_t> temp(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(width) * 4;
        uint8_t* out = temp.data() + size_t(y) * size_t(width) * 4;
        for (int c = 0; c < 3; ++c) {
            // The sum starts as the full window of x = 0, so both while loops have nothing to do
            // on the first step.
            int sum = 0, lo = 0, hi = std::min(radius, width - 1);
            for (int x = lo; x <= hi; ++x) sum += row[size_t(x) * 4 + size_t(c)];
            for (int x = 0; x < width; ++x) {
                int first = std::max(x - radius, 0), last = std::min(x + radius, width - 1);
                while (hi < last) sum += row[size_t(++hi) * 4 + size_t(c)];
                while (lo < first) sum -= row[size_t(lo++) * 4 + size_t(c)];
                out[size_t(x) * 4 + size_t(c)] = uint8_t(sum / (last - first + 1));
            }
        }
        for (int x = 0; x < width; ++x) out[size_t(x) * 4 + 3] = 255;
    }
    const size_t stride = size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            const size_t col = size_t(x) * 4 + size_t(c);
            int sum = 0, lo = 0, hi = std::min(radius, height - 1);
            for (int y = lo; y <= hi; ++y) sum += temp[size_t(y) * stride + col];
            for (int y = 0; y < height; ++y) {
                int first = std::max(y - radius, 0), last = std::min(y + radius, height - 1);
                while (hi < last) sum += temp[size_t(++hi) * stride + col];
                while (lo < first) sum -= temp[size_t(lo++) * stride + col];
                pixels[size_t(y) * stride + col] = uint8_t(sum / (last - first + 1));
            }
        }
    }
    for (size_t i = 3; i < size_t(width) * size_t(height) * 4; i += 4) pixels[i] = 255;
}

// Reads through the owner at once, so show() has to reject a null one first. The token expires
// with the owner object and tells later calls that the plain pointer is stale.
Modal::Modal(WinBase* ownerWindow, ModalOptions&& opts)
    : owner(ownerWindow), options(std::move(opts)), tokens_(std::make_unique<Tokens>()) {
    if (owner->scale > 0) scale = owner->scale;
    ownerAlive_ = owner->aliveToken();
}

// Also cleans up after a dialog that was deleted without finish(), such as a layer that could not
// be built. The layer is owned by the owner's tree, so it is removed only while both the owner and
// the layer still live.
Modal::~Modal() {
    finished = true;
    if (current == this) current = nullptr;
    releaseOwnerEvents();
    if (owner && !ownerAlive_.expired() && layer && !layerAlive.expired()) {
        if (owner->modalNode == layer) owner->modalNode = nullptr;
        if (layer->parent) layer->parent->removeChild(layer);
    }
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    backdropBitmap.Reset();
}

Modal* Modal::show(WinBase* owner, ModalOptions&& options) {
    if (!owner || !owner->hwnd || current) return nullptr;
    if (options.confirmText.empty()) options.confirmText = tr(L"setting.confirm");
    // A drop-down of this owner and a visible hover tip are put away before the dialog covers the
    // window.
    if (auto& holder = dropDownHolder(); holder && holder->owner == owner) destroyPopup();
    if (HoverTip* tip = tipHost()) tip->hide();

    auto* modal = new Modal(owner, std::move(options));
    bool layerForm = modal->options.kind == 1;
    if (!layerForm) {
        DWORD ex = WS_EX_TOOLWINDOW | (ownerIsTopmost(owner) ? WS_EX_TOPMOST : 0);
        modal->width = std::max(1.f, owner->width);
        modal->height = std::max(1.f, owner->height);
        modal->create(ex, WS_POPUP);
        if (modal->hwnd) {
            // For a popup this sets the owner window, which keeps the dialog above it in the
            // window order.
            SetWindowLongPtrW(modal->hwnd, GWLP_HWNDPARENT, LONG_PTR(owner->hwnd));
            modal->disableTransitions();
        }
    }
    // Set before the layer is built; if that fails, the destructor clears it again and a later
    // show() is not refused.
    current = modal;
    if (layerForm) {
        if (!modal->buildContentLayer()) {
            delete modal;
            return nullptr;
        }
        return modal;
    }
    // Position and size come first, then the snapshot, and ShowWindow last, so the dialog is not
    // in its own backdrop.
    modal->fitToOwner();
    RECT client{};
    GetClientRect(owner->hwnd, &client);
    int cw = client.right - client.left, ch = client.bottom - client.top;
    if (modal->options.blurBackdrop && cw >= 2 && ch >= 2) {
        POINT tl{0, 0};
        ClientToScreen(owner->hwnd, &tl);
        std::vector<uint8_t> shot = grabScreenGdi(tl.x, tl.y, cw, ch);
        // A grab that came back too small is dropped, and the dialog opens without the blurred
        // picture.
        if (shot.size() >= size_t(cw) * size_t(ch) * 4) {
            // The radius follows the scale: 10 at 1.0, 15 at 1.5, and at least 2. Running the box
            // blur twice gives a softer falloff than a single pass.
            int radius = std::max(2, int(modal->scale * 10 + 0.5f));
            boxBlur(shot.data(), cw, ch, radius);
            boxBlur(shot.data(), cw, ch, radius);
            createBitmapFromBgra(cw, ch, shot, &modal->backdropBitmap);
        }
    }
    if (modal->hwnd) {
        ShowWindow(modal->hwnd, SW_SHOW);
        modal->requestLayout();
        InvalidateRect(modal->hwnd, nullptr, FALSE);
        if (modal->options.excludeFromCapture && supportsExcludeFromCapture())
            SetWindowDisplayAffinity(modal->hwnd, 0x11);
        SetWindowPos(modal->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        // Keys reach onKeyDown() only while the dialog has the focus, so it takes the foreground
        // as well as the top place.
        SetForegroundWindow(modal->hwnd);
        SetFocus(modal->hwnd);
    }
    return modal;
}

// When a dialog is already open the question is dropped and onResult is not called. With noCancel
// there is no cancel button, but Escape or a click beside the card still answers false.
void confirm(WinBase* owner, const std::wstring& message, std::function<void(bool)> onResult, std::wstring okText,
             std::wstring cancelText, bool noCancel) {
    if (Modal::current) return;
    if (cancelText.empty() && !noCancel) cancelText = tr(L"setting.cancel");
    ModalOptions options;
    options.kind = 0;
    options.message = message;
    options.confirmText = std::move(okText);
    options.cancelText = std::move(cancelText);
    options.blurBackdrop = true;
    options.excludeFromCapture = true;
    options.isConfirm = true;
    options.onResult = std::move(onResult);
    Modal::show(owner, std::move(options));
}

// enterConfirms stays off, so Return does nothing in such a form until the caller switches it on.
ModalOptions formLayerOptions(std::wstring title) {
    ModalOptions options;
    options.kind = 1;
    options.title = std::move(title);
    options.confirmText = tr(L"setting.confirm");
    options.cancelText = tr(L"setting.cancel");
    options.paddingX = 18;
    options.paddingY = 16;
    options.buttonWidth = 72;
    options.buttonsTop = 10;
    return options;
}

// Adds the scrim before the card, because later children are drawn on top. The scrim is absolute
// and takes no part in the parent's flex row, which therefore centres the card alone. The radius
// rounds the scrim to match a rounded layer; the popup passes 0.
Node* Modal::buildCard(Node* parent, float radius) {
    auto* scrim = parent->add<Node>();
    scrim->setPositionType(Flex::Absolute);
    for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) scrim->setPosition(edge, 0);
    scrim->setBackground(rgba(0x00000059));
    if (radius > 0) scrim->setCornerRadius(radius);

    auto* node = parent->add<Node>();
    node->setWidth(options.width > 0 ? options.width : 320);
    node->setFlexDirection(Flex::Column);
    node->setBackground(rgba(theme.surface));
    node->setBorder(1, rgba(theme.border));
    node->setCornerRadius(10);
    node->setPadding(options.paddingX, options.paddingY, options.paddingX, options.paddingY);
    if (!options.title.empty()) {
        auto* title = node->add<Label>();
        title->setText(options.title);
        title->setFontSize(13);
        title->setTextColor(rgba(theme.textPrimary));
        title->setMarginBottom(10);
    }
    if (!options.message.empty()) {
        auto* message = node->add<Label>();
        message->setText(options.message);
        message->setFontSize(13);
        message->setTextColor(rgba(theme.textPrimary));
        message->setWidthPercent(100);
        message->setJustifyContent(Flex::JustifyStart);
        message->setAlignItems(Flex::AlignStart);
    }
    // The caller's controls land between the message and the buttons. The card member is still
    // null during this call, as it is assigned when buildCard() returns; the callback must use the
    // node it is given.
    if (options.buildContent) options.buildContent(node);
    auto* row = node->add<Node>();
    row->setWidthPercent(100);
    row->setFlexDirection(Flex::Row);
    row->setJustifyContent(Flex::JustifyEnd);
    row->setAlignItems(Flex::AlignCenter);
    row->setMarginTop(options.buttonsTop);
    if (!options.cancelText.empty()) {
        // The button outlives finish() until the posted deletion runs, so a second click in that
        // gap has to be ignored.
        outlineBtn(row, options.cancelText, [this] {
            if (!finished) finish(false, true);
        }, options.buttonWidth)->setMarginRight(8);
    }
    primaryButton(row, options.confirmText, [this] {
        if (!finished) finish(true, true);
    }, options.buttonWidth);
    return node;
}

// Fills the popup's tree and subscribes to events. The backdrop canvas goes in first so that the
// scrim and the card are drawn over it.
void Modal::onCreated() {
    root->setBackground(Color{});
    root->setFlexDirection(Flex::Row);
    root->setJustifyContent(Flex::JustifyCenter);
    root->setAlignItems(Flex::AlignCenter);
    if (options.blurBackdrop) {
        backdrop = root->add<Canvas>();
        backdrop->setPositionType(Flex::Absolute);
        for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom})
            backdrop->setPosition(edge, 0);
    }
    card = buildCard(root.get(), 0);
    // The popup covers the whole client area of the owner, so a press outside the card is a click
    // on the dimmed part and cancels.
    tokens_->ownDown = mouseDownEvent.add([this](POINT p, bool) {
        if (finished || (card && card->hitTest(p))) return;
        finish(false, true);
    });
    tokens_->ownKey = keyDownEvent.add([this](unsigned vk) { onKeyDown(vk); });
    tokens_->ownBlur = blurEvent.add([this] { cancelOnFocusLoss(); });
    // Covers a window destroyed by something other than finish(). hwnd is cleared so that the
    // destructor does not destroy it again, and onResult is not called. If finished is already
    // set, the deletion is under way and must not be posted twice.
    tokens_->ownDestroy = destroyEvent.add([this] {
        hwnd = nullptr;
        if (finished) return;
        finished = true;
        if (current == this) current = nullptr;
        releaseOwnerEvents();
        postDeletion();
    });
    if (owner) {
        tokens_->ownerSubscribed = true;
        auto refit = [this] {
            if (!finished) fitToOwner();
        };
        tokens_->move = owner->moveEvent.add(refit);
        tokens_->size = owner->sizeEvent.add(refit);
        tokens_->dpi = owner->dpiEvent.add(refit);
        // The subscriptions are released while owner is still set, since releaseOwnerEvents() does
        // nothing without it. The dialog then goes away without reporting a result.
        tokens_->destroy = owner->destroyEvent.add([this] {
            releaseOwnerEvents();
            owner = nullptr;
            if (finished) return;
            finished = true;
            if (current == this) current = nullptr;
            if (hwnd) ShowWindow(hwnd, SW_HIDE);
            postDeletion();
        });
    }
}

// Draws the snapshot after the base class has rendered. The first call from fitToOwner() comes
// before the snapshot exists and draws none. After a resize the old picture is stretched to the
// new size and not grabbed again.
void Modal::render() {
    WinBase::render();
    if (!backdrop || !backdropBitmap) return;
    if (auto* dc = backdrop->beginDraw()) {
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        dc->DrawBitmap(backdropBitmap.Get(), D2D1::RectF(0, 0, backdrop->width, backdrop->height), 1,
                       D2D1_INTERPOLATION_MODE_LINEAR, nullptr);
        backdrop->endDraw();
    }
}

// Lays the popup exactly over the owner's client area in screen pixels. A minimised owner has an
// empty client area, hence the minimum of 1.
void Modal::fitToOwner() {
    if (ownerAlive_.expired()) owner = nullptr;
    if (!hwnd || !owner || !owner->hwnd) return;
    RECT client{};
    GetClientRect(owner->hwnd, &client);
    POINT tl{0, 0};
    ClientToScreen(owner->hwnd, &tl);
    x = tl.x;
    y = tl.y;
    width = float(std::max<LONG>(1, client.right - client.left));
    height = float(std::max<LONG>(1, client.bottom - client.top));
    SetWindowPos(hwnd, nullptr, x, y, int(width), int(height), SWP_NOACTIVATE | SWP_NOZORDER);
    render();
    requestLayout();
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Builds the form that lives in the owner's tree. It has no window of its own, so hwnd stays null
// and mouse, keys and focus come from the owner's events. Fails only when the owner has no root,
// before anything has been added.
bool Modal::buildContentLayer() {
    Node* parent = owner->root.get();
    if (!parent) return false;
    layer = parent->add<Node>();
    layer->setPositionType(Flex::Absolute);
    for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) layer->setPosition(edge, 0);
    layer->setCornerRadius(16);
    layer->setFlexDirection(Flex::Row);
    layer->setJustifyContent(Flex::JustifyCenter);
    layer->setAlignItems(Flex::AlignCenter);
    card = buildCard(layer, 16);
    // The owner may destroy its tree before the dialog is done; this token shows whether the layer
    // pointer still holds.
    layerAlive = layer->aliveToken();
    owner->render();
    updateLayerRect();
    tokens_->ownerSubscribed = true;
    tokens_->down = owner->mouseDownEvent.add([this](POINT p, bool) {
        if (finished || (card && card->hitTest(p))) return;
        // A press inside the guarded area but beside the card cancels and reports false. A press
        // in the rest of the owner closes the form without calling onResult.
        finish(false, PtInRect(&owner->modalRect, p) != FALSE);
    });
    tokens_->key = owner->keyDownEvent.add([this](unsigned vk) { onKeyDown(vk); });
    tokens_->blur = owner->blurEvent.add([this] { cancelOnFocusLoss(); });
    tokens_->size = owner->sizeEvent.add([this] {
        if (!finished) updateLayerRect();
    });
    // The layer goes with the owner's tree, so both pointers are dropped. Clearing notifyPending
    // keeps a completion already posted by finish() from calling back for a closed window; in that
    // case the posted task also does the deletion.
    tokens_->destroy = owner->destroyEvent.add([this] {
        releaseOwnerEvents();
        if (owner && owner->modalNode == layer) owner->modalNode = nullptr;
        layer = nullptr;
        owner = nullptr;
        notifyPending = false;
        if (finished) return;
        finished = true;
        if (current == this) current = nullptr;
        postDeletion();
    });
    // A move to a far-off point lets the controls under the layer drop their hover state.
    owner->mouseMoveEvent.invoke(kFarAway);
    if (options.onShown) options.onShown();
    return true;
}

// Sets the area the dialog guards, which Node::hitTest() relies on through the window's modal
// check, and fits the layer to it. Positions are distances from each edge in dips: with a client
// width of 1000, an area from 200 to 1000 and scale 2, left is 100 and right is 0.
void Modal::updateLayerRect() {
    if (ownerAlive_.expired()) owner = nullptr;
    if (!owner || !owner->hwnd) return;
    RECT area{};
    if (!modalAreaOf || !modalAreaOf(owner, area) || IsRectEmpty(&area)) GetClientRect(owner->hwnd, &area);
    owner->modalNode = layer;
    owner->modalRect = area;
    if (layer && owner->scale > 0) {
        RECT client{};
        GetClientRect(owner->hwnd, &client);
        layer->setPosition(Flex::EdgeLeft, float(area.left) / owner->scale);
        layer->setPosition(Flex::EdgeTop, float(area.top) / owner->scale);
        layer->setPosition(Flex::EdgeRight, float(client.right - area.right) / owner->scale);
        layer->setPosition(Flex::EdgeBottom, float(client.bottom - area.bottom) / owner->scale);
    }
}

// The caller's onKey goes first and can swallow any key, Escape included, by returning true.
void Modal::onKeyDown(unsigned vk) {
    if (finished) return;
    if (options.onKey && options.onKey(vk)) return;
    if (vk == VK_ESCAPE)
        finish(false, true);
    else if (vk == VK_RETURN && options.enterConfirms)
        finish(true, true);
}

// Ends the dialog once; later calls return at the finished check. With notify off the caller hears
// nothing. current is cleared before onResult runs, so the callback may open the next dialog.
void Modal::finish(bool result, bool notify) {
    if (ownerAlive_.expired()) owner = nullptr;
    if (finished) return;
    finished = true;
    if (current == this) current = nullptr;
    if (options.kind == 1) {
        // Hides the layer at once without a new layout; its nodes then fail hit tests until they
        // are removed.
        if (!layerAlive.expired() && layer) layer->setVisualVisible(false);
        if (owner && owner->hwnd) {
            if (GetCapture() == owner->hwnd) ReleaseCapture();
            if (GetForegroundWindow() == owner->hwnd) SetFocus(owner->hwnd);
        }
        notifyPending = notify && bool(options.onResult);
        pendingResult = result;
        // The call may come from a button inside the layer, and removing the layer here would
        // destroy that button under its own click handler. The result and the removal therefore
        // wait for a posted task. If posting fails they run in place, and no member may be touched
        // after the delete.
        if (!postToUi([this] {
                completeLayer();
                delete this;
            })) {
            completeLayer();
            delete this;
        }
        return;
    }
    releaseOwnerEvents();
    // Has to be read before the window is hidden, as hiding passes the foreground on. The owner
    // gets the focus back only if the dialog had it, so a user who moved to another program is not
    // pulled back.
    bool wasForeground = hwnd && GetForegroundWindow() == hwnd;
    if (hwnd && GetCapture() == hwnd) ReleaseCapture();
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    if (wasForeground && owner && owner->hwnd) {
        SetForegroundWindow(owner->hwnd);
        SetFocus(owner->hwnd);
    }
    if (notify && options.onResult) options.onResult(result);
    postDeletion();
}

// Reports the result while the layer is still in the tree, so the callback can read the form's
// controls. The callback may also close the owner, whose destroy handler then nulls both pointers;
// that is why they are tested again afterwards.
void Modal::completeLayer() {
    if (ownerAlive_.expired()) owner = nullptr;
    if (notifyPending) {
        notifyPending = false;
        if (options.onResult) options.onResult(pendingResult);
    }
    releaseOwnerEvents();
    if (owner && owner->modalNode == layer) owner->modalNode = nullptr;
    if (layer && !layerAlive.expired() && layer->parent) layer->parent->removeChild(layer);
    layer = nullptr;
}

// Must run before owner is set to null, or the subscriptions stay. The flag makes a second call
// harmless.
void Modal::releaseOwnerEvents() {
    if (!tokens_->ownerSubscribed || !owner) return;
    tokens_->ownerSubscribed = false;
    if (ownerAlive_.expired()) return;
    owner->mouseDownEvent.remove(tokens_->down);
    owner->keyDownEvent.remove(tokens_->key);
    owner->blurEvent.remove(tokens_->blur);
    owner->moveEvent.remove(tokens_->move);
    owner->sizeEvent.remove(tokens_->size);
    owner->dpiEvent.remove(tokens_->dpi);
    owner->destroyEvent.remove(tokens_->destroy);
}

// The posted task may run after this object is deleted. The token expires with alive_, so it is
// tested before any member is read.
void Modal::cancelOnFocusLoss() {
    if (finished) return;
    std::weak_ptr<bool> token = alive_;
    auto task = [this, token] {
        if (!token.expired() && !finished) finish(false, true);
    };
    if (!postToUi(task)) task();
}

// Each caller has set finished first, so this happens once per dialog. It has to be the caller's
// last step, since a failed post deletes the object right away.
void Modal::postDeletion() {
    if (!postToUi([this] { delete this; })) delete this;
}

}  // namespace SettingUi
