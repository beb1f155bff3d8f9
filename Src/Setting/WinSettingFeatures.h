#pragma once
// The features page of the settings centre: the program's behaviour options in five tabs (basic, recording,
// output, recognition and translation, other), a restore button for the tab on view, and on the recording tab a
// live preview of the cursor effects drawn over the settings window. Every change is stored at once.
#include <windows.h>
#include <d2d1_1.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Annot/PenStroke.h"
#include "Nimb/Node.h"
#include "Nimb/Runtime/Event.h"
#include "Nimb/SettingUi.h"

namespace Nimb {
class Button;
class Canvas;
class TextBox;
class Visual;
class EllipseGeometry;
class SpriteShape;
class ColorBrush;
}  // namespace Nimb

// One click of the click-effect preview: where (client pixels) and when (GetTickCount64).
struct PreviewClick {
    POINT point{};
    uint64_t time = 0;
};

class WinSettingFeatures : public Nimb::Node {
public:
    explicit WinSettingFeatures(Nimb::WinBase* owner);
    ~WinSettingFeatures() override;

    // The preview timer as set on the window; its tick arrives less 0x8000.
    static constexpr unsigned kPreviewTimerId = 55850;
    static constexpr int kTabCount = 5;

    // The folder dialog of the output rows: the chosen folder, empty on cancel. Tests replace it.
    static std::function<std::wstring(HWND owner, const std::wstring& startFolder)> chooseFolder;
    // The colour dialog of the highlight colour (0xRRGGBBAA in and out); true on OK. Tests replace it.
    static std::function<bool(HWND owner, uint32_t initial, uint32_t& chosen)> chooseHighlightColor;

    void buildBasic(Nimb::Node* tab);
    void buildRecord(Nimb::Node* tab);
    void buildOutput(Nimb::Node* tab);
    void buildRecognition(Nimb::Node* tab);
    void buildOcr(Nimb::Node* tab);
    void buildTranslate(Nimb::Node* tab);
    void buildOther(Nimb::Node* tab);

    void showTab(int tab);
    void rebuildTab(int tab);
    void deferRebuildTab(int tab);
    static bool isTabAtDefaults(int tab);
    void refreshRestoreButton();
    void restoreDefaults();

    // ---- cursor-effect preview
    void updateHighlightDisc(POINT p, bool show);
    void paintPreview();
    void pickHighlightColor();
    void refreshSwatchColors();
    void refreshSwatchVisibility();
    void restoreCursor();
    void stopPreviewTimerIfIdle();

    // ---- other tab
    void showTrailDepthDialog(std::function<void(int)> onValue, std::function<void()> onCancel);

    Nimb::WinBase* owner;
    Nimb::Node* tabs[kTabCount] = {};
    SettingUi::SegmentedPillsRef pills;
    Nimb::Button* restoreButton = nullptr;
    int currentTab = 0;
    bool builtinAdministrator = false;

    // Controls the tests and the handlers reach.
    Nimb::Button* runAsAdminSwitch = nullptr;
    Nimb::Button* saveFormatSelect = nullptr;
    Nimb::Button* finishActionSelect = nullptr;
    Nimb::Button* pinAutoFitSwitch = nullptr;
    Nimb::Button* encoderSelect = nullptr;
    Nimb::Button* trailSelect = nullptr;
    Nimb::Button* clickSelect = nullptr;
    Nimb::Button* retentionSelect = nullptr;
    Nimb::Button* disableHistorySwitch = nullptr;
    std::vector<Nimb::TextBox*> outputBoxes;  // in table order: three templates, then three folders
    Nimb::Button* engineSelect = nullptr;
    Nimb::Button* tierSelect = nullptr;
    Nimb::Button* providerSelect = nullptr;
    Nimb::Button* featureTipsSwitch = nullptr;
    Nimb::Button* hoverPreviewSwitch = nullptr;
    Nimb::Button* encryptSwitch = nullptr;
    Nimb::Button* guideLinesSwitch = nullptr;
    Nimb::Button* clipRetentionSelect = nullptr;
    Nimb::Button* alignSelect = nullptr;
    Nimb::Button* trailDepthSelect = nullptr;
    // The capture-trail row as last built: its list values and texts, the caption and position shown.
    std::vector<int> trailDepthValues;
    std::vector<std::wstring> trailDepthTexts;
    std::wstring trailDepthCaption;
    int trailDepthIndex = -1;

    // ---- preview state
    Nimb::Node* trailRow = nullptr;
    Nimb::Node* clickRow = nullptr;
    Nimb::Button* trailSwatch = nullptr;
    Nimb::Button* clickSwatch = nullptr;
    Nimb::Canvas* previewCanvas = nullptr;
    std::shared_ptr<Nimb::Visual> discVisual;
    std::shared_ptr<Nimb::EllipseGeometry> discGeometry;
    std::shared_ptr<Nimb::SpriteShape> discShape;
    std::shared_ptr<Nimb::ColorBrush> discBrush;
    uint32_t discColor = 0;
    bool discColorSet = false;
    TimedTrail trail{{}, 4.0f, 600};
    bool trailActive = false;
    POINT lastTrailPoint{-1, -1};
    bool timerRunning = false;
    bool cursorHidden = false;
    bool cursorBitmapValid = false;
    ID2D1Bitmap* cursorBitmap = nullptr;
    int cursorWidth = 0, cursorHeight = 0;
    POINT cursorHotspot{};
    ID2D1SolidColorBrush* previewBrush = nullptr;
    uint32_t previewBrushColor = 0;
    std::vector<PreviewClick> clicks;
    // Drawn in the last paintPreview: ripples and whether a zoomed cursor was drawn.
    int ripplesDrawn = 0;
    bool zoomDrawn = false;

private:
    void build();
    void buildTab(int tab);
    void stopPreview(bool hideDisc);
    void resetTrail();
    void onMouseMove(POINT p);
    void onMouseDown(POINT p, bool right);
    void onTimer(unsigned id);
    void startPreviewTimer();
    bool captureCursorBitmap();
    void releaseCursorBitmap();
    void setTrailDepthShown(int n);
    void chooseTrailDepth(int position);
    void clickEncryptSwitch();
    void clickRunAsAdmin();
    Nimb::Button* effectRow(Nimb::Node* parent, bool trailRowKind);

    Rt::EventToken moveToken_{}, downToken_{}, timerToken_{};
    bool subscribed_ = false;
};

// The two-cell lines of the recognition and other tabs.
Nimb::Node* pairRow(Nimb::Node* parent);
Nimb::Node* halfCell(Nimb::Node* row, bool right);
// The look of a colour swatch: its colour, and a 1-pixel border when the colour is nearly white.
void applySwatchColor(Nimb::Button* swatch, uint32_t color);
