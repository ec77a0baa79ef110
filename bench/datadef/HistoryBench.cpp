// Reopening a job history and appending one entry, on histories of 1, 10 and 100 MB, beside the
// floor of any appender (open, read the last 4 KiB, write, close) and beside what a reader of the
// whole file pays (read it all).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "korutils/Files.h"
#include "vfutils/datadef/XMLWriter.h"

namespace {

std::string Utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// A sealed history of about `megabytes` MB, made once per size and reused.
const std::string& History(int megabytes) {
  static std::map<int, std::string> paths;
  auto& path = paths[megabytes];
  if (!path.empty()) return path;
  char folder[] = "/tmp/history-bench-XXXXXX";
  if (!::mkdtemp(folder)) std::abort();
  path = std::string(folder) + "/jobhistory.xml";
  const std::u16string entry = u" <Event>" + std::u16string(84, u'e') + u"</Event>\r\n";
  std::u16string text = u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n";
  while (text.size() * 2 < static_cast<std::size_t>(megabytes) * 1000000)
    text += entry;
  int lane = 0;
  const std::uint32_t sum = kor::FoldJobHistoryChecksum(kor::kJobHistoryChecksumStart, lane, text);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", sum);
  text += u"<CheckSum>" + std::u16string(kor::KorString(hex).view()) +
          u"</CheckSum>\r\n</QuarvelJobHistory>\r\n";
  if (!kor::WriteWholeFile(kor::KorString(path), "\xFF\xFE" + Utf16(text))) std::abort();
  return path;
}

const std::u16string kEntryText(86, u'x');  // with its tags, a 100-character entry

void BM_HistoryReopenAndAppend(benchmark::State& state) {
  const kor::KorString path(History(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    kor::XMLWriter writer;
    bool created = false;
    if (!writer.Open(path, created)) state.SkipWithError("open failed");
    writer.WriteElement(u"Event", kEntryText);
    writer.WriteCheckSum();
    writer.EndElement();
    if (!writer.Close()) state.SkipWithError("close failed");
  }
}
BENCHMARK(BM_HistoryReopenAndAppend)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The least any appender does: open, read the last 4 KiB, write the entry there, close.
void BM_FloorOpenReadTailWriteClose(benchmark::State& state) {
  const std::string path = History(static_cast<int>(state.range(0)));
  const std::string entry = Utf16(u" <Event>" + kEntryText + u"</Event>\r\n");
  char tail[4096];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (::pread(fd, tail, sizeof tail, size - static_cast<off_t>(sizeof tail)) < 0) std::abort();
    if (::pwrite(fd, entry.data(), entry.size(), size) < 0) std::abort();
    if (::ftruncate(fd, size) != 0) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(tail);
  }
}
BENCHMARK(BM_FloorOpenReadTailWriteClose)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// What a writer that reads the file whole pays before it can append.
void BM_WholeFileRead(benchmark::State& state) {
  const kor::KorString path(History(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto bytes = kor::ReadWholeFile(path);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WholeFileRead)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
