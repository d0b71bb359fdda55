#pragma once
// The program's writers walked with links planted where a writer could be fooled into writing
// someone else's file: at the target's name, and at the names the next temporaries of the program's
// one writer take (files, and the private folders of a library's file). Every test table of writers
// includes this header and names each row after the source file whose writer it drives: a check
// over the sources (file_writer_tests) finds every source file that writes and wants its row.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_writer.h"

namespace velq::test {

struct WriterRow {
    WriterRow(std::string source_, std::string action_, std::filesystem::path target_,
              std::function<std::filesystem::path()> write_, int mode_ = 0600, bool inPlace_ = false,
              std::function<std::filesystem::path()> nextTarget_ = {})
        : source(std::move(source_)), action(std::move(action_)), target(std::move(target_)), write(std::move(write_)),
          mode(mode_), inPlace(inPlace_), nextTarget(std::move(nextTarget_)) {}
    // the source file whose writer the row drives ("lib/print/pdf.cpp"), and what a user does
    std::string source;
    std::string action;
    // the file it writes
    std::filesystem::path target;
    // does what the user does; returns the file written (empty when nothing was)
    std::function<std::filesystem::path()> write;
    int mode = 0600;
    // a file written where it stands (a log appended to, a lock, a file edited in place): a link at
    // its name is refused, no temporary is used
    bool inPlace = false;
    // a file whose name the program picks anew at each write (a page file): its next name
    std::function<std::filesystem::path()> nextTarget;
};

namespace planted {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline bool isLink(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec));
}

inline int modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace planted

// Walks each row three times: as it is (the file gets its mode whatever the umask), with a link to
// another file at the target's name, with links at the next temporaries' names. The file a link
// points to (and the folder) is never written: a link at the target is replaced by the file, or
// refused by a writer in place; a row that takes another name because its name is taken leaves
// the link alone.
inline void walkPlantedLinks(const std::vector<WriterRow>& rows, const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    fs::create_directories(scratch);
    const fs::path victim = scratch / "alheio.txt";
    const fs::path victimFolder = scratch / "pasta-alheia";
    fs::create_directories(victimFolder);
    const mode_t oldMask = ::umask(0);
    for (const WriterRow& original : rows) {
        SCOPED_TRACE(original.source + ": " + original.action);
        WriterRow row = original;
        std::ofstream(victim, std::ios::binary | std::ios::trunc) << "de outra pessoa";
        std::error_code ec;
        fs::remove(row.target, ec);

        // as it is
        const fs::path first = row.write();
        EXPECT_FALSE(first.empty()) << "nothing written";
        if (!first.empty()) {
            EXPECT_FALSE(planted::isLink(first));
            EXPECT_EQ(planted::modeOf(first), row.mode) << first;
        }

        // a link at the target's name
        if (row.nextTarget) row.target = row.nextTarget();
        fs::remove(row.target, ec);
        fs::create_symlink(victim, row.target);
        const fs::path second = row.write();
        EXPECT_EQ(planted::slurp(victim), "de outra pessoa") << "written through a link at " << row.target;
        if (row.inPlace) {
            EXPECT_TRUE(planted::isLink(row.target));
        } else if (second == row.target) {
            EXPECT_FALSE(planted::isLink(row.target));
            // a private file gets its mode, never the linked file's (a program keeps its own)
            if (row.mode == 0600) {
                EXPECT_EQ(planted::modeOf(row.target), row.mode);
            }
        } else {
            EXPECT_TRUE(planted::isLink(row.target)) << "another name taken (" << second << "), the link left alone";
        }
        fs::remove(row.target, ec);
        if (row.inPlace) {
            // a hard link (another name of someone else's file) is refused too
            fs::create_hard_link(victim, row.target, ec);
            if (!ec) {
                row.write();
                EXPECT_EQ(planted::slurp(victim), "de outra pessoa") << "written through a hard link at " << row.target;
                fs::remove(row.target, ec);
            }
            continue;
        }

        // links at the names of the next temporaries, files and folders
        if (row.nextTarget) row.target = row.nextTarget();
        std::vector<fs::path> links;
        for (unsigned k = 0; k < 16; ++k) {
            const fs::path t = velq::FileWriter::nextTemporary(row.target, k);
            fs::create_symlink(victim, t, ec);
            if (!ec) links.push_back(t);
            fs::create_directory_symlink(victimFolder, t.string() + "d", ec);
            if (!ec) links.push_back(t.string() + "d");
        }
        const fs::path third = row.write();
        // (a program that picks its file's name may take another: a live temporary marks the name taken)
        EXPECT_FALSE(third.empty()) << "the write failed with links at its temporaries' names";
        EXPECT_EQ(planted::slurp(victim), "de outra pessoa") << "written through a link at a temporary's name";
        EXPECT_TRUE(fs::is_empty(victimFolder)) << "written into a folder linked at a temporary's name";
        if (!third.empty()) {
            EXPECT_FALSE(planted::isLink(third));
        }
        for (const fs::path& l : links) {
            EXPECT_TRUE(planted::isLink(l)) << l;
            fs::remove(l, ec);
        }
    }
    ::umask(oldMask);
}

}  // namespace velq::test
