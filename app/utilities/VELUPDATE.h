#pragma once
// The self-updater. The published build number is verapp of table sequencial; the build itself is
// published at the address in "update/url" (https:// or ftps://) as the file "update/file"
// (default "velquin"), described by its manifest "<file>.manifest": the lines "file=<name>",
// "size=<bytes>", "sha256=<hex>" and "build=<number>", each once. The manifest is signed with the
// publisher's Ed25519 key, whose public half is "update/public_key" (PEM, or the path of a PEM
// file); the signature is "<file>.manifest.sig" (base64). The account "update/user" /
// "update/password" (stored protected) is sent only over TLS.
//
// A download replaces the running program's file only when the manifest's signature is valid, it
// names the published file, its build is above the running EXEBUILD (an older build is never put
// back), and the download has the manifest's size and SHA-256. The download goes to a new file of
// a random name beside the program (made exclusively: no planted name or link is followed),
// flushed to disk, given the old mode and renamed over it, so the file is always the old build or
// the new one. The transfer shows the progress window "Atualização Velquin", its meter moved as
// bytes arrive; it goes on as long as bytes come and stops on a stall or at the first byte past
// the signed size. Its "Cancelar" gives it up, the temporary file removed, without a message.
// The new build runs at the next start.
#include <filesystem>
#include <functional>
#include <optional>

struct UpdateEnvironment {
    std::filesystem::path target;   // the file replaced; empty: the running program (/proc/self/exe)
    std::function<void()> finish;   // ends the program after an update; empty: appSteps().endProgram
    int closingMs = 2000;           // the closing panel stays this long
};
UpdateEnvironment& updateEnvironment();

// True after a completed update (the program then ends); false when nothing was updated.
bool VELUPDATE(bool verbose = false);
// The published build number; 0 without a row, nullopt when it could not be read.
std::optional<double> LOADVERSAOVELQUIN();
// Installs the updater as the start-up and menu check.
void registerUpdater();
