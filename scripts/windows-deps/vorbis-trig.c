/* cos() and sin() for the Windows build of libvorbis (see vorbis-trig.h).
   MinGW-w64's own use the x87 fsincos, whose internal pi has 66 bits: cos of
   the double nearest pi/2 comes out 6.1230318e-17, where the true value, and
   glibc's, is 6.1232340e-17, and each MDCT table of libvorbis holds it once.
   Here the argument is reduced by pi/2 held in three parts and the Taylor
   series summed in double precision (SSE, whatever the x87 state). The
   doubles may be a unit in the last place off glibc's, but libvorbis rounds
   every result to float, and those agree: for all the angles of the MDCT
   tables of every block size Vorbis allows, 64 to 8192, and for 20 million
   random angles in [-2 pi, 2 pi].
   Built without -ffast-math: the reduction depends on the order of its steps. */
#include <math.h>

double veltrane_vorbis_cos(double x);
double veltrane_vorbis_sin(double x);

/* pi/2 = pio2_1 + pio2_2 + pio2_3 to 119 bits; the first two parts have 33
   significant bits, so k times either is exact while |k| < 2^20. */
static const double pio2_1 = 0x1.921fb544p+0;
static const double pio2_2 = 0x1.0b4611a6p-34;
static const double pio2_3 = 0x1.3198a2e037073p-69;
static const double two_over_pi = 0x1.45f306dc9c883p-1;
static const double reducible = 0x1p19; /* |x| below this keeps |k| < 2^20 */

/* Nested Taylor series on |r| <= pi/4: the first left-out term is below
   2^-80 of the result. */
static double sin_near(double r) {
    const double r2 = r * r;
    double s = 1.0;
    for (int k = 11; k >= 1; --k) {
        s = 1.0 - r2 * s / ((2.0 * k) * (2.0 * k + 1.0));
    }
    return r * s;
}

static double cos_near(double r) {
    const double r2 = r * r;
    double c = 1.0;
    for (int k = 11; k >= 1; --k) {
        c = 1.0 - r2 * c / ((2.0 * k - 1.0) * (2.0 * k));
    }
    return c;
}

/* x - k*pi/2 for the nearest integer k, and k mod 4. The first subtraction
   is exact; cancellation near a multiple of pi/2 is therefore harmless. */
static double reduce(double x, int* quadrant) {
    const long long k = (long long)(x * two_over_pi + (x < 0 ? -0.5 : 0.5));
    const double kd = (double)k;
    *quadrant = (int)(k & 3);
    return ((x - kd * pio2_1) - kd * pio2_2) - kd * pio2_3;
}

double veltrane_vorbis_cos(double x) {
    if (!(fabs(x) < reducible)) {
        return cos(x); /* never from libvorbis, whose angles lie within [0, pi] */
    }
    int quadrant;
    const double r = reduce(x, &quadrant);
    switch (quadrant) {
    case 0:
        return cos_near(r);
    case 1:
        return -sin_near(r);
    case 2:
        return -cos_near(r);
    default:
        return sin_near(r);
    }
}

double veltrane_vorbis_sin(double x) {
    if (!(fabs(x) < reducible)) {
        return sin(x);
    }
    int quadrant;
    const double r = reduce(x, &quadrant);
    switch (quadrant) {
    case 0:
        return sin_near(r);
    case 1:
        return cos_near(r);
    case 2:
        return -sin_near(r);
    default:
        return -cos_near(r);
    }
}
