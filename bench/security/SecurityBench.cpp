// The security subsystem against what a user would pick instead, in one run:
// - the buffer cipher against raw EVP DES-ECB (cipher fetched once, context reused);
// - SetPassword / CheckPassword against one bare PBKDF2 call of the same count;
// - a profile scope against a bare steady_clock pair and against records kept in a
//   mutex-protected std::vector, uncontended and on 2 and 4 threads;
// - GetBatteryPercent per call, on this machine's power-supply tree.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "korutils/Folders.h"
#include "platform/Power.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/security/PasswordApi.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/security/Profiler.h"
#include "vfutils/security/uni_dev.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

std::vector<std::uint8_t> Plain(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 31);
  return bytes;
}

// What a user of OpenSSL would write: DES-ECB fetched once, one context reused, output into a
// buffer of its own.
struct RawDes {
  OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
  EVP_CIPHER* des = nullptr;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const unsigned char key[8] = {0x5a, 0xd2, 0xd9, 0xe1, 0x11, 0x87, 0xbf, 0xde};
  RawDes() {
    OSSL_PROVIDER_load(library, "legacy");
    OSSL_PROVIDER_load(library, "default");
    des = EVP_CIPHER_fetch(library, "DES-ECB", nullptr);
  }
  std::size_t Run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, int enc) {
    int first = 0, last = 0;
    EVP_CipherInit_ex2(context, des, key, nullptr, enc, nullptr);
    EVP_CipherUpdate(context, out.data(), &first, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(context, out.data() + first, &last);
    return static_cast<std::size_t>(first + last);
  }
};

void BM_RawEvpEncrypt(benchmark::State& state) {
  static RawDes raw;
  const auto plain = Plain(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(plain.size() + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(raw.Run(plain, out, 1));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawEvpEncrypt)->Arg(1024)->Arg(1 << 20);

void BM_BufferCipherEncrypt(benchmark::State& state) {
  kor::BufferCipher cipher;
  const auto plain = Plain(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = plain;
    state.ResumeTiming();
    benchmark::DoNotOptimize(cipher.Encrypt(buffer));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BufferCipherEncrypt)->Arg(1024)->Arg(1 << 20);

void BM_RawEvpDecrypt(benchmark::State& state) {
  static RawDes raw;
  const auto plain = Plain(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> sealed(plain.size() + 8);
  sealed.resize(raw.Run(plain, sealed, 1));
  std::vector<std::uint8_t> out(sealed.size() + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(raw.Run(sealed, out, 0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawEvpDecrypt)->Arg(1024)->Arg(1 << 20);

void BM_BufferCipherDecrypt(benchmark::State& state) {
  kor::BufferCipher cipher;
  auto sealed = Plain(static_cast<std::size_t>(state.range(0)));
  (void)cipher.Encrypt(sealed);
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = sealed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(cipher.Decrypt(buffer));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BufferCipherDecrypt)->Arg(1024)->Arg(1 << 20);

// Passwords, in a settings root of the benchmark's own.
struct PasswordRoot {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "vfutils_security_bench";
  PasswordRoot() {
    std::filesystem::create_directories(root);
    kor::SetUserSettingsFolder(kor::KorString(root.string()));
    (void)kor::SettingsStoreInstance().Reload(kor::SettingsStore::DefaultPath());
  }
  ~PasswordRoot() { std::filesystem::remove_all(root); }
};

void BM_BarePbkdf2(benchmark::State& state) {
  const unsigned char salt[16] = {1, 2, 3};
  unsigned char out[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC("p\0w\0", 4, salt, sizeof salt, kor::Security::kPasswordIterations,
                      EVP_sha256(), sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BarePbkdf2)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SetPassword(benchmark::State& state) {
  static PasswordRoot root;
  auto lock = kor::CreatePasswordSecurity(1000);
  for (auto _ : state)
    benchmark::DoNotOptimize(lock->SetPassword(u"pw"));
}
BENCHMARK(BM_SetPassword)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_CheckPassword(benchmark::State& state) {
  static PasswordRoot root;
  auto lock = kor::CreatePasswordSecurity(1000);
  (void)lock->SetPassword(u"pw");
  for (auto _ : state)
    benchmark::DoNotOptimize(lock->CheckPassword(u"pw", true));
}
BENCHMARK(BM_CheckPassword)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SteadyClockPair(benchmark::State& state) {
  for (auto _ : state) {
    auto a = std::chrono::steady_clock::now();
    auto b = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(b - a);
  }
}
BENCHMARK(BM_SteadyClockPair)->Threads(1)->Threads(2)->Threads(4);

// The scope benchmarks keep every record they make, as a profiled program does until it
// flushes, and let go of them after the timed loop, the same way on both sides: the records are
// taken out whole and freed. A fixed count of scopes per thread bounds what is kept (24 MB per
// thread). Google Benchmark's threads all leave the loop together, so thread 0 drains with no
// scope running.
constexpr benchmark::IterationCount kScopesPerThread = 1 << 19;

std::uint32_t ElapsedMs(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point end) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

// What a user would write in place of the profiler: the same records in a vector under a mutex.
struct MutexRecords {
  std::mutex mutex;
  std::vector<kor::ProfileRecord> records;
  void Add(const kor::ProfileRecord& r) {
    std::lock_guard lock(mutex);
    records.push_back(r);
  }
  void Drain() {
    std::vector<kor::ProfileRecord> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(records);
    }
    benchmark::DoNotOptimize(taken.data());
  }
};

MutexRecords& VectorSink() {
  static MutexRecords sink;
  return sink;
}

void BM_MutexVectorScope(benchmark::State& state) {
  auto& sink = VectorSink();
  for (auto _ : state) {
    sink.Add({"scope", nullptr, kor::kProfileOpening});
    const auto start = std::chrono::steady_clock::now();
    const auto end = std::chrono::steady_clock::now();
    sink.Add({"scope", nullptr, ElapsedMs(start, end)});
  }
  if (state.thread_index() == 0) sink.Drain();
}
BENCHMARK(BM_MutexVectorScope)->Iterations(kScopesPerThread)->Threads(1)->Threads(2)->Threads(4);

void BM_MutexVectorScopeWithCheck(benchmark::State& state) {
  auto& sink = VectorSink();
  for (auto _ : state) {
    sink.Add({"scope", nullptr, kor::kProfileOpening});
    const auto start = std::chrono::steady_clock::now();
    sink.Add({"scope", "check", ElapsedMs(start, std::chrono::steady_clock::now())});
    sink.Add({"scope", nullptr, ElapsedMs(start, std::chrono::steady_clock::now())});
  }
  if (state.thread_index() == 0) sink.Drain();
}
BENCHMARK(BM_MutexVectorScopeWithCheck)
    ->Iterations(kScopesPerThread)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4);

// As FlushProfile takes the queue, without tracing it (a trace line costs far more than the scope
// that made it). No scope runs now, so the queue is taken without the profiler's lock.
void DrainProfile() {
  decltype(kor::ProfileRecords) taken;
  taken.swap(kor::ProfileRecords);
  benchmark::DoNotOptimize(&taken);
}

void BM_ProfileScope(benchmark::State& state) {
  for (auto _ : state) {
    kor::ProfileScope scope("scope", 0);
    benchmark::DoNotOptimize(scope.start);
  }
  if (state.thread_index() == 0) DrainProfile();
}
BENCHMARK(BM_ProfileScope)->Iterations(kScopesPerThread)->Threads(1)->Threads(2)->Threads(4);

void BM_ProfileScopeWithCheck(benchmark::State& state) {
  for (auto _ : state) {
    kor::ProfileScope scope("scope", 0);
    benchmark::DoNotOptimize(kor::ProfileCheck(scope, &scope.start, "check"));
  }
  if (state.thread_index() == 0) DrainProfile();
}
BENCHMARK(BM_ProfileScopeWithCheck)
    ->Iterations(kScopesPerThread)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4);

void BM_GetBatteryPercent(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kor::GetBatteryPercent());
  state.SetLabel(std::filesystem::exists(kor::platform::PowerSupplyRoot()) ? "sysfs" : "no sysfs");
}
BENCHMARK(BM_GetBatteryPercent)->Unit(benchmark::kMicrosecond);

}  // namespace
