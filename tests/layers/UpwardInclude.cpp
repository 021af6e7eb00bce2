// Compiled once per layer with a header of a layer it must not see: the include itself must fail.
#include TOVRIN_UPWARD_INCLUDE
