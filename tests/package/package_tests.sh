#!/usr/bin/env bash
# The package and what it carries, one case per CTest test:
#   package_tests.sh CASE
# The build hands over, in the environment: CLI (the built velmora-banned-ip-list), SOURCE (the
# source tree), BUILD (the build tree), CPACK (the cpack of its CMake), PACKAGING (the build's
# packaging folder), SCRATCH (a folder of these tests' own), APP_ID, VERSION and MAKER_NAME.
# A case whose tool is missing exits with 77, which CTest reports as skipped, and says which
# package brings the tool.
set -uo pipefail

case_name=$1
manual_page=$SOURCE/packaging/velmora-banned-ip-list.1
window_manual_page=$SOURCE/packaging/VelmoraBannedIPList.1
completion=$SOURCE/packaging/velmora-banned-ip-list.bash
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

need() { # need TOOL DEBIAN_PACKAGE
    if ! command -v "$1" >/dev/null; then
        echo "SKIP: $1 is missing (Debian package $2; scripts/install-deps.sh installs it)"
        exit 77
    fi
}

# The options --help lists, one a line: the name and, for an option that takes a value, the
# value's name (FILE, TEXT...). "-h,--help" gives two lines.
help_options() {
    "$CLI" --help | awk '
        /^[^ ]/ { in_options = ($0 == "Options:"); next }
        in_options && /^  -/ {
            value = ($2 ~ /^[A-Z]+(=|$)/) ? $2 : ""
            sub(/=.*/, "", value)
            n = split($1, names, ",")
            for (i = 1; i <= n; i++) print names[i], value
        }'
}

# The tag lines of a manual page's OPTIONS section (the line after each .TP or .TQ), as text:
# "\-" as "-", font changes removed.
manual_option_tags() {
    awk '/^\.SH/ { in_options = ($0 ~ /^\.SH "?OPTIONS"?$/); next }
         in_options && tag { print }
         { tag = ($0 ~ /^\.T[PQ]/) }' "$1" | sed 's/\\-/-/g; s/\\f[BIRP]//g'
}

# The option names in a text, one a line.
names_in() {
    grep -oE -- '(^|[ ,"])-{1,2}[A-Za-z][A-Za-z0-9-]*' | grep -oE -- '-{1,2}[A-Za-z][A-Za-z0-9-]*'
}

case_manual_page_matches_help() {
    local tags
    tags=$(manual_option_tags "$manual_page")
    local documented
    documented=$(names_in <<<"$tags" | sort -u)
    local name value
    while read -r name value; do
        if ! grep -qxF -- "$name" <<<"$documented"; then
            fail "--help lists $name, but $manual_page does not describe it under OPTIONS" \
                "(add a .TP paragraph whose tag line names $name${value:+ and $value})"
        elif [ -n "$value" ] &&
            ! grep -E -- "(^|[ ,\"])$name([ ,\"]|$)" <<<"$tags" | grep -qw -- "$value"; then
            fail "--help gives $name the value $value, but its tag line in $manual_page does not"
        fi
    done < <(help_options)
    while read -r name; do
        help_options | grep -q -- "^$name " ||
            fail "$manual_page describes $name under OPTIONS, but --help does not list it"
    done <<<"$documented"
    [ -n "$documented" ] || fail "no options found under OPTIONS in $manual_page"
}

case_manual_pages_render() {
    need man man-db
    local page
    for page in "$manual_page" "$window_manual_page"; do
        if ! MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings"; then
            fail "man could not render $page: $(cat "$work/warnings")"
        elif [ -s "$work/warnings" ]; then
            fail "man --warnings on $page:"
            cat "$work/warnings" >&2
        fi
    done
}

# The words bash completion offers for velmora-banned-ip-list WORDS..., the last word being the
# one completed, in the current folder.
completions() {
    bash --norc --noprofile -c '
        source "$1" && source "$2" || exit 1
        shift 2
        function=$(complete -p velmora-banned-ip-list | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        COMP_WORDS=(velmora-banned-ip-list "$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        "$function" velmora-banned-ip-list "${COMP_WORDS[COMP_CWORD]}" \
            "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$completion" "$@"
}

case_completion_matches_help() {
    bash_completion=/usr/share/bash-completion/bash_completion
    if [ ! -f "$bash_completion" ]; then
        echo "SKIP: $bash_completion is missing (Debian package bash-completion;" \
            "scripts/install-deps.sh installs it)"
        exit 77
    fi
    mkdir "$work/logs" && cd "$work/logs" || exit 1
    : >access.log
    : >-odd.log

    local offered name value
    offered=$(completions -)
    while read -r name value; do
        grep -qxF -- "$name" <<<"$offered" ||
            fail "--help lists $name, but the completion $completion does not offer it" \
                "(add it to the options there)"
        case "$value" in
        "") ;;
        FILE)
            [ "$(completions "$name" ac)" = access.log ] &&
                [ "$(completions "$name" -o)" = -odd.log ] ||
                fail "$name takes a FILE, but the completion does not complete file names after" \
                    "it (add it to the file options in $completion)"
            [[ $name != --* || "$(completions "$name" = ac)" = access.log ]] ||
                fail "$name=FILE: the completion does not complete the file name after the ="
            ;;
        *)
            [ -z "$(completions "$name" a)" ] ||
                fail "$name takes a $value, but the completion offers '$(completions "$name" a)'" \
                    "(add it to the value options in $completion)"
            ;;
        esac
    done < <(help_options)
    [ "$(completions --banned ac)" = access.log ] || fail "FILE: no file names completed"
    [ "$(completions -- -o)" = -odd.log ] || fail "after --, a word beginning with - is a file"
}

case_desktop_entry_valid() {
    need desktop-file-validate desktop-file-utils
    local entry=$PACKAGING/$APP_ID.desktop
    # Errors, warnings and hints alike: anything it says is a finding.
    desktop-file-validate "$entry" >"$work/out" 2>&1
    [ -s "$work/out" ] && fail "desktop-file-validate $entry: $(cat "$work/out")"
    # "Open with" offers the program for logs and rotated logs, and hands it every file chosen.
    grep -qx 'MimeType=text/plain;application/gzip;application/zstd;application/x-xz;application/x-bzip2;application/x-lz4;' "$entry" || fail "$entry: MimeType"
    grep -qE '^Exec=VelmoraBannedIPList %F$' "$entry" || fail "$entry: Exec, wanted files as %F"
    grep -qx "Icon=$APP_ID" "$entry" || fail "$entry: Icon, wanted $APP_ID"
}

case_appstream_valid() {
    need appstreamcli appstream
    local metainfo=$PACKAGING/$APP_ID.metainfo.xml
    appstreamcli validate --no-net "$metainfo" >"$work/out" 2>&1 ||
        fail "appstreamcli validate --no-net $metainfo: $(cat "$work/out")"
    grep -q "<id>$APP_ID</id>" "$metainfo" || fail "$metainfo: id, wanted $APP_ID"
    grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
        fail "$metainfo: the launchable is not the desktop entry $APP_ID.desktop"
}

# The version and the maker's name where they are written out by hand.
case_one_version_and_maker() {
    local got
    got=$("$CLI" --version)
    [ "$got" = "$VERSION" ] ||
        fail "velmora-banned-ip-list --version prints '$got', the build $VERSION"
    local page
    for page in "$manual_page" "$window_manual_page"; do
        grep -qE "^\.TH .* \"[^ ]+ $VERSION\"" "$page" ||
            fail "$page: the .TH line does not name version $VERSION"
    done
    got=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$SOURCE/packaging/changelog.in")
    [ "$got" = "$VERSION" ] ||
        fail "packaging/changelog.in: the newest entry is $got, the build $VERSION (add an entry)"
    got=$(sed -n 's/^Copyright (c) [0-9, -]* //p' "$SOURCE/LICENSE")
    [ "$got" = "$MAKER_NAME" ] ||
        fail "LICENSE names '$got' as copyright holder," \
            "kMakerName in src/ui/MakerSettings.h '$MAKER_NAME'"
}

deb_file() { ls "$SCRATCH"/*.deb 2>/dev/null | head -1; }

# Builds the package from this build tree, as the package target does.
case_build() {
    need dpkg-shlibdeps dpkg-dev
    rm -rf "$SCRATCH" && mkdir -p "$SCRATCH" || exit 1
    if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH" >"$work/out" 2>&1; then
        cat "$work/out" >&2
        fail "cpack could not build the package"
    fi
    [ -n "$(deb_file)" ] || fail "cpack left no .deb in $SCRATCH"
}

case_contents() {
    local deb
    deb=$(deb_file)
    [ -n "$deb" ] || { fail "no package in $SCRATCH (the test Package.Build makes it)"; return; }
    local arch
    arch=$(dpkg --print-architecture)
    [ "$(basename "$deb")" = "velmora-banned-ip-list_${VERSION}_$arch.deb" ] ||
        fail "package file name $(basename "$deb")"
    local root=$work/root
    dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x $deb"; return; }

    local icons=usr/share/icons/hicolor size
    {
        echo usr/bin/VelmoraBannedIPList
        echo usr/bin/velmora-banned-ip-list
        echo "usr/share/applications/$APP_ID.desktop"
        echo "usr/share/metainfo/$APP_ID.metainfo.xml"
        echo "$icons/scalable/apps/$APP_ID.svg"
        for size in 16 32 48 64 128 256; do echo "$icons/${size}x$size/apps/$APP_ID.png"; done
        echo usr/share/man/man1/velmora-banned-ip-list.1.gz
        echo usr/share/man/man1/VelmoraBannedIPList.1.gz
        echo usr/share/bash-completion/completions/velmora-banned-ip-list
        echo usr/share/doc/velmora-banned-ip-list/copyright
        echo usr/share/doc/velmora-banned-ip-list/changelog.gz
    } | sort >"$work/expected"
    (cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files"
    if ! diff -u "$work/expected" "$work/files" >"$work/diff"; then
        fail "files in the package differ from the list here (- missing, + unexpected):"
        tail -n +3 "$work/diff" | grep '^[-+]' >&2
    fi

    # Each picture has the size its folder names; the artwork is the program's own.
    for size in 16 32 48 64 128 256; do
        local png=$root/$icons/${size}x$size/apps/$APP_ID.png
        [ -f "$png" ] || continue
        local dimensions
        dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$dimensions" = "${size}x$size" ] || fail "$png is $dimensions"
    done
    cmp -s "$root/$icons/scalable/apps/$APP_ID.svg" "$SOURCE/src/resources/artwork/mainicon.svg" ||
        fail "the scalable icon is not src/resources/artwork/mainicon.svg"
    zcmp -s "$root/usr/share/man/man1/velmora-banned-ip-list.1.gz" "$manual_page" ||
        fail "the packaged manual page differs from $manual_page"

    # Stripped executables that run from where they are installed.
    local program
    for program in VelmoraBannedIPList velmora-banned-ip-list; do
        readelf -S "$root/usr/bin/$program" | grep -qE '\.(symtab|debug_info)' &&
            fail "usr/bin/$program is not stripped"
    done
    [ "$("$root/usr/bin/velmora-banned-ip-list" --version)" = "$VERSION" ] ||
        fail "the packaged velmora-banned-ip-list does not print $VERSION"

    # What the package says of itself.
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = velmora-banned-ip-list ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
    [ -n "$(field Section)" ] || fail "no Section"
    local depends
    depends=$(field Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
    local dependency
    for dependency in libqt6widgets6 libqt6svg6 libpcre2-16-0 libc6 qt6-translations-l10n \
        xdg-utils fonts-wine fonts-urw-base35; do
        grep -qx -- "$dependency" <<<"$depends" ||
            fail "Depends lacks $dependency: $(field Depends)"
    done
}

case_lintian() {
    need lintian lintian
    local deb
    deb=$(deb_file)
    [ -n "$deb" ] || { fail "no package in $SCRATCH (the test Package.Build makes it)"; return; }
    # The warnings and notes stay in the test's output for a look; errors fail it.
    lintian --info --display-info "$deb" >"$work/out" 2>"$work/err"
    local code=$?
    cat "$work/out"
    if grep -q '^E: ' "$work/out"; then
        fail "lintian reports errors on $(basename "$deb")"
    elif [ "$code" -ne 0 ]; then
        fail "lintian ended with $code: $(grep -v 'root privileges' "$work/err")"
    fi
}

"case_$case_name"
[ "$failures" -eq 0 ]
