// The skewed cascade built for AVX-512 (F, VL, DQ): the same code as DynamicEqAvx.cpp, over this
// build's own Double4, whose 32 registers keep a group's coefficients and states out of the stack and
// whose selects are single blends through the mask registers.
#include "engine/DynamicEqAvx.cpp"
