/*
 * Checks that a list of JPEG pages is written as a PPTX package whose slides show the pages at the
 * right place and size. The geometry and checksum functions are tested directly with fixed
 * numbers. For the package tests a fixture writes a two-page deck to a temporary folder and reads
 * it back with minizip, a reader independent of the writer, so that each test inspects the same
 * entries. Two tests also hand the result to host programs, xmllint and LibreOffice, and skip that
 * step where these are not available. The last tests cover page sizes beyond the format's limits,
 * failed writes and the limits of a ZIP without ZIP64.
 */
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/iowin32.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <regex>

#include "Core/ImageFile.h"
#include "DocTestSupport.h"
#include "HostTools.h"
#include "Support/ProcessTestSupport.h"
#include "ImageEdit/PptxWriter.h"
#include "ImageEdit/StoredZip.h"

namespace {

using DocTest::count;
using HostTools::shellPath;

struct ZipItem {
    std::string name;
    // Stored entries have method 0, so the default must be some other value.
    int method = -1;
    std::string data;
    bool readOk = false;  // read to the end and its CRC verified
};

// The entries of an archive as minizip reads them, in archive order; empty when it cannot be opened.
std::vector<ZipItem> readZip(const std::wstring& path, unsigned long& declared) {
    // When the archive cannot be opened, declared keeps the caller's value. Otherwise it is the
    // count the end record claims, which a test can compare with the number of entries actually
    // walked.
    std::vector<ZipItem> items;
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    unzFile zip = unzOpen2_64(path.c_str(), &io);
    if (!zip) return items;
    unz_global_info global{};
    unzGetGlobalInfo(zip, &global);
    declared = global.number_entry;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        ZipItem item;
        unz_file_info info{};
        char name[512] = {};
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        item.name = name;
        item.method = static_cast<int>(info.compression_method);
        // An entry that cannot be opened is still added, with readOk false, so the list keeps its
        // length and order.
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            item.data.resize(info.uncompressed_size);
            int read = item.data.empty() ? 0 : unzReadCurrentFile(zip, item.data.data(), item.data.size());
            // minizip compares the CRC when the entry is closed, and only if all of its bytes were
            // read. Both conditions are therefore needed: the full length first, then a close
            // without error.
            item.readOk = read == static_cast<int>(item.data.size()) && unzCloseCurrentFile(zip) == UNZ_OK;
        }
        items.push_back(std::move(item));
    }
    unzClose(zip);
    return items;
}

// Returns the first entry of that name, or null. The pointer leads into the vector, so it holds
// only as long as the vector is alive and unchanged.
const ZipItem* find(const std::vector<ZipItem>& items, const std::string& name) {
    for (const ZipItem& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

// Takes the value from the first element that has the attribute. The space after the element name
// keeps longer names from matching, and [^>]* keeps the search inside one tag. A missing attribute
// gives "?", which differs from one that is present but empty. Both names become part of the
// regular expression as they are.
std::string attribute(const std::string& xml, const std::string& element, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(xml, m, std::regex("<" + element + " [^>]*\\b" + name + "=\"([^\"]*)\""))) return "?";
    return m[1];
}

// A pixel is 9525 EMU, so 1920 pixels give 18288000. INT_MAX shows that the product must be formed
// in 64 bits.
TEST(PptxWriter, EmuValuesAndSlideGeometry) {
    EXPECT_EQ(emuString(1920), "18288000");
    EXPECT_EQ(emuString(0), "0");
    EXPECT_EQ(emuString(-2), "-19050");
    EXPECT_EQ(emuString(INT_MAX), "20454781737675");

    struct Case {
        int w0, h0;  // first page: the slide size
        int w, h;    // a page on it
        int64_t slideCx, slideCy, x, y, cx, cy;
    };
    // Fitting scales a page until one side fills the slide, rounds down and halves the rest. For
    // 1080 x 1920 on 18288000 x 10287000 the height fills, the width is 10287000 x 1080 / 1920 =
    // 5786437.5, cut to 5786437, and x is (18288000 - 5786437) / 2, cut to 6250781. A first page
    // of 6000 x 100 would be 57150000 wide; scaled down to 51206400 its height becomes 853440,
    // which the slide raises to 914400, leaving 30480 above the picture.
    const Case cases[] = {
        {1920, 1080, 1920, 1080, 18288000, 10287000, 0, 0, 18288000, 10287000},
        {1920, 1080, 1080, 1920, 18288000, 10287000, 6250781, 0, 5786437, 10287000},
        {1920, 1080, 3840, 1080, 18288000, 10287000, 0, 2571750, 18288000, 5143500},
        // The slide stays within the sides the format allows; the pictures keep their aspect in it.
        {6000, 100, 6000, 100, 51206400, 914400, 0, 30480, 51206400, 853440},
        {100, 6000, 100, 6000, 914400, 51206400, 30480, 0, 853440, 51206400},
        {50, 50, 50, 50, 914400, 914400, 0, 0, 914400, 914400},
        {50, 50, 100, 50, 914400, 914400, 0, 228600, 914400, 457200},
        {6000, 3000, 6000, 3000, 51206400, 25603200, 0, 0, 51206400, 25603200},
        // Exact where a floating scale would fall one unit short: 1920 / 11 x 11 x 9525 < 18288000.
        {1920, 1080, 11, 3, 18288000, 10287000, 0, 2649682, 18288000, 4987636},
    };
    for (const Case& c : cases) {
        const SlideSize slide = slideSizeFor(c.w0, c.h0);
        EXPECT_EQ(slide.cx, c.slideCx) << c.w0 << "x" << c.h0;
        EXPECT_EQ(slide.cy, c.slideCy) << c.w0 << "x" << c.h0;
        const SlidePicture p = fitPicture(slide, c.w, c.h);
        // Compared as one vector so that a failure prints all four numbers together.
        EXPECT_EQ(std::vector<int64_t>({p.x, p.y, p.cx, p.cy}), std::vector<int64_t>({c.x, c.y, c.cx, c.cy}))
            << c.w << "x" << c.h << " on " << c.w0 << "x" << c.h0;
    }
}

TEST(PptxWriter, ChecksumIsTheZipOne) {
    // Covers empty data, the usual nine-digit check string and a long run of bytes above 0x7F,
    // where a signed char used as a table index would go wrong.
    for (std::string data : {std::string(), std::string("123456789"), std::string(70000, '\xA5')}) {
        const uint32_t expected = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), data.size());
        EXPECT_EQ(zipCrc32(data.data(), data.size()), expected) << data.size();
    }
    EXPECT_EQ(zipCrc32("123456789", 9), 0xCBF43926u);
}

// The first page is landscape and sets the slide size; the second is upright and has to be fitted
// into it with bars at the sides.
class PptxPackage : public testing::Test {
protected:
    void SetUp() override {
        jpeg1 = DocTest::jpegOf(DocTest::pattern(1920, 1080), 1920, 1080);
        jpeg2 = DocTest::jpegOf(DocTest::solid(1080, 1920, 40, 60, 200), 1080, 1920);
        DocPageList list;
        // The list gets copies, because the tests later compare jpeg1 and jpeg2 with the media
        // parts.
        list.addPage(std::vector<uint8_t>(jpeg1), 1920, 1080);
        list.addPage(std::vector<uint8_t>(jpeg2), 1080, 1920);
        path = dir.file(L"deck.pptx");
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // package having been written.
        ASSERT_TRUE(list.writePptx(path));
        items = readZip(path, declared);
    }
    // A missing part reads as empty text, so the comparison in the test fails instead of a null
    // pointer being followed.
    std::string part(const std::string& name) {
        const ZipItem* item = find(items, name);
        return item ? item->data : "";
    }

    TestUtil::TempDir dir;
    std::wstring path;
    std::vector<uint8_t> jpeg1, jpeg2;
    std::vector<ZipItem> items;
    unsigned long declared = 0;
};

// Nine fixed parts come first, then three for each page (slide, its relationships, its image): 9 +
// 2 x 3 = 15 entries.
TEST_F(PptxPackage, EntriesInOrderStoredWithVerifiedChecksums) {
    const std::vector<std::string> names = {
        "[Content_Types].xml",
        "_rels/.rels",
        "ppt/_rels/presentation.xml.rels",
        "ppt/presentation.xml",
        "ppt/slideMasters/slideMaster1.xml",
        "ppt/slideMasters/_rels/slideMaster1.xml.rels",
        "ppt/slideLayouts/slideLayout1.xml",
        "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
        "ppt/theme/theme1.xml",
        "ppt/slides/slide1.xml",
        "ppt/slides/_rels/slide1.xml.rels",
        "ppt/media/image1.jpeg",
        "ppt/slides/slide2.xml",
        "ppt/slides/_rels/slide2.xml.rels",
        "ppt/media/image2.jpeg",
    };
    EXPECT_EQ(declared, 15u);
    // Fatal, since the loop below indexes items by the positions in names.
    ASSERT_EQ(items.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(items[i].name, names[i]);
        EXPECT_EQ(items[i].method, 0) << names[i];
        EXPECT_TRUE(items[i].readOk) << names[i];
    }
    EXPECT_EQ(part("ppt/media/image1.jpeg"), DocTest::text(jpeg1));
    EXPECT_EQ(part("ppt/media/image2.jpeg"), DocTest::text(jpeg2));

    // The raw records: the first local header's fields, and the end record's counts.
    const std::string raw = TestUtil::readFileBytes(path);
    const std::string types = part("[Content_Types].xml");
    // Reads a little-endian 32-bit field. The casts to uint8_t matter where char is signed: a byte
    // such as 0xD8 would otherwise spread its sign over the higher bits.
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(raw[at])) | uint32_t(uint8_t(raw[at + 1])) << 8 | uint32_t(uint8_t(raw[at + 2])) << 16 |
               uint32_t(uint8_t(raw[at + 3])) << 24;
    };
    // Guards the fixed offsets below and the subtraction of 22 from the size.
    ASSERT_GT(raw.size(), 100u);
    EXPECT_EQ(u32(0), 0x04034B50u);
    EXPECT_EQ(u32(14), crc32(0L, reinterpret_cast<const Bytef*>(types.data()), types.size()));
    // The compressed and the uncompressed size are the same number because the entry is stored.
    EXPECT_EQ(u32(18), types.size());
    EXPECT_EQ(u32(22), types.size());
    EXPECT_EQ(raw.substr(30, 19), "[Content_Types].xml");
    // The end record is 22 bytes long when the archive has no comment, so it starts that far from
    // the end.
    const size_t end = raw.size() - 22;
    EXPECT_EQ(u32(end), 0x06054B50u);
    // Two 16-bit counts read as one value, the entries on this disk and those in total, both 15.
    EXPECT_EQ(u32(end + 8), 15u | 15u << 16);
    EXPECT_EQ(u32(end + 12) + u32(end + 16), end);  // the central directory ends where the end record starts
}

TEST_F(PptxPackage, PartsAreWellFormedAndSerialisedAsOneLine) {
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    for (const ZipItem& item : items) {
        // The theme spans several lines and has no XML declaration, so it is left out here and
        // checked by its size, line breaks, start and end below.
        if (item.name.find(".jpeg") != std::string::npos || item.name == "ppt/theme/theme1.xml") continue;
        EXPECT_EQ(item.data.rfind(declaration, 0), 0u) << item.name;
        EXPECT_EQ(item.data.find('\n'), std::string::npos) << item.name;
        EXPECT_EQ(count(item.data, "> <"), 0u) << item.name;
    }
    const std::string theme = part("ppt/theme/theme1.xml");
    EXPECT_EQ(theme.size(), 1852u);
    EXPECT_EQ(count(theme, "\n"), 37u);
    EXPECT_EQ(theme.rfind("<a:theme ", 0), 0u);
    EXPECT_EQ(theme.substr(theme.size() - 11), "\n</a:theme>");

    // Placed after the checks that need no outside program, so those have already run when the
    // rest is skipped.
    if (!HostTools::available()) GTEST_SKIP() << "needs Wine's host programs";
    std::string files;
    for (const ZipItem& item : items) {
        if (item.name.find(".jpeg") != std::string::npos) continue;
        // Part names contain slashes, so the files are numbered by the entry's place in the
        // vector; the loop variable must stay a reference for that subtraction to work.
        std::wstring file = dir.file(L"part" + std::to_wstring(&item - items.data()) + L".xml");
        TestUtil::writeFileBytes(file, item.data);
        files += " " + shellPath(file);
    }
    auto lint = HostTools::run("xmllint --noout" + files);
    EXPECT_EQ(lint.code, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
}

TEST_F(PptxPackage, SlidesSizesAndRelationships) {
    const std::string presentation = part("ppt/presentation.xml");
    EXPECT_EQ(attribute(presentation, "p:sldSz", "cx"), "18288000");
    EXPECT_EQ(attribute(presentation, "p:sldSz", "cy"), "10287000");
    EXPECT_EQ(attribute(presentation, "p:sldSz", "type"), "custom");
    EXPECT_EQ(attribute(presentation, "p:notesSz", "cx"), "6858000");
    EXPECT_EQ(attribute(presentation, "p:notesSz", "cy"), "9144000");
    // Slide ids start at 256, the lowest the format allows. The order of this list is the order of
    // the slides, and each r:id must lead to the matching target in the relationships below.
    EXPECT_EQ(count(presentation, R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/>)"
                                  "</p:sldIdLst>"),
              1u);
    const std::string rels = part("ppt/_rels/presentation.xml.rels");
    EXPECT_EQ(count(rels, R"(Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
                          R"(slide" Target="slides/slide1.xml"/>)"),
              1u);
    EXPECT_EQ(count(rels, R"(Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
                          R"(slide" Target="slides/slide2.xml"/>)"),
              1u);

    const std::string slide1 = part("ppt/slides/slide1.xml"), slide2 = part("ppt/slides/slide2.xml");
    EXPECT_EQ(count(slide1, R"(<a:off x="0" y="0"/><a:ext cx="18288000" cy="10287000"/>)"), 1u);
    EXPECT_EQ(count(slide2, R"(<a:off x="6250781" y="0"/><a:ext cx="5786437" cy="10287000"/>)"), 1u);
    for (int n : {1, 2}) {
        const std::string slide = part("ppt/slides/slide" + std::to_string(n) + ".xml");
        // Relationship ids count only within their own part, so both slides use rId2 and still
        // reach different images.
        EXPECT_EQ(attribute(slide, "a:blip", "r:embed"), "rId2");
        const std::string slideRels = part("ppt/slides/_rels/slide" + std::to_string(n) + ".xml.rels");
        EXPECT_EQ(count(slideRels, R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/)"
                                   R"(officeDocument/2006/relationships/image" Target="../media/image)" +
                                       std::to_string(n) + R"(.jpeg"/>)"),
                  1u)
            << slideRels;
    }
}

TEST_F(PptxPackage, ImpressShowsTheSecondPictureCentredBetweenEmptyBars) {
    if (!HostTools::available()) GTEST_SKIP() << "needs Wine's host programs";
    // The home folder and the LibreOffice profile both lie in the temporary folder, so the run
    // does not depend on the user's own settings.
    const std::string folder = HostTools::hostPath(dir.path());
    auto convert = HostTools::run("cd '" + folder + "' && HOME='" + folder + "' soffice -env:UserInstallation=file://" +
                                  folder + "/profile --headless --convert-to pdf --outdir '" + folder + "' deck.pptx");
    ASSERT_EQ(convert.code, 0) << convert.output;
    auto info = HostTools::run("pdfinfo '" + folder + "/deck.pdf'");
    EXPECT_TRUE(std::regex_search(info.output, std::regex("\nPages: +2\n"))) << info.output;
    auto render = HostTools::run("pdftoppm -f 2 -l 2 -r 24 -png -singlefile '" + folder + "/deck.pdf' '" + folder +
                                 "/slide2'");
    ASSERT_EQ(render.code, 0) << render.output;
    LoadedImage page = loadImageFile(dir.file(L"slide2.png"));
    ASSERT_EQ(page.width, 480);  // 20 inches at 24 dots per inch
    ASSERT_EQ(page.height, 270);
    // Puts the pixel's first byte in the lowest bits, so the 40, 60, 200 given for the second page
    // reads as 0xC83C28.
    auto colour = [&](int x, int y) {
        const uint8_t* p = &page.pixels[(static_cast<size_t>(y) * page.width + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    auto similar = [](uint32_t a, uint32_t b) {
        // Each channel may differ by up to 24, which leaves room for JPEG loss and rendering.
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
        return true;
    };
    // The picture spans 6250781 to 12037218 of 18288000 EMU: pixels 164 to 316, the whole height.
    for (int y : {2, 135, 267}) {
        // The samples nearest the picture's edges lie six pixels to either side of them, 158 and
        // 170 around 164, 310 and 322 around 316, clear of blended edge pixels.
        for (int x : {5, 80, 158, 322, 400, 474}) EXPECT_TRUE(similar(colour(x, y), 0xFFFFFF)) << x << "," << y;
        for (int x : {170, 240, 310}) EXPECT_TRUE(similar(colour(x, y), 0xC83C28)) << x << "," << y;
    }
}

TEST(PptxWriter, LargeFirstPagesGiveASlideTheFormatAllows) {
    TestUtil::TempDir dir;
    struct Case {
        int w, h;
        const char* slide;
        const char* picture;
    };
    const Case cases[] = {
        {6000, 100, R"(<p:sldSz cx="51206400" cy="914400" type="custom"/>)",
         R"(<a:off x="0" y="30480"/><a:ext cx="51206400" cy="853440"/>)"},
        {50, 50, R"(<p:sldSz cx="914400" cy="914400" type="custom"/>)",
         R"(<a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/>)"},
    };
    for (const Case& c : cases) {
        DocPageList list;
        // These four bytes hold no picture of the stated size; the geometry follows from the width
        // and height passed in.
        list.addPage({0xFF, 0xD8, 0xFF, 0xD9}, c.w, c.h);
        const std::wstring path = dir.file(L"page" + std::to_wstring(c.w) + L".pptx");
        ASSERT_TRUE(list.writePptx(path));
        unsigned long declared = 0;
        const auto items = readZip(path, declared);
        const ZipItem* presentation = find(items, "ppt/presentation.xml");
        const ZipItem* slide = find(items, "ppt/slides/slide1.xml");
        ASSERT_TRUE(presentation && slide) << c.w;
        EXPECT_EQ(count(presentation->data, c.slide), 1u) << presentation->data;
        EXPECT_EQ(count(slide->data, c.picture), 1u) << slide->data;
    }
}

TEST(PptxWriter, FailuresLeaveNoPackage) {
    TestUtil::TempDir dir;
    const std::wstring empty = dir.file(L"empty.pptx");
    EXPECT_FALSE(DocPageList().writePptx(empty));
    EXPECT_FALSE(DocTest::exists(empty));

    DocPageList one;
    one.addPage({0xFF, 0xD8, 0xFF, 0xD9}, 20, 10);
    EXPECT_FALSE(one.writePptx(dir.file(L"missing\\deck.pptx")));
    // A full disk: the writes fail and no package stays.
    const std::wstring full = dir.file(L"full.pptx");
    // Must come directly before the write it is meant to break. The same list is used again after
    // its first failure.
    ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(full));
    EXPECT_FALSE(one.writePptx(full));
    EXPECT_FALSE(DocTest::exists(full));

    // 21843 pages make 65538 entries, more than the 16-bit count of a ZIP without ZIP64 records.
    DocPageList many;
    // At three entries a page plus nine, 21842 pages would give exactly 65535, so this is the
    // first count that is too large. One-byte pages keep the list small.
    for (int i = 0; i < 21843; ++i) many.addPage({0xFF}, 1, 1);
    const std::wstring tooMany = dir.file(L"many.pptx");
    EXPECT_FALSE(many.writePptx(tooMany));
    EXPECT_FALSE(DocTest::exists(tooMany));
}

// Adding goes on past the limit; only fits() reports it. 65535 is the largest 16-bit count, so the
// next entry tips it, and equal names still count separately. The name length is a 16-bit field
// too, so a single name of 65536 bytes is enough.
TEST(StoredZip, FitsTheFieldsOfAZipWithoutZip64) {
    StoredZip zip;
    EXPECT_TRUE(zip.fits());
    for (int i = 0; i < 65535; ++i) zip.addZipEntry("e", "");
    EXPECT_TRUE(zip.fits());
    zip.addZipEntry("e", "");
    EXPECT_FALSE(zip.fits());

    StoredZip longName;
    longName.addZipEntry(std::string(65536, 'n'), "");
    EXPECT_FALSE(longName.fits());
}

}  // namespace
