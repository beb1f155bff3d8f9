// DocPageList::writePptx: a PresentationML package with one slide per page, each showing the page's JPEG fitted and
// centred on slides of the first page's size. Every part is built as text here; the archive is a stored ZIP.
#include "ImageEdit/PptxWriter.h"

#include <algorithm>

#include "Core/OutFile.h"
#include "ImageEdit/DocPageList.h"
#include "ImageEdit/StoredZip.h"

namespace {

// An inch has 914400 EMU, and 914400 / 96 pixels is 9525.
constexpr int64_t kEmuPerPixel = 9525;
// The slide sides the presentation schema allows.
constexpr int64_t kMinSlideEmu = 914400;
// The limits are 1 inch and 56 inches.
constexpr int64_t kMaxSlideEmu = 51206400;

// slideXml leaves this out, and writePptx puts it in front of the slide.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// The pieces are joined as they stand, so the space ending the first two is what separates the
// attributes.
constexpr const char* kNamespaces =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
// Only the last word differs between the relationships used here, so relationship() takes just
// that, for example "slide".
constexpr const char* kRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The shape tree of the master and the layout; a slide adds its picture before the closing tag.
constexpr const char* kEmptyShapeTreeOpen =
    R"(<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
    R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>)"
    R"(<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";

// Each style list holds three entries, the fewest the drawing schema accepts, so none can be
// dropped. The colour names are the ones the master's colour map refers to. The part goes in
// without an XML declaration, which is optional for UTF-8.
constexpr const char* kTheme =
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">
<a:themeElements>
<a:clrScheme name="Office">
<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>
<a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2>
<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>
<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6>
<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink>
</a:clrScheme>
<a:fontScheme name="Office">
<a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>
<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>
</a:fontScheme>
<a:fmtScheme name="Office">
<a:fillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
</a:fillStyleLst>
<a:lnStyleLst>
<a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
<a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
<a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
</a:lnStyleLst>
<a:effectStyleLst>
<a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle>
</a:effectStyleLst>
<a:bgFillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
</a:bgFillStyleLst>
</a:fmtScheme>
</a:themeElements>
</a:theme>)";

// The id and target are inserted unescaped, so they must hold no quotes, ampersands or angle
// brackets. A target is resolved from the folder of the part that owns the relationships, hence
// the "../" in some of them.
std::string relationship(const std::string& id, const char* type, const std::string& target) {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + kRelationshipType + type + R"(" Target=")" + target +
           R"("/>)";
}

std::string relationships(const std::string& body) {
    return std::string(kDeclaration) +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + body +
           "</Relationships>";
}

// The xml default is only a generic type, so the presentation, master, layout, theme and every
// slide need an override of their own. A new kind of XML part must be added here as well.
std::string contentTypes(size_t slides) {
    std::string xml = std::string(kDeclaration) +
                      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                      R"(<Default Extension="xml" ContentType="application/xml"/>)"
                      R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)";
    // Part names start with a slash, unlike the entry names in the archive. The type is the tail
    // after the shared prefix.
    auto override = [&](const std::string& part, const char* type) {
        xml += R"(<Override PartName=")" + part + R"(" ContentType="application/vnd.openxmlformats-officedocument.)" +
               type + R"("/>)";
    };
    override("/ppt/presentation.xml", "presentationml.presentation.main+xml");
    override("/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml");
    override("/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml");
    override("/ppt/theme/theme1.xml", "theme+xml");
    for (size_t n = 1; n <= slides; ++n)
        override("/ppt/slides/slide" + std::to_string(n) + ".xml", "presentationml.slide+xml");
    return xml + "</Types>";
}

// rId1 is the master and slide n is rId n + 1, which must agree with the relationships written in
// writePptx. Slide ids have to be at least 256, so slide 1 gets 255 + 1 with rId2.
std::string presentation(size_t slides, const SlideSize& size) {
    std::string xml = std::string(kDeclaration) + "<p:presentation " + kNamespaces +
                      R"(><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>)";
    for (size_t n = 1; n <= slides; ++n)
        xml += R"(<p:sldId id=")" + std::to_string(255 + n) + R"(" r:id="rId)" + std::to_string(n + 1) + R"("/>)";
    return xml + R"(</p:sldIdLst><p:sldSz cx=")" + std::to_string(size.cx) + R"(" cy=")" + std::to_string(size.cy) +
           R"(" type="custom"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)";
}

// The shared opening leaves the shape tree unclosed, so it is closed here. rId1 must be the layout
// in the master's relationships, and the layout's id must differ from the master's own, so it is
// one higher.
std::string slideMaster() {
    return std::string(kDeclaration) + "<p:sldMaster " + kNamespaces + "><p:cSld>" + kEmptyShapeTreeOpen +
           R"(</p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" )"
           R"(accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" )"
           R"(hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/>)"
           R"(</p:sldLayoutIdLst><p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr/></a:lvl1pPr></p:titleStyle>)"
           R"(<p:bodyStyle><a:lvl1pPr><a:defRPr/></a:lvl1pPr></p:bodyStyle>)"
           R"(<p:otherStyle><a:lvl1pPr><a:defRPr/></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>)";
}

// The layout holds no shapes and takes its colours from the master's map.
std::string slideLayout() {
    return std::string(kDeclaration) + "<p:sldLayout " + kNamespaces + R"( type="blank" preserve="1">)" +
           R"(<p:cSld name="Blank">)" + kEmptyShapeTreeOpen +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
}

// Copies byte for byte with an explicit length, so zero bytes in a JPEG survive in the string.
std::string asText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The product is computed in 64 bits, since an int would overflow above 225457 pixels. 100 pixels
// give "952500".
std::string emuString(int pixels) {
    return std::to_string(static_cast<int64_t>(pixels) * kEmuPerPixel);
}

// Position and size are in EMU, not pixels, and relId must name the image in the slide's own
// relationships. The picture takes shape id 2 because the tree itself has 1.
std::string slideXml(const std::string& relId, int x, int y, int cx, int cy) {
    return "<p:sld " + std::string(kNamespaces) + "><p:cSld>" + kEmptyShapeTreeOpen +
           R"(<p:pic><p:nvPicPr><p:cNvPr id="2" name="Picture 1"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/>)"
           R"(</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=")" +
           relId + R"("/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=")" +
           std::to_string(x) + R"(" y=")" + std::to_string(y) + R"("/><a:ext cx=")" + std::to_string(cx) +
           R"(" cy=")" + std::to_string(cy) +
           R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic></p:spTree></p:cSld>)"
           R"(<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>)";
}

// Turns the page's pixels into EMU, then brings the sides within the limits: first the upper one,
// keeping the aspect, then the lower one, side by side.
SlideSize slideSizeFor(int width, int height) {
    SlideSize size{width * kEmuPerPixel, height * kEmuPerPixel};
    if (size.cx > kMaxSlideEmu || size.cy > kMaxSlideEmu) {
        // Setting the longer side to the maximum keeps the other below it. 8000 by 4000 pixels
        // would be 76200000 by 38100000 and becomes 51206400 by 25603200.
        if (width >= height)
            size = {kMaxSlideEmu, kMaxSlideEmu * height / width};
        else
            size = {kMaxSlideEmu * width / height, kMaxSlideEmu};
    }
    // Raising a short side changes the aspect: 1000 by 50 pixels gives 9525000 by 914400 instead
    // of 476250. fitPicture then centres the page with a band of 219075 above and below.
    size.cx = std::max(size.cx, kMinSlideEmu);
    size.cy = std::max(size.cy, kMinSlideEmu);
    return size;
}

SlidePicture fitPicture(const SlideSize& slide, int width, int height) {
    // Exact in integers: the limiting side fills the slide, the other keeps the aspect, truncated.
    SlidePicture picture;
    // Compares slide.cx / width with slide.cy / height by cross-multiplying, which avoids
    // rounding. With sides capped at 51206400 and int pixel counts the products stay within 64
    // bits.
    if (slide.cx * height <= slide.cy * width) {
        picture.cx = slide.cx;
        picture.cy = slide.cx * height / width;
    } else {
        picture.cy = slide.cy;
        // On a slide of 7620000 by 5715000, a 500 by 500 page comes here and gets 5715000 on both
        // sides, with x = 952500 and y = 0.
        picture.cx = slide.cy * width / height;
    }
    picture.x = (slide.cx - picture.cx) / 2;
    picture.y = (slide.cy - picture.cy) / 2;
    return picture;
}

// Collects all parts in the archive object and opens the output only once they are known to fit,
// so an empty list or an oversized archive fails before the path is touched.
bool DocPageList::writePptx(const std::wstring& path) const {
    if (pages_.empty()) return false;
    // A presentation has a single slide size, so the first page decides it and later pages are
    // scaled up or down to fit.
    const SlideSize size = slideSizeFor(pages_[0].width, pages_[0].height);
    const size_t n = pages_.size();
    StoredZip zip;
    zip.addZipEntry("[Content_Types].xml", contentTypes(n));
    // The package's entry point: readers find the presentation through this relationship, not
    // through its path.
    zip.addZipEntry("_rels/.rels", relationships(relationship("rId1", "officeDocument", "ppt/presentation.xml")));
    std::string presentationRels = relationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml");
    // Starts at rId2 because rId1 is the master.
    for (size_t i = 1; i <= n; ++i)
        presentationRels +=
            relationship("rId" + std::to_string(i + 1), "slide", "slides/slide" + std::to_string(i) + ".xml");
    zip.addZipEntry("ppt/_rels/presentation.xml.rels", relationships(presentationRels));
    zip.addZipEntry("ppt/presentation.xml", presentation(n, size));
    zip.addZipEntry("ppt/slideMasters/slideMaster1.xml", slideMaster());
    // The layout has to be rId1, the id slideMaster() writes. The theme's id appears in no XML; it
    // is found by its relationship type.
    zip.addZipEntry("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                    relationships(relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                                  relationship("rId2", "theme", "../theme/theme1.xml")));
    zip.addZipEntry("ppt/slideLayouts/slideLayout1.xml", slideLayout());
    // Layout and master point at each other, and both directions are required.
    zip.addZipEntry("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                    relationships(relationship("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")));
    zip.addZipEntry("ppt/theme/theme1.xml", kTheme);
    for (size_t i = 0; i < n; ++i) {
        const DocPage& page = pages_[i];
        const std::string number = std::to_string(i + 1);
        const SlidePicture picture = fitPicture(size, page.width, page.height);
        // The casts to int lose nothing, as no side exceeds 51206400. "rId2" is the image in the
        // relationships added next.
        zip.addZipEntry("ppt/slides/slide" + number + ".xml",
                        kDeclaration + slideXml("rId2", static_cast<int>(picture.x), static_cast<int>(picture.y),
                                                static_cast<int>(picture.cx), static_cast<int>(picture.cy)));
        zip.addZipEntry("ppt/slides/_rels/slide" + number + ".xml.rels",
                        relationships(relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                                      relationship("rId2", "image", "../media/image" + number + ".jpeg")));
        // The number in the name must match the target just written, and the extension the jpeg
        // default in the content types.
        zip.addZipEntry("ppt/media/image" + number + ".jpeg", asText(page.jpeg));
    }
    if (!zip.fits()) return false;
    OutFile file;
    if (!file.open(path)) return false;
    zip.writeTo(file);
    return file.close();
}
