# Helpers shared by the scripts in this folder. Sourced, never run.
# shellcheck shell=bash

# shellcheck disable=SC2034  # the variables here are for the sourcing scripts
IMPC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMPC_FB_PORT=3050
IMPC_FB_PIDFILE=${IMPC_FB_PIDFILE:-/tmp/impc-firebird.pid}
IMPC_FB_LOG=${IMPC_FB_LOG:-/tmp/impc-firebird.log}
# The test runs that use the server (scripts/test-firebird), and whether one
# of them started it.
IMPC_FB_RUNS=${IMPC_FB_RUNS:-/tmp/impc-firebird-runs}
IMPC_CUPS_PIDFILE=${IMPC_CUPS_PIDFILE:-/tmp/impc-cupsd.pid}
IMPC_CUPS_LOG=${IMPC_CUPS_LOG:-/tmp/impc-cupsd.log}
# The shop administrator every script uses; setup makes the server accept it.
IMPC_DBA_USER=SYSDBA
IMPC_DBA_PASSWORD=masterkey

# Embedded Firebird keeps its lock files in /tmp/firebird, which only root and
# user firebird may write; anyone else needs a lock folder of their own.
if [[ $EUID -ne 0 && -z ${FIREBIRD_LOCK:-} ]]; then
  export FIREBIRD_LOCK=/tmp/impc-firebird-lock-$EUID
  mkdir -p "$FIREBIRD_LOCK"
fi

# Under CI (CI=true) warnings are errors: this goes after a configure preset of
# CMakePresets.json. The presets say IMPC_WERROR=OFF, so a tree configured
# once under CI does not keep -Werror.
werror_under_ci=()
if [[ ${CI:-} == true ]]; then werror_under_ci=(-DIMPC_WERROR=ON); fi

say() { printf '%s: %s\n' "$(basename "$0")" "$*"; }
die() {
  say "$*" >&2
  exit 1
}

need_root() {
  [[ $EUID -eq 0 ]] || die "$1 needs root"
}

# True when something accepts connections on the Firebird port of "localhost".
# Debian's firebird.conf binds the server to "localhost", which is ::1 or
# 127.0.0.1 depending on /etc/hosts; bash, like the Firebird client, tries
# every address the name resolves to, so this finds the server either way.
fb_answers() {
  (exec 3<>"/dev/tcp/localhost/$IMPC_FB_PORT") 2>/dev/null
}

# True when the server does its work: the service manager accepts the
# administrator. A server whose port is open may not yet answer requests.
fb_attaches() {
  fbsvcmgr "localhost/$IMPC_FB_PORT:service_mgr" user "$IMPC_DBA_USER" password "$IMPC_DBA_PASSWORD" \
    info_server_version >/dev/null 2>&1
}

# True when the CUPS scheduler answers at cupsServer() (CUPS_SERVER or
# /run/cups/cups.sock). lpstat -r exits with 0 either way: only its words tell,
# in English under LC_ALL=C.
cups_answers() {
  [[ $(LC_ALL=C lpstat -r 2>/dev/null) == "scheduler is running" ]]
}

# True while pid names a live (not zombie) process.
pid_alive() {
  local state
  [[ -r /proc/$1/stat ]] || return 1
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# A text as an SQL string literal, every single quote doubled.
sql_quote() {
  local q="'"
  printf "'%s'" "${1//$q/$q$q}"
}

# isql-fb as the administrator. Always UTF8: the SQL files are UTF-8 and a
# connection without a character set would store their accents as mojibake.
fb_isql() {
  isql-fb -q -b -ch UTF8 -user "$IMPC_DBA_USER" -password "$IMPC_DBA_PASSWORD" "$@"
}

# create_database DSN SQLFILE... : drops the database at DSN when it exists,
# creates it anew and runs the SQL files into it, in order. DSN is either a
# plain path (embedded) or localhost:/path (through the server).
create_database() {
  local dsn=$1 file sql
  shift
  file=${dsn#localhost:}
  if [[ -e $file ]]; then
    echo 'drop database;' | fb_isql "$dsn" \
      || die "cannot replace $file; is a program still using it?"
  fi
  printf 'create database %s user %s password %s page_size 8192 default character set WIN1252;\n' \
    "$(sql_quote "$dsn")" "$(sql_quote "$IMPC_DBA_USER")" "$(sql_quote "$IMPC_DBA_PASSWORD")" \
    | isql-fb -q -b -ch UTF8 \
    || die "cannot create $dsn"
  for sql in "$@"; do
    fb_isql -i "$sql" "$dsn" || die "$sql failed on $dsn"
  done
}

# Firebird for a run of test phases: started when nothing answers yet and then
# stopped by fb_stop_if_started_here, so a server someone else runs is left
# alone and a caller that started one keeps it for all its phases.
IMPC_FB_STARTED_HERE=false
fb_start_if_needed() {
  if fb_answers; then return 0; fi
  IMPC_FB_STARTED_HERE=true
  "$IMPC_ROOT/scripts/firebird-start"
}
fb_stop_if_started_here() {
  if $IMPC_FB_STARTED_HERE; then "$IMPC_ROOT/scripts/firebird-stop" || true; fi
}

# The CUPS scheduler likewise, for a caller that wants one scheduler for all
# its suites. scripts/test does not: each CUPS suite starts one when none runs,
# and tst_faults_cups stops and restarts only a scheduler it started itself.
IMPC_CUPS_STARTED_HERE=false
cups_start_if_needed() {
  if cups_answers; then return 0; fi
  IMPC_CUPS_STARTED_HERE=true
  "$IMPC_ROOT/scripts/cups-start"
}
cups_stop_if_started_here() {
  if $IMPC_CUPS_STARTED_HERE; then "$IMPC_ROOT/scripts/cups-stop" || true; fi
}
