/*
 * Checks the suggestion dictionary and the store file around it. WordHash and PrefixHash give
 * fixed values. Words are indexed by case-folded prefixes of their tokens, in buckets that Lookup
 * filters and ranks, with top words filling in short results. Use counts drive the recent order,
 * export and merging. The store tests parse and import the tab-separated text. Forked processes
 * save one file at once under a file lock, and saves that are refused, fail to write or meet
 * oversized files leave the file as it was.
 */
#include "vfutils/auxdata/SuggestionDict.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/functional/hash.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "korutils/FileLock.h"
#include "vfutils/auxdata/LogSites.h"
#include "vfutils/auxdata/SuggestionStore.h"

namespace kor {
namespace {

namespace site = logsite::SuggestionDict;

std::vector<std::u16string> Texts(const std::vector<SuggestionWord>& words) {
  std::vector<std::u16string> out;
  for (const auto& w : words)
    out.emplace_back(w.text.view());
  return out;
}

std::vector<std::u16string> Find(SuggestionDict& dict, std::u16string_view prefix,
                                 std::size_t maximum = 10) {
  std::vector<SuggestionWord> out;
  // The returned count must agree with what was appended.
  const std::size_t n = dict.Lookup(prefix, out, maximum);
  EXPECT_EQ(n, out.size());
  return Texts(out);
}

TEST(WordHash, PublishedValuesAndTheRangeHashOfBoost) {
  EXPECT_EQ(WordHash(u""), 0u);
  EXPECT_EQ(WordHash(u"a"), 0x54ef1dbfu);
  EXPECT_EQ(WordHash(u"North Gate"), 0xa9915ab9u);
  EXPECT_EQ(WordHash(u"north gate"), 0x7d721c65u);
  EXPECT_EQ(WordHash(u"Düsseldorf"), 0x3bfe2d64u);
  // The installed Boost computes the same 64-bit range hash, independently of ours.
  static_assert(sizeof(std::size_t) == 8);
  // A fixed seed gives the same strings of 0 to 19 arbitrary code units on every run.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::u16string text(random() % 20, u'x');
    for (char16_t& c : text)
      c = static_cast<char16_t>(random() % 0x10000);
    EXPECT_EQ(WordHash(text),
              static_cast<std::uint32_t>(boost::hash_range(text.begin(), text.end())));
  }
}

TEST(PrefixHash, FoldsCaseBeyondAsciiAndSeparatesOnlyControlsAndBlanks) {
  EXPECT_EQ(PrefixHash(u"NO"), PrefixHash(u"no"));
  EXPECT_EQ(PrefixHash(u"MÜ"), PrefixHash(u"mü"));
  EXPECT_EQ(PrefixHash(u""), 40389);
  // One unit extends the empty-prefix hash by multiplying by 403 and xoring the unit, cut to 16
  // bits.
  EXPECT_EQ(PrefixHash(u"a"), static_cast<std::uint16_t>((40389u * 403u) ^ u'a'));
  EXPECT_TRUE(IsTokenSeparator(u' '));
  EXPECT_TRUE(IsTokenSeparator(u'\u00A0'));
  EXPECT_FALSE(IsTokenSeparator(u'ü'));
  EXPECT_FALSE(IsTokenSeparator(u'-'));
}

TEST(SuggestionDict, TokensArePrefixedWithinThemselvesIgnoringCase) {
  SuggestionDict dict;
  EXPECT_EQ(dict.AddWord(u"North Gate"), 0u);
  EXPECT_EQ(dict.AddWord(u"Müller"), 1u);
  for (const char16_t* prefix : {u"n", u"NO", u"north", u"g", u"gate", u"GA"}) {
    SCOPED_TRACE(std::string(KorString(prefix).ToUtf8()));
    EXPECT_EQ(Find(dict, prefix), std::vector<std::u16string>{u"North Gate"});
  }
  // Only single tokens are indexed by prefix, so text running across the blank finds nothing.
  EXPECT_TRUE(Find(dict, u"north gate").empty());  // no entry spans the separator
  // ü is not a separator, so "ller" starts no token.
  EXPECT_TRUE(Find(dict, u"ller").empty());        // "ü" does not split the word
  EXPECT_EQ(Find(dict, u"MÜL"), std::vector<std::u16string>{u"Müller"});
  EXPECT_TRUE(Find(dict, u"").empty());
  EXPECT_TRUE(Find(dict, u"northgatex").empty());
}

TEST(SuggestionDict, TokensFromPositionFifteenAreFoundOnlyThroughTheWholeText) {
  SuggestionDict dict;
  // "abcdefghijklmno" fills positions 0 to 14 and the blank is at 15, so "pqr" lies past the
  // indexed range.
  dict.AddWord(u"abcdefghijklmno pqr");  // second token starts at 16
  EXPECT_EQ(Find(dict, u"abc").size(), 1u);
  EXPECT_TRUE(Find(dict, u"pq").empty());
  // Lookup by the whole text, in any case, still reaches the word.
  EXPECT_EQ(Find(dict, u"ABCDEFGHIJKLMNO PQR").size(), 1u);
}

TEST(SuggestionDict, ABucketYieldsOnlyWordsThatContinueTheText) {
  // Find two different two-letter prefixes that share a hash, and words that begin with them.
  std::u16string a, b;
  std::vector<std::u16string> seen(65536);
  // Tries x from 0x100 to 0x2FFF with y from a to z, skipping x that case folding would change.
  // The 65536-entry table keyed by the 16-bit hash finds the first pair that collides.
  for (char16_t x = 0x100; x < 0x3000 && a.empty(); ++x) {
    for (char16_t y = u'a'; y <= u'z'; ++y) {
      const std::u16string p{x, y};
      if (FoldUnit(x) != x) continue;
      std::u16string& other = seen[PrefixHash(p)];
      if (!other.empty()) {
        a = other;
        b = p;
        break;
      }
      other = p;
    }
  }
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(PrefixHash(a), PrefixHash(b));
  SuggestionDict dict;
  dict.AddWord(a + u"one");
  dict.AddWord(b + u"two");
  // Both words share one bucket, yet each prefix yields only the word that really begins with it.
  EXPECT_EQ(Find(dict, a), std::vector<std::u16string>{a + u"one"});
  EXPECT_EQ(Find(dict, b), std::vector<std::u16string>{b + u"two"});
  dict.UseWord(b + u"two");
  // A use is counted on the word whose text matched, not on its bucket neighbour.
  EXPECT_EQ(dict.Words()[0].count, 0);
  EXPECT_EQ(dict.Words()[1].count, 1);
}

TEST(SuggestionDict, WordsBeyondTheOldTwelveBitLimitKeepTheirOwnCounts) {
  SuggestionDict dict;
  for (int i = 0; i < 5000; ++i)
    dict.AddWord(KorString::Format("w%05d", i).view());
  dict.UseWord(u"w04100");
  dict.UseWord(u"w04100");
  // Index 4100 and index 4 agree in their low twelve bits (4100 - 4096 = 4), so separate counts
  // show the full index is kept.
  EXPECT_EQ(dict.Words()[4100].count, 2);
  EXPECT_EQ(dict.Words()[4].count, 0);
  EXPECT_EQ(Find(dict, u"w04100"), std::vector<std::u16string>{u"w04100"});
  EXPECT_EQ(dict.Words().size(), 5000u);
}

TEST(SuggestionDict, APrefixWhoseKeyIsZeroSurvivesTheIndexGrowing) {
  // "\u5D1F" alone hashes to 0, and as a one-unit prefix lands in table 0: its key is 0.
  ASSERT_EQ(PrefixHash(u"\u5D1F"), 0);
  SuggestionDict dict;
  dict.AddWord(u"\u5D1F\u5C71");
  dict.AddWord(u"\u5D1F\u5CF0");
  const std::size_t before = dict.Buckets();
  for (int i = 0; i < 3000; ++i)
    dict.AddWord(KorString::Format("word%d", i).view());
  // More than doubling shows the table was rebuilt while the key-0 entries were already in it.
  ASSERT_GT(dict.Buckets(), 2 * before);  // the slot table grew several times
  EXPECT_EQ(Find(dict, u"\u5D1F"), (std::vector<std::u16string>{u"\u5D1F\u5C71", u"\u5D1F\u5CF0"}));
  EXPECT_EQ(Find(dict, u"\u5D1F\u5CF0"), std::vector<std::u16string>{u"\u5D1F\u5CF0"});
  dict.UseWord(u"\u5D1F\u5CF0");
  dict.UseWord(u"\u5D1F\u5CF0");
  EXPECT_EQ(dict.Words()[1].count, 2);
  dict.RankAll();
  // After ranking, a maximum of one gives the word used twice.
  EXPECT_EQ(Find(dict, u"\u5D1F", 1), std::vector<std::u16string>{u"\u5D1F\u5CF0"});
}

TEST(SuggestionDict, MultiTokenWordsAreFoundByTheirTextExactFirst) {
  SuggestionDict dict;
  dict.AddWord(u"North Gate");
  dict.AddWord(u"north gate");
  // Contains ignores case but needs the whole text; one token is not enough.
  EXPECT_TRUE(dict.Contains(u"NORTH GATE"));
  EXPECT_FALSE(dict.Contains(u"North"));
  EXPECT_EQ(dict.Find(u"north gate"), 1u);
  EXPECT_EQ(dict.Find(u"North Gate"), 0u);
  // With the exact flag, a case-only match is not accepted.
  EXPECT_EQ(dict.Find(u"NORTH GATE", true), SuggestionDict::kNoWord);
  dict.UseWord(u"North Gate");
  dict.UseWord(u"North Gate");
  // Using an existing word counts it and adds no new entry.
  EXPECT_EQ(dict.Words().size(), 2u);
  EXPECT_EQ(dict.Words()[0].count, 2);
  // Without an exact match the best of the same folded text: the higher count.
  dict.UseWord(u"NORTH GATE");
  EXPECT_EQ(dict.Words()[0].count, 3);
}

TEST(SuggestionDict, UseWordAddsThenCountsAndKeepsRecentSorted) {
  SuggestionDict dict;
  // Empty counts and newline-separated words: a, b and c are loaded at count 0.
  dict.Load({}, u"b\na\nc\n");
  dict.UseWord(u"d");
  EXPECT_EQ(dict.Words().size(), 4u);
  // The first use of an unknown word adds it at count 0; only later uses count.
  EXPECT_EQ(dict.Words()[3].count, 0);
  EXPECT_EQ(dict.Recent(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  dict.UseWord(u"d");
  EXPECT_EQ(dict.Words()[3].count, 1);
  // d, at count 1, leads, and the count-0 words follow by text: a at 1, b at 0, c at 2.
  EXPECT_EQ(dict.Recent(), (std::vector<std::uint32_t>{3, 1, 0, 2}));  // d, then a b c
  // Many uses in random order: the incremental re-sort of a held word's use equals a full sort
  // (a new word is only appended).
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) {
    const std::u16string word(1, static_cast<char16_t>(u'a' + random() % 8));
    const bool held = dict.Contains(word);
    dict.UseWord(word);
    if (!held) continue;
    std::vector<std::uint32_t> full = dict.Recent();
    std::sort(full.begin(), full.end(), [&](std::uint32_t a, std::uint32_t b) {
      return dict.CandidateBefore(SuggestionDict::Entry(0, a), SuggestionDict::Entry(0, b));
    });
    ASSERT_EQ(dict.Recent(), full) << i;
  }
}

TEST(SuggestionDict, LookupFillsInFromTopWordsSortedByText) {
  SuggestionDict dict;
  for (const char16_t* w : {u"a1", u"a9", u"a3", u"a4", u"a5", u"a6", u"a2", u"a8", u"a7", u"a0"})
    dict.AddWord(w);
  // With all counts 0, the three matches are a1, a9 and a3, the first three added, returned sorted
  // by text.
  EXPECT_EQ(Find(dict, u"a", 3), (std::vector<std::u16string>{u"a1", u"a3", u"a9"}));
  dict.AddWord(u"zed");
  dict.AddWord(u"yak");
  dict.UseWord(u"zed");
  dict.UseWord(u"yak");
  dict.UseWord(u"yak");
  dict.RebuildTopWords();
  // "q" matches nothing, so the result is filled from the top words and sorted by text.
  EXPECT_EQ(Find(dict, u"q", 3), (std::vector<std::u16string>{u"yak", u"zed"}));
  // Matches of the prefix come before fill-ins, so zed precedes yak.
  EXPECT_EQ(Find(dict, u"z", 3), (std::vector<std::u16string>{u"zed", u"yak"}));
}

TEST(SuggestionDict, RankedBucketsGiveTheBestEntriesAndStayRanked) {
  SuggestionDict dict;
  std::mt19937 random(11);
  std::vector<std::u16string> words;
  for (int i = 0; i < 400; ++i) {
    std::u16string w;
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
      w += static_cast<char16_t>(u'a' + random() % 3);
    if (random() % 4 == 0) w += u" b";
    words.push_back(w);
    // Words of 1 to 6 letters from a to c, a quarter with a second token " b", each at a random
    // count from 0 to 4.
    dict.AddRecentWord(w, static_cast<std::uint16_t>(random() % 5));
  }
  dict.RankAll();
  const auto check = [&](const std::u16string& prefix) {
    // Independent: every entry whose token begins with the prefix, best ten, sorted by text.
    std::vector<
        std::pair<std::tuple<std::size_t, int, std::u16string, std::uint32_t>, std::u16string>>
        all;
    for (std::uint32_t i = 0; i < dict.Words().size(); ++i) {
      const std::u16string text(dict.Words()[i].text.view());
      std::size_t start = 0;
      // Mirrors the index: only tokens starting before position 15, cut at separators.
      while (start < text.size() && start < 15) {
        std::size_t end = start;
        while (end < text.size() && !IsTokenSeparator(text[end]))
          ++end;
        if (end - start >= prefix.size() && text.compare(start, prefix.size(), prefix) == 0) {
          // The sort key ranks an earlier token start first, then a higher count, then text, then
          // word index.
          all.push_back({{start, -dict.Words()[i].count, text, i}, text});
        }
        start = end + 1;
      }
    }
    std::sort(all.begin(), all.end());
    std::vector<std::u16string> best;
    for (std::size_t i = 0; i < all.size() && i < 10; ++i)
      best.push_back(all[i].second);
    std::stable_sort(best.begin(), best.end());
    std::vector<std::u16string> got = Find(dict, prefix);
    got.resize(best.size());  // fill-ins follow when the bucket has fewer than ten
    EXPECT_EQ(got, best) << KorString(prefix).ToUtf8();
  };
  for (const char16_t* p : {u"a", u"ab", u"abc", u"b", u"cc", u"cab"})
    check(p);
  for (int i = 0; i < 200; ++i)
    dict.UseWord(words[random() % words.size()]);
  dict.UseWord(u"abba");
  // The word added by its first use is raised to 9, and ranking must follow.
  dict.SetCount(dict.Find(u"abba"), 9);
  for (const char16_t* p : {u"a", u"ab", u"abb", u"b", u"cc", u"cab"})
    check(p);
  EXPECT_TRUE(dict.Ranked());
}

TEST(SuggestionDict, ExportRanksAndLoadRoundTrip) {
  SuggestionDict dict;
  // The empty line gives no word, and the last word needs no newline.
  dict.Load({}, u"one\ntwo\n\nthree\nfour");
  KorString text;
  std::vector<SuggestionCount> counts;
  dict.Export(text, counts);
  EXPECT_EQ(text, u"one\ntwo\nthree\nfour\n");
  // The lowest count group is not exported, so when every word is at 0 no counts are written.
  EXPECT_TRUE(counts.empty());  // all at count 0: the lowest group is dropped
  dict.SetCount(0, 7);
  dict.SetCount(1, 3);
  dict.SetCount(3, 3);
  dict.Export(text, counts);
  // Counts are exported as ranks of groups. "three" at 0 is the dropped bottom group, "two" and
  // "four" at 3 are rank 1, and "one" at 7 is rank 2.
  EXPECT_EQ(counts, (std::vector<SuggestionCount>{
                        {WordHash(u"two"), 1}, {WordHash(u"four"), 1}, {WordHash(u"one"), 2}}));
  SuggestionDict back;
  back.Load(counts, text.view());
  EXPECT_EQ(back.Words()[0].count, 2);
  EXPECT_EQ(back.Words()[1].count, 1);
  EXPECT_EQ(back.Words()[2].count, 0);
  EXPECT_EQ(back.Words()[3].count, 1);
  // A later record of the same hash wins.
  back.SetCounts({{WordHash(u"three"), 4}, {WordHash(u"three"), 6}}, true);
  EXPECT_EQ(back.Words()[2].count, 6);
  // "three" at 6 is now the highest count, so it heads the top words.
  EXPECT_EQ(back.TopWords().front(), SuggestionDict::Entry(0, 2));
}

TEST(SuggestionDict, RefusedAndOddWordsAreLogged) {
  test::LogCapture log;
  SuggestionDict dict;
  // 256 units is over the limit: refused and logged, while 255 units is accepted.
  EXPECT_EQ(dict.AddWord(std::u16string(256, u'x')), SuggestionDict::kNoWord);
  EXPECT_EQ(dict.AddWord(std::u16string(255, u'x')), 0u);
  // The empty word is accepted but logged.
  EXPECT_EQ(dict.AddWord(u""), 1u);
  EXPECT_EQ(log.errors(), test::Sites({site::kWordTooLong, site::kEmptyWord}));
  log.clear();
  dict.ReorderForWord(std::u16string(256, u'y'));
  ASSERT_FALSE(log.errors().empty());
  // The long word may log more than one error; only the first site is fixed.
  EXPECT_EQ(log.errors().front(), test::Sites({site::kReorderTooLong}).front());
  log.clear();
  // "xq" is in no bucket of this dictionary and logs kNoBucket.
  dict.ReorderForWord(u"xq");
  EXPECT_EQ(log.errors(), test::Sites({site::kNoBucket}));
}

TEST(SuggestionStore, ImportSkipsBadLinesAndKeepsHeldWordsInPlace) {
  SuggestionDict dict;
  dict.AddRecentWord(u"gate", 2);
  // Eleven lines: a padded word with CR, an empty line, a count for the held "gate", then seven
  // lines that are skipped. Those are an empty word, a control byte, a count above 65535, a signed
  // count, a byte that is not UTF-8, a 300-unit word and a NUL. The last line is a word at count
  // 65535.
  const std::string input = std::string("  north  \r\n\ngate\t9\n\t3\nx\x01y\nq\t70000\nq\t+5\n") +
                            "caf\xE9\n" + std::string(300, 'z') + "\n" + std::string("a\0b", 3) +
                            "\nmüller\t65535";
  const SuggestionImport report = ImportSuggestions(dict, input);
  EXPECT_EQ(report.imported, 3u);
  EXPECT_EQ(report.skipped, 7u);
  std::vector<std::size_t> lines;
  for (const auto& p : report.problems)
    lines.push_back(p.line);
  EXPECT_EQ(lines, (std::vector<std::size_t>{4, 5, 6, 7, 8, 9, 10}));
  // The held "gate" stays first and takes count 9, and the new words follow in file order.
  EXPECT_EQ(FormatSuggestionStore(dict), "gate\t9\nnorth\t0\nmüller\t65535\n");
  auto back = ParseSuggestionStore(FormatSuggestionStore(dict));
  ASSERT_TRUE(back);
  EXPECT_EQ(FormatSuggestionStore(*back), FormatSuggestionStore(dict));
  auto bad = ParseSuggestionStore("a\t1\nb\n");
  ASSERT_FALSE(bad);
  // Parsing is stricter than import: a line without a count fails the whole text.
  EXPECT_EQ(bad.error(), "line 2: no count");
}

TEST(SuggestionStore, AByteOrderMarkNeverSticksToTheFirstWord) {
  const std::string bom = "\xEF\xBB\xBF";
  SuggestionDict imported;
  (void)ImportSuggestions(imported, bom + "gate\t2\nnorth\n");
  auto parsed = ParseSuggestionStore(bom + "gate\t2\nnorth\t0\n");
  ASSERT_TRUE(parsed);
  for (const SuggestionDict* dict : {&imported, &*parsed}) {
    EXPECT_EQ(dict->Find(u"gate", true), 0u);
    // A leading mark is dropped on import and on parse, and never written.
    EXPECT_EQ(FormatSuggestionStore(*dict), "gate\t2\nnorth\t0\n");  // written without a mark
  }
  // A first word that really begins with U+FEFF is written behind a mark, and reads back whole.
  SuggestionDict odd;
  odd.AddRecentWord(u"\uFEFFgate", 1);
  odd.AddRecentWord(u"north", 0);
  const std::string stored = FormatSuggestionStore(odd);
  // A word that starts with U+FEFF gets one extra mark in front. The reader strips only that one,
  // so the word comes back whole.
  EXPECT_EQ(stored, bom + bom + "gate\t1\nnorth\t0\n");
  auto back = ParseSuggestionStore(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Words(), odd.Words());
}

// Runs `body` in a child process; its exit code tells whether the body's expectations held.
pid_t StartChild(const std::function<void()>& body) {
  // Flushing before fork keeps buffered output from being written by both processes.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    // _exit skips stdio cleanup, so the child flushes its own output first.
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  return pid;
}

TEST(SuggestionStore, ProgramsSavingAtOnceLoseNoUse) {
  test::TempFolder folder;
  const KorString path(folder / "dict.txt");
  test::WriteFile(folder / "dict.txt", "shared\t5\nset\t1\n");
  constexpr int kChildren = 4;
  constexpr int kRounds = 15;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(StartChild([&, c] {
      const std::u16string own = u"own" + std::u16string(1, static_cast<char16_t>(u'0' + c));
      for (int r = 0; r < kRounds; ++r) {
        // Each round opens the store anew, as the tool does, or keeps it open and saves
        // repeatedly, as a program does: both must merge.
        auto store = SuggestionStoreFile::Open(path);
        ASSERT_TRUE(store) << store.error();
        store->Use(u"shared");
        store->Use(u"shared");
        store->Use(own);
        if (r == 0) (void)store->Import("set\t9\nimported\n");
        ASSERT_TRUE(store->Save(std::chrono::seconds(60)));
        ASSERT_EQ(store->Pending(), 0u);
      }
    }));
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto dict = ReadSuggestionStore(path);
  ASSERT_TRUE(dict) << dict.error();
  const auto count = [&](std::u16string_view word) -> int {
    const std::uint32_t i = dict->Find(word, true);
    return i == SuggestionDict::kNoWord ? -1 : dict->Words()[i].count;
  };
  // Every child's two uses per round must survive the concurrent saves: 5 + 4 * 15 * 2 = 125.
  EXPECT_EQ(count(u"shared"), 5 + kChildren * kRounds * 2);
  for (const char16_t* own : {u"own0", u"own1", u"own2", u"own3"})
    EXPECT_EQ(count(own), kRounds - 1) << KorString(own).ToUtf8();  // the first use adds it
  EXPECT_EQ(count(u"set"), 9);  // set, not added up: the last import wins
  EXPECT_EQ(count(u"imported"), 0);
  // shared, set and imported plus one own word per child gives 7.
  EXPECT_EQ(dict->Words().size(), 3u + kChildren);
}

TEST(SuggestionStore, AHeldLockFailsTheSaveAndLosesNothing) {
  test::TempFolder folder;
  const KorString path(folder / "dict.txt");
  test::WriteFile(folder / "dict.txt", "gate\t1\n");
  auto store = SuggestionStoreFile::Open(path);
  ASSERT_TRUE(store);
  store->Use(u"gate");
  {
    auto other = FileLock::Acquire(path);
    ASSERT_TRUE(other);
    test::LogCapture log;
    // The other holder's lock outlasts the 50 ms timeout, so the save gives up.
    const Status saved = store->Save(std::chrono::milliseconds(50));
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("dict.txt"), std::string::npos) << saved.error();
    EXPECT_EQ(log.errors(), test::Sites({logsite::SuggestionStore::kSaveRefused}));
    // A refused save leaves the file as it was, and a plain write is refused as well.
    EXPECT_EQ(test::ReadFile(folder / "dict.txt"), "gate\t1\n");
    EXPECT_FALSE(WriteSuggestionStore(store->Dict(), path, std::chrono::milliseconds(50)));
    // Meanwhile the holder saves a use of its own.
    test::WriteFile(folder / "dict.txt", "gate\t2\n");
  }
  // The refused use is still pending after the lock is released.
  EXPECT_EQ(store->Pending(), 1u);
  ASSERT_TRUE(store->Save());
  // The save merges with the holder's newer file: its 2 plus this store's one use gives 3, both on
  // disk and in memory.
  EXPECT_EQ(test::ReadFile(folder / "dict.txt"), "gate\t3\n");
  EXPECT_EQ(store->Dict().Words()[0].count, 3);
  // A file that no longer reads is not overwritten.
  store->Use(u"gate");
  test::WriteFile(folder / "dict.txt", "gate\n");
  test::LogCapture log;
  // "gate" without a count no longer parses, so the save is refused and the file is kept.
  EXPECT_FALSE(store->Save());
  EXPECT_EQ(log.errors(), test::Sites({logsite::SuggestionStore::kSaveRefused}));
  EXPECT_EQ(test::ReadFile(folder / "dict.txt"), "gate\n");
}

TEST(SuggestionStore, AFailedWriteLeavesTheOldFile) {
  test::TempFolder folder;
  SuggestionDict dict;
  dict.AddRecentWord(u"one", 1);
  const KorString path(folder / "dict.txt");
  ASSERT_TRUE(WriteSuggestionStore(dict, path));
  auto read = ReadSuggestionStore(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Words().size(), 1u);
  std::filesystem::create_directory(folder / "folder.txt");
  // A folder where the file goes fails the write; a missing folder, already the lock beside it.
  const struct {
    std::string path;
    LogSite site;
  } cases[] = {{folder / "folder.txt", logsite::SuggestionStore::kWriteFailed},
               {folder / "no/such/folder/dict.txt", logsite::SuggestionStore::kSaveRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::LogCapture log;
    EXPECT_FALSE(WriteSuggestionStore(dict, KorString(c.path)));
    EXPECT_EQ(log.errors(), test::Sites({c.site}));
    // The last log entry starts with the path concerned.
    EXPECT_TRUE(log.entries().back().text.starts_with(c.path)) << log.entries().back().text;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.txt"));
  EXPECT_FALSE(ReadSuggestionStore(KorString(folder / "missing.txt")));
}

TEST(SuggestionStore, AFileOverTheLimitIsRefusedUnread) {
  test::TempFolder folder;
  const std::string file = folder / "huge.txt";
  test::WriteFile(file, "a\t1\n");
  // One byte over kMaxSuggestionStoreBytes is enough to be refused, whatever the content.
  std::filesystem::resize_file(file, kMaxSuggestionStoreBytes + 1);
  const auto read = ReadSuggestionStore(KorString(file));
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("huge.txt: too large"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace kor
