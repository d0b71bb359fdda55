#pragma once
// The one graphic output device: the DANFE, the line report and the graphic prints draw on it in
// device pixels (row before column). In preview mode, or when the output is meant for a PDF file,
// every page is recorded as a QPicture in a unique ".pic" file of a private folder of the user
// (mode 0700) instead of going to the printer; the preview shows and prints those pages and the
// PDF writer turns them into a PDF. Printers are the CUPS queues as Qt sees them.
//
// With no print queue at all, a recording device still draws on a virtual A4 page of 600 dpi, so
// previews, PDFs and mail work; the print dialog and direct printing then say that no printer is
// installed and leave hDC at 0, and every drawing call does nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/style.h"

class QPainter;
class QPicture;
class QPrinter;
class QImage;
class QFont;
class QRectF;
class ZT_TPreview;

// A font as the reports ask for it: a Windows family name (substituted when drawn) and a size in
// points, turned into device pixels with the device's resolution.
struct PrintFont {
    std::string name = "Courier New";
    double points = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int angle = 0;          // tenths of a degree, counter-clockwise (900: text going up)
};

struct PrintPen {
    int width = 1;
    velq::Rgb colour{0, 0, 0};
    bool dotted = false;
};

// What a drawing call put on a page, kept while the drawing log is on (tests read it).
struct DrawRecord {
    int page = 0;
    std::string kind;       // "say", "line", "box", "roundbox", "fill", "image", "text", "arc", "chord",
                            // "pie", "ellipse", "pos", "draft", "reset", "mapmode"
    int row = 0, col = 0, row2 = 0, col2 = 0;   // device pixels; say: row/col as drawn, row2/col2 unused;
                                                // draft, mapmode: row holds the new state
    std::string text;
    std::string font;       // Windows family name
    double points = 0;
    bool bold = false;
};
// The log of every device while switched on; switching on clears it.
void setDrawLog(bool on);
const std::vector<DrawRecord>& drawLog();

class ZT_TPrinter;

// Told of each page a recording device finishes, on the thread that draws, once the page's file is
// written (the picture is the page as written to it); stopped before the device removes its page
// files.
class PageListener {
public:
    virtual ~PageListener() = default;
    virtual void pageRecorded(const ZT_TPrinter& device, int page, const QPicture& picture) = 0;
    // No page file is read after this returns.
    virtual void stop() = 0;
};

class ZT_TPrinter : public std::enable_shared_from_this<ZT_TPrinter> {
public:
    // Chooses the device (see ZT_PRINTBEGIN); null when the user cancelled the print dialog.
    static std::shared_ptr<ZT_TPrinter> New(const std::string& cDocument = "Relatório", bool lUser = false,
                                            bool lPreview = false, const std::string& cModel = {},
                                            bool lModal = false, bool lSelection = false,
                                            const std::string& cFile = {});
    ~ZT_TPrinter();
    ZT_TPrinter(const ZT_TPrinter&) = delete;
    ZT_TPrinter& operator=(const ZT_TPrinter&) = delete;

    std::optional<PrintFont> oFont;
    int hDC = 0;                        // 0: no device; every drawing call then does nothing
    std::vector<std::string> aMeta;     // recorded page files, in page order
    std::string cDir;                   // their private folder
    std::string cDocument = "Relatório";
    std::string cModel;                 // printer name, driver and port joined by commas
    std::string cFile;                  // PDF target when asked for
    int nPage = 0;
    int nXOffset = 0, nYOffset = 0;     // printable-area offsets in pixels
    int nPad = 0;                       // default alignment of Say: 0 left, 1 right, 2 centre
    int nOrient = 1;                    // 1 portrait, 2 landscape, as found at creation
    bool lMeta = false, lPreview = false, lStarted = false, lModified = false, lPrvModal = false;
    ZT_TPreview* oPreview = nullptr;
    std::shared_ptr<PageListener> oPageListener;   // of a recording device; stopped and let go by End

    void StartPage();
    void EndPage();
    void End();
    bool hasOutput() const;             // hDCOut is not 0

    // Text at (row, col); with a width the text is aligned inside it and clipped to 1.5 lines.
    void Say(int nRow, int nCol, const std::string& cText, const std::optional<PrintFont>& font = {},
             int nWidth = 0, const std::optional<velq::Rgb>& colour = {}, int nBkMode = 1,
             std::optional<int> pad = {});
    void CmSay(double nRow, double nCol, const std::string& cText, const std::optional<PrintFont>& font = {},
               double nWidth = 0, const std::optional<velq::Rgb>& colour = {}, int nBkMode = 1,
               std::optional<int> pad = {});
    void MmSay(double nRow, double nCol, const std::string& cText, const std::optional<PrintFont>& font = {});
    void InchSay(double nRow, double nCol, const std::string& cText, const std::optional<PrintFont>& font = {});
    void CharSay(int nRow, int nCol, const std::string& cText);
    void Line(int nTop, int nLeft, int nBottom, int nRight, const std::optional<PrintPen>& pen = {});
    void Box(int nTop, int nLeft, int nBottom, int nRight, const std::optional<PrintPen>& pen = {});
    void CmLine(double nTop, double nLeft, double nBottom, double nRight, const std::optional<PrintPen>& pen = {});
    void CmBox(double nTop, double nLeft, double nBottom, double nRight, const std::optional<PrintPen>& pen = {});
    void RoundBox(int nTop, int nLeft, int nBottom, int nRight, int nWidth, int nHeight,
                  const std::optional<PrintPen>& pen = {}, const std::optional<velq::Rgb>& fill = {});
    void Ellipse(int nTop, int nLeft, int nBottom, int nRight, const std::optional<PrintPen>& pen = {});
    void FillRect(int nTop, int nLeft, int nBottom, int nRight, const velq::Rgb& colour);
    void SetPixel(int nRow, int nCol, const velq::Rgb& colour);
    // An image from a file name, or from the image's bytes; sizes as the caller's rules say
    // (nAlign bits: 1 centre horizontally, 2 right, 4 centre vertically, 8 bottom).
    void SayImage(int nRow, int nCol, const std::string& image, int nWidth = 0, int nHeight = 0,
                  bool lStretch = true, int nAlpha = 255, int nAlign = 1);
    void SayImage(int nRow, int nCol, const QImage& image, int nWidth = 0, int nHeight = 0,
                  bool lStretch = true, int nAlpha = 255, int nAlign = 1);
    void SayBitmap(int nRow, int nCol, const std::string& file, int nWidth = 0, int nHeight = 0);
    // Framed text in centimetres: a box with the margins around the text, then the text.
    void TextInBox(double nRow, double nCol, const std::string& cText, double nTopMargin, double nLeftMargin,
                   const std::optional<PrintFont>& font = {}, const std::optional<PrintPen>& pen = {});
    // A rectangle filled with black (a bar of a bar code), in pixels; always solid.
    void FillBar(int nTop, int nLeft, int nBottom, int nRight);
    // TextInBox on a column that centres the text on the paper's width.
    void TextInBoxCentered(double nRow, const std::string& cText, double nTopMargin, double nLeftMargin,
                           const std::optional<PrintFont>& font = {}, const std::optional<PrintPen>& pen = {});

    // A text wrapped at blanks inside a box of that width (a word wider than the box is broken),
    // top, left, width and height in those units ("MM", "CM", "IN"; anything else pixels, see
    // Units2Pix). nAlign: 0 left, 1 right, 2 centred. A height of 0 takes what the text needs;
    // a height given clips the text to it. Returns the bottom edge of what was drawn, same units.
    double SayText(double nRow, double nCol, const std::string& cText, double nWidth, double nHeight = 0,
                   const std::optional<PrintFont>& font = {}, int nAlign = 0,
                   const std::optional<velq::Rgb>& colour = {}, const std::string& units = "PI");
    // Text inside the rectangle (pixels) by the flags below, clipped to it; returns the height of
    // the text drawn in pixels.
    enum DrawTextFlags { DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                         DT_WORDBREAK = 16, DT_SINGLELINE = 32 };
    int DrawText(int nTop, int nLeft, int nBottom, int nRight, const std::string& cText,
                 const std::optional<PrintFont>& font = {}, int nFlags = DT_LEFT | DT_WORDBREAK);
    // An image (a file name or its bytes) placed in those units as SayImage places it in pixels;
    // returns its bottom edge in the same units.
    double PrintImage(double nRow, double nCol, const std::string& image, double nWidth = 0, double nHeight = 0,
                      bool lStretch = true, int nAlpha = 255, const std::string& units = "PI");
    // The current position {row, col}; SetPos returns the one it replaces.
    std::pair<int, int> SetPos(int nRow, int nCol);
    std::pair<int, int> GetPos() const { return pos_; }
    // Part of the ellipse inside the rectangle, counter-clockwise from the ray through the start
    // point to the ray through the end point (the same point twice: the whole ellipse). Arc draws
    // the curve, Chord closes it with a straight line, Pie with the two radii; a fill colour fills
    // Chord and Pie.
    void Arc(int nTop, int nLeft, int nBottom, int nRight, int nStartRow, int nStartCol, int nEndRow, int nEndCol,
             const std::optional<PrintPen>& pen = {});
    void Chord(int nTop, int nLeft, int nBottom, int nRight, int nStartRow, int nStartCol, int nEndRow, int nEndCol,
               const std::optional<PrintPen>& pen = {}, const std::optional<velq::Rgb>& fill = {});
    void Pie(int nTop, int nLeft, int nBottom, int nRight, int nStartRow, int nStartCol, int nEndRow, int nEndCol,
             const std::optional<PrintPen>& pen = {}, const std::optional<velq::Rgb>& fill = {});
    // Draft quality: drawings and images without smoothing while on. Returns the previous state.
    bool DraftMode(bool lOn = true);
    bool isDraft() const { return draft_; }
    // Takes the printer's settings again within the running job (paper, orientation, resolution),
    // keeping the pages, the current page and the mapping.
    void ResetDC();

    // The mapping of the coordinates given to the drawing calls: device pixels (the default), or
    // twips, hundredths and thousandths of an inch, tenths and hundredths of a millimetre, or the
    // window-to-viewport scale (isotropic: one scale, the smaller, for both axes). Rows grow
    // downwards in every mode; text keeps its point size. Each returns the previous mode.
    enum MapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC,
                   MM_ANISOTROPIC };
    int SetPixelMode();
    int SetTwipsMode();
    int SetLoInchMode();
    int SetHiInchMode();
    int SetLoMetricMode();
    int SetHiMetricMode();
    int SetIsotropicMode();
    int SetAnisotropicMode();
    int GetMapMode() const { return mapMode_; }
    // Extents of the isotropic and anisotropic modes: logical units (window) shown on device
    // pixels (viewport); each returns the previous {width, height}. Both start as the printable area.
    std::pair<int, int> SetWindowExt(int nWidth, int nHeight);
    std::pair<int, int> SetViewPortExt(int nWidth, int nHeight);

    // Metrics of the printable area.
    int nHorzRes() const;
    int nVertRes() const;
    int nHorzSize() const;      // millimetres
    int nVertSize() const;
    int nLogPixelX() const;
    int nLogPixelY() const;
    int GetTextWidth(const std::string& cText, const std::optional<PrintFont>& font = {});
    double CmtrGetTextWidth(const std::string& cText, const std::optional<PrintFont>& font = {});
    double CmHorzPhySize() const;   // paper width and height in centimetres
    double CmVertPhySize() const;
    // The column in centimetres at which that text is centred on the paper's width.
    double CmtrTextToCenter(const std::string& cText, const std::optional<PrintFont>& font = {});
    int GetTextHeight(const std::string& cText, const std::optional<PrintFont>& font = {});
    int CharWidth();            // characters of the current font per line
    int CharHeight();           // lines per page

    // Conversions (row, column): value × resolution ÷ size less the offset, never below 0.
    std::pair<int, int> Cmtr2Pix(double nRow, double nCol) const;
    std::pair<int, int> Mmtr2Pix(double nRow, double nCol) const;
    std::pair<int, int> Inch2Pix(double nRow, double nCol) const;
    std::pair<double, double> Pix2Mmtr(int nRow, int nCol) const;
    std::pair<double, double> Pix2Cmtr(int nRow, int nCol) const;
    std::pair<double, double> Pix2Inch(int nRow, int nCol) const;
    // {top, left, bottom, right} of a rectangle in centimetres.
    std::vector<int> CmRect2Pix(double nTop, double nLeft, double nBottom, double nRight) const;
    // {width, height} in pixels, without offsets; 0 stays 0.
    std::pair<int, int> SizeInch2Pix(double nHeight = 0, double nWidth = 0) const;
    // "MM", "CM", "IN" (first two letters, any case) convert and subtract the offsets; other units
    // are pixels and pass unchanged. Returns {top, left, width, height} and updates the arguments.
    std::vector<double> Units2Pix(double& nTop, double& nLeft, double& nWidth, double& nHeight,
                                  const std::string& units = "PI") const;
    std::vector<double> Pix2Units(double& nTop, double& nLeft, double& nWidth, double& nHeight,
                                  const std::string& units = "PI") const;
    std::pair<int, int> GetPhySize() const;    // paper {width, height} in mm

    // Settings of the printer; each rebuilds the device.
    void SetPage(int paper);          // 9 = A4
    void SetLandscape();
    void SetPortrait();
    void SetCopies(int copies);
    void SetSize(int widthMm, int heightMm);
    void SetBin(int bin);
    int GetOrientation() const;       // 1 portrait, 2 landscape
    void Setup();                     // the printer set-up dialog
    void Rebuild();
    void SetFont(const std::optional<PrintFont>& font);
    std::string GetModel() const;
    std::string GetDriver() const;
    std::string GetPort() const;

    // Where row and column 0 lie on the paper. A print queue's pages always start at its printable
    // area's corner (its own offsets). The virtual page of a device without a queue starts at the
    // paper's corner, for callers that place their own frame from it; with this switched on (before
    // the first page) it keeps the usual printable margin of 5 mm on every side instead, so what
    // is drawn at row or column 0 stays inside what any printer prints.
    void SetPrintableOrigin(bool on = true);
    static constexpr double kVirtualMarginMm = 5.0;

    // Opens the preview on the recorded pages (or ends the device when there is nothing to show).
    void Preview();

    // Device pixels of the recorded pages (the page's origin is the printable area's).
    int recordedDpiX() const { return dpiX_; }
    int recordedDpiY() const { return dpiY_; }
    // Whether a real print queue stands behind this device (false: the virtual A4 page).
    bool hasQueue() const { return queue_; }
    // The printer name (first part of cModel).
    std::string printerName() const;
    // Recorded page n (1-based) loaded from its file; false when the file is gone or unreadable.
    bool loadPage(int n, QPicture& out) const;
    // A QFont for this device.
    QFont qfont(const PrintFont& f) const;

private:
    ZT_TPrinter();
    void setUpMetrics();
    QPainter* out() const;
    // The log in device pixels: logDraw maps the caller's coordinates, logDevice takes them as they are.
    void logDraw(const char* kind, int r1, int c1, int r2, int c2, const std::string& text = {},
                 const PrintFont* font = nullptr);
    void logDevice(const char* kind, int r1, int c1, int r2, int c2, const std::string& text = {},
                   const PrintFont* font = nullptr);
    void applyPen(QPainter& p, const std::optional<PrintPen>& pen);
    void applyMapping();
    double mapScaleX() const;
    double mapScaleY() const;
    int setMapMode(int mode);
    void drawWrapped(const QRectF& box, const std::string& cText, const PrintFont& f, int nAlign,
                     const std::optional<velq::Rgb>& colour, double* usedHeight);
    enum class ArcKind { Arc, Chord, Pie };
    void arc(ArcKind kind, int nTop, int nLeft, int nBottom, int nRight, int sr, int sc, int er, int ec,
             const std::optional<PrintPen>& pen, const std::optional<velq::Rgb>& fill);
    bool pixFor(const std::string& units, double& v, bool vertical) const;

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPicture> picture_;
    std::unique_ptr<QPainter> painter_;
    std::string pageFile_;
    bool queue_ = false;
    bool pageOpen_ = false;
    int dpiX_ = 600, dpiY_ = 600;
    mutable std::optional<PrintFont> lastFontKey_;   // the font qfont made last, for that font
    mutable std::unique_ptr<QFont> lastFont_;
    mutable int lastFontDpi_ = 0;
    int resX_ = 0, resY_ = 0;           // printable width and height in pixels
    double sizeXmm_ = 210, sizeYmm_ = 297;   // printable width and height in mm
    double phyWmm_ = 210, phyHmm_ = 297;     // paper
    int paper_ = 9;
    bool landscape_ = false;
    int copies_ = 1;
    std::pair<int, int> pos_{0, 0};
    bool draft_ = false;
    bool printableOrigin_ = false;
    int mapMode_ = MM_TEXT;
    std::pair<int, int> windowExt_{0, 0}, viewportExt_{0, 0};   // 0: the printable area
};

// Makes the device, chooses the printer and keeps it as the current printer. xModel: none (the
// default printer, or the dialog with lUser), a position in the printer list (1-based) or a name
// (exact, then part of a name, case-blind); a miss beeps and shows the print dialog.
struct PrinterChoice {
    enum Kind { None, Index, Name } kind = None;
    int index = 0;
    std::string name;
    PrinterChoice() = default;
    PrinterChoice(int i) : kind(Index), index(i) {}
    PrinterChoice(const std::string& n) : kind(n.empty() ? None : Name), name(n) {}
    PrinterChoice(const char* n) : PrinterChoice(std::string(n ? n : "")) {}
};
std::shared_ptr<ZT_TPrinter> ZT_PRINTBEGIN(const std::string& cDocument = "Relatório", bool lUser = false,
                                           bool lPreview = false, const PrinterChoice& xModel = {},
                                           bool lModal = false, bool lSelection = false,
                                           const std::string& cFile = {});
std::shared_ptr<ZT_TPrinter> ZTCURRENTPRINTER();
void ZTPAGEBEGIN();
void ZTPAGEEND();
// Finishes the current printer by its target: preview, PDF file, or end.
void ZTPRINTEND();
// The installed printers (CUPS queues).
std::vector<std::string> AZTAGETPRINTERS();
// Makes that printer the user's default (libcups); false when it is not installed.
bool ZTSETPRINTDEFAULT(const std::string& printer);

// The print dialog: by default QPrintDialog; tests replace it. Returns false when cancelled.
using PrintDialogRunner = std::function<bool(QPrinter& printer, bool selection)>;
PrintDialogRunner setPrintDialogRunner(PrintDialogRunner runner);
// The text of the message shown when no printer is installed.
extern const char* const kNoPrinterMessage;

// The private folder of recorded pages: <temp>/velquin-<uid>-print, mode 0700, owned by the user.
// Empty when it cannot be made safe.
std::string printSpoolFolder();
