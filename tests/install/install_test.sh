#!/usr/bin/env bash
# Installs scsview into a temporary prefix as a Debian tool is installed,
# runs the installed command on a sample, and again from a copy of the
# installed tree elsewhere and from a copy of the build's bin and lib (the
# libraries and plugins are found beside the command).
#   install_test.sh BUILD_DIR SAMPLE
set -euo pipefail
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/scsview lib/libzqmscs.so lib/libzqmrdx.so lib/libzqmutil.so lib/libscscairo.so \
         lib/libscsvector.so lib/libscsview-serve.so lib/libscsarchive-sqlite.so \
         share/man/man1/scsview.1 share/bash-completion/completions/scsview; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
man -l "$work/prefix/share/man/man1/scsview.1" 2>/dev/null | grep -q -- "--output-dir" \
  || { echo "the man page lacks the options"; exit 1; }
bash -c "source '$work/prefix/share/bash-completion/completions/scsview' && complete -p scsview" >/dev/null
run() {  # the installed command, with nothing of the build tree to lean on
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --format text -o "$work/out.txt"
  grep -q . "$work/out.txt" || { echo "$1: nothing converted"; exit 1; }
  # Our PDF and SVG load their plugin found beside the libraries.
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" -o "$work/ours.pdf"
  head -c 5 "$work/ours.pdf" | grep -q '%PDF-' || { echo "$1: no PDF of ours"; exit 1; }
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --pages 2 --format svg -o "$work/page.svg"
  grep -q '<svg' "$work/page-2.svg" || { echo "$1: no SVG written"; exit 1; }
  # PNG and cairo's PDF load the cairo engine found beside the libraries.
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --pages 1 --single-file -o "$work/out.png"
  [ "$(head -c 4 "$work/out.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] \
    || { echo "$1: no PNG written"; exit 1; }
  env -u LD_LIBRARY_PATH "$1/bin/scsview" convert "$sample" --pdf-engine cairo -o "$work/out.pdf"
  head -c 5 "$work/out.pdf" | grep -q '%PDF-' || { echo "$1: no PDF from cairo"; exit 1; }
  # The archive's SQLite store is a plugin too.
  rm -f "$work/index.db"
  env -u LD_LIBRARY_PATH "$1/bin/scsview" index "$sample" --db "$work/index.db"
  env -u LD_LIBRARY_PATH "$1/bin/scsview" search "$work/index.db" quarterly >"$work/hits.txt"
  grep -q "report.scs:1:" "$work/hits.txt" || { echo "$1: search found nothing"; exit 1; }
  # serve runs in the server plugin, found the same way.
  if env -u LD_LIBRARY_PATH "$1/bin/scsview" serve "$work/none" 2>"$work/serve.err"; then
    echo "$1: serve without a file to show succeeded"; exit 1
  fi
  grep -q "serve: no file to show" "$work/serve.err" || { echo "$1: serve: $(cat "$work/serve.err")"; exit 1; }
}
# Text starts without cairo, the server's HTTP and TLS libraries, what our
# PDF and SVG writers link (HarfBuzz, fontconfig, freetype, glib,
# libdeflate) and SQLite: the command does not link them; its plugins do.
if ldd "$work/prefix/bin/scsview" | grep -E \
     "libcairo|libpixman|libX11|libxcb|httplib|libssl|libcrypto|harfbuzz|fontconfig|freetype|glib|deflate|sqlite"
then
  echo "scsview links what only its plugins need"; exit 1
fi
grep -q httplib <<<"$(ldd "$work/prefix/lib/libscsview-serve.so")" || { echo "the server plugin without httplib"; exit 1; }
grep -q libcairo <<<"$(ldd "$work/prefix/lib/libscscairo.so")" || { echo "libscscairo.so without cairo"; exit 1; }
grep -q libharfbuzz <<<"$(ldd "$work/prefix/lib/libscsvector.so")" || { echo "libscsvector.so without HarfBuzz"; exit 1; }
grep -q libsqlite3 <<<"$(ldd "$work/prefix/lib/libscsarchive-sqlite.so")" || { echo "libscsarchive-sqlite.so without SQLite"; exit 1; }
for plugin in libscscairo.so libscsvector.so libscsview-serve.so libscsarchive-sqlite.so; do
  exports=$(nm -D --defined-only "$work/prefix/lib/$plugin" | awk '$2 == "T" {print $3}')
  [ "$(wc -l <<<"$exports")" = 1 ] || { echo "$plugin exports more than its entry: $exports"; exit 1; }
done
run "$work/prefix"
cp -a "$work/prefix" "$work/moved"
rm -rf "$work/prefix"
run "$work/moved"
mkdir -p "$work/copied/bin" "$work/copied/lib"
cp -a "$build/bin/scsview" "$work/copied/bin/"
cp -a "$build"/lib/*.so "$work/copied/lib/"
run "$work/copied"
# Without a plugin, what needs it fails with the reason and writes nothing;
# text still converts. A row: the plugin taken away, the command's
# arguments after the sample (output into $out), what the message says.
out="$work/missing"
cases=(
  "libscscairo.so|convert --pages 1 --single-file -o $out/out.png|no cairo engine: cannot load libscscairo.so"
  "libscscairo.so|convert --pdf-engine cairo -o $out/out.pdf|no cairo engine: cannot load libscscairo.so"
  "libscsvector.so|convert -o $out/out.pdf|PDF: no PDF and SVG writers: cannot load libscsvector.so"
  "libscsvector.so|convert --format svg -o $out/out.svg|SVG: no PDF and SVG writers: cannot load libscsvector.so"
  "libscsview-serve.so|serve|serve: cannot load libscsview-serve.so"
  "libscsarchive-sqlite.so|index --db $out/index.db|index.db: cannot load libscsarchive-sqlite.so"
  "libscsarchive-sqlite.so|search quarterly|report.scs: cannot load libscsarchive-sqlite.so"
)
for row in "${cases[@]}"; do
  IFS='|' read -r plugin args message <<<"$row"
  rm -rf "$work/without" "$out"
  cp -a "$work/moved" "$work/without"
  mkdir -p "$out"
  rm "$work/without/lib/$plugin"
  read -r -a argv <<<"$args"
  if env -u LD_LIBRARY_PATH "$work/without/bin/scsview" "${argv[0]}" "$sample" "${argv[@]:1}" \
       2>"$work/err"; then
    echo "without $plugin, ${argv[0]} succeeded: $args"; exit 1
  fi
  grep -qF "$message" "$work/err" || { echo "without $plugin: $args: $(cat "$work/err")"; exit 1; }
  [ -z "$(ls -A "$out")" ] || { echo "without $plugin, $args left $(ls "$out")"; exit 1; }
  env -u LD_LIBRARY_PATH "$work/without/bin/scsview" convert "$sample" --format text -o "$out/out.txt"
  grep -q . "$out/out.txt" || { echo "without $plugin, text converted nothing"; exit 1; }
done
echo "installed, ran, ran again moved and copied from the build"
