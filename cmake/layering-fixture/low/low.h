/*
 * Declares Low, which high/high.h hands on to its own includers.
 */
#pragma once

int Low();
