#pragma once
// More text, date and conversion functions for screens and reports: header centring, a
// first-character test, trailing-zero removal, the English written-out date, month abbreviations
// and checks, time texts, working weeks, two fixed notices and a second log-file writer.
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/value.h"

// A report header line: the centring word ("program/center_word") and two blanks, then the text
// between equal blank pads for width kind 0, 1, 2 or 3 (40, 80, 130, 180 columns; others as 1).
std::string ZTCENTER(const std::string& text, int kind = 1);
// The text between left and right blanks for width kind 0 to 3 (39, 78, 127, 180; others as 1).
std::string SCENTER(const std::string& text, int kind = 1);
// True when the first character is a blank, a digit or an ASCII letter; true for an empty text.
bool ZTVALIDACHAR(const std::string& text);
// A number written with its decimals (a text with the decimals it was written with), then the
// zeros after the decimal point removed: 2.50 gives "2.5", 3.00 gives "3.", 100 stays "100".
std::string ZTRETIRAZEROADIREITA(const velq::Value& value, int decimals = 2);

// English written-out date: format 1 "yyyy Month dd", 2 the month name; other formats nothing.
// The empty date gives 4 blanks.
std::optional<std::string> ZTEXTDATAENG(const velq::Date& date, int format = 1);
// "mmyy" -> "Mai/24"; a month outside 1-12 gives 3 blanks before the "/"; a value that is not text
// gives 6 blanks.
std::string MESEXT(const velq::Value& monthYear);
// "mm/yyyy": false, after "  Mês informado inválido ! " for each of its two checks that fails.
bool VALMES(const std::string& monthYear);
// "hhmmss" (h hour digits) -> "hh:mm:ss", each piece zero-padded to its own length.
std::string CONVERTTOTIME(const std::string& time = "000000", int hourDigits = 2);

struct WorkWeek {
    velq::Date start;
    velq::Date end;
    std::string label;   // "De 08 a 12"
};
// The working weeks from start up to (not including) end; the last may end after it.
std::vector<WorkWeek> ZTARRAYWEEKS(const velq::Date& start, const velq::Date& end);
// The working weeks of the month "mm/yyyy", from its first to its last day.
std::vector<WorkWeek> ZTARRAYWEEKSFROMMES(const std::string& monthYear);

// The halt notice and the software-law notice, each in a message box; neither ends anything.
void BREAKSYS();
void LEISOFT();
const std::vector<std::string>& breakSysLines();
const std::vector<std::string>& leiSoftLines();

// Appends one line to the file in the line format of erro_sql.log: with the stamp,
// "dd/mm/yyyy hh:mm:ss: ", then each value as text and a TAB up to the first nil value, CR LF;
// leading white space removed. A file that cannot be written gets nothing, silently.
void ZT_LOGFILE(const std::string& file, const std::vector<velq::Value>& values, bool timeStamp = true);

// The source file (name and extension, no folder) of the routine level + 1 steps up the call stack
// from ZTPROCFILE itself: level 0 names the module of the routine that called it, level 1 that of
// its caller. Read from the program's debugging information (routines expanded inline count as
// steps of their own); an empty text where that has no file for the step or the stack is shorter.
std::string ZTPROCFILE(int level = 0);
// No registry on this system: does nothing.
void ZT_WRITETOREGWIN(const std::string& keyPath, const std::string& value);
// Kept for the screens that call them: they do nothing.
void VERIFYDATABASE();
void ZTGETDATALEITORACHEQUE();
