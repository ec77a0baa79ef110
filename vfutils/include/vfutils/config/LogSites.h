#pragma once
// The log contract of the configuration tree and its XML backend: the (module, line) pair of
// every failure their modules log. The pairs are part of the interface and never change.

#include "korutils/Log.h"

namespace kor::logsite {

namespace ConfigStorageHierarchy {
inline constexpr LogSite kGetStorageNoParent{"ConfigStorageHierarchy", 118};  // parentless group
inline constexpr LogSite kRootCreateParam{"ConfigStorageHierarchy", 262};     // root holds none
inline constexpr LogSite kRootLoadParam{"ConfigStorageHierarchy", 271};       // root holds none
inline constexpr LogSite kRootLoadAllParams{"ConfigStorageHierarchy", 279};   // root holds none
inline constexpr LogSite kGroupAtPastEnd{"ConfigStorageHierarchy", 347};      // position >= count
inline constexpr LogSite kParamAtPastEnd{"ConfigStorageHierarchy", 366};      // position >= count
inline constexpr LogSite kShortcutOnRoot{"ConfigStorageHierarchy", 402};      // by-name on root
}  // namespace ConfigStorageHierarchy

namespace XmlConfigStorage {
inline constexpr LogSite kUnreadableFile{"XmlConfigStorage", 96};   // path: not a settings file
inline constexpr LogSite kKeepCopyFailed{"XmlConfigStorage", 204};  // path: copy not kept
inline constexpr LogSite kSaveFailed{"XmlConfigStorage", 231};      // path: changes kept
inline constexpr LogSite kLockFailed{"XmlConfigStorage", 236};      // path, why: changes kept
inline constexpr LogSite kRefusedValue{"XmlConfigStorage", 252};    // a name/text XML can't hold
inline constexpr LogSite kRefusedGroup{"XmlConfigStorage", 258};    // name or depth refused
}  // namespace XmlConfigStorage

namespace XmlPredefinedClassesLoader {
inline constexpr LogSite kNoReader{"XmlPredefinedClassesLoader", 61};              // value, no file
inline constexpr LogSite kUnknownAngleUnit{"XmlPredefinedClassesLoader", 118};     // AngleUnits
inline constexpr LogSite kUnknownDistanceUnit{"XmlPredefinedClassesLoader", 139};  // DistUnits
inline constexpr LogSite kUnexpectedInInfo{"XmlPredefinedClassesLoader", 187};     // in ClassInfo
inline constexpr LogSite kUnexpectedInRecord{"XmlPredefinedClassesLoader", 236};   // Class/Combo
inline constexpr LogSite kUnreadableFile{"XmlPredefinedClassesLoader", 92};        // path: why
}  // namespace XmlPredefinedClassesLoader

}  // namespace kor::logsite
