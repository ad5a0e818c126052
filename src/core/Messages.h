// Every text the core shows the user, in one place, so that a fault reads the
// same in the window and on the command line. The German texts are the
// platform's own messages, used exactly.
#pragma once

#include <initializer_list>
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
// In a load of several files, a fault whose text names no file: the file, then the fault.
inline constexpr char kFaultInFileMessage[] = "Datei \"%s\": %s";
// The file, the compressed format's name from the table of decompressors
// (gzip, zstd, xz, bzip2, lz4), then the decoder's reason: for gzip zlib's
// texts ("incorrect data check" for a CRC, "incorrect length check" for the
// length), for every format "unexpected end of file" for a cut file.
inline constexpr char kCompressedDamagedMessage[] =
    "Datei \"%s\" ist beschädigt oder unvollständig (%s): %s";

// The file, the line number, the line's text; for host bits also the range
// that was probably meant.
inline constexpr char kExclusionLineMessage[] =
    "Datei \"%s\", Zeile %s: \"%s\" ist weder eine IPv4-Adresse noch ein CIDR-Bereich";
inline constexpr char kExclusionHostBitsMessage[] =
    "Datei \"%s\", Zeile %s: im Bereich \"%s\" sind Bits hinter dem Präfix gesetzt "
    "(gemeint ist wohl \"%s\")";
// The file, the line number, the longest line allowed in bytes, the line's start.
inline constexpr char kRuleLineTooLongMessage[] =
    "Datei \"%s\", Zeile %s: die Zeile ist länger als %s Bytes (\"%s\")";

// A summary (--merge) with a line that is not an address, a tab and a count:
// the file, the line number, the line's text.
inline constexpr char kSummaryLineMessage[] =
    "Datei \"%s\", Zeile %s: \"%s\" ist keine Zeile einer Zusammenfassung (Adresse, Tabulator, "
    "Anzahl)";

// The file, the line, then expat's reason or the root element found.
inline constexpr char kExportNotXmlMessage[] = "Datei \"%s\", Zeile %s: kein gültiges XML: %s";
inline constexpr char kExportWrongRootMessage[] =
    "Datei \"%s\", Zeile %s: kein Export gesperrter Adressen, das Wurzelelement ist <%s> statt "
    "<discouraged_ips> oder <banned_ips>";
inline constexpr char kExportDoctypeMessage[] =
    "Datei \"%s\", Zeile %s: eine Dokumenttyp-Deklaration (<!DOCTYPE>) wird nicht gelesen, ein "
    "Export enthält keine";

// Why a file that is no regular file is not read (an English reason, as the
// system's own reasons are).
inline constexpr char kNotRegularFileReason[] = "Not a regular file";

// Why a save does not follow a symbolic link that anyone may have planted.
inline constexpr char kSharedFolderLinkReason[] = "Symbolic link in a shared folder not followed";

// Why an overwrite in place does not start: another save of the file has held
// its lock for as many seconds as a save waits.
inline constexpr char kFileLockedReason[] = "File locked by another save for more than %s seconds";

// Why a save does not replace a file whose extended attributes it cannot carry
// over when it cannot carry over the permission bits either.
inline constexpr char kAttributesNotKeptReason[] =
    "Neither the extended attributes nor the permission bits can be kept";

// A save that could not carry some of the replaced file's extended attributes
// over: the file, then each attribute's name with the system's reason.
inline constexpr char kAttributesNotKeptMessage[] = "Extended attributes of \"%s\" not kept: %s";

// A message with its placeholders filled by position, so that a "%s" inside
// a file name stays as it is: the name (a NUL in it shown as U+FFFD, since
// what() ends at a NUL), then the reason, trimmed as above.
std::string MessageText(std::string_view pattern, std::u16string_view name,
                        std::string_view reason = {});

// kCompressedDamagedMessage filled: the file, the format, the reason trimmed.
std::string DamagedText(std::u16string_view name, std::string_view format, std::string_view reason);

// The general form: each "%s" in turn gets the next value, as it stands but
// for a NUL, which becomes U+FFFD. A "%s" without a value stays.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> values);

// A piece of text from a file as a message quotes it: valid UTF-8 (anything
// else U+FFFD) and at most `limit` characters, longer text cut with "…". A
// control character (C0, DEL, C1) is written as its bytes in the form file
// names show bytes in (\x1B, \xC2\x9B), so that no escape sequence from a
// file reaches a terminal.
std::string QuotedText(std::string_view bytes, std::size_t limit = 60);

// A value of VELMORA_BYTE_SCAN that names no scan level this processor runs:
// the value, then the names of those it runs ("scalar, sse2 or avx2").
inline constexpr char kByteScanLevelMessage[] =
    "VELMORA_BYTE_SCAN=\"%s\" is not a scan level of this processor; use %s.";

} // namespace core
