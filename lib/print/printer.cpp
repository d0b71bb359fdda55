/*
 * Draws a document page by page through a QPainter that paints either on a real QPrinter or, for a
 * recording device, on one QPicture per page saved in a per-user spool folder. New picks the
 * printer and decides whether to record; StartPage, the drawing calls and EndPage then repeat for
 * each page, and Preview or End finishes the work. Positions pass through two shared states: the
 * page metrics filled by setUpMetrics, and the mapping mode, which scales logical units to device
 * pixels. The free functions at the end keep one current device in a global, so that callers can
 * print without holding it themselves.
 */
#include "print/printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include <cups/cups.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/qtext.h"
#include "platform/text_helpers.h"
#include "print/pdf.h"
#include "print/preview.h"

namespace fs = std::filesystem;

const char* const kNoPrinterMessage =
    "Não foram encontradas impressoras instaladas!\r\nInstale uma impressora e depois retorne aqui para imprimir.";

namespace {

// One log for all devices, in device pixels; while logging is on it grows until setDrawLog is
// called again.
std::vector<DrawRecord> gLog;
bool gLogOn = false;
// An owning reference: the current device lives on until End, ZTPRINTEND or the next ZT_PRINTBEGIN
// lets go of it.
std::shared_ptr<ZT_TPrinter> gCurrent;

// Held in a function-local static and returned by reference, so setPrintDialogRunner can put
// another runner in its place, for instance one that answers without a window.
PrintDialogRunner& dialogRunner() {
    static PrintDialogRunner r = [](QPrinter& printer, bool selection) {
        QPrintDialog dlg(&printer, QApplication::activeWindow());
        QPrintDialog::PrintDialogOptions o = dlg.options();
        o.setFlag(QAbstractPrintDialog::PrintSelection, selection);
        o.setFlag(QAbstractPrintDialog::PrintPageRange, true);
        dlg.setOptions(o);
        return dlg.exec() == QDialog::Accepted;
    };
    return r;
}

// QApplication::beep needs a widget application; the cast gives null under a plain
// QCoreApplication or with no application, and then nothing sounds.
void beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

using velq::qs;

using velq::utf8::lowerAscii;

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The model text of a printer: name, driver and port joined by commas.
std::string modelOf(const QPrinterInfo& info) {
    // GetDriver and GetPort split this text again at its first two commas, so the order of the
    // three parts matters; the printer's location stands in the port's place.
    return info.printerName().toStdString() + "," + info.makeAndModel().toStdString() + "," +
           info.location().toStdString();
}

QColor qcolor(const velq::Rgb& c) { return QColor(c.r, c.g, c.b); }

}  // namespace

// The log is emptied when switching off as well as on, so read drawLog() before turning it off.
void setDrawLog(bool on) {
    gLogOn = on;
    gLog.clear();
}
const std::vector<DrawRecord>& drawLog() { return gLog; }

// Returns the runner that was in force, so that a caller can put it back later.
PrintDialogRunner setPrintDialogRunner(PrintDialogRunner runner) {
    PrintDialogRunner old = dialogRunner();
    dialogRunner() = std::move(runner);
    return old;
}

// Makes sure the user's own folder exists with mode 0700 and returns its path, or an empty text
// when it cannot be used. With user id 1000 and /tmp as the temporary folder the path is
// /tmp/velquin-1000-print. The result of mkdir is not looked at because the folder may exist from
// an earlier run; the checks after it decide.
std::string printSpoolFolder() {
    fs::path dir = fs::temp_directory_path() / ("velquin-" + std::to_string(::getuid()) + "-print");
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symbolic link of this name fails the directory test even
    // when it points to a folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir.string();
}

namespace {
// A page file of its own in the spool folder, made empty and exclusively; empty text when none.
std::string claimPageFile(const std::string& dir) {
    // Shared by the devices of this process, so two of them never count up to the same number; the
    // process id in the name keeps processes apart.
    static std::atomic<unsigned long> next{0};
    // Only a name already taken, such as a file left by an earlier process with the same id, moves
    // on to the next number. Any other error would come back for the next name too, so it ends the
    // search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = fs::path(dir) / ("page" + std::to_string(::getpid()) + "-" + std::to_string(next++) + ".pic");
        const int err = velq::createNewFile(p);
        if (err == 0) return p.string();
        if (err != EEXIST) return {};
    }
    return {};
}
}  // namespace

// ---- the device ----

ZT_TPrinter::ZT_TPrinter() = default;

// The painter is ended here so that it is no longer active on the picture or printer when the
// members are destroyed, in whatever order that happens. The recorded page files belong to the
// device and go with it; after End the list is already empty for a recording device.
ZT_TPrinter::~ZT_TPrinter() {
    if (painter_ && painter_->isActive()) painter_->end();
    if (oPageListener) oPageListener->stop();
    for (const auto& f : aMeta) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove(f, ec);
    }
}

// Returns null only when the user cancels the dialog. When no printer can be used, the device
// still comes back, with hDC at 0, and its drawing calls then do nothing. No job is started here;
// the first StartPage does that.
std::shared_ptr<ZT_TPrinter> ZT_TPrinter::New(const std::string& cDocument, bool lUser, bool lPreview,
                                              const std::string& cModel, bool lModal, bool lSelection,
                                              const std::string& cFile) {
    std::shared_ptr<ZT_TPrinter> d(new ZT_TPrinter());
    const std::string ext = cFile.size() >= 3 ? lowerAscii(cFile.substr(cFile.size() - 3)) : std::string();
    // A target name ending in pdf or emf in any case, such as "REPORT.PDF", makes a recording
    // device even without a preview.
    const bool record = (!ext.empty() && (ext == "pdf" || ext == "emf")) || lPreview;
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    bool error = false;
    QPrinterInfo chosen;
    if (lUser) {
        // Asking the user needs a printer to choose, so an empty list is an error here even for a
        // device that would record.
        if (printers.isEmpty()) {
            error = true;
        } else {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            if (!dialogRunner()(*p, lSelection)) return nullptr;   // cancelled: callers stop quietly
            // The QPrinter the dialog worked on becomes the device's printer, which keeps the
            // settings made there; a new one is built further down only when none is held yet.
            chosen = QPrinterInfo::printerInfo(p->printerName());
            d->printer_ = std::move(p);
        }
    } else if (cModel.empty()) {
        chosen = QPrinterInfo::defaultPrinter();
        // Without a default printer the first one in the list serves. Having none at all is an
        // error only for direct printing, since a recording device can fall back on the virtual
        // page.
        if (chosen.isNull() && !printers.isEmpty()) chosen = printers.front();
        if (chosen.isNull() && !record) error = true;
    } else {
        // Only the part before the first comma names the queue: "Laser,PCL,Office" looks up
        // "Laser", and a text without commas is used whole.
        const std::string name = trimmed(cModel.substr(0, cModel.find(',')));
        chosen = QPrinterInfo::printerInfo(qs(name));
        if (chosen.isNull() && !record) error = true;
    }
    if (!chosen.isNull()) {
        if (!d->printer_) {
            d->printer_ = std::make_unique<QPrinter>(chosen, QPrinter::HighResolution);
        }
        d->queue_ = true;
        // A model text given by the caller is kept word for word; it is built from the printer
        // found only when the caller gave none or the user chose.
        d->cModel = cModel.empty() || lUser ? modelOf(chosen) : cModel;
        d->hDC = 1;
    } else if (error) {
        velq::notifier().message(kNoPrinterMessage);
        d->hDC = 0;
    } else {
        d->hDC = 1;   // the virtual A4 page of a recording device
        d->cModel = cModel;
    }
    if (d->printer_) {
        d->printer_->setDocName(qs(cDocument));
        // With full page off the painter's origin is the corner of the printable area, which is
        // what the offsets computed in setUpMetrics assume.
        d->printer_->setFullPage(false);
    }
    // Must run before nOrient is set, because it reads landscape_ from the printer.
    d->setUpMetrics();
    // Remembers the orientation at the start, 1 for portrait and 2 for landscape; End gives it
    // back to the printer whatever was set in between.
    d->nOrient = d->landscape_ ? 2 : 1;
    d->cDocument = cDocument;
    d->nPage = 0;
    d->nPad = 0;
    d->lMeta = false;
    d->lPreview = lPreview;
    d->lPrvModal = lModal;
    if (record) {
        d->lMeta = true;
        if (!ext.empty() && (ext == "pdf" || ext == "emf")) d->cFile = cFile;
        d->aMeta.clear();
        // Stays empty when the folder cannot be used; StartPage then opens no page.
        d->cDir = printSpoolFolder();
    }
    return d;
}

// Fills the values that the unit conversions and the mapping build on: the resolution, the
// printable area in pixels and millimetres, the paper size, and the offset from the paper's corner
// to the printable area. It has to run again after each change of paper or orientation. A real
// printer supplies the values itself; otherwise they are computed for a virtual page at 600 dpi.
void ZT_TPrinter::setUpMetrics() {
    if (printer_) {
        const QPageLayout layout = printer_->pageLayout();
        const int res = printer_->resolution();
        dpiX_ = dpiY_ = res > 0 ? res : 600;
        const QRect paint = layout.paintRectPixels(dpiX_);
        const QRect full = layout.fullRectPixels(dpiX_);
        resX_ = paint.width();
        resY_ = paint.height();
        nXOffset = paint.left() - full.left();
        nYOffset = paint.top() - full.top();
        const QRectF paintMm = layout.paintRect(QPageLayout::Millimeter);
        const QRectF fullMm = layout.fullRect(QPageLayout::Millimeter);
        sizeXmm_ = paintMm.width();
        sizeYmm_ = paintMm.height();
        phyWmm_ = fullMm.width();
        phyHmm_ = fullMm.height();
        landscape_ = layout.orientation() == QPageLayout::Landscape;
        return;
    }
    // virtual page: A4 (or the size set), from the paper's corner or inside the usual margin
    dpiX_ = dpiY_ = 600;
    double w = phyWmm_, h = phyHmm_;
    if (paper_ == 9) w = 210, h = 297;
    // Swaps the sides only when they disagree with the orientation, so repeated calls do not turn
    // the page back. Landscape with 210 x 297 becomes 297 x 210, and a second call leaves that as
    // it is.
    if (landscape_ != (w > h)) std::swap(w, h);
    phyWmm_ = w;
    phyHmm_ = h;
    nXOffset = printableOrigin_ ? static_cast<int>(std::lround(kVirtualMarginMm / 25.4 * dpiX_)) : 0;
    nYOffset = printableOrigin_ ? static_cast<int>(std::lround(kVirtualMarginMm / 25.4 * dpiY_)) : 0;
    // The margin is taken off on both sides. A portrait A4 page without margin gives 210 / 25.4 *
    // 600 = 4961 pixels across and 7016 down.
    resX_ = static_cast<int>(std::lround(w / 25.4 * dpiX_)) - 2 * nXOffset;
    resY_ = static_cast<int>(std::lround(h / 25.4 * dpiY_)) - 2 * nYOffset;
    // With a margin the millimetres are computed back from the rounded pixels, so that resX_ /
    // sizeXmm_ remains exactly the resolution per millimetre.
    sizeXmm_ = printableOrigin_ ? resX_ * 25.4 / dpiX_ : w;
    sizeYmm_ = printableOrigin_ ? resY_ * 25.4 / dpiY_ : h;
}

// Changes something only on the virtual page; with a real printer setUpMetrics returns before it
// reads this switch.
void ZT_TPrinter::SetPrintableOrigin(bool on) {
    printableOrigin_ = on;
    setUpMetrics();
}

std::string ZT_TPrinter::printerName() const { return trimmed(cModel.substr(0, cModel.find(','))); }

bool ZT_TPrinter::hasOutput() const { return painter_ && painter_->isActive(); }

// The gate for drawing: null when the device is closed or no painter is active. A recording device
// has a painter only between StartPage and EndPage, while a direct job keeps its painter active
// from one page to the next.
QPainter* ZT_TPrinter::out() const { return hDC != 0 && hasOutput() ? painter_.get() : nullptr; }

void ZT_TPrinter::StartPage() {
    if (hDC == 0) return;
    if (lMeta) {
        // Counts the page even when no file can be had for it, so nPage can run ahead of the
        // number of files in aMeta.
        ++nPage;
        pageFile_ = cDir.empty() ? std::string() : claimPageFile(cDir);
        if (pageFile_.empty()) {
            pageOpen_ = false;
            return;
        }
        // The file is still empty at this point; EndPage writes the drawing into it. Listing it
        // now means that End or the destructor removes it even if the page is never finished.
        aMeta.push_back(pageFile_);
        picture_ = std::make_unique<QPicture>();
        painter_ = std::make_unique<QPainter>();
        painter_->begin(picture_.get());
        pageOpen_ = true;
    } else {
        if (!printer_) return;
        // The painter's begin starts the job together with its first page; later pages only call
        // newPage on the same painter, so that they all belong to one document.
        if (!lStarted) {
            ++nPage;
            printer_->setDocName(qs(cDocument));
            painter_ = std::make_unique<QPainter>();
            // After a failed begin lStarted is still false, so the next StartPage tries to open
            // the job again; until then out() gives null and drawing is skipped.
            if (!painter_->begin(printer_.get())) {
                painter_.reset();
                return;
            }
            lStarted = true;
        } else {
            ++nPage;
            printer_->newPage();
        }
        pageOpen_ = true;
    }
    if (painter_) {
        // A new painter starts with default hints and no scale, so draft mode and mapping are
        // applied on each page; this is how a mode set on one page holds for the next.
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, !draft_);
        applyMapping();
    }
}

// On a recording device this finishes the picture, writes it to its page file and tells the
// listener. On a direct job it only marks the page as closed.
void ZT_TPrinter::EndPage() {
    if (hDC == 0) return;
    if (lMeta) {
        if (!pageOpen_ || !picture_) {
            velq::notifier().message("The temporal metafile could not be created", "Printer object Error");
            return;
        }
        // Recording is complete only once the painter has ended, and the painter must let go of
        // the picture before the picture is dropped below.
        painter_->end();
        painter_.reset();
        // Replaces the box Qt computes around what was drawn by the whole printable area, so the
        // picture's size is that of the page and not of its ink.
        picture_->setBoundingRect(QRect(0, 0, resX_, resY_));
        QBuffer bytes;
        bytes.open(QBuffer::WriteOnly);
        velq::FileWriter::Options copy;   // made again from the drawing when lost: no wait for the disk
        copy.durable = false;
        const bool saved = picture_->save(&bytes) &&
                           velq::writeFile(pageFile_, std::string_view(bytes.data().constData(),
                                                                       static_cast<size_t>(bytes.data().size())), copy);
        pageOpen_ = false;
        if (!saved || !fs::exists(pageFile_)) {
            velq::notifier().message("Could not create temporary file: " + pageFile_ +
                                         "\r\n\r\nPlease check your free space on your hard drive \r\n"
                                         "and the amount of files handles available.",
                                     "Print preview error");
        } else if (oPageListener) {
            // Runs before picture_ is released, because the listener is handed the drawing in
            // memory. The number is the page's place in aMeta, counted from 1, as loadPage takes
            // it.
            oPageListener->pageRecorded(*this, static_cast<int>(aMeta.size()), *picture_);
        }
        picture_.reset();
    } else {
        pageOpen_ = false;   // the next StartPage turns the printer's page
    }
}

// Closes the device for good: the job is ended or the recorded pages are deleted, and hDC becomes
// 0, so that a second call finds nothing left to close. Whatever needs the page files, such as
// writing a PDF, has to happen before.
void ZT_TPrinter::End() {
    if (hDC != 0) {
        // The painter goes first because it may still be painting on the picture released two
        // lines further down.
        if (painter_ && painter_->isActive()) painter_->end();   // ends a started direct job
        painter_.reset();
        picture_.reset();
        if (oPageListener) oPageListener->stop();
        oPageListener.reset();
        if (lMeta) {
            for (const auto& f : aMeta) {
                std::error_code ec;
                fs::remove(f, ec);
            }
            aMeta.clear();
        }
        if (printer_) printer_->setPageOrientation(nOrient == 1 ? QPageLayout::Portrait : QPageLayout::Landscape);
        hDC = 0;
    }
    lStarted = false;
    oFont.reset();
    // Stays the last statement: gCurrent may hold the only reference left, and dropping it then
    // destroys this object.
    if (gCurrent.get() == this) gCurrent.reset();
}

// ---- drawing ----

QFont ZT_TPrinter::qfont(const PrintFont& f) const {
    // a page asks for the same few fonts thousands of times
    const PrintFont* k = lastFontKey_ ? &*lastFontKey_ : nullptr;
    // The resolution is part of the comparison because the same points give another pixel size
    // after the metrics change.
    const bool same = k && lastFont_ && k->name == f.name && k->points == f.points && k->bold == f.bold &&
                      k->italic == f.italic && k->underline == f.underline && k->angle == f.angle &&
                      lastFontDpi_ == dpiY_;
    if (same) return *lastFont_;
    QFont q(qs(velq::fontFamilyFor(f.name)));
    // Points become device pixels: 12 points at 600 dpi are 12 * 600 / 72 = 100 pixels. The lower
    // bound of 1 is there because Qt refuses a pixel size of zero or less.
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(f.points * dpiY_ / 72.0))));
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferOutline);
    if (velq::isFixedPitchFont(f.name)) q.setFixedPitch(true);
    lastFontKey_ = f;
    lastFont_ = std::make_unique<QFont>(q);
    lastFontDpi_ = dpiY_;
    return q;
}

// For callers that draw in the mapping's units: scales to device pixels before logging. In
// MM_LOMETRIC at 600 dpi the scale is 600 / 254, so 100 units are logged as 236. Callers that
// already hold device pixels use logDevice directly.
void ZT_TPrinter::logDraw(const char* kind, int r1, int c1, int r2, int c2, const std::string& text,
                          const PrintFont* font) {
    if (!gLogOn) return;
    const double sx = mapScaleX(), sy = mapScaleY();
    auto dev = [](int v, double s) { return static_cast<int>(std::lround(v * s)); };
    logDevice(kind, dev(r1, sy), dev(c1, sx), dev(r2, sy), dev(c2, sx), text, font);
}

void ZT_TPrinter::logDevice(const char* kind, int r1, int c1, int r2, int c2, const std::string& text,
                            const PrintFont* font) {
    if (!gLogOn) return;
    DrawRecord r;
    r.page = nPage;
    r.kind = kind;
    r.row = r1;
    r.col = c1;
    r.row2 = r2;
    r.col2 = c2;
    r.text = text;
    if (font) {
        r.font = font->name;
        r.points = font->points;
        r.bold = font->bold;
    }
    gLog.push_back(std::move(r));
}

// Makes a given font the current one; without one it keeps the current font, or sets Courier New
// 12 when there is none. After this call oFont holds a value, which the measuring methods rely on.
void ZT_TPrinter::SetFont(const std::optional<PrintFont>& font) {
    if (font) oFont = font;
    if (!oFont) oFont = PrintFont{"Courier New", 12};
}

// Writes one text whose top left corner is at the given row and column of the mapping. A font
// passed in counts for this call alone and leaves oFont as it is. The alignment is 1 for right, 2
// for centred and anything else for left, taken from nPad when pad is not given.
void ZT_TPrinter::Say(int nRow, int nCol, const std::string& cText, const std::optional<PrintFont>& font,
                      int nWidth, const std::optional<velq::Rgb>& colour, int nBkMode, std::optional<int> pad) {
    QPainter* p = out();
    if (!p) return;
    if (!oFont) SetFont({});
    const PrintFont f = font ? *font : *oFont;
    const int align = pad ? *pad : nPad;
    const QFont qf = qfont(f);
    // text keeps its size in every mapping: it is placed in device pixels
    const double sx = mapScaleX(), sy = mapScaleY();
    const double row = nRow * sy, width = nWidth * sx;
    p->save();
    p->resetTransform();
    p->setFont(qf);
    p->setPen(colour ? qcolor(*colour) : QColor(Qt::black));
    p->setBackgroundMode(nBkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
    const QString text = qs(cText);
    const QFontMetricsF fm(qf, p->device());
    double col = nCol * sx;
    if (f.angle != 0) {
        p->translate(col, row);
        // The angle is in tenths of a degree, anticlockwise, while QPainter turns clockwise for
        // positive values, hence the minus: 900 makes the text run upwards. Moving the origin
        // first makes the text turn about its own position, and alignment plays no part here.
        p->rotate(-f.angle / 10.0);
        // drawText places the baseline, so the ascent is added to make the given row the top of
        // the text.
        p->drawText(QPointF(0, fm.ascent()), text);
    } else if (nWidth <= 0) {
        // the text's width only moves a right-aligned or centred text
        const double w = align == 1 || align == 2 ? fm.horizontalAdvance(text) : 0.0;
        // The column is the text's right edge here and its middle in the next line. At column 1000
        // a text 250.4 pixels wide starts at 749 when right-aligned and at 874 when centred. A
        // text too wide for the room on its left starts at 0.
        if (align == 1) col = std::max(0.0, std::trunc(col - w));
        if (align == 2) col = std::max(0.0, std::trunc(col - w / 2));
        p->drawText(QPointF(col, row + fm.ascent()), text);
    } else {
        // With a width the text is aligned inside a cell and cut off at its edges, so a long text
        // cannot run into the next column.
        const QRectF r(col, row, width, fm.height() * 1.5);
        const int flags = (align == 1 ? Qt::AlignRight : align == 2 ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop | Qt::TextSingleLine;
        p->setClipRect(r);
        p->drawText(r, flags, text);
    }
    p->restore();
    // Logs where the text starts after alignment; with a width it is the cell's left edge.
    logDevice("say", static_cast<int>(std::lround(row)), static_cast<int>(col), 0, 0, cText, &f);
}

void ZT_TPrinter::CmSay(double nRow, double nCol, const std::string& cText, const std::optional<PrintFont>& font,
                        double nWidth, const std::optional<velq::Rgb>& colour, int nBkMode, std::optional<int> pad) {
    auto [r, c] = Cmtr2Pix(nRow, nCol);
    // resX_ / sizeXmm_ is pixels per millimetre: 5 cm on the virtual A4 page give 1181 pixels. A
    // width of 0 stays 0, which Say takes as no cell.
    const int w = nWidth > 0 ? static_cast<int>(nWidth * 10 * resX_ / sizeXmm_) : 0;
    Say(r, c, cText, font, w, colour, nBkMode, pad);
}

void ZT_TPrinter::MmSay(double nRow, double nCol, const std::string& cText, const std::optional<PrintFont>& font) {
    auto [r, c] = Mmtr2Pix(nRow, nCol);
    Say(r, c, cText, font);
}

void ZT_TPrinter::InchSay(double nRow, double nCol, const std::string& cText, const std::optional<PrintFont>& font) {
    auto [r, c] = Inch2Pix(nRow, nCol);
    Say(r, c, cText, font);
}

// Row and column count character cells of the current font, one line height by the width of a "B",
// starting from 0. CharWidth and CharHeight tell how many such cells fit on the page.
void ZT_TPrinter::CharSay(int nRow, int nCol, const std::string& cText) {
    if (!out()) return;
    if (!oFont) SetFont({});
    const QFontMetricsF fm(qfont(*oFont), painter_->device());
    Say(static_cast<int>(nRow * fm.height()), static_cast<int>(nCol * fm.horizontalAdvance(QLatin1Char('B'))), cText);
}

// Changes the painter's pen for good, so callers save the painter before and restore it after
// drawing.
void ZT_TPrinter::applyPen(QPainter& p, const std::optional<PrintPen>& pen) {
    const PrintPen pp = pen ? *pen : PrintPen{};
    QPen q(qcolor(pp.colour));
    // In Qt a pen of width 0 is one pixel wide at any scale; a width of at least 1 makes lines
    // grow with the mapping like the shapes do.
    q.setWidth(std::max(1, pp.width));
    q.setStyle(pp.dotted ? Qt::DotLine : Qt::SolidLine);
    q.setCapStyle(Qt::FlatCap);
    q.setJoinStyle(Qt::MiterJoin);
    p.setPen(q);
}

void ZT_TPrinter::Line(int nTop, int nLeft, int nBottom, int nRight, const std::optional<PrintPen>& pen) {
    QPainter* p = out();
    if (!p) return;
    p->save();
    applyPen(*p, pen);
    // The methods take row before column while Qt takes x before y, so each pair is turned round
    // here.
    p->drawLine(nLeft, nTop, nRight, nBottom);
    p->restore();
    logDraw("line", nTop, nLeft, nBottom, nRight);
}

void ZT_TPrinter::Box(int nTop, int nLeft, int nBottom, int nRight, const std::optional<PrintPen>& pen) {
    QPainter* p = out();
    if (!p) return;
    p->save();
    applyPen(*p, pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(QPoint(nLeft, nTop), QPoint(nRight, nBottom)));
    p->restore();
    logDraw("box", nTop, nLeft, nBottom, nRight);
}

void ZT_TPrinter::CmLine(double nTop, double nLeft, double nBottom, double nRight, const std::optional<PrintPen>& pen) {
    auto r = CmRect2Pix(nTop, nLeft, nBottom, nRight);
    Line(r[0], r[1], r[2], r[3], pen);
}

void ZT_TPrinter::CmBox(double nTop, double nLeft, double nBottom, double nRight, const std::optional<PrintPen>& pen) {
    auto r = CmRect2Pix(nTop, nLeft, nBottom, nRight);
    Box(r[0], r[1], r[2], r[3], pen);
}

// nWidth and nHeight are the full diameters of the corner ellipse; Qt wants radii, so they are
// halved. Smoothing is switched on for this shape only and is undone by the restore.
void ZT_TPrinter::RoundBox(int nTop, int nLeft, int nBottom, int nRight, int nWidth, int nHeight,
                           const std::optional<PrintPen>& pen, const std::optional<velq::Rgb>& fill) {
    QPainter* p = out();
    if (!p) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, !draft_);
    applyPen(*p, pen);
    p->setBrush(fill ? QBrush(qcolor(*fill)) : QBrush(Qt::NoBrush));
    p->drawRoundedRect(QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom)), nWidth / 2.0, nHeight / 2.0);
    p->restore();
    logDraw("roundbox", nTop, nLeft, nBottom, nRight);
}

void ZT_TPrinter::Ellipse(int nTop, int nLeft, int nBottom, int nRight, const std::optional<PrintPen>& pen) {
    QPainter* p = out();
    if (!p) return;
    p->save();
    applyPen(*p, pen);
    p->drawEllipse(QRect(QPoint(nLeft, nTop), QPoint(nRight, nBottom)));
    p->restore();
    logDraw("ellipse", nTop, nLeft, nBottom, nRight);
}

void ZT_TPrinter::FillRect(int nTop, int nLeft, int nBottom, int nRight, const velq::Rgb& colour) {
    QPainter* p = out();
    if (!p) return;
    // A QRect made from two points includes both of them, so 1 is taken off to leave the right and
    // bottom edges out: left 0 and right 10 fill columns 0 to 9.
    p->fillRect(QRect(QPoint(nLeft, nTop), QPoint(nRight - 1, nBottom - 1)), qcolor(colour));
    logDraw("fill", nTop, nLeft, nBottom, nRight);
}

// Fills with black up to, but not including, the right and bottom edges. Like SetPixel, it leaves
// no record in the draw log.
void ZT_TPrinter::FillBar(int nTop, int nLeft, int nBottom, int nRight) {
    QPainter* p = out();
    if (!p) return;
    p->fillRect(QRectF(nLeft, nTop, nRight - nLeft, nBottom - nTop), Qt::black);
}

void ZT_TPrinter::SetPixel(int nRow, int nCol, const velq::Rgb& colour) {
    QPainter* p = out();
    if (!p) return;
    // The dot is one logical unit in size, so in a scaled mapping it covers more or less than one
    // device pixel.
    p->fillRect(QRect(nCol, nRow, 1, 1), qcolor(colour));
}

void ZT_TPrinter::SayImage(int nRow, int nCol, const std::string& image, int nWidth, int nHeight, bool lStretch,
                           int nAlpha, int nAlign) {
    if (!out()) return;
    QImage img;
    std::error_code ec;
    // The text may be a file name or the image's own bytes. It counts as a name when it is shorter
    // than 4096 bytes and a regular file of that name exists; otherwise it is decoded as image
    // data. If that fails the image is null and the overload below draws nothing.
    if (!image.empty() && image.size() < 4096 && fs::is_regular_file(image, ec)) {
        img.load(qs(image));
    } else {
        img.loadFromData(reinterpret_cast<const uchar*>(image.data()), static_cast<int>(image.size()));
    }
    SayImage(nRow, nCol, img, nWidth, nHeight, lStretch, nAlpha, nAlign);
}

void ZT_TPrinter::SayImage(int nRow, int nCol, const QImage& img, int nWidth, int nHeight, bool lStretch, int nAlpha,
                           int nAlign) {
    QPainter* p = out();
    if (!p || img.isNull()) return;
    int w = nWidth, h = nHeight, x = nCol, y = nRow;
    // A side given as 0 follows from the other by the image's proportions: a 400 x 200 image with
    // height 100 becomes 200 wide. With both at 0 the image's pixel size is used as logical units.
    if (w == 0 && h > 0) w = h * img.width() / img.height();
    else if (w > 0 && h == 0) h = w * img.height() / img.width();
    else if (w == 0 && h == 0) w = img.width(), h = img.height();
    else if (!lStretch) {
        // Without stretching, the image is scaled to fit inside the area and keeps its
        // proportions: 400 x 200 in 300 x 300 gives s = 0.75 and 300 x 150.
        const double s = std::min(double(w) / img.width(), double(h) / img.height());
        const int fw = static_cast<int>(img.width() * s), fh = static_cast<int>(img.height() * s);
        // nAlign is a set of bits that spend the room left over: 1 centres across, 2 moves right,
        // 4 centres down, 8 moves to the bottom. In the 300 x 300 example, 4 moves the image down
        // by 75.
        if (nAlign & 1) x += (w - fw) / 2;
        if (nAlign & 2) x += w - fw;
        if (nAlign & 4) y += (h - fh) / 2;
        if (nAlign & 8) y += h - fh;
        w = fw, h = fh;
    }
    p->save();
    p->setOpacity(std::clamp(nAlpha, 0, 255) / 255.0);
    p->setRenderHint(QPainter::SmoothPixmapTransform, !draft_);
    p->drawImage(QRect(x, y, w, h), img);
    p->restore();
    logDraw("image", y, x, y + h, x + w);
}

void ZT_TPrinter::SayBitmap(int nRow, int nCol, const std::string& file, int nWidth, int nHeight) {
    SayImage(nRow, nCol, file, nWidth, nHeight, true);
}

// The text itself starts at nRow, nCol, and the margins grow the frame outwards from it. Measuring
// goes through GetTextWidth, which makes the font used here the device's current font.
void ZT_TPrinter::TextInBox(double nRow, double nCol, const std::string& cText, double nTopMargin,
                            double nLeftMargin, const std::optional<PrintFont>& font,
                            const std::optional<PrintPen>& pen) {
    if (!out()) return;
    const PrintFont f = font ? *font : (oFont ? *oFont : PrintFont{});
    // Pixels divided by pixels per millimetre give millimetres, and a tenth of that is
    // centimetres.
    const double wCm = GetTextWidth(cText, f) / (resX_ / sizeXmm_) / 10.0;
    const double hCm = GetTextHeight(cText, f) / (resY_ / sizeYmm_) / 10.0;
    CmBox(nRow - nTopMargin, nCol - nLeftMargin, nRow + hCm + nTopMargin, nCol + wCm + nLeftMargin, pen);
    CmSay(nRow, nCol, cText, f);
}

void ZT_TPrinter::TextInBoxCentered(double nRow, const std::string& cText, double nTopMargin, double nLeftMargin,
                                    const std::optional<PrintFont>& font, const std::optional<PrintPen>& pen) {
    if (!out()) return;
    TextInBox(nRow, CmtrTextToCenter(cText, font), cText, nTopMargin, nLeftMargin, font, pen);
}

namespace {

// The text broken into lines no wider than `width`: at blanks, and inside a word only when the
// word alone is wider; line breaks in the text start new lines.
std::vector<QString> wrapLines(const QString& text, const QFontMetricsF& fm, double width) {
    std::vector<QString> out;
    // The carriage returns are dropped below, so "\r\n" counts as one break.
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        QString line;
        const QStringList words = QString(para).remove(QLatin1Char('\r')).split(QLatin1Char(' '));
        for (QString word : words) {
            // As long as the line is empty the word is taken without a blank, which drops blanks
            // at the start of a line; several blanks between words that fit are kept.
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fm.horizontalAdvance(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) out.push_back(line);
            line.clear();
            while (word.size() > 1 && fm.horizontalAdvance(word) > width) {
                // Takes the longest beginning of the word that still fits, and at least one
                // character, so the loop comes to an end even for a width narrower than a letter.
                int n = 1;
                while (n < word.size() && fm.horizontalAdvance(word.left(n + 1)) <= width) ++n;
                out.push_back(word.left(n));
                word = word.mid(n);
            }
            // What is left of the word opens the next line, where later words can still join it.
            line = word;
        }
        // Pushed even when empty, so a blank line in the text keeps its height.
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Works in device pixels and needs an open page, which SayText checks before it calls. A box
// height of 0 means no limit: nothing is cut off and all lines are drawn. The height taken up goes
// back through usedHeight.
void ZT_TPrinter::drawWrapped(const QRectF& box, const std::string& cText, const PrintFont& f, int nAlign,
                              const std::optional<velq::Rgb>& colour, double* usedHeight) {
    QPainter* p = out();
    const QFont qf = qfont(f);
    const QFontMetricsF fm(qf, p->device());
    const std::vector<QString> lines = wrapLines(qs(cText), fm, box.width());
    double used = 0;
    p->save();
    p->resetTransform();
    p->setFont(qf);
    p->setPen(colour ? qcolor(*colour) : QColor(Qt::black));
    if (box.height() > 0) p->setClipRect(box);
    const int flags = (nAlign == 1 ? Qt::AlignRight : nAlign == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop |
                      Qt::TextSingleLine;
    for (const QString& l : lines) {
        // A line that would pass the bottom is left out whole, with half a pixel of tolerance for
        // rounding. Lines of 100 in a box of 250 stop after two, and 200 is reported.
        if (box.height() > 0 && used + fm.height() > box.height() + 0.5) break;
        p->drawText(QRectF(box.left(), box.top() + used, box.width(), fm.height()), flags, l);
        logDevice("text", static_cast<int>(std::lround(box.top() + used)), static_cast<int>(std::lround(box.left())),
                  static_cast<int>(std::lround(box.top() + used + fm.height())),
                  static_cast<int>(std::lround(box.right())), l.toStdString(), &f);
        used += fm.height();
    }
    p->restore();
    *usedHeight = used;
}

// Returns the row below the last line drawn, in the caller's own units, so the next block can
// start there. Without an open page the row comes back unchanged.
double ZT_TPrinter::SayText(double nRow, double nCol, const std::string& cText, double nWidth, double nHeight,
                            const std::optional<PrintFont>& font, int nAlign, const std::optional<velq::Rgb>& colour,
                            const std::string& units) {
    if (!out()) return nRow;
    if (!oFont) SetFont({});
    const PrintFont f = font ? *font : *oFont;
    double t = nRow, l = nCol, w = nWidth, h = nHeight, probe = 0;
    // Called only for its answer, whether the unit is mm, cm or inch; the converted probe is not
    // used.
    const bool metric = pixFor(units, probe, true);
    Units2Pix(t, l, w, h, units);
    // pixels follow the mapping; other units are device pixels already
    if (!metric) {
        t *= mapScaleY(), l *= mapScaleX(), w *= mapScaleX(), h *= mapScaleY();
    }
    double used = 0;
    // A negative height counts as 0 and so as no limit, and the width is kept at one pixel or
    // more.
    drawWrapped(QRectF(l, t, std::max(1.0, w), std::max(0.0, h)), cText, f, nAlign, colour, &used);
    double bottom = t + used, zl = 0, zw = 0, zh = 0;
    if (!metric) return bottom / mapScaleY();
    Pix2Units(bottom, zl, zw, zh, units);
    return bottom;
}

// Draws inside the box with the DT_ flags and returns the visible height in the mapping's units.
// When flags conflict, centring wins over right, and a single line wins over word wrapping.
int ZT_TPrinter::DrawText(int nTop, int nLeft, int nBottom, int nRight, const std::string& cText,
                          const std::optional<PrintFont>& font, int nFlags) {
    QPainter* p = out();
    if (!p) return 0;
    if (!oFont) SetFont({});
    const PrintFont f = font ? *font : *oFont;
    const double sx = mapScaleX(), sy = mapScaleY();
    const QRectF box(QPointF(nLeft * sx, nTop * sy), QPointF(nRight * sx, nBottom * sy));
    int flags = (nFlags & DT_CENTER) ? Qt::AlignHCenter : (nFlags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (nFlags & DT_VCENTER) ? Qt::AlignVCenter : (nFlags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    if (nFlags & DT_SINGLELINE) flags |= Qt::TextSingleLine;
    else if (nFlags & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    const QFont qf = qfont(f);
    p->save();
    p->resetTransform();
    p->setFont(qf);
    p->setPen(Qt::black);
    p->setClipRect(box.normalized());
    QRectF used;
    p->drawText(box.normalized(), flags, qs(cText), &used);
    p->restore();
    // Qt reports the space the whole text would take, which can be larger than the box; only the
    // part inside it was shown, so only that is logged and returned.
    const QRectF shown = used.intersected(box.normalized());
    logDevice("text", static_cast<int>(std::lround(shown.top())), static_cast<int>(std::lround(shown.left())),
              static_cast<int>(std::lround(shown.bottom())), static_cast<int>(std::lround(shown.right())), cText, &f);
    return static_cast<int>(std::lround(shown.height() / sy));
}

// Returns the row below the image area in the caller's units, or nRow unchanged when there is no
// page or the image cannot be read.
double ZT_TPrinter::PrintImage(double nRow, double nCol, const std::string& image, double nWidth, double nHeight,
                               bool lStretch, int nAlpha, const std::string& units) {
    if (!out()) return nRow;
    double t = nRow, l = nCol, w = nWidth, h = nHeight;
    double probe = 0;
    const bool metric = pixFor(units, probe, true);
    Units2Pix(t, l, w, h, units);
    // SayImage draws through the mapping, so device pixels are divided by its scale first. In
    // MM_LOMETRIC at 600 dpi, 10 mm are about 236 pixels and become about 100 units.
    if (metric) {   // device pixels into the mapping's units
        t /= mapScaleY(), l /= mapScaleX(), w /= mapScaleX(), h /= mapScaleY();
    }
    QImage img;
    std::error_code ec;
    if (!image.empty() && image.size() < 4096 && fs::is_regular_file(image, ec)) img.load(qs(image));
    else img.loadFromData(reinterpret_cast<const uchar*>(image.data()), static_cast<int>(image.size()));
    if (img.isNull()) return nRow;
    // The missing side is worked out here and not left to SayImage, because the row returned
    // depends on the final height.
    int iw = static_cast<int>(w), ih = static_cast<int>(h);
    if (iw == 0 && ih > 0) iw = ih * img.width() / img.height();
    else if (iw > 0 && ih == 0) ih = iw * img.height() / img.width();
    else if (iw == 0 && ih == 0) iw = img.width(), ih = img.height();
    SayImage(static_cast<int>(t), static_cast<int>(l), img, iw, ih, lStretch, nAlpha, 1);
    double bottom = t + ih;
    if (!metric) return bottom;
    bottom *= mapScaleY();
    double zl = 0, zw = 0, zh = 0;
    Pix2Units(bottom, zl, zw, zh, units);
    return bottom;
}

std::pair<int, int> ZT_TPrinter::SetPos(int nRow, int nCol) {
    const std::pair<int, int> old = pos_;
    if (hDC == 0) return old;
    pos_ = {nRow, nCol};
    logDraw("pos", nRow, nCol, 0, 0);
    return old;
}

// Common to Arc, Chord and Pie. The start and end points only give directions from the centre and
// need not lie on the ellipse; the curve runs anticlockwise from the first to the second.
void ZT_TPrinter::arc(ArcKind kind, int nTop, int nLeft, int nBottom, int nRight, int sr, int sc, int er, int ec,
                      const std::optional<PrintPen>& pen, const std::optional<velq::Rgb>& fill) {
    QPainter* p = out();
    if (!p) return;
    const QRectF rect = QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom)).normalized();
    const QPointF c = rect.center();
    const double rx = rect.width() / 2, ry = rect.height() / 2;
    // the angle on the ellipse where the ray from its centre through the point meets it
    auto angle = [&](int row, int col) {
        if (rx <= 0 || ry <= 0) return 0.0;
        // Rows grow downwards while Qt's angles grow anticlockwise from the right, hence the
        // minus; dividing by the radii turns the ellipse into a circle. In a box 200 wide and 100
        // high at the origin, the point at row 50, column 200 gives 0 degrees and the one at row
        // 0, column 100 gives 90.
        return std::atan2(-(row - c.y()) / ry, (col - c.x()) / rx) * 180.0 / M_PI;
    };
    const double a0 = angle(sr, sc), a1 = angle(er, ec);
    // A span that is not positive gets a full turn added: from 90 to 0 degrees it is -90 and
    // becomes 270. Equal directions therefore give the whole ellipse.
    double span = a1 - a0;
    while (span <= 1e-9) span += 360.0;
    if (span > 360.0) span -= 360.0;
    QPainterPath path;
    // A pie joins both ends of the curve to the centre, a chord joins them to each other, and an
    // arc stays open and is never filled.
    if (kind == ArcKind::Pie) {
        path.moveTo(c);
        path.arcTo(rect, a0, span);
        path.closeSubpath();
    } else {
        path.arcMoveTo(rect, a0);
        path.arcTo(rect, a0, span);
        if (kind == ArcKind::Chord) path.closeSubpath();
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, !draft_);
    applyPen(*p, pen);
    p->setBrush(fill && kind != ArcKind::Arc ? QBrush(qcolor(*fill)) : QBrush(Qt::NoBrush));
    p->drawPath(path);
    p->restore();
    auto deg = [](double a) { return std::to_string(static_cast<int>(std::lround(a))); };
    // The log text is the start angle and the span in degrees, such as "0+90"; a negative start is
    // shown as its positive equal, -90 as 270.
    logDraw(kind == ArcKind::Arc ? "arc" : kind == ArcKind::Chord ? "chord" : "pie", nTop, nLeft, nBottom, nRight,
            deg(a0 < 0 ? a0 + 360 : a0) + "+" + deg(span));
}

void ZT_TPrinter::Arc(int nTop, int nLeft, int nBottom, int nRight, int nStartRow, int nStartCol, int nEndRow,
                      int nEndCol, const std::optional<PrintPen>& pen) {
    arc(ArcKind::Arc, nTop, nLeft, nBottom, nRight, nStartRow, nStartCol, nEndRow, nEndCol, pen, std::nullopt);
}
void ZT_TPrinter::Chord(int nTop, int nLeft, int nBottom, int nRight, int nStartRow, int nStartCol, int nEndRow,
                        int nEndCol, const std::optional<PrintPen>& pen, const std::optional<velq::Rgb>& fill) {
    arc(ArcKind::Chord, nTop, nLeft, nBottom, nRight, nStartRow, nStartCol, nEndRow, nEndCol, pen, fill);
}
void ZT_TPrinter::Pie(int nTop, int nLeft, int nBottom, int nRight, int nStartRow, int nStartCol, int nEndRow,
                      int nEndCol, const std::optional<PrintPen>& pen, const std::optional<velq::Rgb>& fill) {
    arc(ArcKind::Pie, nTop, nLeft, nBottom, nRight, nStartRow, nStartCol, nEndRow, nEndCol, pen, fill);
}

// Draft turns smoothing off. It takes effect on the open page at once, and StartPage repeats the
// text setting for each new page from draft_.
bool ZT_TPrinter::DraftMode(bool lOn) {
    const bool old = draft_;
    if (hDC == 0) return old;
    draft_ = lOn;
    if (painter_ && painter_->isActive()) {
        painter_->setRenderHint(QPainter::TextAntialiasing, !draft_);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, !draft_);
    }
    logDevice("draft", draft_ ? 1 : 0, 0, 0, 0);
    return old;
}

// Applies paper and orientation while the job and the open page go on, whereas Rebuild ends a
// direct job.
void ZT_TPrinter::ResetDC() {
    if (hDC == 0) return;
    if (printer_) {
        printer_->setPageSize(paper_ == 9 ? QPageSize(QPageSize::A4)
                                          : QPageSize(QSizeF(phyWmm_, phyHmm_), QPageSize::Millimeter));
        printer_->setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    // The metrics come before the mapping, because the isotropic and anisotropic scales fall back
    // on resX_ and resY_.
    setUpMetrics();
    if (picture_) picture_->setBoundingRect(QRect(0, 0, resX_, resY_));
    applyMapping();
    lModified = true;
    logDevice("reset", resY_, resX_, 0, 0);
}

// ---- mapping ----

double ZT_TPrinter::mapScaleX() const {
    // Gives device pixels per logical unit. The fixed modes divide the resolution by the number of
    // units in an inch: a twip at 600 dpi is 600 / 1440, about 0.42 pixels.
    switch (mapMode_) {
        case MM_LOMETRIC: return dpiX_ / 254.0;
        case MM_HIMETRIC: return dpiX_ / 2540.0;
        case MM_LOENGLISH: return dpiX_ / 100.0;
        case MM_HIENGLISH: return dpiX_ / 1000.0;
        case MM_TWIPS: return dpiX_ / 1440.0;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC: {
            // An extent of 0 means not set, and the printable area stands in for it. With both
            // unset the scale is 1; a window of 1000 on 4961 pixels gives 4.961.
            const double ww = windowExt_.first ? windowExt_.first : resX_;
            const double vw = viewportExt_.first ? viewportExt_.first : resX_;
            const double sx = ww != 0 ? vw / ww : 1.0;
            if (mapMode_ == MM_ANISOTROPIC) return sx;
            const double wh = windowExt_.second ? windowExt_.second : resY_;
            const double vh = viewportExt_.second ? viewportExt_.second : resY_;
            const double sy = wh != 0 ? vh / wh : 1.0;
            // The smaller of the two ratios serves both axes, so shapes keep their proportions and
            // the window fits: 4 across and 3 down give 3.
            return std::min(std::abs(sx), std::abs(sy));
        }
        default: return 1.0;
    }
}

double ZT_TPrinter::mapScaleY() const {
    switch (mapMode_) {
        case MM_LOMETRIC: return dpiY_ / 254.0;
        case MM_HIMETRIC: return dpiY_ / 2540.0;
        case MM_LOENGLISH: return dpiY_ / 100.0;
        case MM_HIENGLISH: return dpiY_ / 1000.0;
        case MM_TWIPS: return dpiY_ / 1440.0;
        case MM_ISOTROPIC: return mapScaleX();
        case MM_ANISOTROPIC: {
            const double wh = windowExt_.second ? windowExt_.second : resY_;
            const double vh = viewportExt_.second ? viewportExt_.second : resY_;
            return wh != 0 ? vh / wh : 1.0;
        }
        default: return 1.0;
    }
}

void ZT_TPrinter::applyMapping() {
    // setWorldTransform replaces the old scale instead of multiplying by it, so this can be called
    // any number of times.
    if (painter_ && painter_->isActive()) painter_->setWorldTransform(QTransform::fromScale(mapScaleX(), mapScaleY()));
}

// Returns the mode in force before. The new mode outlasts the page, since StartPage applies it
// again to each new painter.
int ZT_TPrinter::setMapMode(int mode) {
    const int old = mapMode_;
    if (hDC == 0) return old;
    mapMode_ = mode;
    applyMapping();
    logDevice("mapmode", mode, 0, 0, 0);
    return old;
}

int ZT_TPrinter::SetPixelMode() { return setMapMode(MM_TEXT); }
int ZT_TPrinter::SetTwipsMode() { return setMapMode(MM_TWIPS); }
int ZT_TPrinter::SetLoInchMode() { return setMapMode(MM_LOENGLISH); }
int ZT_TPrinter::SetHiInchMode() { return setMapMode(MM_HIENGLISH); }
int ZT_TPrinter::SetLoMetricMode() { return setMapMode(MM_LOMETRIC); }
int ZT_TPrinter::SetHiMetricMode() { return setMapMode(MM_HIMETRIC); }
int ZT_TPrinter::SetIsotropicMode() { return setMapMode(MM_ISOTROPIC); }
int ZT_TPrinter::SetAnisotropicMode() { return setMapMode(MM_ANISOTROPIC); }

// Returns the extents that were in effect, with the printable size wherever none was set; passing
// 0 brings that fallback back. They matter only in the isotropic and anisotropic modes, and
// SetViewPortExt works the same way.
std::pair<int, int> ZT_TPrinter::SetWindowExt(int nWidth, int nHeight) {
    const std::pair<int, int> old{windowExt_.first ? windowExt_.first : resX_,
                                  windowExt_.second ? windowExt_.second : resY_};
    if (hDC == 0) return old;
    windowExt_ = {nWidth, nHeight};
    applyMapping();
    return old;
}

std::pair<int, int> ZT_TPrinter::SetViewPortExt(int nWidth, int nHeight) {
    const std::pair<int, int> old{viewportExt_.first ? viewportExt_.first : resX_,
                                  viewportExt_.second ? viewportExt_.second : resY_};
    if (hDC == 0) return old;
    viewportExt_ = {nWidth, nHeight};
    applyMapping();
    return old;
}

// ---- metrics ----

int ZT_TPrinter::nHorzRes() const { return resX_; }
int ZT_TPrinter::nVertRes() const { return resY_; }
int ZT_TPrinter::nHorzSize() const { return static_cast<int>(std::lround(sizeXmm_)); }
int ZT_TPrinter::nVertSize() const { return static_cast<int>(std::lround(sizeYmm_)); }
int ZT_TPrinter::nLogPixelX() const { return dpiX_; }
int ZT_TPrinter::nLogPixelY() const { return dpiY_; }

// Measures in device pixels and needs no open page, since the font carries its size in pixels. A
// font given here becomes the device's current font, as it does in the other measuring methods.
int ZT_TPrinter::GetTextWidth(const std::string& cText, const std::optional<PrintFont>& font) {
    SetFont(font);
    return static_cast<int>(std::lround(QFontMetricsF(qfont(*oFont)).horizontalAdvance(qs(cText))));
}

double ZT_TPrinter::CmtrGetTextWidth(const std::string& cText, const std::optional<PrintFont>& font) {
    SetFont(font);
    const double px = QFontMetricsF(qfont(*oFont)).horizontalAdvance(qs(cText));
    return resX_ > 0 ? px * sizeXmm_ / resX_ / 10.0 : 0.0;
}

double ZT_TPrinter::CmHorzPhySize() const { return phyWmm_ / 10.0; }
double ZT_TPrinter::CmVertPhySize() const { return phyHmm_ / 10.0; }

// Centres on the whole paper and not on the printable area, because Cmtr2Pix counts from the
// paper's edge: a 5 cm text on 21 cm paper starts at 8. A text wider than the paper starts at 0.
double ZT_TPrinter::CmtrTextToCenter(const std::string& cText, const std::optional<PrintFont>& font) {
    return std::max(0.0, (CmHorzPhySize() - CmtrGetTextWidth(cText, font)) / 2.0);
}

// The height of one line of the font; the text plays no part, so line breaks in it do not count.
int ZT_TPrinter::GetTextHeight(const std::string&, const std::optional<PrintFont>& font) {
    SetFont(font);
    return static_cast<int>(std::lround(QFontMetricsF(qfont(*oFont)).height()));
}

// The number of "B" widths that fit across the printable area, rounded down: 4961 pixels with a
// letter of 60 give 82.
int ZT_TPrinter::CharWidth() {
    SetFont({});
    const double w = QFontMetricsF(qfont(*oFont)).horizontalAdvance(QLatin1Char('B'));
    return w > 0 ? static_cast<int>(resX_ / w) : 0;
}

int ZT_TPrinter::CharHeight() {
    SetFont({});
    const double h = QFontMetricsF(qfont(*oFont)).height();
    return h > 0 ? static_cast<int>(resY_ / h) : 0;
}

// Turns millimetres from the paper's corner into pixels from the corner of the printable area, and
// moves points in the unprintable margin to 0. At 600 dpi with an offset of 100 pixels, 10 mm give
// 236 - 100 = 136, and 2 mm give 47 - 100, so 0.
std::pair<int, int> ZT_TPrinter::Mmtr2Pix(double nRow, double nCol) const {
    const int r = static_cast<int>(nRow * resY_ / sizeYmm_) - nYOffset;
    const int c = static_cast<int>(nCol * resX_ / sizeXmm_) - nXOffset;
    return {std::max(0, r), std::max(0, c)};
}
std::pair<int, int> ZT_TPrinter::Cmtr2Pix(double nRow, double nCol) const { return Mmtr2Pix(nRow * 10, nCol * 10); }
std::pair<int, int> ZT_TPrinter::Inch2Pix(double nRow, double nCol) const { return Mmtr2Pix(nRow * 25.4, nCol * 25.4); }

// Counts from the printable corner and adds no offset, so it does not undo Mmtr2Pix; Pix2Units is
// the one that adds the offset back.
std::pair<double, double> ZT_TPrinter::Pix2Mmtr(int nRow, int nCol) const {
    return {nRow * sizeYmm_ / resY_, nCol * sizeXmm_ / resX_};
}
std::pair<double, double> ZT_TPrinter::Pix2Cmtr(int nRow, int nCol) const {
    auto [r, c] = Pix2Mmtr(nRow, nCol);
    return {r / 10, c / 10};
}
std::pair<double, double> ZT_TPrinter::Pix2Inch(int nRow, int nCol) const {
    auto [r, c] = Pix2Mmtr(nRow, nCol);
    return {r / 25.4, c / 25.4};
}

std::vector<int> ZT_TPrinter::CmRect2Pix(double nTop, double nLeft, double nBottom, double nRight) const {
    auto [t, l] = Cmtr2Pix(nTop, nLeft);
    auto [b, r] = Cmtr2Pix(nBottom, nRight);
    return {t, l, b, r};
}

// Takes height before width but returns width before height. These are sizes and not positions, so
// no offset is taken off.
std::pair<int, int> ZT_TPrinter::SizeInch2Pix(double nHeight, double nWidth) const {
    const int w = nWidth == 0 ? 0 : static_cast<int>(nWidth * resX_ / (sizeXmm_ / 25.4));
    const int h = nHeight == 0 ? 0 : static_cast<int>(nHeight * resY_ / (sizeYmm_ / 25.4));
    return {w, h};
}

// Converts v in place and returns true for mm, cm and inch units; only the first two letters
// count, in any case, so "Inches" works. For other units v stays untouched and false tells the
// caller to treat the numbers as pixels.
bool ZT_TPrinter::pixFor(const std::string& units, double& v, bool vertical) const {
    const std::string u = lowerAscii(units.substr(0, 2));
    double mm;
    if (u == "mm") mm = v;
    else if (u == "cm") mm = v * 10;
    else if (u == "in") mm = v * 25.4;
    else return false;
    v = vertical ? mm * resY_ / sizeYmm_ : mm * resX_ / sizeXmm_;
    return true;
}

// Changes its arguments in place and returns them as well. The offset is taken off the position
// only, never off width or height; units that are not metric pass through unchanged.
std::vector<double> ZT_TPrinter::Units2Pix(double& nTop, double& nLeft, double& nWidth, double& nHeight,
                                           const std::string& units) const {
    if (pixFor(units, nTop, true)) {
        pixFor(units, nLeft, false);
        pixFor(units, nWidth, false);
        pixFor(units, nHeight, true);
        nTop = std::max(0.0, nTop - nYOffset);
        nLeft = std::max(0.0, nLeft - nXOffset);
    }
    return {nTop, nLeft, nWidth, nHeight};
}

std::vector<double> ZT_TPrinter::Pix2Units(double& nTop, double& nLeft, double& nWidth, double& nHeight,
                                           const std::string& units) const {
    const std::string u = lowerAscii(units.substr(0, 2));
    double f;
    // f is the number of millimetres in one unit.
    if (u == "mm") f = 1;
    else if (u == "cm") f = 10;
    else if (u == "in") f = 25.4;
    else return {nTop, nLeft, nWidth, nHeight};
    nTop = (nTop + nYOffset) * sizeYmm_ / resY_ / f;
    nLeft = (nLeft + nXOffset) * sizeXmm_ / resX_ / f;
    nWidth = nWidth * sizeXmm_ / resX_ / f;
    nHeight = nHeight * sizeYmm_ / resY_ / f;
    return {nTop, nLeft, nWidth, nHeight};
}

std::pair<int, int> ZT_TPrinter::GetPhySize() const {
    return {static_cast<int>(std::lround(phyWmm_)), static_cast<int>(std::lround(phyHmm_))};
}

// ---- settings ----

void ZT_TPrinter::Rebuild() {
    // A direct job under way is finished here, and since lStarted is cleared below, the next
    // StartPage opens a new one. The paper setters all come through here, so calling one between
    // pages splits a direct print into two jobs. A recording device keeps its open page.
    if (!lMeta && painter_ && painter_->isActive()) painter_->end();
    if (!lMeta) painter_.reset();
    if (printer_) {
        printer_->setPageSize(paper_ == 9 ? QPageSize(QPageSize::A4)
                                          : QPageSize(QSizeF(phyWmm_, phyHmm_), QPageSize::Millimeter));
        printer_->setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer_->setCopyCount(copies_);
    }
    setUpMetrics();
    lStarted = false;
    lModified = true;
}

void ZT_TPrinter::SetPage(int paper) {
    paper_ = paper;
    Rebuild();
}
void ZT_TPrinter::SetLandscape() {
    landscape_ = true;
    Rebuild();
}
void ZT_TPrinter::SetPortrait() {
    landscape_ = false;
    Rebuild();
}
void ZT_TPrinter::SetCopies(int copies) {
    copies_ = std::max(1, copies);
    Rebuild();
}
void ZT_TPrinter::SetSize(int widthMm, int heightMm) {
    // Clearing paper_ makes the two sizes count in place of A4. On the virtual page setUpMetrics
    // may still swap them to suit the orientation: 200 x 100 in portrait becomes 100 x 200.
    paper_ = 0;
    phyWmm_ = widthMm;
    phyHmm_ = heightMm;
    Rebuild();
}
void ZT_TPrinter::SetBin(int) { Rebuild(); }
int ZT_TPrinter::GetOrientation() const { return landscape_ ? 2 : 1; }

void ZT_TPrinter::Setup() {
    if (!printer_) {
        velq::notifier().message(kNoPrinterMessage);
        return;
    }
    if (dialogRunner()(*printer_, false)) {
        // Taken over from the dialog first, because Rebuild writes landscape_ back to the printer
        // and would otherwise undo the user's choice.
        landscape_ = printer_->pageLayout().orientation() == QPageLayout::Landscape;
        cModel = modelOf(QPrinterInfo::printerInfo(printer_->printerName()));
    }
    Rebuild();
}

std::string ZT_TPrinter::GetModel() const { return printerName(); }
// The part between the first and second comma: "Laser,PCL,Office" gives "PCL", and GetPort gives
// "Office", which is everything after the second comma.
std::string ZT_TPrinter::GetDriver() const {
    auto a = cModel.find(',');
    if (a == std::string::npos) return {};
    auto b = cModel.find(',', a + 1);
    return cModel.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}
std::string ZT_TPrinter::GetPort() const {
    auto a = cModel.find(',');
    if (a == std::string::npos) return {};
    auto b = cModel.find(',', a + 1);
    return b == std::string::npos ? std::string() : cModel.substr(b + 1);
}

// Pages count from 1 as in the preview. False means a number out of range, a page file that is
// gone, or one that cannot be read as a picture.
bool ZT_TPrinter::loadPage(int n, QPicture& out) const {
    if (n < 1 || n > static_cast<int>(aMeta.size())) return false;
    std::error_code ec;
    if (!fs::is_regular_file(aMeta[n - 1], ec)) return false;
    return out.load(qs(aMeta[n - 1]));
}

// Hands the device with its recorded pages to the preview without closing it, so the page files
// stay there to be shown. With no pages to show, the device is closed instead.
void ZT_TPrinter::Preview() {
    if (lMeta && !aMeta.empty() && hDC != 0) {
        ZT_RPREVIEW(shared_from_this());
    } else {
        End();
    }
}

// ---- companions ----

std::shared_ptr<ZT_TPrinter> ZT_PRINTBEGIN(const std::string& cDocument, bool lUser, bool lPreview,
                                           const PrinterChoice& xModel, bool lModal, bool lSelection,
                                           const std::string& cFile) {
    std::shared_ptr<ZT_TPrinter> d;
    if (xModel.kind == PrinterChoice::None) {
        d = ZT_TPrinter::New(cDocument, lUser, lPreview, {}, lModal, lSelection, cFile);
    } else {
        const std::vector<std::string> list = AZTAGETPRINTERS();
        std::string hit;
        if (xModel.kind == PrinterChoice::Index) {
            // The index counts from 1; one outside the list leaves hit empty and leads to the
            // dialog below.
            if (xModel.index >= 1 && xModel.index <= static_cast<int>(list.size())) hit = list[xModel.index - 1];
        } else {
            // A full match in any case is looked for through the whole list before a partial one,
            // so "laser" finds a printer called "Laser" even when "Office LaserJet" comes first.
            const std::string want = lowerAscii(xModel.name);
            for (const auto& p : list)
                if (lowerAscii(p) == want) {
                    hit = p;
                    break;
                }
            if (hit.empty())
                for (const auto& p : list)
                    if (lowerAscii(p).find(want) != std::string::npos) {
                        hit = p;
                        break;
                    }
        }
        if (hit.empty()) {
            // No printer matched: after a beep the user is asked, whatever lUser says.
            beep();
            d = ZT_TPrinter::New(cDocument, true, lPreview, {}, lModal, lSelection, cFile);
        } else {
            d = ZT_TPrinter::New(cDocument, false, lPreview, hit, lModal, lSelection, cFile);
        }
    }
    // Becomes null when the user cancelled, and the page functions below then do nothing.
    gCurrent = d;
    return d;
}

std::shared_ptr<ZT_TPrinter> ZTCURRENTPRINTER() { return gCurrent; }

void ZTPAGEBEGIN() {
    if (gCurrent) gCurrent->StartPage();
}
void ZTPAGEEND() {
    if (gCurrent) gCurrent->EndPage();
}

void ZTPRINTEND() {
    // A reference of its own keeps the device alive while End clears gCurrent.
    std::shared_ptr<ZT_TPrinter> d = gCurrent;
    if (!d) return;
    const std::string file = lowerAscii(d->cFile);
    // Pages recorded without a target file go to the preview, and a pdf target is written out at
    // once. Otherwise End finishes the job.
    if (d->lMeta && d->cFile.empty()) {
        d->Preview();
    } else if (file.find("pdf") != std::string::npos) {
        const bool named = file.size() >= 4 && file.substr(file.size() - 4) == ".pdf";
        // Must come before End, which deletes the recorded pages. The name is passed on only when
        // it really ends in ".pdf".
        ZT_FWSAVEPREVIEWTOPDF(*d, named ? std::optional<std::string>(d->cFile) : std::nullopt);
        d->End();
    } else {
        d->End();
    }
    gCurrent.reset();
}

std::vector<std::string> AZTAGETPRINTERS() {
    std::vector<std::string> out;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) {
        std::string s = n.trimmed().toStdString();
        if (s.size() > 250) s.resize(250);
        out.push_back(s);
    }
    return out;
}

// Marks one printer as default in the CUPS list and saves the list. True only when the name exists
// and CUPS accepted the change.
bool ZTSETPRINTDEFAULT(const std::string& printer) {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        // A destination with an instance is a variant of a queue with its own options; only the
        // plain queue may match. The flag is cleared on the others so that one default remains.
        const bool me = printer == dests[i].name && dests[i].instance == nullptr;
        dests[i].is_default = me ? 1 : 0;
        found = found || me;
    }
    int rc = -1;
    // An unknown name saves nothing, which leaves the former default in force; the list is freed
    // in both cases.
    if (found) rc = cupsSetDests2(CUPS_HTTP_DEFAULT, n, dests);
    cupsFreeDests(n, dests);
    return found && rc == 0;
}
