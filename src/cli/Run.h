// The program behind velmora-banned-ip-list: parse the command line, read the
// input, print the list or write a document. Returns the exit code; core
// errors are reported here, prefixed with the program's name.
#pragma once

namespace cli {

int Run(int argc, const char* const* argv);

} // namespace cli
