#pragma once
// The configuration tree kept in one XML file with the root element "kor_config":
//
//   <?xml version="1.0"?>
//   <kor_config>
//     <group name="Stake">
//       <value name="Tolerance" type="dbl">0.125000</value>
//       <group name="Report">
//       </group>
//     </group>
//   </kor_config>
//
// Types: "str" text, "int" unsigned 32-bit written as a signed decimal (4294967295 as -1),
// "dbl" six decimals, "bool" 1 or 0. The file is parsed once, at the first lookup or count, which
// makes the top-level groups; each group gets its values and groups from the parsed file when it
// is first used, and the parsed file is let go once every group has them. It is written whole
// (crash-safe: the old file or the new one, never a torn one) when the last holder of a changed
// tree flushes or lets go of it; groups never used are written as the file had them. A file that
// is there but cannot be read as a settings file is copied to FILE + ".unreadable" before anything
// replaces it. Names and texts are escaped, so any text reads back as it was written; a name or
// text an XML file cannot hold (control characters other than tab, LF and CR, U+FFFE, U+FFFF, a
// lone surrogate) is refused, logged, and the parameter keeps what it had. Groups nest at most
// kMaxDepth deep, in a file read and in a tree written. The file may be in any encoding its
// byte-order mark or declaration names; bytes not valid in it make the file unreadable. Doubles
// that are not finite are written and read as "nan", "inf" and "-inf".
//
// Programs share the file: a save takes the lock beside it (kor::FileLock), reads the file again
// and applies only the values this tree set and the groups and values it made since it was read
// (the last save wins per value, not per file), then writes it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "korutils/FileLock.h"
#include "korutils/KorString.h"
#include "vfutils/Export.h"
#include "vfutils/config/ConfigStorageHierarchy.h"

namespace kor {

class VFUTILS_EXPORT XmlConfigParam : public ConfigParam {
 public:
  XmlConfigParam(ConfigGroup* owner, const KorString& name) : ConfigParam(owner, name) {}
  // Parameters of a file come and go by the thousand: their memory is recycled per thread.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  [[nodiscard]] bool Reserved() override;
  [[nodiscard]] bool LoadValue() override;
  [[nodiscard]] bool WriteBool(bool value) override;
  [[nodiscard]] bool WriteDouble(double value) override;
  [[nodiscard]] bool WriteUInt(std::uint32_t value) override;
  [[nodiscard]] bool WriteText(const KorString& value) override;
  // Refuses (logged) a name or text an XML file cannot hold.
  [[nodiscard]] bool CanWrite(ConfigValueType type, const KorString* text) override;

  using ConfigParam::AssignBool;
  using ConfigParam::AssignDouble;
  using ConfigParam::AssignText;
  using ConfigParam::AssignUInt;

  // Set by this tree since the file was last read or saved: what a save applies to the file.
  [[nodiscard]] bool SetHere() const noexcept { return setHere_; }
  void MarkSetHere(bool set) noexcept { setHere_ = set; }
  // Made by a lookup of this tree rather than read from the file.
  [[nodiscard]] bool MadeHere() const noexcept { return madeHere_; }
  void MarkMadeHere(bool made) noexcept { madeHere_ = made; }

 private:
  bool setHere_ = false;
  bool madeHere_ = false;
};

class VFUTILS_EXPORT XmlConfigGroup : public ConfigGroup {
 public:
  XmlConfigGroup(ConfigGroup* parent, const KorString& name) : ConfigGroup(parent, name) {}
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  [[nodiscard]] bool ShouldLoadParams(const KorString& name) override;
  [[nodiscard]] bool ShouldLoadGroups(const KorString& name) override;
  ConfigParam* CreateParam(const KorString& name) override;
  ConfigGroup* CreateGroup(const KorString& name) override;
  ConfigParam* LoadParam(const KorString& name) override;
  ConfigGroup* LoadGroup(const KorString& name) override;
  void LoadAllParams() override;
  void LoadAllGroups() override;
  [[nodiscard]] bool Persist() override;
  // Refuses (logged) a group whose name an XML file cannot hold or that would nest deeper than
  // XmlConfigStorage::kMaxDepth.
  [[nodiscard]] bool CanPersist() override;

  [[nodiscard]] bool MadeHere() const noexcept { return madeHere_; }
  void MarkMadeHere(bool made) noexcept { madeHere_ = made; }

 private:
  bool madeHere_ = false;
};

class VFUTILS_EXPORT XmlConfigStorage : public ConfigStorage {
 public:
  explicit XmlConfigStorage(const KorString& path);            // reads nothing yet
  XmlConfigStorage(const XmlConfigStorage& other);             // own empty tree, same path
  XmlConfigStorage& operator=(const XmlConfigStorage& other);  // Flush, then share
  ~XmlConfigStorage() override;                                // Flush, then release

  void OnParamAdded(ConfigParam* param) override;
  void OnParamChanged(ConfigParam* param) override;
  void OnGroupAdded(ConfigGroup* group) override;
  [[nodiscard]] bool ShouldLoadGroups(const KorString& name) override;
  ConfigGroup* CreateGroup(ConfigRootGroup* root, const KorString& name) override;
  ConfigGroup* LoadGroup(ConfigRootGroup* root, const KorString& name) override;
  void LoadAllGroups(ConfigRootGroup* root) override;

  // How deep groups nest at most (a top-level group is at depth 1).
  static constexpr std::size_t kMaxDepth = 256;

  // Saves the tree's changes when the tree changed and this is its only holder: under the file's
  // lock, taken within `lockWait`, into the file as it is now. False when the lock or the write
  // failed (logged with the path; SaveError() says why); the change is then kept for the next
  // Flush and the file is left as it was.
  [[nodiscard]] bool Flush(std::chrono::milliseconds lockWait = kFileLockWait);
  const std::string& SaveError() const noexcept { return saveError_; }
  // Why the file could not be read whole ("line 3, column 9: ...", or why it could not be read at
  // all: "is a folder, not a file", ReadError.h); empty when it could, or when there is none.
  const std::string& ReadError() const noexcept { return Root()->Damage(); }
  // The kind of that failure: kMalformed, one of the file's (kNotRegularFile, kTooLarge, ...),
  // kNone when it read.
  kor::ReadError ReadErrorKind() const noexcept { return Root()->DamageKind(); }
  // The tree has changes the file does not have yet.
  [[nodiscard]] bool IsChanged() const noexcept { return Root()->Changed(); }
  const KorString& Path() const noexcept { return path_; }
  // The file's bytes for this tree, as Flush writes them.
  std::string Serialize() const;

 private:
  KorString path_;
  std::string saveError_;
};

// A storage bound to StakeoutSettingsFile() (vfutils/folders/AppFolders.h).
VFUTILS_EXPORT XmlConfigStorage GetStakeoutSettingsStorage();

}  // namespace kor
