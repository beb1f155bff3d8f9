#pragma once
// The program's one dialog: a card with a title, a message, the caller's own controls and cancel / confirm
// buttons, over the dimmed owner window. Either its own window laid over the owner's client area (optionally on a
// blurred snapshot of it) or a layer inside the owner's node tree. At most one is open in the process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Nimb/Canvas.h"
#include "Nimb/WinBase.h"

namespace SettingUi {

struct ModalOptions {
    int kind = 0;  // 0: own window over the owner; 1: layer in the owner's tree
    std::wstring title;
    std::wstring message;
    std::wstring confirmText;
    std::wstring cancelText;  // empty: no cancel button
    float width = 320;
    float paddingX = 20;
    float paddingY = 18;
    float buttonWidth = 80;
    float buttonsTop = 18;
    bool blurBackdrop = false;
    bool enterConfirms = false;
    bool excludeFromCapture = false;
    std::function<void(Nimb::Node*)> buildContent;
    std::function<void()> onShown;
    std::function<void(bool)> onResult;
    std::function<bool(unsigned)> onKey;
    bool isConfirm = false;

    ModalOptions() = default;
    ModalOptions(ModalOptions&&) = default;
    ModalOptions& operator=(ModalOptions&&) = default;
};

class Modal : public Nimb::WinBase {
public:
    ~Modal() override;

    Nimb::WinBase* owner = nullptr;
    ModalOptions options;
    Nimb::Node* card = nullptr;
    Nimb::Node* layer = nullptr;
    std::weak_ptr<bool> layerAlive;
    Nimb::Canvas* backdrop = nullptr;
    Nimb::ComPtr<ID2D1Bitmap1> backdropBitmap;
    bool finished = false;
    bool notifyPending = false;
    bool pendingResult = false;

    static Modal* current;

    // Null when owner is missing or has no window, or another modal is open (the request is dropped).
    static Modal* show(Nimb::WinBase* owner, ModalOptions&& options);
    void finish(bool result, bool notify);

    void render() override;
    void onCreated() override;

private:
    Modal(Nimb::WinBase* owner, ModalOptions&& options);
    Nimb::Node* buildCard(Nimb::Node* parent, float radius);
    bool buildContentLayer();
    void updateLayerRect();
    void completeLayer();
    void fitToOwner();
    void onKeyDown(unsigned vk);
    void releaseOwnerEvents();
    void postDeletion();

    // Cancels on a focus loss unless the dialog ended meanwhile (a closing owner takes the focus first).
    void cancelOnFocusLoss();

    std::weak_ptr<bool> ownerAlive_;  // expires with the owner window object
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct Tokens;
    std::unique_ptr<Tokens> tokens_;
};

// The area a layer-form modal guards in its owner (window pixels), for owners whose dialogs cover only a part of
// them; false (or an empty area) leaves the owner's client area. Set by the window that has such an area.
extern std::function<bool(Nimb::WinBase* owner, RECT& area)> modalAreaOf;

// A yes / no question over the owner with the blurred backdrop; an empty cancel text becomes "Cancel" unless
// noCancel is set.
void confirm(Nimb::WinBase* owner, const std::wstring& message, std::function<void(bool)> onResult,
             std::wstring okText = {}, std::wstring cancelText = {}, bool noCancel = false);

// A form laid over the owner's tree: the title, confirm and cancel, compact paddings and buttons; the caller adds
// the content and the result handler.
ModalOptions formLayerOptions(std::wstring title);

// In-place blur of top-down BGRA pixels by a running box mean of the given radius; alpha becomes 255.
void boxBlur(uint8_t* pixels, int width, int height, int radius);

}  // namespace SettingUi
