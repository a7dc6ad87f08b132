#!/usr/bin/env bash
# The Debian package: built by scripts/package, its contents and metadata checked with
# dpkg-deb, desktop-file-validate, appstreamcli and lintian, then installed with apt on
# this (throwaway, root) machine, started under Xvfb until its window shows, and removed.
# Installing needs root: CI runs as root; elsewhere the install steps fail, never pass.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"

APP_ID=com.velmor.orbilux
PACKAGE=orbilux-desktop
# The package is for Linux: its synopsis, the desktop entry's comment and the AppStream summary
# say so in the same words.
SUMMARY="Minimal Hubble Space Telescope wallpaper app for Linux"
passed=0
failed=0
check() { # check NAME COMMAND...: runs one check and counts it
  local name="$1"; shift
  if "$@"; then
    echo "package: ok   $name"; passed=$((passed + 1))
  else
    echo "package: FAIL $name"; failed=$((failed + 1))
  fi
}
fail() { echo "package: FAIL $1"; failed=$((failed + 1)); }

tmp=$(mktemp -d /tmp/orbilux-package-suite.XXXXXX)
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- Build -------------------------------------------------------------------------------
deb=$("$ORBILUX_ROOT/scripts/package" 2>"$tmp/package.log")
if [[ -z "$deb" || ! -f "$deb" ]]; then
  tail -n 40 "$tmp/package.log"
  fail "scripts/package builds the package"
  report package "$passed" "$failed"
  exit 1
fi
passed=$((passed + 1))
echo "package: ok   scripts/package built $deb"
build=$(dirname "$deb")

# --- Contents ----------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/contents"
expected=(
  /usr/share/applications/$APP_ID.desktop
  /usr/share/metainfo/$APP_ID.metainfo.xml
  /usr/share/doc/$PACKAGE/copyright
  /usr/share/doc/$PACKAGE/changelog.gz
  /usr/share/man/man1/orbilux.1.gz
  /usr/share/icons/hicolor/128x128@2/apps/$APP_ID.png
  /usr/bin/orbilux
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
done
lists_expected() {
  local f missing=0
  for f in "${expected[@]}"; do
    grep -qxF "$f" "$tmp/contents" || { echo "  missing from the package: $f"; missing=1; }
  done
  # Nothing outside /usr (no /usr/local, no /etc).
  if grep -v '^/usr/' "$tmp/contents" | grep -qv '^/$'; then
    echo "  outside /usr:"; grep -v '^/usr/' "$tmp/contents"; missing=1
  fi
  return $missing
}
check "dpkg-deb -c lists the program, desktop entry, metainfo, icons and docs" lists_expected

control_fields() {
  local ok=0 field want got
  while IFS='|' read -r field want; do
    got=$(dpkg-deb -f "$deb" "$field")
    [[ "$got" == "$want" ]] || { echo "  $field: '$got', expected '$want'"; ok=1; }
  done <<EOF
Package|$PACKAGE
Version|1.0.0
Section|graphics
Architecture|$(dpkg --print-architecture)
Recommends|pkexec, fonts-inter
EOF
  dpkg-deb -f "$deb" Description | head -n 1 | grep -qxF "$SUMMARY" || { echo "  Description synopsis differs"; ok=1; }
  dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<]+ <[^@>]+@[^>]+>$' || { echo "  Maintainer is not 'Name <address>'"; ok=1; }
  # Each recommended package is one apt knows, so that a user's install can bring it.
  local recommended candidate
  for recommended in $(dpkg-deb -f "$deb" Recommends | tr -d ' ' | tr ',' ' '); do
    candidate=$(apt-cache policy "$recommended" | sed -n 's/^ *Candidate: //p')
    if [[ -z "$candidate" || "$candidate" == "(none)" ]]; then
      echo "  Recommends $recommended, which apt cannot install"; ok=1
    fi
  done
  # dpkg-shlibdeps read them from the program: GTK 3 and WebKitGTK 4.1 must be among them.
  # So must the tray's library, RandR, OpenSSL and libcurl (which the program opens at its first
  # request: the build names it).
  local depends; depends=$(dpkg-deb -f "$deb" Depends)
  echo "  Depends: $depends"
  [[ "$depends" == *libgtk-3-0* && "$depends" == *libwebkit2gtk-4.1-0* ]] \
    || { echo "  Depends lacks GTK 3 or WebKitGTK 4.1"; ok=1; }
  local library
  for library in libcurl4 libayatana-appindicator3-1 libxcb-randr0 libssl3; do
    local dependency="(^|, )${library}(t64)? \\(>= [0-9.]+\\)"
    [[ "$depends" =~ $dependency ]] || { echo "  Depends lacks $library"; ok=1; }
  done
  return $ok
}
check "control fields: name, version, section, synopsis, maintainer, computed dependencies" control_fields

mkdir -p "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
check "desktop-file-validate" desktop-file-validate "$tmp/root/usr/share/applications/$APP_ID.desktop"
same_summary_everywhere() {
  local ok=0 comment summary
  comment=$(sed -n 's/^Comment=//p' "$tmp/root/usr/share/applications/$APP_ID.desktop")
  summary=$(sed -n 's|^ *<summary>\(.*\)</summary>$|\1|p' "$tmp/root/usr/share/metainfo/$APP_ID.metainfo.xml")
  [[ "$comment" == "$SUMMARY" ]] || { echo "  desktop entry Comment: '$comment'"; ok=1; }
  [[ "$summary" == "$SUMMARY" ]] || { echo "  metainfo summary: '$summary'"; ok=1; }
  return $ok
}
check "the desktop entry's comment and the metainfo summary are the package's synopsis" same_summary_everywhere
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/$APP_ID.metainfo.xml"

no_lintian_errors() {
  # --fail-on error: warnings and notes are printed but do not fail the check. Lintian's
  # complaint about running as root is about its own safety, not the package's.
  lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' \
    | tee "$tmp/lintian.txt"
  return "${PIPESTATUS[0]}"
}
check "lintian reports no errors" no_lintian_errors

# --- Hardening ----------------------------------------------------------------------------
# Debian's usual hardening, every item required: PIE, stack protector, fortified functions,
# full RELRO with immediate binding, and control-flow protection. Debian 12's C start files
# (Scrt1.o, crti.o) carry no IBT/SHSTK note, so the linker can mark no program on it and
# hardening-check's note test cannot pass there; the instructions themselves are checked
# instead: every global function of the program, but the start files' _start, _init and
# _fini, must begin with endbr64, which only -fcf-protection puts there.
all_functions_have_endbr64() {
  local program="$1" total missing
  nm --defined-only "$program" | awk '$2 == "T" && $3 !~ /^_(start|init|fini)$/ {print $3}' >"$tmp/functions"
  objdump -d --no-show-raw-insn "$program" | awk '
    NR == FNR { global[$1] = 1; next }
    /^[0-9a-f]+ <[^>]+>:$/ {
      name = $2; gsub(/[<>:]/, "", name)
      if (!(name in global)) next
      getline; total++
      if ($0 !~ /endbr64/) { missing++; if (missing <= 5) print "  no endbr64 at the start of " name }
    }
    END { print total + 0, missing + 0 > "/dev/stderr" }' "$tmp/functions" - 2>"$tmp/endbr"
  read -r total missing <"$tmp/endbr"
  echo "  $total global functions, $missing without endbr64"
  ((total > 0 && missing == 0))
}
hardened() {
  local program="$tmp/root/usr/bin/orbilux" options=() status=0
  local start_file; start_file=$(gcc -print-file-name=Scrt1.o)
  local arch; arch=$(dpkg --print-architecture)
  if [[ "$arch" != amd64 ]]; then
    echo "  $arch: control-flow protection is not checked"; options+=(--nocfprotection)
  elif ! readelf -n "$start_file" | grep -q 'x86 feature:.*IBT.*SHSTK'; then
    echo "  $start_file has no IBT/SHSTK note: checking the program's instructions instead"
    options+=(--nocfprotection)
    all_functions_have_endbr64 "$build/orbilux" || status=1
  fi
  hardening-check "${options[@]}" "$program" || status=1
  if grep -E '(^| )hardening-' "$tmp/lintian.txt"; then
    echo "  lintian reports missing hardening"; status=1
  fi
  return $status
}
check "the program is built hardened (hardening-check, lintian's hardening tags)" hardened

# --- Install, start, remove ---------------------------------------------------------------
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
installed() { [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$PACKAGE" 2>/dev/null)" == ii* ]]; }
# A copy left by an interrupted run would hide what this install does.
installed && apt_get remove "$PACKAGE" >/dev/null

# Without the recommended packages: the program must install and run without them, and
# the machine's fonts (which the app suite's page checks run with) stay as install-deps
# set them.
install_package() {
  apt_get install --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 || { tail -n 20 "$tmp/apt.log"; return 1; }
  installed && [[ -x /usr/bin/orbilux ]]
}
if ! check "apt-get install the package" install_package; then
  fail "the installed program shows its window"
  fail "apt-get remove leaves nothing behind"
  report package "$passed" "$failed"
  exit 1
fi
dpkg -L "$PACKAGE" >"$tmp/owned"

shows_window() {
  mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x800x24 >"$tmp/display" 2>/dev/null &
  xvfb_pid=$!
  local i
  for i in $(seq 50); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
  [[ -s "$tmp/display" ]] || { echo "  Xvfb did not start"; return 1; }
  local wm_class
  wm_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$APP_ID.desktop")
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
    XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" DISPLAY=":$(head -n 1 "$tmp/display")" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 WM_CLASS_WANTED="$wm_class" LOG="$tmp/orbilux.log" \
    dbus-run-session -- bash -c '
      /usr/bin/orbilux >"$LOG" 2>&1 &
      pid=$!
      # The window: mapped, titled "Orbilux", of the started process.
      win=$(timeout 60 xdotool search --sync --onlyvisible --name "^Orbilux\$" | head -n 1)
      status=0
      if [[ -z "$win" ]]; then
        echo "  no visible window titled Orbilux within 60 s"; status=1
      else
        echo "  window $win: $(xprop -id "$win" WM_CLASS _NET_WM_PID | tr "\n" " ")"
        [[ "$(xprop -id "$win" _NET_WM_PID)" == *"= $pid" ]] || { echo "  the window is not the started process'"'"'s"; status=1; }
        # The desktop entry ties the window to its launcher through this class.
        xprop -id "$win" WM_CLASS | grep -qF "\"$WM_CLASS_WANTED\"" \
          || { echo "  WM_CLASS does not name StartupWMClass=$WM_CLASS_WANTED"; status=1; }
        # The application icon, for the window list and the task switcher.
        xprop -id "$win" _NET_WM_ICON | grep -q "^_NET_WM_ICON(CARDINAL) = " \
          || { echo "  the window has no icon (_NET_WM_ICON)"; status=1; }
      fi
      kill -0 "$pid" 2>/dev/null || { echo "  the program ended early"; status=1; }
      kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
      exit $status' 2>>"$tmp/session.log"
  local status=$?
  ((status == 0)) || tail -n 20 "$tmp/orbilux.log" "$tmp/session.log"
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  return $status
}
check "the installed program shows its window, with its class and icon" shows_window

removes_cleanly() {
  apt_get remove "$PACKAGE" >"$tmp/apt.log" 2>&1 || { tail -n 20 "$tmp/apt.log"; return 1; }
  local left=0 path
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$PACKAGE" 2>/dev/null)" == un* || -z "$(dpkg-query -W -f='${db:Status-Abbrev}' "$PACKAGE" 2>/dev/null)" ]] \
    || { echo "  dpkg still records the package: $(dpkg-query -W -f='${db:Status-Abbrev}' "$PACKAGE")"; left=1; }
  while read -r path; do
    [[ -e "$path" ]] || continue
    # A folder may stay when another package owns it too (the hicolor theme's folders).
    if [[ -d "$path" ]] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    if [[ -d "$path" && -n "$(ls -A "$path")" ]]; then continue; fi
    echo "  left behind: $path"; left=1
  done <"$tmp/owned"
  return $left
}
check "apt-get remove leaves nothing behind" removes_cleanly

report package "$passed" "$failed"
[[ "$failed" -eq 0 ]]
