#pragma once
// The system's file-open dialog. The filter is written as the program always did:
// "Imagens Bmp|*.bmp|Imagens Jpg|*.Jpg" (caption, pattern, caption, pattern ...); every pattern
// matches its names in any letter case ("*.Jpg" finds "logo.jpg" and "LOGO.JPG").
#include <functional>
#include <string>

// The chosen file, or an empty text when the dialog was cancelled.
std::string CGETFILE(const std::string& filter, const std::string& title, const std::string& folder = {});

namespace velq::ui {
// The Qt name filters of such a filter text: "Imagens Jpg (*.[jJ][pP][gG])" ...
std::vector<std::string> fileDialogFilters(const std::string& filter);
// Tests answer the dialog through this hook (filters, title): while set, no dialog is shown.
using FileDialogHook = std::function<std::string(const std::vector<std::string>& filters, const std::string& title)>;
void setFileDialogHook(FileDialogHook hook);
// The words of the file dialogs' type column that Qt's own Portuguese leaves in English ("Folder",
// "Drive", "Shortcut"); installed with Qt's translation.
void installFileDialogWords();
// The program's save and open dialog for every "Salvar ..." and "Selecionar Arquivo" question
// (velq::fileChooser()): a file dialog over the active window, the proposed name filled in.
void installQtFileChooser();
}  // namespace velq::ui
