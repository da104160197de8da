// What libpandex exports: the classes and functions of these headers that carry PANDEX_API.
// Everything else in the library is hidden (docs/abi.md).
#pragma once

#if defined(__GNUC__)
#define PANDEX_API __attribute__((visibility("default")))
#else
#define PANDEX_API
#endif
