/*
 * Adds 1 to Low's 1, so High returns 2.
 */
#include "high/high.h"

int High() { return Low() + 1; }
