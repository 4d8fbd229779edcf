// BOOTLUME_VECTOR_CLONES before a function built from plain loops for the
// vectoriser: on x86-64 with GCC or Clang it is also built for AVX2 and the
// variant is picked at run time, where the program format can pick (ELF's
// ifunc; a Windows program cannot, and gets the default). Integer code gives
// the same results in every variant.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define BOOTLUME_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define BOOTLUME_VECTOR_CLONES
#endif
