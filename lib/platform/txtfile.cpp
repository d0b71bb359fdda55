/*
 * Keeps a whole file in memory as bytes, writes each change through to the file, and builds a line
 * cursor on top. TFile owns the descriptor, the buffer data_ and a byte position. ZT_TTxtFile adds
 * nOffset, nLine and cLine; its moves set nOffset first and then call ReadLine() to refresh cLine.
 * Section lookups walk the lines with GoTop() and Advance(), so they move the cursor. INITTXT,
 * TPRINT and ENDTXT share one TxtPrint state and are meant to be called in that order.
 */
#include "platform/txtfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "platform/date.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/utf8.h"

namespace velq {

namespace {
const std::string kCrLf = "\r\n";

// pwrite may store fewer bytes than asked, so the loop moves on by what was written and repeats a
// call broken off by a signal. On false, part of the bytes may already be in the file.
bool writeAll(int fd, const char* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// The numeric value of a text as the program's VAL reads it: the leading number, 0 when none.
double leadingNumber(const std::string& text) {
    std::string t = utf8::trim(text);
    size_t i = 0;
    // Only a sign, digits and points are taken, so "12,5" gives 12 and "1e5" gives 1.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
    double v = 0;
    const char* b = t.data();
    // from_chars accepts a minus but no plus, so a plus is stepped over; with nothing to parse, v
    // keeps its 0.
    if (!t.empty() && t[0] == '+') ++b;
    std::from_chars(b, t.data() + i, v);
    return v;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
TFile::TFile(const std::string& name, int mode) : name_(name) {
    // mode 0 only reads (a file the user may not change still opens); any other reads and writes,
    // where the file stands: a file of this user's, never a link planted at its name
    fd_ = mode == 0 ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC) : openOwnFile(name, O_RDWR, kPrivateFileMode);
    // A failed open leaves the buffer empty, so nLen() is 0.
    if (fd_ < 0) return;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        data_.append(buf, static_cast<size_t>(r));
    }
}

TFile::~TFile() { Close(); }

// The buffer stays after closing: the text can still be read, while append() and writeFrom()
// return false. A second call does nothing.
void TFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TFile::GoTo(long pos) { pos_ = std::clamp(pos, 0L, nLen()); }

// Forwards, a match at the position itself counts, so a caller must move on before seeking the
// next one. When nothing is found the position stays.
bool TFile::Seek(const std::string& text, bool backwards) {
    if (text.empty()) return false;
    size_t at = backwards ? data_.rfind(text, pos_ > 0 ? static_cast<size_t>(pos_ - 1) : 0)
                          : data_.find(text, static_cast<size_t>(pos_));
    if (backwards && pos_ == 0 && data_.compare(0, text.size(), text) != 0) at = std::string::npos;
    if (at == std::string::npos) return false;
    pos_ = static_cast<long>(at);
    return true;
}

long TFile::Count(const std::string& text) const {
    if (text.empty()) return 0;
    long n = 0;
    // Matches don't overlap: "aaaa" holds "aa" 2 times.
    for (size_t at = data_.find(text); at != std::string::npos; at = data_.find(text, at + text.size())) ++n;
    return n;
}

// The buffer grows only once the write has succeeded, so after a failure the next append starts at
// the same offset again.
bool TFile::append(const std::string& bytes) {
    if (fd_ < 0) return false;
    if (!writeAll(fd_, bytes.data(), bytes.size(), static_cast<off_t>(data_.size()))) return false;
    data_ += bytes;
    return true;
}

// Callers change data_ first and pass the first changed offset; all bytes from there on are
// written again because they may have shifted.
bool TFile::writeFrom(size_t offset) {
    if (fd_ < 0) return false;
    if (!writeAll(fd_, data_.data() + offset, data_.size() - offset, static_cast<off_t>(offset))) return false;
    // Without the cut, a text that became shorter would keep its old last bytes in the file.
    return ::ftruncate(fd_, static_cast<off_t>(data_.size())) == 0;
}

bool TFile::PutStr(const std::string& text) {
    size_t at = static_cast<size_t>(pos_);
    // Writing past the end lengthens the buffer first: "XYZ" at position 2 of "abc" gives "abXYZ".
    if (at + text.size() > data_.size()) data_.resize(at + text.size());
    data_.replace(at, text.size(), text);
    pos_ += static_cast<long>(text.size());
    return writeFrom(at);
}

bool TFile::InsBytes(const std::string& bytes) {
    size_t at = static_cast<size_t>(pos_);
    data_.insert(at, bytes);
    return writeFrom(at);
}

bool TFile::DelBytes(long count) {
    size_t at = static_cast<size_t>(pos_);
    // A negative count removes nothing, and one reaching past the end removes up to the end.
    data_.erase(at, static_cast<size_t>(std::max(0L, count)));
    return writeFrom(at);
}

bool TFile::AppLine(const std::string& text) { return append(text + kCrLf); }

// When maxLen cuts the line, the end steps back until the first byte left out begins a character:
// "aé" is 3 bytes, and with maxLen 2 gives "a".
std::string TFile::ReadLine(long maxLen) const {
    size_t at = static_cast<size_t>(pos_);
    size_t end = data_.find(kCrLf, at);
    if (end == std::string::npos) end = data_.size();
    size_t n = std::min(end - at, static_cast<size_t>(std::max(0L, maxLen)));
    // never end inside a UTF-8 sequence
    if (at + n < end)
        while (n > 0 && (static_cast<unsigned char>(data_[at + n]) & 0xC0) == 0x80) --n;
    return data_.substr(at, n);
}

// ---------------------------------------------------------------------------------------------
ZT_TTxtFile::ZT_TTxtFile(const std::string& name, int mode) : TFile(name, mode) {
    if (!isOpen()) {
        lOk = false;
        notifier().message("Não foi possível abrir o arquivo: \r\n" + name + ".");
        // Both ends are set so that a loop testing eof() or bof() stops at once.
        eof_ = bof_ = true;
        return;
    }
    nMaxLineLength = 1024;
    nLine = 1;
    nTLines = Count(kCrLf);
    nOffset = 0;
    eof_ = nLen() == 0;
    bof_ = true;
    ReadLine();
}

// Searches the buffer and not cLine, so a line longer than nMaxLineLength is still passed over or
// replaced whole.
long ZT_TTxtFile::lineEnd() const {
    size_t end = bytes().find(kCrLf, static_cast<size_t>(nOffset));
    return end == std::string::npos ? nLen() : static_cast<long>(end);
}

// The byte position is put on the line start first, because byte writes and a failed Advance() can
// leave it elsewhere. TFile:: is spelled out because this class hides those names with its own
// line versions.
std::string ZT_TTxtFile::ReadLine() {
    TFile::GoTo(nOffset);
    cLine = TFile::ReadLine(nMaxLineLength);
    return cLine;
}

// A move past the last line changes only eof_ and the byte position; nLine, nOffset and cLine stay
// on that line. A CR LF at the end of the file opens one more, empty line.
bool ZT_TTxtFile::Advance() {
    long end = lineEnd();
    if (end >= nLen()) {
        TFile::GoTo(nLen());
        eof_ = true;
        return false;
    }
    nOffset = end + 2;
    ++nLine;
    bof_ = false;
    eof_ = false;
    ReadLine();
    return true;
}

bool ZT_TTxtFile::Rewind() {
    if (nOffset <= 0) {
        bof_ = true;
        return false;
    }
    // the separator that ends the previous line sits just before this line's start
    long sepAt = nOffset - 2;
    // The search starts one byte before that separator so as not to find it again. In "a", "b",
    // "c" joined by CR LF, from offset 6, sepAt is 4, the match is at 1 and the line starts at 3.
    size_t prev = sepAt > 0 ? bytes().rfind(kCrLf, static_cast<size_t>(sepAt - 1)) : std::string::npos;
    nOffset = prev == std::string::npos ? 0 : static_cast<long>(prev) + 2;
    nLine = std::max(1L, nLine - 1);
    eof_ = false;
    // bof_ is true as soon as the first line is reached, while eof_ on a file with text needs a
    // failed Advance().
    bof_ = nOffset == 0;
    ReadLine();
    return true;
}

// Stops at the first step that fails and keeps the steps already made; a count of 0 returns true.
bool ZT_TTxtFile::Skip(long count) {
    for (long i = 0; i < std::abs(count); ++i)
        if (!(count > 0 ? Advance() : Rewind())) return false;
    return true;
}

long ZT_TTxtFile::Skipper(long count) {
    long moved = 0;
    for (long i = 0; i < std::abs(count); ++i) {
        if (!(count > 0 ? Advance() : Rewind())) break;
        ++moved;
    }
    return count < 0 ? -moved : moved;
}

void ZT_TTxtFile::GoTop() {
    nOffset = 0;
    nLine = 1;
    bof_ = true;
    eof_ = nLen() == 0;
    ReadLine();
}

void ZT_TTxtFile::GoTo(long line) {
    line = std::max(1L, line);
    // No index of lines is kept, so a line above the current one is reached again from the top. A
    // number beyond the last line leaves the cursor on the last one with eof() true.
    if (line < nLine) GoTop();
    while (nLine < line && Advance()) {
    }
}

void ZT_TTxtFile::GoBottom() { GoTo(nTLines); }

// The separator goes before the new text, not after it, so the file doesn't end in CR LF and the
// first line of an empty file gets none.
bool ZT_TTxtFile::Add(const std::string& text) {
    bool empty = nLen() == 0;
    // Taken before append() lengthens the file: with only "a" in it, the new line starts at 1 + 2
    // = 3.
    long start = empty ? 0 : nLen() + 2;
    if (!append(empty ? text : kCrLf + text)) return false;
    if (!empty) ++nTLines;
    nLine = nTLines;
    nOffset = start;
    eof_ = false;
    ReadLine();
    return true;
}

// The new line takes the current line's place and number, and the old one follows it.
void ZT_TTxtFile::InsLine(const std::string& text) {
    TFile::GoTo(nOffset);
    InsBytes(text + kCrLf);
    ++nTLines;
    eof_ = false;
    ReadLine();
}

void ZT_TTxtFile::DelLine() {
    long end = lineEnd();
    if (nOffset == 0) {
        // the first line goes with the separator after it
        TFile::GoTo(0);
        DelBytes(end < nLen() ? end + 2 : end);
        if (end < nLen()) --nTLines;
        nLine = 1;
        ReadLine();
        eof_ = nLen() == 0;
        return;
    }
    // A later line goes with the separator before it, so the last line, which may have none after
    // it, is removed the same way. With "a", "b", "c" and the cursor on "b", 3 bytes go from
    // offset 1.
    TFile::GoTo(nOffset - 2);
    DelBytes(end - (nOffset - 2));
    nTLines = std::max(0L, nTLines - 1);
    // back to the start of the line before
    size_t prev = nOffset - 2 > 0 ? bytes().rfind(kCrLf, static_cast<size_t>(nOffset - 3)) : std::string::npos;
    nOffset = prev == std::string::npos ? 0 : static_cast<long>(prev) + 2;
    nLine = std::max(1L, nLine - 1);
    ReadLine();
}

void ZT_TTxtFile::RepLine(const std::string& text) {
    // the current line's text is replaced where it stands (deleting first would move the
    // position to the line before, and the new text would land above it)
    long end = lineEnd();
    TFile::GoTo(nOffset);
    DelBytes(end - nOffset);
    TFile::GoTo(nOffset);
    InsBytes(text);
    ReadLine();
}

// Each line gets a CR LF, the last included, and is cut at nMaxLineLength. The cursor is left on
// the last line.
std::string ZT_TTxtFile::GetTxt() {
    std::string out;
    GoTop();
    if (nLen() == 0) return out;
    do {
        out += cLine + kCrLf;
    } while (Advance());
    return out;
}

namespace {

// From the top, the header line "[section]" of a section: true when found, the file then on it.
bool toSection(ZT_TTxtFile& f, const std::string& header) {
    f.GoTop();
    if (f.nLen() > 0) {
        do {
            if (utf8::trim(f.cLine) == header) return true;
        } while (f.Advance());
    }
    return false;
}

}  // namespace

// The type of fallback decides how the text is read, so a number has to be asked for with a
// numeric fallback. On a hit the cursor stays on the key's line.
Value ZT_TTxtFile::GetValue(const std::string& section, const std::string& key, const Value& fallback) {
    if (!toSection(*this, "[" + section + "]")) return fallback;
    while (Advance()) {
        // A line starting with "[" opens the next section, whose keys must not answer for this
        // one.
        if (!cLine.empty() && cLine[0] == '[') break;
        if (cLine.compare(0, key.size(), key) != 0) continue;
        size_t eq = cLine.find('=');
        std::string text = eq == std::string::npos ? std::string() : utf8::trim(cLine.substr(eq + 1));
        switch (fallback.type()) {
            case Value::Type::Number: return Value(leadingNumber(text));
            case Value::Type::Date: return Value(Date::fromDMY(text));
            case Value::Type::Logical: return Value(utf8::upper(text) == ".T.");
            default: return Value(text);
        }
    }
    return fallback;
}

void ZT_TTxtFile::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    const std::string line = key + "=" + value;
    const std::string header = "[" + section + "]";
    if (!toSection(*this, header)) {
        // On an empty file this writes nothing and the header becomes the first line; otherwise it
        // sets the new section off with a blank line.
        Add("");
        Add(header);
        Add(line);
        return;
    }
    while (Advance()) {
        if (!cLine.empty() && cLine[0] == '[') {
            // The section ended without the key, so the line goes just above the next header and
            // still belongs to this section.
            InsLine(line);
            return;
        }
        if (cLine.compare(0, key.size(), key) == 0) {
            RepLine(line);
            return;
        }
    }
    // The section is the last in the file, so its end is the file's end.
    Add(line);
}

// A value here can span lines: it starts behind "[key]=" and runs to the next line holding "[".
// With the lines "[A]=one", "two", "[B]=x", key A gives "one" and "two" joined by CR LF.
std::string ZT_TTxtFile::GetValueII(const std::string& key) {
    const std::string marker = "[" + key + "]=";
    GoTop();
    if (nLen() == 0) return {};
    std::string result;
    bool found = false;
    do {
        size_t at = cLine.find(marker);
        if (at != std::string::npos) {
            result = cLine.substr(at + marker.size());
            found = true;
            break;
        }
    } while (Advance());
    if (!found) return {};
    while (Advance()) {
        size_t br = cLine.find('[');
        if (br != std::string::npos) {
            // Text standing before the bracket still belongs to the value; blank text there is
            // dropped.
            std::string head = utf8::trim(cLine.substr(0, br));
            if (!head.empty()) result += kCrLf + head;
            break;
        }
        result += kCrLf + cLine;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
namespace {
std::shared_ptr<FileChooser>& chooserSlot() {
    // Built on first use, so a chooser can be installed while other statics are still being set
    // up.
    static std::shared_ptr<FileChooser> chooser;
    return chooser;
}

// Stands in until a chooser is installed; its empty answer makes INITTXT return false.
class NoChooser : public FileChooser {
public:
    std::string choose(const std::string&, const std::string&, const std::string&, bool) override { return {}; }
};
}  // namespace

FileChooser& fileChooser() {
    static NoChooser none;
    auto& c = chooserSlot();
    return c ? *c : static_cast<FileChooser&>(none);
}

// A null chooser brings NoChooser back. A reference from fileChooser() must not be kept across
// this call, which may destroy the old chooser.
void installFileChooser(std::shared_ptr<FileChooser> chooser) { chooserSlot() = std::move(chooser); }

std::string ScriptedFileChooser::choose(const std::string& filter, const std::string& title,
                                        const std::string& proposed, bool save) {
    // Recorded before an answer is looked for, so a question without one is listed too.
    asked.push_back({filter, title, proposed, save});
    if (answers.empty()) return {};
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
}

// ---------------------------------------------------------------------------------------------
namespace {
// The one state behind the functions below. INITTXT resets lines and failed; name outlives ENDTXT,
// so GETFILEATUAL still returns it.
struct TxtPrint {
    std::unique_ptr<ZT_TTxtFile> file;
    std::string name;
    long lines = 0;
    bool failed = false;  // a line could not be written
};
TxtPrint& txtPrint() {
    static TxtPrint state;
    return state;
}

std::string lastChars(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }
}  // namespace

bool INITTXT(const std::string& file, const std::string& mask, bool ask, bool erase, bool keep) {
    auto& st = txtPrint();
    st.file.reset();
    st.lines = 0;
    st.failed = false;
    std::string name = file;
    if (ask) name = fileChooser().choose(lastChars(mask, 3) + "|" + mask, "Salvar Arquivo", file, true);
    name = utf8::trim(name);
    if (name.empty()) return false;
    // an extension shorter than three characters gets the mask's
    std::string base = std::filesystem::path(name).filename().string();
    size_t dot = base.rfind('.');
    // The extension is added, not exchanged: with "*.txt", "list.md" becomes "list.md.txt". Only
    // the file name is looked at, so a dot in a folder name doesn't count.
    if (dot == std::string::npos || base.size() - dot - 1 < 3) name += lastChars(mask, 4);
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) {
        // Opening keeps what a file holds, so an old one is removed first unless keep is set; then
        // new lines follow the old ones. erase wins over keep and asks nothing.
        if (erase) {
            std::filesystem::remove(name, ec);
        } else if (!keep) {
            if (notifier().ask("Arquivo " + name + " já existe! Sobregravar? ", {"Sim", "Não"}) != 1) return false;
            std::filesystem::remove(name, ec);
        }
    }
    st.name = name;
    st.file = std::make_unique<ZT_TTxtFile>(name);
    if (!st.file->lOk) {
        st.file.reset();
        return false;
    }
    st.file->GoBottom();
    return true;
}

void TPRINT(const std::string& line) {
    auto& st = txtPrint();
    if (!st.file) return;
    // One failed line marks the whole run until the next INITTXT, and the count includes it.
    if (!st.file->Add(line)) st.failed = true;
    ++st.lines;
}

std::string ENDTXT(bool message) {
    auto& st = txtPrint();
    if (st.file) st.file->Close();
    st.file.reset();
    if (message) {
        std::error_code ec;
        // Tested before existence, because a file written only in part exists too.
        if (st.failed)
            notifier().message("  Não foi possível gravar o arquivo " + st.name + " !");
        else if (!st.name.empty() && std::filesystem::exists(st.name, ec))
            notifier().message("  O arquivo " + st.name + " foi gerado. ");
        else
            notifier().message("  Não foi possível criar o arquivo " + st.name + " !");
    }
    return st.name;
}

std::string GETFILEATUAL() { return txtPrint().name; }

long TPRINTLINEATUAL() { return txtPrint().lines; }

}  // namespace velq
