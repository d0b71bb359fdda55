#pragma once
// The payment conditions of the current company (arq046) with their instalment plans (arq046b):
// the list, the form with its editable instalment grid and automatic split, and the plan checks.
#include <string>
#include <vector>

// The register; in select mode the code chosen with Selecionar, else 6 blanks.
std::string FATARQ01(bool selectMode = false);

// One row of the instalment grid. The percentage is kept at full precision while it is edited
// and written with 8 decimals.
struct Instalment {
    std::string parcel;   // as typed ("001"); blank on a new row
    double days = 0;
    double percent = 0;
};

// A receivable's instalment number has two digits: no plan has more rows than this.
constexpr int kMaxInstalments = 99;
// An instalment's days are stored in four digits.
constexpr int kMaxInstalmentDays = 9999;

// The split of "Dividir" and "Nº Dias": n rows "001".."n", row i due after i × days; each share
// is 100 / n rounded to 8 decimals and the last one takes 100 minus the others, so the plan sums
// to exactly 100 once written. n is held to 1..99.
std::vector<Instalment> conditionSplit(int parts, int days);

// What a plan check found: an empty message when it passed; otherwise the 1-based row to make
// current (0: leave it) and the column to focus (1 parcel, 2 days, 3 percentage).
struct PlanProblem {
    std::string message;
    int row = 0;
    int column = 0;
    bool ok() const { return message.empty(); }
};

// The checks before a row is added (Insert key).
PlanProblem planAddCheck(const std::vector<Instalment>& rows);
// The row Insert appends when the checks pass: the rest of the 100 %.
Instalment planNextRow(const std::vector<Instalment>& rows);
// The end check of the grid and of a save: the sum (to 8 decimals) exactly 100, then every row
// with a parcel, a percentage above 0 and days that fit their column (a split of many parts
// far apart can exceed it).
PlanProblem planEndCheck(const std::vector<Instalment>& rows);
