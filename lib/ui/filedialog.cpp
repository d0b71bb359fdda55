/*
 * Converts caption and pattern filter text into Qt name filters and asks the user for a file.
 * CGETFILE hands the converted filters to the hook when one is set and otherwise opens the dialog
 * through askFile. QtFileChooser, once installed, serves velq::FileChooser requests through the
 * same askFile, without consulting the hook. A small translator supplies Portuguese type names for
 * the dialogs.
 */
#include "ui/filedialog.h"

#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QTranslator>

#include "platform/text_helpers.h"
#include "platform/txtfile.h"

namespace velq::ui {

namespace {

// Built on first use, so it can be set at any point of start-up. An empty function counts as no
// hook, and setting one brings the dialog back.
FileDialogHook& hook() {
    static FileDialogHook h;
    return h;
}

// "*.Jpg" -> "*.[jJ][pP][gG]"
std::string anyCase(const std::string& pattern) {
    std::string out;
    // The unsigned type matters: std::isalpha is undefined for negative values, which bytes of
    // UTF-8 text can be where char is signed.
    for (unsigned char c : pattern) {
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// Semicolons separate patterns inside one entry, while Qt wants spaces: "Fotos|*.bmp;*.Jpg"
// becomes "Fotos (*.[bB][mM][pP] *.[jJ][pP][gG])".
std::vector<std::string> fileDialogFilters(const std::string& filter) {
    const std::vector<std::string> parts = velq::utf8::split(filter, '|');
    std::vector<std::string> out;
    // Takes caption and pattern in pairs; a last caption without a pattern is dropped, and an
    // empty filter gives an empty list.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        size_t s = 0;
        const std::string& p = parts[i + 1];
        for (;;) {
            size_t semi = p.find(';', s);
            std::string one = p.substr(s, semi == std::string::npos ? std::string::npos : semi - s);
            // Empty pieces, as in "*.a;;*.b" or after a closing semicolon, add nothing, not even a
            // space.
            if (!one.empty()) patterns += (patterns.empty() ? "" : " ") + anyCase(one);
            if (semi == std::string::npos) break;
            s = semi + 1;
        }
        out.push_back(parts[i] + " (" + patterns + ")");
    }
    return out;
}

void setFileDialogHook(FileDialogHook h) { hook() = std::move(h); }

namespace {
// The type names the file dialogs show for a folder, a drive and a link.
class FileDialogWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char*, int) const override {
        // A null string tells Qt to go on to the other translators, so texts outside this context
        // keep their usual translation.
        if (!context || !source || qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static const std::pair<const char*, const char*> words[] = {
            {"Folder", "Pasta"}, {"File Folder", "Pasta de arquivos"}, {"Drive", "Unidade"},
            {"Shortcut", "Atalho"},  {"Alias", "Atalho"},             {"Unknown", "Desconhecido"},
        };
        for (const auto& [english, portuguese] : words)
            if (qstrcmp(source, english) == 0) return QString::fromUtf8(portuguese);
        return {};
    }
    // The words are in the code and no translation file is loaded, so the base class would report
    // empty, and installTranslator does not announce an empty translator to the application.
    bool isEmpty() const override { return false; }
};
}  // namespace

void installFileDialogWords() {
    static QTranslator* words = nullptr;
    // Installs once. A call before the application object exists leaves words null, so a later
    // call can still do it; the application then owns the translator.
    if (words || !qApp) return;
    words = new FileDialogWords(qApp);
    QCoreApplication::installTranslator(words);
}

namespace {
// The file dialog over the active window: the file chosen, or an empty text when it was cancelled.
std::string askFile(const std::vector<std::string>& filters, const std::string& title, const std::string& folder,
                    const std::string& proposed, bool save) {
    QStringList list;
    for (const auto& f : filters) list << QString::fromStdString(f);
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(title), QString::fromStdString(folder));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, while opening insists on an existing
    // file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!list.isEmpty()) dialog.setNameFilters(list);
    if (!proposed.empty()) dialog.selectFile(QString::fromStdString(proposed));
    // The selection is checked as well as the answer, because first() on an empty list is not
    // allowed.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

class QtFileChooser : public velq::FileChooser {
public:
    std::string choose(const std::string& filter, const std::string& title, const std::string& proposed,
                       bool save) override {
        // No folder is passed, so the dialog starts in Qt's default place unless the proposed name
        // carries a path.
        return askFile(fileDialogFilters(filter), title, {}, proposed, save);
    }
};
}  // namespace

void installQtFileChooser() { velq::installFileChooser(std::make_shared<QtFileChooser>()); }

}  // namespace velq::ui

std::string CGETFILE(const std::string& filter, const std::string& title, const std::string& folder) {
    const auto filters = velq::ui::fileDialogFilters(filter);
    // The hook receives the converted filters and the title, but not the folder.
    if (velq::ui::hook()) return velq::ui::hook()(filters, title);
    return velq::ui::askFile(filters, title, folder, {}, false);
}
