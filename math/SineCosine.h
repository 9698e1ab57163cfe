// Sine and cosine of an f32 angle, each rounded to f32, the same on every
// build: the 64-bit and 32-bit, Linux and Windows ones.
//
// The system libraries disagree for large angles: the x87 instruction that a
// 32-bit Windows runtime uses hands back its argument unchanged from 2^63
// on, and others reduce the angle with too few digits of pi. Here the angle
// is reduced exactly and the sine evaluated in quadruple precision (GCC's
// libquadmath, whose software arithmetic gives the same bits everywhere),
// then rounded once to f32: the true sine and cosine, correctly rounded.
#ifndef Y3D_MATH_SINECOSINE_H
#define Y3D_MATH_SINECOSINE_H

// sine and cosine of angle. A zero gives itself and 1 (the sign of a zero
// sine is that of the angle); an infinite or NaN angle gives NaN for both.
void SineCosine(float angle, float& sine, float& cosine);

#endif
