// The BMP reader: headers, palette and the stored pixel rows of an uncompressed BMP file as
// NumPy arrays.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ndarray.h"

namespace {

// Closes the file on every way out of read_bmp, exceptions included. unique_ptr does not call it
// for a null pointer, so a failed fopen is not closed.
struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

py::dict read_bmp(const std::string &path)
{
    std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "rb"));
    if (!fp) {
        // Must follow fopen directly, because it builds the OSError from errno.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    // offset is passed by address to each reader in turn, so the headers, palette and pixels have
    // to be read in file order.
    uint32_t offset = 0, offBits = 0, width = 0, height = 0, colors = 0;
    uint16_t bits = 0;
    int32_t format = 0;
    if (BMPreadfileheader(fp.get(), &offset, &offBits) != 0) throw py::value_error(path + ": not a BMP file");
    BMPreadinfoheader(fp.get(), &offset, &width, &height, &bits, &format, &colors);
    if (format == BMP_FORMAT_NONE) throw py::value_error(path + ": unreadable BMP info header");

    // Images deeper than 8 bits keep this 0 by 3 palette, so callers always get a two-column-index
    // array.
    py::array_t<uint16_t> palette(std::vector<py::ssize_t>{0, 3});
    if (bits <= 8) {
        // Bounds the palette before it is read into the fixed arrays of 256 entries below.
        if (colors > 256) throw py::value_error(path + ": palette of more than 256 colors");
        uint16_t r[256], g[256], b[256];
        BMPreadrgbtable(fp.get(), &offset, static_cast<int32_t>(colors), format, r, g, b);
        palette = py::array_t<uint16_t>({static_cast<py::ssize_t>(colors), py::ssize_t(3)});
        for (uint32_t k = 0; k < colors; ++k) {
            palette.mutable_at(k, 0) = r[k];
            palette.mutable_at(k, 1) = g[k];
            palette.mutable_at(k, 2) = b[k];
        }
    }
    // Rounds a row up to whole bytes without padding to four: 10 pixels of 1 bit give (10 + 7) / 8
    // = 2, and 5 pixels of 24 bits give 127 / 8 = 15. The 64-bit product cannot overflow.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
    py::array_t<uint8_t> rows;
    if (rowBytes > 0 && height > 0) {
        // The reader bounds the block; only then is it worth an array of that size.
        uint8_t **px = BMPreadbits(fp.get(), &offset, offBits, width, height, bits);
        if (!px) throw py::value_error(path + ": pixel data cannot be read (depth, size or compression)");
        try {
            rows = py::array_t<uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(rowBytes)});
        } catch (...) {
            // px is a plain pointer with no owner, so it has to be freed by hand if the array
            // cannot be allocated.
            BMPfreepixels(px);
            throw;
        }
        // px[0] is the start of one block holding all the rows end to end, so a single copy fills
        // the array.
        std::memcpy(rows.mutable_data(), px[0], static_cast<size_t>(rowBytes) * height);
        BMPfreepixels(px);
    } else {
        // An image without pixels still reports its height and row length in the shape.
        rows = py::array_t<uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(rowBytes)});
    }
    py::dict d;
    d["width"] = width;
    d["height"] = height;
    d["bits"] = bits;
    d["format"] = format;
    d["palette"] = palette;
    d["rows"] = rows;
    return d;
}

} // namespace

namespace qzpy {

void register_bmp(py::module_ &m)
{
    m.def("_read_bmp", [](py::object path) {
        // os.fsdecode lets the path be str, bytes or a path object.
        return read_bmp(py::str(py::module_::import("os").attr("fsdecode")(path)).cast<std::string>());
    }, py::arg("path"), qzpy::locked());
}

} // namespace qzpy
