# Shared by the benchmark scripts: source it after setting `repo` and `bench` (the script's
# name, for messages).

# Exits when one of the named tools is missing.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$bench: $tool is missing" >&2; exit 1; }
    done
}

# Sets `probe` to HARBOR_PROBE, or to the release harbor-probe, building it when absent.
find_probe() {
    probe="${HARBOR_PROBE:-$repo/build/release/tools/harbor-probe}"
    if [[ ! -x "$probe" ]]; then
        if [[ -n "${HARBOR_PROBE:-}" ]]; then
            echo "$bench: HARBOR_PROBE=$probe is not an executable" >&2
            exit 1
        fi
        echo "$bench: building the release harbor-probe"
        (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target harbor-probe)
    fi
}

# peak_kib COMMAND...: runs the command once and prints its peak resident memory in KiB.
peak_kib() {
    local file
    file="$(mktemp)"
    /usr/bin/time -f %M -o "$file" "$@" >/dev/null 2>&1 || true
    tail -1 "$file"
    rm -f "$file"
}

# report_row JOB OURS_S REFERENCE REFERENCE_S READ_S PEAK_KIB: one row of bench/run-all's
# table (appended to $BENCH_TABLE when run-all set it): our job's time, the reference tool's
# time on the same image, the time of a sequential read of that image, our peak memory.
report_row() {
    [[ -n "${BENCH_TABLE:-}" ]] || return 0
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$BENCH_TABLE"
}

now_ns() { date +%s%N; }

# best_of FUNCTION ARGS...: the best of kRuns wall times, in seconds (the script sets kRuns).
best_of() {
    local best="" start end elapsed
    for _ in $(seq "$kRuns"); do
        start=$(now_ns)
        "$@"
        end=$(now_ns)
        elapsed=$((end - start))
        if [[ -z "$best" || $elapsed -lt $best ]]; then best=$elapsed; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

# write_file_tree ROOT: the tree the file-system benchmarks save: 20,000 files of pseudo-random
# bytes (about 1.2 GiB) in 200 folders two levels deep (dirNN/subN/fileNNN.bin): a tenth tiny
# (10 to 600 bytes), most between 4 KiB and 128 KiB, one in a hundred between 1 and 4 MiB.
write_file_tree() {
    python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
for d in range(20):
    for s in range(10):
        folder = os.path.join(root, f"dir{d:02d}", f"sub{s}")
        os.makedirs(folder)
        for f in range(100):
            r = rng.random()
            size = rng.randint(10, 600) if r < 0.1 else (rng.randint(1 << 20, 4 << 20) if r > 0.99
                                                         else rng.randint(4096, 128 * 1024))
            with open(os.path.join(folder, f"file{f:03d}.bin"), "wb") as out:
                out.write(rng.randbytes(size))
PY
}
