# Sourced by the shell tests.

fail() { echo "FAIL: $*" >&2; exit 1; }

# A fresh folder in `work` for the test, removed when the test ends, with
# the resources server it started, if any.
make_work() {
  work=$(mktemp -d)
  server=
  trap stop_work EXIT
}
stop_work() {
  [ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}

# Starts the resources server BINARY on a free port of 127.0.0.1 for the
# release folder ROOT, its output in LOG; sets `server` to its process and
# `port` to its port.
start_resources_server() {
  local binary=$1 root=$2 log=$3
  # The log exists before the server opens it: a read that fails would end
  # a test run under set -e.
  : > "$log"
  "$binary" --root "$root" --listen 127.0.0.1:0 >> "$log" 2>&1 &
  server=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.* on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  fail "the resources server did not start: $(cat "$log")"
}

# The lines the README's product wrote into FILE, once it has said it runs
# (the updater starts it again in the background), without carriage returns.
product_lines() {
  local file=$1
  for _ in $(seq 600); do
    grep -q "runs with" "$file" && break
    sleep 0.1
  done
  tr -d '\r' < "$file" | grep "^product"
}
