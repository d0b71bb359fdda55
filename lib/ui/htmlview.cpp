/*
 * Displays an HTML file in its own window, prints it, or passes a web link to the desktop. The
 * ShowHtml constructor checks the name, creates the file if needed and sets lOk, without which
 * Execute does nothing. Write fills the file, and Execute then prints it directly or builds the
 * window and waits in a local event loop while the bar's buttons call the print, mail, PDF and
 * HTML methods. Both of these paths finish in END, which erases the file when lErase is set.
 * LocalBrowser renders the page and limits what it may load.
 */
#include "ui/htmlview.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/sistema.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "print/htmltext.h"
#include "platform/txtfile.h"
#include "print/rpthtml.h"
#include "ui/reportwin.h"

namespace fs = std::filesystem;

namespace velq::ui {

LocalBrowser::LocalBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With both settings off the browser does not navigate by itself, but anchorClicked is still
    // emitted, so the handler below alone decides what a click does.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Links of a page leave the program only for the desktop's browser, and only web addresses.
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) QDesktopServices::openUrl(url);
    });
}

QVariant LocalBrowser::loadResource(int type, const QUrl& name) {
    if (!name.isLocalFile() && !name.isRelative()) return {};   // nothing remote
    // The scheme is tested again after resolving, because a relative name takes over the scheme of
    // the page it belongs to.
    QUrl url = name.isRelative() ? source().resolved(name) : name;
    if (!url.isLocalFile()) return {};
    QFile f(url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    // Only pages go through the charset decoder; images and style sheets must stay raw bytes.
    if (type == QTextDocument::HtmlResource) return ztDecodeHtml(bytes.toStdString());
    return bytes;
}

bool LocalBrowser::loadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    // Relative names in the page are resolved against this address, so "logo.png" in /r/a.html is
    // looked for as /r/logo.png. It is set before setHtml so that it is in place when the page
    // asks for them.
    document()->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(file)));
    setHtml(ztDecodeHtml(ss.str()));
    return true;
}

void printDocument(QTextDocument* doc, QPrinter& printer, int copies) {
    // Zero or negative copies still print once.
    for (int i = 0; i < std::max(1, copies); ++i) doc->print(&printer);
}

std::vector<QPointer<QWidget>>& reportWindows() {
    static std::vector<QPointer<QWidget>> list;
    // Entries of destroyed windows are cleared on every call, so do not call this, or
    // addReportWindow, while iterating over the list. A window that is only hidden stays in it.
    std::erase_if(list, [](const QPointer<QWidget>& p) { return p.isNull(); });
    return list;
}

void addReportWindow(QWidget* w) { reportWindows().emplace_back(w); }

}  // namespace velq::ui

using velq::ui::LocalBrowser;

namespace {

// A name without a folder: no separator, not "." or "..", no NUL.
bool plainFileName(const std::string& name) {
    // The explicit length 3 makes the NUL part of the searched set; a plain literal would end
    // before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// True when a path has a ".." part.
bool climbs(const std::string& path) {
    // Whole path parts are compared: "a/../b" is refused but "a..b" passes. A NUL is refused too,
    // since system calls would stop reading the name there.
    for (const auto& part : fs::path(path))
        if (part == "..") return true;
    return path.find('\0') != std::string::npos;
}

}  // namespace

ShowHtml::ShowHtml(const std::string& name, bool lHtmlFolder, bool create, bool link, bool directPrint)
    : lCreate(create), lLink(link), lDirectPrint(directPrint) {
    // A link is stored without any file checks, and cFile and ownFile_ stay empty, so END has
    // nothing to erase.
    if (lLink) {
        cLink = name;
        lOk = true;
        return;
    }
    if (velq::utf8::trim(name).empty()) {
        velq::notifier().message("É necessário informar nome do arquivo ! ");
        lOk = false;
        return;
    }
    // In the viewer's own folder only a plain file name is taken, and a path given whole never
    // climbs out of where it points: the file is erased when the viewer ends.
    if (lHtmlFolder ? !plainFileName(name) : climbs(name)) {
        velq::notifier().message("Nome de arquivo inválido: " + name);
        lOk = false;
        return;
    }
    // Without oSistema the bare name is used, which is relative to the working directory.
    cFile = lHtmlFolder && oSistema ? (fs::path(oSistema->cFolder_) / "html" / name).string() : name;
    // Reports the system error number, such as 2 for ENOENT on Linux. lOk keeps its initial false
    // on these paths, so the object stays inert.
    auto failed = [](int code) { velq::notifier().message("Ocorreu um erro ao criar o arquivo. Código:" + std::to_string(code)); };
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts as existing, even a dangling one,
    // and is not taken for its target.
    if (::lstat(cFile.c_str(), &st) != 0) {
        if (!lCreate) {
            failed(ENOENT);
            return;
        }
        // made new by the viewer: a name that appeared meanwhile, a link among them, is not opened
        std::error_code ec;
        // The error in ec is not examined here: if the folder is still missing, creating the file
        // fails next and that code is reported.
        velq::makeFolders(fs::path(cFile).parent_path(), ec);
        if (const int err = velq::createNewFile(cFile); err != 0) {
            failed(err);
            return;
        }
    } else if (lHtmlFolder && !S_ISREG(st.st_mode)) {
        // a link (or anything but a file) in the viewer's own folder is neither followed nor erased
        failed(S_ISLNK(st.st_mode) ? ELOOP : EISDIR);
        return;
    }
    lOk = true;
    // Kept apart from cFile, which is public and may be changed later; END erases only the path
    // accepted here.
    ownFile_ = cFile;
}

ShowHtml::~ShowHtml() {
    // The window may already have gone with its parent; the QPointer is null then, which prevents
    // a second delete.
    if (oWnd) delete oWnd.data();
}

bool ShowHtml::Write(const std::string& text) {
    // a new file renamed over the name: nothing is written through a link, and a link found at the
    // name is left as it is
    struct stat st {};
    const bool link = ::lstat(cFile.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // For a link the writer below is never called, so the cause has to be filled in beforehand for
    // the message.
    std::string cause = link ? velq::fileFailureCause(ELOOP) : std::string();
    if (cFile.empty() || link || !velq::writeFileAtomic(cFile, text, false, -1, &cause)) {
        velq::notifier().message(velq::fileFailureMessage(cFile, cause));
        return false;
    }
    return true;
}

void ShowHtml::SetSize(double top, double left, double bottom, double right) {
    aCoords = {top, left, bottom, right};
    // Execute would otherwise open the window maximized and the size would not show.
    lMaximize = false;
}

bool ShowHtml::END() {
    // Only the first call acts, so Execute and the owner may both call it. lErase must have its
    // final value by then; a failed removal is ignored.
    if (ended_) return true;
    ended_ = true;
    std::error_code ec;
    if (lErase && !ownFile_.empty()) fs::remove(ownFile_, ec);   // the file it was opened on, nothing else
    return true;
}

QMainWindow* ShowHtml::buildWindow() {
    // The window is built once, so changes to the title, size or bar settings have no effect after
    // the first call.
    if (oWnd) return oWnd;
    // owned by the window it is opened from, and in front of it
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    auto* w = new QMainWindow(owner, Qt::Window);
    oWnd = w;
    // Closing only hides the window, so oWnd and browser_ stay usable by a button handler that is
    // still running; the destructor deletes it.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::string title = !cTitle.empty() ? cTitle : lLink ? std::string("Visualizar Link") : cFile;
    w->setWindowTitle(QString::fromStdString(title));
    // The coordinates are text cells of 8 by 16 pixels in the order top, left, bottom, right: the
    // default 0, 0, 40, 120 gives a window 960 wide and 640 high.
    w->resize(static_cast<int>((aCoords[3] - aCoords[1]) * 8), static_cast<int>((aCoords[2] - aCoords[0]) * 16));
    browser_ = new LocalBrowser(w);
    w->setCentralWidget(browser_);
    if (!lLink) browser_->loadFile(cFile);
    if (lBuildBar && !lDirectPrint) {
        auto* bar = velq::ui::reportBar(w);
        velq::ui::reportButton(bar, "printwin", "Imprimir", "Imprimir", [this] { PrintWin(); });
        bar->addSeparator();
        velq::ui::reportButton(bar, "config", "Configurar página", "Configurar página", [this] {
            QPrinter p;
            QPageSetupDialog(&p, oWnd).exec();
        });
        // Mailing sends the file itself, which link mode does not have.
        if (!lLink) velq::ui::reportButton(bar, "email", "Enviar por e-mail", "Enviar por e-mail", [this] { SendMail(); });
        velq::ui::reportButton(bar, "html", "Gravar em formato html", "Gravar em formato html", [this] { Html(); });
        velq::ui::reportButton(bar, "pdf", "Gerar arquivo Pdf", "Gerar arquivo formato Pdf", [this] { BuildPdf(); });
        bar->addSeparator();
        velq::ui::reportButton(bar, "sair", "Fechar a janela", "Fechar a janela", [this] {
            if (oWnd) oWnd->close();
        });
    }
    w->statusBar()->showMessage(QStringLiteral("Visualização do Relatório"));
    return w;
}

void ShowHtml::Execute(int copies) {
    if (!lOk) return;
    if (lLink) {
        // A web site needs a browser: the desktop's one shows it.
        if (!cLink.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(cLink)));
        return;
    }
    if (lDirectPrint) {
        velq::notifier().waitOpen("Aguarde, imprimindo...");
        // This browser is never shown; it only loads the page into a document that can be printed.
        LocalBrowser b;
        b.loadFile(cFile);
        QPrinter printer;
        velq::ui::printDocument(b.document(), printer, copies);
        velq::notifier().waitClose();
        // Direct printing erases the file whatever the owner had set, so this must come before
        // END.
        lErase = true;
        END();
        return;
    }
    QMainWindow* w = buildWindow();
    velq::ui::addReportWindow(w);
    QEventLoop loop;
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Closing does not destroy the window, so destroyed alone would not end the loop. The filter's
    // callback covers the close, and the signal covers a window deleted along with its owner.
    w->installEventFilter(new velq::ui::CloseSignal(w, [&loop] { loop.quit(); }));
    // the window it came from waits for it
    w->setWindowModality(Qt::ApplicationModal);
    if (lMaximize) w->showMaximized();
    else w->show();
    w->raise();
    w->activateWindow();
    if (browser_) browser_->setFocus();
    loop.exec();
    // Runs only after the loop, so the file is still there for every button used while the window
    // was open.
    END();
}

void ShowHtml::PrintWin() {
    if (!browser_) return;
    QPrinter printer;
    // Links and windows that close after printing go straight to the print dialog; the others get
    // a preview.
    if (lLink || lCloseAfterPrint) {
        QPrintDialog d(&printer, oWnd);
        if (d.exec() == QDialog::Accepted) browser_->document()->print(&printer);
        if (lCloseAfterPrint && oWnd) oWnd->close();
        return;
    }
    QPrintPreviewDialog d(&printer, oWnd);
    // The preview asks for its pages whenever it needs them, for instance after a change of paper,
    // and each time the document is printed again onto the printer it passes.
    QObject::connect(&d, &QPrintPreviewDialog::paintRequested, [this](QPrinter* p) { browser_->document()->print(p); });
    d.exec();
    // The window can disappear while the preview runs its own event loop, so the pointer is tested
    // again.
    if (oWnd) {
        oWnd->raise();
        oWnd->activateWindow();
    }
}

void ShowHtml::SendMail() {
    if (cFile.empty()) return;
    velq::report::ztMailFile(cFile, fs::path(cFile).filename().string(), "Arquivo Anexo " + cFile + ".", "");
    if (lCloseAfterPrint && oWnd) oWnd->close();
}

bool ShowHtml::BuildPdf() {
    if (lLink || cFile.empty()) {
        velq::notifier().message("Não é possível gerar arquivo pdf desta visualização ! ");
        return false;
    }
    std::string name;
    for (;;) {
        name = velq::fileChooser().choose("Arquivos pdf|*.Pdf", "Salvar Relatório em Arquivo Pdf",
                                          fs::path(cFile).stem().string(), true);
        if (name.empty()) return false;
        // The ending is added before the existence test, so the question names the file really
        // written. "a.PDF" stays, "a" becomes "a.Pdf" and "a.txt" becomes "a.txt.Pdf".
        if (velq::utf8::lower(fs::path(name).extension().string()) != ".pdf") name += ".Pdf";
        std::error_code ec;
        if (!fs::exists(name, ec) ||
            velq::notifier().ask("Arquivo " + name + " já existe! Sobregravar? ", {"Sim", "Não"}) == 1)
            break;
    }
    velq::notifier().waitOpen("Aguarde, gerando arquivo " + name + "...");
    // The PDF is made from the file on disk, not from the document in the browser.
    bool ok = velq::report::ztHtmlToPdf(cFile, name);
    velq::notifier().waitClose();
    if (!ok) {
        velq::notifier().message("Não foi possível gravar o arquivo " + name + ".");
        return false;
    }
    velq::notifier().message("Arquivo " + name + " gerado ! ");
    if (lCloseAfterPrint && oWnd) oWnd->close();
    return true;
}

std::string ShowHtml::Html() {
    std::string name = velq::report::ztAskSaveFile("Html|*.html", "Salvar em formato Html",
                                                   fs::path(cFile).filename().string(), ".Html");
    if (name.empty()) return {};
    std::string cause;
    std::ifstream in(cFile, std::ios::binary);
    std::ostringstream copy;
    // The bytes are copied unchanged, so the declared charset still fits. An empty file sets the
    // fail state on copy only, not on in, and is saved as an empty file.
    copy << in.rdbuf();
    if (!in || !velq::writeFile(name, copy.str(), {}, &cause)) {
        velq::notifier().message(velq::fileFailureMessage(name, cause));
        return {};
    }
    velq::notifier().message("Arquivo " + name + " gravado com sucesso! ");
    if (lCloseAfterPrint && oWnd) oWnd->close();
    return name;
}
