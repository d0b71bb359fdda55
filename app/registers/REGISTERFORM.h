// Pieces a register's record form shares with the others.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/registers/REGISTERLIST.h"
#include "data/records.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/place.h"

// Gravar and Fechar of a record form whose SALVAR(Form&) writes the record: a save closes the
// window and sets the form's `saved`. FIELDS(Form&) loads the form from its handle: a save refused
// because another workstation changed the row can load it again. Returns Gravar.
template <class Form>
Button registerFormButtons(const Window& w, double y, double x, const std::shared_ptr<Form>& form) {
    std::weak_ptr<Form> fw = form;
    return REGISTERFORMBUTTONS(
        w, y, x,
        [fw] {
            auto f = fw.lock();
            if (!f) return false;
            if (!f->handle.bLoad)
                DBFFIELD(f->handle, [fw] {
                    if (auto f = fw.lock()) {
                        FIELDS(*f);
                        REGISTERSHOWFORM(f->w);
                    }
                });
            return SALVAR(*f);
        },
        [fw] {
            if (auto f = fw.lock()) f->saved = true;
        });
}

// How a plain field of a record form loads from its row: a text padded to its width (a stored
// text longer than that is loaded whole, never cut), a text as stored but trimmed (a field whose
// picture lays it out), a number (its value on a new row given).
enum class FormFieldKind { Text, Trimmed, Number };

// One plain entry field of a record form, described once: the column it shows and writes, its
// label (caption at y, labelX) and its entry field (at y, x, with its picture and message, on a
// folder page), and how it loads. The entry field takes as much as the column, unless width says
// otherwise (a number's shown width, or a text that takes less than its column holds); a field
// shown narrower than the text it takes scrolls over it (@S in its picture). A
// field without a caption is made by a shared piece of the layout (the address rows): the table
// only loads and queues it.
template <class Form>
struct FormField {
    Get Form::*get;
    const char* column;
    double y, labelX;
    const char* caption;
    double x;
    const char* picture;
    const char* message;
    int page = 0;
    FormFieldKind kind = FormFieldKind::Text;
    double width = 0;
    double blank = 0;   // a number's value on a new row
};

// A field outside the plain ones that a refused save's problem names by its column: a field the
// form loads and writes with code of its own, or, for a column whose own field takes no typing, the
// field the keyboard goes to instead (the state: the city). A field inside a part of the form (the
// city's code) is reached by its function.
template <class Form>
struct FormFocus {
    const char* column;
    Get Form::*get = nullptr;
    Get (*reach)(const Form&) = nullptr;
};

// The plain fields of a form over one table, in the order the layout creates them; caption places
// their labels (velq::ui::place::label or wideLabel). focus: the form's other fields its
// refused saves' problems name (looked at before the plain fields).
template <class Form>
struct FormFields {
    const char* table;
    std::vector<FormField<Form>> fields;
    Say (*caption)(const Window&, double, double, const std::string&, int) = velq::ui::place::label;
    std::vector<FormFocus<Form>> focus = {};

    // The width of a field's entry: the text it takes and loads.
    size_t width(const FormField<Form>& f) const {
        if (f.width > 0) return static_cast<size_t>(f.width);
        const ZtColumnDef* c = ztColumn(table, f.column);
        return c ? static_cast<size_t>(c->length) : 0;
    }
};

// Creates label and entry field of the fields from first to last (both included; by default all
// of them), in the table's order.
template <class Form>
void placeFields(const Window& w, Form& form, const FormFields<Form>& t, Get Form::*first = nullptr,
                 Get Form::*last = nullptr) {
    bool on = first == nullptr;
    for (const FormField<Form>& f : t.fields) {
        if (f.get == first) on = true;
        if (!on) continue;
        if (f.caption != nullptr) {
            t.caption(w, f.y, f.labelX, f.caption, f.page);
            form.*f.get = velq::ui::place::get(w, f.y, f.x, static_cast<double>(t.width(f)), f.picture, f.message, f.page);
        }
        if (f.get == last) return;
    }
}

// Loads the fields from the row (null: a new row).
template <class Form>
void loadFields(Form& form, const FormFields<Form>& t, ZtSqlData* row) {
    for (const FormField<Form>& f : t.fields) {
        const Get& g = form.*f.get;
        switch (f.kind) {
            case FormFieldKind::Text: {
                const std::string stored = row ? row->Fld(f.column).toString() : std::string();
                const size_t n = std::max(t.width(f), velq::utf8::length(stored));
                GETTEXT(g, velq::Value(velq::utf8::padRight(stored, n)));
                break;
            }
            case FormFieldKind::Trimmed:
                GETTEXT(g, velq::Value(row ? velq::utf8::trim(row->Fld(f.column).toString()) : std::string()));
                break;
            case FormFieldKind::Number: GETTEXT(g, velq::Value(row ? row->Fld(f.column).number() : f.blank)); break;
        }
    }
}

// Queues the fields' values, as typed, for the handle's next write.
template <class Form>
void queueFields(DbfRecord& handle, const Form& form, const FormFields<Form>& t) {
    for (const FormField<Form>& f : t.fields) ZTSETFIELD(handle, f.column, GETTEXT(form.*f.get));
}

// The field of the form a problem's column names (none: an empty Get).
template <class Form>
Get problemField(const Form& form, const FormFields<Form>& t, const std::string& column) {
    for (const FormFocus<Form>& f : t.focus)
        if (column == f.column) return f.reach ? f.reach(form) : form.*f.get;
    for (const FormField<Form>& f : t.fields)
        if (column == f.column) return form.*f.get;
    return {};
}

// After the collected problems of a form were shown: the keyboard goes to the field of the first
// problem's column, its folder page brought to the front.
template <class Form>
void FOCUSPROBLEMFIELD(const std::vector<RegisterProblem>& problems, const Form& form, const FormFields<Form>& t) {
    if (problems.empty()) return;
    if (const Get g = problemField(form, t, problems.front().column)) SGETFOCUSSHOWN(g);
}

// A save's checks that collect every problem: true when there was none; else they are shown
// together (REGISTERVERIFY) and the keyboard goes to the first one's field (FOCUSPROBLEMFIELD).
template <class Form>
bool REGISTERVERIFY(const std::vector<RegisterProblem>& problems, const Form& form, const FormFields<Form>& t) {
    if (REGISTERVERIFY(problems)) return true;
    FOCUSPROBLEMFIELD(problems, form, t);
    return false;
}

// A check that stops at the first problem (or a field refused as it is left): its message alone,
// the keyboard on its field; false, so a check reads
// `if (bad) return REGISTERREFUSE({"...", "column"}, form, fields);`.
template <class Form>
bool REGISTERREFUSE(const RegisterProblem& problem, const Form& form, const FormFields<Form>& t) {
    velq::notifier().message(problem.message);
    if (const Get g = problemField(form, t, problem.column)) SGETFOCUS(g);
    return false;
}
