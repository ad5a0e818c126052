#!/usr/bin/env bash
# End-to-end cases of --output's save, one per CTest test; 77 means skipped:
#   save_tests.sh EXECUTABLE DATA_DIR CASE
set -uo pipefail

exe=$1
data=$2
case_name=$3
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
# The saves below run as another user where the tests run as root.
chmod 755 "$work"
cp "$exe" "$work/exe"
exe=$work/exe

source "$(dirname "$0")/checks.sh"

skip() {
    echo "$case_name: skipped: $*"
    exit 77
}

# Runs the command as a user who may not add files to a folder of root's
# (root may add to any folder): nobody under root, the user itself otherwise.
as_saver() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}

# A folder that takes no new files from as_saver, with a file it may write.
drop_folder() {
    mkdir "$work/drop"
    printf 'old content\n' >"$work/drop/doc.xml"
    chmod 666 "$work/drop/doc.xml"
    chmod 555 "$work/drop"
    if as_saver touch "$work/drop/probe" 2>/dev/null; then
        skip "the saving user may add files to any folder"
    fi
}

# Writers of the overwrite in place take turns: however many save to one file
# at once, it ends as one whole document, one of theirs, and each writer
# succeeds.
case_concurrent_in_place() {
    local writers=16 rounds=10 i round
    drop_folder
    # Documents of different lengths, so that a torn result cannot pass for one.
    for ((i = 0; i < writers; i++)); do
        awk -v n=$(((i + 1) * 150)) -v w=$i 'BEGIN {
            for (k = 0; k < n; k++) printf "10.%d.%d.%d\n", w, int(k / 256), k % 256
        }' >"$work/log$i"
        "$exe" --discouraged "$work/log$i" >"$work/want$i.xml" || fail "writer $i: no document"
    done
    for ((round = 0; round < rounds; round++)); do
        local pids=()
        for ((i = 0; i < writers; i++)); do
            as_saver "$exe" --discouraged --output "$work/drop/doc.xml" "$work/log$i" 2>"$work/err$i" &
            pids+=($!)
        done
        for ((i = 0; i < writers; i++)); do
            wait "${pids[$i]}"
            expect_code 0 $? "round $round, writer $i"
            [ -s "$work/err$i" ] && fail "round $round, writer $i: stderr was '$(cat "$work/err$i")'"
        done
        xmllint --noout "$work/drop/doc.xml" 2>/dev/null || fail "round $round: not one whole document"
        local found=no
        for ((i = 0; i < writers; i++)); do
            cmp -s "$work/drop/doc.xml" "$work/want$i.xml" && found=yes
        done
        [ "$found" = yes ] || fail "round $round: the document is none of the writers'"
    done
    [ "$(ls -A "$work/drop")" = doc.xml ] || fail "left $(ls -A "$work/drop")"
}

# A writer that cannot get the lock in a few seconds fails and leaves the file.
case_locked_in_place() {
    drop_folder
    exec 4<"$work/drop/doc.xml"
    flock -x 4 || fail "the test could not take the lock"
    as_saver "$exe" --discouraged --output "$work/drop/doc.xml" "$data/two.log" 2>"$work/err" 4<&-
    expect_code 1 $? "locked file"
    exec 4<&-
    stderr_is "$work/err" "velmora-banned-ip-list: Datei \"$work/drop/doc.xml\" kann nicht erstellt werden. Die Datei ist seit mehr als 5 Sekunden von einer anderen Speicherung gesperrt" "locked file"
    [ "$(cat "$work/drop/doc.xml")" = "old content" ] || fail "locked file: changed to '$(cat "$work/drop/doc.xml")'"

    # Once the lock is free, the same save goes through.
    as_saver "$exe" --discouraged --output "$work/drop/doc.xml" "$data/two.log" 2>"$work/err"
    expect_code 0 $? "lock let go"
    cmp -s "$work/drop/doc.xml" "$data/two.discouraged.xml" || fail "lock let go: not the new document"
}

# A replaced file keeps its ACL (its mask included, which must not become the
# group's bits) and its extended attributes; what cannot be kept is said on
# standard error, and the save still succeeds.
case_attributes() {
    printf 'old\n' >"$work/doc.xml"
    chmod 640 "$work/doc.xml"
    setfattr -n user.origin -v "from the test" "$work/doc.xml" 2>/dev/null ||
        skip "the file system takes no user.* attributes"
    setfacl -m u:65534:rw,m::rw "$work/doc.xml" 2>/dev/null || skip "the file system takes no ACLs"
    getfacl -cp "$work/doc.xml" >"$work/acl.before"
    "$exe" --discouraged --output "$work/doc.xml" "$data/two.log" 2>"$work/err"
    expect_code 0 $? "ACL and attribute"
    [ -s "$work/err" ] && fail "ACL and attribute: stderr was '$(cat "$work/err")'"
    cmp -s "$work/doc.xml" "$data/two.discouraged.xml" || fail "ACL and attribute: not the new document"
    getfacl -cp "$work/doc.xml" | diff "$work/acl.before" - >&2 || fail "ACL not kept"
    [ "$(getfattr --only-values -n user.origin "$work/doc.xml" 2>/dev/null)" = "from the test" ] ||
        fail "user.origin not kept"

    # Only a process that may grant capabilities may give a file any: another
    # user's save keeps the rest and says so.
    [ "$(id -u)" -eq 0 ] || return 0
    mkdir "$work/shared" && chmod 777 "$work/shared"
    printf 'old\n' >"$work/shared/doc.xml"
    chmod 666 "$work/shared/doc.xml"
    setfattr -n user.origin -v "from the test" "$work/shared/doc.xml"
    setfattr -n security.capability -v 0x0000000200040000000000000000000000000000 "$work/shared/doc.xml" 2>/dev/null ||
        skip "no file capabilities here"
    as_saver "$exe" --discouraged --output "$work/shared/doc.xml" "$data/two.log" 2>"$work/err"
    expect_code 0 $? "capability not kept"
    stderr_is "$work/err" "velmora-banned-ip-list: Erweiterte Attribute von \"$work/shared/doc.xml\" nicht übernommen: security.capability: Die Operation ist nicht erlaubt" "capability not kept"
    cmp -s "$work/shared/doc.xml" "$data/two.discouraged.xml" || fail "capability not kept: not the new document"
    [ "$(getfattr --only-values -n user.origin "$work/shared/doc.xml" 2>/dev/null)" = "from the test" ] ||
        fail "capability not kept: user.origin not kept"
    [ "$(stat -c %a "$work/shared/doc.xml")" = 666 ] || fail "capability not kept: permission bits not kept"
}

"case_$case_name"
if [ "$failures" -ne 0 ]; then
    echo "$case_name: $failures failure(s)" >&2
    exit 1
fi
echo "$case_name: ok"
