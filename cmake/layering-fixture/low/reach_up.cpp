/*
 * Makes low depend on high, although High itself calls Low.
 */
#include "high/high.h"

int LowCallsHigh() { return High(); }
