#pragma once
// The mobile network providers the controller can dial: per country the dial-up number, user,
// password and access point name. Read once from the shipped "ProviderInfo.xml" (or another
// source, see UseProviderSource) and served as a sorted table, a sorted list of countries and the
// providers of one country.
//
// Two file formats are read, told apart by the root element:
// - ProviderInfo.xml: "ProviderInfo" elements anywhere, each with child elements Country,
//   Provider, DialupNumber, User, Password, APN and CDMA ("yes" in any case: true); the last
//   child of a name wins, other children are ignored. A text's "&amp;" left after decoding is
//   replaced once more: shipped files write the ampersand escaped twice.
// - the system's provider database ("serviceproviders" root, format 2.0): one record per
//   internet access point of a provider's gsm part (dial-up number "*99#") and one per cdma part
//   ("#777", cdma true); the country's ISO code is kept in `code`.
// Texts lose their CR and LF and the blanks at both ends, and are cut to 255 UTF-8 bytes at a
// character boundary. A record without a provider is skipped; of records equal under
// ProviderOrder the first is kept. A declaration or BOM names the encoding (windows-1252
// included); text without either that is not UTF-8 is read as windows-1252.
//
// Passwords and users are credentials: nothing here logs them.
//
// The process-wide containers are shared and unlocked: use them from the user-interface thread.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"

namespace kor {

// The fixed default every record carries; it is never read from a file.
inline constexpr char16_t kProviderFixedCode[] = u"8264";

struct VFUTILS_EXPORT ProviderRecord {
  KorString country;
  KorString provider;
  KorString dialupNumber;
  KorString user;
  KorString password;
  KorString fixedCode;  // kProviderFixedCode, set by every constructor
  KorString apn;
  bool cdma = false;
  // The country's upper-case ISO code where the source names it (the system database); empty
  // for ProviderInfo.xml.
  KorString code;

  ProviderRecord();
  ProviderRecord(KorString countryName, KorString providerName, KorString dialup,
                 KorString userName, KorString userPassword, KorString accessPoint, bool isCdma,
                 KorString isoCode = {});
  ProviderRecord(const ProviderRecord&) = default;
  ProviderRecord& operator=(const ProviderRecord&) = default;
  ProviderRecord(ProviderRecord&&) noexcept = default;
  ProviderRecord& operator=(ProviderRecord&&) noexcept = default;
};

// Negative, 0 or positive comparing, each ignoring case, country, provider, apn, fixedCode,
// password, user; dialupNumber, cdma and code take no part.
VFUTILS_EXPORT int CompareProviders(const ProviderRecord& a, const ProviderRecord& b);

struct VFUTILS_EXPORT ProviderOrder {
  [[nodiscard]] bool operator()(const ProviderRecord& a, const ProviderRecord& b) const {
    return CompareProviders(a, b) < 0;
  }
};

using ProviderTable = std::set<ProviderRecord, ProviderOrder>;
// Country names in the exact, case-sensitive order.
using CountryList = std::set<KorString>;

// The table, loaded from the current source while it is empty (a source without usable records
// is read again at the next call). A missing or unreadable source gives an empty table.
VFUTILS_EXPORT const ProviderTable& GetProviderTable();
// The countries of the table, built while empty.
VFUTILS_EXPORT const CountryList& GetCountries();
// The records of the table whose country is exactly `country`, in table order. The array is
// shared and refilled by every country query: copy what you keep.
VFUTILS_EXPORT const std::vector<ProviderRecord>& GetProvidersOfCountry(const KorString& country);
// The providers of the index-th country; an index outside the list gives a separate, always
// empty array and leaves the shared one as it was.
VFUTILS_EXPORT const std::vector<ProviderRecord>& GetProvidersOfCountryIndex(std::int32_t index);
// The user-interface text for the empty choice: "Not selected", translated.
VFUTILS_EXPORT KorString NotSelectedText();

// ShippedDataFolder() + "/ProviderInfo.xml": the source until UseProviderSource names another.
VFUTILS_EXPORT KorString ShippedProviderFile();
// The system's provider database.
inline constexpr char kSystemProviderFile[] =
    "/usr/share/mobile-broadband-provider-info/serviceproviders.xml";

// The records of either format in table order, without duplicates. A failure says why, with the
// line where the document broke ("line 4: start-end tags mismatch", "unknown encoding x").
VFUTILS_EXPORT Result<std::vector<ProviderRecord>> ParseProviderText(std::string_view bytes);
// As ParseProviderText for a file; a failure names the file ("PATH:4: ...", or why the file could
// not be read: "PATH: does not exist", "PATH: is a folder, not a file", ReadError.h).
VFUTILS_EXPORT Result<std::vector<ProviderRecord>> LoadProviderFile(const KorString& path);
// Points the process-wide table at `path` and loads it; the containers are emptied first. Fails
// as LoadProviderFile does, and when the file holds no record.
VFUTILS_EXPORT Status UseProviderSource(const KorString& path);

// The records as a ProviderInfo.xml document (UTF-8; the ampersand escaped twice, as the
// reader expects) and written crash-safely; a failed write leaves the old file and is logged as
// ("ProviderList", 1001) with the path.
VFUTILS_EXPORT std::string FormatProviderInfo(const std::vector<ProviderRecord>& records);
[[nodiscard]] VFUTILS_EXPORT Status WriteProviderInfo(const std::vector<ProviderRecord>& records,
                                                      const KorString& path);

}  // namespace kor
