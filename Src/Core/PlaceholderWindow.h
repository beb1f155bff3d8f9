#pragma once
// A small captioned window standing in for a window of a part of the program that is not built yet: it shows
// its title, and when the user closes it, it deletes itself on the UI queue and runs closed() first.
#include <memory>
#include <string>

#include "Nimb/WinBase.h"

class PlaceholderWindow : public Nimb::WinBase {
public:
    // Creates the window centred in the work area and shows it; false when the window cannot be created.
    bool open(const std::wstring& caption);

protected:
    // Runs on the UI queue after the user closed the window, just before the object is deleted.
    virtual void closed() {}

private:
    void onCreated() override;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
