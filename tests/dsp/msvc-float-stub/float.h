// The part of MSVC's <float.h> that Denormals.h uses, with MSVC's values, so that clang can
// check the header's MSVC branches where no MSVC is installed.
#pragma once
#define _MCW_DN 0x03000000u
#define _DN_FLUSH 0x01000000u
int _controlfp_s (unsigned int* current, unsigned int newValue, unsigned int mask);
