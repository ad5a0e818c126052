// The two ways a save fails inside the files unit, thrown by its steps and
// turned into the user's message (core::Error) at its one public entry.
#pragma once

#include <string>

namespace core::detail {

// The file cannot be created or replaced: CannotCreateMessage with the
// system's text for `errorNumber`, or with `reason` where the system has none.
struct CannotCreate {
    int errorNumber;
    std::string reason = {};
};

// The bytes cannot be written: kStreamWriteError.
struct WriteFailed {};

} // namespace core::detail
