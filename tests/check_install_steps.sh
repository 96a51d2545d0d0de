#!/usr/bin/env bash
# The README's steps for building a host, run as they stand against a fresh
# install (its prefix in place of /opt/tagtext), and the module taken into
# another project with add_subdirectory. Each host built must import the
# example letter.
# Usage: check_install_steps.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1 binary_dir=$2
scratch=$binary_dir/install-steps
rm -rf "$scratch"
mkdir -p "$scratch/run"
prefix=$scratch/prefix
log=$scratch/log

fail() {
  echo "$1" >&2
  [[ -f $log ]] && tail -n 40 "$log" >&2
  exit 1
}

cmake --install "$binary_dir" --prefix "$prefix" >"$log" 2>&1 || fail "cmake --install failed"
for installed in include/tagtext/filter_api.h include/tagtext/host_services.h \
    include/tagtext/paragraph_stream.h bin/tagtext \
    share/man/man1/tagtext.1 share/doc/tagtext/LICENSE share/tagtext/editors/tagtext.tmLanguage.json \
    share/{vim/vimfiles,nvim/site}/{syntax,ftdetect,compiler}/tagtext.vim; do
  [[ -e $prefix/$installed ]] || fail "the install lacks $installed"
done

# The block of shell commands that follows the marker line in the README.
steps=$(awk '/<!-- the install test runs this block/ { marked = 1; next }
             marked && /^```sh/ { on = 1; next }
             on && /^```/ { exit }
             on { print }' "$source_dir/README.md")
[[ -n $steps ]] || fail "README.md: no marked block of install steps"
ln -s "$source_dir/examples" "$scratch/run/examples"
(cd "$scratch/run" && bash -euo pipefail -c "${steps//\/opt\/tagtext/$prefix}") >"$log" 2>&1 ||
  fail "README.md: the install steps failed"
hosts=$(grep -c '^paragraph 1 tag "Heading"$' "$log" || true)
[[ $hosts == 2 ]] || fail "README.md: $hosts of the two hosts imported the letter"

# add_subdirectory: the alias target and <tagtext/...> from the build tree.
mkdir -p "$scratch/subdirectory"
cat >"$scratch/subdirectory/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(subdirectory_host LANGUAGES C CXX)
add_subdirectory("$source_dir" tagtext)
add_executable(host "$source_dir/examples/minimal-host/main.c")
target_link_libraries(host PRIVATE tagtext::tagtextfilter)
CMAKE
(cmake -S "$scratch/subdirectory" -B "$scratch/subdirectory/build" -G Ninja &&
  cmake --build "$scratch/subdirectory/build" &&
  cd "$scratch/run" && "$scratch/subdirectory/build/host" examples/letter.txt sub-copy.txt) \
  >"$log" 2>&1 || fail "add_subdirectory: the host did not build or run"
grep -q '^paragraph 1 tag "Heading"$' "$log" || fail "add_subdirectory: the host did not import the letter"
[[ ! -e $scratch/subdirectory/build/tagtext/cli ]] || fail "add_subdirectory: the tool was built too"
echo "install steps and add_subdirectory: every host imported the letter"
