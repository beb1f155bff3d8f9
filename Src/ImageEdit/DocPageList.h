#pragma once
// The pages of a document export: each page is one image encoded as JPEG, with its pixel size. The list writes
// itself as a PDF (a page per image at 96 pixels per inch) or as a PPTX presentation (a slide per image).
#include <cstdint>
#include <string>
#include <vector>

// The editor's document file format setting.
enum class DocExportFormat : int { Pdf = 0, Pptx = 1, Png = 2, Webp = 3, Jpg = 4 };

struct DocPage {
    std::vector<uint8_t> jpeg;  // a complete JPEG file, never empty in a stored page
    int width = 0;              // pixels, positive
    int height = 0;
};

class DocPageList {
public:
    // Appends a page when both sizes are positive and the JPEG is not empty. The buffer is taken in any case.
    void addPage(std::vector<uint8_t>&& jpeg, int width, int height);
    const std::vector<DocPage>& pages() const { return pages_; }

    // False when there are no pages (no file is made), when the file cannot be created or a write fails.
    bool writePdf(const std::wstring& path) const;
    // False as writePdf, and when the package would not fit the fields of a ZIP archive (nothing is written then).
    bool writePptx(const std::wstring& path) const;

private:
    std::vector<DocPage> pages_;
};
