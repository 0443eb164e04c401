#pragma once
#include "gfx/rect.h"

namespace gfx {

// 3x3 transform, row-major like the maths: [sx kx tx; ky sy ty; p0 p1 p2].
class Matrix {
public:
    enum Index { kScaleX, kSkewX, kTransX, kSkewY, kScaleY, kTransY, kPersp0, kPersp1, kPersp2 };

    constexpr Matrix() = default;
    static Matrix MakeAll(float sx, float kx, float tx, float ky, float sy, float ty, float p0, float p1,
                          float p2);
    static Matrix Translate(float dx, float dy);
    static Matrix Scale(float sx, float sy);
    static Matrix RotateDeg(float degrees);
    static Matrix Concat(const Matrix& a, const Matrix& b); // a * b: b applies first

    float operator[](int i) const { return m_[i]; }
    float& operator[](int i) { return m_[i]; }

    void PreConcat(const Matrix& m) { *this = Concat(*this, m); }
    void PostConcat(const Matrix& m) { *this = Concat(m, *this); }
    bool IsIdentity() const;
    bool HasPerspective() const { return m_[kPersp0] != 0 || m_[kPersp1] != 0 || m_[kPersp2] != 1; }
    bool IsScaleTranslate() const { return !HasPerspective() && m_[kSkewX] == 0 && m_[kSkewY] == 0; }
    bool Invert(Matrix* out) const;
    Point MapPoint(Point p) const;
    Point MapPoint(float x, float y) const { return MapPoint({x, y}); }
    // Bounds of the mapped corners.
    Rect MapRect(const Rect& r) const;
    // Largest factor by which the matrix stretches a vector; -1 with perspective.
    float GetMaxScale() const;
    bool operator==(const Matrix&) const = default;

private:
    float m_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

} // namespace gfx
