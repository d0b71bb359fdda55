// Pieces a register's record form shares with the others.
#pragma once

#include <memory>

#include "app/registers/REGISTERLIST.h"

// Gravar and Fechar of a record form whose SALVAR(Form&) writes the record: a save closes the
// window and sets the form's `saved`. Returns Gravar.
template <class Form>
Button registerFormButtons(const Window& w, double y, double x, const std::shared_ptr<Form>& form) {
    std::weak_ptr<Form> fw = form;
    return REGISTERFORMBUTTONS(
        w, y, x,
        [fw] {
            auto f = fw.lock();
            return f && SALVAR(*f);
        },
        [fw] {
            if (auto f = fw.lock()) f->saved = true;
        });
}
