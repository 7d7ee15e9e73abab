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
         lib/libscsview-serve.so \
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
  # serve runs in the server plugin, found the same way.
  if env -u LD_LIBRARY_PATH "$1/bin/scsview" serve "$work/none" 2>"$work/serve.err"; then
    echo "$1: serve without a file to show succeeded"; exit 1
  fi
  grep -q "serve: no file to show" "$work/serve.err" || { echo "$1: serve: $(cat "$work/serve.err")"; exit 1; }
}
# Text, SVG and our PDF start without cairo and the server's HTTP and TLS
# libraries: the command does not link them; its plugins do.
if ldd "$work/prefix/bin/scsview" | grep -E "libcairo|libpixman|libX11|libxcb|httplib|libssl|libcrypto"; then
  echo "scsview links what only its plugins need"; exit 1
fi
grep -q httplib <<<"$(ldd "$work/prefix/lib/libscsview-serve.so")" || { echo "the server plugin without httplib"; exit 1; }
grep -q libcairo <<<"$(ldd "$work/prefix/lib/libscscairo.so")" || { echo "libscscairo.so without cairo"; exit 1; }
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
grep -q "no cairo engine" "$work/png.err" || { echo "PNG: $(cat "$work/png.err")"; exit 1; }
[ ! -e "$work/out.png" ] || { echo "PNG without the cairo engine left a file"; exit 1; }
env -u LD_LIBRARY_PATH "$work/moved/bin/scsview" convert "$sample" --format text -o "$work/out.txt"
echo "installed, ran, and ran again moved"
