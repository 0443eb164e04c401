#pragma once

// What this processor runs, for the kernels the engine picks when it loads. Each reads the
// processor's features first, since a pick may run from a static initialiser.
namespace instruction_sets {

inline bool RunsAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

inline bool RunsAvx512F() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

// AVX-512 with its 128- and 256-bit forms, which reach registers 16 to 31.
inline bool RunsAvx512Vl() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

} // namespace instruction_sets
