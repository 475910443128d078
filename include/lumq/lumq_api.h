/* lumq_api: marks what the shared library exports; everything else stays inside it. */
#ifndef LUMQ_LUMQ_API_H
#define LUMQ_LUMQ_API_H

#if defined(__GNUC__) || defined(__clang__)
#define LUMQ_API __attribute__((visibility("default")))
#else
#define LUMQ_API
#endif

#endif
