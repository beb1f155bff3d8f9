// The view of the OCR result window: the recognised lines typeset again over the picture, each over a patch of
// its page colour, or the reflowed text on a plain panel, or the plain text in one box.
#include <algorithm>
#include <cmath>

#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Ocr/OcrText.h"
#include "Ocr/OcrTextMeasure.h"
#include "Ocr/OcrTextRules.h"
#include "Ocr/OcrViewSizing.h"
#include "Ocr/ReflowStyle.h"
#include "Ocr/ToolOcr.h"

using namespace Nimb;

namespace {

// RGBA values with the alpha in the lowest byte, the same packing as backgroundColor and
// textColor. layoutReflowed picks one of the two as the text colour for its black or white panel.
constexpr uint32_t kOnDarkPanel = 0xE6EDF3FF, kOnLightPanel = 0x1F2328FF;

// Display text wins whenever it is set; the recognised text stands in for it. The result refers to
// a string inside the line, so the line has to outlive it.
const std::wstring& shownText(const OcrLine& line) { return line.displayText.empty() ? line.text : line.displayText; }

uint32_t inkFor(const BorderColor& page) { return page.dark() ? kInkOnDark : kInkOnLight; }

}  // namespace

// Takes the nodes of the last build out of root and empties the three lists that point at them, so
// that no list keeps a node that has left the tree. The scroll state is reset with them, and the
// next build starts unscrolled.
void ToolOcr::clearView() {
    for (auto* list : {&textNodes, &patches, &lineFrames}) {
        for (Node* n : *list) root->removeChild(n);
        list->clear();
    }
    scrollNodes.clear();
    scrollBaseTops.clear();
    scrollOffset = scrollMax = 0;
}

// Builds the whole view from result: clear the old nodes, work out bold, size, colour and
// alignment for the lines, run one of the layouts, then reset the selection and restore the
// stacking order. The layouts append to textNodes, and whether that list is empty decides if the
// next fallback runs.
void ToolOcr::rebuildView() {
    if (!root) return;
    ++generation;
    buildScale = scale;
    clearView();
    // A failed result shows its message and builds no text. The buttons are raised after the
    // status panel so that it does not cover them.
    if (!result.ok) {
        showStatus(result.error.empty() ? tr(L"ocr.fail") : result.error, true);
        root->raiseChild(statusPanel);
        if (compareButton) root->raiseChild(compareButton);
        if (copyButton) root->raiseChild(copyButton);
        requestLayout();
        return;
    }
    // Read again on each rebuild, so a changed setting shows at the next one. Without a settings
    // object the lines are laid out in place.
    reflowMode = Setting::instance && Setting::instance->getOcrResultMode() == 1;
    const int W = imageWidth, H = imageHeight;
    // Has to run before layoutLines, which reads the bold flag of the lines to measure and create
    // their text.
    markBoldLines(image, W, H, result.lines, scale);
    const float sx = scaleX(), sy = scaleY();
    const std::vector<OcrLine>& lines = result.lines;
    LineSizes sizes = chooseLineSizes(image, W, H, lines, sx, sy, scale);

    // One entry per line, in the order of result.lines, because the layouts index it by line
    // number. 0 means that no colour was found, and the layout falls back to its own ink.
    std::vector<uint32_t> colours;
    std::vector<std::vector<ColorRun>> runs(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        uint32_t c = lineTextColor(image, W, H, lines[i]);
        lineColorRuns(image, W, H, lines[i], c ? c : textColor, runs[i]);
        // A run's start and end are fractions of the line. One that covers 55% or more gives its
        // colour to the whole line: a run from 0.2 to 0.8 covers 0.6, so the line takes its colour
        // and the runs are dropped. The break has to follow the clear, since the loop walks the
        // list that was just emptied.
        for (const ColorRun& run : runs[i])
            if (run.end - run.start >= 0.55f) {
                c = run.colour;
                runs[i].clear();
                break;
            }
        colours.push_back(c);
    }
    LineAlignment alignment = detectAlignment(lines, sx);

    // Recognised lines are placed one by one over the picture, while a translation is laid out by
    // paragraph. In reflow mode neither runs and layoutReflowed does the work below.
    if (!translated && !reflowMode) layoutLines(sizes.size, colours, runs, alignment.align);
    else if (translated && !reflowMode && !lines.empty())
        layoutTranslatedParagraphs(sizes.size, sizes.keptSize, colours, alignment.align, alignment.leftQuartile);

    // The text for the two layouts that do not need line boxes. In reflow mode an empty
    // result.text is rebuilt from the lines, skipping those without text.
    std::wstring joined = result.text;
    if (reflowMode && joined.empty())
        for (const OcrLine& line : lines)
            if (!shownText(line).empty()) joined += (joined.empty() ? L"" : L"\n") + shownText(line);
    // Reflow also serves as the second choice when the layout in place produced no text node. If
    // it adds none either, the next line puts the joined text in a single box.
    if (!joined.empty() && (reflowMode || textNodes.empty())) layoutReflowed(colours, alignment.align);
    if (textNodes.empty() && !joined.empty()) layoutFallback(joined);

    // The selection is kept as indexes into textNodes, which now holds other nodes, so an old
    // index would point at the wrong text.
    dragging = rectDrag = false;
    anchorNode = focusNode = -1;
    anchorChar = focusChar = 0;
    // Patches and texts were added line by line, so the patch of a later line can lie over the
    // text of an earlier one. Raising the texts puts them above all patches. Nodes with another
    // parent are not root's to raise.
    for (Node* n : textNodes)
        if (n->parent == root.get()) root->raiseChild(n);
    if (revealPending && !textNodes.empty()) startReveal();
    // clearView removed the frames, so while a translation is still awaited they are made anew
    // from the pending lines.
    if (awaitingTranslation && lineFrames.empty() && !pendingLines.empty()) {
        showLineFrames(pendingLines);
        animateReveal(true);
    }
    // The order of these raises is the stacking order: canvas above the text, scan bar above the
    // canvas, and the buttons last so that they stay on top.
    if (canvas) root->raiseChild(canvas);
    if (scanning && scanBar) root->raiseChild(scanBar);
    if (lines.empty() && !statusText.empty()) showStatus(statusText, statusIsError);
    else if (!lines.empty()) hideStatus();
    if (compareButton) root->raiseChild(compareButton);
    if (copyButton) root->raiseChild(copyButton);
    requestLayout();
}

// ---- in-place overlay of the lines

void ToolOcr::layoutLines(const std::vector<float>& sizes, const std::vector<uint32_t>& colours,
                          const std::vector<std::vector<ColorRun>>& runs, const std::vector<int32_t>& align) {
    // sx and sy turn picture pixels into window pixels, and s is window pixels per layout unit.
    // Boxes below are computed in window pixels, font sizes in layout units.
    const float sx = scaleX(), sy = scaleY(), s = scale;
    for (size_t i = 0; i < result.lines.size(); ++i) {
        const OcrLine& line = result.lines[i];
        QuadGeometry g = quadGeometry(line, sx, sy);
        bool rotatedBox = g.valid;
        uint32_t page = backgroundColor, ink = textColor;
        // The colour around the line's box becomes the patch colour, with an ink that contrasts
        // with it. When no border colour can be taken, the window's own background and text
        // colours remain.
        if (auto border = borderMedianColor(image, imageWidth, imageHeight, line.x, line.y, line.w, line.h)) {
            page = border->rgba();
            ink = inkFor(*border);
        }
        // A colour found in the line itself takes precedence over the contrast ink.
        if (colours[i]) ink = colours[i];
        addLinePatch(line, page);

        std::wstring text = shownText(line);
        // Whatever bullet was recognised is replaced by one uniform sign, so the text can differ
        // in length from the recognised line.
        if (line.bulletStart && !text.empty()) text = L"\u2022  " + stripLeadingBullet(text);
        float boxW = rotatedBox ? g.width : std::max(1.0f, sx * line.w);
        float boxH = rotatedBox ? g.height : std::max(1.0f, sy * line.h);
        // The padding follows the shorter side: a box of 200 by 20 gets 2.3 on each side, which
        // leaves 195.4 by 15.4 for the text. The lower bound of 1 keeps the divisions below
        // meaningful for tiny boxes.
        float pad = 0.115f * std::min(boxW, boxH);
        float innerW = std::max(1.0f, boxW - 2 * pad), innerH = std::max(1.0f, boxH - 2 * pad);
        // The chosen line size applies to horizontal lines that have one; vertical lines and lines
        // with size 0 use their box height.
        float est = line.vertical ? std::max(1.0f, sy * line.h) : sizes[i] > 0 ? sizes[i] : std::max(1.0f, sy * line.h);

        OcrText* node = makeOcrText(this, innerW, (line.vertical || rotatedBox) ? innerH : est, sx * line.x + pad,
                                    sy * line.y + pad, sx * line.x / s, sy * line.y / s, ink, line.bold);
        if (rotatedBox) {
            node->rotated = true;
            node->angleDegrees = g.angleDegrees;
            node->centreX = g.centreX;
            node->centreY = g.centreY;
        }
        node->align = align[i];
        // The limits are 7 and 300 window pixels, expressed in layout units: at a scale of 2 the
        // font stays between 3.5 and 150.
        const float minFont = 7 / s, maxFont = 300 / s;
        if (!line.vertical || text.empty()) {
            float li, ti, wi, hi;
            float font;
            // The ink is measured once at size 10 and scaled in proportion, taking the tighter of
            // width and height. With 195.4 by 15.4 of room and ink of 100 by 8, the factors are
            // 1.954 and 1.925, so the font becomes 19.25.
            if (measureInkBounds(text, 10, s, line.bold, li, ti, wi, hi)) {
                float f = std::min(innerW / wi, innerH / hi);
                font = std::clamp(10 * f, minFont, maxFont);
                float q = font / 10;
                node->boxWidth = innerW;
                node->boxHeight = innerH;
                // li and ti are the gaps between the text's origin and its ink at size 10.
                // Subtracting them, scaled, puts the ink itself at the padded corner instead of
                // the empty margin around it.
                node->boxX = sx * line.x + pad - q * li;
                node->boxY = sy * line.y + pad - q * ti;
                node->targetHeight = q * hi;
                node->fillRatio = 1;
            } else {
                // Without ink bounds the font is first derived from the height, then replaced by
                // the size that fills the width if the plain text width can be measured.
                // targetHeight uses the same 0.89 factor, so the two stay in step after the clamp.
                float h = rotatedBox ? innerH : est;
                font = h * 0.98f / (s * 0.89f);
                float wm = 0, hm = 0;
                if (measureTextSize(text, 10, s, line.bold, wm, hm) && wm > 0) font = 10 * innerW / wm;
                font = std::clamp(font, minFont, maxFont);
                node->targetHeight = font * s * 0.89f;
                node->fillRatio = 0.98f;
            }
            node->setFontSize(font);
            node->setText(text);
        } else {
            // Vertical text is set one character per row by putting a line break before each
            // character but the first. Existing breaks are dropped, and k counts the rows.
            std::wstring shown;
            size_t k = 0;
            for (size_t c = 0; c < text.size(); ++c) {
                if (text[c] == L'\r' || text[c] == L'\n') continue;
                if (k++) shown += L'\n';
                shown += text[c];
                if (IS_HIGH_SURROGATE(text[c]) && c + 1 < text.size() && IS_LOW_SURROGATE(text[c + 1]))
                    shown += text[++c];  // a pair is one character
            }
            // The tighter of 0.7 of the box width and the height per row decides. A box 30 wide
            // and 200 high with 5 rows gives min(21, 40) = 21, so at scale 1 the font is about
            // 21.9. The lower bound of 1 on k avoids dividing by zero when the text holds nothing
            // but line breaks.
            float font = std::clamp(std::min(0.7f * boxW, est / float(std::max<size_t>(k, 1))) / (s * 0.96f), minFont,
                                    maxFont);
            node->targetHeight = s * font * float(k) * 0.96f;
            node->fillRatio = 0.98f;
            node->align = 1;
            node->setAlignCenter(true);
            node->vertical = true;
            // Keeps the text as it was before a break was put after each character.
            node->unbrokenText = text;
            node->setFontSize(font);
            node->setText(shown);
        }
        // Coloured words: every run in its own colour.
        int n = int(text.size());
        // Fractions become character offsets: in a text of 20 characters a run from 0.25 to 0.5
        // colours 5 up to 10. The end is clamped to no less than the start, so a range cannot turn
        // negative.
        for (const ColorRun& run : runs[i]) {
            int a = std::clamp(int(std::lround(n * run.start)), 0, n);
            int b = std::clamp(int(std::lround(n * run.end)), a, n);
            node->addRangeColor(a, b, Color::fromRgba(run.colour));
        }
        textNodes.push_back(node);
    }
}

// ---- reflowed text and the fallback box

void ToolOcr::layoutReflowed(const std::vector<uint32_t>& colours, const std::vector<int32_t>& align) {
    // The panel becomes pure black or white, whichever is nearer to the page: a luma of 128 or
    // less counts as dark. backgroundColor is overwritten, and since black stays dark and white
    // stays light, a further rebuild makes the same choice.
    if (reflowMode) {
        int r = int(backgroundColor >> 24), g = int(backgroundColor >> 16 & 0xFF), b = int(backgroundColor >> 8 & 0xFF);
        bool dark = luma(r, g, b) <= 128;
        backgroundColor = dark ? 0x000000FF : 0xFFFFFFFF;
        textColor = dark ? kOnDarkPanel : kOnLightPanel;
        auto* panel = root->add<Node>();
        panel->setPositionType(Flex::Absolute);
        panel->setPosition(Flex::EdgeLeft, 0);
        panel->setPosition(Flex::EdgeTop, 0);
        panel->setSize(width / scale, height / scale);
        panel->setBackground(Color::fromRgba(backgroundColor));
        // Kept among the patches so that clearView removes the panel with them.
        patches.push_back(panel);
    }
    const std::vector<OcrLine>& lines = result.lines;
    const float sy = scaleY(), s = scale;
    // One height for each line, including lines without text, so that the indexes match those of
    // lines and of the style's per-line lists.
    std::vector<float> inkH;
    for (const OcrLine& line : lines)
        inkH.push_back(inkRowExtent(image, imageWidth, imageHeight, line.x, line.y, line.w, line.h) * sy);
    ReflowStyle style = chooseReflowStyle(lines, inkH, align, s);
    // Swaps a leading bullet for the one chosen for the whole text. Text without a bullet, or a
    // style without one, passes through unchanged.
    auto withBullet = [&](const std::wstring& text) {
        return leadingBullet(text) && style.bullet ? std::wstring(1, style.bullet) + L"  " + stripLeadingBullet(text)
                                                   : text;
    };
    std::wstring whole;
    for (const OcrLine& line : lines) {
        if (!whole.empty()) whole += L'\n';
        whole += withBullet(shownText(line));
    }
    // Returning here leaves textNodes empty, which makes rebuildView go on to layoutFallback.
    if (whole.empty()) return;

    const float margin = 14 * s, boxWidth = std::max(80.0f, width - 2 * margin);
    // All boxes share the line spacing of the base size, even where their own font size differs.
    const float lineSpacing = 1.15f * style.baseSize, fontPx = style.baseSize * s;
    float y = margin;
    bool first = true;
    int32_t previousBlock = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const OcrLine& line = lines[i];
        std::wstring text = line.displayText;
        if (text.empty()) {
            // In a translation a line without display text is left out, so that the source
            // language does not show up between translated lines.
            if (translated) continue;
            text = line.text;
        }
        if (text.empty()) continue;
        // Lines of one block sit a tenth of the base font apart, a new block a full font size.
        // With base size 16 at scale 1.5 that is 2.4 and 24 pixels.
        if (!first) y += line.blockIndex == previousBlock ? 0.1f * fontPx : fontPx;
        first = false;
        previousBlock = line.blockIndex;
        text = withBullet(text);
        float size = style.lineSize[i];
        bool bold = style.lineBold[i];
        // Size and width go in as layout units and the height comes back in window pixels, so it
        // is divided by s for the box but added to y as it is.
        float h = measureTextHeight(text, size, boxWidth / s, s, bold);
        // When the height cannot be measured, room for about one row is assumed, so the next line
        // still moves down.
        if (h <= 0) h = size * s * 1.6f;
        auto* box = root->add<TextBox>();
        styleOcrTextBox(box);
        box->setPositionType(Flex::Absolute);
        box->setPosition(Flex::EdgeLeft, margin / s);
        box->setPosition(Flex::EdgeTop, y / s);
        box->setSize(boxWidth / s, (h + 4 * s) / s);
        box->setFontSize(size);
        box->setBold(bold);
        box->scrollbarEnabled = false;
        box->setLineSpacing(lineSpacing);
        if (style.align == 1) box->setAlignCenter(true);
        else if (style.align == 2) box->setAlignRight();
        box->setBackground(Color{});
        box->setTextColor(Color::fromRgba(colours[i] ? colours[i] : textColor));
        box->setText(text);
        box->setReadOnly(true);
        textNodes.push_back(box);
        y += h + 2 * s;
    }
}

// The last resort, one box over the window that does not depend on line positions. It leaves 40
// units free at the top and 8 on the other sides, and shrinks no further than 80 by 40.
void ToolOcr::layoutFallback(const std::wstring& joined) {
    auto* box = root->add<TextBox>();
    styleOcrTextBox(box);
    box->setPositionType(Flex::Absolute);
    box->setPosition(Flex::EdgeLeft, 8);
    box->setPosition(Flex::EdgeTop, 40);
    box->setSize(std::max(80.0f, width / scale - 16), std::max(40.0f, height / scale - 48));
    box->setBackground(Color::fromRgba(backgroundColor));
    box->setTextColor(Color::fromRgba(textColor));
    box->setText(joined);
    box->setReadOnly(true);
    textNodes.push_back(box);
}

// ---- patches

void ToolOcr::addPatchRect(float l, float t, float r, float b, uint32_t colour) {
    // The corners arrive in window pixels and are divided by scale for the layout. A side shorter
    // than one pixel, or reversed, is widened to one.
    auto* patch = root->add<Node>();
    patch->setPositionType(Flex::Absolute);
    patch->setPosition(Flex::EdgeLeft, l / scale);
    patch->setPosition(Flex::EdgeTop, t / scale);
    patch->setSize(std::max(r - l, 1.0f) / scale, std::max(b - t, 1.0f) / scale);
    patch->setCornerRadius(2);
    patch->setBackground(Color::fromRgba(colour));
    patches.push_back(patch);
}

// The patch is laid out upright around its centre and then turned about that centre, so cx and cy
// stay put at any angle.
void ToolOcr::addRotatedPatch(float cx, float cy, float w, float h, float angle, uint32_t colour) {
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
    auto* patch = root->add<Node>();
    patch->setPositionType(Flex::Absolute);
    patch->setPosition(Flex::EdgeLeft, (cx - w / 2) / scale);
    patch->setPosition(Flex::EdgeTop, (cy - h / 2) / scale);
    patch->setSize(w / scale, h / scale);
    patch->setCornerRadius(2);
    patch->setBackground(Color::fromRgba(colour));
    // The turning point is relative to the patch and in window pixels, unlike the layout values
    // above, which are divided by scale.
    patch->visual->setCenterPoint(Vec3{w / 2, h / 2, 0});
    patch->visual->setRotationAngleInDegrees(angle);
    patches.push_back(patch);
}

// Longer than the line at both ends but slightly lower than it: a height of 30 gives a padding of
// 2.4, so the patch is 4.8 longer and 26.4 high.
void ToolOcr::addPaddedRotatedPatch(float cx, float cy, float w, float h, float angle, uint32_t colour) {
    float pad = std::clamp(0.08f * h, 2.0f, 4.0f);
    addRotatedPatch(cx, cy, w + 2 * pad, 0.88f * h, angle, colour);
}

void ToolOcr::addLinePatch(const OcrLine& line, uint32_t colour) {
    const float sx = scaleX(), sy = scaleY();
    QuadGeometry q = quadGeometry(line, sx, sy);
    if (q.valid) return addPaddedRotatedPatch(q.centreX, q.centreY, q.width, q.height, q.angleDegrees, colour);
    float h = std::max(sy * line.h, 1.0f), w = std::max(sx * line.w, 1.0f);
    float pad = std::clamp(0.08f * std::min(h, w), 2.0f, 4.0f);
    addPatchRect(sx * line.x - pad, sy * line.y - pad, sx * line.x + w + pad, sy * line.y + h + pad, colour);
}
