// Gouraud-interpolated polygon fill and outline, and texture-mapped triangles, into the value
// and mask planes of a polygon pixmap held as NumPy arrays.
#include <cmath>
#include <string>

#include "ndarray.h"

namespace {

// Runs the library's polygon fill, polygon outline and triangle warp on NumPy data. Each wrapper
// checks its input, describes the shape in a PolyRec and gets a uint32 value plane and a uint8
// mask plane from planes_for, either newly allocated or supplied by the caller. Both planes cover
// one rectangle whose four bounds are inclusive. The drawing call then writes through raw pointers
// with NoGil in scope, and the result is a (rect, values, mask) tuple. A caller can hand that
// tuple's parts to a later call to draw into the same pixmap.
struct Planes {
    Rect rect;
    py::array values, mask;
};

// Zeroed planes made by the library for the polygon, handed to NumPy without a copy.
Planes allocate(const PolyRec &poly)
{
    Planes p;
    uint32_t *values = nullptr;
    uint8_t *mask = nullptr;
    AllocatePolygonPixmap(&poly, &p.rect, &values, &mask);
    // Bounds are inclusive, hence the + 1: top 2 and bottom 5 make 4 rows. A null values pointer
    // gives 0 by 0 planes, which the drawing wrappers skip.
    py::ssize_t rows = values ? p.rect.bottom - p.rect.top + 1 : 0;
    py::ssize_t cols = values ? p.rect.right - p.rect.left + 1 : 0;
    if (values) {
        // Each capsule owns one library buffer and frees it with nyFree once no array refers to
        // it, so the planes can outlive this call.
        py::capsule vfree(values, [](void *q) { nyFree(q); });
        py::capsule mfree(mask, [](void *q) { nyFree(q); });
        // Passing the capsule as base makes pybind11 wrap the buffer; without a base it would copy
        // the data.
        p.values = py::array_t<uint32_t>({rows, cols}, values, vfree);
        p.mask = py::array_t<uint8_t>({rows, cols}, mask, mfree);
    } else {
        // Empty arrays keep the result's types the same when there is nothing to cover.
        p.values = py::array_t<uint32_t>({rows, cols});
        p.mask = py::array_t<uint8_t>({rows, cols});
    }
    return p;
}

// Planes the caller supplies must match the rectangle exactly.
Planes given(py::handle rect, py::handle values, py::handle mask)
{
    Planes p;
    p.rect = qzpy::checked_rect(rect, "rect");
    p.values = qzpy::checked_array<uint32_t>(values, "values", 2);
    p.mask = qzpy::checked_array<uint8_t>(mask, "mask", 2);
    // Widened before the subtraction so that bounds far apart cannot overflow a narrower type. Top
    // 0, bottom 9, left 0, right 4 call for shape (10, 5).
    py::ssize_t rows = static_cast<py::ssize_t>(p.rect.bottom) - p.rect.top + 1;
    py::ssize_t cols = static_cast<py::ssize_t>(p.rect.right) - p.rect.left + 1;
    // The drawing code gets bare pointers and no strides, so a gap between rows or a different
    // shape would send writes to the wrong place.
    for (py::array *a : {&p.values, &p.mask})
        if (a->shape(0) != rows || a->shape(1) != cols || !(a->flags() & py::array::c_style) || !a->writeable())
            throw py::value_error("values and mask must be writable C-contiguous arrays of the rect's "
                                  "(bottom - top + 1, right - left + 1) shape");
    return p;
}

Planes planes_for(const PolyRec &poly, py::handle rect, py::handle values, py::handle mask)
{
    // Comparing the other two with rect is enough: if both agree with it, all three are None or
    // all three are given.
    if (rect.is_none() != values.is_none() || rect.is_none() != mask.is_none())
        throw py::value_error("give rect, values and mask together, or none of them");
    return rect.is_none() ? allocate(poly) : given(rect, values, mask);
}

using InterpFn = void (*)(const PolyRec *, const double *, const Rect *, int32_t, uint32_t *, uint8_t *);

py::tuple interp_poly(InterpFn fn, py::handle vertices, py::handle vertex_values, py::handle rect,
                      py::handle values, py::handle mask)
{
    auto v = qzpy::checked_vertices(vertices, "vertices", 1);
    auto vals = qzpy::small_array<double>(vertex_values);
    // fn is told the vertex count through poly only, so a shorter value array would be read past
    // its end.
    if (vals.ndim() != 1 || vals.shape(0) != v.shape(0))
        throw py::value_error("vertex_values must hold one number per vertex");
    // poly points into v's storage, so v has to stay alive until fn returns.
    PolyRec poly{v.mutable_data(), static_cast<int32_t>(v.shape(0))};
    Planes p = planes_for(poly, rect, values, mask);
    if (p.values.size() > 0) {
        uint32_t *vp = static_cast<uint32_t *>(p.values.mutable_data());
        uint8_t *mp = static_cast<uint8_t *>(p.mask.mutable_data());
        // Array pointers are fetched before this line because those calls touch Python objects.
        // The enclosing block ends nogil before the result tuple is built.
        qzpy::NoGil nogil;
        fn(&poly, vals.data(), &p.rect, 0, vp, mp);
    }
    return py::make_tuple(qzpy::rect_tuple(p.rect), p.values, p.mask);
}

py::tuple warp_triangle(py::handle triangle, py::handle tex_coords, py::handle texture, int32_t color_count,
                        py::handle rect, py::handle values, py::handle mask)
{
    auto v = qzpy::checked_vertices(triangle, "triangle", 3);
    if (v.shape(0) != 3) throw py::value_error("triangle must have shape (3, 2)");
    py::array tex = qzpy::checked_array<uint32_t>(texture, "texture", 2);
    if (tex.shape(0) < 1 || tex.shape(1) < 1) throw py::value_error("texture must not be empty");
    // Texture coordinates are held in 13.19 fixed point by the library.
    if (tex.shape(0) >= 4096 || tex.shape(1) >= 4096) throw py::value_error("texture sides must be below 4096");
    auto uv = qzpy::small_array<double>(tex_coords);
    if (uv.ndim() != 2 || uv.shape(0) != 3 || uv.shape(1) != 2) throw py::value_error("tex_coords must have shape (3, 2)");
    // u runs along columns and v along rows, so the limits are (width, height), the reverse of
    // shape. For a (100, 200) texture, entry 3 is the second corner's v and is held to limits[1] =
    // 100.
    const double limits[2] = {static_cast<double>(tex.shape(1)), static_cast<double>(tex.shape(0))};
    for (int i = 0; i < 6; ++i) {
        double c = uv.data()[i];
        // Written as a negated range test so that NaN fails too. The upper end is allowed: u may
        // equal the width.
        if (!(c >= 0.0 && c <= limits[i % 2]))
            throw py::value_error("tex_coords must lie in 0 to the texture's width (u) and height (v)");
    }
    if (color_count < 1) throw py::value_error("color_count must be at least 1");
    PolyRec poly{v.mutable_data(), 3};
    Planes p = planes_for(poly, rect, values, mask);
    // Only th and tw describe the layout to the library, so rows must be contiguous; t holds that
    // storage until the call is over.
    auto t = qzpy::c_order<uint32_t>(tex);
    if (p.values.size() > 0) {
        uint32_t *vp = static_cast<uint32_t *>(p.values.mutable_data());
        uint8_t *mp = static_cast<uint8_t *>(p.mask.mutable_data());
        const uint32_t th = static_cast<uint32_t>(tex.shape(0)), tw = static_cast<uint32_t>(tex.shape(1));
        qzpy::NoGil nogil;
        WarpTriangle(&poly, &p.rect, 0, th, tw, uv.data(), t.data(), color_count, vp, mp);
    }
    return py::make_tuple(qzpy::rect_tuple(p.rect), p.values, p.mask);
}

} // namespace

namespace qzpy {

// Fill and outline share interp_poly and differ only in the library function passed as fn. Leaving
// rect, values and mask at None makes planes_for allocate.
void register_poly(py::module_ &m)
{
    const char *doc = "Interpolates one value per vertex over the polygon ((n, 2) vertices, -32768 marks a "
                      "missing one): (rect, values, mask). Without rect/values/mask the planes are made to "
                      "cover the polygon; rect is (top, left, bottom, right), inclusive.";
    m.def("fill_interp_poly", [](py::handle v, py::handle vv, py::handle r, py::handle val, py::handle mk) {
        return interp_poly(FillInterpPoly, v, vv, r, val, mk);
    }, py::arg("vertices"), py::arg("vertex_values"), py::arg("rect") = py::none(), py::arg("values") = py::none(),
          py::arg("mask") = py::none(), doc, qzpy::locked());
    m.def("draw_interp_poly", [](py::handle v, py::handle vv, py::handle r, py::handle val, py::handle mk) {
        return interp_poly(DrawInterpPoly, v, vv, r, val, mk);
    }, py::arg("vertices"), py::arg("vertex_values"), py::arg("rect") = py::none(), py::arg("values") = py::none(),
          py::arg("mask") = py::none(), "The outline of the polygon with interpolated values; as fill_interp_poly.", qzpy::locked());
    m.def("warp_triangle", &warp_triangle, py::arg("triangle"), py::arg("tex_coords"), py::arg("texture"),
          py::arg("color_count"), py::arg("rect") = py::none(), py::arg("values") = py::none(),
          py::arg("mask") = py::none(),
          "Maps a (rows, cols) uint32 texture of colormap indices onto a triangle: (rect, values, mask).", qzpy::locked());
}

} // namespace qzpy
