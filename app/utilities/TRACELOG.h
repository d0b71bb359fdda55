#pragma once
// The viewer of the trace log of database changes (no menu entry: the trace log is switched on per
// installation, and whoever switches it on opens the viewer from the developer's tools).
#include <string>

#include "platform/date.h"

void ZTOPENTRACELOG();

// The viewer's condition: the period, then the user unless "Todos", the event (1 insert, 2 update,
// 3 delete, 4 login or logout, 5 any) and the expression searched in the statement; every value
// escaped.
std::string traceLogCondition(const velq::Date& from, const velq::Date& to, const std::string& user, int event,
                              const std::string& expression);
