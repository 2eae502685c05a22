# Shared by scripts/test and scripts/run: packages, the project's Wine prefix,
# the X server and the wineserver. Source it; call orb_cleanup on exit.

ORB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ORB_BUILD="$ORB_ROOT/build"
ORB_RUNDIR="$ORB_BUILD/run"          # symlinks that stand for COM port cables
export WINEPREFIX="$ORB_BUILD/wine"
export WINEDEBUG=-all
export WINEARCH=win64
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

ORB_PACKAGES=(g++ g++-mingw-w64-x86-64-posix wine64 xvfb xauth libgl1-mesa-dri libglx-mesa0
              fonts-dejavu-core cmake ninja-build googletest socat python3
              clang libclang-rt-14-dev fp-utils)

orb_log() { printf '\033[1m== %s\033[0m\n' "$*"; }

orb_install_packages() {
  local missing=() p
  for p in "${ORB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  orb_log "installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

ORB_XVFB_PID=
orb_start_x() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fd_file
  fd_file=$(mktemp)
  # What it says (a refused client, say) goes to a log of its own.
  mkdir -p "$ORB_BUILD"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>>"$ORB_BUILD/xvfb.log" &
  ORB_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
}

ORB_WINESERVER_STARTED=
orb_start_wineserver() {
  # Wine's background processes inherit pipes; keep every one of them away
  # from the callers' output, or a test runner waits for ever.
  # A server that already runs for this prefix is shared, and left running.
  # Its complaints (a client's protocol error, say) go to a log of their own.
  if "$WINESERVER" -p </dev/null >/dev/null 2>>"$ORB_BUILD/wineserver.log"; then
    ORB_WINESERVER_STARTED=1
  fi
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
  orb_window_mode
  orb_hold_desktop
}

# Wine starts the desktop process (explorer) from the first program that
# needs it, and that process keeps the program's standard error open: CTest
# then waits for the pipe until the desktop closes, minutes after the test
# ended. The desktop is started here instead, and a command prompt waiting
# on a FIFO keeps it in use until orb_cleanup closes the FIFO.
ORB_DESKTOP_FD=
orb_hold_desktop() {
  [ -n "${DISPLAY:-}" ] && [ -z "$ORB_DESKTOP_FD" ] || return 0
  local fifo="$ORB_RUNDIR/desktop-hold"
  mkdir -p "$ORB_RUNDIR"
  rm -f "$fifo"
  mkfifo "$fifo"
  "$WINE" cmd <"$fifo" >/dev/null 2>&1 &
  exec {ORB_DESKTOP_FD}>"$fifo"
  rm -f "$fifo"
  "$WINE" explorer.exe /desktop </dev/null >/dev/null 2>&1 {ORB_DESKTOP_FD}>&- &
}

orb_cleanup() {
  if [ -n "$ORB_DESKTOP_FD" ]; then
    exec {ORB_DESKTOP_FD}>&-
    ORB_DESKTOP_FD=
  fi
  if [ -n "$ORB_WINESERVER_STARTED" ]; then
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$ORB_XVFB_PID" ]; then
    kill "$ORB_XVFB_PID" 2>/dev/null || true
    wait "$ORB_XVFB_PID" 2>/dev/null || true
  fi
}

orb_reg() { "$WINE" reg add "$@" /f </dev/null >/dev/null 2>&1; }

# COM ports of the prefix, each pointing at a fixed symlink in the run folder
# that a simulator or a test's peer re-points at its pseudo-terminal. Tests
# that run in parallel use different numbers; scripts/run takes COM20, the
# program's own tests COM21 to COM28 and the u-blox view's COM29 to COM32.
ORB_COM_PORTS=(5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32)

orb_register_ports() {
  local n
  for n in "${ORB_COM_PORTS[@]}"; do
    orb_reg 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$ORB_RUNDIR/com$n"
  done
}

# Creates the project's own prefix once (never the user's default one).
orb_make_prefix() {
  local ready="$WINEPREFIX/.orbilux-ready"
  if [ -f "$ready" ]; then
    grep -qxF "ports=${ORB_COM_PORTS[*]}" "$ready" && return 0
    # A prefix made with fewer ports gets the new ones. Wine reads the list
    # when its server starts, so the server is restarted once, here.
    orb_log "registering COM ports ${ORB_COM_PORTS[*]} in $WINEPREFIX"
    mkdir -p "$ORB_RUNDIR"
    orb_register_ports
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w
    ORB_WINESERVER_STARTED=
    echo "ports=${ORB_COM_PORTS[*]}" >"$ready"
    return 0
  fi
  orb_log "creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX" "$ORB_RUNDIR"
  WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i </dev/null >/dev/null 2>&1
  "$WINESERVER" -w
  orb_start_wineserver
  orb_reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'DejaVu Sans'
  orb_reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
  orb_reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d ''
  orb_reg 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10
  # Wine reads the port list when its server starts.
  orb_register_ports
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w
  ORB_WINESERVER_STARTED=
  echo "ports=${ORB_COM_PORTS[*]}" >"$ready"
}

# Settings made on every run (the wineserver must be running): the crash
# reports' Documents folder is one the scripts own and clear, and an
# unhandled exception starts no debugger and shows no box of Wine's own.
orb_prepare_run() {
  local docs="$ORB_RUNDIR/documents"
  mkdir -p "$docs"
  rm -f "$docs"/*
  local win_docs
  win_docs="Z:$(printf '%s' "$docs" | tr / '\\')"
  # Wine rewrites "Shell Folders" from "User Shell Folders": set both.
  orb_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' /v Personal /t REG_SZ /d "$win_docs"
  orb_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal /t REG_SZ /d "$win_docs"
  orb_reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d ''
  orb_reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d '1'
}

# On our own X server no window manager runs, and Wine waits for one (about
# 2 s) whenever it hides or destroys a window it hands to a manager: there
# the windows are left unmanaged. On a desktop with a manager they stay
# managed.
orb_window_mode() {
  local key='HKCU\Software\Wine\X11 Driver'
  if [ -n "$ORB_XVFB_PID" ]; then
    orb_reg "$key" /v Managed /t REG_SZ /d N
  else
    "$WINE" reg delete "$key" /v Managed /f </dev/null >/dev/null 2>&1 || true
  fi
}
