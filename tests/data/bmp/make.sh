#!/bin/sh
# Regenerates the BMP files of this folder from the source images in src/ with three
# independent writers (Debian 12 packages netpbm, imagemagick and python3-pil). The tests read
# the committed files and need none of these tools.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3
$PY make_sources.py
IM=/usr/bin/convert

# netpbm: 40-byte Windows and 12-byte OS/2 headers, 1, 4, 8 and 24 bits per pixel.
for b in 1 4 8 24; do
  ppmtobmp -windows -bpp=$b src/c$b.ppm > netpbm-win-$b.bmp 2>/dev/null
  ppmtobmp -os2 -bpp=$b src/c$b.ppm > netpbm-os2-$b.bmp 2>/dev/null
done

# ImageMagick: BMP3 (40-byte), BMP2 (12-byte core header) and BMP (its default 124-byte
# header); the writer picks 1, 4 or 8 bits from the colors.
for b in 1 4 8; do
  $IM src/c$b.ppm -type Palette -compress None BMP3:im3-$b.bmp
  $IM src/c$b.ppm -type Palette -compress None BMP:im5-$b.bmp
  $IM src/c$b.ppm -type Palette BMP2:im2-$b.bmp
done
$IM src/c24.ppm -type TrueColor BMP3:im3-24.bmp
$IM src/c24.ppm -type TrueColor BMP:im5-24.bmp
$IM src/c32.pam -type TrueColorAlpha BMP:im5-32.bmp
# Its default for 8-bit palette images is run-length encoding: kept as a compressed sample.
$IM src/c8.ppm -type Palette BMP3:im3-8-rle8.bmp

# Pillow: 40-byte header, 1 (black and white), 8, 24 and 32 bits per pixel.
$PY - <<'PY'
from PIL import Image
Image.open('src/c1.ppm').convert('1', dither=Image.Dither.NONE).save('pil-1.bmp')
im8 = Image.open('src/c8.ppm')
im8.quantize(colors=256, method=Image.Quantize.MAXCOVERAGE, dither=Image.Dither.NONE).save('pil-8.bmp')
Image.open('src/c24.ppm').save('pil-24.bmp')
raw = open('src/c32.pam', 'rb').read()
head, body = raw.split(b'ENDHDR\n', 1)
fields = dict(l.split(b' ', 1) for l in head.split(b'\n')[1:] if b' ' in l)
Image.frombytes('RGBA', (int(fields[b'WIDTH']), int(fields[b'HEIGHT'])), body).save('pil-32.bmp')
PY

# A few files of BMP Suite 2.8 (public domain), from /work/shared/testdata/bmpsuite, and the
# pixels Pillow decodes from four of them (binary PPM).
SUITE=${BMPSUITE:-/work/shared/testdata/bmpsuite}
mkdir -p suite
for f in g/pal1 g/pal4 g/pal8 g/pal8-0 g/pal8topdown g/pal8v4 g/pal8v5 g/pal8os2 g/rgb24 g/rgb32 \
         g/rgb16 g/pal8rle g/pal4rle q/pal2 q/pal8os2v2 q/pal8os2v2-16 q/rgb32h52 q/rgba32h56 \
         q/rgba64 q/rgb24png q/rgb24rle24 q/pal1huffmsb b/shortfile b/badheadersize b/badbitcount \
         b/badwidth b/reallybig b/rletopdown x/ba-bm; do
  cp "$SUITE/$f.bmp" "suite/$(echo $f | tr / -).bmp"
done
chmod 644 suite/*.bmp
$PY - <<'PY'
from PIL import Image
for n in ['g-pal1', 'g-pal4', 'g-pal8', 'g-rgb24']:
    Image.open('suite/%s.bmp' % n).convert('RGB').save('suite/%s.ppm' % n)
PY
