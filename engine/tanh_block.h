#pragma once

// Audio thread: y[i] = std::tanh(x[i]) for n values, bit for bit the C library's single-precision
// tanh, four lanes at a time (SSE2). y may be x.
void TanhBlock(const float* x, float* y, int n);
