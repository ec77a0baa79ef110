/*
 * Keeps a list of entries keyed by two strings, each with a kind, a value and a mark, and folds
 * their kinds into a bit word from which the list's current value follows. Recompute rebuilds word
 * and value from scratch and runs after each removal; SetEntryValue and SetCurrentValue read the
 * word as last computed.
 */
#include "vfutils/settings/GISSettingFuncs.h"

#include <algorithm>

#include "vfutils/settings/LogSites.h"

namespace kor {

std::uint32_t GisSettingList::StateWord() const noexcept {
  // An empty list reports only the kind-zero bit, whatever state still holds.
  return entries.empty() ? kGisKindZero : state;
}

int GisSettingList::Find(const KorString& firstKey, const KorString& secondKey) const {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].firstKey == firstKey && entries[i].secondKey == secondKey) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int GisSettingList::FindKind(std::uint32_t kind) const {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == kind) return static_cast<int>(i);
  }
  return -1;
}

void GisSettingList::RemoveByFirstKey(const KorString& firstKey) {
  // Positions are collected first and each later one moved down after a removal, so every
  // match goes exactly once.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].firstKey == firstKey) positions.push_back(i);
  }
  for (std::size_t n = 0; n < positions.size(); ++n) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(positions[n]));
    for (std::size_t later = n + 1; later < positions.size(); ++later)
      --positions[later];
    Recompute();
  }
}

void GisSettingList::Clear() {
  state = kGisKindZero;
  value = 0;
  entries.clear();
}

void GisSettingList::SetCurrentValue(std::uint32_t newValue) {
  // A mixed list has no single current value, so it is held at 0.
  value = (state & kGisMixed) ? 0 : newValue;
}

bool GisSettingList::SetEntryValue(const KorString& firstKey, const KorString& secondKey,
                                   std::uint32_t newValue) {
  const int index = Find(firstKey, secondKey);
  if (index < 0) return false;
  GisSettingEntry& entry = entries[static_cast<std::size_t>(index)];
  // Kind-0 entries keep their value; the current value is set either way, and stays 0 when mixed.
  if (entry.kind != 0) entry.value = newValue;
  SetCurrentValue(newValue);
  return true;
}

void GisSettingList::CountKind(std::uint32_t kind) {
  if (kind == 0) {
    state |= kGisKindZero;
    return;
  }
  // Any nonzero kind after a kind-1 or kind-2 bit sets the mixed bit, so kinds 1 then 1 already
  // give kind-one plus mixed; kinds above 2 set no bit of their own.
  if (state & (kGisKindOne | kGisKindTwo)) state |= kGisMixed;
  if (kind == 1) state |= kGisKindOne;
  if (kind == 2) state |= kGisKindTwo;
}

void GisSettingList::ClearMarks() {
  for (auto& entry : entries)
    entry.mark = false;
}

bool GisSettingList::MarkEntry(const KorString& firstKey, const KorString& secondKey) {
  const int index = Find(firstKey, secondKey);
  if (index < 0) return false;
  entries[static_cast<std::size_t>(index)].mark = true;
  return true;
}

GisSettingEntry* GisSettingList::Entry(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= entries.size()) {
    KOR_LOG(logsite::GISSettingFuncs::kEntryOutOfRange, "");
    return nullptr;
  }
  return &entries[static_cast<std::size_t>(position)];
}

void GisSettingList::Recompute() {
  // Starting from the kind-zero bit, that bit is set after every recompute.
  state = kGisKindZero;
  if (entries.empty()) {
    CountKind(0);
    value = 0;
    return;
  }
  for (const auto& entry : entries)
    CountKind(entry.kind);
  if (state & kGisMixed) {
    SetCurrentValue(0);
  } else if (state & kGisKindOne) {
    // Without the mixed bit exactly one entry has kind 1 or 2, so FindKind finds it here and never
    // gives -1.
    value = entries[static_cast<std::size_t>(FindKind(1))].value;
  } else if (state & kGisKindTwo) {
    value = entries[static_cast<std::size_t>(FindKind(2))].value;
  } else {
    value = 0;
  }
}

char16_t DelimiterChar(std::uint32_t code) {
  static constexpr char16_t kDelimiters[] = {u' ', u'.', u';', u',', u'-'};
  // Codes 0 to 4 give space, period, semicolon, comma, hyphen; any other is logged and gives 0.
  if (code < std::size(kDelimiters)) return kDelimiters[code];
  KOR_LOG(logsite::GISSettingFuncs::kUnknownDelimiter, "");
  return 0;
}

}  // namespace kor
