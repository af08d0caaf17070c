/*
 * Declares High and passes low/low.h on to whoever includes it.
 */
#pragma once

#include "low/low.h"

int High();
