/*
 * Declares Bits for its own source and for high/reach_app.cpp.
 */
#pragma once

int Bits();
