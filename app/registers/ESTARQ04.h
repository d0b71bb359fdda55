#pragma once
// The NCM classes (arq036, shared by every company): the register, its form, and the imports of
// the NCM list, the CEST list and the IBPT table. The register refuses to list the whole table:
// every search needs an expression.
#include <string>
#include <vector>

// The register; in select mode the class code chosen with Selecionar, else 6 blanks.
std::string ESTARQ04(bool selectMode = false);

// Whether the register may add, change, delete and import: with User_Version_ false, and always on
// the embedded database (nobody else fills the table there); otherwise view and select only.
bool ncmRegisterEditable();

// The grid's description: the first 60 characters after as many blanks as the trimmed NCM has
// digits minus 2, so chapters start at the margin and 8-digit codes are indented by 6.
std::string ncmIndentedDescription(const std::string& ncm, const std::string& description);

// The three imports of the update window, in the order they are meant to run.
enum class NcmImport { Ncm = 1, Cest = 2, Ibpt = 3 };

// Runs one import of a semicolon-separated file with CR LF line ends, in one transaction under
// the progress window. The text is read as UTF-8 (a BOM skipped) or, when it is not UTF-8, as
// Windows-1252. Blank lines are skipped; a line with fewer fields than its rule reads, a bad date
// or a failed statement stops the import and rolls it back. Every outcome is shown; true when
// the import was committed.
//   NCM:  fields 2 NCM, 3 IPI rate, 4 description; a class whose NCM is on file is updated, a new
//         NCM inserted with the next class code.
//   CEST: field 1 CEST, field 2 the NCM prefixes (4 digits or more) whose classes receive it.
//   IBPT: header line, then NCM, exception, type, description, four rates, validity from and to
//         (dd/mm/yyyy), key, version and the source "IBPT"; classes not on file are skipped.
bool ncmImport(NcmImport kind, const std::string& path);

// The file's text as UTF-8: a leading BOM dropped; text that is not UTF-8 converted from
// Windows-1252.
std::string ncmImportText(const std::string& bytes);
