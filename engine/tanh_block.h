#pragma once

// Audio thread: y[i] = std::tanh(x[i]) for n values, bit for bit the C library's single-precision
// tanh, in vector lanes. y may be x.
void TanhBlock(const float* x, float* y, int n);

// Tests: the four-lane kernel any x86-64 has, in place of the wider one picked at load.
void TanhBlockForceBaseline(bool on);
