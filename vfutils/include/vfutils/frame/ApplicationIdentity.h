#pragma once
// Which program of the application is running, and under which brand.
//
// Program kinds: 0 the field program, 2 the layout edition, 7 the installer, 8 a further kind;
// other values behave like 0. Before SetApplicationIdentity the kind and the variant read 0.
// The main-brand flag is computed at load from the executable's file name: false for the
// second brand's field program ("Corvan_Field.exe" or "cvf.exe", and without the extension
// "Corvan_Field" or "cvf", compared ignoring case), true otherwise and when the name cannot be
// read. The host sets the identity once at start, before other threads use the library; the
// fields are plain values without a lock.

#include <cstdint>
#include <string_view>

#include "vfutils/Export.h"

namespace kor {

inline constexpr std::uint32_t kProgramField = 0;
inline constexpr std::uint32_t kProgramLayout = 2;
inline constexpr std::uint32_t kProgramInstaller = 7;
inline constexpr std::uint32_t kProgramFurther = 8;

// Stores both values, then has the edition's terminology rebuilt for them (BuildTerminology,
// localisation/Terminology.h).
VFUTILS_EXPORT void SetApplicationIdentity(std::uint32_t programKind, std::int64_t variant);
VFUTILS_EXPORT std::uint32_t ProgramKind();
VFUTILS_EXPORT std::int64_t ProgramVariant();
[[nodiscard]] VFUTILS_EXPORT bool IsMainBrand();
VFUTILS_EXPORT void SetMainBrand(bool mainBrand);
// The second brand's field program: kind 0 with the main-brand flag clear.
[[nodiscard]] VFUTILS_EXPORT bool IsSecondBrandFieldProgram();

VFUTILS_EXPORT void SetStarted();
[[nodiscard]] VFUTILS_EXPORT bool IsStarted();

// The mode flag: computed at the first query (true unless the kind is 2 or 8); the accessor
// hands out the stored value's address.
VFUTILS_EXPORT std::int32_t* ModeFlag();
[[nodiscard]] VFUTILS_EXPORT bool ModeFlagCleared();  // the logical inverse
// Stores the value, then sends the base library's mode notification.
VFUTILS_EXPORT void SetModeFlag(bool value);

[[nodiscard]] VFUTILS_EXPORT bool ToggleFlag();
VFUTILS_EXPORT void SetToggleFlag(bool value);
// Stores and returns the new value.
VFUTILS_EXPORT bool FlipToggleFlag();

// The main-brand rule for an executable path; what the library computes at load.
[[nodiscard]] VFUTILS_EXPORT bool MainBrandFromExecutable(std::string_view executablePath);

namespace detail {
// What SetApplicationIdentity calls after storing the values: the terminology's rebuild, installed
// by the terminology's provider slot while the library is loaded (null: nothing).
void SetIdentityChangedHandler(void (*handler)());
}  // namespace detail

}  // namespace kor
