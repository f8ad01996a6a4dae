// Numeric helpers of the host's utility library.
#include "qzgui/host.h"

#include <cfloat>
#include <cmath>

extern "C" {

double utGetInf(void) { return HUGE_VAL; }
double utGetEps(void) { return DBL_EPSILON; }
double utRound(double x) { return std::round(x); }

int utEqualWithinEps(double a, double b)
{
    if (a == b) return 1;
    double diff = std::fabs(a - b);
    double scale = std::fmax(std::fabs(a), std::fabs(b));
    return diff <= DBL_EPSILON * scale ? 1 : 0;
}

} // extern "C"
