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
for f in bin/scsview lib/libzqmscs.so lib/libzqmrdx.so lib/libzqmutil.so lib/libscscairo.so \
         share/man/man1/scsview.1 share/bash-completion/completions/scsview; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
man -l "$work/prefix/share/man/man1/scsview.1" 2>/dev/null | grep -q -- "--output-dir" \
  || { echo "the man page lacks the options"; exit 1; }
bash -c "source '$work/prefix/share/bash-completion/completions/scsview' && complete -p scsview" >/dev/null
run() {  # the installed command, with nothing of the build tree to lean on
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --format text -o "$work/out.txt"
  grep -q . "$work/out.txt" || { echo "$1: nothing converted"; exit 1; }
  # PNG and cairo's PDF load the cairo engine found beside the libraries.
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --pages 1 --single-file -o "$work/out.png"
  [ "$(head -c 4 "$work/out.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] \
    || { echo "$1: no PNG written"; exit 1; }
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --pdf-engine cairo -o "$work/out.pdf"
  head -c 5 "$work/out.pdf" | grep -q '%PDF-' || { echo "$1: no PDF from cairo"; exit 1; }
}
# Text, SVG and our PDF start without cairo and what it brings: the command
# does not link them; the engine does.
if ldd "$work/prefix/bin/scsview" | grep -E "libcairo|libpixman|libX11|libxcb"; then
  echo "scsview links the cairo engine's libraries"; exit 1
fi
ldd "$work/prefix/lib/libscscairo.so" | grep -q libcairo || { echo "libscscairo.so without cairo"; exit 1; }
run "$work/prefix"
cp -a "$work/prefix" "$work/moved"
rm -rf "$work/prefix"
run "$work/moved"
# Without the engine, PNG fails with the reason and writes nothing; text
# still converts.
rm "$work/moved/lib/libscscairo.so"
rm -f "$work/out.png"
if env -u LD_LIBRARY_PATH "$work/moved/bin/scsview" convert "$sample" --pages 1 --single-file \
     -o "$work/out.png" 2>"$work/png.err"; then
  echo "PNG without the cairo engine succeeded"; exit 1
fi
grep -q "cannot load the cairo engine" "$work/png.err" || { echo "PNG: $(cat "$work/png.err")"; exit 1; }
[ ! -e "$work/out.png" ] || { echo "PNG without the cairo engine left a file"; exit 1; }
env -u LD_LIBRARY_PATH "$work/moved/bin/scsview" convert "$sample" --format text -o "$work/out.txt"
echo "installed, ran, and ran again moved"
