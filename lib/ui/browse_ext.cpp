/*
 * Keeps the data and settings of an editable browse and ties them to the grid control that draws
 * it. Settings and rows gather in a ZtXBrowse, which ZTXBROWSECLASSNEW queues on its window;
 * ZTDEFINEXBROWSE later builds the ZT_TWBrowse from them and hooks up its callbacks. From then on
 * the control asks the line callback for the cells of its current row, while keys and
 * double-clicks come back as ticks, edits, deletions and appended rows. These change x->rows and
 * then call refresh, so the rows held here are the source and the control follows them. Rows and
 * columns count from 1 throughout, vectors from 0.
 */
#include "ui/browse_ext.h"
#include "ui/browse.h"

#include <algorithm>
#include <cstdlib>

#include <QKeyEvent>
#include <QTimer>

#include "platform/notifier.h"
#include "platform/utf8.h"
#include "platform/picture.h"
#include "ui/grid_keys.h"
#include "ui/widgets.h"

using velq::Array;
using velq::Value;
namespace gk = velq::gridkey;

namespace {

void warn(const std::string& text) { velq::notifier().message(text, "Atenção"); }

Array& rows(ZtXBrowse* x) { return x->rows.arr(); }
int cols(ZtXBrowse* x) { return static_cast<int>(x->headers.size()); }

// Edit setting of column c (1-based). A column without a setting gives 0, which editCell treats as
// not editable; any other result also proves that c is a valid position in editSettings.
int editType(ZtXBrowse* x, int c) {
    return c >= 1 && c <= static_cast<int>(x->editSettings.size()) ? x->editSettings[static_cast<size_t>(c - 1)].first : 0;
}

// Hands the rows to the control before asking it to read them anew. Until ZTDEFINEXBROWSE has set
// the control this does nothing, so the data functions may be called earlier.
void refresh(ZtXBrowse* x) {
    if (!x->control) return;
    x->control->aArray = x->rows;
    x->control->Refresh();
}

// Flips the tick in the first cell of the current row and keeps aSelected in step. That list holds
// 1-based row numbers in the order they were ticked, each at most once because of the lookup
// before adding. A first cell that is not logical counts as unticked, so it becomes true.
void toggle(ZtXBrowse* x) {
    const int r = x->nRowSelect();
    if (r < 1 || r > static_cast<int>(rows(x).size())) return;
    Value& row = rows(x)[static_cast<size_t>(r - 1)];
    const bool now = !(row[0].isLogical() && row[0].logical());
    row[0] = Value(now);
    auto it = std::find(x->aSelected.begin(), x->aSelected.end(), r);
    if (now && it == x->aSelected.end()) x->aSelected.push_back(r);
    if (!now && it != x->aSelected.end()) x->aSelected.erase(it);
    refresh(x);
    if (x->bSelection) x->bSelection();
}

// Ticks every row unless all are ticked already, in which case it unticks them. With three rows
// and only row 2 ticked, the first call ticks all and leaves aSelected as 1, 2, 3; the next one
// clears both. An empty grid counts as not all ticked, and the loop then has nothing to do.
void markAll(ZtXBrowse* x) {
    const bool all = !rows(x).empty() && std::all_of(rows(x).begin(), rows(x).end(),
                                                     [](const Value& r) { return r[0].isLogical() && r[0].logical(); });
    x->aSelected.clear();
    for (size_t i = 0; i < rows(x).size(); ++i) {
        rows(x)[i][0] = Value(!all);
        if (!all) x->aSelected.push_back(static_cast<int>(i) + 1);
    }
    refresh(x);
    if (x->bSelection) x->bSelection();
}

// Needs a bDelete callback that returns true: without one, or when it refuses, the row stays. The
// callback runs before the row is erased, so it can still read the current row.
void deleteLine(ZtXBrowse* x) {
    if (!x->deleteAllowed || !x->bDelete || !x->bDelete()) return;
    if (auto w = x->oWnd.lock()) {
        velq::ui::userChanged(w);
        if (w->lEvents) ENABLEALLWINBUTTONS(w);
    }
    if (rows(x).empty()) return;
    const int r = x->nRowSelect();
    if (r >= 1 && r <= static_cast<int>(rows(x).size())) rows(x).erase(rows(x).begin() + (r - 1));
    refresh(x);
    x->control->setFocus();
}

// Adds a row only when bAppend is set and agrees. The array of lineAppend is copied first, because
// the same template serves each later append. The refresh must come before GoBottom, so that the
// control knows of the new row when it moves there.
void appendPastLast(ZtXBrowse* x) {
    if (!x->bAppend || !x->bAppend()) return;
    Array copy = x->lineAppend.arr();
    rows(x).push_back(Value(copy));
    velq::ui::userChanged(x->oWnd.lock());
    refresh(x);
    x->control->GoBottom();
}

// Opens the editor for the current cell: type 1 is an entry field with an optional picture, type 2
// a pick list. lEditCol delivers the outcome through its continuation, so the new value is stored
// there and not when this function returns.
void editCell(ZtXBrowse* x) {
    ZT_TWBrowse* o = x->control;
    const int c = o->nColAct;
    const int type = editType(x, c);
    // The tick column of a multi-select grid has no editor; Enter or a double-click on it flips
    // the tick.
    if (x->multiSelect && c == 1 && type == 1) {
        toggle(x);
        return;
    }
    if (type != 1 && type != 2) return;
    std::string picture;
    std::vector<std::string> pick;
    const Value& extra = x->editSettings[static_cast<size_t>(c - 1)].second;
    if (type == 1) picture = extra.isText() ? extra.text() : std::string();
    if (type == 2 && extra.isArray())
        for (const auto& item : extra.arr()) pick.push_back(item.toString());
    // A leading Z is a marker of this browse and not part of the picture: "Z999" edits with "999",
    // and the accepted value then goes through browseZeroFill with that same "999".
    bool zero = !picture.empty() && picture[0] == 'Z';
    if (zero) picture.erase(0, 1);
    const int r = x->nRowSelect();
    // The shared pointer is built on an empty owner, so it only carries the address and never
    // deletes x. Row and column are captured now, which keeps the result going to the cell that
    // was opened even if the current cell has moved by the time the editor closes.
    o->lEditCol(c, ZTXBROWSEGETVALUE(std::shared_ptr<ZtXBrowse>(std::shared_ptr<ZtXBrowse>{}, x), r, c), picture,
                [x, r, c, zero, picture](bool ok, Value v) {
                    if (!ok) return;
                    velq::ui::userChanged(x->oWnd.lock());
                    if (zero) v = browseZeroFill(v, picture);
                    ZTXBROWSESETVALUE(std::shared_ptr<ZtXBrowse>(std::shared_ptr<ZtXBrowse>{}, x), v, r, c);
                    // The value is already in the row here, so the column's callback can read it.
                    // The first callback registered for the column is the one that runs.
                    for (const auto& [col, cb] : x->validEdits)
                        if (col == c && cb) { cb(); break; }
                },
                -1, -1, pick);
}

// Down on the last row appends a row when the grid allows it.
class AppendFilter : public QObject {
public:
    AppendFilter(ZtXBrowse* x, QObject* parent) : QObject(parent), x_(x) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // An empty grid passes this test as well (nAt 1 against nLen 0), so Down can create the
        // first row. Multi-select grids are left out, and at least one column must be of type 1 or
        // 2.
        if (k->key() == Qt::Key_Down && x_->control && x_->control->nAt >= x_->control->nLen && !x_->multiSelect) {
            bool allowed = false;
            for (const auto& [type, extra] : x_->editSettings) allowed = allowed || type == 1 || type == 2;
            if (allowed) {
                appendPastLast(x_);
                // The key is taken even when bAppend refused the row, so the control does not
                // handle it a second time.
                return true;
            }
        }
        return false;
    }

private:
    ZtXBrowse* x_;
};

}  // namespace

int ZtXBrowse::nRowSelect() const { return control ? control->nAt : 1; }

XBrowse ZTXBROWSECLASSNEW(const Window& w, std::optional<double> top, std::optional<double> left, double height, double width,
                          const std::string& message, int page, bool lFillClient) {
    auto x = std::make_shared<ZtXBrowse>();
    x->page = page;
    x->top = top.value_or(w->nTop + 10);
    x->left = left.value_or(w->nLeft + 10);
    x->height = height;
    x->width = width;
    x->message = message;
    x->fillClient = lFillClient;
    // The window's list keeps the browse alive, and the link back is one that must be locked
    // before use, so the two do not hold each other.
    x->oWnd = w;
    // A static initialiser runs once per program, so the realiser is registered with the first
    // browse and serves all later ones.
    static const bool registered = [] {
        registerControlRealiser(CT_XBROWSE, [](const Window& win, int i) { ZTDEFINEXBROWSE(win->aXBrowses.at(static_cast<size_t>(i)), win); });
        return true;
    }();
    (void)registered;
    // The browse goes into the list first, because the control entry stores its index there (size
    // minus 1), and the realiser finds the browse by that index.
    w->aXBrowses.push_back(x);
    w->aControls.emplace_back(CT_XBROWSE, static_cast<int>(w->aXBrowses.size()) - 1);
    return x;
}

void ZTXBROWSEHEADERS(const XBrowse& x, std::vector<std::string> h) { x->headers = std::move(h); }
void ZTXBROWSECOLSIZES(const XBrowse& x, std::vector<int> s) { x->colSizes = std::move(s); }
void ZTXBROWSEBCHANGE(const XBrowse& x, std::function<void()> c) { x->bChange = std::move(c); }
void ZTXBROWSEDBLCLICK(const XBrowse& x, std::function<void()> c) { x->bDblClick = std::move(c); }
void ZTXBROWSERCLICK(const XBrowse& x, std::function<void()> c) { x->bRClick = std::move(c); }
void ZTXBROWSEADDDATA(const XBrowse& x, Value row) { x->rows.push(std::move(row)); }
void ZTXBROWSESETARRAY(const XBrowse& x, Value r) {
    // Anything but an array is replaced by an empty one, since the rest of the code calls arr() on
    // the rows without checking.
    x->rows = r.isArray() ? std::move(r) : Value::array();
    refresh(x.get());
}
void ZTXBROWSEBWHEN(const XBrowse& x, std::function<bool()> c) { x->bWhen = std::move(c); }
void ZTXBROWSEBVALID(const XBrowse& x, std::function<bool()> c) { x->bValid = std::move(c); }
void ZTXBROCOLPICT(const XBrowse& x, std::vector<std::string> p) { x->pictures = std::move(p); }
void ZTXBROWSEHEADERALIGN(const XBrowse& x, std::vector<int> a) { x->headerAlign = std::move(a); }
void ZTXBROWSENOCELLS(const XBrowse& x) { x->cellStyle = false; }
void ZTXBROWSENOLINES(const XBrowse& x) { x->gridLines = false; }
void ZTXBROWSENOFOOTER(const XBrowse& x) { x->footer = false; }
void ZTXBROWSENOHEADER(const XBrowse& x) { x->header = false; }
void ZTXBROWSECONFIGALTURAS(const XBrowse& x, std::optional<int> h, std::optional<int> r, std::optional<int> f) {
    x->headerHeight = h;
    x->rowHeight = r;
    x->footerHeight = f;
}
void ZTXBROWSENOBARS(const XBrowse& x) { x->scrollBars = false; }

// Takes one setting per header, so the headers must be set first. On a mismatch it warns, keeps
// the previous settings and returns false.
bool ZTXBROWSECONFIGEDIT(const XBrowse& x, std::vector<std::pair<int, Value>> settings) {
    if (settings.size() != x->headers.size()) {
        warn("Problema ao definir as configurações de edição do browse em ZTxBrowseConfigEdit .\r\nTamanho do cabecalho: " +
              std::to_string(x->headers.size()) + " colunas.\r\nTamanho da edição: " + std::to_string(settings.size()) + " colunas.");
        return false;
    }
    x->editSettings = std::move(settings);
    return true;
}

void ZTXBROWSEVALIDEDIT(const XBrowse& x, int column, std::function<bool()> c) { x->validEdits.emplace_back(column, std::move(c)); }
void ZTXBROWSELINEAPPEND(const XBrowse& x, Value row) { x->lineAppend = std::move(row); }
void ZTXBROAPPEND(const XBrowse& x, std::function<bool()> c) { x->bAppend = std::move(c); }
void ZTXBRODELETE(const XBrowse& x, std::function<bool()> c) { x->bDelete = std::move(c); }
int ZTXBROWSELASTKEY(const XBrowse& x) { return x->lastKey; }
void ZTXBRONODELETELINE(const XBrowse& x) { x->deleteAllowed = false; }
void ZTXBROWSEMULTISELECT(const XBrowse& x) { x->multiSelect = true; }
void ZTXBROWSEDBLCLICKMULTISELECT(const XBrowse& x, std::function<void()> c) { x->bSelection = std::move(c); }
void ZTXBROLEGEND(const XBrowse& x, std::optional<std::vector<int>> legend) {
    if (!legend) {
        warn("Para usar legenda no xBrowse, é necessário passar o array corretamente ! ");
        return;
    }
    x->legend = std::move(legend);
}

bool ZTDEFINEXBROWSE(const XBrowse& xp, const Window& w) {
    ZtXBrowse* x = xp.get();
    // Checked again because the headers may have been replaced since the settings were accepted.
    // No settings at all is fine and gives a grid without editing.
    if (!x->editSettings.empty() && static_cast<int>(x->editSettings.size()) != cols(x)) {
        warn("Colunas de dados não definida corretamente: função ZTxBrowseAddData()");
        return false;
    }
    QWidget* parent = velq::ui::controlParent(w, x->page);
    std::vector<int> icons;
    if (x->legend)
        for (int n : *x->legend) icons.push_back(GRIDBITMAP("status" + std::to_string(n)));
    const int check0 = GRIDBITMAP("Check0"), check1 = GRIDBITMAP("Check1");
    // Builds the cells of whichever row the control has as current. The control may ask before
    // x->control is assigned, in which case row 1 is used. The raw x in this and the other
    // callbacks requires the browse to outlive its control.
    auto line = [x, icons, check0, check1]() {
        Array cells;
        const int r = x->control ? x->control->nAt : 1;
        if (r < 1 || r > static_cast<int>(rows(x).size())) return cells;
        const Value& row = rows(x)[static_cast<size_t>(r - 1)];
        for (int c = 1; c <= cols(x); ++c) {
            // A row shorter than the header list still yields one cell per header, with empty
            // values for the missing ones.
            const Value v = static_cast<size_t>(c) <= row.size() ? row[static_cast<size_t>(c - 1)] : Value();
            const int type = editType(x, c);
            if (x->multiSelect && c == 1 && type == 1) {
                cells.emplace_back(v.isLogical() && v.logical() ? check1 : check0);
            } else if (type == -1) {
                // The value is a position in the legend, not a bitmap number: with legend {3, 5} a
                // value of 2 shows "status5". Values outside the legend give an empty text.
                const int n = static_cast<int>(v.number());
                cells.push_back(n >= 1 && n <= static_cast<int>(icons.size()) ? Value(icons[static_cast<size_t>(n - 1)]) : Value(""));
            } else {
                const std::string pict = static_cast<size_t>(c) <= x->pictures.size() ? x->pictures[static_cast<size_t>(c - 1)] : "";
                cells.push_back(Value(pict.empty() ? (v.isText() ? v.text() : v.toString()) : velq::TRANSFORMWHOLE(v, pict)));
            }
        }
        return cells;
    };
    std::vector<ZT_TWBrowse::Action> actions(static_cast<size_t>(cols(x)));
    // Index 0 exists here: a type of 1 means there are edit settings, and the check above made
    // their count equal to the number of columns.
    if (x->multiSelect && editType(x, 1) == 1) actions[0] = [x](ZT_TWBrowse*, int, int, int) { markAll(x); };
    auto* o = ZT_TWBrowse::New(x->top, x->left, static_cast<int>(x->width), static_cast<int>(x->height), line, x->headers,
                               x->colSizes, parent, 0, 16777215, x->message, true, actions, x->scrollBars);
    x->control = o;
    o->lCellStyle = x->cellStyle;
    o->setShowGrid(x->gridLines);
    if (!x->header) o->horizontalHeader()->hide();
    if (x->rowHeight) o->verticalHeader()->setDefaultSectionSize(*x->rowHeight);
    o->SetArray(x->rows);
    o->setColSizes(x->colSizes);
    o->bChange = [x] { if (x->bChange) x->bChange(); };
    o->bLDblClick = [x](int, int) {
        editCell(x);
        if (x->bDblClick) x->bDblClick();
    };
    o->bRClicked = [x](int, int) { if (x->bRClick) x->bRClick(); };
    o->bKeyDown = [x](int key) {
        // Stored before the key is acted on, so a callback such as bDelete can ask
        // ZTXBROWSELASTKEY which key started it.
        x->lastKey = key;
        if (key == gk::Delete) deleteLine(x);
        else if (key == gk::F3) {
            for (const auto& [col, cb] : x->validEdits)
                if (col == x->control->nColAct && cb) { cb(); break; }
        } else if (key == gk::Space && x->multiSelect) toggle(x);
    };
    o->bKeyChar = [x](int key) { if (key == gk::Enter) editCell(x); };
    o->installEventFilter(new AppendFilter(x, o));
    if (x->fillClient && w->oDialog) o->setGeometry(QRect(QPoint(0, 0), w->oDialog->size()));
    // Rows may arrive already ticked, so the selection list is filled from the data to match what
    // the grid shows.
    for (size_t i = 0; i < rows(x).size(); ++i)
        if (x->multiSelect && rows(x)[i][0].isLogical() && rows(x)[i][0].logical()) x->aSelected.push_back(static_cast<int>(i) + 1);
    return true;
}

// Zero or a negative row or column means the current one, and one past the end is pulled back to
// the last: with 3 rows, row 9 reads row 3. An empty grid or an empty row gives an empty text.
Value ZTXBROWSEGETVALUE(const XBrowse& x, int row, int column) {
    const Array& r = x->rows.arr();
    if (r.empty()) return Value("");
    if (row <= 0) row = x->nRowSelect();
    if (column <= 0) column = x->control ? x->control->nColAct : 1;
    row = std::min(row, static_cast<int>(r.size()));
    const Value& line = r[static_cast<size_t>(row - 1)];
    if (line.size() == 0) return Value("");
    column = std::min(column, static_cast<int>(line.size()));
    return line[static_cast<size_t>(column - 1)];
}

// Resolves row and column as ZTXBROWSEGETVALUE does, then redraws. On an empty grid nothing is
// stored and the result is still true.
bool ZTXBROWSESETVALUE(const XBrowse& x, const Value& value, int row, int column) {
    Array& r = x->rows.arr();
    if (r.empty()) return true;
    if (row <= 0) row = x->nRowSelect();
    if (column <= 0) column = x->control ? x->control->nColAct : 1;
    row = std::min(row, static_cast<int>(r.size()));
    Value& line = r[static_cast<size_t>(row - 1)];
    column = std::min(column, std::max(1, static_cast<int>(line.size())));
    line[static_cast<size_t>(column - 1)] = value;
    refresh(x.get());
    return true;
}

Array& ZTXBROWSERETURNARRAY(const XBrowse& x) { return x->rows.arr(); }
// Gives 0 until the control exists, even if rows were added; ZTXBROHASDATA looks at the rows
// themselves and has no such condition.
int ZTXBROWSENTOTROWS(const XBrowse& x) { return x->control ? static_cast<int>(x->rows.arr().size()) : 0; }
int ZTXBROWSENROWSELECT(const XBrowse& x) { return x->nRowSelect(); }
int ZTXBROWSENCOLSELECT(const XBrowse& x) { return x->control ? x->control->nColAct : 1; }
int ZTXBROGETCOL(const XBrowse& x) { return ZTXBROWSENCOLSELECT(x); }
bool ZTXBROHASDATA(const XBrowse& x) { return !x->rows.arr().empty(); }
std::vector<int> ZTXBROWSEARRAYSELECT(const XBrowse& x) { return x->aSelected; }
bool ZTXBROWSEALLDELETE(const XBrowse& x) {
    x->rows.arr().clear();
    // The selection holds row numbers, which mean nothing once the rows are gone.
    x->aSelected.clear();
    refresh(x.get());
    return true;
}
void ZTXBROWSEREFRESH(const XBrowse& x, bool lBottom) {
    refresh(x.get());
    if (lBottom && x->control) x->control->GoBottom();
}
void ZTXBROSETFOCUS(const XBrowse& x) {
    if (!x->control) return;
    x->control->setFocus();
    XSETFOCUS(x->control);
}
void ZTXBRODISABLE(const XBrowse& x) { if (x->control) x->control->setEnabled(false); }
void ZTXBROENABLE(const XBrowse& x) { if (x->control) x->control->setEnabled(true); }
