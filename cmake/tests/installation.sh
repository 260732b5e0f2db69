#!/usr/bin/env bash
# installation.sh <case>: the installed tree and the Debian packages, checked
# as a user meets them. The cases share one staged installation (case
# "stage": DESTDIR staging for the prefix KYR_PREFIX) and one set of packages
# (case "packages"); cmake/tests/CMakeLists.txt runs each case as a test and
# passes the folders and names below in the environment.
#
#   stage            cmake --install into $KYR_STAGE for the prefix $KYR_PREFIX
#   tree             every item of the installation where it belongs, nothing else
#   no-build-paths   no installed file names the source or build folder; run-time
#                    search paths relative to $ORIGIN
#   headers          every installed header compiles alone
#   example-cmake    the example program built with find_package(KYR), grabbing
#                    from the installed simulated camera
#   example-pkgconfig the same built with pkg-config
#   featuredump      the installed tool on the installed simulated camera
#   qlv2             the installed QLV2 and its debug copy from their
#                    launchers, without GENICAM_GENTL64_PATH
#   manual-pages     a manual page for every installed program, found by man,
#                    rendered without warnings, naming what the program takes
#   packages         cpack -G DEB into $KYR_PACKAGE_DIR
#   package-contents names, versions, dependencies and contents of the packages
#   hardening        every program and library of the packages is linked with
#                    BIND_NOW and RELRO and has the stack protector, every
#                    program is position-independent, and the C library's calls
#                    are fortified where the code is optimised
#   debug-packages   a debug information package for every package with
#                    programs or libraries, holding their separated debug
#                    information by build-id (which records the stack
#                    protections of every part, and the debug build of the
#                    plug-ins unoptimised); gdb finds symbols and source lines
#   lintian          lintian reports no warning or error on the packages (the
#                    debug information packages among them), and
#                    no hardening tag or missing manual page even among its
#                    informational tags; every override says why
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A working folder of the case's own, outside the source and build folders.
work=$(mktemp -d "${TMPDIR:-/tmp}/kyr-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

root_of_install="$KYR_STAGE"
prefix="$KYR_PREFIX"
lib="$prefix/$KYR_LIBDIR"

# The environment of an installed program: nothing from the build tree.
clean_env=(env -u LD_LIBRARY_PATH -u GENICAM_GENTL64_PATH -u KYRSIM_CONFIG)

package_of() { # <component>: the package's name
  local entry
  for entry in $KYR_PACKAGES; do
    if [ "${entry%%:*}" = "$1" ]; then
      echo "${entry#*:}"
      return
    fi
  done
  echo "unknown-component-$1"
}

has_component() { # <component>: true when the tree has it
  [[ " $KYR_PACKAGES " == *" $1:"* ]]
}

# The items of an installation: "<component> <kind> <path pattern>", paths as
# installed (prefix $1, configuration folder $2). Kinds: f a regular file,
# x an executable program, l:<target> a symbolic link to that target.
expected_items() {
  local p="$1" etc="$2" l="$1/$KYR_LIBDIR" v="$KYR_VERSION" so="$KYR_SOVERSION"
  local inc="$p/$KYR_INCLUDEDIR" qlv2="$p/$KYR_QLV2DIR" debug="$p/$KYR_QLV2_DEBUGDIR"
  local component
  cat <<EOF
runtime f $l/libKYR.so.$v
runtime l:libKYR.so.$v $l/libKYR.so.$so
runtime f $l/libRefGen.so.$v
runtime l:libRefGen.so.$v $l/libRefGen.so.$so
dev l:libKYR.so.$so $l/libKYR.so
dev f $inc/kyr*.h
dev f $inc/object/*.h
dev f $inc/core/Log.h
dev f $inc/core/SafeString.h
dev f $p/$KYR_CMAKEDIR/KYRConfig.cmake
dev f $p/$KYR_CMAKEDIR/KYRConfigVersion.cmake
dev f $p/$KYR_CMAKEDIR/KYRTargets*.cmake
dev f $p/$KYR_PKGCONFIGDIR/kyr.pc
qlv2 x $qlv2/QLV2
qlv2 l:$(realpath -m --relative-to="$p/$KYR_BINDIR" "$qlv2/QLV2") $p/$KYR_BINDIR/QLV2
qlv2 f $qlv2/revisionHeaderGen.txt
qlv2 f $qlv2/plugins/[0-9]*_[0-9]*_*Plugin.so
qlv2 f $p/share/applications/qlv2.desktop
qlv2 f $p/share/icons/hicolor/32x32/apps/qlv2.png
qlv2debug x $debug/QLV2
qlv2debug l:$(realpath -m --relative-to="$p/$KYR_BINDIR" "$debug/QLV2") $p/$KYR_BINDIR/QLV2-debug
qlv2debug f $debug/revisionHeaderGen.txt
qlv2debug f $debug/plugins/lib*Plugin.so
tools x $p/$KYR_BINDIR/calibgen
tools x $p/$KYR_BINDIR/featuredump
tools x $p/$KYR_BINDIR/acqsample
tools f $p/$KYR_MANDIR/man1/calibgen.1.gz
tools f $p/$KYR_MANDIR/man1/featuredump.1.gz
tools f $p/$KYR_MANDIR/man1/acqsample.1.gz
qlv2 f $p/$KYR_MANDIR/man1/QLV2.1.gz
qlv2debug f $p/$KYR_MANDIR/man1/QLV2-debug.1.gz
qlv2debug f $p/share/lintian/overrides/$(package_of qlv2debug)
sim f $p/$KYR_GENTLDIR/KYRSim.cti
sim f $p/$KYR_SIMDATADIR/configs/*.json
sim f $etc/profile.d/kyr-sim.sh
runtime f $p/share/doc/$(package_of runtime)/README.md
runtime f $p/share/lintian/overrides/$(package_of runtime)
sim f $p/share/doc/$(package_of sim)/README.md
EOF
  for component in $(for entry in $KYR_PACKAGES; do echo "${entry%%:*}"; done); do
    echo "$component f $p/share/doc/$(package_of "$component")/copyright"
    echo "$component f $p/share/doc/$(package_of "$component")/changelog.gz"
  done
}

# The expected items of the components that the tree has.
present_items() {
  local component rest
  while read -r component rest; do
    if has_component "$component"; then echo "$component $rest"; fi
  done < <(expected_items "$@")
}

# check_tree <root> <prefix> <configuration folder> [<owners file>]: the tree
# below <root> holds every expected item and nothing else; with an owners
# file ("<path> <package>" lines) every item is in its component's package.
check_tree() {
  local root="$1" p="$2" etc="$3" owners="${4:-}"
  local -a paths
  mapfile -t paths < <(cd "$root" && find . \( -type f -o -type l \) -printf '/%P\n' | sort)
  [ ${#paths[@]} -gt 0 ] || { fail "nothing installed in $root"; return; }
  declare -A matched=() owner=()
  if [ -n "$owners" ]; then
    local path package
    while read -r path package; do owner[$path]=$package; done <"$owners"
  fi
  local component kind pattern found path
  while read -r component kind pattern; do
    found=0
    for path in "${paths[@]}"; do
      # shellcheck disable=SC2053 # the pattern is a glob
      [[ "$path" == $pattern ]] || continue
      found=1
      matched[$path]=1
      case "$kind" in
        f) [ -f "$root$path" ] && [ ! -L "$root$path" ] || fail "$path is not a regular file" ;;
        x) [ -f "$root$path" ] && [ -x "$root$path" ] || fail "$path is not an executable file" ;;
        l:*) [ "$(readlink "$root$path")" = "${kind#l:}" ] ||
               fail "$path links to '$(readlink "$root$path")', not '${kind#l:}'"
             [ -e "$root$path" ] || fail "$path is a dangling link" ;;
      esac
      if [ -n "$owners" ] && [ "${owner[$path]:-}" != "$(package_of "$component")" ]; then
        fail "$path is in package '${owner[$path]:-}', not in $(package_of "$component")"
      fi
    done
    [ "$found" = 1 ] || fail "missing: $pattern ($component)"
  done < <(present_items "$p" "$etc")
  for path in "${paths[@]}"; do
    [ -n "${matched[$path]:-}" ] || fail "installed but not expected: $path"
  done

  if has_component qlv2; then
    check_plugins "$root$p"
    desktop-file-validate "$root$p/share/applications/qlv2.desktop" || fail "the desktop entry does not validate"
    file "$root$p/share/icons/hicolor/32x32/apps/qlv2.png" | grep -q 'PNG image data, 32 x 32' ||
      fail "the icon is no 32 x 32 PNG image"
  fi

  # The public headers, as the SDK's source has them (its tests excepted).
  local installed source
  installed=$(cd "$root$p/$KYR_INCLUDEDIR" && find . -name '*.h' | sort)
  source=$( (cd "$KYR_SOURCE_DIR/sdk/include" && find . -name '*.h' -not -path '*/tests/*'
             cd "$KYR_SOURCE_DIR/sdk" && echo ./core/Log.h && echo ./core/SafeString.h) | sort)
  [ "$installed" = "$source" ] ||
    fail "installed headers differ from the SDK's public headers:$(diff <(echo "$source") <(echo "$installed") | sed 's/^/ /')"

  # The profile snippet adds the installed producer folder once.
  local gentl
  gentl=$(env -u GENICAM_GENTL64_PATH sh -c '. "$1"; . "$1"; echo "$GENICAM_GENTL64_PATH"' sh "$root$etc/profile.d/kyr-sim.sh")
  [ "$gentl" = "$p/$KYR_GENTLDIR" ] || fail "the profile snippet sets GENICAM_GENTL64_PATH to '$gentl'"
  gentl=$(GENICAM_GENTL64_PATH=/opt/other sh -c '. "$1"; echo "$GENICAM_GENTL64_PATH"' sh "$root$etc/profile.d/kyr-sim.sh")
  [ "$gentl" = "/opt/other:$p/$KYR_GENTLDIR" ] || fail "the profile snippet makes '$gentl' of /opt/other"
}

# check_plugins <installed prefix>: the fourteen plug-ins of QLV2 and, when
# installed, their debug build, one for each.
check_plugins() {
  local -a plugins debug
  mapfile -t plugins < <(cd "$1/$KYR_QLV2DIR/plugins" && ls | sed -E 's/^[0-9]+_[0-9]+_(.*)\.so$/lib\1.so/')
  [ ${#plugins[@]} -eq 14 ] || fail "${#plugins[@]} plug-ins of QLV2 installed, not 14"
  has_component qlv2debug || return
  mapfile -t debug < <(cd "$1/$KYR_QLV2_DEBUGDIR/plugins" && ls)
  [ "$(printf '%s\n' "${plugins[@]}" | sort)" = "$(printf '%s\n' "${debug[@]}" | sort)" ] ||
    fail "the debug build of the plug-ins is not one for each plug-in: ${debug[*]}"
}

# check_no_build_paths <root>: no file below <root> names the source or build
# folder, and every run-time search path is relative to $ORIGIN.
check_no_build_paths() {
  local root="$1" named file path
  named=$(grep -rlF -e "$KYR_SOURCE_DIR" -e "$KYR_BUILD_DIR" "$root")
  [ -z "$named" ] || fail "files naming the source or build folder:$(echo; echo "$named")"
  local elves=0
  while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    elves=$((elves + 1))
    while read -r path; do
      [[ "$path" == '$ORIGIN'* ]] || fail "${file#"$root"} searches '$path'"
    done < <(readelf -d "$file" | sed -nE 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]/\2/p' | tr ':' '\n')
  done < <(find "$root" -type f -print0)
  [ "$elves" -gt 0 ] || fail "no program or library in $root"
}

# check_grab <output file>: the example program's ten frames.
check_grab() {
  local out="$1" frames last=-1 id size
  frames=$(grep -cE '^frame [0-9]+: [0-9]+ x [0-9]+, [0-9]+ bytes$' "$out")
  [ "$frames" = 10 ] || fail "$frames frames printed, not 10:$(echo; cat "$out")"
  while read -r id size; do
    [ "$id" -gt "$last" ] || fail "frame id $id after $last"
    [ "$size" -gt 0 ] || fail "frame $id has $size bytes"
    last=$id
  done < <(sed -nE 's/^frame ([0-9]+): [0-9]+ x [0-9]+, ([0-9]+) bytes$/\1 \2/p' "$out")
}

# The library that a program loads comes from the installation.
check_loads_installed_library() { # <program> [env...]
  local program="$1"; shift
  local resolved
  resolved=$("${clean_env[@]}" "$@" ldd "$program" | sed -nE 's/^\s*libKYR\.so\.[0-9]+ => (\S+).*/\1/p')
  [ "$(realpath -m "$resolved")" = "$(realpath -m "$root_of_install$lib/libKYR.so.$KYR_SOVERSION")" ] ||
    fail "$program loads libKYR from '$resolved'"
}

# unpack_packages <root> <deb|ddeb>: every package of that kind unpacked into
# <root>, as an installation of all of them; false when there is none.
unpack_packages() {
  local root="$1" kind="$2" file found=1
  mkdir -p "$root"
  for file in "$KYR_PACKAGE_DIR"/*."$kind"; do
    [ -f "$file" ] || continue
    dpkg-deb -x "$file" "$root" || fail "$file does not unpack"
    found=0
  done
  return $found
}

# elf_files <root>: the programs and libraries below <root>, one a line.
elf_files() {
  local file
  while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 && echo "$file"
  done < <(find "$1" -type f -print0 | sort -z)
}

# build_id <ELF file>: its GNU build-id in hexadecimal.
build_id() {
  readelf -n "$1" 2>/dev/null | sed -n 's/^\s*Build ID: \([0-9a-f]*\)$/\1/p'
}

# in_debug_plugins <path>: true for a file of the debug build of the plug-ins.
in_debug_plugins() {
  [[ "$1" == */"$KYR_QLV2_DEBUGDIR"/plugins/* ]]
}

# run_gdb <folder> <file> <gdb commands...>: gdb on an installed file without
# running it, started in the folder, with the debug information of the
# unpacked debug packages; nothing asked of the network.
run_gdb() {
  local folder="$1" file="$2"; shift 2
  local -a commands=(-iex "set debuginfod enabled off" -iex "set debug-file-directory $work/installed/usr/lib/debug")
  local command
  for command in "$@"; do commands+=(-ex "$command"); done
  (cd "$folder" && env -u DEBUGINFOD_URLS timeout 120 gdb -nx -batch "${commands[@]}" "$file" 2>&1)
}

# check_source_line <installed file> <function>: gdb places the function in a
# source file of the tree and, started in the source folder, lists that
# file's text at its line. (A file that ccache compiled with its base_dir
# names its sources as ccache handed them to the compiler, relative to the
# build folder; gdb is started there for those.)
check_source_line() {
  local file="$1" function="$2" out source line listed folder
  out=$(run_gdb "$KYR_SOURCE_DIR" "$file" "info line $function")
  source=$(sed -nE 's/^Line ([0-9]+) of "([^"]+)".*/\2/p' <<<"$out" | head -n 1)
  line=$(sed -nE 's/^Line ([0-9]+) of "([^"]+)".*/\1/p' <<<"$out" | head -n 1)
  for folder in "$KYR_SOURCE_DIR" "$KYR_BUILD_DIR" ""; do
    [ -n "$folder" ] && [ -n "$source" ] && [[ "$source" != /* ]] && [ -f "$folder/$source" ] && break
  done
  if [ -z "$folder" ]; then
    fail "gdb finds no source line of $function in ${file#"$work/installed"}:$(echo; tail -n 5 <<<"$out")"
    return
  fi
  listed=$(run_gdb "$folder" "$file" "list $source:$line,$line" | sed -nE "s/^$line\t//p")
  [ "$listed" = "$(sed -n "${line}p" "$folder/$source")" ] ||
    fail "gdb lists '$listed' as line $line of $source for ${file#"$work/installed"}"
}

case_stage() {
  rm -rf "$root_of_install"
  DESTDIR="$root_of_install" cmake --install "$KYR_BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed:$(echo; tail -n 20 "$work/install.log")"
}

case_tree() {
  check_tree "$root_of_install" "$prefix" "$prefix/etc"
}

case_no_build_paths() {
  check_no_build_paths "$root_of_install"
}

case_headers() {
  local include="$root_of_install$prefix/$KYR_INCLUDEDIR" header
  local -a headers
  mapfile -t headers < <(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort)
  [ ${#headers[@]} -gt 0 ] || fail "no header installed"
  local i
  for i in "${!headers[@]}"; do
    printf '#include "%s"\n' "${headers[$i]}" >"$work/header$i.cpp"
  done
  # One compiler per header, side by side; each sees the installed headers only.
  (cd "$work" && for i in "${!headers[@]}"; do echo "$i"; done |
     xargs -P 8 -I{} sh -c 'c++ -std=c++17 -Wall -fsyntax-only -I"$1" "header$2.cpp" >"header$2.log" 2>&1 || echo "$2"' \
       sh "$include" {}) >"$work/failed"
  while read -r i; do
    fail "${headers[$i]} does not compile alone:$(echo; head -n 5 "$work/header$i.log")"
  done <"$work/failed"
}

case_example_cmake() {
  local build="$work/grab-cmake"
  "${clean_env[@]}" cmake -S "$KYR_SOURCE_DIR/examples/grab" -B "$build" -DCMAKE_PREFIX_PATH="$root_of_install$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
    { fail "the example does not configure:$(echo; tail -n 20 "$work/configure.log")"; return; }
  local found
  found=$(sed -n 's/^KYR_DIR:PATH=//p' "$build/CMakeCache.txt")
  [ "$(realpath -m "$found")" = "$(realpath -m "$root_of_install$prefix/$KYR_CMAKEDIR")" ] ||
    fail "find_package(KYR) found '$found'"
  cmake --build "$build" >"$work/build.log" 2>&1 ||
    { fail "the example does not build:$(echo; tail -n 20 "$work/build.log")"; return; }
  check_loads_installed_library "$build/grab"
  (cd "$work" && "${clean_env[@]}" GENICAM_GENTL64_PATH="$root_of_install$prefix/$KYR_GENTLDIR" \
     timeout 60 "$build/grab" >"$work/grab.out" 2>&1) || fail "the example failed:$(echo; cat "$work/grab.out")"
  check_grab "$work/grab.out"
}

case_example_pkgconfig() {
  local build="$work/grab-pkgconfig" pc="$root_of_install$lib/pkgconfig"
  mkdir -p "$build" && cp "$KYR_SOURCE_DIR/examples/grab/grab.cpp" "$KYR_SOURCE_DIR/examples/grab/Makefile" "$build"
  local include
  include=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags-only-I kyr | sed 's/^-I//; s/ *$//')
  [ "$(realpath -m "$include")" = "$(realpath -m "$root_of_install$prefix/$KYR_INCLUDEDIR")" ] ||
    fail "pkg-config names the include folder '$include'"
  "${clean_env[@]}" PKG_CONFIG_PATH="$pc" make -C "$build" >"$work/make.log" 2>&1 ||
    { fail "the example does not build with pkg-config:$(echo; tail -n 20 "$work/make.log")"; return; }
  check_loads_installed_library "$build/grab" LD_LIBRARY_PATH="$root_of_install$lib"
  (cd "$work" && "${clean_env[@]}" LD_LIBRARY_PATH="$root_of_install$lib" \
     GENICAM_GENTL64_PATH="$root_of_install$prefix/$KYR_GENTLDIR" \
     timeout 60 "$build/grab" >"$work/grab.out" 2>&1) || fail "the example failed:$(echo; cat "$work/grab.out")"
  check_grab "$work/grab.out"
}

case_featuredump() {
  local program="$root_of_install$prefix/$KYR_BINDIR/featuredump"
  check_loads_installed_library "$program"
  mkdir -p "$work/run" "$work/home"
  (cd "$work/run" && "${clean_env[@]}" HOME="$work/home" GENICAM_GENTL64_PATH="$root_of_install$prefix/$KYR_GENTLDIR" \
     timeout 120 "$program" </dev/null >"$work/featuredump.out" 2>&1) ||
    fail "featuredump failed:$(echo; tail -n 20 "$work/featuredump.out")"
  grep -q 'Output file: Camera.csv successful opened!' "$work/featuredump.out" ||
    fail "featuredump did not open its output:$(echo; tail -n 20 "$work/featuredump.out")"
  local lines
  lines=$(grep -c ';' "$work/run/Camera.csv" 2>/dev/null)
  [ "${lines:-0}" -gt 10 ] || fail "Camera.csv holds ${lines:-no} feature lines"
  grep -q '^[0-9]*;Width;' "$work/run/Camera.csv" || fail "Camera.csv has no Width feature"
}

case_manual_pages() {
  local man="$root_of_install$prefix/$KYR_MANDIR" program page text
  local -a programs
  mapfile -t programs < <(cd "$root_of_install$prefix/$KYR_BINDIR" && ls)
  [ ${#programs[@]} -gt 0 ] || { fail "no program installed"; return; }
  for program in "${programs[@]}"; do
    page="$man/man1/$program.1.gz"
    [ -f "$page" ] || { fail "no manual page for $program"; continue; }
    # Compressed without a name or a time of its own (gzip -n).
    [ "$(od -An -tu4 -j4 -N4 "$page" | tr -d ' ')" = 0 ] || fail "$program.1.gz holds a time stamp"
    # man finds the page below the installation and renders it without a
    # warning, as lintian renders it.
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -M "$man" "$program" \
      >/dev/null 2>"$work/$program.warnings" || fail "man does not render the page of $program"
    [ ! -s "$work/$program.warnings" ] ||
      fail "the page of $program warns:$(echo; head -n 5 "$work/$program.warnings")"
    text=$(LC_ALL=C MANWIDTH=80 man -E ascii -M "$man" "$program" 2>/dev/null)
    grep -qE "^ +$program +- " <<<"$text" || fail "the page of $program does not name it"
    local variable
    for variable in GENICAM_GENTL64_PATH KYRSIM_CONFIG; do
      section_of "$text" ENVIRONMENT | grep -qE "^ +$variable\$" || fail "the page of $program does not tell of $variable"
    done
    section_of "$text" FILES | grep -qE '^ +[^ ]' || fail "the page of $program names no file"
    if zcat "$page" | grep -F -e "$KYR_SOURCE_DIR" -e "$KYR_BUILD_DIR" >/dev/null; then
      fail "the page of $program names the source or build folder"
    fi
  done
  # calibgen's page tells of every option that the program's usage lists.
  if has_component tools; then
    local usage option
    usage=$(cd "$work" && "${clean_env[@]}" timeout 60 "$root_of_install$prefix/$KYR_BINDIR/calibgen" </dev/null)
    local -a options
    mapfile -t options < <(sed -nE 's/^(-[A-Za-z]+)[[:space:]].*/\1/p' <<<"$usage")
    [ ${#options[@]} -gt 0 ] || fail "calibgen printed no usage:$(echo; head -n 5 <<<"$usage")"
    text=$(LC_ALL=C MANWIDTH=80 man -E ascii -M "$man" calibgen 2>/dev/null)
    for option in "${options[@]}"; do
      section_of "$text" OPTIONS | grep -qE "^ +$option( |\$)" || fail "calibgen's page does not tell of $option"
    done
  fi
}

# section_of <rendered page> <section>: the lines of that section.
section_of() {
  awk -v section="$2" '/^[A-Z]/ { inside = ($0 == section); next } inside' <<<"$1"
}

# run_qlv2 <launcher> <program folder> [<tabs> <KYRSIM_CONFIG>]: the
# installed program, started through its launcher, opens the camera of the
# installed producer folder with the plug-ins of its own plugins folder and
# shows <tabs> plug-in tabs (14: without KYRSIM_CONFIG it starts on the
# installed camera of the plug-in family, as a first start after an install
# does; a configuration of the user's own chooses another camera).
run_qlv2() {
  local launcher="$root_of_install$prefix/$KYR_BINDIR/$1" plugins="$root_of_install$prefix/$2/plugins"
  local tabs="${3:-14}" config="${4:-}"
  local gentl="$root_of_install$prefix/$KYR_GENTLDIR" run="$work/$1${config:+-own}" report
  report="$run/report"
  mkdir -p "$run/work" "$run/home"
  (cd "$run/work" && "${clean_env[@]}" HOME="$run/home" QT_QPA_PLATFORM=offscreen \
     QT_PLUGIN_PATH="$KYR_PROBE_DIR" QT_QPA_GENERIC_PLUGINS=qlv2probe QLV2_PROBE_REPORT="$report" \
     ${config:+KYRSIM_CONFIG="$config"} timeout 180 "$launcher" >"$run/out" 2>&1)
  local status=$?
  [ "$status" = 0 ] || fail "$1 ended with $status:$(echo; tail -n 20 "$run/out"; cat "$report" 2>/dev/null)"
  [ -f "$report" ] || { fail "the probe in $1 wrote no report"; return; }
  local line
  while read -r line; do fail "$1 reported $line"; done < <(grep -E '^(failure|box)=' "$report")
  local path
  path=$(sed -n 's/^GENICAM_GENTL64_PATH=//p' "$report")
  [ "$(realpath -m "$path")" = "$(realpath -m "$gentl")" ] ||
    fail "$1 searched producers on '$path', not in the installed producer folder"
  local -a loaded
  mapfile -t loaded < <(sed -n 's/^loaded=//p' "$report")
  local producers="" mapped_plugins=0 kyr=""
  for path in "${loaded[@]}"; do
    case "$path" in
      *.cti) producers+="$path " ;;
      */plugins/*Plugin.so)
        [ "$(dirname "$path")" = "$(realpath "$plugins")" ] || fail "$1 loaded a plug-in from $path"
        mapped_plugins=$((mapped_plugins + 1)) ;;
      */libKYR.so*) kyr="$path" ;;
    esac
    if [[ "$path" == "$(realpath "$KYR_SOURCE_DIR")"/* || "$path" == "$(realpath "$KYR_BUILD_DIR")"/* ]] &&
       [[ "$path" != "$(realpath "$root_of_install")"/* && "$path" != "$(realpath "$KYR_PROBE_DIR")"/* ]]; then
      fail "$1 loaded $path from the build tree"
    fi
  done
  [ "$producers" = "$(realpath "$gentl")/KYRSim.cti " ] || fail "$1 loaded the producers '$producers'"
  [ "$mapped_plugins" = 14 ] || fail "$1 loaded $mapped_plugins plug-ins from $plugins, not its 14"
  local shown
  shown=$(sed -n 's/^tabs=//p' "$report")
  [ "$shown" = "$tabs" ] || fail "$1 showed ${shown:-no} plug-in tabs, not $tabs:$(echo; grep '^tab=' "$report")"
  [ "$(dirname "$kyr")" = "$(realpath "$root_of_install$lib")" ] || fail "$1 loaded libKYR from '$kyr'"
}

case_qlv2() {
  run_qlv2 QLV2 "$KYR_QLV2DIR"
  # A camera of no plug-in family, of the user's own: the four tabs that
  # apply to any camera.
  mkdir -p "$work/own"
  printf '%s\n' '{"interfaces":[{"devices":[{"vendor":"Velmarinth","model":"VLS-4K-Mono","serial":"VS21000001"}]}]}' \
    >"$work/own/camera.json"
  run_qlv2 QLV2 "$KYR_QLV2DIR" 4 "$work/own/camera.json"
  if has_component qlv2debug; then
    run_qlv2 QLV2-debug "$KYR_QLV2_DEBUGDIR"
  fi
}

case_packages() {
  rm -rf "$KYR_PACKAGE_DIR"
  (cd "$KYR_BUILD_DIR" && cpack -G DEB -B "$KYR_PACKAGE_DIR" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed:$(echo; tail -n 30 "$work/cpack.log")"
}

case_package_contents() {
  local architecture entry package deb depends
  architecture=$(dpkg --print-architecture)
  local unpacked="$work/unpacked" owners="$work/owners"
  mkdir -p "$unpacked"
  : >"$owners"
  for entry in $KYR_PACKAGES; do
    package="${entry#*:}"
    deb="$KYR_PACKAGE_DIR/${package}_${KYR_VERSION}_${architecture}.deb"
    [ -f "$deb" ] || { fail "no package $package: $(ls "$KYR_PACKAGE_DIR")"; continue; }
    [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is package '$(dpkg-deb -f "$deb" Package)'"
    [ "$(dpkg-deb -f "$deb" Version)" = "$KYR_VERSION" ] || fail "$package has version '$(dpkg-deb -f "$deb" Version)'"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$package is not for $architecture"
    depends=$(dpkg-deb -f "$deb" Depends)
    # Every package but the -dev one holds programs or libraries: its
    # dependencies on system libraries are computed from them.
    if [ "${entry%%:*}" != dev ]; then
      [[ "$depends" == *"libc6 (>= "* ]] || fail "$package has no computed dependencies: '$depends'"
    fi
    case "${entry%%:*}" in
      runtime | sim) [[ "$depends" != *"$(package_of runtime)"* ]] || fail "$package depends on the library: $depends" ;;
      *) [[ "$depends" == *"$(package_of runtime) (= $KYR_VERSION)"* ]] ||
           fail "$package does not depend on $(package_of runtime) (= $KYR_VERSION): '$depends'" ;;
    esac
    dpkg-deb -x "$deb" "$unpacked"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p' | sed "s|\$| $package|" >>"$owners"
  done
  check_tree "$unpacked" /usr /etc "$owners"
  check_no_build_paths "$unpacked"
  # Nor do the packages' control files (their checksums among them).
  for deb in "$KYR_PACKAGE_DIR"/*.deb "$KYR_PACKAGE_DIR"/*.ddeb; do
    [ -f "$deb" ] || continue
    if dpkg-deb --ctrl-tarfile "$deb" | tar -xO | grep -F -e "$KYR_SOURCE_DIR" -e "$KYR_BUILD_DIR" >/dev/null; then
      fail "the control files of ${deb##*/} name the source or build folder"
    fi
  done
  deb="$KYR_PACKAGE_DIR/$(package_of sim)_${KYR_VERSION}_${architecture}.deb"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null | grep -qx /etc/profile.d/kyr-sim.sh ||
    fail "the profile snippet is not a configuration file of $(package_of sim)"
  deb="$KYR_PACKAGE_DIR/$(package_of runtime)_${KYR_VERSION}_${architecture}.deb"
  # A program built against this library asks for it in this version or a
  # later one.
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs 2>/dev/null |
    grep -qx "libKYR $KYR_SOVERSION $(package_of runtime) (>= $KYR_VERSION)" ||
    fail "$(package_of runtime) has no shlibs entry for libKYR bound to $KYR_VERSION"
  # Installed programs and libraries carry no debug information.
  local file
  while IFS= read -r -d '' file; do
    readelf -S "$file" 2>/dev/null | grep -q '\.debug_info' && fail "${file#"$unpacked"} is not stripped"
  done < <(find "$unpacked" -type f -print0)
}

case_hardening() {
  local root="$work/installed" file name
  unpack_packages "$root" deb || { fail "no packages in $KYR_PACKAGE_DIR"; return; }
  # The C library's fortifiable functions: those that it has a checking
  # variant __<name>_chk of. As for lintian, the memory block functions do
  # not count: the compiler calls them plainly wherever the size of the
  # target is not known, in every C++ program that copies a string or grows
  # a vector, fortified or not.
  local libc
  libc=$(ldd "$(command -v readelf)" | awk '$1 == "libc.so.6" { print $3 }')
  declare -A fortifiable=()
  while read -r name; do fortifiable[$name]=1; done < <(nm -D --defined-only "$libc" |
    sed -nE 's/^[0-9a-f]+ [A-Za-z] __([A-Za-z0-9_]+)_chk(@.*)?$/\1/p' |
    grep -vxE 'w?mem(cpy|move|set)')
  [ ${#fortifiable[@]} -gt 10 ] || { fail "no fortifiable functions found in '$libc'"; return; }
  local elves=0 fortified=0 plain imports protected path
  while read -r file; do
    elves=$((elves + 1))
    path=${file#"$root"}
    readelf -d "$file" | grep -qE 'BIND_NOW|\(FLAGS_1\).* NOW( |$)' || fail "$path is not linked with BIND_NOW"
    readelf -lW "$file" | grep -q 'GNU_RELRO' || fail "$path has no RELRO segment"
    if readelf -lW "$file" | grep -q 'INTERP'; then
      readelf -h "$file" | grep -qE 'Type: +DYN' && readelf -d "$file" | grep -qE '\(FLAGS_1\).* PIE( |$)' ||
        fail "$path is not a position-independent executable"
    fi
    imports=$(nm -D --undefined-only "$file" | awk '{ sub(/@.*/, "", $2); print $2 }')
    grep -qx '__stack_chk_fail' <<<"$imports" || fail "$path has no stack protector"
    protected=$(grep -cE '^__[A-Za-z0-9_]+_chk$' <<<"$imports")
    plain=""
    while read -r name; do
      [ -n "${fortifiable[$name]:-}" ] && plain+=" $name"
    done <<<"$imports"
    if in_debug_plugins "$path"; then
      # Unoptimised, so not fortified; the package's lintian override says so.
      [ "$protected" = 0 ] || fail "$path of the unoptimised build calls fortified functions"
    elif [ "$protected" -gt 0 ]; then
      fortified=$((fortified + 1))
    elif [ -n "$plain" ]; then
      fail "$path calls$plain without fortification"
    fi
  done < <(elf_files "$root")
  [ "$elves" -gt 0 ] || fail "no program or library in the packages"
  [ "$fortified" -gt 0 ] || fail "no program or library calls a fortified function"
}

case_debug_packages() {
  local architecture entry package deb ddeb file id debug dbgroot path producer
  architecture=$(dpkg --print-architecture)
  declare -A holder=()
  local installed="$work/installed"
  for entry in $KYR_PACKAGES; do
    package="${entry#*:}"
    deb="$KYR_PACKAGE_DIR/${package}_${KYR_VERSION}_${architecture}.deb"
    ddeb="$KYR_PACKAGE_DIR/${package}-dbgsym_${KYR_VERSION}_${architecture}.ddeb"
    [ -f "$deb" ] || { fail "no package $package"; continue; }
    mkdir -p "$work/deb/$package"
    dpkg-deb -x "$deb" "$work/deb/$package" && dpkg-deb -x "$deb" "$installed"
    local -a elves
    mapfile -t elves < <(elf_files "$work/deb/$package")
    if [ ${#elves[@]} -eq 0 ]; then
      [ ! -e "$ddeb" ] || fail "$package holds no program or library but has a debug package"
      continue
    fi
    [ -f "$ddeb" ] || { fail "no debug package for $package"; continue; }
    [ "$(dpkg-deb -f "$ddeb" Package)" = "$package-dbgsym" ] || fail "$ddeb is package '$(dpkg-deb -f "$ddeb" Package)'"
    [ "$(dpkg-deb -f "$ddeb" Version)" = "$KYR_VERSION" ] || fail "$package-dbgsym has version '$(dpkg-deb -f "$ddeb" Version)'"
    [ "$(dpkg-deb -f "$ddeb" Architecture)" = "$architecture" ] || fail "$package-dbgsym is not for $architecture"
    [ "$(dpkg-deb -f "$ddeb" Depends)" = "$package (= $KYR_VERSION)" ] ||
      fail "$package-dbgsym depends on '$(dpkg-deb -f "$ddeb" Depends)'"
    dbgroot="$work/ddeb/$package"
    mkdir -p "$dbgroot"
    dpkg-deb -x "$ddeb" "$dbgroot" && dpkg-deb -x "$ddeb" "$installed"
    # Its checksums are those of its files as installed, and its
    # documentation is that of the package it belongs to.
    dpkg-deb --ctrl-tarfile "$ddeb" | tar -xO ./md5sums >"$work/md5sums" 2>/dev/null ||
      fail "$package-dbgsym has no md5sums"
    (cd "$dbgroot" && md5sum --check --quiet --strict "$work/md5sums" >"$work/md5sums.check" 2>&1) ||
      fail "$package-dbgsym's md5sums are not those of its files:$(echo; head -n 3 "$work/md5sums.check")"
    [ "$(wc -l <"$work/md5sums")" = "$(cd "$dbgroot" && find . -type f | wc -l)" ] ||
      fail "$package-dbgsym's md5sums do not list each of its files"
    [ "$(readlink "$dbgroot/usr/share/doc/$package-dbgsym")" = "$package" ] ||
      fail "the documentation of $package-dbgsym is not that of $package"
    # The debug information of each program and library under its build-id,
    # and nothing else.
    declare -A expected=()
    for file in "${elves[@]}"; do
      path=${file#"$work/deb/$package"}
      id=$(build_id "$file")
      [ ${#id} -ge 16 ] || { fail "$path has no build-id"; continue; }
      readelf -S "$file" | grep -q '\.debug_info' && fail "$path is not stripped"
      debug="/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
      expected[$debug]=1
      if [ ! -f "$dbgroot$debug" ]; then
        fail "$package-dbgsym has no debug information for $path ($debug)"
        continue
      fi
      [ "$(build_id "$dbgroot$debug")" = "$id" ] || fail "$debug is not the debug information of $path"
      readelf -S "$dbgroot$debug" | grep -q '\.debug_info' && readelf -S "$dbgroot$debug" | grep -q '\.debug_line' ||
        fail "$debug holds no debug information and lines of $path"
      # Every compilation unit was compiled with the stack protector and the
      # stack clash protection, the debug build of the plug-ins too.
      readelf --debug-dump=info --dwarf-depth=1 "$dbgroot$debug" 2>/dev/null |
        sed -nE 's/.*DW_AT_producer.*: (GNU .*)$/\1/p' >"$work/producers"
      [ -s "$work/producers" ] || fail "$debug records no compilation unit of $path"
      if grep -qvE -e '-fstack-protector-strong( |$)' "$work/producers" ||
         grep -qvE -e '-fstack-clash-protection( |$)' "$work/producers"; then
        fail "parts of $path were compiled without the stack protections:$(echo; grep -vE -e '-fstack-clash-protection' "$work/producers" | head -n 2)"
      fi
      # The debug build of the plug-ins is unoptimised, QLV2's own plug-ins
      # are not: the last optimisation level that their compilation units
      # record says so.
      if [[ "$path" == */plugins/* ]]; then
        producer=$(grep -oE '(^| )-O[0-9sgz]*' "$work/producers" | tail -n 1 | tr -d ' ')
        if in_debug_plugins "$path"; then
          [ "$producer" = -O0 ] || fail "$path of the unoptimised build was compiled with '$producer'"
        else
          [ -n "$producer" ] && [ "$producer" != -O0 ] || fail "$path was compiled with '$producer'"
        fi
      fi
    done
    while read -r path; do
      [ -n "${expected[$path]:-}" ] || fail "$package-dbgsym holds $path, which belongs to none of its files"
      if [ -n "${holder[$path]:-}" ]; then
        fail "$path is in both ${holder[$path]}-dbgsym and $package-dbgsym"
      fi
      holder[$path]=$package
    done < <(cd "$dbgroot" && find . -type f -printf '/%P\n' | grep -v "^/usr/share/doc/")
    unset expected
  done

  # gdb on the installed programs and plug-ins, with their debug packages,
  # names the function of the source and lists its line.
  if has_component tools; then
    check_source_line "$installed/usr/$KYR_BINDIR/calibgen" main
  fi
  if has_component qlv2; then
    check_source_line "$installed/usr/$KYR_BINDIR/QLV2" main
    check_source_line "$(ls "$installed/usr/$KYR_QLV2DIR"/plugins/*_ColorPlugin.so)" ColorPlugin::Load
  fi
  if has_component qlv2debug; then
    check_source_line "$installed/usr/$KYR_BINDIR/QLV2-debug" main
    check_source_line "$installed/usr/$KYR_QLV2_DEBUGDIR/plugins/libColorPlugin.so" ColorPlugin::Load
  fi
}

case_lintian() {
  local -a debs
  mapfile -t debs < <(ls "$KYR_PACKAGE_DIR"/*.deb "$KYR_PACKAGE_DIR"/*.ddeb 2>/dev/null)
  [ ${#debs[@]} -gt 0 ] || { fail "no packages in $KYR_PACKAGE_DIR"; return; }
  lintian --fail-on warning --tag-display-limit 0 -I "${debs[@]}" >"$work/lintian.log" 2>&1 ||
    fail "lintian reports warnings or errors"
  local line
  while read -r line; do
    fail "lintian: $line"
  done < <(grep -E '^[A-Z]: [^ ]+: (hardening-[a-z-]+|no-manual-page)( |$)' "$work/lintian.log")
  # Every override that a package holds comes with its reason, a comment
  # right above it.
  local deb file
  for deb in "${debs[@]}"; do
    [[ "$deb" == *.deb ]] || continue
    rm -rf "$work/overrides" && mkdir -p "$work/overrides"
    dpkg-deb -x "$deb" "$work/overrides"
    for file in "$work/overrides"/usr/share/lintian/overrides/*; do
      [ -f "$file" ] || continue
      awk -v name="${file##*/}" '
        /^[[:space:]]*$/ { reason = 0; next }
        /^#/ { reason = 1; next }
        !reason { print "the override of " name " has no reason: " $0 }
      ' "$file" >"$work/reasons"
      while read -r line; do fail "$line"; done <"$work/reasons"
    done
  done
  # Shown in the test's output either way.
  cat "$work/lintian.log"
}

name="${1:-}"
if ! declare -F "case_${name//-/_}" >/dev/null; then
  echo "usage: $0 <case> (see the head of this file)" >&2
  exit 2
fi
"case_${name//-/_}"
if [ "$failures" -gt 0 ]; then
  echo "$name: $failures failure(s)" >&2
  exit 1
fi
echo "$name: ok"
