#pragma once

// Recursive approximate cosine: Next() walks 0.5 + 0.5 cos(2 pi f n) with one multiply a step. k
// approximates 2 cos(2 pi f) by a parabola on each half of the cycle, positive near f = 0 and f = 1.
struct CosineLfo {
    float y1 = 0.0f;
    float y0 = 0.0f;
    float k = 0.0f;
    float initial = 0.0f;

    void Init(float frequency) {
        float x = frequency - 0.25f;
        float sign = -16.0f;
        if (x < 0.0f) {
            sign = 16.0f;
            x = -x;
        } else if (x > 0.5f) {
            sign = 16.0f;
            x -= 0.5f;
        }
        k = sign * x * (1.0f - 2.0f * x);
        initial = k * 0.25f;
        Start();
    }
    void Start() {
        y1 = initial;
        y0 = 0.5f;
    }
    float Next() {
        const float t = y0;
        y0 = k * y0 - y1;
        y1 = t;
        return t + 0.5f;
    }
};
