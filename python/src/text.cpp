// AFM text metrics of the 35 standard PostScript fonts: string widths, pair kerning, heights and
// descents, from Python text encoded as ISO Latin-1.
#include <string>

#include "ndarray.h"

namespace {

// Exposes the library's AFM metrics to Python as plain functions. Text is first turned into
// Latin-1 bytes, the font index and sizes are range-checked, and the numbers then go straight to
// the matching gui call. No state is kept between calls; a font name is resolved separately,
// through afm_index, to the index that the measuring functions take.
int font_index(int index)
{
    if (index < 0 || index > 43) throw py::value_error("font index must lie in 0 to 43");
    return index;
}

double positive_size(double size)
{
    // The negated test also rejects NaN, which would pass a plain size <= 0 check.
    if (!(size > 0.0 && size < 1e6)) throw py::value_error("size must be a positive number of points below 1e6");
    return size;
}

int afm_index(const std::string &name, int weight, int angle)
{
    // The lookup works on a font record, so a temporary one is filled in and destroyed again
    // before returning.
    FontRec *f = create_font();
    font_set_name(f, name.c_str());
    font_set_weight(f, weight);
    font_set_angle(f, angle);
    // Starts at 0, so the result is defined even if the lookup leaves it untouched.
    int index = 0;
    guiDetermineAFMindex(f, &index);
    destroy_font(f);
    return index;
}

} // namespace

namespace qzpy {

void register_text(py::module_ &m)
{
    m.def("afm_font_name", [](int index) { return std::string(guiGetAfmFontName(font_index(index))); },
          py::arg("index"), "The PostScript name of AFM metric set index (0 to 43).", qzpy::locked());
    m.def("afm_font_index", &afm_index, py::arg("name"), py::arg("weight") = 0, py::arg("angle") = 0,
          "The AFM metric index of a font name with a weight and angle code of the font record.", qzpy::locked());
    m.def("string_width", [](py::handle text, int index, int encoding) {
        // s must be a named local: the pointer from c_str() is good only while s lives. font_index
        // runs as an argument, so a bad index raises before the library is entered.
        std::string s = qzpy::latin1(text);
        return guiAfmStringWidth(s.c_str(), encoding, font_index(index));
    }, py::arg("text"), py::arg("font") = 0, py::arg("encoding") = 1,
          "Width in 1/1000 of the font size, kerning included (encoding 0 built-in, else ISO Latin-1).", qzpy::locked());
    m.def("string_kerning", [](py::handle text, int index) {
        // Kerning depends on the character pairs and the font alone, so no encoding or size is
        // taken.
        std::string s = qzpy::latin1(text);
        return guiAfmStringKerning(s.c_str(), font_index(index));
    }, py::arg("text"), py::arg("font") = 0, "Sum of the pair kerning of text, in 1/1000 of the font size.", qzpy::locked());
    m.def("string_width_points", [](py::handle text, int index, double size, int encoding) {
        // Here the size is applied, so the result is in points, not in thousandths of the font
        // size.
        std::string s = qzpy::latin1(text);
        return guiStringWidthPoints(s.c_str(), encoding, font_index(index), positive_size(size));
    }, py::arg("text"), py::arg("font"), py::arg("size"), py::arg("encoding") = 1, qzpy::locked());
    m.def("string_width_dpi", [](py::handle text, int index, double size, double dpi, int encoding) {
        std::string s = qzpy::latin1(text);
        // dpi goes through the same check as size: above 0 and below 1e6.
        return guiStringWidthDPI(s.c_str(), encoding, font_index(index), positive_size(size), positive_size(dpi));
    }, py::arg("text"), py::arg("font"), py::arg("size"), py::arg("dpi"), py::arg("encoding") = 1, qzpy::locked());
    m.def("string_height_points", [](int index, double size) {
        // Height and descent take no text; they follow from the font and size alone.
        return guiStringHeightPoints(font_index(index), positive_size(size));
    }, py::arg("font"), py::arg("size"), qzpy::locked());
    m.def("string_descent_points", [](int index, double size) {
        return guiStringDescentPoints(font_index(index), positive_size(size));
    }, py::arg("font"), py::arg("size"), qzpy::locked());
}

} // namespace qzpy
