#pragma once
// ZT_TFGet: a read-only view of formatted text (GTF) with a caret, keyboard and mouse selection,
// search and copying. Each GTF font entry becomes a QFont ("Courier New" as Liberation Mono) whose
// characters are as wide as the entry says.
#include <QTextEdit>

#include <functional>
#include <string>

#include "print/gtf.h"

class ZT_TFGet : public QTextEdit {
public:
    explicit ZT_TFGet(QWidget* parent = nullptr);

    // False (after the alert) for text that is not GTF; the previous text stays.
    bool SetTextFormat(const std::string& gtf);
    std::string GetTextFormat() const;
    // The selected block to the clipboard as plain text, GTF and RTF; nothing without a selection.
    void Copy();
    void SelectAll() { selectAll(); }
    // From the caret (fromCurrent) or the start; a hit is selected and scrolled into view.
    bool Find(const std::string& text, bool fromCurrent = false);
    bool FindNext(const std::string& text) { return Find(text, true); }
    // The selected block takes the font and colour.
    void SetFormat(const velq::gtf::Font& font, long colour);
    // The selected block as a GTF document.
    velq::gtf::Doc GetBlock() const;
    // A double click: the owner's action instead of selecting a word, when set.
    std::function<void()> onDoubleClick;

    static QFont qtFont(const velq::gtf::Font& f);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void render();
    velq::gtf::Doc doc_;
};
