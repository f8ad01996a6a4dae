// Color tables, variance-minimising quantisation, dithering and fast quantisation for NumPy
// images. Buffers in the layout the library reads are passed through without copies.
#include <cmath>
#include <vector>

#include "ndarray.h"

namespace {

// A window's color table made from an (n, 3) array of intensities in 0 to 1.
class ColorTable {
public:
    // The table is created first and then filled by set_colormap, so a new table and a later
    // change pass through the same checks.
    explicit ColorTable(py::handle colormap) : t_(create_ColortablePtr())
    {
        if (!t_) throw std::bad_alloc();
        try {
            set_colormap(colormap);
        } catch (...) {
            // A destructor does not run for an object whose constructor threw, so a rejected color
            // map has to free the table here.
            destroy_ColortablePtr(t_);
            throw;
        }
    }
    ColorTable(const ColorTable &) = delete;
    ColorTable &operator=(const ColorTable &) = delete;
    ~ColorTable()
    {
        // Python may drop the object outside any locked binding, so the destructor takes the
        // library lock itself.
        qzpy::LibraryLock lock;
        destroy_ColortablePtr(t_);
    }

    void set_colormap(py::handle colormap) { set_map(colormap, false); }
    void set_dithermap(py::handle map) { set_map(map, true); }
    // Returns a fresh copy, so editing the array does not change the table; assigning to the
    // property does.
    py::array colormap() const { return planar(get_ColortablePtr_colormap_data(t_), get_ColortablePtr_colormap_length(t_)); }
    py::array combined_map() const
    {
        return planar(get_ColortablePtr_combined_map_data(t_), get_ColortablePtr_combined_map_length(t_));
    }
    int32_t length() const { return get_ColortablePtr_colormap_length(t_); }
    ColortablePtr get() const { return t_; }

private:
    // Checks the shape, lays the colors out in planes and passes them to the library as one
    // vector. planes stays in scope until the setter returns, so the pointer in v is valid
    // throughout the call.
    void set_map(py::handle map, bool dither)
    {
        auto a = qzpy::small_array<double>(map);
        if (a.ndim() != 2 || a.shape(1) != 3) throw py::value_error("a color map must have shape (n, 3)");
        // The vector's length is three times the number of colors and must fit in int32: 715827882
        // colors give 2147483646, just below the limit.
        if (a.shape(0) > INT32_MAX / 3) throw py::value_error("a color map has too many colors");
        // Column-major order puts all reds first, then all greens, then all blues, the same layout
        // that planar reads back.
        auto planes = qzpy::f_order<double>(a);
        ColorVector v;
        v.length = static_cast<int32_t>(3 * a.shape(0));
        v.data = const_cast<double *>(planes.data());
        // A dither running in another thread may be reading this table.
        qzpy::NoGil nogil;
        if (dither)
            set_ColortablePtr_dithermap_data(t_, &v);
        else
            set_ColortablePtr_colormap_data(t_, &v);
    }
    // Copies n reds, n greens and n blues into an (n, 3) array. As out is column-major, the flat
    // index k matches the source: with n = 2, row 0 is data[0], data[2], data[4].
    static py::array planar(const double *data, int32_t n)
    {
        py::array_t<double, py::array::f_style> out({static_cast<py::ssize_t>(n), py::ssize_t(3)});
        for (int32_t k = 0; k < 3 * n; ++k) out.mutable_data()[k] = data[k];
        return out;
    }
    ColortablePtr t_;
};

// (indices, colormap) of an (m, n, 3) float64 image; zero-copy when the image is Fortran-ordered.
py::tuple vmquant(py::handle image, int ncolors)
{
    py::array a = qzpy::checked_array<double>(image, "image", 3);
    if (a.shape(2) != 3) throw py::value_error("image must have shape (m, n, 3)");
    // The upper bound keeps 3 * ncolors, the int32 length given to the library, from overflowing.
    if (ncolors < 1 || ncolors > INT32_MAX / 3) throw py::value_error("ncolors must lie in 1 to 715827882");
    int32_t m = qzpy::checked_int32(a.shape(0), "image height"), n = qzpy::checked_int32(a.shape(1), "image width");
    // The sides fit in int32 separately, but their product may not, so it is formed in 64 bits.
    // 50000 by 50000 is 2500000000 pixels and is refused.
    if (static_cast<int64_t>(m) * n > INT32_MAX) throw py::value_error("image has too many pixels");
    // Puts each channel in one column-major plane of count elements, so the three planes start at
    // d, d + count and d + 2 * count. The local keeps any converted buffer alive during the call.
    auto planes = qzpy::f_order<double>(a);
    const double *d = planes.data();
    const size_t count = static_cast<size_t>(m) * static_cast<size_t>(n);
    // Intensities are not checked: the quantiser clamps them to 0 to 1 itself (NaN counts as 0),
    // and a pass over the image would cost more than the call's own overhead.
    py::array_t<int32_t, py::array::f_style> indices({static_cast<py::ssize_t>(m), static_cast<py::ssize_t>(n)});
    // Kept flat and sized for the most colors allowed, because the number really made is known
    // only after the call.
    py::array_t<double> map(static_cast<py::ssize_t>(3) * ncolors);
    std::fill(map.mutable_data(), map.mutable_data() + map.size(), 0.0);
    ColorVector v;
    // Carries the capacity in and the length used out, both counted in values rather than colors.
    v.length = 3 * ncolors;
    v.data = map.mutable_data();
    // Taken while the GIL is still held, so that only plain pointers are used in the block below.
    int32_t *out = indices.mutable_data();
    {
        // The inner scope ends the GIL-free stretch before the Python objects of the result are
        // built.
        qzpy::NoGil nogil;
        vmquant_wrapper(d, d + count, d + 2 * count, m, n, out, &v);
    }
    // An empty image has no colors, so the result is an empty 0 by 3 colormap.
    if (count == 0) v.length = 0;
    // If 10 of 256 colors were made, v.length is 30 and k is 10. Reds then sit at 0 to 9, greens
    // at 10 to 19 and blues at 20 to 29, so the first 3 * k values reshape to (10, 3).
    py::ssize_t k = v.length / 3;
    // The colors made are planar with a stride of their number: an (k, 3) Fortran view.
    py::array colors = map[py::slice(0, 3 * k, 1)].attr("reshape")(py::make_tuple(k, 3), py::arg("order") = "F");
    return py::make_tuple(indices, colors);
}

// Returns a new array of the same shape as pixels. Everything that needs Python, such as the
// window, the table and the buffers, is prepared before the GIL is released.
py::array dither(py::handle pixels, py::handle table, py::handle window)
{
    py::array a = qzpy::checked_array<uint32_t>(pixels, "pixels", 2);
    ColortablePtr t = qzpy::table_of(table);
    // Tests the combined map, not the colormap, and stops an empty table before the library is
    // asked to choose from it.
    if (get_ColortablePtr_combined_map_length(t) < 1) throw py::value_error("the color table has no colors");
    int32_t h = qzpy::checked_int32(a.shape(0), "pixels height"), w = qzpy::checked_int32(a.shape(1), "pixels width");
    if (static_cast<int64_t>(h) * w > INT32_MAX) throw py::value_error("pixels has too many pixels");
    WindowRec win = qzpy::window_of(window);
    // The input is handed over row by row, unlike vmquant's planes. The default layout of out is
    // row-major too, so both buffers run in step.
    auto src = qzpy::c_order<uint32_t>(a);
    py::array_t<uint32_t> out({a.shape(0), a.shape(1)});
    const uint32_t *in = src.data();
    uint32_t *dst = out.mutable_data();
    {
        qzpy::NoGil nogil;
        dither_wrapper(win, h, w, in, dst, t);
    }
    return out;
}

// None when there are more than 64 distinct values; otherwise (device pixels, colors (k, 3)).
py::object quantize_fast(py::handle pixels, py::handle window, bool inplace)
{
    py::array a = qzpy::checked_array<uint32_t>(pixels, "pixels", 2);
    int32_t h = qzpy::checked_int32(a.shape(0), "pixels height"), w = qzpy::checked_int32(a.shape(1), "pixels width");
    if (static_cast<int64_t>(h) * w > INT32_MAX) throw py::value_error("pixels has too many pixels");
    WindowRec win = qzpy::window_of(window);
    py::array_t<uint32_t, py::array::c_style> buf;
    if (inplace) {
        // Any conversion would write to a copy and leave the caller's array unchanged, so an
        // unsuitable array is refused instead of converted.
        if (!a.writeable() || !(a.flags() & py::array::c_style))
            throw py::value_error("inplace needs a writable C-contiguous pixels array");
        // Borrows the same array under a stricter type, with no conversion, so the library writes
        // into the caller's memory and that same array is returned.
        buf = py::reinterpret_borrow<py::array_t<uint32_t, py::array::c_style>>(a);
    } else {
        // The copy is made even when the layout already fits, because the quantiser writes device
        // pixels over its input.
        buf = py::array_t<uint32_t, py::array::c_style>(py::array(a).attr("copy")("C"));
    }
    TrueColorPixelInfo info{};
    wm_GetTrueColorPixelInfo(win, &info);
    ColorPtr *colors = nullptr;
    int32_t n = 0;
    // Width comes before height here, the reverse of dither_wrapper's order. On success colors
    // receives n color records that this function must release.
    int32_t status = fast_quantize(w, h, buf.mutable_data(), &colors, &n, win, 0, &info);
    if (status != 0) return py::none();
    py::array_t<double, py::array::c_style> rgb({static_cast<py::ssize_t>(n), py::ssize_t(3)});
    // The components are copied out first, since the records are destroyed below.
    for (int32_t k = 0; k < n; ++k) {
        rgb.mutable_at(k, 0) = get_ColorPtr_red(colors[k]);
        rgb.mutable_at(k, 1) = get_ColorPtr_green(colors[k]);
        rgb.mutable_at(k, 2) = get_ColorPtr_blue(colors[k]);
    }
    // The caller only wants the numbers: the window's colors go back as soon as they are read.
    if (n > 0) wm_DeallocateFixedColors(win, colors, n, 0);
    // The records must outlive the deallocation above, which reads them. The array that lists them
    // is a separate block and goes last.
    for (int32_t k = 0; k < n; ++k) destroy_ColorPtr(colors[k]);
    utFree(colors);
    return py::make_tuple(buf, rgb);
}

} // namespace

namespace qzpy {

// The pointer still belongs to the Python object, so the caller must hold on to table for as long
// as it uses the result. The type test gives a clear TypeError in place of a failed cast.
ColortablePtr table_of(py::handle table)
{
    if (!py::isinstance<ColorTable>(table)) throw py::type_error("table must be a qzgui.ColorTable");
    return table.cast<const ColorTable &>().get();
}

void register_color(py::module_ &m)
{
    // The colormap can be read and assigned, while the combined map is read-only and the dither
    // map can only be set, through a method.
    py::class_<ColorTable>(m, "ColorTable", "A color table: a colormap of (n, 3) intensities in 0 to 1.")
        .def(py::init<py::handle>(), py::arg("colormap"), qzpy::locked())
        .def_property("colormap", py::cpp_function(&ColorTable::colormap, qzpy::locked()),
                      py::cpp_function(&ColorTable::set_colormap, qzpy::locked()))
        .def("set_dithermap", &ColorTable::set_dithermap, py::arg("map"), qzpy::locked())
        .def_property_readonly("combined_map", py::cpp_function(&ColorTable::combined_map, qzpy::locked()))
        .def("__len__", &ColorTable::length, qzpy::locked());
    m.def("vmquant", &vmquant, py::arg("image"), py::arg("ncolors") = 256,
          "Variance-minimising quantisation of an (m, n, 3) float64 image: (indices, colormap).", qzpy::locked());
    m.def("dither", &dither, py::arg("pixels"), py::arg("table"), py::arg("window") = py::none(),
          "Floyd-Steinberg dithering of packed true-color pixels onto a ColorTable: indices.", qzpy::locked());
    m.def("fast_quantize", &quantize_fast, py::arg("pixels"), py::arg("window") = py::none(),
          py::arg("inplace") = false,
          "At most 64 distinct pixel values become window colors: (device pixels, colors) or None.", qzpy::locked());
}

} // namespace qzpy
