/*
 * Supplies the constant 1 without calling into another folder.
 */
#include "low/low.h"

int Low() { return 1; }
