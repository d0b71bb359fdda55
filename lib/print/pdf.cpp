#include "print/pdf.h"

#include "platform/file_writer.h"

#include "platform/numbers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <cstdio>
#include <thread>
#include <vector>
#include <filesystem>

#include <jpeglib.h>

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QSemaphore>
#include <QThreadPool>
#include <QSysInfo>

#include "print/preview.h"
#include "print/printer.h"

namespace fs = std::filesystem;

namespace {

// One formatted line, written in place at the end of the document whatever its length (the page
// list of a long document runs to many kilobytes).
template <typename... A>
void line(PdfOut& o, const char* fmt, A... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n < 0) {
        o.failed = true;
        return;
    }
    const size_t at = o.bytes.size();
    o.bytes.resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(o.bytes.data() + at, static_cast<size_t>(n) + 1, fmt, args...);
    o.bytes.resize(at + static_cast<size_t>(n));
    o.bytes += "\r\n";
}
void text(PdfOut& o, const char* s) {
    o.bytes += s;
    o.bytes += "\r\n";
}

constexpr int kRasterDpi = 300;
constexpr int kJpegQuality = 30;


}  // namespace

size_t PDFBEGIN(PdfOut& o) {
    text(o, "%PDF-1.3");
    return o.bytes.size();
}

size_t PGPART1(PdfOut& o, int p, int r, double width, double height, int c) {
    line(o, "%d 0 obj", p);
    text(o, "<<");
    text(o, "/Type /Page /Parent 1 0 R");
    line(o, "/Resources %d 0 R", r);
    line(o, "/MediaBox [ 0 0 %s %s ]", velq::numberFixed(width, 2).c_str(), velq::numberFixed(height, 2).c_str());
    line(o, "/Contents %d 0 R", c);
    text(o, ">>");
    text(o, "endobj");
    return o.bytes.size();
}

size_t PGPART2(PdfOut& o, int r, int page, int i) {
    line(o, "%d 0 obj", r);
    text(o, "<<");
    text(o, "/ColorSpace << /DeviceRGB /DeviceGray >>");
    text(o, "/ProcSet [ /PDF /Text /ImageB /ImageC ]");
    text(o, "/XObject");
    text(o, "<<");
    line(o, "/Image%d %d 0 R", page, i);
    text(o, ">>");
    text(o, ">>");
    text(o, "endobj");
    return o.bytes.size();
}

size_t PGPART3(PdfOut& o, int c, int l, double width, double height, int page) {
    line(o, "%d 0 obj << /Length %d 0 R ", c, l);
    text(o, "");
    text(o, ">>");
    text(o, "stream");
    const size_t start = o.bytes.size();
    text(o, "");
    text(o, "q");
    line(o, "%s 0 0 %s 0 0 cm", velq::numberFixed(width, 1).c_str(), velq::numberFixed(height, 1).c_str());
    line(o, "/Image%d Do", page);
    text(o, "Q ");
    text(o, "endstream");
    text(o, "endobj");
    o.streamLength = static_cast<int>(o.bytes.size() - start) - 21;
    return o.bytes.size();
}

size_t PGPART4(PdfOut& o, int l) {
    line(o, "%d 0 obj", l);
    line(o, "%d", o.streamLength);
    text(o, "endobj");
    return o.bytes.size();
}

size_t PGJPEG1(PdfOut& o, int i, int page, int width, int height, const std::string& jpeg) {
    line(o, "%d 0 obj", i);
    text(o, "<<");
    text(o, "/Type /XObject");
    text(o, "/Subtype /Image");
    line(o, "/Name /Image%d", page);
    text(o, "/Filter [ /DCTDecode ]");
    line(o, "/Width %d", width);
    line(o, "/Height %d", height);
    text(o, "/BitsPerComponent 8");
    text(o, "/ColorSpace/DeviceRGB");
    line(o, "/Length %llu", static_cast<unsigned long long>(jpeg.size()));
    text(o, ">>");
    text(o, "stream");
    o.bytes += jpeg;
    o.bytes += "endstream\r\n";
    text(o, "endobj");
    return o.bytes.size();
}

size_t PDFCLOSE1(PdfOut& o, int pages, const std::string& kids) {
    text(o, "1 0 obj");
    text(o, "<<");
    line(o, "/Type /Pages /Count %d", pages);
    line(o, "/Kids [%s ]", kids.c_str());
    text(o, ">>");
    text(o, "endobj");
    return o.bytes.size();
}

size_t PDFCLOSE2(PdfOut& o, int obj, const std::string& dateTime14) {
    line(o, "%d 0 obj", obj);
    text(o, "<< /Title ()");
    text(o, "/Producer ()");
    text(o, "/Author ()");
    text(o, "/Creator ()");
    text(o, "/Subject ()");
    text(o, "/Keywords ()");
    line(o, "/CreationDate (D:%s)", dateTime14.c_str());
    text(o, ">>");
    text(o, "endobj");
    return o.bytes.size();
}

size_t PDFCLOSE3(PdfOut& o, int obj, int outlines) {
    line(o, "%d 0 obj", obj);
    line(o, "<< /Type /Catalog /Pages 1 0 R /Outlines %d 0 R >>", outlines);
    text(o, "endobj");
    return o.bytes.size();
}

size_t PDFCLOSE4(PdfOut& o, int obj) {
    line(o, "%d 0 obj", obj);
    text(o, "<< /Type /Outlines /Count 0 >>");
    text(o, "endobj");
    text(o, "");
    return o.bytes.size();
}

std::pair<int, int> jpegSize(const std::string& jpeg) {
    for (size_t k = 0; k + 8 < jpeg.size(); ++k) {
        if (static_cast<unsigned char>(jpeg[k]) == 0xFF && static_cast<unsigned char>(jpeg[k + 1]) == 0xC0) {
            auto be = [&](size_t at) {
                return (static_cast<unsigned char>(jpeg[at]) << 8) | static_cast<unsigned char>(jpeg[at + 1]);
            };
            return {be(k + 7), be(k + 5)};
        }
    }
    return {0, 0};
}

// ---- the document ----

FWPDF::FWPDF(std::string file, const std::string& orientation) : file_(std::move(file)) {
    if (orientation != "P") std::swap(nPageWidth, nPageHeight);
    aRefs = {0, 0};
    nDocLen = PDFBEGIN(out_);
}

void FWPDF::ref(int obj, size_t offset) {
    if (aRefs.size() < static_cast<size_t>(obj) + 2) aRefs.resize(static_cast<size_t>(obj) + 2, 0);
    aRefs[static_cast<size_t>(obj) + 1] = offset;
}

bool FWPDF::AddMeta(const ZT_TPrinter& device, int n) {
    std::vector<std::string> jpeg;
    if (!pagesAsJpeg(device, n, 1, jpeg)) return false;
    ++nPage;
    WritePage(jpeg[0]);
    return true;
}

void FWPDF::WritePage(const std::string& jpeg) {
    if (nPage == 0) nPage = 1;
    const int p = nObject + 1, r = nObject + 2;
    ref(p, nDocLen);
    cKids += " " + std::to_string(p) + " 0 R";
    nDocLen = PGPART1(out_, p, r, nPageWidth, nPageHeight, nObject + 3);
    ref(r, nDocLen);
    nObject = nObject + 3;   // the content stream
    const int i = nNextObj + 1;
    nImageAt = i;
    nDocLen = PGPART2(out_, r, nPage, i);
    ref(nObject, nDocLen);
    const int l = nObject + 1;
    nDocLen = PGPART3(out_, nObject, l, nPageWidth, nPageHeight, nPage);
    ref(l, nDocLen);
    nDocLen = PGPART4(out_, l);
    ref(i, nDocLen);
    const auto [w, h] = jpegSize(jpeg);
    nDocLen = PGJPEG1(out_, i, nPage, w, h, jpeg);
    nObject = i;
    nNextObj = i + 4;
}

bool FWPDF::Close() {
    const int n = nPage;
    ref(1, nDocLen);
    nDocLen = PDFCLOSE1(out_, n, cKids);
    ref(5 * n + 2, nDocLen);
    nDocLen = PDFCLOSE2(out_, 5 * n + 2, QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString());
    ref(5 * n + 3, nDocLen);
    nDocLen = PDFCLOSE3(out_, 5 * n + 3, 5 * n + 4);
    ref(5 * n + 4, nDocLen);
    nDocLen = PDFCLOSE4(out_, 5 * n + 4);
    const size_t xref = nDocLen;
    const int size = 5 * n + 5;
    aRefs.resize(static_cast<size_t>(size) + 1, 0);
    text(out_, "xref");
    line(out_, "0 %d", size);
    line(out_, "%010d 65535 f", 0);
    for (int obj = 1; obj < size; ++obj)
        line(out_, "%010llu 00000 n", static_cast<unsigned long long>(aRefs[static_cast<size_t>(obj) + 1]));
    line(out_, "trailer << /Size %d /Root %d 0 R /Info %d 0 R >>", size, 5 * n + 3, 5 * n + 2);
    text(out_, "startxref");
    line(out_, "%llu", static_cast<unsigned long long>(xref));
    text(out_, "%%EOF");
    nDocLen = out_.bytes.size();
    if (out_.failed) return false;
    if (file_.empty()) return true;

    // through the program's writer: a temporary beside the target, every write checked, the rename
    std::string cause;
    if (!velq::writeFile(file_, out_.bytes, {}, &cause)) {
        cLastError = velq::fileFailureMessage(file_, cause);
        return false;
    }
    return true;
}

// ---- pages as pictures ----

namespace {

// How a device's recorded pages are laid on the 300-dpi picture: taken from the device on the
// thread that draws on it, so that a page worker needs nothing more of the device.
struct PageRaster {
    QSize size;          // A4 of the device's orientation
    double sx = 1, sy = 1;
    int xOffset = 0, yOffset = 0;
};

PageRaster rasterOf(const ZT_TPrinter& device) {
    const bool landscape = device.nHorzSize() > device.nVertSize();
    return {landscape ? QSize(3508, 2480) : QSize(2480, 3508), double(kRasterDpi) / device.recordedDpiX(),
            double(kRasterDpi) / device.recordedDpiY(), device.nXOffset, device.nYOffset};
}

QSize rasterSize(const ZT_TPrinter& device) { return rasterOf(device).size; }

// Draws the recorded page on white into img, which holds the page's rows from top on.
void paintPage(const PageRaster& raster, const QPicture& page, QImage& img, int top = 0) {
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(0, -top);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.scale(raster.sx, raster.sy);
    p.translate(raster.xOffset, raster.yOffset);
    p.drawPicture(0, 0, page);
    p.end();
}

}  // namespace

QImage rasterisePage(const ZT_TPrinter& device, const QPicture& page) {
    // 32-bit pixels: the raster engine's fast path; the encoder reads them as they are
    QImage img(rasterSize(device), QImage::Format_RGB32);
    paintPage(rasterOf(device), page, img);
    return img;
}

namespace {

bool encodesDirectly(const QImage& image) {
    return image.format() == QImage::Format_RGB32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
}

// One baseline JPEG of rows [top, top + rows) of an image in 32-bit or 24-bit RGB.
std::string encodeRows(const QImage& rgb, int quality, int top, int rows) {
    const bool direct = encodesDirectly(rgb);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rows);
    cinfo.input_components = direct ? 4 : 3;
    cinfo.in_color_space = direct ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(top + static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(mem), memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

unsigned segmentLength(const std::string& j, size_t at) {
    return (static_cast<unsigned char>(j[at + 2]) << 8) | static_cast<unsigned char>(j[at + 3]);
}

// Where an encoder's JPEG has its start of scan and its entropy-coded data (up to the end-of-image
// marker). False when the layout is not that.
struct ScanAt {
    size_t sos = 0, data = 0, end = 0;
};
bool findScan(const std::string& j, ScanAt& at) {
    if (j.size() < 4 || static_cast<unsigned char>(j[0]) != 0xFF || static_cast<unsigned char>(j[1]) != 0xD8) return false;
    size_t k = 2;
    while (k + 4 <= j.size() && static_cast<unsigned char>(j[k]) == 0xFF) {
        const size_t next = k + 2 + segmentLength(j, k);
        if (next > j.size()) return false;
        if (static_cast<unsigned char>(j[k + 1]) == 0xDA) {
            if (j.size() < next + 2 || static_cast<unsigned char>(j[j.size() - 2]) != 0xFF ||
                static_cast<unsigned char>(j[j.size() - 1]) != 0xD9)
                return false;
            at = {k, next, j.size() - 2};
            return true;
        }
        k = next;
    }
    return false;
}

}  // namespace

namespace {

// A page cut into horizontal bands of whole MCU rows (16 lines with 4:2:0 sampling), each
// encoded on its own.
struct Bands {
    int lines = 0;      // lines of each band but the last
    int count = 1;
    int interval = 0;   // MCUs of a band: the restart interval
};

Bands bandsOf(const QSize& size, int wanted) {
    const int mcuRows = (size.height() + 15) / 16, mcusPerRow = (size.width() + 15) / 16;
    const int w = std::max(1, wanted);
    int rows = (mcuRows + w - 1) / w;
    rows = std::min(rows, 65535 / std::max(1, mcusPerRow));   // the restart interval is 16 bits
    Bands b;
    if (w <= 1 || rows < 1 || rows >= mcuRows) return b;
    b.lines = rows * 16;
    b.count = (size.height() + b.lines - 1) / b.lines;
    b.interval = rows * mcusPerRow;
    return b;
}

// The bands' JPEGs joined into one: the encoder ends a band as it ends a restart interval (bits
// padded with ones, DC predictions started again), so the bands' scans joined with restart
// markers are the one baseline JPEG of the whole height with a restart interval of one band.
// Empty when a band's JPEG is not laid out as expected.
std::string joinBands(std::vector<std::string>& parts, int height, const Bands& b) {
    std::vector<ScanAt> scans(parts.size());
    size_t total = 16;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (!findScan(parts[k], scans[k])) return {};
        total += parts[k].size();
    }
    const std::string& first = parts[0];
    std::string out;
    out.reserve(total);
    out.append(first, 0, scans[0].sos);
    // the frame header takes the whole height; the restart interval goes before the scan
    for (size_t at = 2; at + 9 <= out.size(); at += 2 + segmentLength(out, at)) {
        if (static_cast<unsigned char>(out[at + 1]) == 0xC0) {
            out[at + 5] = static_cast<char>((height >> 8) & 0xFF);
            out[at + 6] = static_cast<char>(height & 0xFF);
        }
    }
    out += std::string("\xFF\xDD\x00\x04", 4);
    out += static_cast<char>((b.interval >> 8) & 0xFF);
    out += static_cast<char>(b.interval & 0xFF);
    out.append(first, scans[0].sos, scans[0].data - scans[0].sos);
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            out += '\xFF';
            out += static_cast<char>(0xD0 + (k - 1) % 8);
        }
        out.append(parts[k], scans[k].data, scans[k].end - scans[k].data);
    }
    out += std::string("\xFF\xD9", 2);
    return out;
}

// Runs band(k) for every band, the first on this thread, the others on threads of their own.
template <typename F>
void eachBand(const Bands& b, F band) {
    std::vector<std::thread> pool;
    for (int k = 1; k < b.count; ++k) pool.emplace_back(band, k);
    band(0);
    for (auto& t : pool) t.join();
}

}  // namespace

std::string encodeJpeg(const QImage& source, int quality, int bands) {
    // 32-bit pixels go to the encoder as they lie in memory (blue, green, red, unused on a
    // little-endian machine); anything else is converted to 24-bit RGB once
    const QImage image = encodesDirectly(source) || source.format() == QImage::Format_RGB888
                             ? source
                             : source.convertToFormat(QImage::Format_RGB888);
    const Bands b = bandsOf(image.size(), bands);
    if (b.count <= 1) return encodeRows(image, quality, 0, image.height());
    std::vector<std::string> parts(static_cast<size_t>(b.count));
    eachBand(b, [&](int k) {
        parts[static_cast<size_t>(k)] = encodeRows(image, quality, k * b.lines, std::min(b.lines, image.height() - k * b.lines));
    });
    std::string out = joinBands(parts, image.height(), b);
    return out.empty() ? encodeRows(image, quality, 0, image.height()) : out;
}

PageWork planPageWork(int pages, int cores, int width, int height) {
    PageWork plan;
    pages = std::max(0, pages);
    cores = std::max(1, cores);
    width = std::max(1, width);
    height = std::max(1, height);
    plan.stripLines = height;
    if (pages == 0) return plan;
    const size_t lineBytes = static_cast<size_t>(width) * 4;
    const int mcuRows = (height + 15) / 16, mcusPerRow = (width + 15) / 16;
    const size_t budgetLines = kPagePicturesBudget / lineBytes;
    for (int wanted = 1; wanted <= mcuRows; ++wanted) {
        const int lines = wanted == 1 ? height : (mcuRows + wanted - 1) / wanted * 16;
        const int strips = (height + lines - 1) / lines;
        if (strips > 1 && lines < kMinStripLines) break;
        if (strips > 1 && lines / 16 * mcusPerRow > 65535) continue;   // the restart interval is 16 bits
        const int workers = std::min(cores, pages * strips);
        if (static_cast<size_t>(workers) * static_cast<size_t>(lines) <= budgetLines) {
            plan.workers = workers;
            plan.strips = strips;
            plan.stripLines = lines;
            return plan;
        }
    }
    // thinner strips would spend their time replaying the page: strips of that height, and as many
    // workers as the budget holds
    plan.stripLines = std::min(height, (kMinStripLines + 15) / 16 * 16);
    plan.strips = (height + plan.stripLines - 1) / plan.stripLines;
    const size_t held = std::max<size_t>(1, budgetLines / static_cast<size_t>(plan.stripLines));
    plan.workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::min(cores, pages * plan.strips)), held));
    return plan;
}

namespace {

// The threads that rasterise and encode pages, one a core at most. They hold no picture between
// documents: a document's pictures are its own and go when it is written.
QThreadPool& pageWorkers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;   // lives as long as the program: its idle threads end by themselves
        p->setMaxThreadCount(std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// A 32-bit picture in memory of its own, mapped apart from the heap: when it goes its memory goes
// back to the system, instead of staying with the worker's heap for whatever is allocated next.
QImage pagePicture(int width, int lines) {
    const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(lines);
    void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return QImage(width, lines, QImage::Format_RGB32);
    struct Mapping {
        void* at;
        size_t bytes;
    };
    auto* m = new Mapping{mem, bytes};
    return QImage(
        static_cast<uchar*>(mem), width, lines, width * 4, QImage::Format_RGB32,
        [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            ::munmap(m->at, m->bytes);
            delete m;
        },
        m);
}

// The pictures of the last document, kept for the next within the budget: a fresh one costs a page
// fault for every 4 KiB of it, which takes longer than painting a page. A picture of another size
// is let go as soon as one is asked for, so that the pictures held stay within the budget.
struct PictureStore {
    std::mutex lock;
    std::vector<QImage> kept;
};
PictureStore& pictureStore() {
    static auto* store = new PictureStore;   // lives as long as the program
    return *store;
}

QImage takePicture(int width, int lines) {
    PictureStore& store = pictureStore();
    {
        std::lock_guard<std::mutex> hold(store.lock);
        for (auto it = store.kept.begin(); it != store.kept.end(); ++it)
            if (it->width() == width && it->height() == lines) {
                QImage picture = std::move(*it);
                store.kept.erase(it);
                return picture;
            }
        store.kept.clear();
    }
    return pagePicture(width, lines);
}

void keepPictures(std::vector<QImage>& pictures) {
    PictureStore& store = pictureStore();
    std::lock_guard<std::mutex> hold(store.lock);
    store.kept.clear();
    size_t held = 0;
    for (QImage& picture : pictures) {
        const size_t bytes = static_cast<size_t>(picture.sizeInBytes());
        if (picture.isNull() || held + bytes > kPagePicturesBudget) continue;
        held += bytes;
        store.kept.push_back(std::move(picture));
    }
    pictures.clear();
}

// Strips from .. to - 1 of page n painted into the worker's picture (made on its first strip: the
// plan's strip height, or the whole page) and encoded, the page read once for all of them; the
// whole page in that many bands. False when the page cannot be read.
bool stripsAsJpeg(const ZT_TPrinter& device, int n, const PageWork& plan, int from, int to, int bands, QImage& picture,
                  std::vector<std::string>& parts) {
    QPicture page;
    if (!device.loadPage(n, page)) return false;
    const QSize size = rasterSize(device);
    const int lines = plan.strips > 1 ? plan.stripLines : size.height();
    if (picture.width() != size.width() || picture.height() != lines) picture = takePicture(size.width(), lines);
    for (int strip = from; strip < to; ++strip) {
        const int top = strip * lines;
        paintPage(rasterOf(device), page, picture, top);
        parts[static_cast<size_t>(strip)] = plan.strips == 1
                                                ? encodeJpeg(picture, kJpegQuality, bands)
                                                : encodeRows(picture, kJpegQuality, 0, std::min(lines, size.height() - top));
    }
    return true;
}

// A picture handed back to the store for the next page or document, as far as the budget holds.
void givePicture(QImage& picture) {
    if (picture.isNull()) return;
    PictureStore& store = pictureStore();
    std::lock_guard<std::mutex> hold(store.lock);
    size_t held = 0;
    for (const QImage& kept : store.kept) held += static_cast<size_t>(kept.sizeInBytes());
    if (held + static_cast<size_t>(picture.sizeInBytes()) <= kPagePicturesBudget) store.kept.push_back(std::move(picture));
    picture = QImage();
}

// One page painted strip by strip into the picture (made here when it has another size) and
// encoded, each strip in the plan's bands at once, the bands joined into the page's JPEG. Empty when
// they cannot be joined.
std::string pageAsJpeg(const QPicture& page, const PageRaster& raster, const AheadWork& plan, QImage& picture) {
    const QSize size = raster.size;
    const int lines = std::min(plan.stripLines, size.height());
    if (picture.width() != size.width() || picture.height() != lines) picture = takePicture(size.width(), lines);
    if (lines == size.height()) {
        paintPage(raster, page, picture);
        return encodeJpeg(picture, kJpegQuality, plan.bands);
    }
    const int bandLines = plan.bandLines;
    const Bands all{bandLines, (size.height() + bandLines - 1) / bandLines, bandLines / 16 * ((size.width() + 15) / 16)};
    std::vector<std::string> parts(static_cast<size_t>(all.count));
    const int perStrip = lines / bandLines;
    for (int top = 0; top < size.height(); top += lines) {
        paintPage(raster, page, picture, top);
        const int rows = std::min(lines, size.height() - top);
        const Bands strip{bandLines, (rows + bandLines - 1) / bandLines, all.interval};
        const size_t first = static_cast<size_t>(top / lines * perStrip);
        eachBand(strip, [&](int k) {
            parts[first + static_cast<size_t>(k)] =
                encodeRows(picture, kJpegQuality, k * bandLines, std::min(bandLines, rows - k * bandLines));
        });
    }
    return joinBands(parts, size.height(), all);
}

// The pages of a device meant for a PDF, made as they are recorded while the caller draws the next:
// on a few lanes of the page workers, each painting its page in strips into a picture of its own
// (all of them within the budget), the strips joined into the page's JPEG.
class PagesAhead final : public PageListener, public std::enable_shared_from_this<PagesAhead> {
public:
    PagesAhead(const AheadWork& plan, const QSize& size) : plan_(plan), size_(size) {}

    void pageRecorded(const ZT_TPrinter& device, int page, const QPicture& picture) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopped_ || page < 1 || page > static_cast<int>(device.aMeta.size())) return;
        const PageRaster raster = rasterOf(device);
        if (raster.size != size_) return;   // not the page the plan was made for: made with the PDF
        // a copy shares the recorded commands; the drawing thread lets its own go
        queue_.push_back({page, device.aMeta[static_cast<size_t>(page - 1)], picture, raster});
        if (lanes_ < plan_.lanes) {
            ++lanes_;
            pageWorkers().start([self = shared_from_this()] { self->lane(); });
        }
    }

    void stop() override {
        std::unique_lock<std::mutex> hold(lock_);
        stopped_ = true;
        queue_.clear();
        changed_.wait(hold, [&] { return lanes_ == 0; });
        made_.clear();
    }

    // The JPEG of that page made from that file, once it is made; none when the page was not handed
    // over, or could not be made.
    std::optional<std::string> take(int page, const std::string& file) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] {
            return making_.count(page) == 0 &&
                   std::none_of(queue_.begin(), queue_.end(), [&](const Job& j) { return j.page == page; });
        });
        auto it = made_.find(page);
        if (it == made_.end() || it->second.file != file) return std::nullopt;
        std::string jpeg = std::move(it->second.jpeg);
        made_.erase(it);
        return jpeg;
    }

private:
    struct Job {
        int page;
        std::string file;
        QPicture picture;
        PageRaster raster;
    };
    struct Made {
        std::string file, jpeg;
    };

    void lane() {
        QImage picture;
        std::unique_lock<std::mutex> hold(lock_);
        while (true) {
            if (queue_.empty()) {
                // the picture goes back to the store before the lane ends, so that a page recorded
                // now takes it again instead of a new one
                hold.unlock();
                givePicture(picture);
                hold.lock();
                if (queue_.empty()) break;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            making_.insert(job.page);
            hold.unlock();
            std::string jpeg = pageAsJpeg(job.picture, job.raster, plan_, picture);
            job.picture = QPicture();
            hold.lock();
            if (!jpeg.empty()) made_[job.page] = {std::move(job.file), std::move(jpeg)};
            making_.erase(job.page);
            changed_.notify_all();
        }
        --lanes_;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::map<int, Made> made_;
    std::set<int> making_;   // the pages being made
    const AheadWork plan_;
    const QSize size_;
    int lanes_ = 0;
    bool stopped_ = false;
};

}  // namespace

AheadWork planAheadWork(int pages, int cores, int width, int height) {
    AheadWork plan;
    cores = std::max(1, cores);
    width = std::max(1, width);
    height = std::max(1, height);
    const int mcuRows = (height + 15) / 16;
    // the caller draws on one core; the others paint and encode
    const int free = std::max(1, cores - 1);
    plan.lanes = pages > 1 ? std::min(2, free) : 1;
    plan.bands = std::max(1, free / plan.lanes);
    if (plan.lanes == 1) {
        plan.stripLines = height;
        plan.bandLines = height;
        return plan;
    }
    // each lane a strip of the page, the lanes' strips together a page: within the budget
    const int stripRows = (mcuRows + plan.lanes - 1) / plan.lanes;
    int bandRows = (stripRows + plan.bands - 1) / plan.bands;
    bandRows = std::min(bandRows, 65535 / ((width + 15) / 16));   // the restart interval is 16 bits
    plan.bandLines = bandRows * 16;
    plan.stripLines = (stripRows + bandRows - 1) / bandRows * bandRows * 16;
    return plan;
}

void encodePagesAhead(ZT_TPrinter& device, int pages) {
    if (!device.lMeta || device.hDC == 0) return;
    const QSize size = rasterSize(device);
    device.oPageListener = std::make_shared<PagesAhead>(
        planAheadWork(pages, pageWorkers().maxThreadCount(), size.width(), size.height()), size);
}

bool pagesAsJpeg(const ZT_TPrinter& device, int first, int count, std::vector<std::string>& jpegs,
                 const std::optional<PageWork>& planned) {
    jpegs.assign(static_cast<size_t>(std::max(0, count)), {});
    // the pages made while they were recorded, then the others
    std::vector<int> todo;   // indexes into jpegs
    const auto ahead = std::dynamic_pointer_cast<PagesAhead>(device.oPageListener);
    for (int k = 0; k < count; ++k) {
        const int n = first + k;
        std::optional<std::string> made;
        if (ahead && n >= 1 && n <= static_cast<int>(device.aMeta.size()))
            made = ahead->take(n, device.aMeta[static_cast<size_t>(n - 1)]);
        if (made) jpegs[static_cast<size_t>(k)] = std::move(*made);
        else todo.push_back(k);
    }
    if (todo.empty()) return true;
    QThreadPool& pool = pageWorkers();
    const QSize size = rasterSize(device);
    const int pages = static_cast<int>(todo.size());
    const PageWork plan = planned ? *planned : planPageWork(pages, pool.maxThreadCount(), size.width(), size.height());
    const int tasks = pages * plan.strips;
    const int workers = std::max(1, std::min(plan.workers, tasks));
    // a short document's whole pages are encoded in bands, so that every core has work
    const int bands = plan.strips == 1 ? std::max(1, pool.maxThreadCount() / std::max(1, tasks)) : 1;
    std::vector<std::vector<std::string>> parts(static_cast<size_t>(pages), std::vector<std::string>(static_cast<size_t>(plan.strips)));
    {
        std::vector<QImage> pictures(static_cast<size_t>(workers));   // released before the pages are joined
        // a task is a run of one page's strips, as many runs a page as the workers need to have one
        // each: a page is read once a run, not once a strip
        const int runs = std::min(plan.strips, std::max(1, (workers + pages - 1) / pages));
        const int runStrips = (plan.strips + runs - 1) / runs;
        const int runTasks = pages * runs;
        std::atomic<int> next{0};
        QSemaphore done;
        for (int w = 0; w < workers; ++w)
            pool.start([&, w] {
                for (int t = next.fetch_add(1); t < runTasks; t = next.fetch_add(1)) {
                    const int page = t / runs, from = t % runs * runStrips, to = std::min(plan.strips, from + runStrips);
                    if (from < to)
                        stripsAsJpeg(device, first + todo[static_cast<size_t>(page)], plan, from, to, bands,
                                     pictures[static_cast<size_t>(w)], parts[static_cast<size_t>(page)]);
                }
                done.release();
            });
        done.acquire(workers);
        keepPictures(pictures);
    }
    const Bands b{plan.stripLines, plan.strips, plan.stripLines / 16 * ((size.width() + 15) / 16)};
    for (int k = 0; k < pages; ++k) {
        auto& p = parts[static_cast<size_t>(k)];
        for (const std::string& part : p)
            if (part.empty()) return false;   // a page missing or unreadable
        const int at = todo[static_cast<size_t>(k)];
        std::string& jpeg = jpegs[static_cast<size_t>(at)];
        if (plan.strips == 1) {
            jpeg = std::move(p[0]);
        } else {
            jpeg = joinBands(p, size.height(), b);
            if (jpeg.empty()) {   // not laid out as expected: the page in one piece
                QPicture page;
                if (!device.loadPage(first + at, page)) return false;
                jpeg = encodeJpeg(rasterisePage(device, page), kJpegQuality);
            }
        }
        std::vector<std::string>().swap(p);
    }
    return true;
}

namespace {

// The pages are rasterised and encoded in parallel, a few pages at a time so that only their
// JPEGs are held, and written to the document in page order.
bool writeAll(const ZT_TPrinter& device, FWPDF& pdf) {
    const int pages = static_cast<int>(device.aMeta.size());
    const int window = pageWorkers().maxThreadCount() * 2;
    for (int first = 1; first <= pages; first += window) {
        const int count = std::min(window, pages - first + 1);
        std::vector<std::string> jpegs;
        if (!pagesAsJpeg(device, first, count, jpegs)) return false;   // a page missing: no document
        // the document grows by what these pages take (their JPEGs and a few hundred bytes of
        // objects each) and the table at its end, at once instead of by doubling
        size_t adding = 4096 + static_cast<size_t>(pages - first + 1) * 512;
        for (const std::string& jpeg : jpegs) adding += jpeg.size() + 1024;
        pdf.reserve(pdf.bytes().size() + adding);
        for (std::string& jpeg : jpegs) {
            ++pdf.nPage;
            pdf.WritePage(jpeg);
            std::string().swap(jpeg);
        }
    }
    return pdf.Close();
}

std::string orientationOf(const ZT_TPrinter& device) { return device.nHorzSize() > device.nVertSize() ? "L" : "P"; }

}  // namespace

bool pagesToPdf(const ZT_TPrinter& device, std::string& pdf) {
    FWPDF w({}, orientationOf(device));
    if (!writeAll(device, w)) return false;
    pdf = w.takeBytes();
    return true;
}

std::optional<std::string> ZT_FWSAVEPREVIEWTOPDF(const ZT_TPrinter& device, const std::optional<std::string>& file,
                                                 bool) {
    std::string name;
    if (!file) {
        name = QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Arquivo a ser gravado"),
                                            QString::fromStdString(device.cDocument + ".pdf"),
                                            QStringLiteral("Arquivos pdf (*.pdf)"))
                   .toStdString();
        if (name.empty()) return std::nullopt;
    } else {
        name = *file;
    }
    if (name.empty()) return std::nullopt;
    const std::string ext = fs::path(name).extension().string();
    if (ext.size() < 4) name += ".Pdf";   // the extension with its dot
    if (device.aMeta.empty()) return std::nullopt;
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui) QApplication::setOverrideCursor(Qt::WaitCursor);
    FWPDF pdf(name, orientationOf(device));
    const bool ok = writeAll(device, pdf);
    if (gui) QApplication::restoreOverrideCursor();
    if (!ok) return std::nullopt;
    return name;
}

std::optional<std::string> ZT_FWSAVEPREVIEWTOPDF(const ZT_TPreview& preview, const std::optional<std::string>& file,
                                                 bool open) {
    if (!preview.oDevice) return std::nullopt;
    return ZT_FWSAVEPREVIEWTOPDF(*preview.oDevice, file, open);
}
