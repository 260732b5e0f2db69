/*
 * Approximates points by a polynomial kept as recurrence coefficients rather than as powers of x.
 * create picks the degree and the tolerance and hands its member arrays to LeastOrtho, which fills
 * them. ortho_out later replays the same recurrence from alpha and beta and sums the polynomials
 * weighted by coeff, so the arrays and the degree belong together.
 */
#include "PolyFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace refgen {

int LeastOrtho(int maxDegree, int lastIndex, int pointCount, const double* x, const double* y, double* coeff,
               double* alpha, double* beta, double tolerance)
{
    const int M = maxDegree;
    for (int i = 0; i <= M; ++i) coeff[i] = alpha[i] = beta[i] = 0.0;
    const int m = lastIndex;
    if (m < 0) return std::max(M, 0);
    const double n = m + 1.0;

    double c0 = 0.0;
    for (int j = 0; j <= m; ++j) c0 += y[j];
    c0 /= n;
    double residual = 0.0;
    for (int j = 0; j <= m; ++j) residual += (y[j] - c0) * (y[j] - c0);
    if (M >= 0) coeff[0] = c0;
    // Returning M is fine although only the mean is set: the higher coefficients are already zero
    // and add nothing.
    if (M <= 0 || residual < tolerance) return M;

    const size_t size = size_t(std::max(pointCount, m + 1));
    std::vector<double> older(size, 1.0);  // P_{i-2}
    std::vector<double> newer(size, 0.0);  // P_{i-1}

    double a1 = 0.0;
    for (int j = 0; j <= m; ++j) a1 += x[j];
    a1 /= n;
    alpha[1] = a1;
    double d1 = 0.0, num = 0.0;
    for (int j = 0; j <= m; ++j) {
        newer[j] = x[j] - a1;
        d1 += newer[j] * newer[j];
        num += newer[j] * y[j];
    }
    if (!(d1 > 0.0) || !std::isfinite(d1)) return 0;  // all abscissas equal: the constant is the fit
    coeff[1] = num / d1;
    if (M == 1) return 1;
    // Orthogonal terms lower the residual independently, each by its squared coefficient times its
    // squared norm, so the points need no second pass.
    residual -= coeff[1] * coeff[1] * d1;
    if (residual < tolerance) return M;

    double dPrev2 = n, dPrev1 = d1;
    for (int i = 2; i <= M; ++i) {
        beta[i] = dPrev1 / dPrev2;
        double s = 0.0;
        for (int j = 0; j <= m; ++j) s += x[j] * newer[j] * newer[j];
        alpha[i] = s / dPrev1;
        double d = 0.0;
        num = 0.0;
        for (int j = 0; j <= m; ++j) {
            // P_i overwrites P_{i-2} in place, and the swap below puts the names right again. For
            // x = 0, 1, 2 and y = 0, 1, 4, alpha[2] is 1 and beta[2] is 2/3, so P_2 is 1/3, -2/3,
            // 1/3.
            older[j] = (x[j] - alpha[i]) * newer[j] - beta[i] * older[j];
            d += older[j] * older[j];
            num += y[j] * older[j];
        }
        std::swap(older, newer);
        if (!(d > 0.0) || !std::isfinite(d)) {
            // No further polynomial exists over these points.
            alpha[i] = beta[i] = 0.0;
            return i - 1;
        }
        coeff[i] = num / d;
        residual -= coeff[i] * coeff[i] * d;
        dPrev2 = dPrev1;
        dPrev1 = d;
        if (residual < tolerance) return i;
    }
    return M;
}

void poly_func_t::create(const double* y, const double* x, int pointCount, int maxDegree)
{
    *this = poly_func_t();
    lastIndex = pointCount - 1;
    if (pointCount <= 0 || !y) return;
    // The member arrays hold 15 entries, hence degree 14 at most, and n points determine no more
    // than degree n - 1.
    const int tried = std::max(0, std::min({maxDegree, 14, lastIndex}));
    tolerance = (lastIndex + 1.0) * 0.1 * 0.1;
    std::vector<double> own;
    if (!x) {
        own.resize(size_t(pointCount));
        for (int i = 0; i < pointCount; ++i) own[size_t(i)] = i;
        x = own.data();
    }
    degree = LeastOrtho(tried, lastIndex, pointCount, x, y, coeff, alpha, beta, tolerance);
}

double poly_func_t::ortho_out(double x, int degree, const double* coeff, const double* alpha, const double* beta)
{
    // The linear term is added at degree 0 too, which relies on coeff[1] existing and being zero
    // then.
    double p1 = x - alpha[1];
    double value = coeff[0] + coeff[1] * p1;
    if (degree > 1) {
        double p0 = 1.0;
        for (int i = 2; i <= degree; ++i) {
            const double p = (x - alpha[i]) * p1 - beta[i] * p0;
            value += coeff[i] * p;
            p0 = p1;
            p1 = p;
        }
    }
    return value;
}

}  // namespace refgen
