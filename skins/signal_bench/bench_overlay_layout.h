#pragma once
// The meters overlay's rows, all from the overlay's width and height; shared by its drawing and the
// hover box's hit tests.

struct BenchOverlayLayout {
    float inner = 1;        // F: inner width
    float meterHeight = 55; // Mh: meter block, from y 42
    float stripTop = 0;     // St
    float stripHeight = 35; // Sh
    float lanesTop = 0;     // Lt
    float lanesHeight = 8;  // Lh
    float column = 0;       // c: one stage column
    float voiceRow = 0;     // r: one voice row
};

BenchOverlayLayout ComputeBenchOverlayLayout(float width, float height);
