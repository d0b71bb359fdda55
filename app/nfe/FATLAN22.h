#pragma once
// The tax authority's service status: the request, its answer read and the window
// "Consulta Status do Web Server".
#include <string>
#include <vector>

namespace fatlan22 {
// The lines of the window, {caption, value}, from the answer's map; the service is in operation
// only for 107.
struct StatusLine {
    std::string caption, value;
};
// Asks the status; false after the message when no answer could be read. The lines are then filled.
bool QUERYSTATUS(std::vector<StatusLine>& lines);
}  // namespace fatlan22

void FATLAN22();
