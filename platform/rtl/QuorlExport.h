#pragma once
// Marks the public C++ API of the Quorl libraries. Everything else is compiled with hidden visibility and
// stays inside the library. Our own targets define QUORL_BUILDING; a host that links the static archives
// defines QUORL_STATIC.

#if defined(QUORL_STATIC)
#define QUORL_API
#elif defined(_WIN32)
#if defined(QUORL_BUILDING)
#define QUORL_API __declspec(dllexport)
#else
#define QUORL_API __declspec(dllimport)
#endif
#else
#define QUORL_API __attribute__((visibility("default")))
#endif
