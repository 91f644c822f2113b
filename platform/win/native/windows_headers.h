// The SDK's <windows.h> as every file of the tree that makes real Windows calls includes it: lean,
// and without the min and max macros that would break the C++ library's names. The API level is
// the toolchain's unless a file defines _WIN32_WINNT (and WINVER) before including this.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
