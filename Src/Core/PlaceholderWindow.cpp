/*
 * Builds and shows a window with a centred label and ties the object's life to it: once the window
 * exists, its destroy event queues closed() and the deletion. The object must therefore come from
 * new; when open returns false, no handler is attached and the caller still owns it.
 */
#include "Core/PlaceholderWindow.h"

#include "Core/App.h"
#include "Nimb/Label.h"
#include "Nimb/Theme.h"

bool PlaceholderWindow::open(const std::wstring& caption) {
    // onCreated reads the title for the label, so it is set before the window is created.
    title = caption;
    setSize(360, 160);
    centerInWorkArea();
    create(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    if (!hwnd) return false;
    // Closed by the user: delete on the queue, never inside our own message handling.
    std::weak_ptr<bool> token = alive_;
    destroyEvent.add([this, token] {
        if (!App::instance || !App::instance->dispatcherQueue) return;
        App::instance->dispatcherQueue->TryEnqueue([this, token] {
            // The token dies with the object: if that was deleted another way before this runs,
            // the captured pointer dangles and must not be used.
            if (token.expired()) return;
            closed();
            // No member may be touched after this; the call that follows is static.
            delete this;
            App::scheduleIdleRelease();
        });
    });
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    return true;
}

void PlaceholderWindow::onCreated() {
    root->setBackground(Nimb::Color::fromRgba(theme.windowBackground));
    root->setJustifyContent(Nimb::Flex::JustifyCenter);
    root->setAlignItems(Nimb::Flex::AlignCenter);
    auto* label = root->add<Nimb::Label>();
    label->setText(title);
    label->setFontSize(16);
    label->setTextColor(Nimb::Color::fromRgba(theme.textPrimary));
}
