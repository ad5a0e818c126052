#!/usr/bin/env bash
# The packages and what they carry, one case per CTest test:
#   package_tests.sh CASE
# The build hands over, in the environment: CLI (the built velmora-banned-ip-list), SOURCE (the
# source tree), BUILD (the build tree), CPACK (the cpack of its CMake), PACKAGING (the build's
# packaging folder, where the manual pages and the completion are generated), SCRATCH (a folder
# of these tests' own), APP_ID, VERSION, MAKER_NAME, and CLI_PACKAGE and GUI_PACKAGE (the names
# of the command line's package and the window's).
# A case whose tool is missing exits with 77, which CTest reports as skipped, and says which
# package brings the tool.
set -uo pipefail

case_name=$1
manual_page=$PACKAGING/velmora-banned-ip-list.1
window_manual_page=$PACKAGING/VelmoraBannedIPList.1
completion=$PACKAGING/velmora-banned-ip-list.bash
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
# value's name (FILE, TEXT...). "-h, --help" gives two lines.
help_options() {
    "$CLI" --help | awk '
        /^[^ ]/ { in_options = ($0 == "Options:"); next }
        in_options && /^(  -[^ -][^ ]*, |      )--/ {
            head = $0
            sub(/^ +/, "", head)
            sub(/  .*/, "", head)
            n = split(head, words, " ")
            value = (words[n] ~ /^[A-Z]+$/) ? words[n] : ""
            for (i = 1; i <= n; i++) if (words[i] ~ /^-/) { sub(/,$/, "", words[i]); print words[i], value }
        }'
}

# The usage line as --help begins, on one line with single blanks.
help_usage() {
    "$CLI" --help | awk 'NR == 1 || (NR > 1 && /^ /) { print; next } { exit }' | tr -s ' \n' '  ' |
        sed 's/^Usage: //; s/ $//'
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
                "(option_docs, packaging/OptionDocs.cpp, writes a .TP paragraph for each option)"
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

    # One usage line: the synopsis says what --help and usage errors say.
    need man man-db
    local synopsis usage
    synopsis=$(MANWIDTH=1000 man -l "$manual_page" 2>/dev/null |
        sed -n '/^SYNOPSIS/,/^[A-Z]/{/^ /p}' | head -1 | tr -s ' ' | sed 's/^ //; s/ $//')
    usage=$(help_usage)
    [ "$synopsis" = "$usage" ] ||
        fail "the synopsis of $manual_page is '$synopsis', the usage of --help '$usage'"
    local error
    error=$("$CLI" --bogus 2>&1 >/dev/null)
    tr -s ' \n' '  ' <<<"$error" | grep -qF "Usage: $usage Try " ||
        fail "a usage error does not show the usage of --help: $error"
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
            fail "--help lists $name, but the completion $completion does not offer it"
        case "$value" in
        "") ;;
        FILE)
            [ "$(completions "$name" ac)" = access.log ] &&
                [ "$(completions "$name" -o)" = -odd.log ] ||
                fail "$name takes a FILE, but the completion does not complete file names after it"
            [[ $name != --* || "$(completions "$name" = ac)" = access.log ]] ||
                fail "$name=FILE: the completion does not complete the file name after the ="
            ;;
        *)
            [ -z "$(completions "$name" a)" ] ||
                fail "$name takes a $value, but the completion offers '$(completions "$name" a)'"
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

# The version and the maker's name: generated from the build's version wherever the build writes
# them, and held to it where they are written by hand (the changelog's newest entry, the Windows
# resources, LICENSE).
case_one_version_and_maker() {
    local got
    got=$("$CLI" --version)
    [ "$(head -1 <<<"$got")" = "velmora-banned-ip-list $VERSION" ] ||
        fail "the first line of velmora-banned-ip-list --version is '$(head -1 <<<"$got")'," \
            "wanted the name and $VERSION"
    grep -qxE "Copyright \(C\) [0-9, -]+ $MAKER_NAME" <<<"$got" ||
        fail "velmora-banned-ip-list --version names no copyright of $MAKER_NAME: $got"
    grep -q '^License MIT' <<<"$got" || fail "velmora-banned-ip-list --version names no licence"
    local page
    for page in "$manual_page" "$window_manual_page"; do
        grep -qE "^\.TH .* \"[^ ]+ $VERSION\"" "$page" ||
            fail "$page: the .TH line does not name version $VERSION"
    done
    got=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$SOURCE/packaging/changelog.in")
    [ "$got" = "$VERSION" ] ||
        fail "packaging/changelog.in: the newest entry is $got, the build $VERSION (add an entry)"
    local commas=${VERSION//./,} rc=$SOURCE/src/resources/VelmoraBannedIPList.rc
    for got in "FILEVERSION $commas" "PRODUCTVERSION $commas" "\"FileVersion\", \"$VERSION\"" \
        "\"ProductVersion\", \"$VERSION\""; do
        grep -qF -- "$got" "$rc" || fail "$rc: wanted $got"
    done
    grep -qF "name=\"VelmoraBannedIPList\" version=\"$VERSION\"" \
        "$SOURCE/src/resources/VelmoraBannedIPList.manifest" ||
        fail "src/resources/VelmoraBannedIPList.manifest does not name version $VERSION"
    got=$(sed -n 's/^Copyright (c) [0-9, -]* //p' "$SOURCE/LICENSE")
    [ "$got" = "$MAKER_NAME" ] ||
        fail "LICENSE names '$got' as copyright holder," \
            "kMakerName in src/ui/MakerSettings.h '$MAKER_NAME'"
}

deb_file() { # deb_file PACKAGE
    local deb=$SCRATCH/${1}_${VERSION}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] && echo "$deb"
}

# Builds the packages from this build tree, as the package target does.
case_build() {
    need dpkg-shlibdeps dpkg-dev
    rm -rf "$SCRATCH" && mkdir -p "$SCRATCH" || exit 1
    if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH" >"$work/out" 2>&1; then
        cat "$work/out" >&2
        fail "cpack could not build the packages"
    fi
    local package
    for package in "$CLI_PACKAGE" "$GUI_PACKAGE"; do
        [ -n "$(deb_file "$package")" ] || fail "cpack left no package $package in $SCRATCH:" \
            "$(ls "$SCRATCH")"
    done
}

# contents_are DEB ROOT FILE...: the package unpacked into ROOT holds exactly these files.
contents_are() {
    local deb=$1 root=$2
    shift 2
    dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x $deb"; return; }
    printf '%s\n' "$@" | sort >"$work/expected"
    (cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files"
    if ! diff -u "$work/expected" "$work/files" >"$work/diff"; then
        fail "files in $(basename "$deb") differ from the list here (- missing, + unexpected):"
        tail -n +3 "$work/diff" | grep '^[-+]' >&2
    fi
}

# The names in a relationship field, one a line, without versions.
relations() { dpkg-deb -f "$1" "$2" | tr -d ' ' | tr ',|' '\n\n' | sed 's/(.*//' | grep .; }

case_contents() {
    local cli_deb gui_deb
    cli_deb=$(deb_file "$CLI_PACKAGE")
    gui_deb=$(deb_file "$GUI_PACKAGE")
    [ -n "$cli_deb" ] && [ -n "$gui_deb" ] ||
        { fail "no packages in $SCRATCH (the test Package.Build makes them)"; return; }

    # The command line's package: the program, its manual page, its completion, the
    # catalogues of the messages.
    local cli_root=$work/cli
    contents_are "$cli_deb" "$cli_root" \
        usr/bin/velmora-banned-ip-list \
        usr/share/man/man1/velmora-banned-ip-list.1.gz \
        usr/share/bash-completion/completions/velmora-banned-ip-list \
        usr/share/locale/de/LC_MESSAGES/velmora-banned-ip-list.mo \
        "usr/share/doc/$CLI_PACKAGE/copyright" \
        "usr/share/doc/$CLI_PACKAGE/changelog.gz"
    zcmp -s "$cli_root/usr/share/man/man1/velmora-banned-ip-list.1.gz" "$manual_page" ||
        fail "the packaged manual page differs from $manual_page"
    cmp -s "$cli_root/usr/share/bash-completion/completions/velmora-banned-ip-list" "$completion" ||
        fail "the packaged completion differs from $completion"
    [ "$("$cli_root/usr/bin/velmora-banned-ip-list" --version | head -1)" = \
        "velmora-banned-ip-list $VERSION" ] ||
        fail "the packaged velmora-banned-ip-list does not print $VERSION"

    # What a server without a desktop installs with it: what the program links, and no Qt, X or
    # OpenGL library.
    relations "$cli_deb" Depends >"$work/cli-depends"
    local dependency
    for dependency in libc6 libpcre2-16-0 libexpat1 libisal2 libzstd1 liblzma5 libbz2-1.0 liblz4-1; do
        grep -qx -- "$dependency" "$work/cli-depends" ||
            fail "$CLI_PACKAGE: Depends lacks $dependency: $(dpkg-deb -f "$cli_deb" Depends)"
    done
    grep -E '^(libqt6|qt6-|libx11|libxcb|libxext|libxrender|libxkbcommon|libxi[0-9]|libgl|libegl|libopengl|libwayland|libdrm|libgbm|xdg-utils|fonts-)' \
        "$work/cli-depends" >"$work/bad" &&
        fail "$CLI_PACKAGE depends on what a server without a desktop lacks: $(cat "$work/bad")"
    [ -z "$(dpkg-deb -f "$cli_deb" Recommends)" ] ||
        fail "$CLI_PACKAGE recommends $(dpkg-deb -f "$cli_deb" Recommends)"

    # The window's package: the program, its desktop entry, icons, AppStream file and manual page.
    local gui_root=$work/gui icons=usr/share/icons/hicolor size
    local files=(
        usr/bin/VelmoraBannedIPList
        "usr/share/applications/$APP_ID.desktop"
        "usr/share/metainfo/$APP_ID.metainfo.xml"
        "$icons/scalable/apps/$APP_ID.svg"
        usr/share/man/man1/VelmoraBannedIPList.1.gz
        "usr/share/doc/$GUI_PACKAGE/copyright"
        "usr/share/doc/$GUI_PACKAGE/changelog.gz"
    )
    for size in 16 32 48 64 128 256; do files+=("$icons/${size}x$size/apps/$APP_ID.png"); done
    contents_are "$gui_deb" "$gui_root" "${files[@]}"

    # Each picture has the size its folder names; the artwork is the program's own.
    for size in 16 32 48 64 128 256; do
        local png=$gui_root/$icons/${size}x$size/apps/$APP_ID.png
        [ -f "$png" ] || continue
        local dimensions
        dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$dimensions" = "${size}x$size" ] || fail "$png is $dimensions"
    done
    cmp -s "$gui_root/$icons/scalable/apps/$APP_ID.svg" "$SOURCE/src/resources/artwork/mainicon.svg" ||
        fail "the scalable icon is not src/resources/artwork/mainicon.svg"

    # Stripped executables.
    local program
    for program in "$cli_root/usr/bin/velmora-banned-ip-list" "$gui_root/usr/bin/VelmoraBannedIPList"; do
        readelf -S "$program" | grep -qE '\.(symtab|debug_info)' && fail "$program is not stripped"
    done

    # What the packages say of themselves; the window needs the command line of its own build.
    local deb package
    for package in "$CLI_PACKAGE" "$GUI_PACKAGE"; do
        deb=$(deb_file "$package")
        [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
        [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "$package: Version"
        [ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "$package: no Section"
    done
    dpkg-deb -f "$gui_deb" Depends | tr ',' '\n' | grep -qxE " ?$CLI_PACKAGE \(= $VERSION\)" ||
        fail "$GUI_PACKAGE does not depend on $CLI_PACKAGE (= $VERSION): $(dpkg-deb -f "$gui_deb" Depends)"
    relations "$gui_deb" Depends >"$work/gui-depends"
    for dependency in libqt6widgets6 libqt6svg6 libpcre2-16-0 libc6 qt6-translations-l10n; do
        grep -qx -- "$dependency" "$work/gui-depends" ||
            fail "$GUI_PACKAGE: Depends lacks $dependency: $(dpkg-deb -f "$gui_deb" Depends)"
    done
    relations "$gui_deb" Recommends >"$work/gui-recommends"
    for dependency in xdg-utils fonts-wine fonts-urw-base35; do
        grep -qx -- "$dependency" "$work/gui-recommends" ||
            fail "$GUI_PACKAGE: Recommends lacks $dependency"
        grep -qx -- "$dependency" "$work/gui-depends" &&
            fail "$GUI_PACKAGE: $dependency is a hard dependency, wanted a recommendation"
    done
}

# lintian as Debian's archive would run it, pedantic tags included: an error or a warning fails
# the test; the notes stay in its output for a look.
case_lintian() {
    need lintian lintian
    local package deb
    for package in "$CLI_PACKAGE" "$GUI_PACKAGE"; do
        deb=$(deb_file "$package")
        [ -n "$deb" ] || { fail "no package $package in $SCRATCH (the test Package.Build makes it)"; continue; }
        lintian --pedantic --info --display-info "$deb" >"$work/out" 2>"$work/err"
        local code=$?
        cat "$work/out"
        if grep -qE '^[EW]: ' "$work/out"; then
            fail "lintian reports errors or warnings on $(basename "$deb")"
        elif [ "$code" -ne 0 ]; then
            fail "lintian ended with $code on $(basename "$deb"): $(grep -v 'root privileges' "$work/err")"
        fi
    done
}

"case_$case_name"
[ "$failures" -eq 0 ]
