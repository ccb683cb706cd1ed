#!/usr/bin/env bash
# Instructions per frame of each benchmark case under callgrind, counted
# inside the call the host makes and nothing else: Processor::process for
# sorn-bench-processor, the plug-in's CLAP process entry for sorn-bench-clap
# (so the host loop's own copying and bookkeeping is left out, as if a
# pass-through plug-in's run had been subtracted). The count is the
# inclusive cost of every call to that function over its number of calls,
# divided by the 512 frames of a block: independent of how many iterations
# the benchmark library chose.
#
# Usage: bench/callgrind-per-frame.sh [BUILD_DIR] [--time]
#   BUILD_DIR  a release build with the benchmarks (default build/release)
#   --time     also print the median ns per frame of five native runs of
#              each case, with the load average before them
set -euo pipefail

build=build/release
time_too=0
for arg in "$@"; do
    case "$arg" in
        --time) time_too=1 ;;
        *) build=$arg ;;
    esac
done
processor_bench=$build/bench/processor/sorn-bench-processor
clap_bench=$build/bench/clap/sorn-bench-clap
for bin in "$processor_bench" "$clap_bench"; do
    if [[ ! -x $bin ]]; then
        echo "callgrind-per-frame: $bin not built" >&2
        exit 1
    fi
done
# The plug-in of the same build, not the one compiled into the benchmark.
if [[ -z ${SORN_TEST_CLAP:-} && -f $build/plugin/entry/Sorn.clap ]]; then
    export SORN_TEST_CLAP=$build/plugin/entry/Sorn.clap
fi
command -v valgrind >/dev/null || {
    echo "callgrind-per-frame: valgrind not installed" >&2
    exit 1
}

readonly frames_per_call=512
readonly processor_fn='sorn::plugin::Processor::process(sorn::framework::AudioBuffer&)'
readonly clap_fn='sorn::framework::clap::ClapPlugin::process('

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case name, binary, benchmark, function whose calls are counted
cases=(
    "stereo-closed|$processor_bench|editor_closed|$processor_fn"
    "stereo-open|$processor_bench|editor_open|$processor_fn"
    "mono-closed|$processor_bench|mono_editor_closed|$processor_fn"
    "mono-open|$processor_bench|mono_editor_open|$processor_fn"
    "per-band-closed|$processor_bench|per_band_editor_closed|$processor_fn"
    "per-band-open|$processor_bench|per_band_editor_open|$processor_fn"
    "clap-stereo|$clap_bench|clap_process|$clap_fn"
)

# Sums the calls to the function and their inclusive instructions from an
# uncompressed callgrind file.
per_frame() {
    awk -v fn="$2" -v frames="$frames_per_call" '
        /^cfn=/ { callee = substr($0, 5); next }
        /^calls=/ {
            take = index(callee, fn) == 1
            if (take) { split(substr($0, 7), c, " "); calls += c[1] }
            next
        }
        take && /^[0-9+-]/ { ir += $2; take = 0 }
        END {
            if (calls == 0) { print "n/a"; exit }
            printf "%.1f %d\n", ir / calls / frames, calls
        }' "$1"
}

# At most four at a time: the machine is shared.
run_one() {
    local name=$1 bin=$2 bench=$3
    valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
        --callgrind-out-file="$work/$name.out" "$bin" --benchmark_filter="^$bench(/|\$)" \
        >"$work/$name.log" 2>&1
}
pids=()
for c in "${cases[@]}"; do
    IFS='|' read -r name bin bench fn <<<"$c"
    run_one "$name" "$bin" "$bench" &
    pids+=($!)
    if ((${#pids[@]} >= 4)); then
        wait "${pids[0]}"
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p"; done

printf '%-16s %12s %8s' case instr/frame calls
((time_too)) && printf ' %14s' 'ns/frame(med)'
printf '\n'
((time_too)) && echo "load average before timing: $(cut -d' ' -f1-3 /proc/loadavg)"
for c in "${cases[@]}"; do
    IFS='|' read -r name bin bench fn <<<"$c"
    read -r ipf calls <<<"$(per_frame "$work/$name.out" "$fn")"
    printf '%-16s %12s %8s' "$name" "$ipf" "${calls:-0}"
    if ((time_too)); then
        ns=$("$bin" --benchmark_filter="^$bench(/|\$)" --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true 2>/dev/null |
            awk '$1 ~ /_median$/ { for (i = 1; i <= NF; ++i) if ($i ~ /^ns_per_frame=/) { sub(/ns_per_frame=/, "", $i); print $i } }')
        printf ' %14s' "${ns:-n/a}"
    fi
    printf '\n'
done
