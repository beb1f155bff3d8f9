/*
 * Checks the PDF writer at two levels: the exact bytes it puts out, and what independent PDF tools
 * make of the result. The byte tests build pages from generated patterns, write them to a
 * temporary folder, read the file back and compare objects, lengths and cross-reference offsets.
 * The tool tests run host programs on the written file and compare a rendered page with its source
 * pixels. Throughout, a page measures 0.75 points per pixel, so 800 x 600 pixels become 600 x 450
 * points.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "Core/ImageFile.h"
#include "DocTestSupport.h"
#include "HostTools.h"
#include "Support/ProcessTestSupport.h"
#include "ImageEdit/PdfWriter.h"

namespace {

using DocTest::count;
using HostTools::shellPath;

// A failed write is recorded but does not stop the test. Calls that share a folder and a name
// write to the same path.
std::string writePdf(const DocPageList& list, const TestUtil::TempDir& dir, const wchar_t* name = L"doc.pdf") {
    const std::wstring path = dir.file(name);
    EXPECT_TRUE(list.writePdf(path));
    return TestUtil::readFileBytes(path);
}

// The entries of the cross-reference table that the startxref line points at, in object order from object 1.
std::vector<uint64_t> xrefOffsets(const std::string& pdf, size_t& declared) {
    // An empty result stands for any malformed part of the table, so callers must check the number
    // of entries.
    std::vector<uint64_t> out;
    std::smatch m;
    if (!std::regex_search(pdf, m, std::regex("startxref\n(\\d+)\n%%EOF\n$"))) return out;
    const size_t xref = std::stoull(m[1]);
    if (pdf.compare(xref, 5, "xref\n") != 0) return out;
    size_t at = xref + 5;
    size_t lineEnd = pdf.find('\n', at);
    // The line reads "0 6" for a table of six entries. Skipping two characters leaves the count,
    // which includes the free entry 0.
    declared = std::stoull(pdf.substr(at + 2, lineEnd - at - 2));
    at = lineEnd + 1;
    if (pdf.compare(at, 20, "0000000000 65535 f \n") != 0) return out;
    // Entries are exactly 20 bytes long: ten digits of offset, then ten fixed characters. One
    // entry that deviates discards the whole list instead of returning a part of it.
    for (at += 20; pdf.compare(at, 7, "trailer") != 0; at += 20) {
        const std::string entry = pdf.substr(at, 20);
        if (entry.size() != 20 || entry.compare(10, 10, " 00000 n \n") != 0) return {};
        out.push_back(std::stoull(entry.substr(0, 10)));
    }
    return out;
}

// The objects argument leaves out the free entry 0, hence the one more in the declared count.
void expectOffsetsAtObjectHeaders(const std::string& pdf, size_t objects) {
    size_t declared = 0;
    const auto offsets = xrefOffsets(pdf, declared);
    EXPECT_EQ(declared, objects + 1);
    ASSERT_EQ(offsets.size(), objects);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const std::string header = std::to_string(i + 1) + " 0 obj\n";
        EXPECT_EQ(pdf.compare(offsets[i], header.size(), header), 0) << "object " << i + 1;
        if (offsets[i] > 0) {
            // The line feed before the header proves that the offset is the start of the number.
            // An offset one byte late into "11 0 obj" would otherwise pass for object 1.
            EXPECT_EQ(pdf[offsets[i] - 1], '\n') << "object " << i + 1;
        }
    }
}

TEST(PdfWriter, PointSizes) {
    struct Case {
        double value;
        const char* text;
    };
    // At most two decimals are kept, rounded, and trailing zeros are dropped: 0.005 gives 0.01 and
    // 751.5 stays 751.5. The last value is 2147483647 pixels times 0.75 and must not turn into
    // exponent notation.
    const Case cases[] = {{750, "750"},   {750.75, "750.75"}, {751.5, "751.5"}, {249.75, "249.75"},
                          {1.5, "1.5"},   {0.75, "0.75"},     {0, "0"},         {100, "100"},
                          {600, "600"},   {1440.0, "1440"},   {0.005, "0.01"},  {1610612735.25, "1610612735.25"}};
    // German uses a comma as its decimal separator, which PDF does not accept, so the number must
    // not depend on the C locale.
    for (const char* locale : {"C", "German"}) {
        std::setlocale(LC_ALL, locale);
        for (const Case& c : cases) EXPECT_EQ(pdfNumber(c.value), c.text) << c.value << " in " << locale;
    }
    // The locale belongs to the whole process and would otherwise leak into later tests.
    std::setlocale(LC_ALL, "C");
}

TEST(PdfWriter, OnePageByteLayout) {
    TestUtil::TempDir dir;
    DocPageList list = DocTest::patternPages({{800, 600}});
    const std::vector<uint8_t>& jpeg = list.pages()[0].jpeg;
    const std::string pdf = writePdf(list, dir);
    // The content stream's length of 31 counts its line feeds: 2 for q, 19 for the matrix line, 8
    // for the draw line and 2 for Q.
    const std::string head =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 450] /Resources << /XObject << /Im0 5 0 R >> >> "
        "/Contents 4 0 R >>\nendobj\n"
        "4 0 obj\n<< /Length 31 >>\nstream\nq\n600 0 0 450 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 800 /Height 600 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length " +
        std::to_string(jpeg.size()) + " >>\nstream\n";
    ASSERT_EQ(pdf.substr(0, head.size()), head);
    // The JPEG bytes unchanged, then a line feed before endstream.
    EXPECT_EQ(pdf.substr(head.size(), jpeg.size()), DocTest::text(jpeg));
    // Worked out from the expected parts and not read from the file, so that the startxref value
    // is tested independently.
    const size_t xref = head.size() + jpeg.size() + std::string("\nendstream\nendobj\n").size();
    EXPECT_EQ(pdf.substr(head.size() + jpeg.size(), xref - head.size() - jpeg.size()), "\nendstream\nendobj\n");
    const std::string tail = pdf.substr(xref);
    // The 33 bytes are 9 for the two heading lines, 20 for entry 0 and the first 4 digits of
    // object 1's offset. The table's five other entries end at 29 + 100 = 129, where the trailer
    // starts.
    EXPECT_EQ(tail.substr(0, 33), "xref\n0 6\n0000000000 65535 f \n0000");
    const std::string trailer = "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    ASSERT_EQ(tail.size(), 29 + 5 * 20 + trailer.size());
    EXPECT_EQ(tail.substr(129), trailer);
    expectOffsetsAtObjectHeaders(pdf, 5);
}

TEST(PdfWriter, PagesKidsAndMediaBoxes) {
    TestUtil::TempDir dir;
    const std::string two = writePdf(DocTest::patternPages({{800, 600}, {333, 101}}), dir);
    // Each page takes three objects in the order page, contents, image. The second page is
    // therefore object 6, with contents 7 and image 8, and two pages need 2 + 6 = 8 objects.
    EXPECT_EQ(count(two, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>\n"), 1u);
    EXPECT_EQ(count(two, "/MediaBox [0 0 600 450] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>"), 1u);
    EXPECT_EQ(count(two, "/MediaBox [0 0 249.75 75.75] /Resources << /XObject << /Im0 8 0 R >> >> /Contents 7 0 R"),
              1u);
    EXPECT_EQ(count(two, "stream\nq\n249.75 0 0 75.75 0 0 cm\n/Im0 Do\nQ\nendstream"), 1u);
    // The matrix line has "249.75" and "75.75" in place of two three-digit numbers, 5 characters
    // more, so the length grows from 31 to 36.
    EXPECT_EQ(count(two, "<< /Length 36 >>"), 1u);
    EXPECT_EQ(count(two, "/Width 333 /Height 101 "), 1u);
    EXPECT_EQ(count(two, "<< /Size 9 /Root 1 0 R >>"), 1u);
    EXPECT_EQ(count(two, "xref\n0 9\n"), 1u);
    expectOffsetsAtObjectHeaders(two, 8);

    const std::string tiny = writePdf(DocTest::patternPages({{2, 2}}), dir, L"tiny.pdf");
    EXPECT_EQ(count(tiny, "/MediaBox [0 0 1.5 1.5]"), 1u);
}

TEST(PdfWriter, EmptyListOrUnwritableFileFails) {
    TestUtil::TempDir dir;
    const std::wstring path = dir.file(L"empty.pdf");
    EXPECT_FALSE(DocPageList().writePdf(path));
    EXPECT_FALSE(DocTest::exists(path));
    const DocPageList list = DocTest::patternPages({{40, 30}});
    EXPECT_FALSE(list.writePdf(dir.file(L"missing\\folder.pdf")));
    // The file opens, the writes fail: a full disk.
    const std::wstring full = dir.file(L"full.pdf");
    ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(full));
    EXPECT_FALSE(list.writePdf(full));
    // A write that fails midway must not leave a partial document behind.
    EXPECT_FALSE(DocTest::exists(full));
}

class PdfTools : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!HostTools::available()) GTEST_SKIP() << "needs Wine's host programs";
    }
    TestUtil::TempDir dir;
};

TEST_F(PdfTools, OnePageIsValidAndRendersTheSource) {
    const std::wstring pdf = dir.file(L"one.pdf"), png = dir.file(L"source.png");
    ASSERT_TRUE(DocTest::patternPages({{800, 600}}).writePdf(pdf));
    auto check = HostTools::run("qpdf --check " + shellPath(pdf));
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

    auto info = HostTools::run("pdfinfo " + shellPath(pdf));
    ASSERT_EQ(info.code, 0) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("\nPages: +1\n"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("\nPage size: +600 x 450 pts\n"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("\nPDF version: +1\\.4\n"))) << info.output;

    // The first two lines of the listing are its headings. Without them, one line is left for each
    // image.
    auto images = HostTools::run("pdfimages -list " + shellPath(pdf) + " | tail -n +3");
    ASSERT_EQ(images.code, 0) << images.output;
    EXPECT_EQ(count(images.output, "\n"), 1u) << images.output;
    // The columns are page, image number, type, width, height, colour, components, bits and
    // encoding. The encoding jpeg shows that the picture is stored as JPEG data.
    EXPECT_TRUE(std::regex_search(images.output, std::regex("^ +1 +0 image +800 +600 +rgb +3 +8 +jpeg ")))
        << images.output;

    // The page rendered at 96 dots per inch against the source pixels: the normalised root mean square error.
    const auto source = DocTest::pattern(800, 600);
    ASSERT_TRUE(saveImageFile(png, 800, 600, source.data(), 0));
    const std::string rendered = HostTools::hostPath(dir.path()) + "/page";
    // At 96 dots per inch, 600 points give 600 / 72 * 96 = 800 pixels, so both pictures have the
    // same size. The compare program reports on the error stream, in a form like "1310.7 (0.02)",
    // and sed keeps only the normalised number in brackets.
    auto render = HostTools::run("pdftoppm -r 96 -png -singlefile " + shellPath(pdf) + " '" + rendered +
                                 "' && identify -format '%wx%h\n' '" + rendered + ".png' && compare -metric RMSE '" +
                                 rendered + ".png' " + shellPath(png) + " null: 2>&1 | sed 's/.*(//; s/)//'");
    ASSERT_EQ(render.code, 0) << render.output;
    std::istringstream lines(render.output);
    std::string size;
    // Starts above the limit, so output without a second value fails the test.
    double error = 1;
    lines >> size >> error;
    EXPECT_EQ(size, "800x600") << render.output;
    // The tolerance leaves room for JPEG loss and for the renderer's own differences.
    EXPECT_LT(error, 0.04) << render.output;
}

TEST_F(PdfTools, TwoPagesPassTheCheck) {
    const std::wstring pdf = dir.file(L"two.pdf");
    ASSERT_TRUE(DocTest::patternPages({{800, 600}, {333, 101}}).writePdf(pdf));
    auto check = HostTools::run("qpdf --check " + shellPath(pdf));
    EXPECT_EQ(check.code, 0) << check.output;
    // With a page range, pdfinfo prints a size line for each page, which lets the second page's
    // size be checked.
    auto info = HostTools::run("pdfinfo -f 1 -l 2 " + shellPath(pdf));
    EXPECT_TRUE(std::regex_search(info.output, std::regex("\nPages: +2\n"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +2 size: +249\\.75 x 75\\.75 pts"))) << info.output;
}

}  // namespace
