#pragma once
// The month calendar that a date field's button opens.
#include <QDialog>
#include <string>
#include <vector>

#include "platform/date.h"

class QLabel;
class QPushButton;

namespace velq::ui {

// The month title: the month's name, a blank and the four-digit year.
std::string DDATETOSTRING(const velq::Date& d);

class CalendarPopup : public QDialog {
    Q_OBJECT
public:
    CalendarPopup(QWidget* parent, const QPoint& topLeft);
    void INI_ODLGDT(const QPoint& topLeft);
    void MOVECALENDAR(int direction);   // 1 previous month, 2 next month
    velq::Date picked() const { return picked_; }
    velq::Date shownMonth() const { return shown_; }
    velq::Date selected() const { return selected_; }
    velq::Date dateAt(int i) const;     // the 42 day buttons, Sunday first
    QPushButton* dayButton(int i) const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void layout(const velq::Date& month, const velq::Date& selected, bool moved);
    velq::Date today_, shown_, selected_, picked_;
    QLabel* title_ = nullptr;
    std::vector<QPushButton*> days_;
    std::vector<velq::Date> dates_;
};

}  // namespace velq::ui
