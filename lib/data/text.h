#pragma once
// Text, date, number and document-number functions. Texts are UTF-8; lengths and cuts count
// characters, and the accent cleaners work on code points.
#include <functional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/value.h"

// ---- SQL text ----

// The text made safe inside an SQL literal in apostrophes, for the connection's dialect; a value
// that is not text is returned unchanged.
velq::Value ZTSTRTOSQL(const velq::Value& value);
std::string ZTSTRTOSQL(const std::string& text);
inline std::string ZTSTRTOSQL(const char* text) { return ZTSTRTOSQL(std::string(text ? text : "")); }
namespace velq::sql {
// The text as an SQL string literal: in apostrophes, escaped with ZTSTRTOSQL.
inline std::string q(const std::string& text) { return "'" + ZTSTRTOSQL(text) + "'"; }
}  // namespace velq::sql
// The reverse of ZTSTRTOSQL.
std::string ZTSQLTOSTR(const std::string& text);
// Every apostrophe, backquote and acute accent replaced by a blank.
std::string ZTCLEARSTRTOSQL(const std::string& text);

// ---- accents and character cleaning ----

// Accented letters replaced, "&" removed, "ª" to "a", "º" to "o", CR LF pairs and TABs removed.
std::string RETIRAACENTO(const std::string& text);
// As RETIRAACENTO, and also the apostrophe removed and / ; , | \ ~ ^ : ? { } [ ] ! @ # $ % * ( ) < >
// replaced by blanks.
std::string ZTCONVERTEACENTOS(const std::string& text);
// True when ZTCONVERTEACENTOS would change the text.
bool ZTSTRINGCONTEMACENTOS(const std::string& text);
// The cleaning applied to every text value of an NF-e document: accented vowels lose their accent,
// "ç" becomes "c", then "AAO" becomes "CAO" and "§", "¦", "º", "ª" become ".".
std::string PRSANSITOOEM(const std::string& text);
// HTML named entities for the accented letters (and, with the flag, for & < > and the no-break space).
std::string ACENTOHTML(const std::string& text, bool escape = true);
// The text with every occurrence of each listed text removed, in list order.
std::string CLEARCHAR(const std::string& text, const std::vector<std::string>& pieces);
// CLEARCHAR with . - = + / , ( ) ;  (a missing value stays missing)
std::string ZTLIMPASTR(const std::string& text);
velq::Value ZTLIMPASTR(const velq::Value& value);
inline std::string ZTLIMPASTR(const char* text) { return ZTLIMPASTR(std::string(text ? text : "")); }
// The text without the characters a file name cannot hold.
std::string STRTOFILENAME(const std::string& text);
// False when the text holds "^" or "&".
bool VALIDXMLCHARS(const std::string& text);
// The first letter in upper case; with the flag every word's first letter, words joined by one blank.
std::string ZTUPPERCHAR(const std::string& text, bool everyWord = false);
// "." "/" "-" removed and the number zero-padded to 11 (CPF) or 14 (CNPJ) digits.
std::string R_CPFLIENAR(const std::string& text);
std::string R_CNPJLIENAR(const std::string& text);

// ---- strings and lists ----

// The trimmed pieces between separators; a trailing empty piece is dropped.
std::vector<std::string> LISTASARRAY(const std::string& text, const std::string& separator = ",");
// Occurrences of the piece, overlapping ones included.
long ZTCOUNTSTR(const std::string& text, const std::string& piece = {});
long ZTCOUNTWORD(const std::string& piece, const std::string& text);
// The text word-wrapped to the width, lines joined by CR LF; a short result is padded to the width.
std::string ZTBREAKBIGSTRING(const std::string& text, size_t width = 40);
// The elements joined by ","; nested lists in braces.
std::string ZTARRAYTOSTR(const velq::Value& list);
// Elements of the first row; 0 for an empty or missing list.
long ZTCOUNTCOLSARRAY(const velq::Value& rows);
// Sets every cell of every row (as many columns as the first row has).
bool ZTAFILLARRAY(velq::Value& rows, const velq::Value& value);
// Rows sorted by the group column (1-based), then one {group value, sum} per run of equal groups.
velq::Value ZTGROUPARRAY(const velq::Value& rows, long groupColumn, long sumColumn);
// True when every row holds the same value in the column (1-based), and for an empty list.
bool ZTDETECTREPEATARRAY(const velq::Value& rows, long column);
// The text of the first <tag>...</tag>, trimmed and without accents.
std::string ZTGETTAGFROMXML(const std::string& xml, const std::string& tag);
std::string CHECKSN(bool value);
bool SNCHECK(const std::string& text);

// ---- dates and times ----

// Month names as the system writes them ("Marco" without the cedilla), 1..12.
const std::string& ZTMONTHNAME(int month);
// Format 1 "dd de Mês de yyyy", 2 month name, 3 "Mês/yyyy", 4 "dd     Mês          yyyy";
// an empty date or a value that is not a date gives 4 blanks.
std::string ZTEXTDATA(const velq::Value& date, int format = 1);
// "mm/yyyy" -> month name + "/yyyy"; an empty or non-text value gives one blank.
std::string ZTEXTENSOMESANO(const velq::Value& monthYear);
std::string ZTMESTOSTR(const std::string& monthYear);   // "mm/yyyy" -> "yyyy/mm"
std::string ZTSTRTOMES(const std::string& yearMonth);   // "yyyy/mm" -> "mm/yyyy"
// A date or a text beginning "YYYY-MM-DD" as "dd/mm/yyyy"; anything else gives empty text.
std::string ZTFORMATDATE(const velq::Value& value);
// A date: itself; a text: the date of "ddmmyyyy" (day-first) or "YYYY-MM-DD"; else the empty date.
velq::Date ZTDATEFORMAT(const velq::Value& value, bool dayFirst = false);
// "YYYY-MM-DDThh:mm:ss" -> "dd/mm/yyyy hh:mm:ss".
std::string ZTCONVERTUTCDATATIME(const std::string& text);
// "YYYY-MM-DD" + "T" (or a blank) + the time; defaults: the working date and the time now.
std::string ZTDTOSTIME(const velq::Date& date = {}, const std::string& time = {}, bool withT = true);
std::string ZTDTOS(const velq::Date& date);                 // "YYYY-MM-DD"; empty for the empty date
std::string ZTDTOSFORMAT(const velq::Date& date = {});      // "YYYY-MM-DD" of the date (default the working date)
std::string ZTDATENOBARS(const velq::Date& date = {});      // "ddmmyyyy" (default today)
std::string ZTDATENOBARSSHORT(const velq::Date& date = {}); // "ddmmyy" (default today)
std::string ZTDATESHORT(const velq::Date& date);            // "dd/mm/yy"
velq::Date PRIDIAMES(const velq::Date& date);
velq::Date ULTDIAMES(const velq::Date& date);
// The date moved by whole months, the day cut to the target month's last day.
velq::Date ZTADDMONTH(const velq::Date& date, long months);
// A date, or a number n alone (n months from today); anything else gives the empty date.
velq::Date ZTADDMONTH(const velq::Value& first, long months = 0);
struct MonthRow {
    std::string name;
    velq::Date first;
    velq::Date last;
};
// The twelve months of the year with their first and last days.
std::vector<MonthRow> GETMATANUAL(const std::string& year);
// Easter Sunday of the Gregorian calendar.
velq::Date ZTEASTER(int year);
// Brazilian national holidays.
bool ISFERIADO(const velq::Date& date);
bool DIAUTIL(const velq::Date& date);
bool ISDIAFIMSEMANA(const velq::Date& date);
// Days of the date's month that are holidays and not Sundays.
long CONTAFERIADOSMES(const velq::Date& date);
// "h...h:mm:ss" -> seconds.
long ZTTIMETOSEC(const std::string& time);
std::string ZTSECTOTIME(long seconds, bool colons = true, int hourDigits = 2);
// Date and time ("hh:mm:ss") of a file's last change; empty when the file is missing.
velq::Date ZTFILEDATE(const std::string& fileName);
std::string ZTFILETIME(const std::string& fileName);

// ---- numbers and documents ----

double ZTROUNDVALUE(double value, int decimals = 2);
// CNPJ check digits: "99.999.999/9999-99" or exactly 14 digits.
bool VALIDACNPJ(const std::string& text);
bool VALIDACNPJ2(const std::string& digits);
// Entry-field validator of a formatted CNPJ. It acts only when the field was left with Enter (13)
// or Down (40): wrong digits show " CNPJ Inválido !   ", call refocus and give false.
bool VALCGC(const std::string& fieldText, int exitKey, const std::function<void()>& refocus = {});
// CPF check digits, with or without "." "/" "-".
bool VALIDACPF(const std::string& text);

// ---- users ----

// The user names of table arqusr, preceded by "Todos" when asked; {"Nenhum"} when there are none;
// false (and a message) when the table cannot be read.
velq::Value ZTGETALLUSERS(bool withAll = false);

// ---- fonts ----

// Releases a font only while it still holds a font handle and a use count above 0, so a font
// shared by several windows is never released twice. Any font type with hFont, nCount and End().
template <class Font>
void ZTRELEASESECUREFONT(Font* font) {
    if (font && font->hFont && font->nCount > 0) font->End();
}
