#!/usr/bin/env bash
# End-to-end cases for velmora-banned-ip-list, one per CTest test:
#   cli_tests.sh EXECUTABLE DATA_DIR CASE
set -uo pipefail

exe=$1
data=$2
case_name=$3
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

same_bytes() {
    local got=$1 want=$2 what=$3
    cmp -s "$got" "$want" || {
        fail "$what: output differs from $want"
        diff <(od -c "$want") <(od -c "$got") | head -20 >&2
    }
}

case_small_log_to_list() {
    "$exe" "$data/small.log" >"$work/out" 2>"$work/err"
    expect_code 0 $? "small log"
    same_bytes "$work/out" "$data/small.list" "small log"
    [ -s "$work/err" ] && fail "small log: unexpected stderr: $(cat "$work/err")"

    # The same text in UTF-16 with either mark, and in UTF-8 with its mark.
    iconv -f WINDOWS-1252 -t UTF-16LE "$data/small.log" | { printf '\xFF\xFE'; cat; } >"$work/le.log"
    iconv -f WINDOWS-1252 -t UTF-16BE "$data/small.log" | { printf '\xFE\xFF'; cat; } >"$work/be.log"
    iconv -f WINDOWS-1252 -t UTF-8 "$data/small.log" | { printf '\xEF\xBB\xBF'; cat; } >"$work/u8.log"
    for f in le be u8; do
        "$exe" "$work/$f.log" >"$work/out"
        expect_code 0 $? "small log as $f"
        same_bytes "$work/out" "$data/small.list" "small log as $f"
    done

    # A log without any address, and an empty one: nothing printed, success.
    printf 'no address here\n' >"$work/none.log"
    : >"$work/empty.log"
    for f in none empty; do
        "$exe" "$work/$f.log" >"$work/out"
        expect_code 0 $? "$f log"
        [ -s "$work/out" ] && fail "$f log: printed '$(cat "$work/out")'"
    done
}

# Big enough for many chunks on many threads: the list must equal an exact
# exactly-once filter, repeats far apart included.
case_large_log_threads() {
    awk 'BEGIN {
        for (i = 0; i < 300000; i++) {
            a = int(i / 65536) % 256; b = int(i / 256) % 256; c = i % 256
            printf "%06d GET /x?id=%d.%d from 10.%d.%d.%d\n", i, i, i % 7, a, b, c
            if (i % 1000 == 0) printf "repeat of 10.%d.%d.%d later\n", a, b, (c + 1) % 256
        }
        print "and 10.0.0.0 again at the very end"
    }' >"$work/big.log"
    grep -oP '\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b' "$work/big.log" |
        awk '{ n[$0]++; o[NR] = $0 } END { for (i = 1; i <= NR; i++) if (n[o[i]] == 1) print o[i] }' >"$work/want"
    "$exe" "$work/big.log" >"$work/out"
    expect_code 0 $? "large log"
    same_bytes "$work/out" "$work/want" "large log"
    [ "$(wc -l <"$work/want")" -gt 290000 ] || fail "large log: reference too small"
}

case_kinds_exact_bytes() {
    "$exe" --discouraged "$data/two.log" >"$work/out"
    expect_code 0 $? "discouraged"
    same_bytes "$work/out" "$data/two.discouraged.xml" "discouraged"
    "$exe" --banned --reason Spam "$data/two.log" >"$work/out"
    expect_code 0 $? "banned"
    same_bytes "$work/out" "$data/two.banned.xml" "banned"

    # Written through --output, replacing what was there.
    printf 'old content\n' >"$work/doc.xml"
    "$exe" --banned --output "$work/doc.xml" "$data/two.log" >"$work/out"
    expect_code 0 $? "banned to --output"
    same_bytes "$work/doc.xml" "$data/two.banned.xml" "banned to --output"
    [ -s "$work/out" ] && fail "banned to --output: printed to stdout too"

    # No address: header and closing item only.
    printf 'nothing\n' | "$exe" --discouraged >"$work/out"
    [ "$(wc -c <"$work/out")" -eq 78 ] || fail "empty discouraged document is not 78 bytes"
    printf 'nothing\n' | "$exe" --banned >"$work/out"
    [ "$(wc -c <"$work/out")" -eq 68 ] || fail "empty banned document is not 68 bytes"

    # An empty reason, also written with "=", gives empty CDATA sections.
    "$exe" --discouraged --reason "" "$data/two.log" </dev/null >"$work/out"
    [ "$(grep -c '<!\[CDATA\[\]\]></reason>' "$work/out")" -eq 2 ] || fail "empty reason"
    "$exe" --discouraged --reason= "$data/two.log" </dev/null >"$work/out"
    [ "$(grep -c '<!\[CDATA\[\]\]></reason>' "$work/out")" -eq 2 ] || fail "empty reason given as --reason="

    # A reason outside ASCII arrives in UTF-8.
    "$exe" --discouraged --reason 'Grund ü' "$data/two.log" >"$work/out"
    grep -q $'Grund \xc3\xbc]]></reason>' "$work/out" || fail "reason not written in UTF-8"
}

case_as_list() {
    "$exe" --as-list --discouraged --reason 'brute force' "$data/edited.list" >"$work/out"
    expect_code 0 $? "as-list discouraged"
    same_bytes "$work/out" "$data/edited.discouraged.xml" "as-list discouraged"
    "$exe" --as-list --banned --reason 'brute force' "$data/edited.list" >"$work/out"
    expect_code 0 $? "as-list banned"
    same_bytes "$work/out" "$data/edited.banned.xml" "as-list banned"

    # Without a kind the lines come back as they stand: nothing extracted or dropped.
    "$exe" --as-list "$data/edited.list" >"$work/out"
    expect_code 0 $? "as-list print"
    printf '10.0.0.256\n1.2.3.4.5\n\nfrom 4.3.2.1 at noon\n1.2.3.4\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "as-list print"
}

case_standard_input() {
    "$exe" <"$data/small.log" >"$work/out"
    expect_code 0 $? "stdin without FILE"
    same_bytes "$work/out" "$data/small.list" "stdin without FILE"
    cat "$data/small.log" | "$exe" - >"$work/out"
    expect_code 0 $? "stdin as -"
    same_bytes "$work/out" "$data/small.list" "stdin as -"
    cat "$data/two.log" | "$exe" --discouraged >"$work/out"
    same_bytes "$work/out" "$data/two.discouraged.xml" "stdin to a document"
    cat "$data/edited.list" | "$exe" --as-list --banned --reason 'brute force' - >"$work/out"
    same_bytes "$work/out" "$data/edited.banned.xml" "stdin as a list"
}

case_unreadable_input() {
    "$exe" "$work/missing.log" >"$work/out" 2>"$work/err"
    expect_code 1 $? "missing file"
    grep -qx "velmora-banned-ip-list: Datei $work/missing.log kann nicht geöffnet werden\. [^ ].*[^ .]" "$work/err" ||
        fail "missing file: stderr was '$(cat "$work/err")'"
    [ -s "$work/out" ] && fail "missing file: printed to stdout"

    # A folder is no text file: refused at once, not read.
    "$exe" --as-list "$work" >"$work/out" 2>"$work/err"
    expect_code 1 $? "folder"
    grep -q "^velmora-banned-ip-list: Datei $work kann nicht geöffnet werden\. " "$work/err" ||
        fail "folder: stderr was '$(cat "$work/err")'"

    # A name that is not UTF-8 is opened as given: never a file whose name only reads the same
    # once its bytes are replaced, and shown with the odd byte escaped.
    printf '9.9.9.9\n' >"$work/caf"$'\xef\xbf\xbd'".log"
    "$exe" "$work/caf"$'\xe9'".log" >"$work/out" 2>"$work/err"
    expect_code 1 $? "missing name not in UTF-8"
    stderr_is "$work/err" "velmora-banned-ip-list: Datei $work/caf\\xE9.log kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden" "missing name not in UTF-8"
    [ -s "$work/out" ] && fail "missing name not in UTF-8: read another file: $(cat "$work/out")"
    printf '1.2.3.4\n' >"$work/caf"$'\xe9'".log"
    "$exe" "$work/caf"$'\xe9'".log" >"$work/out" 2>"$work/err"
    expect_code 0 $? "name not in UTF-8"
    [ "$(cat "$work/out")" = "1.2.3.4" ] || fail "name not in UTF-8: printed '$(cat "$work/out")'"

    for mode in "" --as-list --banned; do
        "$exe" $mode "$data/invalid-utf8.log" >"$work/out" 2>"$work/err"
        expect_code 1 $? "invalid UTF-8 $mode"
        stderr_is "$work/err" "velmora-banned-ip-list: Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden" "invalid UTF-8 $mode"
        [ -s "$work/out" ] && fail "invalid UTF-8 $mode: printed '$(cat "$work/out")'"
    done
}

case_failed_output_keeps_file() {
    printf 'precious\n' >"$work/keep.xml"
    cp "$work/keep.xml" "$work/keep.orig"

    # The input fails: the target is not touched.
    "$exe" --banned --output "$work/keep.xml" "$data/invalid-utf8.log" 2>"$work/err"
    expect_code 1 $? "input failure with --output"
    same_bytes "$work/keep.xml" "$work/keep.orig" "input failure with --output"

    # The target cannot be replaced: its folder is read-only (root may write anyway).
    mkdir "$work/ro" && cp "$work/keep.orig" "$work/ro/keep.xml" && chmod a-w "$work/ro"
    if ! touch "$work/ro/probe" 2>/dev/null; then
        "$exe" --discouraged --output "$work/ro/keep.xml" "$data/two.log" 2>"$work/err"
        expect_code 1 $? "read-only folder"
        same_bytes "$work/ro/keep.xml" "$work/keep.orig" "read-only folder"
        grep -q "^velmora-banned-ip-list: Datei \"$work/ro/keep.xml\" kann nicht erstellt werden\. " "$work/err" ||
            fail "read-only folder: stderr was '$(cat "$work/err")'"
    fi

    # A folder that does not exist.
    "$exe" --discouraged --output "$work/no/such/dir.xml" "$data/two.log" 2>"$work/err"
    expect_code 1 $? "missing folder"
    grep -q "^velmora-banned-ip-list: Datei \"$work/no/such/dir.xml\" kann nicht erstellt werden\. " "$work/err" ||
        fail "missing folder: stderr was '$(cat "$work/err")'"
    ls "$work" | grep -v -e '^keep' -e '^ro$' -e '^err$' && fail "a temporary file was left behind"
}

# --output takes whatever the command produces, the list included, under the
# very name given, bytes that are not UTF-8 included.
case_output_file() {
    printf 'old content\n' >"$work/once.txt"
    "$exe" --output "$work/once.txt" "$data/small.log" >"$work/out" 2>"$work/err"
    expect_code 0 $? "list to --output"
    same_bytes "$work/once.txt" "$data/small.list" "list to --output"
    [ -s "$work/out" ] && fail "list to --output: printed to stdout too"

    "$exe" --as-list --output "$work/lines.txt" "$data/edited.list" >"$work/out"
    expect_code 0 $? "as-list to --output"
    printf '10.0.0.256\n1.2.3.4.5\n\nfrom 4.3.2.1 at noon\n1.2.3.4\n' >"$work/want"
    same_bytes "$work/lines.txt" "$work/want" "as-list to --output"
    [ -s "$work/out" ] && fail "as-list to --output: printed to stdout too"

    local odd=$'out\xe9.xml'
    mkdir "$work/odd"
    "$exe" --banned --output "$work/odd/$odd" "$data/two.log" 2>"$work/err"
    expect_code 0 $? "name not in UTF-8"
    same_bytes "$work/odd/$odd" "$data/two.banned.xml" "name not in UTF-8"
    [ "$(ls -A "$work/odd")" = "$odd" ] || fail "name not in UTF-8: wrote $(ls -A "$work/odd")"

    "$exe" --banned --output "$work/no"$'\xe9'"/x.xml" "$data/two.log" 2>"$work/err"
    expect_code 1 $? "missing folder not in UTF-8"
    stderr_is "$work/err" "velmora-banned-ip-list: Datei \"$work/no\\xE9/x.xml\" kann nicht erstellt werden. Datei oder Verzeichnis nicht gefunden" "missing folder not in UTF-8"
}

# A file-size limit fails the save like a full disk: message, exit 1, the old
# file kept and no temporary file left.
case_file_size_limit() {
    awk 'BEGIN { for (i = 0; i < 5000; i++) printf "10.0.%d.%d\n", int(i / 256), i % 256 }' >"$work/many.log"
    printf 'precious\n' >"$work/keep.xml"
    (
        ulimit -f 8
        exec "$exe" --discouraged --output "$work/keep.xml" "$work/many.log"
    ) 2>"$work/err"
    expect_code 1 $? "file-size limit"
    stderr_is "$work/err" "velmora-banned-ip-list: Stream-Schreibfehler" "file-size limit"
    [ "$(cat "$work/keep.xml")" = precious ] || fail "file-size limit: old file not kept"
    [ "$(ls -A "$work" | sort | tr '\n' ' ')" = "err keep.xml many.log " ] ||
        fail "file-size limit: left $(ls -A "$work")"
}

# A termination signal ends the program by that signal, as shells expect; one
# that was ignored at the start (nohup) stays ignored. The input comes through a
# FIFO held open here, so the signal arrives while the program waits for it.
case_signals() {
    local pid code
    mkfifo "$work/in"
    "$exe" --discouraged --output "$work/doc.xml" <"$work/in" 2>"$work/err" &
    pid=$!
    exec 3>"$work/in"
    printf '1.2.3.4\n' >&3
    kill -TERM "$pid"
    wait "$pid"
    code=$?
    exec 3>&-
    expect_code 143 "$code" "SIGTERM"
    [ -e "$work/doc.xml" ] && fail "SIGTERM: a document was written"

    (
        trap '' HUP
        exec "$exe" --discouraged --output "$work/doc.xml" <"$work/in" 2>"$work/err"
    ) &
    pid=$!
    exec 3>"$work/in"
    kill -HUP "$pid"
    printf '1.2.3.4\n' >&3
    exec 3>&-
    wait "$pid"
    expect_code 0 $? "ignored SIGHUP"
    grep -q 'ip="1.2.3.4"' "$work/doc.xml" || fail "ignored SIGHUP: no document"
    [ "$(ls -A "$work" | sort | tr '\n' ' ')" = "doc.xml err in " ] || fail "signals: left $(ls -A "$work")"
}

case_failed_stdout() {
    # A full disk on stdout is an error, never success.
    "$exe" "$data/small.log" >/dev/full 2>"$work/err"
    expect_code 1 $? "stdout on a full device"
    stderr_is "$work/err" "velmora-banned-ip-list: Stream-Schreibfehler. Auf dem Gerät ist kein Speicherplatz mehr verfügbar" "stdout on a full device"
    "$exe" --discouraged "$data/two.log" >/dev/full 2>/dev/null
    expect_code 1 $? "document to a full device"

    # A reader that leaves early: exit 1 without a message.
    awk 'BEGIN { for (i = 0; i < 200000; i++) printf "10.%d.%d.%d\n", int(i / 65536), int(i / 256) % 256, i % 256 }' >"$work/many.log"
    "$exe" "$work/many.log" 2>"$work/err" | head -c 10 >/dev/null
    expect_code 1 "${PIPESTATUS[0]}" "closed pipe"
    [ -s "$work/err" ] && fail "closed pipe: stderr was '$(cat "$work/err")'"
}

# Several files are one log: an address once in each of two files occurs twice and goes; the
# rest keeps the order of first appearance, file by file. gzip files (several members, as
# logrotate and cat write them) and standard input join in, each decoded on its own.
case_several_files() {
    printf '1.1.1.1 once\n2.2.2.2 in both\n3.3.3.3\n' >"$work/access.log"
    printf '4.4.4.4\n2.2.2.2 again\n' | gzip -c >"$work/access.log.2.gz"
    printf '5.5.5.5\n3.3.3.3 again\n' | gzip -c >>"$work/access.log.2.gz"
    # UTF-16 with its own mark, in a file named like text.
    printf '6.6.6.6\r\n' | iconv -f ASCII -t UTF-16LE | { printf '\xFF\xFE'; cat; } >"$work/wide.txt"
    printf '7.7.7.7\n1.1.1.1\n' | gzip -c >"$work/stdin.gz"
    "$exe" "$work/access.log" "$work/access.log.2.gz" "$work/wide.txt" - <"$work/stdin.gz" >"$work/out" 2>"$work/err"
    expect_code 0 $? "several files"
    printf '4.4.4.4\n5.5.5.5\n6.6.6.6\n7.7.7.7\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "several files"
    [ -s "$work/err" ] && fail "several files: unexpected stderr: $(cat "$work/err")"

    # The same through --as-list: every file's lines, one file after another.
    "$exe" --as-list "$work/access.log.2.gz" "$work/wide.txt" >"$work/out"
    expect_code 0 $? "several lists"
    printf '4.4.4.4\n2.2.2.2 again\n5.5.5.5\n3.3.3.3 again\n6.6.6.6\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "several lists"

    # A truncated or altered gzip file fails with its name; nothing reaches --output.
    head -c 30 "$work/access.log.2.gz" >"$work/cut.gz"
    cp "$work/access.log.2.gz" "$work/crc.gz"
    local size
    size=$(stat -c %s "$work/crc.gz")
    printf '\x00\x00\x00\x00' | dd of="$work/crc.gz" bs=1 seek=$((size - 8)) conv=notrunc status=none
    printf 'precious\n' >"$work/keep.txt"
    for bad in cut crc; do
        "$exe" --output "$work/keep.txt" "$work/access.log" "$work/$bad.gz" >"$work/out" 2>"$work/err"
        expect_code 1 $? "$bad gzip"
        grep -q "^velmora-banned-ip-list: Datei \"$work/$bad.gz\" ist beschädigt oder unvollständig (gzip): " "$work/err" ||
            fail "$bad gzip: stderr was '$(cat "$work/err")'"
        [ "$(cat "$work/keep.txt")" = precious ] || fail "$bad gzip: --output was changed"
    done
}

# --exclude, --exclude-special and --skip-exported leave addresses out after the exactly-once
# rule, by value; --verbose says how many each left out.
case_rules() {
    printf '010.000.000.001\n8.8.8.8\n203.0.113.7\n66.249.70.1\n192.168.1.1\n1.2.3.4\n9.9.9.9\n9.9.9.9\n127.0.0.1\n' >"$work/access.log"
    printf '\xEF\xBB\xBF# office and crawler\r\n10.0.0.0/8   # office\r\n\r\n66.249.64.0/19\r\n' >"$work/office.txt"
    "$exe" --discouraged --output "$work/old.xml" "$data/two.log"
    printf '<?xml version="1.0"?>\n<banned_ips>\n  <entry match_type="banned" ip="&#49;.2.3.4"/>\n</banned_ips>\n' >"$work/forum.xml"

    "$exe" --verbose --exclude "$work/office.txt" --exclude-special --skip-exported "$work/forum.xml" \
        "$work/access.log" >"$work/out" 2>"$work/err"
    expect_code 0 $? "rules"
    printf '8.8.8.8\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "rules"
    printf '%s\n' "velmora-banned-ip-list: --exclude $work/office.txt: 2 addresses left out" \
        "velmora-banned-ip-list: --exclude-special: 3 addresses left out" \
        "velmora-banned-ip-list: --skip-exported $work/forum.xml: 1 address left out" >"$work/want"
    same_bytes "$work/err" "$work/want" "rules --verbose"

    # Each rule alone; without --verbose nothing on stderr. 9.9.9.9 went before any rule.
    "$exe" --exclude-special "$work/access.log" >"$work/out" 2>"$work/err"
    printf '8.8.8.8\n66.249.70.1\n1.2.3.4\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "--exclude-special"
    [ -s "$work/err" ] && fail "--exclude-special: unexpected stderr: $(cat "$work/err")"
    # The program's own document: two.log's list is 1.2.3.4, 10.0.0.10, 172.16.0.5, ...
    printf '1.2.3.4\n5.5.5.5\n' >"$work/list.log"
    "$exe" --skip-exported "$work/old.xml" --skip-exported "$work/forum.xml" "$work/list.log" >"$work/out"
    printf '5.5.5.5\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "--skip-exported twice"

    # With --as-list a line that is no plain address stays as it is.
    printf 'from 10.1.1.1 at noon\n10.1.1.1\n8.8.8.8\n' >"$work/edited.list"
    "$exe" --as-list --exclude "$work/office.txt" "$work/edited.list" >"$work/out"
    printf 'from 10.1.1.1 at noon\n8.8.8.8\n' >"$work/want"
    same_bytes "$work/out" "$work/want" "--as-list with --exclude"

    # A bad rule file fails before anything is read or written, naming the file and line.
    printf '1.2.3.4\n10.0.0.5/8\n' >"$work/bad.txt"
    printf 'precious\n' >"$work/keep.txt"
    "$exe" --exclude "$work/bad.txt" --output "$work/keep.txt" "$work/access.log" >"$work/out" 2>"$work/err"
    expect_code 1 $? "bad exclusion list"
    stderr_is "$work/err" "velmora-banned-ip-list: Datei \"$work/bad.txt\", Zeile 2: im Bereich \"10.0.0.5/8\" sind Bits hinter dem Präfix gesetzt (gemeint ist wohl \"10.0.0.0/8\")" "bad exclusion list"
    [ "$(cat "$work/keep.txt")" = precious ] || fail "bad exclusion list: --output was changed"

    # Entities are refused, before any expands or any file is read.
    printf '<!DOCTYPE banned_ips [<!ENTITY x SYSTEM "file:///etc/passwd">]>\n<banned_ips><entry ip="&x;"/></banned_ips>\n' >"$work/evil.xml"
    "$exe" --skip-exported "$work/evil.xml" "$work/access.log" >"$work/out" 2>"$work/err"
    expect_code 1 $? "hostile document"
    stderr_is "$work/err" "velmora-banned-ip-list: Datei \"$work/evil.xml\", Zeile 1: eine Dokumenttyp-Deklaration (<!DOCTYPE>) wird nicht gelesen, ein Export enthält keine" "hostile document"
    [ -s "$work/out" ] && fail "hostile document: printed '$(cat "$work/out")'"
}

case_usage_errors() {
    local args
    for args in "--bogus" "--discouraged --banned" "- a.log -" "--reason" "--output" "--exclude" \
        "--skip-exported"; do
        # shellcheck disable=SC2086
        "$exe" $args >"$work/out" 2>"$work/err" </dev/null
        expect_code 2 $? "usage '$args'"
        grep -q '^Usage: velmora-banned-ip-list ' "$work/err" || fail "usage '$args': no usage on stderr"
        [ -s "$work/out" ] && fail "usage '$args': printed to stdout"
    done

    # One usage line, in --help as in a usage error; --help fits 80 columns and shows the
    # options that take one value each time as repeatable.
    "$exe" --help >"$work/out" 2>"$work/err"
    expect_code 0 $? "--help"
    [ -s "$work/err" ] && fail "--help: unexpected stderr: $(cat "$work/err")"
    grep -q -- '--as-list' "$work/out" || fail "--help does not list --as-list"
    awk 'length > 80 { print "line " NR " has " length " columns: " $0; bad = 1 } END { exit bad }' \
        "$work/out" >&2 || fail "--help runs past 80 columns"
    local usage
    usage=$(awk 'NR == 1 || /^ / { print; next } { exit }' "$work/out")
    [[ $usage == "Usage: velmora-banned-ip-list "* ]] || fail "--help does not begin with the usage"
    "$exe" --bogus 2>"$work/err"
    [ "$(sed -n '2,/^Try /p' "$work/err" | sed '$d')" = "$usage" ] ||
        fail "usage error: the usage differs from --help's: $(cat "$work/err")"
    local option
    for option in --exclude --skip-exported; do
        grep -qE -- "^ +$option FILE .*" "$work/out" || fail "--help: no '$option FILE'"
        grep -qF -- "[$option FILE]..." <<<"$usage" || fail "usage: $option not shown as repeatable"
        sed -n "/^ *$option FILE/,/^  [^ ]/p" "$work/out" | grep -q '(repeatable)' ||
            fail "--help: $option not marked repeatable"
    done
    # Each --exclude takes one file: the next argument is a log again.
    printf '1.2.3.4\n' >"$work/office.txt"
    printf '1.2.3.4\n5.6.7.8\n' >"$work/access.log"
    "$exe" --exclude "$work/office.txt" "$work/access.log" >"$work/out" 2>"$work/err"
    [ "$(cat "$work/out")" = 5.6.7.8 ] || fail "--exclude FILE LOG: printed '$(cat "$work/out")'"

    # --version as GNU programs give it: the name and the version, then copyright and licence.
    local flag
    for flag in --version -V; do
        "$exe" $flag >"$work/out"
        expect_code 0 $? "$flag"
        [ "$(head -1 "$work/out")" = "velmora-banned-ip-list 1.0.0.0" ] ||
            fail "$flag printed '$(head -1 "$work/out")' first"
        sed -n 2p "$work/out" | grep -qE '^Copyright \(C\) [0-9]{4}' ||
            fail "$flag: no copyright line: $(cat "$work/out")"
        grep -q '^License ' "$work/out" || fail "$flag: no licence line: $(cat "$work/out")"
    done
}

# --output to a device or a pipe writes to it as it is, never replacing it; a write error there
# names the system's reason.
case_output_streams() {
    "$exe" --output /dev/null "$data/small.log" >"$work/out" 2>"$work/err"
    expect_code 0 $? "--output /dev/null"
    [ -s "$work/out" ] || [ -s "$work/err" ] && fail "--output /dev/null: printed something"

    # /dev/stdout on a pipe, and on a file the shell opened (appended to, not replaced).
    "$exe" --banned --output /dev/stdout "$data/two.log" 2>"$work/err" | cat >"$work/out"
    same_bytes "$work/out" "$data/two.banned.xml" "--output /dev/stdout on a pipe"
    [ -s "$work/err" ] && fail "--output /dev/stdout on a pipe: stderr was '$(cat "$work/err")'"
    printf 'before\n' >"$work/log.txt"
    "$exe" --output /dev/stdout "$data/small.log" >>"$work/log.txt" 2>"$work/err"
    expect_code 0 $? "--output /dev/stdout on a file"
    { printf 'before\n'; cat "$data/small.list"; } >"$work/want"
    same_bytes "$work/log.txt" "$work/want" "--output /dev/stdout on a file"

    # A named FIFO stays one, and its reader gets the list.
    mkfifo "$work/fifo"
    cat "$work/fifo" >"$work/read" &
    local reader=$!
    "$exe" --output "$work/fifo" "$data/small.log" 2>"$work/err"
    expect_code 0 $? "--output FIFO"
    wait "$reader"
    same_bytes "$work/read" "$data/small.list" "--output FIFO"
    [ -p "$work/fifo" ] || fail "--output FIFO: the FIFO was replaced"
    [ "$(ls -A "$work" | sort | tr '\n' ' ')" = "err fifo log.txt out read want " ] ||
        fail "--output FIFO: left $(ls -A "$work")"

    # A full device: the reason after the platform's text.
    "$exe" --discouraged --output /dev/full "$data/two.log" 2>"$work/err"
    expect_code 1 $? "--output /dev/full"
    stderr_is "$work/err" "velmora-banned-ip-list: Stream-Schreibfehler. Auf dem Gerät ist kein Speicherplatz mehr verfügbar" \
        "--output /dev/full"
    [ -c /dev/full ] || fail "--output /dev/full: the device was replaced"
}

"case_$case_name"
if [ "$failures" -ne 0 ]; then
    echo "$case_name: $failures failure(s)" >&2
    exit 1
fi
echo "$case_name: ok"
