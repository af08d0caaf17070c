/*
 * Supplies the constant 2 that HighCallsApp in the high folder returns.
 */
#include "app/bits.h"

int Bits() { return 2; }
