/*
 * Converts text markup with control-character separators to and from a Doc of fonts and lines, and
 * from there to plain text or RTF. Alignment, font and colour run on across line ends: parse
 * carries them as state while it cuts the body into pieces, and write emits a run only where a
 * value changes. TXTTOGTF puts its body behind a header from write, while GTFTOTXT goes through
 * parse. Font numbers count from 1 in the markup and from 0 in the RTF.
 */
#include "print/gtf.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/notifier.h"
#include "platform/utf8.h"

namespace velq::gtf {

namespace {

constexpr char kSep = '\x05';
constexpr char kEnd = '\x07';
constexpr char kFontRun = '\x0F';
constexpr char kColourRun = '\x10';
constexpr char kAlignRun = '\x11';

// Whole values lose their decimals: 14.0 gives "14" and 8.5 gives "8.5". to_chars writes a point
// whatever the locale.
std::string num(double v) {
    if (std::fabs(v - std::round(v)) < 1e-9) return std::to_string(static_cast<long long>(std::llround(v)));
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reads as far as the number goes: "12x" gives 12, while "" and "x" leave 0.
double toDouble(const std::string& s) {
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

long toLong(const std::string& s) {
    long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The field from pos up to the next CHR(5) (pos moves past it); stops at end without one.
std::string field(const std::string& s, size_t& pos) {
    size_t e = s.find(kSep, pos);
    if (e == std::string::npos) e = s.size();
    std::string f = s.substr(pos, e - pos);
    // pos never passes the end, so reading on in a cut-off table gives empty fields instead of an
    // exception from substr.
    pos = e < s.size() ? e + 1 : e;
    return f;
}

}  // namespace

// For height 14 the natural width is 6.16, so 6.2 passes and 6.3 does not.
bool naturalWidth(const Font& f) { return f.width <= 0 || std::fabs(f.width - f.height * 0.44) < 0.05; }

std::optional<Doc> parse(const std::string& s) {
    size_t p = 0;
    size_t sep = s.find(kSep);
    if (sep == std::string::npos || s.compare(0, sep, "GTF") != 0) return std::nullopt;
    p = s.find(kEnd, sep);
    if (p == std::string::npos) return std::nullopt;
    ++p;
    Doc d;
    while (p < s.size() && s[p] != kEnd) {
        Font f;
        f.face = field(s, p);
        std::string h = field(s, p), w = field(s, p);
        f.height = h.empty() ? 14 : toDouble(h);
        f.width = w.empty() ? 0 : toDouble(w);
        f.bold = field(s, p) == "1";
        f.italic = field(s, p) == "1";
        f.underline = field(s, p) == "1";
        f.strikeout = field(s, p) == "1";
        d.fonts.push_back(f);
    }
    if (p < s.size()) ++p;   // the font table's CHR(7)
    int align = 0, font = 1;
    long colour = 0;
    Line cur;
    std::string text;
    // Has to run before font or colour changes, since the text gathered so far belongs to the old
    // values.
    auto flushPiece = [&] {
        if (!text.empty()) cur.pieces.push_back({text, font, colour});
        text.clear();
    };
    bool started = false;   // the current line holds anything
    while (p < s.size() && s[p] != kEnd) {
        char c = s[p];
        if (c == kAlignRun || c == kFontRun || c == kColourRun) {
            size_t e = s.find(kSep, p + 1);
            // A run without its CHR(5) ends the body; the text before it is kept by the flush
            // after the loop.
            if (e == std::string::npos) break;
            std::string v = s.substr(p + 1, e - p - 1);
            flushPiece();
            if (c == kAlignRun) align = static_cast<int>(toLong(v));
            else if (c == kFontRun) font = std::max(1, static_cast<int>(toLong(v)));
            else colour = toLong(v);
            p = e + 1;
            continue;
        }
        if (c == '\r' && p + 1 < s.size() && s[p + 1] == '\n') {
            flushPiece();
            // The line takes the alignment in force at its end, so the last run in it decides for
            // the whole line.
            cur.align = align;
            cur.lineBreak = true;
            d.lines.push_back(std::move(cur));
            cur = Line{};
            started = false;
            p += 2;
            continue;
        }
        text += c;
        started = true;
        ++p;
    }
    flushPiece();
    // "a\r\n" gives one line with a break and no empty one after it. An empty body still gives one
    // line, with one empty piece that keeps the font and colour.
    if (started || !cur.pieces.empty() || d.lines.empty()) {
        cur.align = align;
        cur.lineBreak = false;
        if (cur.pieces.empty() && d.lines.empty()) cur.pieces.push_back({std::string(), font, colour});
        if (!cur.pieces.empty()) d.lines.push_back(std::move(cur));
    }
    return d;
}

std::string write(const Doc& d) {
    std::string s = std::string("GTF") + kSep + "1" + kEnd;
    for (const Font& f : d.fonts)
        s += (f.face.empty() ? std::string("system") : f.face) + kSep + (f.height > 0 ? num(f.height) : "14") + kSep +
             num(f.width) + kSep + (f.bold ? "1" : "0") + kSep + (f.italic ? "1" : "0") + kSep +
             (f.underline ? "1" : "0") + kSep + (f.strikeout ? "1" : "0") + kSep;
    s += kEnd;
    // No run has been written yet; -1 makes the first line and piece write theirs even when the
    // value is 0.
    int align = -1, font = -1;
    long colour = -1;
    for (const Line& l : d.lines) {
        if (l.align != align) {
            align = l.align;
            s += kAlignRun + std::to_string(align) + kSep;
        }
        for (const Piece& pc : l.pieces) {
            if (pc.font != font) {
                font = std::max(1, pc.font);
                s += kFontRun + std::to_string(font) + kSep;
            }
            if (pc.colour != colour) {
                colour = pc.colour;
                s += kColourRun + std::to_string(colour) + kSep;
            }
            s += pc.text;
        }
        if (l.lineBreak) s += "\r\n";
    }
    return s + kEnd;
}

std::string plainText(const Doc& d) {
    std::string s;
    for (const Line& l : d.lines) {
        for (const Piece& p : l.pieces) s += p.text;
        if (l.lineBreak) s += "\r\n";
    }
    return s;
}

std::string toRtf(const Doc& d) {
    std::string s = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    // At least one entry, so that \deff0 has a font to refer to.
    for (size_t i = 0; i < std::max<size_t>(d.fonts.size(), 1); ++i) {
        std::string face = i < d.fonts.size() ? d.fonts[i].face : "Liberation Mono";
        if (face == "Courier New" || face == "system") face = "Liberation Mono";
        s += "{\\f" + std::to_string(i) + "\\fmodern " + face + ";}";
    }
    s += "}{\\colortbl;";
    std::vector<long> colours;
    for (const Line& l : d.lines)
        for (const Piece& p : l.pieces)
            if (std::find(colours.begin(), colours.end(), p.colour) == colours.end()) colours.push_back(p.colour);
    for (long c : colours)
        s += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
             std::to_string((c >> 16) & 0xFF) + ";";
    s += "}\r\n";
    for (const Line& l : d.lines) {
        s += l.align == 1 ? "\\pard\\qc " : l.align == 2 ? "\\pard\\qr " : "\\pard\\ql ";
        for (const Piece& p : l.pieces) {
            // With two fonts, number 2 gives \f1 and number 5 falls back to \f0.
            size_t fi = p.font >= 1 && static_cast<size_t>(p.font) <= d.fonts.size() ? static_cast<size_t>(p.font - 1) : 0;
            const Font f = fi < d.fonts.size() ? d.fonts[fi] : Font{};
            // The colour table opens with an empty entry 0, so the first colour is number 1.
            size_t ci = static_cast<size_t>(std::find(colours.begin(), colours.end(), p.colour) - colours.begin()) + 1;
            // \fs counts half points: height 14 gives \fs28.
            s += "{\\f" + std::to_string(fi) + "\\fs" + std::to_string(static_cast<int>(std::lround(f.height * 2))) +
                 "\\cf" + std::to_string(ci) + (f.bold ? "\\b" : "") + (f.italic ? "\\i" : "") +
                 (f.underline ? "\\ul" : "") + (f.strikeout ? "\\strike" : "") + " ";
            for (char32_t c : velq::utf8::decode(p.text)) {
                if (c == '\\' || c == '{' || c == '}') s += std::string("\\") + static_cast<char>(c);
                else if (c < 0x80) s += static_cast<char>(c);
                else s += "\\u" + std::to_string(c <= 0x7FFF ? static_cast<int>(c) : static_cast<int>(c) - 0x10000) + "?";
            }
            s += "}";
        }
        s += "\\par\r\n";
    }
    return s + "}";
}

}  // namespace velq::gtf

std::string TXTTOGTF(const std::string& text, int align, const velq::gtf::Font& font, long colour) {
    if (text.rfind("GTF\x05", 0) == 0) return text;
    velq::gtf::Doc header;
    header.fonts.push_back(font);
    std::string s = velq::gtf::write(header);   // header, font table, final CHR(7)
    // With no lines, write ends in two CHR(7), one for the font table and one for the body; the
    // second goes so that the body can follow.
    s.pop_back();
    // The literals are split because "\x0F1" would be read as one escape; the 1 is the only font.
    s += std::string("\x11") + std::to_string(align) + "\x05" + "\x0F" + "1\x05" + "\x10" + std::to_string(colour) +
         "\x05" + text + "\x07";
    return s;
}

std::optional<std::string> GTFTOTXT(const std::string& gtf) {
    auto d = velq::gtf::parse(gtf);
    if (!d) {
        velq::notifier().message("Formato de texto inválido!  ");
        return std::nullopt;
    }
    return velq::gtf::plainText(*d);
}
