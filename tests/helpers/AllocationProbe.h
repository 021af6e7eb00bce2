#pragma once

// An allocation and lock probe for a test executable: it replaces malloc, calloc, realloc, free
// and the aligned allocators (forwarding to glibc's own), and the pthread mutex, read-write lock,
// spin lock and semaphore waits (forwarding through dlsym), counting calls made on the armed
// thread only, and the largest block asked for. It sees every heap operation (operator new and
// delete end there) and every pthread lock, taken or tried, whether juce::CriticalSection,
// std::mutex or a condition variable's mutex. It cannot see spin locks built on atomics
// (juce::SpinLock), raw futex system calls, page faults or other kernel waits. Sanitizer runtimes
// own malloc themselves, so TOVRIN_PROBE_AVAILABLE is 0 in those builds and the probe is left out.
//
// It defines the C library's functions: include it in one source file of an executable only.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVRIN_PROBE_AVAILABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOVRIN_PROBE_AVAILABLE 0
#endif
#endif

#if ! defined(TOVRIN_PROBE_AVAILABLE) && defined(__GLIBC__)
#define TOVRIN_PROBE_AVAILABLE 1
#elif ! defined(TOVRIN_PROBE_AVAILABLE)
#define TOVRIN_PROBE_AVAILABLE 0
#endif

#if TOVRIN_PROBE_AVAILABLE
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
struct Probe
{
    std::atomic<bool> armed { false };
    std::atomic<pthread_t> thread {};
    std::atomic<int> allocations { 0 }, frees { 0 }, locks { 0 };
    std::atomic<size_t> largestAllocation { 0 };

    bool onArmedThread() const noexcept
    {
        return armed.load (std::memory_order_relaxed) && pthread_equal (thread.load (std::memory_order_relaxed), pthread_self());
    }

    void countAllocation (size_t size) noexcept
    {
        if (! onArmedThread())
            return;
        allocations.fetch_add (1, std::memory_order_relaxed);
        if (size > largestAllocation.load (std::memory_order_relaxed))
            largestAllocation.store (size, std::memory_order_relaxed);
    }

    template <typename Fn>
    void run (Fn&& fn)
    {
        allocations = frees = locks = 0;
        largestAllocation = 0;
        thread.store (pthread_self());
        armed.store (true);
        fn();
        armed.store (false);
    }
};

// Constant-initialised: usable by allocations made before main.
Probe probe;

template <typename Fn>
Fn nextSymbol (std::atomic<Fn>& cache, const char* name) noexcept
{
    auto fn = cache.load (std::memory_order_relaxed);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        cache.store (fn, std::memory_order_relaxed);
    }
    return fn;
}
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        probe.countAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        probe.countAllocation (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        probe.countAllocation (size);
        return __libc_realloc (block, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        probe.countAllocation (size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        probe.countAllocation (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        probe.countAllocation (size);
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        auto* block = __libc_memalign (alignment, size);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }

    void free (void* block)
    {
        if (block != nullptr && probe.onArmedThread())
            probe.frees.fetch_add (1, std::memory_order_relaxed);
        __libc_free (block);
    }

#define TOVRIN_COUNT_LOCK(name, Object)                           \
    int name (Object* object) noexcept                            \
    {                                                             \
        static std::atomic<int (*) (Object*)> next { nullptr };   \
        if (probe.onArmedThread())                                \
            probe.locks.fetch_add (1, std::memory_order_relaxed); \
        return nextSymbol (next, #name) (object);                 \
    }

    TOVRIN_COUNT_LOCK (pthread_mutex_lock, pthread_mutex_t)
    TOVRIN_COUNT_LOCK (pthread_mutex_trylock, pthread_mutex_t)
    TOVRIN_COUNT_LOCK (pthread_rwlock_rdlock, pthread_rwlock_t)
    TOVRIN_COUNT_LOCK (pthread_rwlock_wrlock, pthread_rwlock_t)
    TOVRIN_COUNT_LOCK (pthread_rwlock_tryrdlock, pthread_rwlock_t)
    TOVRIN_COUNT_LOCK (pthread_rwlock_trywrlock, pthread_rwlock_t)
    TOVRIN_COUNT_LOCK (pthread_spin_lock, pthread_spinlock_t)
    TOVRIN_COUNT_LOCK (pthread_spin_trylock, pthread_spinlock_t)
    TOVRIN_COUNT_LOCK (sem_wait, sem_t)
    TOVRIN_COUNT_LOCK (sem_trywait, sem_t)

#undef TOVRIN_COUNT_LOCK
}
#endif
