// Frame building and reply judging/decoding, with a count of heap allocations per operation.
#include "good_reply.h"
#include "reply.h"
#include "requests.h"
#include "transcript.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

using loadpanel::protocol::DecodeReply;
using loadpanel::protocol::PresetBlockWrite;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::ReplyAccepted;
using loadpanel::protocol::TranscriptOf;

namespace {

// Measures the time and heap use of each protocol call by replacing the global operator new with
// one that adds to a shared counter. CountAllocations reads that counter before and after the
// timing loop, so each benchmark passes it only the call to be measured. The counter is a
// function-local static, ready however early in start-up the first allocation comes.
std::atomic<long>& Allocations() {
    static std::atomic<long> count{0};
    return count;
}

// An average over all iterations: 300 allocations in 100 iterations show as 3. Strings a benchmark
// builds before this call stay out of it.
template <typename Body> void CountAllocations(benchmark::State& state, Body body) {
    const long before = Allocations().load();
    for (auto _ : state) {
        body();
    }
    state.counters["allocs/op"] =
        static_cast<double>(Allocations().load() - before) / static_cast<double>(state.iterations());
}

void BM_ReadBlockRequest(benchmark::State& state) {
    CountAllocations(state, [] { benchmark::DoNotOptimize(ReadBlockRequest(1)); });
}

void BM_PresetBlockWrite(benchmark::State& state) {
    CountAllocations(state, [] { benchmark::DoNotOptimize(PresetBlockWrite(1, 2000, 270, 2500, 1, 0)); });
}

void BM_JudgeReply(benchmark::State& state) {
    const std::string send = TranscriptOf(ReadBlockRequest(1));
    const std::string receive = GoodReply();
    CountAllocations(state, [&] { benchmark::DoNotOptimize(ReplyAccepted(send, receive)); });
}

void BM_JudgeAndDecodeReply(benchmark::State& state) {
    const std::string send = TranscriptOf(ReadBlockRequest(1));
    const std::string receive = GoodReply();
    CountAllocations(state, [&] {
        if (ReplyAccepted(send, receive)) {
            benchmark::DoNotOptimize(DecodeReply(receive));
        }
    });
}

} // namespace

BENCHMARK(BM_ReadBlockRequest);
BENCHMARK(BM_PresetBlockWrite);
BENCHMARK(BM_JudgeReply);
BENCHMARK(BM_JudgeAndDecodeReply);
BENCHMARK_MAIN();

void* operator new(std::size_t size) {
    Allocations().fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a zero size with null, which would look like a failure here, so one byte
    // is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p); // NOLINT: pairs with the malloc above
}
// The sized form must free in the same way, since both receive memory from the malloc above.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
