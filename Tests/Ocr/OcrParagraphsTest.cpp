// Paragraph structure of recognition results: merging, reading order, paragraphs, bullets and headings.
#include <gtest/gtest.h>

#include "LinePage.h"
#include "Ocr/OcrParagraphs.h"

namespace {

// Feeds hand-made lines to the paragraph builder and checks how they are merged, ordered, numbered
// and split into headings. This helper wraps the lines in a result and by default passes no image,
// so most tests depend on geometry and text alone. The tests for drawn bullets and headings paint
// a page first, because those decisions need the pixels. The blocks helper then reduces a result
// to its paragraph numbers.
OcrResult build(std::vector<OcrLine> lines, const std::vector<uint8_t>& image = {}, int w = 0, int h = 0) {
    return buildOcrParagraphs(resultOf(std::move(lines)), image, w, h);
}

// Keeps the order of the result, so comparing the list also checks how many lines are left after
// merging and dropping.
std::vector<int32_t> blocks(const OcrResult& r) {
    std::vector<int32_t> out;
    for (const OcrLine& l : r.lines) out.push_back(l.blockIndex);
    return out;
}

}  // namespace

TEST(OcrParagraphsTest, JoiningPiecesRejoinsBrokenWordsAndSpacesOnlyNonCjk) {
    struct Case {
        std::wstring text, piece, expected;
    };
    // A hyphen after a word disappears when the next piece goes on in lower case, but stays,
    // followed by a space, before a capital or when it stands alone. One CJK side is enough to
    // leave out the space, and an empty side adds nothing.
    for (const Case& c : {Case{L"infor-", L"mation", L"information"}, Case{L"Co-", L"Op", L"Co- Op"},
                          Case{L"Hello", L"world", L"Hello world"}, Case{L"你好", L"世界", L"你好世界"},
                          Case{L"abc", L"世界", L"abc世界"}, Case{L"", L"first", L"first"},
                          Case{L"kept", L"", L"kept"}, Case{L"-", L"x", L"- x"}}) {
        std::wstring text = c.text;
        joinParagraphText(text, c.piece);
        EXPECT_EQ(text, c.expected) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(OcrParagraphsTest, TextPredicates) {
    // Closing quotes, brackets and blanks after the full stop are skipped. A text of nothing but
    // those, as in the last of these four checks, ends no sentence.
    EXPECT_TRUE(endsSentence(L"Done.\")  "));
    EXPECT_TRUE(endsSentence(L"完了。"));
    EXPECT_FALSE(endsSentence(L"Heading"));
    EXPECT_FALSE(endsSentence(L" ) \""));
    // The numbers are width and height: 60 by 20 is three heights wide and passes, while 130
    // exceeds the limit of 6 x 20 = 120. Closing punctuation or a second word also rules a label
    // out.
    EXPECT_TRUE(isShortLabel(L" Price ", 60, 20));
    EXPECT_FALSE(isShortLabel(L"Price.", 60, 20));
    EXPECT_FALSE(isShortLabel(L"two words", 60, 20));
    EXPECT_FALSE(isShortLabel(L"Price", 130, 20));  // wider than 6 heights
    EXPECT_TRUE(startsWithBullet(L" \t\u25CF item"));
    EXPECT_FALSE(startsWithBullet(L"- item"));
    EXPECT_FALSE(startsWithBullet(L"  "));
    // Of an even count the upper middle value is taken: 1, 2, 3, 4 gives 3. An empty list gives 0,
    // not an error.
    EXPECT_EQ(upperMedian({4, 1, 3, 2}), 3);
    EXPECT_EQ(upperMedian({}), 0);
}

TEST(OcrParagraphsTest, FragmentsOnOneRowMergeWhenCloseEnough) {
    struct Case {
        std::vector<OcrLine> lines;
        std::vector<std::wstring> expected;
    };
    // The first box ends at 10 + 50 = 60, so a neighbour at 63 leaves a gap of 3 and merges, while
    // one at 66 leaves 6 and stays apart. Pieces given right to left are still joined from the
    // left, even with a row offset of 1.
    for (const Case& c : {
             Case{{textLine(L"Hello", 10, 10, 50, 20), textLine(L"world", 63, 10, 50, 20)}, {L"Hello world"}},
             Case{{textLine(L"Hello", 10, 10, 50, 20), textLine(L"world", 66, 10, 50, 20)}, {L"Hello", L"world"}},
             Case{{textLine(L"world", 63, 11, 50, 20), textLine(L"Hello", 10, 10, 50, 20)}, {L"Hello world"}},
             Case{{textLine(L"你好", 10, 10, 40, 20), textLine(L"世界", 52, 10, 40, 20)}, {L"你好世界"}},
             Case{{textLine(L"infor-", 10, 10, 60, 20), textLine(L"mation", 72, 10, 60, 20)}, {L"information"}},
         }) {
        OcrResult r = build(c.lines);
        ASSERT_EQ(r.lines.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(r.lines[i].text, c.expected[i]);
            EXPECT_EQ(r.lines[i].displayText, c.expected[i]);
        }
    }
    OcrResult merged = build({textLine(L"Hello", 10, 10, 50, 20), textLine(L"world", 63, 12, 50, 20)});
    // The merged box encloses both pieces: x runs from 10 to 63 + 50 = 113, a width of 103, and y
    // from 10 to 12 + 20 = 32, a height of 22.
    EXPECT_EQ(merged.lines[0].x, 10);
    EXPECT_EQ(merged.lines[0].w, 103);
    EXPECT_EQ(merged.lines[0].h, 22);
}

TEST(OcrParagraphsTest, OneLineComesBackUnchanged) {
    OcrResult one = resultOf({textLine(L"...", 10, 10, 30, 20)});
    // An unusual paragraph number shows whether a single line is renumbered. It is not, and its
    // text of mere dots is not dropped either.
    one.lines[0].blockIndex = 7;
    OcrResult r = buildOcrParagraphs(one, {}, 0, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].blockIndex, 7);
    EXPECT_EQ(r.text, L"...");
}

TEST(OcrParagraphsTest, ReadingOrderOfColumnsAndSkewedLines) {
    OcrResult columns = build({textLine(L"一", 20, 10, 30, 200, true), textLine(L"二", 60, 10, 30, 200, true),
                               textLine(L"三", 100, 10, 30, 200, true)});
    // Vertical columns read from right to left, so the one at x 100 comes first.
    EXPECT_EQ(columns.text, L"三\n二\n一");
    EXPECT_EQ(blocks(columns), (std::vector<int32_t>{0, 1, 2}));

    OcrResult rows = build({textLine(L"Second row", 10, 60, 200, 20), textLine(L"First row", 10, 10, 200, 20)});
    // Upright rows keep the order they were given in, even with the lower one first; the tilted
    // lines below are sorted instead.
    EXPECT_EQ(rows.text, L"Second row\nFirst row");

    // Two tilted lines given bottom first come out top first, each a paragraph of its own.
    OcrResult skewed = build({tiltedLine(L"lower", 200, 140, 200, 20, 10), tiltedLine(L"upper", 200, 100, 200, 20, 10)});
    EXPECT_EQ(skewed.text, L"upper\nlower");
    EXPECT_EQ(blocks(skewed), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(skewed.lines[0].rotated);
    // The corners must move together with their line when the order changes.
    EXPECT_NEAR(skewed.lines[0].quadY[0], tiltedLine(L"", 200, 100, 200, 20, 10).quadY[0], 0.001);
}

TEST(OcrParagraphsTest, ParagraphBreaks) {
    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        std::vector<int32_t> blocks;
        std::vector<bool> bullets;
    };
    const Case cases[] = {
        {"a wrapped paragraph",
         {textLine(L"The first line of a text that", 10, 10, 300, 20),
          textLine(L"goes on here and ends", 10, 34, 280, 20)},
         {0, 0},
         {false, false}},
        {"a gap over 1.2 line heights",
         {textLine(L"The first line of a text", 10, 10, 300, 20), textLine(L"and another one", 10, 60, 300, 20)},
         {0, 1},
         {false, false}},
        {"bullet items and an indented continuation",
         {textLine(L"\u2022 first item", 10, 10, 300, 20), textLine(L"\u2022 second item", 10, 34, 300, 20),
          textLine(L"continued here", 40, 58, 200, 20)},
         {0, 1, 1},
         {true, true, false}},
        {"a short label between text lines",
         {textLine(L"Body text line one", 10, 10, 300, 20), textLine(L"Label", 10, 34, 60, 20),
          textLine(L"body text line two", 10, 58, 300, 20)},
         {0, 1, 2},
         {false, false, false}},
        {"a short line with a full stop stays",
         {textLine(L"Body text line one", 10, 10, 300, 20), textLine(L"Label.", 10, 34, 60, 20),
          textLine(L"body text line two", 10, 58, 300, 20)},
         {0, 0, 0},
         {false, false, false}},
        {"dashes are dropped and the numbers close up",
         {textLine(L"Intro text", 10, 10, 300, 20), textLine(L"- - - . . .", 10, 60, 300, 20),
          textLine(L"Next part", 10, 110, 300, 20)},
         {0, 1},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OcrResult r = build(c.lines);
        EXPECT_EQ(blocks(r), c.blocks);
        std::vector<bool> bullets;
        for (const OcrLine& l : r.lines) bullets.push_back(l.bulletStart);
        EXPECT_EQ(bullets, c.bullets);
    }
    // Refers to the last case by its position, so a case inserted before it means changing this
    // index.
    EXPECT_EQ(build(cases[5].lines).text, L"Intro text\nNext part");
}

TEST(OcrParagraphsTest, DrawnBulletsStartListItems) {
    LinePage page(400, 100);
    // The dot covers rows 17 to 22, around the middle of the line box from 10 to 30. The dot added
    // later sits at the same height within the second line.
    page.fill(8, 17, 6, 6, 0, 0, 0);  // a dot left of the first line
    page.strokes(20, 12, 200, 16, 2, 5, 0, 0, 0);
    page.strokes(20, 36, 200, 16, 2, 5, 0, 0, 0);
    std::vector<OcrLine> lines{textLine(L"Item text here", 20, 10, 300, 20), textLine(L"more words", 20, 34, 300, 20)};
    // A dot beside the first line alone breaks nothing, as that line starts a paragraph anyway.
    // Only the dot beside the second line separates the two.
    EXPECT_EQ(blocks(build(lines, page.px, 400, 100)), (std::vector<int32_t>{0, 0}));
    page.fill(8, 41, 6, 6, 0, 0, 0);
    OcrResult r = build(lines, page.px, 400, 100);
    EXPECT_EQ(blocks(r), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(r.lines[1].bulletStart);  // only a bullet character in the text marks the start
}

TEST(OcrParagraphsTest, TallNarrowFirstLinesBecomeHeadings) {
    LinePage page(500, 200);
    page.strokes(20, 13, 160, 24, 3, 8, 0, 0, 0);  // title glyphs 24 rows high
    for (int y : {52, 84, 116}) page.strokes(20, y, 400, 12, 2, 6, 0, 0, 0);  // body glyphs 12 rows high
    // The title is 200 wide against 420 for the body, and its ink is 24 rows against 12. The
    // heading needs both the narrower box and the taller ink.
    std::vector<OcrLine> lines{textLine(L"Title", 10, 10, 200, 30), textLine(L"Body one", 10, 46, 420, 24),
                               textLine(L"Body two", 10, 78, 420, 24), textLine(L"Body three", 10, 110, 420, 24)};
    OcrResult joined = resultOf(lines);
    EXPECT_EQ(blocks(splitOcrHeadings(joined, page.px, 500, 200)), (std::vector<int32_t>{0, 1, 1, 1}));

    joined.lines[0].w = 400;  // as wide as the body: not a heading
    EXPECT_EQ(blocks(splitOcrHeadings(joined, page.px, 500, 200)), (std::vector<int32_t>{0, 0, 0, 0}));
    joined.lines[0].w = 200;
    // The body now starts as paragraph 4 and comes out as 1: numbers are closed up after the
    // split.
    joined.lines[1].blockIndex = joined.lines[2].blockIndex = joined.lines[3].blockIndex = 4;
    EXPECT_EQ(blocks(splitOcrHeadings(joined, page.px, 500, 200)), (std::vector<int32_t>{0, 1, 1, 1}));
    // Without pixels there is no ink height to compare, so the paragraphs stay as they were.
    EXPECT_EQ(blocks(splitOcrHeadings(resultOf(lines), {}, 500, 200)), (std::vector<int32_t>{0, 0, 0, 0}));
}
