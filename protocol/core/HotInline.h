#pragma once

// Forces inlining of the small text and number helpers on the export's hot
// path, where the compiler's own choice leaves calls in. Not in sanitized
// builds: there the speed does not count, and clang, inlining them with the
// instrumentation, took many minutes over one file.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HOT_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_HOT_INLINE
#endif
#endif
#ifndef VELMORA_HOT_INLINE
#define VELMORA_HOT_INLINE [[gnu::always_inline]]
#endif
