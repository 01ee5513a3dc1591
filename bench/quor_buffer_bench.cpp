// Append-then-read of 64-byte records through QuorBuffer, beside memcpy of
// the same bytes into the same destination. Each iteration appends a batch
// of records (write of a 64-byte array) and reads every one back into a
// preallocated record (readBytes into a destination), the path a record
// reader with its own storage takes. The buffer keeps its capacity between
// iterations, as a long-lived reader's does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/quor_buffer.h"

namespace {

constexpr std::int32_t kRecord = 64;
constexpr std::int32_t kRecords = 1024;

quor::Bytes records() {
  quor::Bytes bytes(static_cast<std::size_t>(kRecord) * kRecords);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  return bytes;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kRecord * kRecords);
}

void BM_QuorBufferWriteThenReadBytes(benchmark::State& state) {
  const quor::Bytes source = records();
  quor::QuorBuffer buffer(kRecord * kRecords);
  std::uint8_t record[kRecord];
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kRecords; ++i) buffer.write(source.data() + i * kRecord, kRecord);
    for (std::int32_t i = 0; i < kRecords; ++i) {
      buffer.readBytes(record, kRecord);
      benchmark::DoNotOptimize(record);
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_QuorBufferWriteThenReadBytes);

// Records interleaved one by one: the buffer stays small and its indexes wrap.
void BM_QuorBufferInterleavedWrapping(benchmark::State& state) {
  const quor::Bytes source = records();
  quor::QuorBuffer buffer(kRecord * 3 + 17);
  std::uint8_t record[kRecord];
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kRecords; ++i) {
      buffer.write(source.data() + i * kRecord, kRecord);
      buffer.readBytes(record, kRecord);
      benchmark::DoNotOptimize(record);
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_QuorBufferInterleavedWrapping);

// The same with a new array per record, as readBytes(n) returns.
void BM_QuorBufferWriteThenReadNewArrays(benchmark::State& state) {
  const quor::Bytes source = records();
  quor::QuorBuffer buffer(kRecord * kRecords);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kRecords; ++i) buffer.write(source.data() + i * kRecord, kRecord);
    for (std::int32_t i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(buffer.readBytes(kRecord));
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_QuorBufferWriteThenReadNewArrays);

// Reference: the same bytes copied into an intermediate store and out again
// into the record, with memcpy.
void BM_MemcpyWriteThenRead(benchmark::State& state) {
  const quor::Bytes source = records();
  std::vector<std::uint8_t> store(source.size());
  std::uint8_t record[kRecord];
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kRecords; ++i) {
      std::memcpy(store.data() + i * kRecord, source.data() + i * kRecord, kRecord);
      benchmark::ClobberMemory();
    }
    for (std::int32_t i = 0; i < kRecords; ++i) {
      std::memcpy(record, store.data() + i * kRecord, kRecord);
      benchmark::DoNotOptimize(record);
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_MemcpyWriteThenRead);

}  // namespace

BENCHMARK_MAIN();
