/* Included ahead of every source file of the Windows build of libvorbis (gcc
   -include): its cos() and sin() calls, the MDCT tables above all, go to
   vorbis-trig.c rather than to MinGW-w64's x87 code, so that the tables are
   those of Debian's libvorbis on glibc. As plain functions, they also stay out
   of the compiler's sincos() folding. */
#ifndef VELTRANE_VORBIS_TRIG_H
#define VELTRANE_VORBIS_TRIG_H

#include <math.h>

double veltrane_vorbis_cos(double x);
double veltrane_vorbis_sin(double x);

#define cos veltrane_vorbis_cos
#define sin veltrane_vorbis_sin

#endif
