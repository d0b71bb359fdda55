#include "ui/notifier_qt.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "data/sistema.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace velq::ui {

namespace {
Lines toLines(const std::string& text) {
    Lines out;
    std::string cur;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}
}  // namespace

struct QtNotifier::Impl {
    QPointer<QWidget> panel;
    QPointer<QLabel> label;
};

QtNotifier::QtNotifier() : d_(std::make_unique<Impl>()) {}
QtNotifier::~QtNotifier() {
    if (d_->panel) delete d_->panel;
}

void QtNotifier::message(const std::string& text, const std::string& title) {
    ZTAVISO(toLines(text), {"Ok"}, title.empty() ? std::optional<std::string>() : std::optional<std::string>(title));
}

int QtNotifier::ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) {
    return ZTAVISO(toLines(text), buttons, title.empty() ? std::optional<std::string>() : std::optional<std::string>(title));
}

void QtNotifier::memo(const std::string& text, const std::string& title) {
    ensureLook();
    QDialog dlg(QApplication::activeModalWidget());
    dlg.setWindowTitle(QString::fromStdString(title.empty() ? (oSistema ? oSistema->EXENAME : "Velquin") : title));
    auto* lay = new QVBoxLayout(&dlg);
    auto* edit = new QPlainTextEdit(&dlg);
    edit->setReadOnly(true);
    edit->setFont(uiFont("Courier New", -12));
    edit->setPlainText(QString::fromStdString(text));
    lay->addWidget(edit);
    auto* close = new QPushButton("Fechar", &dlg);
    close->setIcon(namedIcon("close16"));
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
    lay->addWidget(close, 0, Qt::AlignRight);
    dlg.resize(640, 420);
    dlg.exec();
}

void QtNotifier::waitOpen(const std::string& text) {
    ensureLook();
    if (!d_->panel) {
        auto* p = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        p->setObjectName("waitPanel");
        p->setAttribute(Qt::WA_ShowWithoutActivating);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, oSistema ? winColor(oSistema->ZT_COR_PANEL) : QColor(165, 222, 165));
        pal.setColor(QPalette::WindowText, oSistema ? winColor(oSistema->ZT_COR_FONTE) : QColor(30, 30, 90));
        p->setPalette(pal);
        p->setAutoFillBackground(true);
        p->setStyleSheet("#waitPanel{border:1px solid #3c5a3c;}");
        auto* lay = new QVBoxLayout(p);
        auto* l = new QLabel(p);
        l->setFont(uiFont("Arial", -14, true));
        l->setAlignment(Qt::AlignCenter);
        lay->addWidget(l);
        p->resize(380, 70);
        d_->panel = p;
        d_->label = l;
    }
    d_->label->setText(QString::fromStdString(text));
    if (QScreen* s = QGuiApplication::primaryScreen()) d_->panel->move(s->availableGeometry().center() - QPoint(190, 35));
    d_->panel->show();
    d_->panel->raise();
    QApplication::processEvents();
}

void QtNotifier::waitClose() {
    if (d_->panel) d_->panel->hide();
}

QWidget* QtNotifier::waitPanel() const { return d_->panel; }

void installQtNotifier() {
    ensureLook();
    velq::installNotifier(std::make_shared<QtNotifier>());
}

}  // namespace velq::ui
