#pragma once

// Forces inlining of the small text and number helpers on the export's hot
// path, where the compiler's own choice leaves calls in. Not in sanitized
// builds: there the speed does not count, and clang, inlining them with the
// instrumentation, took many minutes over one file.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HOT_INLINE_OFF
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_HOT_INLINE_OFF
#endif
#endif
#ifdef VELMORA_HOT_INLINE_OFF
#define VELMORA_HOT_INLINE
#define VELMORA_HOT_INLINE_LAMBDA
#else
#define VELMORA_HOT_INLINE [[gnu::always_inline]]
// The same for a lambda, after its parameters: a walk's call per row. Only
// the GNU spelling applies there.
#define VELMORA_HOT_INLINE_LAMBDA __attribute__((always_inline))
#endif
