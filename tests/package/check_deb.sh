#!/usr/bin/env bash
# Builds the Debian package from this build, checks it with lintian, unpacks
# it into a scratch root and runs what it installed there: both plug-in
# formats through the host test drivers, and the installed sorn-render.
#   check_deb.sh BUILD_DIR WORK_DIR VERSION CLAP_HOST_TEST VST3_HOST_TEST
set -euo pipefail
build=$1 work=$2 version=$3 clap_host_test=$4 vst3_host_test=$5
scratch=$work/deb-check
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A package of its own, so a `package` target built meanwhile is not touched.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$scratch/out/sorn_${version}_amd64.deb
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"

# Depends computed from the files' own needs, the libraries they link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsndfile1 libsoxr0 libx11-6 libcurl4; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
done

# Nothing from Debian's package checker but the warnings the README lists:
# CPack calls ldconfig for any shared object below /usr/lib, plug-ins too.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps/packaging.txt)"
lint_status=0
lint=$(lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$deb" 2>&1) ||
  lint_status=$?
grep -v '^running with root privileges' <<<"$lint" || true
((lint_status == 0)) || fail "lintian reports errors or new warnings"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/lib/clap/Sorn.clap usr/lib/vst3/Sorn.vst3/Contents/x86_64-linux/Sorn.so \
  usr/lib/vst3/Sorn.vst3/Contents/Resources/moduleinfo.json usr/bin/sorn-render \
  usr/bin/sorn-preview usr/share/man/man1/sorn-render.1.gz usr/share/man/man1/sorn-preview.1.gz \
  usr/share/bash-completion/completions/sorn-render usr/share/doc/sorn/copyright \
  usr/share/doc/sorn/changelog.gz; do
  [[ -f $root/$file ]] || fail "the package lacks /$file"
done

# The installed plug-ins, loaded as hosts load them. A filter that matched
# nothing would pass, so the count of tests run is checked too.
run_host_test() {
  local name=$1 variable=$2 path=$3 filter=$4 least=$5 out
  out=$(env "$variable=$path" "$name" --gtest_filter="$filter" 2>&1) ||
    { echo "$out"; fail "$(basename "$name") failed on $path"; }
  local ran
  ran=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' <<<"$out")
  ((${ran:-0} >= least)) || { echo "$out"; fail "$(basename "$name") ran ${ran:-0} tests"; }
  echo "$(basename "$name"): $ran tests passed on /${path#"$root"/}"
}
run_host_test "$clap_host_test" SORN_TEST_CLAP "$root/usr/lib/clap/Sorn.clap" \
  'ClapEntry.*:ClapExtensions.*:ClapProcessing.an_impulse_comes_out_at_sample_zero' 8
run_host_test "$vst3_host_test" SORN_TEST_VST3_MODULE \
  "$root/usr/lib/vst3/Sorn.vst3/Contents/x86_64-linux/Sorn.so" \
  'Vst3Factory.*:Vst3Process.zero_latency_and_the_ceiling_held' 7

# The installed tools: their help, and a render of the built-in demo.
# Read whole: a reader that stops early would end the tool with a broken pipe.
for tool in sorn-render sorn-preview; do
  help=$("$root/usr/bin/$tool" --help) || fail "the installed $tool --help failed"
  [[ $help == "Usage: $tool"* ]] || fail "the installed $tool --help: ${help%%$'\n'*}"
done
mkdir "$scratch/render"
(cd "$scratch/render" && "$root/usr/bin/sorn-render" --json >report.json) ||
  fail "the installed sorn-render could not render the demo"
[[ -s $scratch/render/sorn-demo.wav ]] || fail "the installed sorn-render wrote no sorn-demo.wav"
grep -q '"output"' "$scratch/render/report.json" || fail "no report: $(cat "$scratch/render/report.json")"
rm -rf "$scratch"
echo "the package installs and runs"
