#pragma once
// The formatted-text markup ("GTF") of the report preview's pages: a header, a font table and a
// body of text with runs that change the alignment, font and colour.
//   header     "GTF" CHR(5) version CHR(7)
//   font       face CHR(5) height CHR(5) width CHR(5) bold CHR(5) italic CHR(5) underline CHR(5)
//              strikeout CHR(5)   ... the table ends with CHR(7); fonts are numbered from 1
//   runs       CHR(17) alignment CHR(5)   CHR(15) font CHR(5)   CHR(16) colour CHR(5)
//   text       anything else; CR LF ends a line; the body ends with CHR(7)
#include <optional>
#include <string>
#include <vector>

namespace velq::gtf {

struct Font {
    std::string face = "system";
    double height = 14;
    double width = 0;    // average character width; height x 0.44 (or 0) means the face's natural width
    bool bold = false, italic = false, underline = false, strikeout = false;
    bool operator==(const Font&) const = default;
};

// True when the width is the face's natural one (compared with a small tolerance).
bool naturalWidth(const Font& f);

struct Piece {
    std::string text;
    int font = 1;       // 1-based into Doc::fonts
    long colour = 0;    // RGB value as the markup writes it
    bool operator==(const Piece&) const = default;
};

struct Line {
    int align = 0;      // 0 left, 1 centre, 2 right
    std::vector<Piece> pieces;
    bool lineBreak = false;
    bool operator==(const Line&) const = default;
};

struct Doc {
    std::vector<Font> fonts;
    std::vector<Line> lines;
    bool operator==(const Doc&) const = default;
};

// nullopt when the header is not "GTF".
std::optional<Doc> parse(const std::string& gtf);
std::string write(const Doc& doc);
// The text of the document: pieces joined, CR LF after each line that ends with a break.
std::string plainText(const Doc& doc);
// A small RTF of the document (fonts, colours, bold/italic/underline, paragraphs).
std::string toRtf(const Doc& doc);

inline constexpr const char* kMime = "application/x-velquin-gtf";

}  // namespace velq::gtf

// A text as GTF with one font entry (text already in GTF comes back unchanged).
std::string TXTTOGTF(const std::string& text = {}, int align = 0, const velq::gtf::Font& font = {}, long colour = 0);
// The text of a GTF; an invalid header gives the message "Formato de texto inválido!  " and nullopt.
std::optional<std::string> GTFTOTXT(const std::string& gtf);
