// The XML settings tree against what one would use instead: pugixml's own DOM for reading and
// writing the same bytes, a plain write and fsync for the save, std::unordered_map for lookups.
//
// The file: 100 groups of 4 subgroups of 25 values each (10,000 values of mixed types).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "korutils/Files.h"
#include "vfutils/config/XmlConfigStorage.h"

namespace {

using kor::KorString;

// The tree of the benchmark, written once in a folder of its own.
struct Fixture {
  // Temporary folder named with the process id, removed by the destructor.
  std::filesystem::path folder;
  KorString path;
  // The file's contents as the storage wrote them. These are the input to the pugixml baselines
  // and the byte count behind each throughput.
  std::string bytes;

  Fixture() {
    folder = std::filesystem::temp_directory_path() /
             ("vfutils-config-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    path = KorString((folder / "Settings.xml").string());
    {
      kor::XmlConfigStorage s(path);
      for (int g = 0; g < 100; ++g) {
        // The returned groups are used without a null check, so this setup relies on FindGroup
        // giving a group for a name not yet in the file.
        kor::ConfigGroup* top = s.FindGroup(KorString("Group" + std::to_string(g)));
        for (int h = 0; h < 4; ++h) {
          kor::ConfigGroup* sub = top->FindGroup(KorString("Sub" + std::to_string(h)));
          for (int v = 0; v < 25; ++v) {
            const KorString name("Value" + std::to_string(v));
            // Types cycle with v%4, so each subgroup holds 7 strings, 6 uints, 6 doubles and 6
            // bools. For example, g=3, v=5 stores uint 3005 and g=3, v=6 stores double 3+6/7.
            switch (v % 4) {
              case 0:
                sub->SetString(name, KorString("Point code " + std::to_string(g * 100 + v)));
                break;
              case 1:
                sub->SetUInt(name, static_cast<std::uint32_t>(g * 1000 + v));
                break;
              case 2:
                sub->SetDouble(name, g + v / 7.0);
                break;
              default:
                sub->SetBool(name, (g + v) % 2 == 0);
            }
          }
        }
      }
    }
    bytes = *kor::ReadWholeFile(path);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& Tree() {
  static Fixture fixture;
  return fixture;
}

// 100 groups × 4 subgroups × 25 values; this is the divisor for every per-value counter.
constexpr double kValues = 10000;

// Heap bytes in use, every arena counted.
std::size_t HeapInUse() {
  // glibc's bytes in allocated ordinary chunks plus bytes in mmapped blocks.
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Heap bytes per value still held while what `make` returns is alive, measured on a thread of its
// own: blocks the tree's allocator recycles per thread would otherwise hide what a tree takes.
template <class Make>
double KeptBytesPerValue(Make make) {
  double perValue = 0;
  std::thread([&] {
    const std::size_t before = HeapInUse();
    // kept is destroyed only when the lambda ends, so the second reading is taken while the object
    // is still alive.
    const auto kept = make();
    perValue = static_cast<double>(HeapInUse() - before) / kValues;
  }).join();
  return perValue;
}

// Every value of the tree, as a caller reading all of it sees them.
double WalkTree(kor::ConfigGroup& root) {
  // Every value is folded into a sum (string length, uint, double, bool as 1 or 0), so no read can
  // be dropped as unused; the getters' defaults are 0.
  double sum = 0;
  std::vector<kor::ConfigGroup*> stack{&root};
  while (!stack.empty()) {
    kor::ConfigGroup* group = stack.back();
    stack.pop_back();
    const std::size_t params = group->ParamCount();
    for (std::size_t i = 0; i < params; ++i) {
      kor::ConfigParam* p = group->ParamAt(i);
      switch (p->GetType()) {
        case kor::ConfigValueType::kText:
          sum += static_cast<double>(p->GetString().length());
          break;
        case kor::ConfigValueType::kUInt:
          sum += p->GetUInt(0);
          break;
        case kor::ConfigValueType::kDouble:
          sum += p->GetDouble(0.0);
          break;
        case kor::ConfigValueType::kBool:
          sum += p->GetBool(false) ? 1 : 0;
          break;
        case kor::ConfigValueType::kNone:
          break;
      }
    }
    // Counts down from GroupCount-1 to 0, and does not run at all when the count is 0. Pushing in
    // reverse makes GroupAt(0) pop first, so groups are visited in document order.
    for (std::size_t i = group->GroupCount(); i-- > 0;)
      stack.push_back(group->GroupAt(i));
  }
  return sum;
}

// What a caller of the first lookup needs: the file read and the group found. Groups below the
// top level are read when they are first used, which the walk below accounts for.
void BM_FirstFindGroupReadsTheFile(benchmark::State& state) {
  Fixture& f = Tree();
  for (auto _ : state) {
    kor::XmlConfigStorage s(f.path);
    benchmark::DoNotOptimize(s.FindGroup(u"Group50"));
  }
  // Each iteration counts the whole file size, even though only Group50 is looked up.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
  state.counters["kept_bytes_per_value"] = KeptBytesPerValue([&] {
    auto s = std::make_unique<kor::XmlConfigStorage>(f.path);
    s->FindGroup(u"Group50");
    return s;
  });
}
BENCHMARK(BM_FirstFindGroupReadsTheFile)->Unit(benchmark::kMillisecond);

void BM_PugixmlLoadBuffer(benchmark::State& state) {
  Fixture& f = Tree();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(f.bytes.data(), f.bytes.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
  state.counters["kept_bytes_per_value"] = KeptBytesPerValue([&] {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->load_buffer(f.bytes.data(), f.bytes.size());
    return doc;
  });
}
BENCHMARK(BM_PugixmlLoadBuffer)->Unit(benchmark::kMillisecond);

// The read followed by every value of every group.
void BM_ReadAndWalkEveryValue(benchmark::State& state) {
  Fixture& f = Tree();
  for (auto _ : state) {
    kor::XmlConfigStorage s(f.path);
    benchmark::DoNotOptimize(WalkTree(*s.Root()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
  state.counters["kept_bytes_per_value"] = KeptBytesPerValue([&] {
    auto s = std::make_unique<kor::XmlConfigStorage>(f.path);
    WalkTree(*s->Root());
    return s;
  });
}
BENCHMARK(BM_ReadAndWalkEveryValue)->Unit(benchmark::kMillisecond);

// pugixml's load, then every value element of every group with its name, type and value.
void BM_PugixmlLoadAndWalk(benchmark::State& state) {
  Fixture& f = Tree();
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(f.bytes.data(), f.bytes.size());
    double sum = 0;
    // Expects kor_config as the root, with value and group elements and the type texts str, int,
    // dbl and bool. A value with any other type adds only its name length.
    std::vector<pugi::xml_node> stack{doc.child("kor_config")};
    while (!stack.empty()) {
      const pugi::xml_node group = stack.back();
      stack.pop_back();
      for (const pugi::xml_node value : group.children("value")) {
        const std::string_view type = value.attribute("type").value();
        sum += static_cast<double>(std::strlen(value.attribute("name").value()));
        const pugi::xml_text text = value.text();
        if (type == "str") {
          sum += static_cast<double>(std::strlen(text.get()));
        } else if (type == "int") {
          sum += text.as_uint();
        } else if (type == "dbl") {
          sum += text.as_double();
        } else if (type == "bool") {
          sum += text.as_bool() ? 1 : 0;
        }
      }
      // Children are pushed in document order and so pop in reverse; the order does not change the
      // sum.
      for (const pugi::xml_node child : group.children("group"))
        stack.push_back(child);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_PugixmlLoadAndWalk)->Unit(benchmark::kMillisecond);

void BM_Serialize(benchmark::State& state) {
  Fixture& f = Tree();
  kor::XmlConfigStorage s(f.path);
  // Touches the tree once before the loop, so any loading it triggers falls outside the timed
  // Serialize calls.
  s.GroupCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(s.Serialize());
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

// Appends each chunk pugixml passes to write(). A new writer is made per iteration, so out starts
// empty each time.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void BM_PugixmlSaveToString(benchmark::State& state) {
  Fixture& f = Tree();
  pugi::xml_document doc;
  doc.load_buffer(f.bytes.data(), f.bytes.size());
  for (auto _ : state) {
    StringWriter w;
    // Two-space indent, default format flags and UTF-8 output.
    doc.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
    benchmark::DoNotOptimize(w.out);
  }
}
BENCHMARK(BM_PugixmlSaveToString)->Unit(benchmark::kMillisecond);

void BM_Flush(benchmark::State& state) {
  Fixture& f = Tree();
  kor::XmlConfigStorage s(f.path);
  // Group0/Sub0/Value1 holds a uint (v=1, so v%4 is 1), so SetUInt below matches its stored type.
  kor::ConfigParam* p = s.FindGroup(u"Group0")->FindGroup(u"Sub0")->FindParam(u"Value1");
  std::uint32_t n = 0;
  for (auto _ : state) {
    // The value changes every iteration, so each Flush has a change to write.
    p->SetUInt(++n);
    if (!s.Flush()) state.SkipWithError("flush failed");
  }
}
// Real time, because most of the time is spent waiting on disk rather than on the CPU.
BENCHMARK(BM_Flush)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteAndFsync(benchmark::State& state) {
  Fixture& f = Tree();
  const std::string target = (f.folder / "plain.xml").string();
  for (auto _ : state) {
    // O_TRUNC rewrites the file from empty each iteration, like a full save.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, f.bytes.data(), f.bytes.size()) < 0 || ::fsync(fd) != 0) {
      state.SkipWithError("plain write failed");
    }
    // The descriptor is closed even when the write or fsync failed.
    if (fd >= 0) ::close(fd);
  }
}
BENCHMARK(BM_PlainWriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lookups among 1,000 siblings, every one of them in turn.
void BM_FindParamAmong1000(benchmark::State& state) {
  Fixture& f = Tree();
  // none.xml is never written by the fixture, so the storage starts without a file and Big is
  // built only by the lookups below.
  kor::XmlConfigStorage s(KorString((f.folder / "none.xml").string()));
  kor::ConfigGroup* g = s.FindGroup(u"Big");
  std::vector<KorString> names;
  for (int i = 0; i < 1000; ++i) {
    names.emplace_back("Value" + std::to_string(i));
    // Each name is looked up once before timing, so the timed loop repeats lookups of names
    // already seen.
    g->FindParam(names.back());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g->FindParam(names[i]));
    // Wraps at 1000, cycling through every sibling in turn so that no single entry stays hot in
    // cache.
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_FindParamAmong1000);

void BM_FindGroupAmong1000(benchmark::State& state) {
  Fixture& f = Tree();
  kor::XmlConfigStorage s(KorString((f.folder / "none.xml").string()));
  std::vector<KorString> names;
  for (int i = 0; i < 1000; ++i) {
    names.emplace_back("Group" + std::to_string(i));
    s.FindGroup(names.back());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.FindGroup(names[i]));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_FindGroupAmong1000);

void BM_UnorderedMapFindAmong1000(benchmark::State& state) {
  std::unordered_map<std::u16string, int> map;
  std::vector<std::u16string> names;
  for (int i = 0; i < 1000; ++i) {
    // Keys go through KorString to the same UTF-16 texts the tree lookups use; only find is timed.
    names.emplace_back(KorString("Value" + std::to_string(i)).view());
    map.emplace(names.back(), i);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(names[i]));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_UnorderedMapFindAmong1000);

}  // namespace
