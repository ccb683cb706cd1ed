#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own: a silent
# install puts the files where 64-bit hosts look and registers the
# uninstaller; the installed DLL loads through the Windows host test drivers;
# a second install elsewhere (/D=) replaces the first; the silent uninstall
# leaves nothing of Sorn, no registry key, and every file a user added.
# The factory presets' VST3 files go to the common VST3 presets folder and
# leave with the uninstall.
#   check_installer.sh SETUP BUNDLE_DIR CLAP_HOST_TEST VST3_HOST_TEST WORK_DIR PRESETS_DIR
set -euo pipefail
setup=$1 bundle=$2 clap_host_test=$3 vst3_host_test=$4 work=$5 presets=$6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run=$here/../../scripts/wine-run.sh

export WINEPREFIX=$work/installer-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SORN_WINEPREFIX=$WINEPREFIX
unset DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Only this prefix's server, which this script started.
trap 'wineserver -k 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

c=$WINEPREFIX/drive_c
common="$c/Program Files/Common Files"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorn'
uninstaller='C:\Program Files\TAV Audio\Sorn\Uninstall.exe'
clap_files=(CLAP/Sorn.clap)
vst3_files=(VST3/Sorn.vst3/Contents/x86_64-win/Sorn.vst3
  VST3/Sorn.vst3/Contents/Resources/moduleinfo.json)

# The installer and the uninstaller it starts run to their end.
run_setup() {
  local status=0
  wine "$@" >/dev/null 2>&1 || status=$?
  wineserver -w
  ((status == 0)) || fail "$* exited with $status"
}
registry_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
expect_installed_in() {
  local root=$1 file
  for file in "${clap_files[@]}" "${vst3_files[@]}"; do
    [[ -f $root/$file ]] || fail "no $file in $root"
  done
  cmp -s "$root/CLAP/Sorn.clap" "$bundle/Sorn.clap" || fail "the installed Sorn.clap differs"
  cmp -s "$root/${vst3_files[0]}" "$bundle/Sorn.vst3/Contents/x86_64-win/Sorn.vst3" ||
    fail "the installed Sorn.vst3 module differs"
  cmp -s "$root/${vst3_files[1]}" "$bundle/Sorn.vst3/Contents/Resources/moduleinfo.json" ||
    fail "the installed moduleinfo.json differs"
}
presets_folder="$c/ProgramData/VST3 Presets/TAV Audio/Sorn"
expect_presets() {
  local preset count=0
  for preset in "$presets"/*.vstpreset; do
    cmp -s "$preset" "$presets_folder/$(basename "$preset")" ||
      fail "$(basename "$preset") is not installed as it is built"
    count=$((count + 1))
  done
  ((count >= 10)) || fail "only $count VST3 presets to check in $presets"
  [[ $(find "$presets_folder" -type f | wc -l) == "$count" ]] ||
    fail "$presets_folder holds other files: $(ls "$presets_folder")"
}
expect_gone_from() {
  local root=$1
  [[ ! -e $root/CLAP/Sorn.clap && ! -e $root/VST3/Sorn.vst3 ]] ||
    fail "Sorn is still in $root: $(find "$root" -path '*Sorn*')"
}

run_setup "$setup" /S
expect_installed_in "$common"
expect_presets
[[ -f $c/Program\ Files/TAV\ Audio/Sorn/Uninstall.exe ]] || fail "no uninstaller"
for entry in "DisplayName=Sorn" "Publisher=TAV Audio" "DisplayVersion=$(basename "$setup" |
  sed 's/^Sorn-\(.*\)-windows-x64-setup.exe$/\1/')" \
  "InstallLocation=C:\\Program Files\\Common Files" \
  "QuietUninstallString=\"$uninstaller\" /S"; do
  got=$(registry_value "${entry%%=*}")
  [[ $got == "${entry#*=}" ]] || fail "${entry%%=*} is '$got', not '${entry#*=}'"
done
size=$(registry_value EstimatedSize)
(($(printf '%d' "$size") >= $(du -k --apparent-size "$bundle/Sorn.clap" | cut -f1))) ||
  fail "EstimatedSize $size is less than the DLL"

# The installed DLL, as hosts load it (factory, one process call).
SORN_TEST_CLAP='C:\Program Files\Common Files\CLAP\Sorn.clap' "$wine_run" "$clap_host_test" \
  --gtest_filter='ClapEntry.*:ClapProcessing.an_impulse_comes_out_at_sample_zero' |
  grep -q '^\[  PASSED  \] 4 tests' || fail "the installed Sorn.clap did not pass the CLAP host"
SORN_TEST_VST3_MODULE='C:\Program Files\Common Files\VST3\Sorn.vst3\Contents\x86_64-win\Sorn.vst3' \
  "$wine_run" "$vst3_host_test" \
  --gtest_filter='Vst3Factory.*:Vst3Process.zero_latency_and_the_ceiling_held' |
  grep -q '^\[  PASSED  \] 7 tests' || fail "the installed Sorn.vst3 did not pass the VST3 host"

# Installed again into another folder: the first install's files go.
run_setup "$setup" /S '/D=C:\Plugins'
expect_gone_from "$common"
expect_installed_in "$c/Plugins"

# What a user put beside Sorn stays through the uninstall.
mkdir -p "$c/Plugins/VST3/Other.vst3"
touch "$c/Plugins/CLAP/Other.clap" "$c/Plugins/VST3/Other.vst3/module"
run_setup "$uninstaller" /S
expect_gone_from "$c/Plugins"
[[ -f $c/Plugins/CLAP/Other.clap && -f $c/Plugins/VST3/Other.vst3/module ]] ||
  fail "the uninstaller removed a file it did not install"
[[ ! -e $c/ProgramData/VST3\ Presets ]] || fail "the uninstaller left $(find "$c/ProgramData/VST3 Presets")"
[[ ! -e $c/Program\ Files/TAV\ Audio ]] || fail "the uninstaller left $(find "$c/Program Files/TAV Audio")"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall key is still there"; fi
echo "installed, loaded, reinstalled and uninstalled"
