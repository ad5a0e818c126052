// Where the vector kernels may use x86 instructions: VELMORA_X86 when the
// compiler targets x86, and VELMORA_AVX2 to compile one function for AVX2
// (and POPCNT, which every processor with AVX2 has) alone, so that nothing
// else of the program assumes the processor has it. VELMORA_AVX2_BMI adds the
// bit instructions BMI1 and BMI2, which processors with AVX2 have too, for
// the byte scan's loop; the level's choice asks for them as well.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_X86 1
#define VELMORA_AVX2 __attribute__((target("avx2,popcnt")))
#define VELMORA_AVX2_BMI __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif
