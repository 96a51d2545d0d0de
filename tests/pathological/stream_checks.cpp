// The stream invariants that the fuzz targets check, compiled into this test
// program as well, so that every pathological import is held to them.
#include "fuzz/fuzz_support.cpp"
