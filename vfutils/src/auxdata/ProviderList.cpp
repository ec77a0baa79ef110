#include "vfutils/auxdata/ProviderList.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "korutils/Xml.h"
#include "vfutils/auxdata/LogSites.h"
#include "vfutils/folders/AppFolders.h"

namespace kor {
namespace {

constexpr std::size_t kMaxProviderFileBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxFieldBytes = 255;

// ---- encodings

bool IsUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The encoding named by an XML declaration at the start of ASCII-compatible text; empty when
// there is no declaration or it names none.
std::string DeclaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[at])))
    ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[at])))
    ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const char quote = declaration[at++];
  const std::size_t end = declaration.find(quote, at);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(at, end - at));
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

Result<std::string> Convert(std::string_view bytes, const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status)) return Fail("unknown encoding " + encoding);
  std::u16string wide(bytes.size() + 1, u'\0');
  const std::int32_t length =
      ucnv_toUChars(converter.get(), wide.data(), static_cast<std::int32_t>(wide.size()),
                    bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return Fail("cannot decode as " + encoding);
  wide.resize(static_cast<std::size_t>(length));
  return Utf16ToUtf8(wide);
}

// The document as UTF-8 (no BOM). pugixml knows no windows-1252, which old provider files use,
// so every encoding is decoded here with ICU and the parser told the result is UTF-8.
Result<std::string> DecodeXml(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t signature = 0;
  const char* unicode = ucnv_detectUnicodeSignature(
      bytes.data(), static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 4)), &signature,
      &status);
  if (U_SUCCESS(status) && unicode != nullptr) {
    const std::string_view rest = bytes.substr(static_cast<std::size_t>(signature));
    if (std::string_view(unicode) == "UTF-8") return std::string(rest);
    return Convert(rest, unicode);
  }
  // Without a BOM, "<?" in UTF-16 shows its zero bytes.
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return Convert(bytes, "UTF-16LE");
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return Convert(bytes, "UTF-16BE");
  const std::string declared = DeclaredEncoding(bytes);
  if (declared.empty()) {
    if (IsUtf8(bytes)) return std::string(bytes);
    return Convert(bytes, "windows-1252");
  }
  if (ucnv_compareNames(declared.c_str(), "UTF-8") == 0) return std::string(bytes);
  return Convert(bytes, declared);
}

// ---- cleaning

// CR and LF deleted, other controls replaced, blanks trimmed at both ends, then at most 255
// bytes, never splitting a character. With `secondAmpersandPass`, a remaining "&amp;" first becomes
// "&".
KorString Clean(std::string text, bool secondAmpersandPass) {
  if (secondAmpersandPass) {
    for (std::size_t at = text.find("&amp;"); at != std::string::npos;
         at = text.find("&amp;", at + 1)) {
      text.erase(at + 1, 4);
    }
  }
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  // Characters no XML file can carry (C0 controls but tab, U+FFFE, U+FFFF) become U+FFFD, as
  // the writer would write them: a record then reads back from its converted file unchanged.
  std::string carried;
  carried.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                                    (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))) {
      carried += "\xEF\xBF\xBD";
      if (c == 0xEF) i += 2;
    } else {
      carried += text[i];
    }
  }
  text = std::move(carried);
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  text.erase(text.find_last_not_of(kBlanks) + 1);
  text.erase(0, first);
  if (text.size() > kMaxFieldBytes) {
    std::size_t end = kMaxFieldBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    text.resize(end);
    // Blanks the cut brought to the end go too: the text reads back as it is held.
    text.erase(text.find_last_not_of(kBlanks) + 1);
  }
  return KorString(std::string_view(text));
}

std::vector<ProviderRecord> InTableOrder(ProviderTable&& table) {
  std::vector<ProviderRecord> out;
  out.reserve(table.size());
  while (!table.empty())
    out.push_back(std::move(table.extract(table.begin()).value()));
  return out;
}

// ---- ProviderInfo.xml

// From the root element, where the reader stands.
std::vector<ProviderRecord> ReadProviderInfo(XmlReader& reader) {
  ProviderTable table;
  do {
    if (reader.Kind() != XmlReader::NodeKind::kElement || reader.NameUtf8() != "ProviderInfo") {
      continue;
    }
    const int depth = reader.Depth();
    ProviderRecord record;
    while (reader.Read() && reader.Depth() > depth) {
      if (reader.Kind() != XmlReader::NodeKind::kElement) continue;
      const std::string_view name = reader.NameUtf8();
      KorString* field = name == "Country"        ? &record.country
                         : name == "Provider"     ? &record.provider
                         : name == "DialupNumber" ? &record.dialupNumber
                         : name == "User"         ? &record.user
                         : name == "Password"     ? &record.password
                         : name == "APN"          ? &record.apn
                                                  : nullptr;
      if (field != nullptr) {
        *field = Clean(reader.ElementTextUtf8(), true);
      } else if (name == "CDMA") {
        record.cdma = Clean(reader.ElementTextUtf8(), true).CompareNoCase(u"yes") == 0;
      }
      reader.SkipChildren();
    }
    record.fixedCode = kProviderFixedCode;
    if (!record.provider.empty()) table.insert(std::move(record));
  } while (reader.Read());
  return InTableOrder(std::move(table));
}

// ---- serviceproviders.xml

bool IsInternetUsage(std::string_view type) {
  return type == "internet" || type == "mms-internet-hipri" || type == "mms-internet-hipri-fota";
}

// A name element: the one without xml:lang wins, else the first.
void OfferName(XmlReader& reader, KorString& name, bool& settled) {
  if (settled) return;
  const bool plain = !reader.AttributeUtf8("xml:lang").has_value();
  const KorString text = Clean(reader.ElementTextUtf8(), false);
  if (plain) {
    name = text;
    settled = true;
  } else if (name.empty()) {
    name = text;
  }
}

std::vector<ProviderRecord> ReadServiceProviders(XmlReader& reader) {
  ProviderTable table;
  // Element names by depth, so a child knows its parent.
  std::vector<std::string_view> path;
  KorString countryName, countryCode, providerName;
  bool countrySettled = false, providerSettled = false;
  std::vector<ProviderRecord> countryRecords, providerRecords;
  struct Access {
    KorString apn, user, password;
    bool cdma = false;
    bool anyUsage = false, internet = false;
  };
  std::optional<Access> access;

  const auto parentIs = [&path](std::size_t depth, std::string_view name) {
    return depth >= 1 && path.size() >= depth && path[depth - 1] == name;
  };
  while (reader.Read()) {
    const auto depth = static_cast<std::size_t>(reader.Depth());
    if (reader.Kind() == XmlReader::NodeKind::kText) continue;
    if (reader.Kind() == XmlReader::NodeKind::kEndElement) {
      const std::string_view name = reader.NameUtf8();
      path.resize(depth);
      if (depth == 4 && name == "apn" && access) {
        if (!access->anyUsage || access->internet) {
          providerRecords.emplace_back(KorString(), KorString(), KorString(u"*99#"), access->user,
                                       access->password, access->apn, false);
        }
        access.reset();
      } else if (depth == 3 && name == "cdma" && access) {
        providerRecords.emplace_back(KorString(), KorString(), KorString(u"#777"), access->user,
                                     access->password, KorString(), true);
        access.reset();
      } else if (depth == 2 && name == "provider") {
        for (auto& record : providerRecords) {
          record.provider = providerName;
          countryRecords.push_back(std::move(record));
        }
        providerRecords.clear();
      } else if (depth == 1 && name == "country") {
        for (auto& record : countryRecords) {
          record.country = countryName;
          record.code = countryCode;
          if (!record.provider.empty()) table.insert(std::move(record));
        }
        countryRecords.clear();
      }
      continue;
    }
    const std::string_view name = reader.NameUtf8();
    path.resize(depth);
    path.push_back(name);
    if (depth == 1 && name == "country") {
      countryCode = KorString(reader.AttributeUtf8("code").value_or("")).Upper();
      countryName = KorString();
      countrySettled = false;
    } else if (depth == 2 && name == "name" && parentIs(depth, "country")) {
      OfferName(reader, countryName, countrySettled);
    } else if (depth == 2 && name == "provider" && parentIs(depth, "country")) {
      providerName = KorString();
      providerSettled = false;
    } else if (depth == 3 && name == "name" && parentIs(depth, "provider")) {
      OfferName(reader, providerName, providerSettled);
    } else if (depth == 4 && name == "apn" && parentIs(depth, "gsm")) {
      access.emplace();
      access->apn = Clean(std::string(reader.AttributeUtf8("value").value_or("")), false);
    } else if (depth == 3 && name == "cdma" && parentIs(depth, "provider")) {
      access.emplace();
      access->cdma = true;
    } else if (access && (depth == 5 || depth == 4) &&
               (parentIs(depth, "apn") || parentIs(depth, "cdma"))) {
      if (name == "username") {
        access->user = Clean(reader.ElementTextUtf8(), false);
      } else if (name == "password") {
        access->password = Clean(reader.ElementTextUtf8(), false);
      } else if (name == "usage" && !access->cdma) {
        access->anyUsage = true;
        if (IsInternetUsage(reader.AttributeUtf8("type").value_or(""))) {
          access->internet = true;
        }
      }
    }
  }
  return InTableOrder(std::move(table));
}

// ---- process-wide data

struct ProviderData {
  ProviderTable providerTable;
  CountryList countryList;
  std::vector<ProviderRecord> countryProviders;
  std::optional<KorString> source;  // none: the shipped file
};

ProviderData& Data() {
  static ProviderData data;
  return data;
}

void LoadTable(ProviderData& data) {
  const KorString path = data.source ? *data.source : ShippedProviderFile();
  auto records = LoadProviderFile(path);
  if (!records) return;
  for (auto& record : *records)
    data.providerTable.insert(data.providerTable.end(), std::move(record));
}

}  // namespace

ProviderRecord::ProviderRecord(KorString countryName, KorString providerName, KorString dialup,
                               KorString userName, KorString userPassword, KorString accessPoint,
                               bool isCdma, KorString isoCode)
    : country(std::move(countryName)),
      provider(std::move(providerName)),
      dialupNumber(std::move(dialup)),
      user(std::move(userName)),
      password(std::move(userPassword)),
      apn(std::move(accessPoint)),
      cdma(isCdma),
      code(std::move(isoCode)) {}

int CompareProviders(const ProviderRecord& a, const ProviderRecord& b) {
  if (int c = a.country.CompareNoCase(b.country.view())) return c;
  if (int c = a.provider.CompareNoCase(b.provider.view())) return c;
  if (int c = a.apn.CompareNoCase(b.apn.view())) return c;
  if (int c = a.fixedCode.CompareNoCase(b.fixedCode.view())) return c;
  if (int c = a.password.CompareNoCase(b.password.view())) return c;
  return a.user.CompareNoCase(b.user.view());
}

const ProviderTable& GetProviderTable() {
  ProviderData& data = Data();
  if (data.providerTable.empty()) LoadTable(data);
  return data.providerTable;
}

const CountryList& GetCountries() {
  ProviderData& data = Data();
  if (data.countryList.empty()) {
    for (const auto& record : GetProviderTable())
      data.countryList.insert(record.country);
  }
  return data.countryList;
}

const std::vector<ProviderRecord>& GetProvidersOfCountry(const KorString& country) {
  ProviderData& data = Data();
  data.countryProviders.clear();
  for (const auto& record : GetProviderTable()) {
    if (record.country == country) data.countryProviders.push_back(record);
  }
  return data.countryProviders;
}

const std::vector<ProviderRecord>& GetProvidersOfCountryIndex(std::int32_t index) {
  static const std::vector<ProviderRecord> none;
  const CountryList& countries = GetCountries();
  if (index < 0 || static_cast<std::size_t>(index) >= countries.size()) return none;
  return GetProvidersOfCountry(*std::next(countries.begin(), index));
}

KorString NotSelectedText() {
  return Translate("Not selected");
}

KorString ShippedProviderFile() {
  return ShippedDataFolder() + u"/ProviderInfo.xml";
}

Result<std::vector<ProviderRecord>> ParseProviderText(std::string_view bytes) {
  auto utf8 = DecodeXml(bytes);
  if (!utf8) return Fail(utf8.error());
  XmlReader reader;
  if (!reader.OpenUtf8Text(*utf8)) return Fail(reader.Error());
  if (!reader.Read()) return Fail("no root element");
  if (reader.NameUtf8() == "serviceproviders") return ReadServiceProviders(reader);
  return ReadProviderInfo(reader);
}

Result<std::vector<ProviderRecord>> LoadProviderFile(const KorString& path) {
  const auto bytes = ReadWholeFile(path, kMaxProviderFileBytes);
  if (!bytes) return Fail(path.ToUtf8() + ": cannot read");
  auto records = ParseProviderText(*bytes);
  if (!records) {
    std::string reason = records.error();
    // "line 4: x" becomes "PATH:4: x", as compilers name a place in a file.
    if (reason.starts_with("line ")) return Fail(path.ToUtf8() + ":" + reason.substr(5));
    return Fail(path.ToUtf8() + ": " + reason);
  }
  return records;
}

Status UseProviderSource(const KorString& path) {
  ProviderData& data = Data();
  data.providerTable.clear();
  data.countryList.clear();
  data.countryProviders.clear();
  data.source = path;
  auto records = LoadProviderFile(path);
  if (!records) return Fail(records.error());
  if (records->empty()) return Fail(path.ToUtf8() + ": no provider records");
  for (auto& record : *records)
    data.providerTable.insert(data.providerTable.end(), std::move(record));
  return {};
}

std::string FormatProviderInfo(const std::vector<ProviderRecord>& records) {
  // The ampersands escaped twice over: the reader decodes "&amp;" a second time.
  const auto text = [](const KorString& value) {
    KorString doubled = value;
    doubled.Replace(u"&", u"&amp;");
    return XmlEscape(doubled.ToUtf8());
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Providers>\n";
  for (const auto& record : records) {
    out += "  <ProviderInfo>\n";
    const std::pair<const char*, const KorString*> fields[] = {
        {"Country", &record.country},           {"Provider", &record.provider},
        {"DialupNumber", &record.dialupNumber}, {"User", &record.user},
        {"Password", &record.password},         {"APN", &record.apn}};
    for (const auto& [name, value] : fields) {
      out += std::string("    <") + name + ">" + text(*value) + "</" + name + ">\n";
    }
    out += record.cdma ? "    <CDMA>yes</CDMA>\n" : "    <CDMA>no</CDMA>\n";
    out += "  </ProviderInfo>\n";
  }
  out += "</Providers>\n";
  return out;
}

Status WriteProviderInfo(const std::vector<ProviderRecord>& records, const KorString& path) {
  // The file carries the providers' credentials: readable by its owner only.
  if (!WriteWholeFileWithMode(path, FormatProviderInfo(records), 0600)) {
    KOR_LOG(logsite::ProviderList::kWriteFailed, "%s", path.ToUtf8().c_str());
    return Fail(path.ToUtf8() + ": cannot write");
  }
  return {};
}

}  // namespace kor
