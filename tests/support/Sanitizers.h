#pragma once

// TOLVANE_TEST_SANITIZED is 1 in a build under AddressSanitizer or ThreadSanitizer. They own
// the allocation functions, so a test's own replacement of them counts nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define TOLVANE_TEST_SANITIZED 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define TOLVANE_TEST_SANITIZED 1
    #endif
#endif

#ifndef TOLVANE_TEST_SANITIZED
    #define TOLVANE_TEST_SANITIZED 0
#endif
