// Guards the audio callback's promise to the host: under the conditions of a session (the stream
// started and pulled, the analyzer's thread running and its capture drained meanwhile, voices
// sounding), a block with MIDI note-ons (bound, unbound, velocity 0, other messages), page
// triggers waiting in the ring (more than it holds), stealing, choke fades and a pad replaced
// under a sounding voice neither allocates, frees nor takes a lock, and neither does a bypassed
// block.
//
// The probe replaces malloc, calloc, realloc, free and the aligned allocators for this test
// executable (forwarding to glibc's own), and the pthread mutex, read-write lock, spin lock and
// semaphore waits (forwarding through dlsym), counting calls made on the armed thread only. It
// sees every heap operation (operator new and delete end there) and every pthread lock, taken or
// tried, whether juce::CriticalSection, std::mutex or a condition variable's mutex. It cannot see
// spin locks built on atomics (juce::SpinLock), raw futex system calls, page faults or other
// kernel waits, or paths this scenario does not take. Sanitizer runtimes own malloc themselves,
// so the probe is compiled out and the test skipped in those builds.
#include <gtest/gtest.h>

#include "PadTestRig.h"

#include <thread>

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

    bool onArmedThread() const noexcept
    {
        return armed.load (std::memory_order_relaxed) && pthread_equal (thread.load (std::memory_order_relaxed), pthread_self());
    }

    void countAllocation() noexcept
    {
        if (onArmedThread())
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    template <typename Fn>
    void run (Fn&& fn)
    {
        allocations = frees = locks = 0;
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
        probe.countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        probe.countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        probe.countAllocation();
        return __libc_realloc (block, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        probe.countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        probe.countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        probe.countAllocation();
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

namespace
{
#if TOVRIN_PROBE_AVAILABLE
TEST (RealtimeProbe, SeesAllocationsFreesAndLocks)
{
    // Without this the zero counts below would prove nothing.
    juce::CriticalSection section;
    std::mutex mutex;
    juce::AudioBuffer<float> buffer;

    const auto allocateAndLock = [&] {
        buffer.setSize (2, 4096);
        auto text = std::make_unique<juce::String> ("x");
        text.reset();
        const juce::ScopedLock sl (section);
        const std::lock_guard<std::mutex> guard (mutex);
    };
    probe.run (allocateAndLock);

    EXPECT_GE (probe.allocations.load(), 2);
    EXPECT_GE (probe.frees.load(), 1);
    EXPECT_GE (probe.locks.load(), 2);
}
#endif

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
#if ! TOVRIN_PROBE_AVAILABLE
    GTEST_SKIP() << "a sanitizer runtime owns malloc in this build; the probe needs the plain build";
#else
    PadTestRig rig (48000.0, 256);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (rig.loadConstant ("p" + juce::String (i), 1000 + 300 * i, 0.1f));

    juce::StringArray keys;
    for (int i = 0; i < 16; ++i)
        keys.add (i < 12 ? "p" + juce::String (i) : "unknown");
    rig.processor.setMidiSlotKeys (keys);

    juce::MidiBuffer midi;
    for (int note = 58; note < 78; ++note)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1 + note % 16, note, (juce::uint8) (note % 5 == 0 ? 0 : 90)), note - 58);
        midi.addEvent (juce::MidiMessage::noteOff (1, note), note);
    }
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 30);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 31);
    const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x06, 0x01 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 32);

    juce::AudioBuffer<float> block (2, 256), mono (1, 256), empty (2, 0);
    block.clear();
    mono.clear();

    // The stream to the page is on, as while the page listens.
    rig.processor.getStreamer().start();

    // Warm up: whatever the first block initialises lazily is not the steady state.
    rig.processor.processBlock (block, midi);

    // A voice keeps playing a replaced buffer; more page triggers wait than the ring holds.
    ASSERT_TRUE (rig.loadConstant ("p3", 5000, 0.2f));
    for (int i = 0; i < PageTriggerRing::capacity + 10; ++i)
        ASSERT_TRUE (rig.processor.triggerPad ("p" + juce::String (i % 12)));

    // The page pulls the stream and the analyzer drains its capture while the blocks run (their
    // own allocations and locks are on their thread, which the probe does not count).
    rig.processor.getStreamer().start();
    std::atomic<bool> blocksDone { false };
    std::atomic<int> pulledFrames { 0 };
    std::thread consumers ([&] {
        while (! blocksDone.load())
        {
            rig.processor.getAnalyzer().collectCapture();
            pulledFrames += rig.processor.getStreamer().pullChunk (4096).samples.size() / 2;
            std::this_thread::yield();
        }
    });

    const auto runBlocks = [&] {
        for (int i = 0; i < 200; ++i)
        {
            rig.processor.processBlock (i % 3 == 2 ? mono : block, midi);
            rig.processor.processBlock (empty, midi);
        }
        rig.processor.processBlockBypassed (block, midi);
    };
    probe.run (runBlocks);
    blocksDone = true;
    consumers.join();

    EXPECT_GT (pulledFrames.load() + rig.processor.getStreamer().pullChunk (1 << 20).samples.size() / 2, 0u)
        << "the blocks must have copied into the stream";
    EXPECT_EQ (probe.allocations.load(), 0);
    EXPECT_EQ (probe.frees.load(), 0);
    EXPECT_EQ (probe.locks.load(), 0);
    EXPECT_GT (rig.processor.getPadVoiceCounter(), 100u) << "the scenario must actually start voices";
#endif
}
} // namespace
