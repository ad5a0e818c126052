// Replacing a file's content safely: the bytes go to a temporary file beside
// the target, which then takes the target's place, so a failed write leaves an
// existing file as it was. Throws core::Error with the user's message.
#pragma once

#include "core/Messages.h"
#include "core/files/ByteSink.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// kCannotCreateMessage for the path, made absolute and shown through PathText,
// and the reason.
std::string CannotCreateMessage(const std::filesystem::path& path, std::string_view reason);

// The same with the system's text for the error number, without trailing white
// space and full stops.
std::string CannotCreateMessage(const std::filesystem::path& path, int errorNumber);

// The content is `size` bytes that `write` produces piece by piece, so it is
// never held whole. An existing target keeps its owner where the user may keep
// it, its permission bits and its extended attributes, ACLs included. A
// symbolic link is followed, so the file it points to is replaced, not the
// link, except a link in a sticky folder that others may write (the system's
// temporary folder, a shared upload folder) whose owner is neither the user
// running the program nor the folder's owner: such a link could have been
// planted there by anyone, so the save is refused. This holds for every link
// on the way, a folder's as well as the name's. Throws core::Error with
// CannotCreateMessage when the file cannot be created (also for a target that
// is a folder or not writable) and kStreamWriteError when the bytes cannot be
// written. No temporary file remains afterwards, also when the write fails.
//
// Returns a warning for the user, empty when there is none: the
// kAttributesNotKeptMessage of extended attributes that could not be carried
// over. The save has still succeeded then, since the permission bits were
// (otherwise it is refused with CannotCreateMessage).
//
// Where the folder takes no new files but the existing target is writable, the
// target is overwritten in place: saves of this kind take turns through an
// advisory lock on the target (one that stays taken for a few seconds fails
// the save with CannotCreateMessage, file untouched), its new length is
// reserved first (refused the same way when the disk cannot hold it), then the
// bytes are written over the old with the signals that end the program held
// back, then the file is cut to the new length.
std::string WriteFileReplacing(const std::filesystem::path& path, std::uint64_t size,
                               const ContentWriter& write);

// The same for content that is at hand whole.
std::string WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes);

// For a signal handler of a front end that ends the program: removes the
// temporary file of a save in progress, if it has a name yet. Async-signal-safe.
void RemoveTemporaryFileOfSave() noexcept;

// The front ends' signal set-up for saves, called once at start: SIGXFSZ is
// ignored, so a file-size limit ends a save with kStreamWriteError instead of
// the program; every other signal whose default action ends the program
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time
// signals, the faults, ...) removes the temporary file of a save in progress
// and then ends the program by the same signal with its default action. A
// signal that is ignored already (nohup) stays ignored, and one that has a
// handler already keeps it.
void InstallSaveSignalHandlers();

// Test seam: saves take the way of file systems without unnamed files (a
// temporary file with a name from the start) when `named` is true.
void UseNamedTemporaryFiles(bool named);

} // namespace core
