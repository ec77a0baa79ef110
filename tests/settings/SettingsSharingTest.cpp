// The field settings file shared by several programs: saves merge per key under the file's lock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "Together.h"
#include "korutils/FileLock.h"
#include "korutils/Ini.h"
#include "vfutils/settings/LogSites.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

class SettingsSharingTest : public test::SettingsRootsTest {
 protected:
  KorString File() const { return KorString(root_ / "VESTRA_Field.ini"); }
  KorString Stored(SettingId id) const {
    SettingsStore store(File());
    KorString value;
    return store.TryGetString(id, value) ? value : KorString(u"<absent>");
  }
};

// Every program loaded the file before any of them saved: each copy misses the others' keys.
TEST_F(SettingsSharingTest, ProgramsSettingDifferentKeysAtOnceKeepThemAll) {
  {
    SettingsStore first(File());
    ASSERT_TRUE(first.SetString(2011, u"kept", true));
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto codes = test::RunTogether(8, [&](int index) -> std::function<int()> {
      auto store = std::make_shared<SettingsStore>(File());
      return [store, index, round] {
        const SettingId id = 2001 + static_cast<SettingId>(index);
        store->SetString(id, KorString("v" + std::to_string(round) + "-" + std::to_string(index)),
                         false);
        return store->WriteFile() ? 0 : 1;
      };
    });
    EXPECT_EQ(codes, std::vector<int>(8, 0));
    for (int index = 0; index < 8; ++index) {
      EXPECT_EQ(Stored(2001 + index),
                KorString("v" + std::to_string(round) + "-" + std::to_string(index)));
    }
    EXPECT_EQ(Stored(2011), KorString(u"kept"));
  }
}

TEST_F(SettingsSharingTest, ASaveAppliesOnlyWhatThisProgramChangedAndTakesUpTheRest) {
  {
    SettingsStore seed(File());
    seed.SetString(2011, u"old", false);
    seed.SetString(2012, u"old", false);
    seed.SetString(2013, u"old", false);
    ASSERT_TRUE(seed.WriteFile());
  }
  SettingsStore a(File());
  SettingsStore b(File());
  a.SetString(2011, u"a", false);  // only a touches it
  a.SetString(2013, u"a", false);  // both set it: the later save wins
  a.SetString(2014, u"a", false);  // a adds it, b deletes it later without having seen it
  ASSERT_TRUE(a.WriteFile());
  b.SetString(2013, u"b", false);
  b.DeleteSetting(2012, false);
  b.DeleteSetting(2014, false);
  b.SetString(2015, u"b", false);
  ASSERT_TRUE(b.WriteFile());

  const struct {
    SettingId id;
    const char16_t* expected;
  } cases[] = {
      {2011, u"a"}, {2012, u"<absent>"}, {2013, u"b"}, {2014, u"<absent>"}, {2015, u"b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Stored(c.id), KorString(c.expected));
  }
  // b's save took up a's values; a sees b's only after a save of its own.
  KorString value;
  EXPECT_TRUE(b.TryGetString(2011, value));
  EXPECT_EQ(value, KorString(u"a"));
  EXPECT_TRUE(a.TryGetString(2012, value));
  a.Save();
  EXPECT_FALSE(a.TryGetString(2012, value));
  EXPECT_TRUE(a.TryGetString(2015, value));
  EXPECT_EQ(Stored(2013), KorString(u"b")) << "a's save had nothing of its own to apply";
}

TEST_F(SettingsSharingTest, ASaveWaitsBoundedlyForAnotherHolderAndLosesNothing) {
  {
    SettingsStore seed(File());
    ASSERT_TRUE(seed.SetString(2011, u"before", true));
  }
  const std::string before = test::ReadFile(File().ToUtf8());
  SettingsStore store(File());
  store.SetLockWait(50ms);
  {
    auto held = FileLock::Acquire(File());
    ASSERT_TRUE(held) << held.error();
    LogCapture log;
    EXPECT_TRUE(store.SetString(2011, u"after", true));  // set in memory; the save failed
    EXPECT_FALSE(store.WriteFile());
    EXPECT_FALSE(store.Begin());
    EXPECT_EQ(log.errors(),
              test::Sites({logsite::SettingsStore::kLockNotHad, logsite::SettingsStore::kLockNotHad,
                           logsite::SettingsStore::kLockNotHad}));
    EXPECT_EQ(test::ReadFile(File().ToUtf8()), before);
  }
  store.Save();
  EXPECT_EQ(Stored(2011), KorString(u"after"));
}

// A listener may save, or take the same lock for a file of its own: it is never told while the
// store holds the lock.
class LockProbe : public SettingsListener {
 public:
  explicit LockProbe(KorString file) : file_(std::move(file)) {}
  void OnSettingChanged(SettingId id, std::uint64_t, bool) override {
    told.push_back(id);
    free.push_back(FileLock::Acquire(file_, 0ms).ok());
  }
  std::vector<SettingId> told;
  std::vector<bool> free;

 private:
  KorString file_;
};

TEST_F(SettingsSharingTest, ListenersAreToldAfterTheLockIsGoneAndNotOfUndoneChanges) {
  SettingsStore store(File());
  auto probe = std::make_shared<LockProbe>(File());
  store.Subscribe(probe);

  EXPECT_TRUE(store.SetUInt(2011, 1, true));
  {
    auto transaction = store.Begin();
    ASSERT_TRUE(transaction) << transaction.error();
    EXPECT_FALSE(store.Begin()) << "one transaction at a time";
    EXPECT_TRUE(store.SetUInt(2012, 2, false));
    EXPECT_TRUE(store.SetUInt(2013, 3, true));  // saved under the transaction's lock
    EXPECT_TRUE(transaction->Write());
    EXPECT_EQ(probe->told, std::vector<SettingId>{2011}) << "not while the lock is held";
  }
  EXPECT_EQ(probe->told, (std::vector<SettingId>{2011, 2012, 2013}));
  EXPECT_EQ(probe->free, std::vector<bool>(3, true));
  EXPECT_EQ(Stored(2012), KorString(u"2"));

  // Ended without a Write: the store is as before, and nobody heard of the change.
  {
    auto transaction = store.Begin();
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(store.SetUInt(2012, 20, false));
    EXPECT_TRUE(store.DeleteSetting(2013, false));
  }
  std::uint32_t value = 0;
  EXPECT_TRUE(store.TryGetUInt(2012, value));
  EXPECT_EQ(value, 2u);
  EXPECT_TRUE(store.TryGetUInt(2013, value));
  EXPECT_EQ(probe->told.size(), 3u);
  store.Save();
  EXPECT_EQ(Stored(2012), KorString(u"2"));
  EXPECT_EQ(Stored(2013), KorString(u"3"));
}

}  // namespace
}  // namespace kor
