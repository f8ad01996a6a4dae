// Marker outlines and marker hit-testing.
#include "ndarray.h"

namespace {

// Only the element count is tested, so a tuple, a list or a (1, 2) array will do, horizontal value
// first. Fractions and values outside 16 bits raise ValueError instead of being rounded or
// wrapped.
GeoPoint point_of(py::handle p, const char *what)
{
    auto d = qzpy::small_array<double>(p);
    if (d.size() != 2) throw py::value_error(std::string(what) + " must be a pair (h, v)");
    GeoPoint g;
    g.h = qzpy::checked_coord(d.data()[0], what);
    g.v = qzpy::checked_coord(d.data()[1], what);
    return g;
}

// Fractions are dropped, so 6.9 becomes 6. The negated test also refuses NaN, whose conversion to
// an integer would be undefined.
int16_t marker_size(double size)
{
    if (!(size >= 0.0 && size <= 32767.0)) throw py::value_error("size must lie in 0 to 32767");
    return static_cast<int16_t>(size);
}

py::array marker_outline(int32_t type, double size, py::handle center)
{
    // Room for GEO_MARKER_POLY_MAX vertices of two values each. The count starts at 0, so a type
    // that yields no polygon gives an array of shape (0, 2).
    int16_t vertices[2 * GEO_MARKER_POLY_MAX] = {0};
    PolyRec poly{vertices, 0};
    geoGetMarkerPoly(type, marker_size(size), point_of(center, "center"), &poly);
    py::array_t<int16_t> out({static_cast<py::ssize_t>(poly.count), py::ssize_t(2)});
    // The vertices live on the stack and must be copied out before returning; 5 vertices make 10
    // values, h and v alternating.
    for (int32_t i = 0; i < 2 * poly.count; ++i) out.mutable_data()[i] = vertices[i];
    return out;
}

// Point and center pass the same whole-number check, and size is truncated as for the outline.
bool marker_hit(py::handle pt, int32_t type, double size, int32_t tolerance, py::handle center, py::handle window)
{
    WindowRec w = qzpy::window_of(window);
    return geoIsPtInMarkerTerritory(w, point_of(pt, "point"), type, marker_size(size), tolerance,
                                    point_of(center, "center")) != 0;
}

} // namespace

namespace qzpy {

void register_markers(py::module_ &m)
{
    m.def("marker_outline", &marker_outline, py::arg("type"), py::arg("size"), py::arg("center") = py::make_tuple(0, 0),
          "The closed outline (k, 2) of a polygon marker type (5 to 12) of size pixels; empty for other types.", qzpy::locked());
    m.def("marker_hit", &marker_hit, py::arg("point"), py::arg("type"), py::arg("size"), py::arg("tolerance"),
          py::arg("center"), py::arg("window") = py::none(),
          "Whether point hits a marker of the type and size (points) drawn at center on window.", qzpy::locked());
    // The constants are stored as plain Python integers, so they can be passed directly as the
    // type argument of both functions.
    for (auto &kv : std::initializer_list<std::pair<const char *, int>>{
             {"MARKER_PLUS", MarkerPlus}, {"MARKER_CIRCLE", MarkerCircle}, {"MARKER_ASTERISK", MarkerAsterisk},
             {"MARKER_POINT", MarkerPoint}, {"MARKER_CROSS", MarkerCross}, {"MARKER_SQUARE", MarkerSquare},
             {"MARKER_DIAMOND", MarkerDiamond}, {"MARKER_TRIANGLE_DOWN", MarkerTriangleDown},
             {"MARKER_TRIANGLE_UP", MarkerTriangleUp}, {"MARKER_TRIANGLE_RIGHT", MarkerTriangleRight},
             {"MARKER_TRIANGLE_LEFT", MarkerTriangleLeft}, {"MARKER_PENTAGRAM", MarkerPentagram},
             {"MARKER_HEXAGRAM", MarkerHexagram}, {"MARKER_NONE", MarkerNone}})
        m.attr(kv.first) = kv.second;
}

} // namespace qzpy
