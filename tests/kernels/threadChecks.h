// threadChecks.h — whether the tests run under ThreadSanitizer, which slows them some hundredfold: a
// test sizes its longest runs down under it (the Stop test's whole runs), and threadChecks.cpp starts
// every test on 8 threads with every pass striped.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define MORVALIS_THREAD_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVALIS_THREAD_CHECKS 1
#endif
#endif

#ifdef MORVALIS_THREAD_CHECKS
constexpr bool underThreadChecks = true;
#else
constexpr bool underThreadChecks = false;
#endif
