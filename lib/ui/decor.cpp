// Folders, group boxes, lines, images, icons, bitmaps and metro tiles.
#include <FreeImage.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEnterEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <filesystem>

#include "data/sistema.h"
#include "platform/file_writer.h"
#include "platform/utf8.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
namespace un = velq::ui::units;
using namespace velq::ui;

// ---- adders ----------------------------------------------------------------------------------------

Folder WFOLDERWINDOW(const Window& w, std::optional<double> top, std::optional<double> left, std::optional<double> bottom,
                     std::optional<double> right, const std::vector<std::string>& prompts, Block change) {
    // Nothing is shown yet: the values are stored on the window, and SHOWFOLDER builds the tab
    // widget from them later. An edge that isn't given falls one cell inside the window's own, so
    // a window from 0 to 20 gets a folder from 1 to 19. A window has one folder, so a second call
    // replaces the first in w->oFolder. The folder refers back to its window weakly, which keeps
    // the two from holding each other alive.
    auto f = std::make_shared<ZtFolder>();
    f->oWnd = w;
    f->top = top.value_or(w->nTop + 1);
    f->left = left.value_or(w->nLeft + 1);
    f->bottom = bottom.value_or(w->nBottom - 1);
    f->right = right.value_or(w->nRight - 1);
    f->prompts = prompts;
    f->bChange = std::move(change);
    w->oFolder = f;
    return f;
}

namespace velq::ui {
namespace {
// Declared ahead of its definition further down so that ZTCHANGETITLEFOLDER, which sits outside
// the namespace, can call it.
std::string buttonLetters(const Window& w);
}
}  // namespace velq::ui
using velq::ui::buttonLetters;

// Works before and after SHOWFOLDER. Before it, the stored prompts are enough. After it, the Alt
// letters are worked out again for the whole set, since one new caption can change the letter
// another page gets.
bool ZTCHANGETITLEFOLDER(const Folder& f, const std::vector<std::string>& prompts) {
    f->prompts = prompts;
    if (f->control) {
        // If the window is already gone there are no button letters to avoid, and the captions
        // compete just with each other.
        auto w = f->oWnd.lock();
        const auto shown = folderMnemonics(prompts, w ? buttonLetters(w) : std::string());
        // Stops at the shorter of the two lists: surplus captions add no pages, and surplus pages
        // keep their old text.
        for (int i = 0; i < f->control->count() && i < static_cast<int>(shown.size()); ++i)
            f->control->setTabText(i, QString::fromStdString(shown[static_cast<size_t>(i)]));
    }
    return true;
}
// Pages count from 1 here and from 0 in Qt. A number out of range changes nothing, and the result
// is true either way.
bool ZTFOCUSFOLDER(const Folder& f, int n) {
    if (f->control && n >= 1 && n <= f->control->count()) f->control->setCurrentIndex(n - 1);
    return true;
}
// Shared by ENABLEFOLDER and DISABLEFOLDER, with n counted from 1. The state is set on the page's
// direct children, from where Qt passes it down to their descendants, and then on the tab itself.
static bool folderPage(const Folder& f, int n, bool on) {
    if (!f->control || n < 1 || n > f->control->count()) return true;
    QWidget* page = f->control->widget(n - 1);
    for (QWidget* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) c->setEnabled(on);
    f->control->setTabEnabled(n - 1, on);
    return true;
}
bool ENABLEFOLDER(const Folder& f, int n) { return folderPage(f, n, true); }
bool DISABLEFOLDER(const Folder& f, int n) { return folderPage(f, n, false); }
// Counted from 1. Before the folder is shown the answer is 1; a shown folder without pages gives
// 0, because Qt's index is then -1.
int ZTGETOPTIONFOLDER(const Folder& f) { return f->control ? f->control->currentIndex() + 1 : 1; }
// Creates the folder if the window has none, then overwrites all four edges. SHOWFOLDER reads
// these edges once, so this has to run before it. With nBottom 30 and nRight 80 the folder ends at
// row 20.65 and column 69.
void ZTSETPARENTFOLDER(const Window& w) {
    if (!w->oFolder) WFOLDERWINDOW(w);
    w->oFolder->top = 0.3;
    w->oFolder->left = 0.2;
    w->oFolder->bottom = w->nBottom - 6.5 - 2.85;
    w->oFolder->right = w->nRight - 5 - 6;
}

// Edges and title that aren't given stay empty here and get their defaults in SHOWBOX. Unlike
// lines, images and tiles, a box is not entered in aControls.
void WBOXWINDOW(const Window& w, std::optional<double> top, std::optional<double> left, std::optional<double> bottom,
                std::optional<double> right, std::optional<std::string> title, int page, bool lPixel) {
    w->aBoxes.push_back(ZtBox{top, left, bottom, right, std::move(title), page, lPixel});
}

Line ZTLINEWINDOW(const Window& w, int kind, std::optional<double> row, std::optional<double> col, double length, int page,
                  int thickness) {
    auto l = std::make_shared<ZtLine>();
    l->kind = kind;
    l->row = row.value_or(w->nTop + 1);
    l->col = col.value_or(w->nLeft + 1);
    l->length = length;
    l->page = page;
    l->thickness = thickness;
    w->aLines.push_back(l);
    // aControls pairs a kind with a position in that kind's own list, so the line must be pushed
    // first. Removing or reordering entries of aLines would make the stored positions point at
    // other lines.
    w->aControls.emplace_back(CT_LINE, static_cast<int>(w->aLines.size()) - 1);
    return l;
}

// Records the image for ZTDEFINEIMAGE, which creates the control and halves the width and height
// given here. As with lines, the aControls entry holds the position in aImages.
Image WIMAGEWINDOW(const Window& w, double row, double col, double width, double height, int page, bool transparent) {
    auto i = std::make_shared<ZtImage>();
    i->row = row;
    i->col = col;
    i->width = width;
    i->height = height;
    i->page = page;
    i->transparent = transparent;
    w->aImages.push_back(i);
    w->aControls.emplace_back(CT_IMAGE, static_cast<int>(w->aImages.size()) - 1);
    return i;
}

// Changes the record alone; a control that already exists keeps its picture. A resource name is
// taken as it is, while a file name that doesn't exist leaves the previous one in place.
void ZTSETIMAGE(const Image& i, const std::string& name, bool lResource) {
    std::error_code ec;
    if (lResource) {
        i->resource = true;
        i->file = name;
    } else if (fs::exists(name, ec)) {
        i->file = name;
    }
}
// A missing file leaves both the record and the picture as they were. Without a control the name
// is kept for ZTDEFINEIMAGE.
void ZTLOADIMAGE(const Image& i, const std::string& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    i->file = file;
    i->resource = false;
    if (i->control) {
        // The empty resource name makes LoadImage go to the file, because a resource name would
        // win over it.
        i->control->LoadImage({}, file);
        i->control->update();
        i->control->setFocus();
    }
}
std::string ZTGETIMAGE(const Image& i) { return i->file; }

// Icons and bitmaps share one record type and differ in the bitmap flag, which pictureSize uses to
// pick the scale.
static Bitmap addPicture(std::vector<Bitmap>& list, const std::string& name, double row, double col, bool bitmap) {
    auto p = std::make_shared<ZtBitmap>();
    p->name = name;
    p->row = row;
    p->col = col;
    p->bitmap = bitmap;
    list.push_back(p);
    return p;
}
Bitmap WICONWINDOW(const Window& w, const std::string& name, double row, double col) { return addPicture(w->aIcons, name, row, col, false); }
Bitmap WBMPWINDOW(const Window& w, const std::string& name, double row, double col) { return addPicture(w->aBitmaps, name, row, col, true); }
// Stores the size without touching a picture already on screen; it counts the next time one is
// loaded or defined.
void ZTICONSIZE(const Bitmap& p, double width, double height) {
    p->width = width;
    p->height = height;
}
void ZTBMPSIZE(const Bitmap& p, double width, double height) { ZTICONSIZE(p, width, height); }

// Size in pixels to draw at, or an invalid QSize when width or height isn't positive, which
// callers test with isValid. Bitmaps are cut to two thirds and fractions dropped: 100 by 50
// becomes 66 by 33 for a bitmap and stays 100 by 50 for an icon.
static QSize pictureSize(const ZtBitmap& p) {
    if (p.width > 0 && p.height > 0) {
        double f = p.bitmap ? 1 / 1.5 : 1.0;
        return {static_cast<int>(p.width * f), static_cast<int>(p.height * f)};
    }
    return {};
}
// The label takes the size of its picture. With a null pixmap it shrinks to one pixel, so a
// picture that failed to load leaves no old area behind.
static void paintPicture(const ZtBitmap& p, const QPixmap& pm) {
    if (!p.control) return;
    p.control->setPixmap(pm);
    p.control->resize(pm.isNull() ? QSize(1, 1) : pm.size());
}
// Needs a control and an existing file, otherwise nothing happens. The record's name is not
// updated. A set size is a frame to fit into with the proportions kept: a 64 by 32 picture in a 32
// by 32 frame is drawn 32 by 16.
void ZTICONLOAD(const Bitmap& p, const std::string& file) {
    std::error_code ec;
    if (p->control && fs::exists(file, ec)) {
        QImage img = FILOADIMG(file);
        QSize s = pictureSize(*p);
        paintPicture(*p, QPixmap::fromImage(s.isValid() ? img.scaled(s, Qt::KeepAspectRatio, Qt::SmoothTransformation) : img));
    }
}
// The name is stored first, so a bitmap without a control yet is drawn with it by DEFINEBMP.
bool ZTBMPLOAD(const Bitmap& p, const std::string& name) {
    p->name = name;
    if (p->control) paintPicture(*p, namedPixmap(name, pictureSize(*p)));
    return true;
}
void ZTICONREFRESH(const Bitmap& p) {
    if (p->control) p->control->update();
}
void ZTBMPREFRESH(const Bitmap& p) { ZTICONREFRESH(p); }
void ZTBMPCLEAR(const Bitmap& p) {
    if (p->control) p->control->clear();
}

// Records the tile for DEFINEMETROBUTTON and settles its place now. Row and column both 0 ask for
// automatic placement, so that corner can't be requested as a position.
Tile WMETROBUTTONWINDOW(const Window& w, const std::string& caption, long textColour, long backColour, const std::string& bitmap,
                        Block action, double row, double col, const std::string& message, bool transparent) {
    auto t = std::make_shared<ZtTile>();
    t->caption = caption;
    t->textColour = textColour;
    t->backColour = backColour;
    t->bitmap = bitmap;
    t->action = std::move(action);
    t->message = message;
    t->transparent = transparent;
    if (row == 0 && col == 0) {
        // The place is found by replaying one step per tile already recorded. Tiles given an
        // explicit position count too and use up a slot.
        size_t before = w->aTiles.size();
        if (w->nTileLayout == 2) {
            // Layout 2 fills downwards, then moves a column right. With nTop and nLeft 0 and
            // nBottom 600 the limit is 230: rows run 5, 75, 145, 215, the next would be 285, so
            // the fifth tile goes to row 5, column 85.
            row = w->nTop + 5;
            col = w->nLeft + 15;
            for (size_t i = 0; i < before; ++i) {
                row += 70;
                if (row > w->nBottom / 2 - 66 - 4) {
                    row = w->nTop + 5;
                    col += 70;
                }
            }
        } else {
            // Any other layout fills rightwards, then moves a row down. With nTop and nLeft 0 and
            // nRight 800 the limit is 330: columns run 5, 75, 145, 215, 285, the next would be
            // 355, so the sixth tile goes to row 75, column 5.
            row = w->nTop + 5;
            col = w->nLeft + 5;
            for (size_t i = 0; i < before; ++i) {
                col += 70;
                if (col > w->nRight / 2 - 66 - 4) {
                    col = w->nLeft + 5;
                    row += 70;
                }
            }
        }
    }
    t->row = row;
    t->col = col;
    w->aTiles.push_back(t);
    w->aControls.emplace_back(CT_TILE, static_cast<int>(w->aTiles.size()) - 1);
    return t;
}

// Values 0 and 1 leave the layout as it is. Tiles are placed when they are added, so the style has
// to be set before them.
void WMETROBUTTONSTYLE(const Window& w, int n) {
    if (n != 0 && n != 1) w->nTileLayout = n;
}
void HIDEMETROBUTTON(const Tile& t) {
    if (t && t->control) {
        t->control->setEnabled(false);
        t->control->hide();
    }
}
// Enables as well as shows, so it also undoes GREYMETROBUTTON.
void SHOWMETROBUTTON(const Tile& t) {
    if (t && t->control) {
        t->control->setEnabled(true);
        t->control->show();
    }
}
// The name is kept in the record too, so a tile not yet realised gets the new bitmap in
// DEFINEMETROBUTTON.
void CHANGEICONEMETROBUTTON(const Tile& t, const std::string& bitmap) {
    t->bitmap = bitmap;
    if (t->control) t->control->setBitmap(bitmap);
}

// The tile stays visible but takes no clicks; MetroTile::paintEvent draws it faded while it is
// disabled.
void GREYMETROBUTTON(const Tile& t) {
    if (t && t->control) t->control->setEnabled(false);
}
// Hides the windows without closing them, so the widgets and their state stay in place.
void ZTHIDEALLWINDOWS() {
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

// ---- realisers -------------------------------------------------------------------------------------

namespace velq::ui {

namespace {
// Every key pressed on a page is the window's last key. Tab, and Enter on a combo box, move on
// through the window's own order of controls (ZtDialog), which skips what is hidden or disabled;
// Enter on a button presses it.
class FolderKeys : public QObject {
public:
    // The tab widget is the parent, so the filter is deleted with it and Qt then drops it from the
    // application. The window is held weakly, as the filter must not prolong its life.
    FolderKeys(QTabWidget* tab, std::weak_ptr<ZtWindow> w) : QObject(tab), tab_(tab), w_(std::move(w)) {}
    // Installed on the application, so it sees the events of every widget and must sort out its
    // own. It returns false on each path: keys are noted, never consumed.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* wid = qobject_cast<QWidget*>(o);
        // A key the focused control doesn't accept is offered to its parents in turn, and each
        // offer passes through here. Accepting the focus widget alone records each press once.
        if (!wid || !tab_->isAncestorOf(wid) || wid != QApplication::focusWidget()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (auto w = w_.lock()) w->nLastKey = keyCode(k);
        return false;
    }

private:
    QTabWidget* tab_;
    std::weak_ptr<ZtWindow> w_;
};
}  // namespace

// The letter after the first single ampersand, in lower case, or 0 if there is none. A doubled
// ampersand is literal text and is skipped as a pair: "A && &B" gives b. An ampersand at the very
// end marks nothing.
char32_t markedLetter(const std::u32string& c) {
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        if (c[i] != U'&') continue;
        if (c[i + 1] == U'&') {
            ++i;
            continue;
        }
        return velq::utf8::lower(c[i + 1]);
    }
    return 0;
}

// Position of the letter to mark, or npos. The first pass takes just word starts, the second any
// place. For "Dados Gerais" with d taken the answer is 6, the G; with g taken as well it is 1, the
// a. Characters outside ASCII are passed over.
size_t freeLetterAt(const std::u32string& c, const std::function<bool(char32_t)>& isTaken) {
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < c.size(); ++k) {
            const bool wordStart = k == 0 || !QChar::isLetterOrNumber(c[k - 1]);
            if (!QChar::isLetterOrNumber(c[k]) || (pass == 0 && !wordStart) || isTaken(c[k]) || c[k] > 0x7F) continue;
            return k;
        }
    return std::u32string::npos;
}

namespace {
// Drops single ampersands but keeps doubled ones, which Qt displays as one real ampersand.
std::u32string withoutMark(const std::u32string& c) {
    std::u32string out;
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] == U'&' && i + 1 < c.size() && c[i + 1] == U'&') {
            out += U"&&";
            ++i;
        } else if (c[i] != U'&') {
            out += c[i];
        }
    }
    return out;
}
}  // namespace

// Gives each page an Alt letter that no button and no other page holds, in two rounds, so that a
// letter marked by a later caption isn't grabbed by an earlier unmarked one. With g held by a
// button, "&Dados" and "Dados gerais" become "&Dados" and "D&ados gerais".
std::vector<std::string> folderMnemonics(const std::vector<std::string>& prompts, const std::string& takenLetters) {
    std::u32string taken;
    for (char32_t c : QString::fromStdString(takenLetters).toStdU32String()) taken += velq::utf8::lower(c);
    // Captures the list by reference, so letters added during both rounds count as taken at once.
    // Both sides are lower case, as Alt letters ignore case.
    auto isTaken = [&](char32_t c) { return taken.find(velq::utf8::lower(c)) != std::u32string::npos; };
    std::vector<std::u32string> plain(prompts.size());
    std::vector<size_t> at(prompts.size(), std::u32string::npos);
    // first the letters the captions mark themselves, in page order
    for (size_t i = 0; i < prompts.size(); ++i) {
        const std::u32string c = QString::fromStdString(prompts[i]).toStdU32String();
        plain[i] = withoutMark(c);
        const char32_t m = markedLetter(c);
        // A caption whose own letter is already in use is treated as unmarked and gets another in
        // the second round.
        if (m == 0 || isTaken(m)) continue;
        const size_t pos = c.find(U'&');
        // its place in the caption without the mark
        at[i] = static_cast<size_t>(withoutMark(c.substr(0, pos)).size());
        taken += m;
    }
    // then a free letter for each page left: the first of a word, else any
    for (size_t i = 0; i < prompts.size(); ++i) {
        if (at[i] != std::u32string::npos) continue;
        at[i] = freeLetterAt(plain[i], isTaken);
        if (at[i] != std::u32string::npos) taken += velq::utf8::lower(plain[i][at[i]]);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < prompts.size(); ++i) {
        std::u32string c = plain[i];
        // A page with no free letter left is returned without a mark; it can still be reached by
        // mouse or Tab.
        if (at[i] != std::u32string::npos) c.insert(at[i], 1, U'&');
        out.push_back(QString::fromStdU32String(c).toStdString());
    }
    return out;
}

namespace {
// The Alt letters the window's buttons already hold.
std::string buttonLetters(const Window& w) {
    // A button's letter field goes before the mark in its caption. Buttons with neither add
    // nothing.
    std::string letters;
    for (const auto& b : w->aButtons) {
        if (!b) continue;
        if (!b->letter.empty()) {
            letters += b->letter;
            continue;
        }
        const char32_t m = markedLetter(QString::fromStdString(b->caption).toStdU32String());
        if (m) letters += QString::fromStdU32String(std::u32string(1, m)).toStdString();
    }
    return letters;
}
}  // namespace

// Builds the tab widget from the stored record; both w->oFolder and w->oDialog must exist by now.
// Prompts become pages in order, and that order gives the page numbers the other folder functions
// use.
void SHOWFOLDER(const Window& w) {
    Folder f = w->oFolder;
    auto* tab = new QTabWidget(w->oDialog);
    tab->setDocumentMode(false);
    tab->tabBar()->setExpanding(true);
    for (const auto& p : folderMnemonics(f->prompts, buttonLetters(w))) {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        // The page is filled with the dialog's own background colour, so it doesn't stand out from
        // the dialog around it.
        pal.setColor(QPalette::Window, w->oDialog->palette().color(QPalette::Window));
        page->setPalette(pal);
        tab->addTab(page, QString::fromStdString(p));
    }
    QPoint pos = un::cellPos(f->top, f->left + 0.2, un::kFolderCell);
    pos = QPoint(std::max(pos.x(), 2), std::max(pos.y(), 2));
    // the folder never reaches past the dialog's edges (nor under its status bar)
    QSize room = w->oDialog->size() - QSize(pos.x() + 4, pos.y() + (w->lStatusBar ? 26 : 4));
    // Width and height are each the smaller of the size asked for and the room left. At position
    // 2, 30 in an 800 by 600 dialog with a status bar, the room is 794 by 544.
    tab->setGeometry(pos.x(), pos.y(), std::min(un::px(f->right * 5.5), room.width()), std::min(un::px((f->bottom - 1) * 11), room.height()));
    std::weak_ptr<ZtFolder> wf = f;
    // Connected after the pages are added: adding the first page already emits currentChanged, and
    // bChange must not run for that.
    QObject::connect(tab, &QTabWidget::currentChanged, tab, [wf, tab](int page) {
        // the focus was on the page left behind: the first control of the new page takes it
        QWidget* focus = QApplication::focusWidget();
        if (focus && tab->isAncestorOf(focus) && !tab->tabBar()->isAncestorOf(focus) && focus != tab->tabBar())
            if (auto* dlg = qobject_cast<ZtDialog*>(tab->window()); dlg && tab->widget(page)) dlg->focusFirstStop(tab->widget(page));
        // Runs after the focus has moved, so the block already finds it on the new page. The weak
        // reference covers a folder that is gone while its tab widget still exists.
        if (auto d = wf.lock(); d && d->bChange) d->bChange();
    });
    qApp->installEventFilter(new FolderKeys(tab, w));
    f->control = tab;
}

// Realises one recorded box, filling in what was left out: edges 1, 1, 5, 5 and a stock title.
void SHOWBOX(const Window& w, const ZtBox& b) {
    double top = b.top.value_or(1), left = b.left.value_or(1), bottom = b.bottom.value_or(5), right = b.right.value_or(5);
    std::string title = b.title.value_or("Titulo do box");
    QWidget* parent = controlParent(w, b.page);
    auto* g = new QGroupBox(QString::fromStdString(title), parent);
    g->setFont(uiFont("MS Sans Serif", -8, true));
    QRect r;
    if (b.lPixel) {
        // Both corner points belong to the rectangle, so it is one pixel wider and higher than the
        // difference between them.
        r = QRect(QPoint(static_cast<int>(left * 4 * un::kUnitPx), static_cast<int>(top * 8 * un::kUnitPx)),
                  QPoint(static_cast<int>(right * 4 * un::kUnitPx), static_cast<int>(bottom * 8 * un::kUnitPx)));
    } else {
        r = QRect(un::cellPos(un::textRow(top), un::textCol(left), un::kBoxCell), un::cellPos(un::textRow(bottom), un::textCol(right), un::kBoxCell));
    }
    // a box placed at the very top or left edge starts just inside it rather than above or before it
    if (r.top() < 2) r.setTop(2);
    // Moves the left edge and leaves the right one where it is, so the box gets narrower instead
    // of shifting: a left edge at -3 becomes 2 and costs five pixels of width.
    if (r.left() < 2) r.setLeft(2);
    g->setGeometry(r);
    // Puts the frame beneath its siblings; on top it would cover the controls it surrounds and
    // take their clicks.
    g->lower();
}

void DEFINEICON(const Window& w, const Bitmap& p) {
    auto* l = new QLabel(w->oDialog);
    // Must be set before paintPicture, which returns at once when there is no control.
    p->control = l;
    QPoint pos = un::cellPos(p->row, p->col, un::kIconCell);
    l->move(pos);
    QSize s = pictureSize(*p);
    // Without a set size an icon is asked for at 32 by 32, whereas DEFINEBMP passes the invalid
    // size on.
    paintPicture(*p, namedPixmap(p->name, s.isValid() ? s : QSize(32, 32)));
}

void DEFINEBMP(const Window& w, const Bitmap& p) {
    auto* l = new QLabel(w->oDialog);
    l->setAttribute(Qt::WA_TranslucentBackground);
    p->control = l;
    l->move(un::cellPos(p->row, p->col, un::kIconCell));
    paintPicture(*p, namedPixmap(p->name, pictureSize(*p)));
}

// Kind 2 is a vertical line, any other a horizontal one. The length is in rows or columns
// accordingly: 10 gives 130 units downwards but 80 across, with thickness as the other dimension.
void ZTDEFINELINES(const Window& w, const Line& l) {
    QWidget* parent = controlParent(w, l->page);
    auto* f = new QFrame(parent);
    f->setFrameShape(l->kind == 2 ? QFrame::VLine : QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setLineWidth(1);
    int x = un::px(un::lineColUnits(l->col)), y = un::px(un::lineRowUnits(l->row));
    if (l->kind == 2) f->setGeometry(x, y, l->thickness, un::px(l->length * 13));
    else f->setGeometry(x, y, un::px(l->length * 8), l->thickness);
    l->control = f;
}

void ZTDEFINEIMAGE(const Window& w, const Image& i) {
    QWidget* parent = controlParent(w, i->page);
    auto* c = new ZT_TImage(parent);
    // Set before Define, because LoadImage reads the control's size when it asks for a resource
    // picture.
    c->setGeometry(un::px(un::imageColUnits(i->col)), un::px(un::imageRowUnits(i->row)), un::px(i->width / 2), un::px(i->height / 2));
    c->setScaledContents(true);
    if (!i->transparent) c->setAutoFillBackground(true);
    // At most one of the two names is filled. If the record has none, the new control has nothing
    // to fall back on and stays blank.
    c->Define(i->resource ? i->file : std::string(), i->resource ? std::string() : i->file);
    i->control = c;
}

// A negative colour means the palette's button colour. A caption longer than 20 gets a tile of
// height 72 instead of 66, to leave room for wrapped text.
void DEFINEMETROBUTTON(const Window& w, const Tile& t) {
    QColor text = t->textColour >= 0 ? winColor(t->textColour) : QApplication::palette().color(QPalette::ButtonText);
    QColor back = t->backColour >= 0 ? winColor(t->backColour) : QApplication::palette().color(QPalette::Button);
    auto* c = new MetroTile(w->oDialog, t->caption, t->bitmap, text, back, t->transparent);
    int h = velq::utf8::length(t->caption) > 20 ? 72 : 66;
    c->setGeometry(un::px(t->col), un::px(t->row), un::px(66), un::px(h));
    setMessage(c, t->message);
    std::weak_ptr<ZtTile> wt = t;
    // The action is looked up in the record at each click, and the weak reference makes a click
    // harmless once the record is gone.
    QObject::connect(c, &QAbstractButton::clicked, c, [wt] {
        if (auto d = wt.lock(); d && d->action) d->action();
    });
    t->control = c;
}

// ---- image control ---------------------------------------------------------------------------------

bool ZT_TImage::lRegistered = false;

ZT_TImage::ZT_TImage(QWidget* parent) : QLabel(parent) {
    // FreeImage is initialised once per process. FILOADIMG tests the same flag, so whichever runs
    // first does it.
    if (!lRegistered) {
        FreeImage_Initialise(FALSE);
        lRegistered = true;
    }
    setProperty("velqClass", "ZT_TIMAGE");
}

bool ZT_TImage::Define(const std::string& resource, const std::string& file) { return LoadImage(resource, file); }

// With both names empty the last picture is loaded again. A resource name wins over a file name.
// Names and image are replaced together and only after a successful load, so a failure returns
// false and leaves the old picture showing.
bool ZT_TImage::LoadImage(const std::string& resource, const std::string& file) {
    std::string res = resource.empty() && file.empty() ? resource_ : resource;
    std::string fil = resource.empty() && file.empty() ? file_ : file;
    QImage img;
    std::error_code ec;
    // Asks for twice the control's size, which paintEvent then scales down to fit.
    if (!res.empty()) img = namedPixmap(res, size().isEmpty() ? QSize() : size() * 2).toImage();
    else if (!fil.empty() && fs::exists(fil, ec)) img = FILOADIMG(fil);
    if (img.isNull()) return false;
    image_ = img;
    resource_ = res;
    file_ = fil;
    update();
    return true;
}

// Passes the image to FreeImage as an in-memory BMP, reduces it to 24 bits, which drops any
// transparency, and encodes it in the given FreeImage format. Returns false if there is no image
// or any step fails.
bool ZT_TImage::SaveImage(const std::string& file, int format, int flags) {
    if (image_.isNull()) return false;
    // the picture passes to the library and back in memory: the file is written by the program's
    // writer alone
    QBuffer bmp;
    bmp.open(QBuffer::WriteOnly);
    if (!image_.save(&bmp, "BMP")) return false;
    // The stream reads straight from the buffer's bytes without copying them, so bmp must stay
    // unchanged until the stream is closed.
    FIMEMORY* in = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bmp.buffer().data()), static_cast<DWORD>(bmp.buffer().size()));
    FIBITMAP* dib = in ? FreeImage_LoadFromMemory(FIF_BMP, in, 0) : nullptr;
    if (in) FreeImage_CloseMemory(in);
    if (!dib) return false;
    FIBITMAP* dib24 = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (!dib24) return false;
    FIMEMORY* out = FreeImage_OpenMemory();
    // The stream is tested first, and a failed encoding makes the steps below fall through to the
    // clean-up.
    bool ok = out && FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(format), dib24, out, flags);
    FreeImage_Unload(dib24);
    BYTE* data = nullptr;
    DWORD size = 0;
    // The data pointer refers to memory owned by the stream, so the file must be written before
    // FreeImage_CloseMemory.
    ok = ok && FreeImage_AcquireMemory(out, &data, &size) && data && size > 0 &&
         velq::writeFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    if (out) FreeImage_CloseMemory(out);
    return ok;
}

// Stretches the image over the whole control without keeping proportions: 200 by 100 in a 50 by 50
// control comes out square. Without an image the label paints itself.
void ZT_TImage::paintEvent(QPaintEvent* e) {
    if (image_.isNull()) return QLabel::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), image_);
}

// Reads BMP files through Qt and the rest through FreeImage. Any failure gives a null image, which
// callers check or pass on.
QImage FILOADIMG(const std::string& file) {
    std::string ext = velq::utf8::upper(fs::path(file).extension().string());
    if (ext == ".BMP") return QImage(QString::fromStdString(file), "BMP");
    if (!ZT_TImage::lRegistered) {
        FreeImage_Initialise(FALSE);
        ZT_TImage::lRegistered = true;
    }
    // The type is judged by the file's content first and by its extension if that tells nothing.
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.c_str(), 0);
    if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(file.c_str());
    if (fif == FIF_UNKNOWN) return {};
    FIBITMAP* dib = FreeImage_Load(fif, file.c_str(), 0);
    if (!dib) return {};
    // Bringing each picture to 32 bits gives four bytes a pixel whatever the source depth, which
    // is the layout of Format_ARGB32 below.
    FIBITMAP* dib32 = FreeImage_ConvertTo32Bits(dib);
    FreeImage_Unload(dib);
    if (!dib32) return {};
    int w = static_cast<int>(FreeImage_GetWidth(dib32)), h = static_cast<int>(FreeImage_GetHeight(dib32));
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        // FreeImage keeps the rows bottom up, in blue-green-red-alpha order on little-endian machines
        const BYTE* src = FreeImage_GetScanLine(dib32, h - 1 - y);
        // Row 0 of the result comes from scan line h - 1. A picture 100 pixels wide copies 400
        // bytes per row.
        std::memcpy(img.scanLine(y), src, static_cast<size_t>(w) * 4);
    }
    FreeImage_Unload(dib32);
    return img;
}

// ---- metro tile ------------------------------------------------------------------------------------

MetroTile::MetroTile(QWidget* parent, const std::string& caption, const std::string& bitmap, QColor text, QColor back,
                     bool transparent)
    : QAbstractButton(parent), text_(text), back_(back), transparent_(transparent) {
    setText(QString::fromStdString(caption));
    setFont(uiFont("Arial", -12, true));
    setCursor(Qt::PointingHandCursor);
    // Lets the tile take the focus by Tab as well as by click, which paintEvent shows as a lighter
    // face.
    setFocusPolicy(Qt::StrongFocus);
    setProperty("velqClass", "TBTNBMP");
    setBitmap(bitmap);
}

// Fetched at 64 by 64, the largest size paintEvent draws the icon at.
void MetroTile::setBitmap(const std::string& bitmap) {
    pix_ = namedPixmap(bitmap, {64, 64});
    update();
}

void MetroTile::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}
void MetroTile::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// Draws face, icon and caption in that order, each over the one before. A transparent tile shows
// its face only while hovered, pressed or focused.
void MetroTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // a tile has no border: its face lightens under the mouse and with the keyboard focus
    if (!transparent_ || hover_ || isDown() || hasFocus()) {
        // The steps add up: a focused tile under the mouse is lightened by 112 and then 108
        // percent, about 121 in all, and pressing darkens the result.
        QColor fill = transparent_ || hasFocus() ? back_.lighter(112) : back_;
        if (hover_) fill = fill.lighter(108);
        if (isDown()) fill = fill.darker(110);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 6, 6);
    }
    // Leaves 44 pixels for margins and caption. A tile 100 pixels high gets an icon of 56; from
    // 108 upwards it stays at 64.
    int iconSize = std::min(64, height() - 44);
    QRect iconRect((width() - iconSize) / 2, 10, iconSize, iconSize);
    if (!pix_.isNull()) {
        if (!isEnabled()) {
            p.setOpacity(0.35);
        }
        p.drawPixmap(iconRect, pix_);
        // Back to full opacity, or the caption of a disabled tile would fade along with the icon.
        p.setOpacity(1);
    }
    p.setPen(isEnabled() ? text_ : QColor(128, 128, 128));
    p.setFont(font());
    // The caption takes what is left below the icon. In a tile 100 pixels high the icon ends at
    // 65, so the text starts at 69 and has 27 pixels, with 4 free beneath.
    QRect textRect(4, iconRect.bottom() + 4, width() - 8, height() - iconRect.bottom() - 8);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

}  // namespace velq::ui
