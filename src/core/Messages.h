// Every text the core shows the user, in one place, so that a fault reads the
// same in the window and on the command line. The German texts are the
// platform's own messages, used exactly.
#pragma once

#include <string>
#include <string_view>

namespace core {

// "%s" placeholders are filled by position: first the file's name, then the
// system's reason without trailing white space and full stops.
inline constexpr char kCannotOpenMessage[] = "Datei %s kann nicht geöffnet werden. %s";
inline constexpr char kCannotCreateMessage[] = "Datei \"%s\" kann nicht erstellt werden. %s";
inline constexpr char kNoMappingMessage[] =
    "Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden";
inline constexpr char kStreamWriteError[] = "Stream-Schreibfehler";
inline constexpr char kOutOfMemoryMessage[] = "Zu wenig Arbeitsspeicher";
inline constexpr char kGzipMessage[] =
    "Datei \"%s\" ist gzip-komprimiert und kann nicht gelesen werden.";

// Why a file that is no regular file is not read (an English reason, as the
// system's own reasons are).
inline constexpr char kNotRegularFileReason[] = "Not a regular file";

// Why a save does not follow a symbolic link that anyone may have planted.
inline constexpr char kSharedFolderLinkReason[] = "Symbolic link in a shared folder not followed";

// A message with its placeholders filled by position, so that a "%s" inside
// a file name stays as it is: the name (a NUL in it shown as U+FFFD, since
// what() ends at a NUL), then the reason, trimmed as above.
std::string MessageText(std::string_view pattern, std::u16string_view name,
                        std::string_view reason = {});

} // namespace core
