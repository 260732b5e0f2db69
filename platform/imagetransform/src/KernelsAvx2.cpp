// The row converters built for processors with AVX2.
#define KIT_NS kit_avx2
#include "Kernels.cpp"
