// Nearest-neighbour resampling of NumPy pixel matrices into 8-, 16- and 32-bit pixmaps, and the
// one-pass visible sub-matrix path from image matrices to device pixels. Every sampled position
// is checked against the source first: the library trusts its callers to stay inside.
#include <cmath>
#include <string>

#include "ndarray.h"

namespace {

// Sampled positions are monotone in the pixel number, so the two ends bound them all.
void check_span(double first, double last, double limit, const char *what)
{
    // The ends are sorted first, so a rect running backwards (x1 below x0) is accepted as mirrored
    // sampling. For x from 4 to 0 over 4 pixels the step is -1, the ends are floor(3.5) = 3 and
    // floor(0.5) = 0, and both fit a source of 4 columns.
    double lo = std::fmin(first, last), hi = std::fmax(first, last);
    // Written as negated comparisons so that a NaN position fails too; limit is exclusive, being
    // the number of columns or rows.
    if (!(lo >= 0.0) || !(hi < limit))
        throw py::value_error(std::string("rect samples ") + what + " outside the source");
}

// The lower bound keeps the later divisions by width and height away from zero; the upper one lets
// both be narrowed to 32-bit integers without loss.
void check_size(py::ssize_t v, const char *what)
{
    if (v < 1 || v > INT32_MAX) throw py::value_error(std::string(what) + " must lie in 1 to 2147483647");
}

// When out is given, the returned array is that same object, filled in place. Otherwise a new
// array is allocated with the element type that bits selects.
py::array resample(py::handle src, py::handle rect, py::ssize_t width, py::ssize_t height, int bits,
                   py::handle table, py::handle out)
{
    py::array a = qzpy::checked_array<uint32_t>(src, "src", 2);
    double r[4];
    qzpy::checked_rect4(rect, r, "rect");
    check_size(width, "width");
    check_size(height, "height");
    if (bits != 8 && bits != 16 && bits != 32) throw py::value_error("bits must be 8, 16 or 32");
    const bool indexed = !table.is_none();
    if (indexed && bits != 32) throw py::value_error("colormap-index resampling writes 32-bit pixmaps");
    if (a.shape(0) < 1 || a.shape(1) < 1) throw py::value_error("src must not be empty");
    // The column count is handed over as a 32-bit stride, so a wider source would be cut short by
    // the cast below.
    if (a.shape(1) > UINT32_MAX) throw py::value_error("src is too wide");
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    // Source columns and rows per output pixel; negative when the rect runs backwards.
    const double xs = (r[2] - r[0]) / w, ys = (r[3] - r[1]) / h;
    // The index path samples relative to the first column and row, like the library does.
    const double x0 = indexed ? 0.0 : r[0], y0 = indexed ? 0.0 : r[1];
    // Pixel i samples at its centre, floor(x0 + (i + 0.5) * xs). With x from 0 to 4 and width 2
    // the step is 2, so the pixels read columns 1 and 3; the two calls test just pixel 0 and pixel
    // w - 1.
    check_span(std::floor(x0 + 0.5 * xs), std::floor(x0 + (w - 1 + 0.5) * xs), static_cast<double>(a.shape(1)), "columns");
    check_span(std::floor(y0 + 0.5 * ys), std::floor(y0 + (h - 1 + 0.5) * ys), static_cast<double>(a.shape(0)), "rows");

    // The stride below equals the column count only because the rows are contiguous here. s may be
    // a copy, so it has to stay in scope for as long as sp is used.
    auto s = qzpy::c_order<uint32_t>(a);
    const uint32_t *sp = s.data();
    const uint32_t stride = static_cast<uint32_t>(a.shape(1)), uw = static_cast<uint32_t>(width), uh = static_cast<uint32_t>(height);
    py::array dest;
    if (!out.is_none()) {
        dest = bits == 32 ? qzpy::checked_array<uint32_t>(out, "out", 2)
                          : bits == 16 ? qzpy::checked_array<uint16_t>(out, "out", 2) : qzpy::checked_array<uint8_t>(out, "out", 2);
        // The library gets a bare pointer with a width and height, so a strided view or a
        // mismatched shape could not be expressed and would be written out of place.
        if (dest.shape(0) != height || dest.shape(1) != width || !(dest.flags() & py::array::c_style) || !dest.writeable())
            throw py::value_error("out must be a writable C-contiguous (height, width) array of the pixmap's bits");
    } else if (bits == 32) {
        dest = py::array_t<uint32_t>({height, width});
        // Pixels whose index lies past the colormap are not written, so a fresh array needs
        // defined content; they come out as 0.
        if (indexed) std::fill_n(static_cast<uint32_t *>(dest.mutable_data()), dest.size(), 0u);
    } else if (bits == 16) {
        dest = py::array_t<uint16_t>({height, width});
    } else {
        dest = py::array_t<uint8_t>({height, width});
    }
    void *dp = dest.mutable_data();
    ColortablePtr t = indexed ? qzpy::table_of(table) : nullptr;
    // Everything that can raise a Python error or touch a Python object is done before this line.
    // Being declared last, nogil is also destroyed first, ahead of the arrays, whose release needs
    // the interpreter lock.
    qzpy::NoGil nogil;
    if (indexed)
        InterpolateImage(static_cast<uint32_t *>(dp), -1, uw, uh, sp, nullptr, stride, r, t);
    else if (bits == 32)
        InterpolateImage32to32(static_cast<uint32_t *>(dp), -1, uw, uh, sp, nullptr, stride, r);
    else if (bits == 16)
        InterpolateImage32to16(static_cast<uint16_t *>(dp), uw, uh, sp, nullptr, stride, r);
    else
        InterpolateImage32to8(static_cast<uint8_t *>(dp), uw, uh, sp, nullptr, stride, r);
    return dest;
}

// Column-major order puts each colour of an (m, n, 3) array into its own contiguous block of m * n
// values, one after the other. The caller sets rgb for exactly three dimensions, so arrays of one
// or four dimensions end up in the index-image error.
template <class T>
py::array_t<T, py::array::f_style> image_planes(const py::array &a, bool rgb)
{
    if (a.ndim() != (rgb ? 3 : 2) || (rgb && a.shape(2) != 3))
        throw py::value_error(rgb ? "an RGB image must have shape (m, n, 3)" : "an index image must have shape (m, n)");
    return qzpy::f_order<T>(a);
}

py::array extract_submatrix(py::handle image, py::handle rect, py::ssize_t width, py::ssize_t height,
                            py::handle table, py::handle window, bool flip_x, bool top_down, int pixel_size)
{
    // pixel_size 0: the true-color path (packed pixels of the window); 1, 2 or 4: colormap
    // indices of that many bytes, as for a window with a colormap.
    if (pixel_size != 0 && pixel_size != 1 && pixel_size != 2 && pixel_size != 4)
        throw py::value_error("pixel_size must be 1, 2 or 4 (indices), or 0 (true color)");
    if (!py::isinstance<py::array>(image)) throw py::type_error("image must be a numpy.ndarray");
    py::array a = py::reinterpret_borrow<py::array>(image);
    const bool rgb = a.ndim() == 3;
    if (rgb && pixel_size != 0) throw py::value_error("indices are written for index images only");
    int32_t cls;
    py::array planes;
    // The dtype must match exactly, as the samples are passed on as an untyped pointer and cls
    // alone tells the library how to read them.
    if (a.dtype().equal(py::dtype::of<double>())) {
        cls = QZ_IMAGE_DOUBLE;
        planes = image_planes<double>(a, rgb);
    } else if (a.dtype().equal(py::dtype::of<uint8_t>())) {
        cls = QZ_IMAGE_UINT8;
        planes = image_planes<uint8_t>(a, rgb);
    } else if (a.dtype().equal(py::dtype::of<uint16_t>())) {
        cls = QZ_IMAGE_UINT16;
        planes = image_planes<uint16_t>(a, rgb);
    } else {
        throw py::type_error("image must have dtype float64, uint8 or uint16, got " + qzpy::dtype_name(a));
    }
    double r[4];
    qzpy::checked_rect4(rect, r, "rect");
    check_size(width, "width");
    check_size(height, "height");
    // The single dimensions are tested before the product: with both at most 2147483647, the
    // product stays below 2^62 and cannot overflow a 64-bit size.
    if (a.shape(0) < 1 || a.shape(1) < 1 || a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX ||
        a.shape(0) * a.shape(1) > INT32_MAX)
        throw py::value_error("image must have 1 to 2147483647 elements per plane");
    if (rgb && cls == QZ_IMAGE_DOUBLE) {
        // Intensities are scaled and truncated to unsigned channels: only 0 to 1 converts safely.
        if (!qzpy::all_in_unit_range(static_cast<const double *>(planes.data()), static_cast<size_t>(planes.size())))
            throw py::value_error("image intensities must lie in 0 to 1");
    }
    // The table stays null for index output without one; the indices are then not clamped to a
    // colormap.
    ColortablePtr t = nullptr;
    if (!table.is_none()) t = qzpy::table_of(table);
    if (!rgb && pixel_size == 0) {
        if (!t) throw py::value_error("an index image on true color needs a table");
        if (get_ColortablePtr_combined_map_length(t) < 1) throw py::value_error("the color table has no colors");
    }
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    const double xs = (r[2] - r[0]) / w, ys = (r[3] - r[1]) / h;
    // Truncation goes toward zero, unlike the floor in resample: a first position of -0.5 counts
    // as column 0 here, while there it would become -1 and be refused.
    check_span(std::trunc(r[0] + 0.5 * xs), std::trunc(r[0] + 0.5 * xs + (w - 1) * xs), static_cast<double>(a.shape(1)), "columns");
    check_span(std::trunc(r[1] + 0.5 * ys), std::trunc(r[1] + 0.5 * ys + (h - 1) * ys), static_cast<double>(a.shape(0)), "rows");
    WindowRec win = qzpy::window_of(window);
    // The element type must have the byte width passed to the library below. pixel_size 0 and 4
    // share uint32; the call tells them apart by the true-color flag, not by the width.
    py::array dest = pixel_size == 1   ? py::array(py::array_t<uint8_t>({height, width}))
                     : pixel_size == 2 ? py::array(py::array_t<uint16_t>({height, width}))
                                       : py::array(py::array_t<uint32_t>({height, width}));
    void *dp = dest.mutable_data();
    const void *sp = planes.data();
    const uint32_t M = static_cast<uint32_t>(a.shape(0)), N = static_cast<uint32_t>(a.shape(1));
    qzpy::NoGil nogil;
    ExtractSubMatrixAndInterpolateIntoPixmap(win, dp, pixel_size ? static_cast<uint32_t>(pixel_size) : 4u, -1,
                                             static_cast<uint32_t>(width), static_cast<uint32_t>(height), sp, cls,
                                             rgb ? 1 : 0, pixel_size == 0 ? 1 : 0, M, N, flip_x ? 1 : 0,
                                             top_down ? 1 : 0, r, t);
    return dest;
}

// Packs an (m, n, 3) float64 image into (m, n) pixels of the window's layout; the block the
// library returns becomes the array's memory.
py::array pack_image(py::handle image, py::handle window, bool flip)
{
    py::array a = qzpy::checked_array<double>(image, "image", 3);
    if (a.shape(2) != 3) throw py::value_error("image must have shape (m, n, 3)");
    if (a.shape(0) < 1 || a.shape(1) < 1 || a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX ||
        a.shape(0) * a.shape(1) > INT32_MAX)
        throw py::value_error("image must have 1 to 2147483647 pixels");
    // planes may be a column-major copy of the input, so the range check and the library call both
    // read it rather than a.
    auto planes = qzpy::f_order<double>(a);
    if (!qzpy::all_in_unit_range(planes.data(), static_cast<size_t>(planes.size())))
        throw py::value_error("image intensities must lie in 0 to 1");
    WindowRec win = qzpy::window_of(window);
    const int32_t m = static_cast<int32_t>(a.shape(0)), n = static_cast<int32_t>(a.shape(1));
    uint32_t *block;
    {
        // The inner scope ends the unlocked section before the exception, the capsule and the
        // array are created, all of which need the interpreter lock.
        qzpy::NoGil nogil;
        // The two calls differ only in the pair m - 1, 0 against 0, 1, which selects the
        // upside-down or the upright result.
        block = flip ? uiTrueColorImageMatrixToUint_32(win, planes.data(), m, n, m - 1, 0, 0, m, 0, n)
                     : uiTrueColorImageMatrixToUint_32(win, planes.data(), m, n, 0, 1, 0, m, 0, n);
    }
    if (!block) throw std::bad_alloc();
    // The capsule takes ownership before the array exists, so the block is freed even if creating
    // the array throws. Afterwards the array holds the capsule as its base, and nyFree runs once
    // the last array or view using the memory is gone.
    py::capsule owner(block, [](void *p) { nyFree(p); });
    return py::array_t<uint32_t>({a.shape(0), a.shape(1)}, block, owner);
}

} // namespace

namespace qzpy {

void register_image(py::module_ &m)
{
    // A table requires bits to be 32, which is the default. Without out, the pixels that would
    // keep their content read 0.
    m.def("resample", &resample, py::arg("src"), py::arg("rect"), py::arg("width"), py::arg("height"),
          py::arg("bits") = 32, py::arg("table") = py::none(), py::arg("out") = py::none(),
          "Nearest-neighbour resampling of a (rows, cols) uint32 matrix over rect (x0, y0, x1, y1) into "
          "a (height, width) pixmap of 8, 16 or 32 bits. With a table, src holds colormap indices and "
          "pixels whose index is past the colormap keep the content of out.", qzpy::locked());
    m.def("pack_image", &pack_image, py::arg("image"), py::arg("window") = py::none(), py::arg("flip") = false,
          "An (m, n, 3) float64 image in 0 to 1 as (m, n) uint32 pixels of the window's layout "
          "(0x00RRGGBB for raster windows); flip turns it upside down.", qzpy::locked());
    // The default pixel_size of 0 means true color, so an index image passed without a table is
    // refused even though table is optional; RGB images need none.
    m.def("extract_submatrix", &extract_submatrix, py::arg("image"), py::arg("rect"), py::arg("width"),
          py::arg("height"), py::arg("table") = py::none(), py::arg("window") = py::none(),
          py::arg("flip_x") = false, py::arg("top_down") = true, py::arg("pixel_size") = 0,
          "Samples rect of an (m, n) index image (with a table) or an (m, n, 3) RGB image into true-color "
          "pixels; with pixel_size 1, 2 or 4, an index image into colormap indices of that many bytes "
          "(clamped to the table's colormap when one is given).", qzpy::locked());
}

} // namespace qzpy
