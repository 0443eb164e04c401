/*
 * Builds, combines, inverts and applies 3x3 transforms to column vectors, with the translation in
 * the third column. Elements are stored as float, while products and inverses are worked out in
 * double and rounded once at the end.
 */
#include "gfx/matrix.h"

#include <cmath>

namespace gfx {

Matrix Matrix::MakeAll(float sx, float kx, float tx, float ky, float sy, float ty, float p0, float p1,
                       float p2) {
    Matrix m;
    float v[9] = {sx, kx, tx, ky, sy, ty, p0, p1, p2};
    for (int i = 0; i < 9; ++i)
        m.m_[i] = v[i];
    return m;
}

Matrix Matrix::Translate(float dx, float dy) {
    return MakeAll(1, 0, dx, 0, 1, dy, 0, 0, 1);
}
Matrix Matrix::Scale(float sx, float sy) {
    return MakeAll(sx, 0, 0, 0, sy, 0, 0, 0, 1);
}

// RotateDeg(90) takes (1, 0) to about (0, 1), which is clockwise where y points down.
Matrix Matrix::RotateDeg(float degrees) {
    const double r = degrees * M_PI / 180.0;
    const float c = (float)std::cos(r), s = (float)std::sin(r);
    return MakeAll(c, -s, 0, s, c, 0, 0, 0, 1);
}

Matrix Matrix::Concat(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (double)a.m_[row * 3 + k] * b.m_[k * 3 + col];
            r.m_[row * 3 + col] = (float)sum;
        }
    return r;
}

bool Matrix::IsIdentity() const {
    // The comparison is exact: RotateDeg(360) fails it, since its sine is tiny but not 0.
    return *this == Matrix();
}

bool Matrix::Invert(Matrix* out) const {
    const float* m = m_;
    // These cofactors of the first row give the determinant and, once divided by it, the first
    // column of the inverse.
    double a = m[4] * (double)m[8] - m[5] * (double)m[7];
    double b = m[5] * (double)m[6] - m[3] * (double)m[8];
    double c = m[3] * (double)m[7] - m[4] * (double)m[6];
    double det = m[0] * a + m[1] * b + m[2] * c;
    // Also refuses infinite or NaN elements; *out is left untouched.
    if (det == 0 || !std::isfinite(det))
        return false;
    double inv = 1.0 / det;
    Matrix r;
    r.m_[0] = (float)(a * inv);
    r.m_[1] = (float)((m[2] * (double)m[7] - m[1] * (double)m[8]) * inv);
    r.m_[2] = (float)((m[1] * (double)m[5] - m[2] * (double)m[4]) * inv);
    r.m_[3] = (float)(b * inv);
    r.m_[4] = (float)((m[0] * (double)m[8] - m[2] * (double)m[6]) * inv);
    r.m_[5] = (float)((m[2] * (double)m[3] - m[0] * (double)m[5]) * inv);
    r.m_[6] = (float)(c * inv);
    r.m_[7] = (float)((m[1] * (double)m[6] - m[0] * (double)m[7]) * inv);
    r.m_[8] = (float)((m[0] * (double)m[4] - m[1] * (double)m[3]) * inv);
    // A null out just asks whether an inverse exists. The result is built apart, so out may be
    // this matrix itself.
    if (out)
        *out = r;
    return true;
}

Point Matrix::MapPoint(Point p) const {
    float x = m_[0] * p.x + m_[1] * p.y + m_[2];
    float y = m_[3] * p.x + m_[4] * p.y + m_[5];
    if (HasPerspective()) {
        float w = m_[6] * p.x + m_[7] * p.y + m_[8];
        // At w = 0 the point lies at infinity, and x and y stay undivided.
        if (w != 0) {
            x /= w;
            y /= w;
        }
    }
    return {x, y};
}

Rect Matrix::MapRect(const Rect& r) const {
    // Rotation or skew can make any corner the outermost, so all four are mapped.
    const Point c[4] = {MapPoint(r.left, r.top), MapPoint(r.right, r.top), MapPoint(r.right, r.bottom),
                        MapPoint(r.left, r.bottom)};
    return Rect::MakeBounds(c, 4);
}

float Matrix::GetMaxScale() const {
    if (HasPerspective())
        return -1;
    // Largest singular value of the 2x2 linear part.
    double a = m_[0], b = m_[1], c = m_[3], d = m_[4];
    // These are the entries of the matrix's transpose times itself; mean + diff is its larger
    // eigenvalue. Scale(3, 2) gives s1 = 9, s2 = 4, mean 6.5 and diff 2.5, so the result is
    // sqrt(9) = 3.
    double s1 = a * a + c * c, s2 = b * b + d * d, cross = a * b + c * d;
    double mean = 0.5 * (s1 + s2);
    double diff = std::sqrt(0.25 * (s1 - s2) * (s1 - s2) + cross * cross);
    return (float)std::sqrt(mean + diff);
}

} // namespace gfx
