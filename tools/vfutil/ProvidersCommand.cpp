// vfutil providers: the dial-up provider list, read from the shipped ProviderInfo.xml, another
// file or the system's provider database; countries and records listed, the list converted.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "vfutils/auxdata/ProviderList.h"

namespace vfutil {
namespace {

// Implements the providers command group: countries, list, convert and not-selected. Every
// subcommand except not-selected first points the library's provider table at one source through
// UseSource, then reads the table through the library's getters. The command-line parser writes
// --file, --system and --json into one shared Source, and list's selectors into a Selection,
// before the chosen action runs. Results are printed either as text lines or as one JSON object.
struct Source {
  std::string file;
  bool system = false;
  bool json = false;
};

// Points the table at the chosen source; the path for messages.
std::string UseSource(const Source& source) {
  // --system is checked before --file, and the shipped ProviderInfo.xml is used only when neither
  // is given; the two options exclude each other anyway.
  const std::string path = source.system          ? std::string(kor::kSystemProviderFile)
                           : !source.file.empty() ? source.file
                                                  : kor::ShippedProviderFile().ToUtf8();
  // The reader's failure names the file and says what kept it from the file (a folder, a FIFO,
  // a permission, the size) or what in the file was wrong.
  Check(kor::UseProviderSource(NativeArg(path)));
  // Only List uses the returned path, to name the source in its no-match failure.
  return path;
}

// TAB and backslash escaped, so that a line splits back into its nine fields.
std::string Field(const kor::KorString& text) {
  // Escaping is done on the UTF-8 form, one byte at a time; for example a TAB inside "A\tB"
  // becomes the two characters backslash and t, and a backslash is doubled.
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
  // The nine fields are in the order the list help gives; cdma is written as the word yes or no
  // rather than escaped text.
  const std::string line = Field(r.country) + '\t' + Field(r.provider) + '\t' +
                           Field(r.dialupNumber) + '\t' + Field(r.user) + '\t' + Field(r.password) +
                           '\t' + Field(r.fixedCode) + '\t' + Field(r.apn) + '\t' +
                           (r.cdma ? "yes" : "no") + '\t' + Field(r.code) + '\n';
  std::fputs(line.c_str(), stdout);
}

// Every field as the file gives it, empty texts included: an empty field is a value there.
Json RecordJson(const kor::ProviderRecord& r) {
  // cdma stays a JSON boolean; every other field is text.
  return {{"country", JsonText(r.country)},
          {"provider", JsonText(r.provider)},
          {"dialup_number", JsonText(r.dialupNumber)},
          {"user", JsonText(r.user)},
          {"password", JsonText(r.password)},
          {"fixed_code", JsonText(r.fixedCode)},
          {"apn", JsonText(r.apn)},
          {"cdma", r.cdma},
          {"code", JsonText(r.code)}};
}

void Countries(const Source& source) {
  // The source must be set before GetCountries, which reads from whatever table UseSource loaded.
  UseSource(source);
  if (source.json) {
    Json countries = Json::array();
    for (const auto& country : kor::GetCountries())
      countries.push_back(JsonText(country));
    // Prints one object holding the whole array, not one JSON value per country.
    PrintJson({{"countries", std::move(countries)}});
    return;
  }
  for (const auto& country : kor::GetCountries())
    Print("{}", country);
}

struct Selection {
  std::string country;
  std::string code;
  std::int32_t index = 0;
  // These flags are filled by the list action from whether each option was given, so an index of 0
  // given explicitly is told apart from the default 0.
  bool byCountry = false, byCode = false, byIndex = false;
};

// The options exclude each other, so at most one selector is set; with none, the whole table is
// listed.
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
      // Matching ignores case, and records with no code never match, so an empty selector cannot
      // select them.
      if (!record.code.empty() && record.code.CompareNoCase(code.view()) == 0) {
        records.push_back(record);
      }
    }
    what = "code '" + selection.code + "'";
  } else if (selection.byIndex) {
    records = kor::GetProvidersOfCountryIndex(selection.index);
    what = "country index " + std::to_string(selection.index);
  } else {
    // The table is copied so that every branch yields the same vector type.
    records.assign(kor::GetProviderTable().begin(), kor::GetProviderTable().end());
  }
  // When nothing matches, the command fails, naming the source path and the selector.
  if (records.empty()) Failed(path + ": no providers for " + what);
  if (source.json) {
    Json providers = Json::array();
    for (const auto& record : records)
      providers.push_back(RecordJson(record));
    PrintJson({{"providers", std::move(providers)}});
    return;
  }
  for (const auto& record : records)
    PrintRecord(record);
}

void Convert(const Source& source, const std::string& out) {
  UseSource(source);
  // The table is copied into a vector because the formatter and the writer both take records that
  // way.
  const std::vector<kor::ProviderRecord> records(kor::GetProviderTable().begin(),
                                                 kor::GetProviderTable().end());
  // With "-" the formatted XML goes to standard output and the count is not printed, so the output
  // holds the document alone.
  if (IsStream(out)) {
    // Standard output holds the document: the number of records is left out.
    Check(WriteStdout(kor::FormatProviderInfo(records)));
    return;
  }
  Check(kor::WriteProviderInfo(records, NativeArg(out)));
  // The count is printed only after the file has been written successfully.
  Print("{}", records.size());
}

}  // namespace

void AddProvidersCommand(Command& tool) {
  Command providers = tool.Add(
      "providers", "Mobile network providers per country: dial-up number, user, password, APN");
  providers.NeedsSubcommand();
  // One Source is shared by all subcommands; the parser fills it for whichever one runs, and each
  // action reads it through its own shared pointer.
  auto source = std::make_shared<Source>();
  // Gives a subcommand --file and --system, each excluding the other.
  const auto sourceOptions = [source](Command& sub) {
    sub.Text("--file", source->file,
             "A ProviderInfo.xml or serviceproviders.xml file (default: the shipped "
             "ProviderInfo.xml)")
        .NotStream("the list is kept as the source by its name")
        .Excludes(sub.Flag("--system", source->system, "The system's provider database"));
  };

  Command countries = providers.Add("countries", "The countries, one a line");
  sourceOptions(countries);
  JsonFlag(countries, source->json);
  countries.Action([source] { Countries(*source); });

  auto selection = std::make_shared<Selection>();
  Command list = providers.Add(
      "list",
      "The records, one a line: country, provider, dialupNumber, user, password, fixedCode, apn, "
      "cdma (yes/no), code, TAB-separated (TAB and backslash as \\t, \\\\)");
  sourceOptions(list);
  JsonFlag(list, source->json);
  Arg country = list.Text("--country", selection->country, "Exactly this country");
  Arg code = list.Text("--code", selection->code, "This ISO country code, any case");
  const Arg index = list.Integer("--index", selection->index, "The country at this position");
  // Together with the next line, this makes the three selectors pairwise exclusive.
  country.Excludes(code).Excludes(index);
  code.Excludes(index);
  // The Args are captured by value so that Given() can be asked when the action runs, after
  // parsing.
  list.Action([source, selection, country, code, index] {
    selection->byCountry = country.Given();
    selection->byCode = code.Given();
    selection->byIndex = index.Given();
    List(*source, *selection);
  });

  auto out = std::make_shared<std::string>();
  Command convert = providers.Add(
      "convert", "Write the list as a ProviderInfo.xml file; prints the number of records");
  convert.Text("OUT", *out, "The file to write; -: standard output (and the number left out)")
      .Required();
  sourceOptions(convert);
  convert.Action([source, out] { Convert(*source, *out); });

  // Takes no source options: the text comes straight from the library.
  providers.Add("not-selected", "The text for choosing no provider").Action([] {
    Print("{}", kor::NotSelectedText());
  });
}

}  // namespace vfutil
