/*
 * Reads the debug settings from an INI file once per process, filling each field through
 * FieldReader, and reads and writes the imaging section of the image-settings file. Two yes/no
 * questions go first to a function the host may set and then to a desktop function pointer; the
 * camera-driver answer decides whether the image settings are touched at all. Both image calls end
 * by publishing the coordinates, time-stamp and direction flags to shared values.
 */
#include "vfutils/settings/SettingsFuncs.h"

#include <boost/regex.hpp>

#include <atomic>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "korutils/System.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/settings/LogSites.h"
#include "vfutils/settings/SharedValues.h"

namespace kor {
namespace {

// The device type whose image settings carry the bar-code switch and a different image-size
// default.
constexpr int kBarCodeDeviceType = 7;

constexpr std::u16string_view kImagingSection = u"PLV7_IMAGING";

bool CaseFoldEquals(const KorString& text, std::u16string_view word) {
  return text.CompareNoCase(word) == 0;
}

// Applied by ForEachDebugField to every field; an overload per field type, each leaving the field
// as it was when the key is absent.
struct FieldReader {
  const IniDocument& document;

  // After trimming, only 0/1 and, in any case, true/yes/false/no count; missing, empty or other
  // text keeps the default.
  void operator()(std::u16string_view section, std::u16string_view key, bool& field) const {
    const KorString* text = IniFind(document, section, key);
    if (!text || text->empty()) return;
    const KorString value = text->Trimmed();
    if (value == u"0") {
      field = false;
    } else if (value == u"1") {
      field = true;
    } else if (CaseFoldEquals(value, u"false") || CaseFoldEquals(value, u"no")) {
      field = false;
    } else if (CaseFoldEquals(value, u"true") || CaseFoldEquals(value, u"yes")) {
      field = true;
    }
  }

  template <class Number>
  void operator()(std::u16string_view section, std::u16string_view key,
                  Number& field) const requires std::is_arithmetic_v<Number> {
    // Unparsable text leaves the default.
    if (const KorString* text = IniFind(document, section, key)) {
      (void)TextToNumber(text->view(), field);
    }
  }

  // A present key is copied as it stands, empty text included.
  void operator()(std::u16string_view section, std::u16string_view key, KorString& field) const {
    if (const KorString* text = IniFind(document, section, key)) field = *text;
  }

  void operator()(std::u16string_view section, std::u16string_view key,
                  OptionalDouble& field) const {
    ReadOptional(section, key, field);
  }

  void operator()(std::u16string_view section, std::u16string_view key, OptionalInt& field) const {
    ReadOptional(section, key, field);
  }

  // The key is unused: keys 0, 1, 2 and so on are read until the first missing or empty one, so
  // with 0, 1 and 3 present only two commands are appended.
  void operator()(std::u16string_view section, std::u16string_view,
                  std::vector<KorString>& commands) const {
    for (std::uint32_t n = 0;; ++n) {
      const KorString* text = IniFind(document, section, NumberToText(n).view());
      if (!text || text->empty()) break;
      commands.push_back(*text);
    }
  }

  template <class Optional>
  void ReadOptional(std::u16string_view section, std::u16string_view key, Optional& field) const {
    const KorString* text = IniFind(document, section, key);
    decltype(field.value) value{};
    if (text && TextToNumber(text->view(), value)) field = {true, value};
  }
};

bool IsClientAddress(const KorString& text) {
  // regex_match must cover the whole text, so a surrounding space fails the check.
  static const boost::regex pattern(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
  const std::string narrow = text.ToUtf8();
  return boost::regex_match(narrow, pattern);
}

// A script named in the file lives in the shipped data folder.
void MakeScriptPath(KorString& field) {
  if (!field.empty()) field = ShippedDataFolder() + u"/" + field;
}

// Empty until SetCameraDriverQuery stores one; an empty query defers to the desktop pointer.
std::function<bool()>& CameraDriverQuery() {
  static std::function<bool()> query;
  return query;
}

std::function<bool()>& JapaneseContextQuery() {
  static std::function<bool()> query;
  return query;
}

// Set by SetDesktopAnswers; null makes the answer false.
std::atomic<bool (*)()> gDesktopCameraDriver{nullptr};
std::atomic<bool (*)()> gDesktopJapaneseContext{nullptr};

KorString ImageSettingsPath() {
  // An empty path when there is no hidden field folder.
  return HiddenFieldFolder().empty() ? KorString() : ImageSettingsFile();
}

KorString Flag(bool on) {
  return KorString(on ? u"1" : u"0");
}

}  // namespace

DebugSettings ReadDebugSettings(const KorString& path, Status* unread) {
  DebugSettings settings;
  // Found separately from the read, so a file that is there but does not read still shows as
  // present.
  settings.filePresent = FileExists(path);
  IniDocument document;
  if (Status read = ReadIniFile(path, document); !read) {
    // Only a file that is there and does not read is reported, and only to a caller that passed a
    // place for it.
    if (unread && read.reason() != ReadError::kAbsent) *unread = std::move(read);
    return settings;
  }
  ForEachDebugField(settings, FieldReader{document});
  if (!settings.kxPlusClientIp.empty() && !IsClientAddress(settings.kxPlusClientIp)) {
    KOR_LOG(logsite::SettingsFuncs::kClientIp, "Invalid client IP format");
    settings.kxPlusClientIp.Clear();
  }
  MakeScriptPath(settings.mcInitScriptPath);
  MakeScriptPath(settings.auxMcInitScriptPath);
  return settings;
}

namespace {

// The process-wide record and why its file did not read, loaded together at the first call.
struct LoadedDebugSettings {
  // Declared before settings so it is constructed first: the settings initializer writes into it,
  // and a later construction would wipe what was written.
  Status unread;
  DebugSettings settings;
  LoadedDebugSettings() : settings(ReadDebugSettings(DebugModeFile(), &unread)) {}
};

const LoadedDebugSettings& DebugSettingsOnce() {
  // Built once even when several threads ask first; every later call gets the same record.
  static const LoadedDebugSettings loaded;
  return loaded;
}

}  // namespace

const DebugSettings& GetDebugSettings() {
  return DebugSettingsOnce().settings;
}

const Status& DebugSettingsReadFailure() {
  return DebugSettingsOnce().unread;
}

bool CameraDriverAnswer() {
  // The host's query wins; without it the desktop pointer, and without either the answer is false.
  if (const auto& query = CameraDriverQuery()) return query();
  const auto desktop = gDesktopCameraDriver.load();
  return desktop && desktop();
}

bool JapaneseContextAnswer() {
  if (const auto& query = JapaneseContextQuery()) return query();
  const auto desktop = gDesktopJapaneseContext.load();
  return desktop && desktop();
}

void SetCameraDriverQuery(std::function<bool()> query) {
  CameraDriverQuery() = std::move(query);
}

void SetJapaneseContextQuery(std::function<bool()> query) {
  JapaneseContextQuery() = std::move(query);
}

void detail::SetDesktopAnswers(bool (*cameraDriver)(), bool (*japaneseContext)()) {
  gDesktopCameraDriver.store(cameraDriver);
  gDesktopJapaneseContext.store(japaneseContext);
}

void ReadImageSettings(bool& coordinates, bool& direction, bool& timeStamp, bool& compass,
                       bool& unused, bool& barCode, std::uint32_t& imageSize) {
  // Every output is cleared first, so with no camera driver the caller gets all off and size 0.
  coordinates = direction = timeStamp = compass = unused = barCode = false;
  imageSize = 0;
  if (!CameraDriverAnswer()) return;

  IniDocument document;
  int encoding = kIniUtf8;
  // A file that cannot be read leaves the document empty: every flag off.
  (void)ReadIniFile(ImageSettingsPath(), document, encoding);
  const auto on = [&document](std::u16string_view key) {
    // Only an integer exactly 1 turns a flag on.
    return IniGetInteger(document, kImagingSection, key, 0) == 1;
  };
  // "UseGeoTag" is written for older readers; the two keys after it decide.
  coordinates = on(u"UseGeoTagCoordinates");
  direction = on(u"UseGeoTagDirection");
  timeStamp = on(u"UseGeoTagTimestamp");
  compass = on(u"SaveCompass");
  const bool barCodeDevice = DeviceType() == kBarCodeDeviceType;
  // Bar-code devices default to size 0, others to 5, unless CurrImageSize parses.
  imageSize = barCodeDevice ? 0 : 5;
  if (const KorString* text = IniFind(document, kImagingSection, u"CurrImageSize")) {
    (void)TextToNumber(text->view(), imageSize);  // else the default
  }
  barCode = barCodeDevice && on(u"ScanBarCode");

  // Reached only when the driver answered, after the values are final.
  SetShared361(coordinates);
  SetShared362(timeStamp);
  SetShared359(direction);
}

void WriteImageSettings(bool coordinates, bool direction, bool timeStamp, bool compass,
                        bool /*unused*/, bool barCode, std::uint32_t imageSize) {
  if (!CameraDriverAnswer()) return;
  IniDocument document;
  const auto set = [&document](std::u16string_view key, const KorString& value) {
    IniSetText(document, kImagingSection, key, value);
  };
  set(u"UseGeoTag", Flag(coordinates && direction));
  set(u"UseGeoTagCoordinates", Flag(coordinates));
  set(u"UseGeoTagDirection", Flag(direction));
  set(u"UseGeoTagTimestamp", Flag(timeStamp));
  set(u"SaveCompass", Flag(compass));
  set(u"CurrImageSize", NumberToText(imageSize));
  // Other devices get no ScanBarCode key.
  if (DeviceType() == kBarCodeDeviceType) set(u"ScanBarCode", Flag(barCode));
  const KorString path = ImageSettingsPath();
  if (!WriteIniFile(path, document, kIniUtf8)) {
    KOR_LOG(logsite::SettingsFuncs::kImageSettingsWriteFailed, "%s", path.ToUtf8().c_str());
  }

  // Published even when the write failed, so shared values follow the arguments, not the file.
  SetShared361(coordinates);
  SetShared362(timeStamp);
  SetShared359(direction);
}

}  // namespace kor
