#include "print/pdf.h"

#include "platform/numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    QPicture page;
    if (!device.loadPage(n, page)) return false;
    const std::string jpeg = encodeJpeg(rasterisePage(device, page), kJpegQuality);
    if (jpeg.empty()) return false;
    ++nPage;
    WritePage(jpeg);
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

    // temporary file beside the target, every write checked, then the rename
    const fs::path target(file_);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = true;
    const char* p = out_.bytes.data();
    size_t left = out_.bytes.size();
    while (ok && left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w <= 0) ok = false;
        else p += w, left -= static_cast<size_t>(w);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    std::error_code ec;
    if (ok) {
        fs::rename(tmpl, target, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(tmpl, ec);
    return ok;
}

// ---- pages as pictures ----

QImage rasterisePage(const ZT_TPrinter& device, const QPicture& page) {
    const bool landscape = device.nHorzSize() > device.nVertSize();
    const int w = landscape ? 3508 : 2480, h = landscape ? 2480 : 3508;
    // 32-bit pixels: the raster engine's fast path; the encoder reads them as they are
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double sx = double(kRasterDpi) / device.recordedDpiX(), sy = double(kRasterDpi) / device.recordedDpiY();
    p.scale(sx, sy);
    p.translate(device.nXOffset, device.nYOffset);
    p.drawPicture(0, 0, page);
    p.end();
    return img;
}

std::string encodeJpeg(const QImage& image, int quality) {
    // 32-bit pixels go to the encoder as they lie in memory (blue, green, red, unused on a
    // little-endian machine); anything else is converted to 24-bit RGB once
    const bool direct = image.format() == QImage::Format_RGB32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const QImage rgb = direct || image.format() == QImage::Format_RGB888 ? image
                                                                         : image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = direct ? 4 : 3;
    cinfo.in_color_space = direct ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(mem), memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

namespace {

// The pages are rasterised and encoded in parallel, one task per page, a few pages per worker at a
// time so that only their pictures are held, and written to the document in page order.
bool writeAll(const ZT_TPrinter& device, FWPDF& pdf) {
    const int pages = static_cast<int>(device.aMeta.size());
    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(1, pages));
    const int window = workers * 2;
    for (int first = 1; first <= pages; first += window) {
        const int count = std::min(window, pages - first + 1);
        std::vector<std::string> jpegs(static_cast<size_t>(count));
        std::atomic<int> next{0};
        auto work = [&] {
            for (int k = next++; k < count; k = next++) {
                QPicture page;
                if (device.loadPage(first + k, page))
                    jpegs[static_cast<size_t>(k)] = encodeJpeg(rasterisePage(device, page), kJpegQuality);
            }
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < std::min(workers, count); ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        for (std::string& jpeg : jpegs) {
            if (jpeg.empty()) return false;   // a page missing or unreadable: no document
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
    pdf = w.bytes();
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
