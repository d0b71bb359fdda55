#include "app/receivables/RECWINDOW.h"

#include <string>

#include "ui/place.h"

using velq::Value;
namespace place = velq::ui::place;

namespace {

// Where the labels of the search frames begin, in pixels: inside the frame, clear of its border.
constexpr double kFrameLabelLeft = 14;

}  // namespace

void layoutPeriod(const Window& w, const velq::Date& today, Get& from, Get& to) {
    place::wideLabel(w, 28, kFrameLabelLeft, "Data Inicial:");
    from = place::get(w, 28, 130, 10, "@K 99/99/9999", "Informe a data inicial do período desejado para a busca.");
    GETTEXT(from, Value(today - 30));
    place::wideLabel(w, 28, 250, "Data Final:");
    to = place::get(w, 28, 350, 10, "@K 99/99/9999", "Informe a data final do período desejado para a busca.");
    GETTEXT(to, Value(today + 90));
}

void layoutValueRange(const Window& w, Get& valueFrom, Get& valueTo) {
    // the labels apart, so that neither lies under the value fields
    place::wideLabel(w, 56, kFrameLabelLeft, "Procurar por Valor:");
    place::wideLabel(w, 56, 312, "Até:");
    valueFrom = place::get(w, 56, 190, 12, "@E 9,999,999.99", "Digite o valor INICIAL a procurar.");
    GETTEXT(valueFrom, Value(0.0));
    valueTo = place::get(w, 56, 370, 12, "@E 9,999,999.99", "Digite o valor FINAL a procurar.");
    GETTEXT(valueTo, Value(0.0));
}

Get layoutExpression(const Window& w) {
    place::wideLabel(w, 84, kFrameLabelLeft, "Expressão a Procurar:");
    Get expression = place::get(w, 84, 190, 40, "@K!", "Digite a expressão a procurar.");
    GETTEXT(expression, Value(std::string(40, ' ')));
    return expression;
}
