/*
 * Makes the high folder depend on app by returning Bits, thus 2.
 */
#include "app/bits.h"

int HighCallsApp() { return Bits(); }
