#!/bin/sh
# Regenerates the window's pictures and icon: SVG sources from tools/picture_svgs.py, then the PNGs
# (and the Windows .ico) from those sources, each picture at 1x, 1.5x and 2x its size in the window.
# Every PNG is then recompressed losslessly with zopflipng: the same pixels in fewer bytes, since the
# programs carry every picture at every scale. Running it on an unchanged tree reproduces the
# committed files byte for byte (it takes some minutes: zopfli is slow by design).
# Needs: python3, rsvg-convert (librsvg2-bin), ImageMagick's convert, the DejaVu fonts
# (fonts-dejavu-core), zopflipng (zopfli).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
pictures="$root/resources/pictures"
icon="$root/resources/icon"
mkdir -p "$pictures" "$icon"

python3 "$root/tools/picture_svgs.py" "$pictures" "$icon"

# Each picture's pixel size is its control's size in the window.
size_of() {
  case "$1" in
    Image13) echo "449 38" ;;
    Image14) echo "640 36" ;;
    Image15) echo "366 43" ;;
    Image16) echo "242 55" ;;
    Image17) echo "184 55" ;;
    *) echo "640 480" ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

n=1
while [ "$n" -le 19 ]; do
  name="Image$n"
  set -- $(size_of "$name")
  if [ "$name" = Image1 ]; then
    # The background is opaque and always underneath: stored without an alpha channel.
    rsvg-convert -w "$1" -h "$2" -o "$work/$name.png" "$pictures/$name.svg"
    convert "$work/$name.png" -alpha off -strip -define png:color-type=2 "PNG24:$pictures/$name.png"
  else
    rsvg-convert -w "$1" -h "$2" -o "$pictures/$name.png" "$pictures/$name.svg"
  fi
  # Renderings for screens with 1.5 and 2 device pixels to the window's pixel, drawn from the same
  # source at that size rather than stretched from the one above.
  for scale in 1.5 2; do
    w=$(awk -v n="$1" -v s="$scale" 'BEGIN { printf "%d", n * s + 0.5 }')
    h=$(awk -v n="$2" -v s="$scale" 'BEGIN { printf "%d", n * s + 0.5 }')
    if [ "$name" = Image1 ]; then
      rsvg-convert -w "$w" -h "$h" -o "$work/$name@${scale}x.png" "$pictures/$name.svg"
      convert "$work/$name@${scale}x.png" -alpha off -strip -define png:color-type=2 \
        "PNG24:$pictures/$name@${scale}x.png"
    else
      rsvg-convert -w "$w" -h "$h" -o "$pictures/$name@${scale}x.png" "$pictures/$name.svg"
    fi
  done
  n=$((n + 1))
done

rsvg-convert -w 256 -h 256 -o "$icon/updater.png" "$icon/updater.svg"
for s in 16 32 48; do
  rsvg-convert -w "$s" -h "$s" -o "$work/icon$s.png" "$icon/updater.svg"
done
convert "$work/icon16.png" "$work/icon32.png" "$work/icon48.png" "$icon/updater.png" -strip \
  "$icon/updater.ico"

# Lossless: the size and every pixel stay; only the filters and the deflate stream change. A
# picture keeps its alpha channel (or its lack of one) as rendered: where zopflipng would store it
# with another colour type (a palette, say), the rendering stays as it is.
colour_type() { od -An -tu1 -j25 -N1 "$1" | tr -d ' '; }
for png in "$pictures"/*.png "$icon/updater.png"; do
  zopflipng -y "$png" "$work/recompressed.png" >/dev/null
  if [ "$(colour_type "$work/recompressed.png")" = "$(colour_type "$png")" ]; then
    mv "$work/recompressed.png" "$png"
  fi
  rm -f "$work/recompressed.png"
done
