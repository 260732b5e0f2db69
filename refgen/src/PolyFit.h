// Least-squares polynomial fit with orthogonal polynomials built by a
// three-term recurrence (Forsythe): each new polynomial is orthogonal to the
// earlier ones over the points, so the fit can stop as soon as the residual
// sum of squares drops below a tolerance.
#pragma once

namespace refgen {

// Fits (x[j], y[j]), j = 0 .. lastIndex, up to maxDegree. coeff, alpha and
// beta need maxDegree + 1 entries; pointCount sizes the working arrays.
// Returns the degree to evaluate with.
int LeastOrtho(int maxDegree, int lastIndex, int pointCount, const double* x, const double* y, double* coeff,
               double* alpha, double* beta, double tolerance);

class poly_func_t {
public:
    double alpha[15] = {};
    double coeff[15] = {};
    double beta[15] = {};
    double tolerance = 0.0;
    int degree = 0;
    int lastIndex = 0;

    poly_func_t() = default;
    // Fit over the abscissas 0 .. pointCount - 1.
    poly_func_t(const double* y, int pointCount, int maxDegree) { create(y, nullptr, pointCount, maxDegree); }
    poly_func_t(const double* y, const double* x, int pointCount, int maxDegree) { create(y, x, pointCount, maxDegree); }

    // Degree tried: min(maxDegree, 14, pointCount - 1); tolerance 0.01 per
    // point. No points give the empty fit (0 everywhere).
    void create(const double* y, const double* x, int pointCount, int maxDegree);
    double operator()(const double& x) const { return ortho_out(x, degree, coeff, alpha, beta); }
    static double ortho_out(double x, int degree, const double* coeff, const double* alpha, const double* beta);
};

}  // namespace refgen
