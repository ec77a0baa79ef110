#include "vfutils/auxdata/ProviderList.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "korutils/Xml.h"
#include "vfutils/auxdata/LogSites.h"
#include "vfutils/folders/AppFolders.h"

namespace kor {
namespace {

constexpr std::size_t kMaxFieldBytes = 255;

// Texts every record of a kind carries: shared, not allocated per record.
const KorString& FixedCode() {
  static const KorString text(kProviderFixedCode);
  return text;
}
const KorString& GsmDialupNumber() {
  static const KorString text(u"*99#");
  return text;
}
const KorString& CdmaDialupNumber() {
  static const KorString text(u"#777");
  return text;
}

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

// The document as UTF-8 (no BOM): a view of `bytes` where they are UTF-8 already, else of
// `converted`. pugixml knows no windows-1252, which old provider files use, so every encoding is
// decoded here with ICU and the parser told the result is UTF-8.
Result<std::string_view> DecodeXml(std::string_view bytes, std::string& converted) {
  const auto convert = [&converted](std::string_view text,
                                    const std::string& encoding) -> Result<std::string_view> {
    auto utf8 = Convert(text, encoding);
    if (!utf8) return Fail(utf8.error());
    converted = std::move(*utf8);
    return std::string_view(converted);
  };
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t signature = 0;
  const char* unicode = ucnv_detectUnicodeSignature(
      bytes.data(), static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 4)), &signature,
      &status);
  if (U_SUCCESS(status) && unicode != nullptr) {
    const std::string_view rest = bytes.substr(static_cast<std::size_t>(signature));
    if (std::string_view(unicode) == "UTF-8") return rest;
    return convert(rest, unicode);
  }
  // Without a BOM, "<?" in UTF-16 shows its zero bytes.
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return convert(bytes, "UTF-16LE");
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return convert(bytes, "UTF-16BE");
  const std::string declared = DeclaredXmlEncoding(bytes);
  if (declared.empty()) {
    if (IsUtf8(bytes)) return bytes;
    return convert(bytes, "windows-1252");
  }
  if (ucnv_compareNames(declared.c_str(), "UTF-8") == 0) return bytes;
  return convert(bytes, declared);
}

// ---- cleaning

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// CR and LF deleted, other controls replaced, blanks trimmed at both ends, then at most 255
// bytes, never splitting a character. With `secondAmpersandPass`, a remaining "&amp;" first becomes
// "&".
KorString CleanSlowly(std::string text, bool secondAmpersandPass) {
  // Ill-formed UTF-8 becomes U+FFFD first, as the field will hold it, so that the cut below
  // counts the bytes the field reads back as (one stray byte becomes three).
  text = Utf16ToUtf8(Utf8ToUtf16(text));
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

// The cleaned field. Nearly every text of a real file needs no cleaning at all (no control
// character, no blank at either end, short, no "&amp;" left): it is converted as it stands.
// Bytes that may need cleaning: controls (CR and LF among them), 0xEF (which leads U+FFFE and
// U+FFFF) and, for the second "&amp;" pass, '&'.
constexpr std::array<std::uint8_t, 256> kCleaningBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c < 0x20; ++c)
    table[c] = 3;
  table[0xEF] = 3;
  table['&'] = 2;
  return table;
}();

KorString Clean(std::string_view text, bool secondAmpersandPass) {
  const std::uint8_t stop = secondAmpersandPass ? 3 : 1;
  bool plain = text.size() <= kMaxFieldBytes &&
               (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())));
  unsigned char seen = 0;  // every byte or-ed together: below 0x80 for ASCII alone
  for (std::size_t i = 0; plain && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    plain = (kCleaningBytes[c] & stop) == 0;
    seen |= c;
  }
  if (plain) {
    // Only ill-formed UTF-8 grows in conversion (a stray byte to three): a text that short or
    // of ASCII alone, and any field that converts within the limit, is held as it stands.
    KorString field(text);
    if (text.size() <= kMaxFieldBytes / 3 || seen < 0x80 || field.ToUtf8().size() <= kMaxFieldBytes)
      return field;
  }
  return CleanSlowly(std::string(text), secondAmpersandPass);
}

// ---- table order

// Bytes appended without a size change (and its bookkeeping) per character.
class ByteBuffer {
 public:
  std::size_t Size() const noexcept { return size_; }
  std::string_view View() const noexcept { return {bytes_.get(), size_}; }
  std::string_view View(std::size_t offset, std::size_t length) const noexcept {
    return {bytes_.get() + offset, length};
  }
  void Reserve(std::size_t n) {
    if (n > capacity_) Grow(n);
  }
  // Room for `n` more bytes at the end, counted as used until Truncate.
  char* Extend(std::size_t n) {
    if (size_ + n > capacity_) Grow(std::max(capacity_ * 2, size_ + n));
    char* at = bytes_.get() + size_;
    size_ += n;
    return at;
  }
  void Truncate(std::size_t size) noexcept { size_ = size; }
  void Append(std::string_view text) {
    if (!text.empty()) std::memcpy(Extend(text.size()), text.data(), text.size());
  }
  void Append(char c) { *Extend(1) = c; }

 private:
  // Left uninitialised: every byte is written before it is read.
  void Grow(std::size_t capacity) {
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

constexpr std::array<char, 128> kAsciiFolded = [] {
  std::array<char, 128> table{};
  for (std::size_t c = 0; c < 128; ++c)
    table[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return table;
}();

// Appends `text` case-folded as CompareNoCase folds it, in UTF-8, whose byte order is the code
// point order CompareNoCase compares in.
void AppendFolded(std::u16string_view text, ByteBuffer& out) {
  const std::size_t start = out.Size();
  // A UTF-16 unit takes at most 3 UTF-8 bytes, a pair of them 4; 4 a unit leaves room for a
  // folding that leaves the plane.
  char* const begin = out.Extend(text.size() * 4);
  char* to = begin;
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // Most texts are ASCII throughout: A-Z lowered by a table, without a branch per unit.
  for (; i < length && text[static_cast<std::size_t>(i)] < 0x80; ++i)
    *to++ = kAsciiFolded[text[static_cast<std::size_t>(i)]];
  while (i < length) {
    const char16_t unit = text[static_cast<std::size_t>(i)];
    if (unit < 0x80) {
      *to++ =
          static_cast<char>(static_cast<unsigned>(unit - u'A') < 26u ? unit + (u'a' - u'A') : unit);
      ++i;
      continue;
    }
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(to, n, c);
    to += n;
  }
  out.Truncate(start + static_cast<std::size_t>(to - begin));
}

// Collects records in file order and hands them back in table order without duplicates.
//
// A record's place is fixed by its country's rank among the folded country names and by one key:
// its provider, apn, password and user case-folded once and joined by NULs (which no cleaned
// field holds, so a shorter field still sorts first). Ranks and keys compare exactly as
// CompareProviders compares the records; fixedCode is the same in every record read and left
// out. A country or provider is folded once for all the records that share it.
class TableBuilder {
 public:
  // `expectedRecords` sizes the buffers, which otherwise grow, moving what they hold, and leave
  // the allocator to gather the pieces.
  explicit TableBuilder(std::size_t expectedRecords) {
    records_.reserve(expectedRecords);
    entries_.reserve(expectedRecords);
    keys_.Reserve(expectedRecords * 64);
  }

  // Records are appended here in file order; only those given a place by Place are kept.
  std::vector<ProviderRecord>& Records() noexcept { return records_; }

  // Places the records [first, last), whose country and provider folded are these.
  void Place(std::size_t first, std::size_t last, std::string_view countryKey,
             std::string_view providerKey) {
    if (countries_.empty() || Country(countries_.size() - 1) != countryKey) {
      countries_.push_back({keys_.Size(), countryKey.size()});
      keys_.Append(countryKey);
    }
    const auto country = static_cast<std::uint32_t>(countries_.size() - 1);
    for (std::size_t i = first; i < last; ++i) {
      const ProviderRecord& record = records_[i];
      const std::size_t offset = keys_.Size();
      keys_.Append(providerKey);
      keys_.Append('\0');
      AppendFolded(record.apn, keys_);
      keys_.Append('\0');
      AppendFolded(record.password, keys_);
      keys_.Append('\0');
      AppendFolded(record.user, keys_);
      entries_.push_back({0, country, i, {offset, keys_.Size() - offset}});
    }
  }

  // Places the last record appended, folding its own country and provider.
  void PlaceLast() {
    const ProviderRecord& record = records_.back();
    names_.Truncate(0);
    AppendFolded(record.country, names_);
    const std::size_t countryLength = names_.Size();
    AppendFolded(record.provider, names_);
    const std::string_view names = names_.View();
    Place(records_.size() - 1, records_.size(), names.substr(0, countryLength),
          names.substr(countryLength));
  }

  std::vector<ProviderRecord> Finish() {
    // Countries ranked by their folded names; equal names share a rank.
    std::vector<std::uint32_t> byName(countries_.size());
    for (std::uint32_t i = 0; i < byName.size(); ++i)
      byName[i] = i;
    std::sort(byName.begin(), byName.end(),
              [this](std::uint32_t a, std::uint32_t b) { return Country(a) < Country(b); });
    std::vector<std::uint32_t> rank(countries_.size());
    for (std::size_t i = 0; i < byName.size(); ++i) {
      const bool same = i > 0 && Country(byName[i]) == Country(byName[i - 1]);
      rank[byName[i]] = same ? rank[byName[i - 1]] : static_cast<std::uint32_t>(i);
    }
    // The rank and the key's first bytes in one number settle most comparisons.
    for (Entry& e : entries_) {
      std::uint64_t head = 0;
      const std::string_view key = Key(e);
      for (std::size_t i = 0; i < 4; ++i)
        head = head << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0);
      e.order = std::uint64_t{rank[e.country]} << 32 | head;
    }
    // The file order breaks ties, so the first of equal records comes first and is kept.
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
      if (a.order != b.order) return a.order < b.order;
      const int c = Key(a).compare(Key(b));
      return c != 0 ? c < 0 : a.record < b.record;
    });
    std::vector<ProviderRecord> out;
    out.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (i > 0 && e.order == entries_[i - 1].order && Key(e) == Key(entries_[i - 1])) continue;
      out.push_back(std::move(records_[e.record]));
    }
    return out;
  }

 private:
  struct Span {
    std::size_t offset, size;  // in keys_
  };
  struct Entry {
    std::uint64_t order;  // the country's rank, then the key's first bytes
    std::uint32_t country;
    std::size_t record;  // index into records_
    Span key;
  };
  std::string_view Country(std::size_t i) const {
    return keys_.View(countries_[i].offset, countries_[i].size);
  }
  std::string_view Key(const Entry& e) const { return keys_.View(e.key.offset, e.key.size); }

  std::vector<ProviderRecord> records_;
  std::vector<Span> countries_;
  std::vector<Entry> entries_;
  ByteBuffer keys_;
  ByteBuffer names_;
};

// ---- ProviderInfo.xml

void ReadProviderInfoElement(XmlNode info, ProviderRecord& record, std::string& scratch) {
  for (XmlNode child = info.FirstChildElement(); child; child = child.NextSiblingElement()) {
    const std::string_view name = child.Name();
    KorString* field = name == "Country"        ? &record.country
                       : name == "Provider"     ? &record.provider
                       : name == "DialupNumber" ? &record.dialupNumber
                       : name == "User"         ? &record.user
                       : name == "Password"     ? &record.password
                       : name == "APN"          ? &record.apn
                                                : nullptr;
    if (field != nullptr) {
      *field = Clean(child.Text(scratch), true);
    } else if (name == "CDMA") {
      record.cdma = Clean(child.Text(scratch), true).CompareNoCase(u"yes") == 0;
    }
  }
}

// Every ProviderInfo element, the root included, that is not inside another one; the walk keeps
// its own stack, so nesting depth costs memory, never the call stack.
std::vector<ProviderRecord> ReadProviderInfo(XmlNode root, std::size_t expectedRecords) {
  TableBuilder table(expectedRecords);
  std::string scratch;
  std::vector<XmlNode> open;  // the ancestors of `node` below the root
  XmlNode node = root;
  while (node) {
    if (node.Name() == "ProviderInfo") {
      ProviderRecord& record = table.Records().emplace_back();
      ReadProviderInfoElement(node, record, scratch);
      if (!record.provider.empty()) table.PlaceLast();
    } else if (XmlNode child = node.FirstChildElement()) {
      open.push_back(node);
      node = child;
      continue;
    }
    // On to the next sibling, or the next sibling of the nearest ancestor that has one; the
    // root's siblings are none of the document's.
    if (open.empty()) break;
    node = node.NextSiblingElement();
    while (!node && !open.empty()) {
      node = open.back().NextSiblingElement();
      open.pop_back();
    }
  }
  return table.Finish();
}

// ---- serviceproviders.xml

bool IsInternetUsage(std::string_view type) {
  return type == "internet" || type == "mms-internet-hipri" || type == "mms-internet-hipri-fota";
}

// The name of a country or provider: the name element without xml:lang, else the first.
class NameChoice {
 public:
  void Offer(XmlNode element, std::string& scratch) {
    if (settled_) return;
    const bool plain = !element.Attribute("xml:lang").has_value();
    if (plain || name_.empty()) name_ = Clean(element.Text(scratch), false);
    settled_ = plain;
  }
  const KorString& Name() const noexcept { return name_; }

 private:
  KorString name_;
  bool settled_ = false;
};

// An access point (a gsm apn) or a cdma part: its user and password, and for an apn whether its
// usage lets it carry internet traffic (no usage at all does).
struct Access {
  KorString user, password;
  bool internet = true;
};

Access ReadAccess(XmlNode element, bool isApn) {
  Access access;
  bool anyUsage = false, internetUsage = false;
  // The texts are cleaned only once the usage is known to keep the access point.
  std::string userScratch, passwordScratch;
  std::string_view user, password;
  static constexpr std::string_view kNames[] = {"username", "password", "usage"};
  element.ForEachChildElement(kNames, [&](std::size_t name, XmlNode child) {
    // Of several, the last counts.
    if (name == 0) {
      user = child.Text(userScratch);
    } else if (name == 1) {
      password = child.Text(passwordScratch);
    } else if (isApn) {
      anyUsage = true;
      if (IsInternetUsage(child.Attribute("type").value_or(""))) internetUsage = true;
    }
  });
  access.internet = !anyUsage || internetUsage;
  if (!access.internet) return access;
  access.user = Clean(user, false);
  // Many access points use one text for both: it is converted once and shared.
  access.password = password == user ? access.user : Clean(password, false);
  return access;
}

// Appends the records of one provider element in file order, its name and its parts read in one
// walk over its children; none when it has no name. Returns the name. The records' country is
// left for the caller to fill in.
KorString ReadProvider(XmlNode provider, const KorString& code,
                       std::vector<ProviderRecord>& records, std::string& scratch) {
  const std::size_t first = records.size();
  NameChoice name;
  static constexpr std::string_view kParts[] = {"name", "gsm", "cdma"};
  static constexpr std::string_view kApn[] = {"apn"};
  provider.ForEachChildElement(kParts, [&](std::size_t part, XmlNode child) {
    if (part == 0) {
      name.Offer(child, scratch);
    } else if (part == 1) {
      child.ForEachChildElement(kApn, [&](std::size_t, XmlNode apn) {
        Access access = ReadAccess(apn, true);
        if (!access.internet) return;
        records.emplace_back(KorString(), KorString(), GsmDialupNumber(), std::move(access.user),
                             std::move(access.password),
                             Clean(apn.Attribute("value").value_or(""), false), false, code);
      });
    } else {
      Access access = ReadAccess(child, false);
      records.emplace_back(KorString(), KorString(), CdmaDialupNumber(), std::move(access.user),
                           std::move(access.password), KorString(), true, code);
    }
  });
  if (name.Name().empty()) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(first), records.end());
    return {};
  }
  for (std::size_t i = first; i < records.size(); ++i)
    records[i].provider = name.Name();
  return name.Name();
}

// The country's ISO code in upper case; nearly always two ASCII letters.
KorString CountryCode(XmlNode country) {
  const std::string_view code = country.Attribute("code").value_or("");
  if (std::all_of(code.begin(), code.end(), [](char c) { return c > 0 && c < 0x7F; })) {
    std::string upper(code);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return KorString(std::string_view(upper));
  }
  return KorString(code).Upper();
}

std::vector<ProviderRecord> ReadServiceProviders(XmlNode root, std::size_t expectedRecords) {
  TableBuilder table(expectedRecords);
  std::vector<ProviderRecord>& records = table.Records();
  std::string scratch;
  ByteBuffer countryKey, providerKeys;
  // A country's providers, held until its name (which may come after them) is known.
  struct Provider {
    std::size_t first, last;         // records
    std::size_t keyOffset, keySize;  // in providerKeys
  };
  std::vector<Provider> providers;
  static constexpr std::string_view kCountry[] = {"country"};
  static constexpr std::string_view kParts[] = {"name", "provider"};
  root.ForEachChildElement(kCountry, [&](std::size_t, XmlNode country) {
    const KorString code = CountryCode(country);
    const std::size_t countryFirst = records.size();
    NameChoice name;
    providers.clear();
    providerKeys.Truncate(0);
    country.ForEachChildElement(kParts, [&](std::size_t part, XmlNode child) {
      if (part == 0) return name.Offer(child, scratch);
      const std::size_t first = records.size();
      const KorString providerName = ReadProvider(child, code, records, scratch);
      if (records.size() == first) return;
      const std::size_t offset = providerKeys.Size();
      AppendFolded(providerName, providerKeys);
      providers.push_back({first, records.size(), offset, providerKeys.Size() - offset});
    });
    for (std::size_t i = countryFirst; i < records.size(); ++i)
      records[i].country = name.Name();
    countryKey.Truncate(0);
    AppendFolded(name.Name(), countryKey);
    for (const Provider& p : providers)
      table.Place(p.first, p.last, countryKey.View(), providerKeys.View(p.keyOffset, p.keySize));
  });
  return table.Finish();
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

ProviderRecord::ProviderRecord() : fixedCode(FixedCode()) {}

ProviderRecord::ProviderRecord(KorString countryName, KorString providerName, KorString dialup,
                               KorString userName, KorString userPassword, KorString accessPoint,
                               bool isCdma, KorString isoCode)
    : country(std::move(countryName)),
      provider(std::move(providerName)),
      dialupNumber(std::move(dialup)),
      user(std::move(userName)),
      password(std::move(userPassword)),
      fixedCode(FixedCode()),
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
  std::string converted;
  auto utf8 = DecodeXml(bytes, converted);
  if (!utf8) return Fail(utf8.error());
  XmlDocument document;
  if (!document.OpenUtf8Text(*utf8)) return Fail(document.Error());
  const XmlNode root = document.Root();
  // Records take a few hundred bytes of a real file each (the system database some 280); the
  // guess only sizes buffers.
  const std::size_t expectedRecords = std::min<std::size_t>(utf8->size() / 256, 1 << 16);
  if (root.Name() == "serviceproviders") return ReadServiceProviders(root, expectedRecords);
  return ReadProviderInfo(root, expectedRecords);
}

Result<std::vector<ProviderRecord>> LoadProviderFile(const KorString& path) {
  const auto bytes = ReadWholeFile(path, kMaxTextFileBytes);
  if (!bytes) return Fail(bytes.reason(), NativePath(path) + ": " + bytes.error());
  auto records = ParseProviderText(*bytes);
  if (!records) {
    std::string reason = records.error();
    // "line 4: x" becomes "PATH:4: x", as compilers name a place in a file.
    if (reason.starts_with("line ")) return Fail(NativePath(path) + ":" + reason.substr(5));
    return Fail(NativePath(path) + ": " + reason);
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
  if (records->empty()) return Fail(NativePath(path) + ": no provider records");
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
    return Fail(NativePath(path) + ": cannot write");
  }
  return {};
}

}  // namespace kor
