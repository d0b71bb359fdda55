#pragma once
// The self-updater. The published build number is verapp of table sequencial; the build itself is
// published at the address in "update/url" (https:// or ftps://) as the file "update/file"
// (default "velquin") with its Ed25519 signature beside it as "<file>.sig" (base64), made with the
// publisher's key whose public half is "update/public_key" (PEM, or the path of a PEM file). The
// account "update/user" / "update/password" (stored protected) is sent only over TLS.
//
// A download replaces the running program's file only when it has the listed size and a valid
// signature; the replacement is a copy beside the file, flushed to disk, given the old mode and
// renamed over it, so the file is always the old build or the new one. The new build runs at the
// next start.
#include <filesystem>
#include <functional>

struct UpdateEnvironment {
    std::filesystem::path target;   // the file replaced; empty: the running program (/proc/self/exe)
    std::function<void()> finish;   // ends the program after an update; empty: FINALIZAR(false)
    int closingMs = 2000;           // the closing panel stays this long
};
UpdateEnvironment& updateEnvironment();

// True after a completed update (the program then ends); false when nothing was updated.
bool VELUPDATE(bool verbose = false);
// The published build number; 0 without a row.
double LOADVERSAOVELQUIN();
// Installs the updater as the start-up and menu check.
void registerUpdater();
