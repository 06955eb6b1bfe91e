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
