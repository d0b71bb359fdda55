#pragma once
// Index maintenance and table removal of the service build.
#include <string>
#include <vector>

// Rebuilds the named indexes of the tables the user picks; false when nothing was done.
bool OPEN();
// Removes the tables the user picks, after two confirmations; true once the removal ran.
bool ZTDROP();
