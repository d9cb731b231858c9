# Sourced by the scripts: runs one long stage with its output in a log file, prints a line when
# it starts, its progress every 20 seconds and its time when it ends; on failure the end of the
# log and the log's path.
#   stage NAME LOG COMMAND [ARGS...]
# Progress is the last "[n/m]" (ninja) or "n/m Test" (ctest) line of the log, or the log's last
# line. Stage lines go to stderr, so that a command's own output on stdout stays clean.
stage() {
  local name=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  local start=$SECONDS
  echo "$name ... (log: $log)" >&2
  "$@" >"$log" 2>&1 &
  local pid=$! status=0 waited=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    if [ $((waited % 20)) -eq 0 ] && kill -0 "$pid" 2>/dev/null; then
      local at
      at=$(grep -aoE '^\[[0-9]+/[0-9]+\]|^ *[0-9]+/[0-9]+ Test' "$log" | tail -1 | sed 's/ *Test$//; s/^ *//' || true)
      [ -n "$at" ] || at=$(tail -c 200 "$log" | tail -1 | cut -c1-60)
      echo "  $name: $((SECONDS - start)) s ${at:+($at)}" >&2
    fi
  done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$name: FAILED after $((SECONDS - start)) s; the end of $log:" >&2
    tail -n 40 "$log" | sed 's/^/  | /' >&2
    return "$status"
  fi
  echo "$name: done in $((SECONDS - start)) s" >&2
}
