/* BILDPUFFER_API marks a function the library exports. The library is built with hidden
   visibility, so a shared build offers its users exactly what these headers declare and keeps
   its own workings to itself. Valid C and C++. */
#ifndef BILDPUFFER_EXPORT_H
#define BILDPUFFER_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define BILDPUFFER_API __attribute__((visibility("default")))
#else
#define BILDPUFFER_API
#endif

#endif /* BILDPUFFER_EXPORT_H */
