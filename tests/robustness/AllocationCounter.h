#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is open. The test
// binary replaces the global allocation functions to do it.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const;

    // False where the allocation functions could not be replaced (sanitizer builds
    // interpose them first): the count is then always zero.
    static bool isAvailable();
};
