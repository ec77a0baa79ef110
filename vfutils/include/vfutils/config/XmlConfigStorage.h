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
// replaces it. Names and texts are escaped, so any text reads back as it was written.

#include <cstddef>
#include <cstdint>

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
  bool Reserved() override;
  bool LoadValue() override;
  bool WriteBool(bool value) override;
  bool WriteDouble(double value) override;
  bool WriteUInt(std::uint32_t value) override;
  bool WriteText(const KorString& value) override;

  using ConfigParam::AssignBool;
  using ConfigParam::AssignDouble;
  using ConfigParam::AssignText;
  using ConfigParam::AssignUInt;
};

class VFUTILS_EXPORT XmlConfigGroup : public ConfigGroup {
 public:
  XmlConfigGroup(ConfigGroup* parent, const KorString& name) : ConfigGroup(parent, name) {}
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  bool ShouldLoadParams(const KorString& name) override;
  bool ShouldLoadGroups(const KorString& name) override;
  ConfigParam* CreateParam(const KorString& name) override;
  ConfigGroup* CreateGroup(const KorString& name) override;
  ConfigParam* LoadParam(const KorString& name) override;
  ConfigGroup* LoadGroup(const KorString& name) override;
  void LoadAllParams() override;
  void LoadAllGroups() override;
  bool Persist() override;
};

class VFUTILS_EXPORT XmlConfigStorage : public ConfigStorage {
 public:
  explicit XmlConfigStorage(const KorString& path);  // ordinal 10: reads nothing yet
  XmlConfigStorage(const XmlConfigStorage& other);   // ordinal 9: own empty tree, same path
  XmlConfigStorage& operator=(const XmlConfigStorage& other);  // ordinal 50: Flush, then share
  ~XmlConfigStorage() override;                                // ordinal 38: Flush, then release

  void OnParamAdded(ConfigParam* param) override;
  void OnParamChanged(ConfigParam* param) override;
  void OnGroupAdded(ConfigGroup* group) override;
  bool ShouldLoadGroups(const KorString& name) override;
  ConfigGroup* CreateGroup(ConfigRootGroup* root, const KorString& name) override;
  ConfigGroup* LoadGroup(ConfigRootGroup* root, const KorString& name) override;
  void LoadAllGroups(ConfigRootGroup* root) override;

  // Writes the file when the tree changed and this is its only holder. False when that write
  // failed (logged with the path); the change is then kept for the next Flush.
  bool Flush();
  // The tree has changes the file does not have yet.
  bool IsChanged() const noexcept { return Root()->Changed(); }
  const KorString& Path() const noexcept { return path_; }
  // The file's bytes for this tree, as Flush writes them.
  std::string Serialize() const;

 private:
  KorString path_;
};

// A storage bound to StakeoutSettingsFile() (vfutils/folders/AppFolders.h).
VFUTILS_EXPORT XmlConfigStorage GetStakeoutSettingsStorage();  // ordinal 250

}  // namespace kor
