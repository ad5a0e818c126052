#!/usr/bin/env bash
# The language of the command line's messages, one case per CTest test:
#   language_tests.sh EXECUTABLE CASE
# The platform's messages follow LC_ALL, LC_MESSAGES, LANG and LANGUAGE (no
# German locale installed); the program's own texts (help, usage errors) stay
# English. 77: skipped, with the reason on standard output.
set -uo pipefail

exe=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

# under LC_ALL LC_MESSAGES LANG LANGUAGE COMMAND...: COMMAND with just these
# variables of the four set ("-" leaves one unset).
under() {
    local -a unset=() set=()
    local name value
    for name in LC_ALL LC_MESSAGES LANG LANGUAGE; do
        value=$1
        shift
        if [ "$value" = - ]; then
            unset+=(-u "$name")
        else
            set+=("$name=$value")
        fi
    done
    env "${unset[@]}" "${set[@]}" "$@"
}

case_messages() {
    local german="velmora-banned-ip-list: Datei $work/missing.log kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden"
    local english="velmora-banned-ip-list: Cannot open file \"$work/missing.log\". No such file or directory"
    local row lc_all lc_messages lang language want
    # LC_ALL LC_MESSAGES LANG LANGUAGE language
    while read -r lc_all lc_messages lang language want; do
        row="$lc_all $lc_messages $lang $language"
        under "$lc_all" "$lc_messages" "$lang" "$language" "$exe" "$work/missing.log" 2>"$work/err"
        expect_code 1 $? "$row"
        if [ "$want" = de ]; then
            stderr_is "$work/err" "$german" "$row"
        else
            stderr_is "$work/err" "$english" "$row"
        fi
    done <<'ROWS'
- - de_DE.UTF-8 - de
- - de_CH - de
- - C - en
- - - - en
- - POSIX de en
- - en_US.UTF-8 - en
- - fr_FR.UTF-8 - en
C - de_DE.UTF-8 - en
- de_DE.UTF-8 C - de
- - fr_FR.UTF-8 fr:de de
C.UTF-8 - - de de
- - de_DE.UTF-8 en:de en
ROWS

    # A full device: the write error and the system's reason in one language.
    printf '1.2.3.4\n' >"$work/a.log"
    under - - de_DE.UTF-8 - "$exe" "$work/a.log" >/dev/full 2>"$work/err"
    stderr_is "$work/err" "velmora-banned-ip-list: Stream-Schreibfehler. Auf dem Gerät ist kein Speicherplatz mehr verfügbar" "full device, German"
    under - - C - "$exe" "$work/a.log" >/dev/full 2>"$work/err"
    stderr_is "$work/err" "velmora-banned-ip-list: Stream write error. No space left on device" "full device, English"
}

case_own_texts() {
    # Help and usage errors are the program's own texts: English under German too.
    under - - de_DE.UTF-8 - "$exe" --help >"$work/help.de"
    under - - C - "$exe" --help >"$work/help.c"
    cmp -s "$work/help.de" "$work/help.c" || fail "--help differs under German"
    grep -q '^Usage: ' "$work/help.de" || fail "--help under German: $(head -1 "$work/help.de")"
    under - - de_DE.UTF-8 - "$exe" --no-such-option 2>"$work/usage.de"
    expect_code 2 $? "usage error under German"
    under - - C - "$exe" --no-such-option 2>"$work/usage.c"
    cmp -s "$work/usage.de" "$work/usage.c" || fail "usage error differs under German: $(cat "$work/usage.de")"
}

case_installed_catalogue() {
    # A translator's catalogue of a language the program does not carry, installed as
    # gettext's tools install one, beside the program's /usr/bin.
    command -v msgfmt >/dev/null || { echo "msgfmt (gettext) is not installed"; exit 77; }
    mkdir -p "$work/usr/bin" "$work/usr/share/locale/xx/LC_MESSAGES"
    cp "$exe" "$work/usr/bin/"
    cat >"$work/xx.po" <<'PO'
msgid ""
msgstr ""
"Language: xx\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"

#, c-format
msgid "Cannot open file \"%s\". %s"
msgstr "Xx %s xx. %s"
PO
    msgfmt -o "$work/usr/share/locale/xx/LC_MESSAGES/velmora-banned-ip-list.mo" "$work/xx.po" ||
        fail "msgfmt"
    under - - xx_YY.UTF-8 - "$work/usr/bin/velmora-banned-ip-list" "$work/missing.log" 2>"$work/err"
    # The reason has no translation in it: glibc's English.
    stderr_is "$work/err" "velmora-banned-ip-list: Xx $work/missing.log xx. No such file or directory" "installed catalogue"
}

"case_$case_name"
if ((failures)); then
    exit 1
fi
