// Every text the core shows the user, in one place, so that a fault reads the
// same in the window and on the command line. The texts here are English and
// are the message ids of the catalogues in po/; every message is shown through
// Translated, so that it comes out in the user's language. The German
// catalogue (po/de.po) holds the platform's own German messages, used exactly.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

// "%s" placeholders are filled by position: first the file's name, then the
// system's reason without trailing white space and full stops.
inline constexpr char kCannotOpenMessage[] = "Cannot open file \"%s\". %s";
inline constexpr char kCannotCreateMessage[] = "Cannot create file \"%s\". %s";
inline constexpr char kNoMappingMessage[] =
    "No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr char kStreamWriteError[] = "Stream write error";
inline constexpr char kOutOfMemoryMessage[] = "Out of memory";
// In a load of several files, a fault whose text names no file: the file, then the fault.
inline constexpr char kFaultInFileMessage[] = "File \"%s\": %s";
// The file, the compressed format's name from the table of decompressors
// (gzip, zstd, xz, bzip2, lz4), then the decoder's reason: for gzip zlib's
// texts ("incorrect data check" for a CRC, "incorrect length check" for the
// length), for every format "unexpected end of file" for a cut file. The
// decoders' reasons are theirs, in English.
inline constexpr char kCompressedDamagedMessage[] = "File \"%s\" is damaged or incomplete (%s): %s";

// The file, the line number, the line's text; for host bits also the range
// that was probably meant.
inline constexpr char kExclusionLineMessage[] =
    "File \"%s\", line %s: \"%s\" is neither an IPv4 address nor a CIDR range";
inline constexpr char kExclusionHostBitsMessage[] =
    "File \"%s\", line %s: the range \"%s\" has bits set after the prefix (\"%s\" was "
    "probably meant)";
// The file, the line number, the longest line allowed in bytes, the line's start.
inline constexpr char kRuleLineTooLongMessage[] =
    "File \"%s\", line %s: the line is longer than %s bytes (\"%s\")";

// A summary (--merge) with a line that is not an address, a tab and a count:
// the file, the line number, the line's text.
inline constexpr char kSummaryLineMessage[] =
    "File \"%s\", line %s: \"%s\" is not a line of a summary (address, tab, count)";

// The file, the line, then expat's reason (expat's English) or the root element found.
inline constexpr char kExportNotXmlMessage[] = "File \"%s\", line %s: not valid XML: %s";
inline constexpr char kExportWrongRootMessage[] =
    "File \"%s\", line %s: not an export of banned addresses, the root element is <%s> instead "
    "of <discouraged_ips> or <banned_ips>";
inline constexpr char kExportDoctypeMessage[] =
    "File \"%s\", line %s: a document type declaration (<!DOCTYPE>) is not read, an export "
    "holds none";

// Why a file that is no regular file is not read, in the place of the
// system's reason.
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

// A message, a reason or a system's text in the user's language
// (text/Catalogue.h): its translation, or the English text itself. The
// result is NUL-terminated when `message` is, and lives to the end of the
// program when `message` does.
const char* Translated(const char* message) noexcept;
std::string_view Translated(std::string_view message) noexcept;

// A message with its placeholders filled by position, so that a "%s" inside
// a file name stays as it is: the name (a NUL in it shown as U+FFFD, since
// what() ends at a NUL), then the reason, trimmed as above. The message and
// the reason are both translated.
std::string MessageText(std::string_view pattern, std::u16string_view name,
                        std::string_view reason = {});

// kCompressedDamagedMessage filled: the file, the format, the reason trimmed.
std::string DamagedText(std::u16string_view name, std::string_view format, std::string_view reason);

// The general form: the pattern translated, then each "%s" in turn gets the
// next value, as it stands but for a NUL, which becomes U+FFFD. A "%s" without
// a value stays.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> values);

// A piece of text from a file as a message quotes it: valid UTF-8 (anything
// else U+FFFD) and at most `limit` characters, longer text cut with "…". A
// control character (C0, DEL, C1) is written as its bytes in the form file
// names show bytes in (\x1B, \xC2\x9B), so that no escape sequence from a
// file reaches a terminal.
std::string QuotedText(std::string_view bytes, std::size_t limit = 60);

// A value of VELMORA_BYTE_SCAN that names no scan level this processor runs:
// the value, then the names of those it runs ("scalar, sse2 or avx2"). A
// developer's setting, so in English only (no catalogue holds it).
inline constexpr char kByteScanLevelMessage[] =
    "VELMORA_BYTE_SCAN=\"%s\" is not a scan level of this processor; use %s.";

} // namespace core
