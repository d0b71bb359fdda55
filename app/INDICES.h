#pragma once
// Index maintenance and table removal of the service build.
#include <functional>
#include <string>
#include <vector>

class QDialog;

// Rebuilds the named indexes of the tables the user picks; false when nothing was done.
bool OPEN();
// Removes the tables the user picks, after two confirmations; true once the removal ran.
bool ZTDROP();

// The table picker window over the database's tables (lower case), built but not run; the
// marked tables are read with pickerMarkedTables. Ok runs `work` on the marked tables with the
// buttons disabled, then closes the window accepted.
QDialog* tablePickerWindow(const std::vector<std::string>& tables,
                           const std::function<bool(const std::vector<std::string>&)>& work);
