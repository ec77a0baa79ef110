// Laser command frames and replies, in nanoseconds per call, beside what a caller would write
// instead: snprintf for the frame, sscanf for the reply's value.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "vfutils/datafiles/LaserData.h"

namespace {

const std::string kBody = "P,12.5,0.003";

void BM_LaserChecksum(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kor::LaserChecksum(kBody));
}
BENCHMARK(BM_LaserChecksum);

void BM_BuildReadCommand(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kor::BuildReadCommand(kBody));
}
BENCHMARK(BM_BuildReadCommand);

// The same frame with snprintf around the checksum.
void BM_SnprintfFrame(benchmark::State& state) {
  char frame[64];
  for (auto _ : state) {
    const std::string checksum = kor::LaserChecksum(kBody);
    benchmark::DoNotOptimize(
        std::snprintf(frame, sizeof frame, "%%NSP>R%%%s@%s\r\n", kBody.c_str(), checksum.c_str()));
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_SnprintfFrame);

void BM_ParseReadValue(benchmark::State& state) {
  const std::string reply = "%NSP>R%" + kBody + "@" + kor::LaserChecksum(kBody);
  std::string value;
  for (auto _ : state) {
    if (kor::ParseReadValue(reply, value) != 0) state.SkipWithError("not accepted");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ParseReadValue);

// The value and checksum taken apart by sscanf, the checksum checked after.
void BM_SscanfReadValue(benchmark::State& state) {
  const std::string reply = "%NSP>R%" + kBody + "@" + kor::LaserChecksum(kBody);
  char value[32], checksum[3];
  for (auto _ : state) {
    if (std::sscanf(reply.c_str(), "%%NSP>R%%P,%31[^,@]%*[^@]@%2s", value, checksum) != 2 ||
        kor::LaserChecksum(kBody) != checksum) {
      state.SkipWithError("not read");
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_SscanfReadValue);

void BM_ParseTiltReply(benchmark::State& state) {
  const std::string body = "J,1,4,Tilt ok";
  const std::string reply = "%NSP>T%" + body + "@" + kor::LaserChecksum(body);
  std::int32_t first = 0, second = 0;
  std::string text;
  for (auto _ : state) {
    if (kor::ParseTiltReply(reply, &first, &second, &text) != 0) state.SkipWithError("no");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ParseTiltReply);

}  // namespace
