#!/usr/bin/env bash
# Installs scsview into a temporary prefix as a Debian tool is installed,
# runs the installed command on a sample, and again from a copy of the
# installed tree elsewhere (the libraries are found beside the command).
#   install_test.sh BUILD_DIR SAMPLE
set -euo pipefail
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/scsview lib/libzqmscs.so lib/libzqmrdx.so lib/libzqmutil.so \
         share/man/man1/scsview.1 share/bash-completion/completions/scsview; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
man -l "$work/prefix/share/man/man1/scsview.1" 2>/dev/null | grep -q -- "--output-dir" \
  || { echo "the man page lacks the options"; exit 1; }
bash -c "source '$work/prefix/share/bash-completion/completions/scsview' && complete -p scsview" >/dev/null
run() {  # the installed command, with nothing of the build tree to lean on
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --format text -o "$work/out.txt"
  grep -q . "$work/out.txt" || { echo "$1: nothing converted"; exit 1; }
}
run "$work/prefix"
cp -a "$work/prefix" "$work/moved"
rm -rf "$work/prefix"
run "$work/moved"
echo "installed, ran, and ran again moved"
