// The calendar popup of date fields.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "data/sistema.h"
#include "ui/calendar.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"

namespace velq::ui {

namespace {
// Both tables start at 0 while months and weekdays count from 1, hence the "- 1" at each use.
// Sunday is weekday 1.
const char* kMonths[] = {"Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho", "Julho", "Agosto", "Setembro", "Outubro", "Novembro", "Dezembro"};
const char* kWeekdays[] = {"Domingo", "Segunda-feira", "Terça-feira", "Quarta-feira", "Quinta-feira", "Sexta-feira", "Sábado"};
const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kGrey(128, 128, 128);

void styleDay(QPushButton* b, const QColor& text, bool pressed) {
    b->setStyleSheet(QString("QPushButton{border:%1; background:%2; color:%3; padding:0px;}")
                         .arg(pressed ? "1px solid #6a6a6a" : "none", pressed ? "#d8e4f8" : "white", text.name()));
}
}  // namespace

std::string DDATETOSTRING(const velq::Date& d) {
    // An empty date has no month to look up, so it is answered before the table is indexed.
    if (d.empty()) return "";
    return std::string(kMonths[d.month() - 1]) + " " + std::to_string(d.year());
}

CalendarPopup::CalendarPopup(QWidget* parent, const QPoint& topLeft) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("calendarPopup");
    // ShowCalendario keeps the popup on the stack, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    today_ = velq::Date::today();
    QFont font = uiFont("MS Sans Serif", -11);
    font.setPixelSize(11);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    setStyleSheet("#calendarPopup{border:1px solid black;}");

    auto* head = new QLabel(this);
    head->setAlignment(Qt::AlignCenter);
    head->setText(QString::fromStdString(std::string(kWeekdays[today_.dow() - 1]) + ", " + std::to_string(today_.day()) + " de " +
                                         kMonths[today_.month() - 1] + " de " + std::to_string(today_.year())));
    head->setGeometry(units::px(0), units::px(4), units::px(100), units::px(8));
    head->setAutoFillBackground(true);
    QPalette hp = head->palette();
    // The settings object may not exist yet; a fixed light green stands in for its colour.
    hp.setColor(QPalette::Window, oSistema ? winColor(oSistema->CLR_BLACK_GET) : QColor(210, 255, 210));
    hp.setColor(QPalette::WindowText, kBlue);
    head->setPalette(hp);

    title_ = new QLabel(this);
    title_->setObjectName("monthTitle");
    title_->setGeometry(units::px(33), units::px(17), units::px(40), units::px(8));
    title_->setAlignment(Qt::AlignCenter);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, kBlue);
    title_->setPalette(tp);
    QFont tf = font;
    tf.setBold(true);
    title_->setFont(tf);

    auto* week = new QLabel("  Dom   Seg   Ter   Qua   Qui   Sex   Sáb", this);
    week->setGeometry(0, units::px(25), width(), units::px(7));
    QPalette wp = week->palette();
    wp.setColor(QPalette::WindowText, kRed);
    week->setPalette(wp);
    // the weekday names stand over their columns
    week->setText("");
    for (int d = 1; d <= 7; ++d) {
        static const char* names[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"};
        auto* n = new QLabel(names[d - 1], this);
        n->setAlignment(Qt::AlignCenter);
        n->setPalette(wp);
        // Same column formula as the day buttons below, but 2 pixels further left and 4 wider, so
        // each name stays centred over its column.
        n->setGeometry(units::px(d * 14 - 12) - 2, units::px(25), units::px(12) + 4, units::px(7));
    }

    // Six weeks of seven days always hold a month: the worst case is 31 days starting on a
    // Saturday, 6 + 31 = 37 of the 42 cells. Counting from 3 puts the first row at 33 units, just
    // below the weekday names, which end at 32.
    for (int w = 3; w <= 8; ++w)
        for (int d = 1; d <= 7; ++d) {
            auto* b = new QPushButton(this);
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setGeometry(units::px(d * 14 - 12), units::px(w * 11), units::px(12), units::px(10));
            b->setFocusPolicy(Qt::NoFocus);
            // The handler keeps the position and not a date. It looks up dates_ when clicked, so
            // one connection serves whichever month is shown.
            int i = static_cast<int>(days_.size());
            connect(b, &QPushButton::clicked, this, [this, i] {
                picked_ = dates_[i];
                accept();
            });
            days_.push_back(b);
        }
    dates_.resize(days_.size());
    resize(200, 200);
    INI_ODLGDT(topLeft);
    // Has to follow the resize of dates_, since layout writes into it by index.
    layout(today_, today_, false);
}

void CalendarPopup::INI_ODLGDT(const QPoint& topLeft) {
    auto* prev = new QToolButton(this);
    prev->setIcon(namedIcon("calend_left"));
    prev->setToolTip("Mês Anterior");
    prev->setAutoRaise(true);
    prev->setGeometry(2, 32, 16, 16);
    prev->setObjectName("calendLeft");
    connect(prev, &QToolButton::clicked, this, [this] { MOVECALENDAR(1); });
    auto* next = new QToolButton(this);
    next->setIcon(namedIcon("calend_right"));
    next->setToolTip("Próximo Mês");
    next->setAutoRaise(true);
    next->setGeometry(181, 32, 16, 16);
    next->setObjectName("calendRight");
    connect(next, &QToolButton::clicked, this, [this] { MOVECALENDAR(2); });
    setGeometry(topLeft.x(), topLeft.y(), 200, 200);
}

// Fills the 42 cells for a month. With moved false only today is marked, in blue; after a move the
// selected day is blue and today red, and today wins when both fall on one cell.
void CalendarPopup::layout(const velq::Date& month, const velq::Date& selected, bool moved) {
    shown_ = month;
    selected_ = selected;
    title_->setText(QString::fromStdString(DDATETOSTRING(month)));
    velq::Date first(month.year(), month.month(), 1);
    // Steps back to the Sunday on or before the 1st: a month that starts on a Wednesday (weekday
    // 4) goes back 3 days.
    velq::Date cell = first.addDays(-(first.dow() - 1));
    for (size_t i = 0; i < days_.size(); ++i, cell = cell.addDays(1)) {
        dates_[i] = cell;
        QPushButton* b = days_[i];
        // Two characters and the terminator fit, as a day is at most 31.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%2d", cell.day());
        b->setText(buf);
        // Comparing the month alone is enough: 42 days never reach the same month of another year.
        bool inMonth = cell.month() == month.month();
        QColor colour = inMonth ? QColor(Qt::black) : kGrey;
        if (!moved) {
            if (cell == today_) colour = kBlue;
        } else {
            if (cell == selected) colour = kBlue;
            if (cell == today_) colour = kRed;
        }
        bool pressed = cell == selected;
        styleDay(b, colour, pressed);
        b->setProperty("pressed", pressed);
        b->setToolTip(cell == today_ ? "Hoje" : (moved && pressed ? "Selecionada" : ""));
    }
    update();
}

void CalendarPopup::MOVECALENDAR(int direction) {
    velq::Date sel = selected_.empty() ? today_ : selected_;
    int y = sel.year(), m = sel.month() + (direction == 1 ? -1 : 1);
    // Wraps the year: January back gives month 0, turned into December of the year before.
    if (m < 1) { m = 12; --y; }
    if (m > 12) { m = 1; ++y; }
    // Keeps the day within the new month: from 31 January one step forward gives 28 February in an
    // ordinary year. That day becomes the selection, so a further step starts from 28 and not from
    // 31.
    velq::Date target(y, m, std::min(sel.day(), velq::Date::daysInMonth(y, m)));
    layout(target, target, true);
}

// Enter closes the popup just as Escape does, without a pick; a day is picked only by clicking its
// button.
void CalendarPopup::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

velq::Date CalendarPopup::dateAt(int i) const { return dates_.at(static_cast<size_t>(i)); }
QPushButton* CalendarPopup::dayButton(int i) const { return days_.at(static_cast<size_t>(i)); }

Value ZT_TGet::ShowCalendario() {
    QPoint corner = mapToGlobal(QPoint(0, 0));
    // Opens beside the field, one pixel above its top: a field 80 wide and 19 high puts the popup
    // 81 pixels right of its left edge.
    QPoint at(corner.x() + width() + height() - 18, corner.y() - 1);
    CalendarPopup popup(this, at);
    popup.exec();
    // picked_ is filled only by a click on a day; closed in another way, the popup yields today's
    // date.
    velq::Date d = popup.picked().empty() ? velq::Date::today() : popup.picked();
    // The bound value is written first, then the edit buffer is reset to the same date, so the two
    // agree before the text is drawn again.
    bSetter(Value(d));
    oGet.reset(Value(d));
    oGet.setEditing(focusedNow());
    setFocus();
    DispText();
    selectAll();
    return Value(d);
}

}  // namespace velq::ui
