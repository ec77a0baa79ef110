// The framework's algorithms against a recording backend: lookup order, loading once, typed
// reads and writes, notices and root sharing.

#include "vfutils/config/ConfigStorageHierarchy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vfutils/config/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::ConfigStorageHierarchy;

// Every call the backend receives, in order, as "Call:name".
using Journal = std::vector<std::string>;

// Parameter whose load and write calls do nothing but append "Call:name" to the shared journal and
// report success, so a test sees exactly which backend calls a read or write caused.
class RecParam : public ConfigParam {
 public:
  RecParam(ConfigGroup* owner, const KorString& name, Journal& journal)
      : ConfigParam(owner, name), journal_(journal) {}
  bool LoadValue() override { return Note("LoadValue"); }
  bool WriteBool(bool) override { return Note("WriteBool"); }
  bool WriteDouble(double) override { return Note("WriteDouble"); }
  bool WriteUInt(std::uint32_t) override { return Note("WriteUInt"); }
  bool WriteText(const KorString&) override { return Note("WriteText"); }
  using ConfigParam::AssignText;

 private:
  // Uses the parameter's own name, so the journal tells apart calls on different parameters;
  // returning true makes every load and write count as succeeded.
  bool Note(const char* what) {
    journal_.push_back(std::string(what) + ":" + Name().ToUtf8());
    return true;
  }
  Journal& journal_;
};

// Group that allows loading its parameters and child groups, makes children of its own kind on the
// same journal, and answers every single-name load with null, meaning that the backend holds no
// such child.
class RecGroup : public ConfigGroup {
 public:
  RecGroup(ConfigGroup* parent, const KorString& name, Journal& journal)
      : ConfigGroup(parent, name), journal_(journal) {}
  bool ShouldLoadParams(const KorString&) override { return true; }
  bool ShouldLoadGroups(const KorString&) override { return true; }
  ConfigParam* CreateParam(const KorString& name) override {
    return new RecParam(this, name, journal_);
  }
  ConfigGroup* CreateGroup(const KorString& name) override {
    return new RecGroup(this, name, journal_);
  }
  // Journals the requested name, not the group's, giving entries such as "LoadParam:x".
  ConfigParam* LoadParam(const KorString& name) override {
    Note("LoadParam", name);
    return nullptr;
  }
  ConfigGroup* LoadGroup(const KorString& name) override {
    Note("LoadGroup", name);
    return nullptr;
  }
  // These two journal the group's own name, as in "LoadAllParams:Stored".
  void LoadAllParams() override { Note("LoadAllParams", Name()); }
  void LoadAllGroups() override { Note("LoadAllGroups", Name()); }
  // In AWriteAttachesNewGroupsFromTheTop this is called once for each new group on the way down,
  // each just before that group's GroupAdded notice.
  bool Persist() override {
    Note("Persist", Name());
    return true;
  }

 private:
  void Note(const char* what, const KorString& name) {
    journal_.push_back(std::string(what) + ":" + name.ToUtf8());
  }
  Journal& journal_;
};

// Storage whose change notices are journaled as "Added", "Changed" and "GroupAdded" with the
// item's name, beside the root loads.
class RecStorage : public ConfigStorage {
 public:
  explicit RecStorage(Journal& journal) : journal_(journal) {}
  void OnParamAdded(ConfigParam* p) override { Note("Added", p->Name()); }
  void OnParamChanged(ConfigParam* p) override { Note("Changed", p->Name()); }
  void OnGroupAdded(ConfigGroup* g) override { Note("GroupAdded", g->Name()); }
  bool ShouldLoadGroups(const KorString&) override { return true; }
  ConfigGroup* CreateGroup(ConfigRootGroup* root, const KorString& name) override {
    return new RecGroup(root, name, journal_);
  }
  // Only names that begin with "Stored" come back as groups that already exist, so "Stored" is not
  // new while "Stake" (which begins "Sta") is.
  ConfigGroup* LoadGroup(ConfigRootGroup*, const KorString& name) override {
    Note("RootLoadGroup", name);
    // "Stored" groups exist in the backend already.
    if (name.StartsWith(u"Stored")) return new RecGroup(Root(), name, journal_);
    return nullptr;
  }
  // The empty name makes the entry read "RootLoadAllGroups:".
  void LoadAllGroups(ConfigRootGroup*) override { Note("RootLoadAllGroups", u""); }
  using ConfigStorage::TakeOver;

 private:
  void Note(const char* what, const KorString& name) {
    journal_.push_back(std::string(what) + ":" + name.ToUtf8());
  }
  Journal& journal_;
};

// journal_ is declared before storage_, so it is built first and destroyed last, and the reference
// held by storage_ stays valid for storage_'s whole life.
class HierarchyTest : public ::testing::Test {
 protected:
  Journal journal_;
  RecStorage storage_{journal_};
};

// The first lookup loads the root's list once and then asks for the one name; the second lookup of
// "Stake" adds no entry. "Stored", found second, sits at index 1.
TEST_F(HierarchyTest, LookupFindsTheSameGroupAndAsksTheBackendOnce) {
  ConfigGroup* a = storage_.FindGroup(u"Stake");
  EXPECT_EQ(storage_.FindGroup(u"Stake"), a);
  EXPECT_TRUE(a->IsNew());
  EXPECT_EQ(journal_, (Journal{"RootLoadAllGroups:", "RootLoadGroup:Stake"}));

  ConfigGroup* stored = storage_.FindGroup(u"Stored");
  EXPECT_FALSE(stored->IsNew());
  EXPECT_EQ(storage_.GroupCount(), 2u);
  EXPECT_EQ(storage_.GroupAt(1), stored);
}

// After the clear, lookups under a new group add no entry: no load is asked of the backend for
// children of a group that is new.
TEST_F(HierarchyTest, NewGroupsNeverAskTheBackend) {
  ConfigGroup* a = storage_.FindGroup(u"A");
  journal_.clear();
  ConfigGroup* b = a->FindGroup(u"B");
  b->FindParam(u"x");
  EXPECT_TRUE(b->IsNew());
  EXPECT_EQ(a->GroupCount(), 1u);
  EXPECT_EQ(journal_, Journal{});
}

// The first parameter lookup loads the whole parameter list once, then asks for each name;
// ParamCount adds nothing; GroupCount loads the group list once; GroupAt adds nothing more.
TEST_F(HierarchyTest, ChildrenOfAStoredGroupLoadOnce) {
  ConfigGroup* g = storage_.FindGroup(u"Stored");
  journal_.clear();
  g->FindParam(u"x");
  g->FindParam(u"y");
  g->ParamCount();
  g->GroupCount();
  g->GroupAt(0);
  EXPECT_EQ(journal_, (Journal{"LoadAllParams:Stored", "LoadParam:x", "LoadParam:y",
                               "LoadAllGroups:Stored"}));
}

// Index 3 gives "Point_3" and index 10 gives "Set_10"; a plain lookup of "Point_3" finds the same
// parameter.
TEST_F(HierarchyTest, IndexedNamesAppendUnderscoreAndDecimal) {
  ConfigGroup* g = storage_.FindGroup(u"Stored");
  ConfigParam* p = g->FindParam(u"Point", 3);
  EXPECT_EQ(p->Name(), KorString(u"Point_3"));
  EXPECT_EQ(g->FindParam(u"Point_3"), p);
  EXPECT_EQ(storage_.Root()->FindGroup(u"Set", 10)->Name(), KorString(u"Set_10"));
}

// GetBool(true) returns its default and fixes the type to kBool, yet HasValue stays false.
TEST_F(HierarchyTest, ATypedReadGivesAValuelessParameterItsType) {
  ConfigParam* p = storage_.FindGroup(u"G")->FindParam(u"flag");
  EXPECT_TRUE(p->GetBool(true));
  EXPECT_EQ(p->GetType(), ConfigValueType::kBool);
  EXPECT_FALSE(p->HasValue());
  // The type came from the first read; a read of another type gives its default.
  EXPECT_EQ(p->GetUInt(7), 7u);
  EXPECT_EQ(p->GetType(), ConfigValueType::kBool);
}

// The value is loaded once, before the first write. The first write is "Added" because there was
// no value yet, the text "5" followed by the number 5 is "Changed", and a repeated equal number
// journals nothing. Afterwards a string read returns its default "d", since the type is now a
// number.
TEST_F(HierarchyTest, WritesNotifyOnlyRealChanges) {
  ConfigParam* p = storage_.FindGroup(u"Stored")->FindParam(u"v");
  journal_.clear();
  p->SetString(u"5");
  p->SetUInt(5);  // the type differs: a change
  p->SetUInt(5);  // equal: nothing
  EXPECT_EQ(journal_,
            (Journal{"LoadValue:v", "WriteText:v", "Added:v", "WriteUInt:v", "Changed:v"}));
  EXPECT_EQ(p->GetUInt(0), 5u);
  EXPECT_EQ(p->GetString(u"d"), KorString(u"d"));
}

// 0.0 and "" are first values, so each is "Added"; the second "" is equal and journals nothing.
TEST_F(HierarchyTest, ZeroAndEmptyValuesAreAddedNotUnchanged) {
  ConfigGroup* g = storage_.FindGroup(u"Stored");
  journal_.clear();
  g->SetDouble(u"d", 0.0);
  g->SetString(u"s", u"");
  g->SetString(u"s", u"");
  EXPECT_EQ(journal_,
            (Journal{"LoadAllParams:Stored", "LoadParam:d", "LoadValue:d", "WriteDouble:d",
                     "Added:d", "LoadParam:s", "LoadValue:s", "WriteText:s", "Added:s"}));
  EXPECT_EQ(g->GetString(u"s"), KorString());
}

// A, B and C are all new: the write persists and announces each from the top down before the value
// itself is loaded, written and added; afterwards A is no longer new.
TEST_F(HierarchyTest, AWriteAttachesNewGroupsFromTheTop) {
  ConfigGroup* c = storage_.FindGroup(u"A")->FindGroup(u"B")->FindGroup(u"C");
  journal_.clear();
  c->SetBool(u"on", true);
  EXPECT_EQ(journal_,
            (Journal{"Persist:A", "GroupAdded:A", "Persist:B", "GroupAdded:B", "Persist:C",
                     "GroupAdded:C", "LoadValue:on", "WriteBool:on", "Added:on"}));
  EXPECT_FALSE(storage_.FindGroup(u"A")->IsNew());
}

// The root holds no parameters. FindParam logs a failed load and a failed create; GetUInt and
// SetUInt each log those two plus kShortcutOnRoot, making 3 + 3 after the first 2. The past-end
// GroupAt and ParamAt calls and the parentless group each log one more.
TEST_F(HierarchyTest, FailuresAreLoggedAndYieldNull) {
  test::LogCapture log;
  ConfigGroup* root = storage_.Root();
  EXPECT_EQ(root->FindParam(u"x"), nullptr);
  EXPECT_EQ(root->GetUInt(u"x", 9), 9u);
  root->SetUInt(u"x", 1);  // no crash, nothing written
  EXPECT_EQ(storage_.GroupAt(0), nullptr);
  EXPECT_EQ(storage_.FindGroup(u"G")->ParamAt(0), nullptr);
  RecGroup orphan(nullptr, u"orphan", journal_);
  EXPECT_EQ(orphan.GetStorage(), nullptr);
  EXPECT_EQ(log.errors(),
            test::Sites({site::kRootLoadParam, site::kRootCreateParam, site::kRootLoadParam,
                         site::kRootCreateParam, site::kShortcutOnRoot, site::kRootLoadParam,
                         site::kRootCreateParam, site::kShortcutOnRoot, site::kGroupAtPastEnd,
                         site::kParamAtPastEnd, site::kGetStorageNoParent}));
}

// TakeOver shares one tree: the count rises to 2 and the same group comes back. When the second
// holder goes, the count falls back to 1.
TEST_F(HierarchyTest, SharedRootsLiveUntilTheLastHolder) {
  ConfigGroup* g = storage_.FindGroup(u"Kept");
  {
    Journal other;
    auto second = std::make_unique<RecStorage>(other);
    second->TakeOver(storage_);
    EXPECT_EQ(storage_.HolderCount(), 2u);
    EXPECT_EQ(second->FindGroup(u"Kept"), g);
  }
  EXPECT_EQ(storage_.HolderCount(), 1u);

  // The maker goes first: the tree stays, routed to the remaining holder.
  Journal third;
  // third is declared before survivor, and j before maker, so each journal outlives the storage
  // that writes to it.
  RecStorage survivor(third);
  {
    Journal j;
    auto maker = std::make_unique<RecStorage>(j);
    ConfigGroup* made = maker->FindGroup(u"M");
    survivor.TakeOver(*maker);
    maker.reset();
    EXPECT_EQ(made->GetStorage(), &survivor);
    // The notice reaches survivor's journal, as the check of third.back() below shows.
    made->SetUInt(u"n", 1);
  }
  EXPECT_EQ(third.back(), "Added:n");
  EXPECT_EQ(survivor.HolderCount(), 1u);
}

// One hundred indexed names, p_0 to p_99, are each found again as the same object.
TEST_F(HierarchyTest, LongSiblingListsFindTheFirstCreatedMatch) {
  ConfigGroup* g = storage_.FindGroup(u"Big");
  std::vector<ConfigParam*> made;
  for (int i = 0; i < 100; ++i)
    made.push_back(g->FindParam(u"p", static_cast<std::uint32_t>(i)));
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(g->FindParam(u"p", static_cast<std::uint32_t>(i)), made[i]);
  // A backend may create a second child of a name; lookups keep finding the first.
  new RecParam(g, u"p_5", journal_);
  EXPECT_EQ(g->FindParam(u"p_5"), made[5]);
  EXPECT_EQ(g->ParamCount(), 101u);
}

}  // namespace
}  // namespace kor
