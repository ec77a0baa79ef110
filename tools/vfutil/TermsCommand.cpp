// vfutil terms: the edition's terminology that --program-kind, --brand and --screen chose.

#include <memory>
#include <string>
#include <utility>

#include "Command.h"
#include "vfutils/localisation/Terminology.h"

namespace vfutil {
namespace {

// Prints the terminology installed for the current edition: one translated text, every short and
// main term, or the result of each name accessor. Each subcommand goes through Installed, which
// ends the command with a failure when no terminology is current. The options struct is shared by
// the subcommands' actions.
struct TermsOptions {
  std::string text;
  // Passed to CodeName and LineworkName; 1 selects the singular key printed beside their results.
  std::int32_t count = 1;
};

const kor::Terminology& Installed() {
  const kor::Terminology* terms = kor::CurrentTerminology();
  // The tool always sets the identity, which builds the provider.
  if (!terms) Failed("no terminology is installed");
  return *terms;
}

}  // namespace

void AddTermsCommand(Command& tool) {
  Command terms = tool.Add("terms", "The edition's terminology");
  terms.NeedsSubcommand();
  auto o = std::make_shared<TermsOptions>();

  Command lookup = terms.Add("lookup", "Print the edition's text for TEXT");
  lookup.Text("TEXT", o->text, "An English text, whole (\"Stake Reports\")").Required();
  lookup.Action([o] {
    kor::KorString out;
    // TEXT must match the whole English text; a text the edition has no term for is a failure, not
    // an empty line.
    if (!Installed().Lookup(o->text.c_str(), out)) {
      Failed("the edition has no term for '" + o->text + "'");
    }
    Print("{}", out);
  });

  terms.Add("list", "Print short|main KEY REPLACEMENT per term, short forms first").Action([] {
    const kor::Terminology& installed = Installed();
    // Short terms print before main ones, and each line gives the table's name, the key and the
    // term's narrow form.
    for (const auto& [map, name] :
         {std::pair{&installed.ShortTerms(), "short"}, std::pair{&installed.MainTerms(), "main"}}) {
      for (const auto& [key, term] : *map)
        Print("{}\t{}\t{}", name, key, term.narrow);
    }
  });

  Command names = terms.Add("names", "Print KEY RESULT for each name accessor");
  names.Integer("--count", o->count, "The count of the Code and Linework names").ShowDefault();
  names.Action([o] {
    // The language is loaded before any of the accessors below is called.
    LoadCurrentLanguage();
    const auto print = [](const char* key, const kor::KorString& result) {
      Print("{}\t{}", key, result);
    };
    print("Store Design Pt / Layer", kor::StoreDesignPointLayerName());
    print("Auto Topo", kor::AutoTopoName());
    print("By Code", kor::ByCodeName());
    print("By Code String", kor::ByCodeStringName());
    print("Calculate", kor::CalculateName());
    print("Grade Stake", kor::GradeStakeName());
    print("Style", kor::StyleName());
    print("N/A", kor::NotApplicableName());
    print("Select Point", kor::SelectPointName());
    print("Select Surface", kor::SelectSurfaceName());
    print("Stake", kor::StakeName());
    print("Stake Curve", kor::StakeCurveName());
    print("Stake Line", kor::StakeLineName());
    print("Stake Linework", kor::StakeLineworkName());
    print("Stake Point", kor::StakePointName());
    print("Stake Reports", kor::StakeReportsName());
    print("Stake Surface", kor::StakeSurfaceName());
    print("Survey", kor::SurveyName());
    print("Topo", kor::TopoName());
    // With --count 1 the keys are Code and Linework; any other count prints the plural key.
    print(o->count == 1 ? "Code" : "Codes", kor::CodeName(o->count));
    print(o->count == 1 ? "Linework" : "Linework ", kor::LineworkName(o->count));
  });
}

}  // namespace vfutil
