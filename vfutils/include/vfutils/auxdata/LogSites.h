#pragma once
// The log contract of the auxiliary-data modules: the (module, line) pairs they log under. The
// pairs are part of the interface and never change.

#include "korutils/Log.h"

namespace kor::logsite::SuggestionDict {
// An empty word was added; it is held without index entries.
inline constexpr LogSite kEmptyWord{"SuggestionDict", 165};
// The dictionary holds the most words it can address; the word was refused.
inline constexpr LogSite kTooManyWords{"SuggestionDict", 166};
// A word longer than the longest word the dictionary can hold was refused.
inline constexpr LogSite kWordTooLong{"SuggestionDict", 168};
// ReorderForWord with a word longer than every word held.
inline constexpr LogSite kReorderTooLong{"SuggestionDict", 213};
// ReorderForWord found no bucket for a prefix of the word.
inline constexpr LogSite kNoBucket{"SuggestionDict", 227};
}  // namespace kor::logsite::SuggestionDict

namespace kor::logsite::SuggestionStore {
// The store file could not be written (a full disk); the old file stays. Text: the path.
inline constexpr LogSite kWriteFailed{"SuggestionStore", 1001};
// Another program held the store's lock past the wait, or the file changed into something that no
// longer reads; nothing was written. Text: the path and the reason.
inline constexpr LogSite kSaveRefused{"SuggestionStore", 1002};
}  // namespace kor::logsite::SuggestionStore

namespace kor::logsite::ProviderList {
// ProviderInfo.xml could not be written (a full disk); the old file stays. Text: the path.
inline constexpr LogSite kWriteFailed{"ProviderList", 1001};
}  // namespace kor::logsite::ProviderList
