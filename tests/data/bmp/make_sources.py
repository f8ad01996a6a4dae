# Writes the source images the BMP files were made from (binary PPM, PAM with alpha).
import os

def ppm(name, w, h, pix):
    with open(os.path.join('src', name), 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (w, h))
        for y in range(h):
            for x in range(w):
                f.write(bytes(pix(x, y)))

def pam(name, w, h, pix):
    with open(os.path.join('src', name), 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h))
        for y in range(h):
            for x in range(w):
                f.write(bytes(pix(x, y)))

os.makedirs('src', exist_ok=True)
# 2 colors, width 37: 5 bytes a row at 1 bit.
ppm('c1.ppm', 37, 6, lambda x, y: (255, 255, 255) if (x * 7 + y * 3) % 5 < 2 else (0, 0, 0))
# 16 colors, width 13: 7 bytes a row at 4 bits.
pal16 = [(i * 16, 255 - i * 13, (i * 77) % 256) for i in range(16)]
ppm('c4.ppm', 13, 7, lambda x, y: pal16[(x * 3 + y * 5) % 16])
# 150 colors (more than 16), width 15.
ppm('c8.ppm', 15, 10, lambda x, y: ((x * 17) % 256, (y * 25) % 256, (x * y * 3 + 40) % 256))
# Any colors, width 13: 39 bytes and 1 padding byte a row at 24 bits.
ppm('c24.ppm', 13, 7, lambda x, y: ((x * 19 + y * 7) % 256, (x * 5 + y * 31 + 9) % 256, (x * y * 11 + 3) % 256))
# RGBA, width 11.
pam('c32.pam', 11, 5, lambda x, y: ((x * 23) % 256, (y * 47 + 5) % 256, (x * y * 13) % 256, 40 + x * 10 + y * 20))
