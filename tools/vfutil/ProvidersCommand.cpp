// vfutil providers: the dial-up provider list, read from the shipped ProviderInfo.xml, another
// file or the system's provider database; countries and records listed, the list converted.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "vfutils/auxdata/ProviderList.h"

namespace vfutil {
namespace {

struct Source {
  std::string file;
  bool system = false;
};

// Points the table at the chosen source; the path for messages.
std::string UseSource(const Source& source) {
  const std::string path = source.system          ? std::string(kor::kSystemProviderFile)
                           : !source.file.empty() ? source.file
                                                  : kor::ShippedProviderFile().ToUtf8();
  const kor::Status used = kor::UseProviderSource(kor::KorString(path));
  if (!used) throw Failure(used.error());
  return path;
}

// TAB and backslash escaped, so that a line splits back into its nine fields.
std::string Field(const kor::KorString& text) {
  std::string out;
  for (char c : text.ToUtf8()) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

void PrintRecord(const kor::ProviderRecord& r) {
  const std::string line = Field(r.country) + '\t' + Field(r.provider) + '\t' +
                           Field(r.dialupNumber) + '\t' + Field(r.user) + '\t' + Field(r.password) +
                           '\t' + Field(r.fixedCode) + '\t' + Field(r.apn) + '\t' +
                           (r.cdma ? "yes" : "no") + '\t' + Field(r.code) + '\n';
  std::fputs(line.c_str(), stdout);
}

void Countries(const Source& source) {
  UseSource(source);
  for (const auto& country : kor::GetCountries())
    std::printf("%s\n", country.ToUtf8().c_str());
}

struct Selection {
  std::string country;
  std::string code;
  std::int32_t index = 0;
  bool byCountry = false, byCode = false, byIndex = false;
};

void List(const Source& source, const Selection& selection) {
  const std::string path = UseSource(source);
  std::vector<kor::ProviderRecord> records;
  std::string what;
  if (selection.byCountry) {
    records = kor::GetProvidersOfCountry(kor::KorString(selection.country));
    what = "country '" + selection.country + "'";
  } else if (selection.byCode) {
    const kor::KorString code(selection.code);
    for (const auto& record : kor::GetProviderTable()) {
      if (!record.code.empty() && record.code.CompareNoCase(code.view()) == 0) {
        records.push_back(record);
      }
    }
    what = "code '" + selection.code + "'";
  } else if (selection.byIndex) {
    records = kor::GetProvidersOfCountryIndex(selection.index);
    what = "country index " + std::to_string(selection.index);
  } else {
    records.assign(kor::GetProviderTable().begin(), kor::GetProviderTable().end());
  }
  if (records.empty()) throw Failure(path + ": no providers for " + what);
  for (const auto& record : records)
    PrintRecord(record);
}

void Convert(const Source& source, const std::string& out) {
  UseSource(source);
  const std::vector<kor::ProviderRecord> records(kor::GetProviderTable().begin(),
                                                 kor::GetProviderTable().end());
  const kor::Status written = kor::WriteProviderInfo(records, kor::KorString(out));
  if (!written) throw Failure(written.error());
  std::printf("%zu\n", records.size());
}

void AddProvidersCommand(CLI::App& app) {
  auto* providers = app.add_subcommand(
      "providers", "Mobile network providers per country: dial-up number, user, password, APN");
  providers->require_subcommand(1);
  auto source = std::make_shared<Source>();
  const auto sourceOptions = [source](CLI::App* sub) {
    auto* file = sub->add_option("--file", source->file,
                                 "A ProviderInfo.xml or serviceproviders.xml file (default: the "
                                 "shipped ProviderInfo.xml)");
    auto* system = sub->add_flag("--system", source->system, "The system's provider database");
    file->excludes(system);
  };

  auto* countries = providers->add_subcommand("countries", "The countries, one a line");
  sourceOptions(countries);
  countries->callback([source] { Countries(*source); });

  auto selection = std::make_shared<Selection>();
  auto* list = providers->add_subcommand(
      "list",
      "The records, one a line: country, provider, dialupNumber, user, password, fixedCode, apn, "
      "cdma (yes/no), code, TAB-separated (TAB and backslash as \\t, \\\\)");
  sourceOptions(list);
  auto* country = list->add_option("--country", selection->country, "Exactly this country");
  auto* code = list->add_option("--code", selection->code, "This ISO country code, any case");
  auto* index = list->add_option("--index", selection->index, "The country at this position");
  country->excludes(code)->excludes(index);
  code->excludes(index);
  list->callback([source, selection, country, code, index] {
    selection->byCountry = country->count() > 0;
    selection->byCode = code->count() > 0;
    selection->byIndex = index->count() > 0;
    List(*source, *selection);
  });

  auto out = std::make_shared<std::string>();
  auto* convert = providers->add_subcommand(
      "convert", "Write the list as a ProviderInfo.xml file; prints the number of records");
  convert->add_option("OUT", *out, "The file to write")->required();
  sourceOptions(convert);
  convert->callback([source, out] { Convert(*source, *out); });

  auto* notSelected =
      providers->add_subcommand("not-selected", "The text for choosing no provider");
  notSelected->callback([] { std::printf("%s\n", kor::NotSelectedText().ToUtf8().c_str()); });
}

}  // namespace
VFUTIL_COMMAND(AddProvidersCommand);

}  // namespace vfutil
