// What the window program makes of its command line before any window exists: --help prints
// the usage and ends the program with 0, and a platform that cannot start (no display to show
// the window on) ends it with one line on the standard error and code 1 instead of Qt's abort.
// The other arguments are files (see TForm1::OpenCommandLineFiles). Throws nothing.
#pragma once

#include <QByteArray>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// The text --help prints.
std::string Usage();

// The exit code when an option ends the program at once (--help, -h; not after "--"), with
// its text written to `out`; nothing when the window is to run.
std::optional<int> RunEndingOptions(int argc, char** argv, std::FILE* out);

// The files named, in order, after Qt has taken its own options out: "--" ends the options
// and is no file itself.
std::vector<QByteArray> CommandLineFiles(int argc, char** argv);

// Between these two calls, around the application object's construction, Qt's messages are
// held back: a fatal one (no platform could start) is turned into one line naming the cause
// and exit code 1; after a good start the held messages go out as they would have.
void HoldPlatformMessages();
void ReleasePlatformMessages();

} // namespace ui
