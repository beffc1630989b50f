#!/bin/sh
# The idle figure (docs/PERFORMANCE.md): starts the storage emulator with the sample content
# and runs the app through scripts/idle.script (the home screen, 30 s idle, a scroll), headless
# or, with --window, in a window on a virtual X server; pidstat samples the app's CPU once a
# second through the 30 s idle, and --frame-stats records every frame.
#   scripts/idle.sh [--window]        BUILD=build/release by default; needs pidstat (sysstat)
set -eu
cd "$(dirname "$0")/.."
. scripts/emulator-env.sh
BIN="${BUILD:-build/release}"
OUT="$BIN/idle"
WINDOW=
[ "${1:-}" = "--window" ] && WINDOW=1
rm -rf "$OUT"
mkdir -p "$OUT"
"$BIN/tools/sample_content/modshelf-sample-content" --out "$OUT/content" >/dev/null
start_emulator "$OUT" idle
export MESA_SHADER_CACHE_DISABLE=true
APP="$BIN/app/modshelf --install-dir $OUT/content/install --data-dir $OUT/data --script scripts/idle.script \
    --frame-stats $OUT/frames.jsonl"
if [ -n "$WINDOW" ]; then
    xvfb-run -a -s "-screen 0 800x1400x24" $APP >"$OUT/app.log" 2>&1 &
else
    $APP --headless >"$OUT/app.log" 2>&1 &
fi
RUNNER=$!
# The home screen and its pictures show within a second or two; the 30 s sampled lie inside the 40 s wait.
sleep 6
PID=$(pgrep -n -f "modshelf --install-dir $OUT" || true)
[ -n "$PID" ] || { echo "the app is not running" >&2; cat "$OUT/app.log" >&2; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
BEFORE=$(ticks)
pidstat -u -p "$PID" 1 30 | tee "$OUT/pidstat.txt" | tail -n 1
AFTER=$(ticks)
awk -v t="$((AFTER - BEFORE))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "CPU time over the 30 s: %d ms (%.2f %% of a core)\n", t * 1000 / hz, t * 100 / hz / 30 }'
wait $RUNNER || { echo "the app failed" >&2; cat "$OUT/app.log" >&2; exit 1; }
tail -n 1 "$OUT/app.log"
# The scroll: the frames after the longest gap between two frames (the idle's sleep).
python3 - "$OUT/frames.jsonl" <<'END'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.startswith('{"frame"')]
gaps = [rows[i + 1]["start_ms"] - rows[i]["start_ms"] for i in range(len(rows) - 1)]
after = rows[gaps.index(max(gaps)) + 1:]
times = [r["work_ms"] + r["present_ms"] for r in after]
print("idle: %d frames in %.1f s before the scroll; the longest sleep %.1f s" % (
    len(rows) - len(after), rows[-len(after)]["start_ms"] / 1000, max(gaps) / 1000))
print("scroll: %d frames, median %.2f ms, max %.2f ms, over 25 ms %d" % (
    len(times), sorted(times)[len(times) // 2], max(times), sum(t > 25 for t in times)))
END
