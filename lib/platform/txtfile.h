#pragma once
// Text files read and written line by line (lines separated by CR LF), with values kept in
// INI-like sections, and the small module that writes a whole text file a line at a time.
#include <memory>
#include <string>
#include <vector>

#include "platform/value.h"

namespace velq {

// A file handled at byte level: opened for reading and writing (created empty when missing), or
// with mode 0 for reading only (writes then fail), with a current byte position. Writes go
// straight to the file.
class TFile {
public:
    TFile(const std::string& name, int mode = 2);
    virtual ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    long nRecno() const { return pos_; }           // byte position, from 0
    long nLen() const { return static_cast<long>(data_.size()); }
    void GoTo(long pos);
    void GoTop() { GoTo(0); }
    void GoBottom() { GoTo(nLen()); }
    void Skip(long bytes = 1) { GoTo(pos_ + bytes); }
    // Searches for the text from the current position (backwards when asked), moving to it.
    bool Seek(const std::string& text, bool backwards = false);
    long Count(const std::string& text) const;
    bool PutStr(const std::string& text);          // overwrites at the position, moves past it
    bool InsBytes(const std::string& bytes);       // inserts at the position
    bool DelBytes(long count);                     // removes from the position
    bool AppLine(const std::string& text);         // appends text + CR LF at the end
    bool lEof() const { return pos_ >= nLen(); }
    bool lBof() const { return pos_ <= 0; }
    // The text from the position up to the end of its line (without CR LF), at most maxLen bytes,
    // not cutting a character in two.
    std::string ReadLine(long maxLen) const;
    void Close();

protected:
    const std::string& bytes() const { return data_; }
    bool append(const std::string& bytes);          // writes at the end of the file
    bool writeFrom(size_t offset);                  // rewrites the file from offset on

private:
    std::string name_;
    int fd_ = -1;
    std::string data_;
    long pos_ = 0;
};

class ZT_TTxtFile : public TFile {
public:
    ZT_TTxtFile(const std::string& name, int mode = 2);

    std::string cLine;          // the current line without CR LF
    long nTLines = 0;           // line separators in the file
    long nLine = 1;             // current line, from 1
    long nMaxLineLength = 1024; // the longest line a read returns
    long nOffset = 0;           // byte position of the current line's start
    bool lOk = true;            // false when the file could not be opened or created

    bool Add(const std::string& text);  // false when the line could not be written
    bool AppendLn(const std::string& text) { return Add(text); }
    bool Advance();
    void DelLine();
    Value GetValue(const std::string& section, const std::string& key, const Value& fallback = Value(std::string()));
    void GoTo(long line);
    void GoTop();
    void GoBottom();
    void InsLine(const std::string& text);
    long LastRec() const { return nTLines; }
    long nRecno() const { return nLine; }
    std::string ReadLine();
    std::string ReadLn() { return ReadLine(); }
    long RecCount() const { return nTLines; }
    long RecNo() const { return nLine; }
    void RepLine(const std::string& text);
    bool Rewind();
    void SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool Skip(long count = 1);
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    long Skipper(long count = 1);
    std::string GetTxt();
    std::string GetValueII(const std::string& key);

private:
    bool eof_ = false;
    bool bof_ = false;
    long lineEnd() const;  // byte position of the current line's CR LF, or the end of the file
};

// The save dialog that INITTXT opens; the window layer installs one, tests install a scripted one.
// Returns the chosen path, or empty text when the user gave up.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // filter: pairs "description|pattern|description|pattern"; save: a save dialog, else open.
    virtual std::string choose(const std::string& filter, const std::string& title, const std::string& proposed,
                               bool save) = 0;
};
FileChooser& fileChooser();
void installFileChooser(std::shared_ptr<FileChooser> chooser);

// A chooser that answers from a queue and records what it was asked.
class ScriptedFileChooser : public FileChooser {
public:
    struct Asked {
        std::string filter, title, proposed;
        bool save = false;
    };
    std::vector<Asked> asked;
    std::vector<std::string> answers;  // taken from the front; empty: the user gives up
    std::string choose(const std::string& filter, const std::string& title, const std::string& proposed,
                       bool save) override;
};

// Writing a whole text file a line at a time (one file open at a time).
bool INITTXT(const std::string& file = {}, const std::string& mask = "*.txt", bool ask = true, bool erase = false,
             bool keep = false);
void TPRINT(const std::string& line);
std::string ENDTXT(bool message = true);
std::string GETFILEATUAL();
long TPRINTLINEATUAL();

}  // namespace velq
