/*
 * Shows GTF text in a read-only QTextEdit and keeps a parsed copy of it in doc_. SetTextFormat
 * parses into doc_ and render rebuilds the widget's document from it, tagging every inserted run
 * with its font number and colour. GetBlock goes the other way, turning the selected runs back
 * into GTF lines through those tags. Copy exports what GetBlock returns, and SetFormat uses it to
 * bring doc_ up to date, so GetTextFormat writes the changed text.
 */
#include "ui/fget.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "platform/notifier.h"

namespace {

// Custom properties on each run carry the GTF font number and packed colour. A QFont cannot be
// turned back into its entry, since qtFont swaps faces, rounds heights and stretches widths.
constexpr int kFontProp = QTextFormat::UserProperty + 1;
constexpr int kColourProp = QTextFormat::UserProperty + 2;

// Red sits in the low byte, then green, then blue: 0x0000FF is pure red and 0xFF0000 pure blue.
// Higher bits are ignored.
QColor fromRgb(long c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

}  // namespace

ZT_TFGet::ZT_TFGet(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setLineWrapMode(QTextEdit::NoWrap);
    setUndoRedoEnabled(false);
}

QFont ZT_TFGet::qtFont(const velq::gtf::Font& f) {
    QString face = QString::fromStdString(f.face);
    // Only the displayed face changes; the entry in doc_ keeps its own name and is written back
    // with it.
    if (face == QLatin1String("Courier New") || face == QLatin1String("system")) face = QStringLiteral("Liberation Mono");
    QFont q(face);
    // Rounds to the nearest pixel, 12.6 giving 13, and never goes below 1 because setPixelSize
    // needs a positive size.
    q.setPixelSize(std::max(1, static_cast<int>(f.height + 0.5)));
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    q.setStrikeOut(f.strikeout);
    if (!velq::gtf::naturalWidth(f)) {
        // Each character as wide as the entry asks: the face stretched from its own average width.
        const double natural = QFontMetricsF(q).horizontalAdvance(QLatin1Char('x'));
        // Stretch is a percentage: a natural width of 8 and a wanted width of 10 give 125. The
        // lower bound of 1 matters because 0 means "no stretch asked" to Qt. The measurement needs
        // the size, weight and slant set above.
        if (natural > 0) q.setStretch(std::clamp(static_cast<int>(f.width / natural * 100 + 0.5), 1, 4000));
    }
    return q;
}

bool ZT_TFGet::SetTextFormat(const std::string& gtf) {
    auto d = velq::gtf::parse(gtf);
    if (!d) {
        velq::notifier().message("Formato de texto inválido!   ");
        return false;
    }
    doc_ = std::move(*d);
    render();
    return true;
}

std::string ZT_TFGet::GetTextFormat() const { return velq::gtf::write(doc_); }

// Rebuilds the whole view from doc_, so doc_ must be assigned first. The fonts are converted once,
// in table order, which lets the pieces index them directly.
void ZT_TFGet::render() {
    clear();
    QTextCursor c(document());
    std::vector<QFont> fonts;
    for (const auto& f : doc_.fonts) fonts.push_back(qtFont(f));
    bool first = true;
    for (const auto& line : doc_.lines) {
        QTextBlockFormat bf;
        bf.setAlignment(line.align == 1 ? Qt::AlignHCenter : line.align == 2 ? Qt::AlignRight : Qt::AlignLeft);
        bf.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        // A cleared document still holds one empty block. The first line takes it over; inserting
        // a block there would leave a blank line on top.
        if (first) c.setBlockFormat(bf);
        else c.insertBlock(bf);
        first = false;
        for (const auto& p : line.pieces) {
            QTextCharFormat cf;
            // Font numbers count from 1: with three fonts, 3 picks index 2, while 0 or 4 falls
            // back to index 0. The tag below still stores the number as it came.
            size_t fi = p.font >= 1 && static_cast<size_t>(p.font) <= fonts.size() ? static_cast<size_t>(p.font - 1) : 0;
            if (!fonts.empty()) cf.setFont(fonts[fi]);
            cf.setForeground(fromRgb(p.colour));
            cf.setProperty(kFontProp, p.font);
            cf.setProperty(kColourProp, static_cast<qlonglong>(p.colour));
            c.insertText(QString::fromStdString(p.text), cf);
        }
    }
    moveCursor(QTextCursor::Start);
}

velq::gtf::Doc ZT_TFGet::GetBlock() const {
    velq::gtf::Doc d;
    // The whole font table is copied, even for a small selection, so that the font numbers in the
    // pieces keep their meaning. Without a selection the result has fonts but no lines.
    d.fonts = doc_.fonts;
    QTextCursor sel = textCursor();
    if (!sel.hasSelection()) return d;
    const int a = sel.selectionStart(), b = sel.selectionEnd();
    // A block starting exactly at the selection's end is included. With "abc" at 0 and "def" at 4,
    // selecting 0 to 4 gives "abc" with a line break and then an empty line.
    for (QTextBlock blk = document()->findBlock(a); blk.isValid() && blk.position() <= b; blk = blk.next()) {
        velq::gtf::Line line;
        auto al = blk.blockFormat().alignment();
        line.align = al & Qt::AlignHCenter ? 1 : al & Qt::AlignRight ? 2 : 0;
        for (auto it = blk.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            // Clips the run to the selection: a run at 4 of length 5 with 2 to 6 selected gives s
            // = 4 and e = 6, its first two characters.
            int s = std::max(a, f.position()), e = std::min(b, f.position() + f.length());
            if (s >= e) continue;
            velq::gtf::Piece p;
            p.text = f.text().mid(s - f.position(), e - s).toStdString();
            p.font = f.charFormat().property(kFontProp).toInt();
            // A run without the property reads as 0, which is not a valid number, so it goes to
            // the first font.
            if (p.font < 1) p.font = 1;
            p.colour = static_cast<long>(f.charFormat().property(kColourProp).toLongLong());
            line.pieces.push_back(p);
        }
        // The block length counts its separator, so this is the separator's position; the line has
        // a break only when the selection reaches past it.
        line.lineBreak = blk.position() + blk.length() - 1 < b;
        d.lines.push_back(line);
    }
    return d;
}

void ZT_TFGet::Copy() {
    if (!textCursor().hasSelection()) return;
    velq::gtf::Doc d = GetBlock();
    auto* m = new QMimeData;
    m->setText(QString::fromStdString(velq::gtf::plainText(d)));
    m->setData(QString::fromLatin1(velq::gtf::kMime), QByteArray::fromStdString(velq::gtf::write(d)));
    m->setData(QStringLiteral("text/rtf"), QByteArray::fromStdString(velq::gtf::toRtf(d)));
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(m);
}

bool ZT_TFGet::Find(const std::string& text, bool fromCurrent) {
    QTextCursor from = fromCurrent ? textCursor() : QTextCursor(document());
    // The search starts after the cursor's selection, so repeating it from the last hit moves on
    // to the next one. It ignores letter case and does not wrap; a miss leaves the selection
    // alone.
    QTextCursor hit = document()->find(QString::fromStdString(text), from);
    if (hit.isNull()) return false;
    setTextCursor(hit);
    ensureCursorVisible();
    return true;
}

void ZT_TFGet::SetFormat(const velq::gtf::Font& font, long colour) {
    QTextCursor sel = textCursor();
    if (!sel.hasSelection()) return;
    auto it = std::find(doc_.fonts.begin(), doc_.fonts.end(), font);
    // The number is one-based and also right for a new font: with two entries and no match it is
    // 3, the place push_back then fills.
    int index = static_cast<int>(it - doc_.fonts.begin()) + 1;
    if (it == doc_.fonts.end()) doc_.fonts.push_back(font);
    QTextCharFormat cf;
    cf.setFont(qtFont(font));
    cf.setForeground(fromRgb(colour));
    cf.setProperty(kFontProp, index);
    cf.setProperty(kColourProp, static_cast<qlonglong>(colour));
    sel.mergeCharFormat(cf);
    // The model follows the view: read the whole text back as GTF lines.
    QTextCursor all(document());
    // GetBlock reads only the widget's selection, so everything is selected for the call and the
    // user's own selection, saved in keep, is put back afterwards.
    all.select(QTextCursor::Document);
    QTextCursor keep = textCursor();
    const_cast<ZT_TFGet*>(this)->setTextCursor(all);
    velq::gtf::Doc d = GetBlock();
    setTextCursor(keep);
    doc_.lines = d.lines;
}

void ZT_TFGet::mouseDoubleClickEvent(QMouseEvent* e) {
    // Returning before the base handler is what stops the word from being selected.
    if (onDoubleClick) {
        onDoubleClick();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(e);
}
