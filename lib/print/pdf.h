#pragma once
// The PDF writer: every recorded page of a printer device becomes one baseline JPEG that fills one
// page of a PDF 1.3 file. No text layer and no font. The file is laid out object by object with
// CR LF line ends and 20-byte cross-reference entries; a page is rasterised at 300 dpi whatever
// the device's resolution (2480 × 3508 for A4 portrait), encoded at quality 30.
#include <optional>
#include <string>
#include <vector>

class ZT_TPrinter;
class ZT_TPreview;
class QImage;
class QPicture;

// The output of the writer routines: the bytes written so far (their count is the running offset).
struct PdfOut {
    std::string bytes;
    int streamLength = 0;   // the content stream's length, from PGPART3 to PGPART4
    bool failed = false;    // a line could not be formatted: the document is not to be used
};

// Each routine appends its object and returns the document length after it.
size_t PDFBEGIN(PdfOut& o);
size_t PGPART1(PdfOut& o, int p, int r, double width, double height, int c);
size_t PGPART2(PdfOut& o, int r, int page, int i);
size_t PGPART3(PdfOut& o, int c, int l, double width, double height, int page);
size_t PGPART4(PdfOut& o, int l);
size_t PGJPEG1(PdfOut& o, int i, int page, int width, int height, const std::string& jpeg);
size_t PDFCLOSE1(PdfOut& o, int pages, const std::string& kids);
size_t PDFCLOSE2(PdfOut& o, int obj, const std::string& dateTime14);
size_t PDFCLOSE3(PdfOut& o, int obj, int outlines);
size_t PDFCLOSE4(PdfOut& o, int obj);

// Width and height from the JPEG's first FF C0 marker; {0, 0} without one.
std::pair<int, int> jpegSize(const std::string& jpeg);

class FWPDF {
public:
    // A writer for that file ("P" portrait, anything else landscape); nothing touches the disk
    // until Close.
    explicit FWPDF(std::string file, const std::string& orientation = "P");
    double nPageWidth = 595.0;
    double nPageHeight = 842.0;
    int nPage = 0;
    int nObject = 1;
    int nNextObj = 5;
    size_t nDocLen = 0;
    std::string cKids;
    std::vector<size_t> aRefs;   // offset of object n at index n + 1 (index 0 and 1: object 0 = 0)
    int nImageAt = 0;

    // Page n of the device (rasterised into a picture of this call only); false when its page file
    // is gone or cannot be read.
    bool AddMeta(const ZT_TPrinter& device, int n);
    void WritePage(const std::string& jpeg);
    // Finishes the document; with a file name, writes it to a temporary file beside it and renames
    // it into place. False when any write failed (no file is left behind then).
    bool Close();
    // Why Close could not write the file: "Não foi possível gravar o arquivo <file>: <cause>.".
    std::string cLastError;
    const std::string& bytes() const { return out_.bytes; }
    void reserve(size_t bytes) { out_.bytes.reserve(bytes); }
    std::string takeBytes() { return std::move(out_.bytes); }

private:
    std::string file_;
    PdfOut out_;
    void ref(int obj, size_t offset);
};

// A recorded page rasterised at 300 dpi on white (A4 of the page's orientation).
QImage rasterisePage(const ZT_TPrinter& device, const QPicture& page);
// Baseline RGB JPEG of the image at that quality (0-100). With more than one band the image is
// encoded as that many horizontal bands in parallel, joined with restart markers into one JPEG.
std::string encodeJpeg(const QImage& image, int quality, int bands = 1);

// How the pages of a document are shared out among the page workers. Each worker paints into a
// picture of its own; the pictures of a document are kept for the next one only as far as they fit
// the budget, the others go when it is written. While whole-page pictures (35 MB each at 300 dpi)
// of every worker would pass the budget, the pages are cut into more horizontal strips of whole
// MCU rows (16 lines), each painted and encoded on its own and joined into the page's JPEG, and
// strips thinner than kMinStripLines take fewer workers instead.
constexpr size_t kPagePicturesBudget = size_t(36) << 20;   // bytes of all the workers' pictures
constexpr int kMinStripLines = 512;
struct PageWork {
    int workers = 0;      // never more than the strips to paint (pages x strips), nor than the cores
    int strips = 1;       // strips a page is cut into; 1: the whole page
    int stripLines = 0;   // lines of every strip but the last (the whole height with one strip)
};
PageWork planPageWork(int pages, int cores, int width, int height);
// Pages first .. first + count - 1 of the device rasterised and encoded on the page workers, as
// the plan (by default the one for that many pages on this machine) shares them out; false when
// one cannot be read.
bool pagesAsJpeg(const ZT_TPrinter& device, int first, int count, std::vector<std::string>& jpegs,
                 const std::optional<PageWork>& plan = std::nullopt);

// How the pages of a device meant for a PDF are made while it is recorded: on a few lanes of the
// page workers, each lane painting one page after another in strips into one picture of its own,
// the lanes' pictures together a page at most (the budget); each strip encoded in bands at once.
struct AheadWork {
    int lanes = 1;        // one for a document of one page, so that its page is painted whole
    int stripLines = 0;   // lines of a lane's picture (the page's height with one lane)
    int bandLines = 0;    // lines of each band but the last, a multiple of 16 dividing stripLines
    int bands = 1;        // bands of a strip encoded at once
};
AheadWork planAheadWork(int pages, int cores, int width, int height);
// Makes the JPEG of each page the device records from now on, as soon as the page is recorded, on
// the page workers, so that the pages of a PDF are made while the caller draws the next one;
// pagesAsJpeg (and so the PDF) takes them from there. For a recording device meant for a PDF of
// about that many pages.
void encodePagesAhead(ZT_TPrinter& device, int pages);

// Every recorded page of the device as a PDF in memory; false when a page could not be read.
bool pagesToPdf(const ZT_TPrinter& device, std::string& pdf);

// Writes the device's (or the preview's device's) pages to a PDF: without a file name the save
// dialog asks for one; a name whose extension is shorter than three characters gets ".Pdf".
// Returns the file name written, or none when nothing was written (cancelled, a page missing, a
// write failed); the open flag is ignored.
std::optional<std::string> ZT_FWSAVEPREVIEWTOPDF(const ZT_TPrinter& device,
                                                 const std::optional<std::string>& file = std::nullopt,
                                                 bool open = false);
std::optional<std::string> ZT_FWSAVEPREVIEWTOPDF(const ZT_TPreview& preview,
                                                 const std::optional<std::string>& file = std::nullopt,
                                                 bool open = false);
