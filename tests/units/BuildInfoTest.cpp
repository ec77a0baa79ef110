/*
 * Checks the program name, version text and build date that GetBuildInfo reports for a chosen
 * application identity and brand, and checks that an installed terminology provider can rename the
 * build suffix. The shape helpers check the version and date text without fixing their values.
 * WithIdentity swaps the process-wide identity and brand flag for one scope and puts the old ones
 * back in its destructor, so one test's identity does not reach the next.
 */
#include "vfutils/units/BuildInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "TestSupport.h"
#include "korutils/Translate.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {
namespace {

// Only ASCII '0' to '9' count, and empty text fails, so an empty piece on either side of the dot,
// or before or after the blank, rejects the whole text.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0.1": a major and a minor number joined by a full stop.
bool IsVersion(std::string_view text) {
  // Only the first dot splits the text, so "1.2.3" leaves "2.3" on the right, which is not all
  // digits and fails.
  const auto dot = text.find('.');
  return dot != std::string_view::npos && AllDigits(text.substr(0, dot)) &&
         AllDigits(text.substr(dot + 1));
}

// "Nov, 19 2026": three-letter month, comma, day, year.
bool IsBuildDate(std::string_view text) {
  // The size check comes first so that the fixed indexes 0 to 4 stay in range. The shortest shape
  // has a one-digit day: 5 + 1 + 1 + 4 = 11 characters.
  if (text.size() < 11 || !std::isupper(static_cast<unsigned char>(text[0])) ||
      !std::islower(static_cast<unsigned char>(text[1])) ||
      !std::islower(static_cast<unsigned char>(text[2])) || text.substr(3, 2) != ", ") {
    return false;
  }
  const std::string_view rest = text.substr(5);
  const auto blank = rest.find(' ');
  // blank <= 2 with AllDigits allows a day of one or two digits (zero digits fails), and the year
  // must be exactly four digits.
  return blank != std::string_view::npos && blank <= 2 && AllDigits(rest.substr(0, blank)) &&
         rest.size() - blank - 1 == 4 && AllDigits(rest.substr(blank + 1));
}

// Sets the identity for the test and restores the previous one afterwards.
class WithIdentity {
 public:
  // The members capture the current identity before the setters run, which is what the destructor
  // restores. The variant is passed through unchanged.
  WithIdentity(std::uint32_t kind, bool mainBrand)
      : kind_(ProgramKind()), variant_(ProgramVariant()), mainBrand_(IsMainBrand()) {
    SetApplicationIdentity(kind, variant_);
    SetMainBrand(mainBrand);
  }
  // Runs even when an assertion ends the test early, so the identity and brand are always put
  // back.
  ~WithIdentity() {
    SetApplicationIdentity(kind_, variant_);
    SetMainBrand(mainBrand_);
  }

 private:
  std::uint32_t kind_;
  std::int64_t variant_;
  bool mainBrand_;
};

// BuildNumber must be exactly ten digits, and the version is BrandVersion(true) followed by "
// (build N)".
TEST(BuildInfo, PlainForm) {
  WithIdentity identity(kProgramField, true);
  const BuildInfo info = GetBuildInfo(true);
  const std::string number = BuildNumber().ToUtf8();
  EXPECT_TRUE(number.size() == 10 && AllDigits(number)) << number;
  EXPECT_EQ(info.program, u"VESTRA Field");
  EXPECT_EQ(info.version.ToUtf8(), BrandVersion(true).ToUtf8() + " (build " + number + ")");
  EXPECT_TRUE(IsVersion(BrandVersion(true).ToUtf8()));
  EXPECT_TRUE(IsVersion(BrandVersion(false).ToUtf8()));
  const std::string date = info.date.ToUtf8();
  EXPECT_TRUE(IsBuildDate(date)) << date;
  EXPECT_TRUE(info.extra.empty());
}

// The pattern begins with a blank, which a language file's key cannot: an edition's terminology
// renames it.
class VersionTerms : public TerminologyProvider {
 public:
  std::optional<KorString> Lookup(std::u16string_view english) const override {
    // Any other English text gets nullopt, so this provider answers only for the build suffix.
    if (english == u" (build {1})") return KorString(u" (Version {1})");
    return std::nullopt;
  }
};

// The terminology is restored straight after GetBuildInfo, so the checks and any later test run
// with the previous provider.
TEST(BuildInfo, LocalisedAndForTheSecondBrand) {
  {
    WithIdentity identity(kProgramField, false);
    VersionTerms terms;
    const TerminologyProvider* previous = InstalledTerminology();
    SetTerminology(&terms);
    const BuildInfo info = GetBuildInfo(false);
    SetTerminology(previous);
    EXPECT_EQ(info.program, u"Corvan Field");
    // The provider's " (Version {1})" replaces the suffix, with {1} filled by the build number.
    EXPECT_EQ(info.version.ToUtf8(),
              BrandVersion(false).ToUtf8() + " (Version " + BuildNumber().ToUtf8() + ")");
  }
  {
    // The second brand's layout edition keeps the main version.
    WithIdentity identity(kProgramLayout, false);
    // The brand flag is off, yet this layout edition still reports the main program name and
    // BrandVersion(true).
    const BuildInfo info = GetBuildInfo(true);
    EXPECT_EQ(info.program, u"VESTRA Field Layout");
    EXPECT_TRUE(info.version.StartsWith(BrandVersion(true).view()));
  }
}

}  // namespace
}  // namespace kor
