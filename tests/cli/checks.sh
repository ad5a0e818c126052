# Sourced by the command line's end-to-end scripts: the checks they share.
# Each failed check is said on standard error and counted in $failures.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_code WANT GOT WHAT: the exit status was WANT.
expect_code() {
    local want=$1 got=$2 what=$3
    [ "$got" -eq "$want" ] || fail "$what: exit code $got, expected $want"
}

# stderr_is FILE TEXT WHAT: the file holds exactly TEXT.
stderr_is() {
    local file=$1 want=$2 what=$3
    [ "$(cat "$file")" = "$want" ] || fail "$what: stderr was '$(cat "$file")', expected '$want'"
}
