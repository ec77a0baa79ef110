#include "SettingKeys.h"

#include <array>
#include <memory>
#include <vector>

#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

// Every lookup of the store goes through this index, so it holds ready-made KorStrings: the
// document's maps are searched with them directly, without building a key per call.
struct KeyIndex {
  std::array<KorString, 5> sections{KorString(u"Settings"), KorString(u"Comm"),
                                    KorString(u"Windows"), KorString(u"Security"),
                                    KorString(u"DontAsk")};
  std::vector<KorString> keys;  // one per row
  // Row of each number, -1 for numbers that name no setting; index 0 is unused.
  std::array<std::int16_t, kLastSettingId + 1> rowOf{};

  KeyIndex() {
    rowOf.fill(-1);
    keys.reserve(detail::kSettingKeyRowCount);
    for (std::size_t i = 0; i < detail::kSettingKeyRowCount; ++i) {
      const auto& row = detail::kSettingKeyRows[i];
      keys.emplace_back(row.key);
      rowOf[row.id] = static_cast<std::int16_t>(i);
    }
  }
};

// Never destroyed: the process-wide store saves its changes when the library unloads, after
// function-local statics made later than it are gone, and that save looks its keys up here.
const KeyIndex& Index() {
  static const KeyIndex* const index = new KeyIndex;
  return *index;
}

}  // namespace

std::optional<SettingKey> SettingKeyOf(SettingId id) {
  if (id < kFirstSettingId || id > kLastSettingId) return std::nullopt;
  const KeyIndex& index = Index();
  const int row = index.rowOf[id];
  if (row < 0) return std::nullopt;
  const auto section = static_cast<std::size_t>(detail::kSettingKeyRows[row].section);
  return SettingKey{index.sections[section], index.keys[static_cast<std::size_t>(row)]};
}

std::optional<SettingId> SettingIdOfKey(std::u16string_view key) {
  const KeyIndex& index = Index();
  for (std::size_t i = 0; i < index.keys.size(); ++i) {
    if (index.keys[i].view() == key) return detail::kSettingKeyRows[i].id;
  }
  return std::nullopt;
}

const KorString& MissingStringMarker() {
  static const KorString marker(kMissingStringMarkerText);
  return marker;
}

}  // namespace kor
