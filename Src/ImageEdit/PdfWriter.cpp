// DocPageList::writePdf: a PDF 1.4 file with one page per image, each page the image's size at 96 pixels per inch,
// showing the page's JPEG bytes unchanged as a DCT-encoded image.
#include "ImageEdit/PdfWriter.h"

#include <charconv>
#include <vector>

#include "Core/OutFile.h"
#include "ImageEdit/DocPageList.h"

std::string pdfNumber(double value) {
    char text[400];  // room for any double in fixed notation
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    std::string out(text, result.ptr);
    // The point stops the stripping before the whole part's own zeros: "100.00" becomes "100." and
    // then "100".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

// Object numbers are fixed in advance, so references can be written before their targets: 1 is the
// catalog, 2 the page tree, and page i takes 3i + 3 for itself, 3i + 4 for its content and 3i + 5
// for its image.
bool DocPageList::writePdf(const std::wstring& path) const {
    if (pages_.empty()) return false;
    OutFile file;
    if (!file.open(path)) return false;
    const size_t n = pages_.size();
    // Indexed by object number, with slot 0 for the free entry: two pages need 9 slots.
    std::vector<uint64_t> offsets(3 * n + 3, 0);
    auto startObject = [&](size_t number) {
        // Taken before the object header is written, because the xref table must point at its
        // first byte.
        offsets[number] = file.position();
        file.write(std::to_string(number) + " 0 obj\n");
    };

    file.write("%PDF-1.4\n");
    startObject(1);
    file.write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    startObject(2);
    std::string kids;
    for (size_t i = 0; i < n; ++i) kids += (i ? " " : "") + std::to_string(3 * i + 3) + " 0 R";
    file.write("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>\nendobj\n");

    for (size_t i = 0; i < n; ++i) {
        const DocPage& page = pages_[i];
        const size_t k = 3 * i;
        // Points are 1/72 inch and pixels 1/96, hence 0.75: 1000 pixels become 750 points.
        const std::string w = pdfNumber(page.width * 0.75), h = pdfNumber(page.height * 0.75);
        startObject(k + 3);
        file.write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
                   std::to_string(k + 5) + " 0 R >> >> /Contents " + std::to_string(k + 4) + " 0 R >>\nendobj\n");
        // An image is drawn into the unit square, so the matrix stretches it to the page.
        const std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n";
        startObject(k + 4);
        file.write("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
        startObject(k + 5);
        file.write("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
                   std::to_string(page.height) +
                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                   std::to_string(page.jpeg.size()) + " >>\nstream\n");
        file.write(page.jpeg.data(), page.jpeg.size());
        // The newline before endstream is not part of the declared length.
        file.write("\nendstream\nendobj\n");
    }

    const uint64_t xref = file.position();
    file.write("xref\n0 " + std::to_string(3 * n + 3) + "\n0000000000 65535 f \n");
    for (size_t number = 1; number < offsets.size(); ++number) {
        const std::string offset = std::to_string(offsets[number]);
        // Xref entries must be exactly 20 bytes, so offset 15 is written as 0000000015 and a space
        // precedes the newline.
        file.write(std::string(offset.size() < 10 ? 10 - offset.size() : 0, '0') + offset + " 00000 n \n");
    }
    file.write("trailer\n<< /Size " + std::to_string(3 * n + 3) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n");
    return file.close();
}
