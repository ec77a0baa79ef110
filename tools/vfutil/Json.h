#pragma once
// The tool's JSON output. With --json a command that reports records or fields prints one JSON
// document in place of its lines: an object of fields, or an object holding an array of records.
// Keys are snake_case and fixed (README.md, "JSON output", lists them per command); numbers are
// JSON numbers, flags true/false, and a value that is absent is null. A failure prints no JSON:
// it ends the command as without --json, one line on standard error and exit 1 or 2, so a
// command builds its whole document before it prints any of it.

#include <nlohmann/json.hpp>

#include "Command.h"
#include "korutils/KorString.h"

namespace vfutil {

// Keys stay in the order they are added: a document reads in the order of the text output.
using Json = nlohmann::ordered_json;

// Adds --json to the command; `target` is set when it is given.
Arg JsonFlag(Command& command, bool& target);

// Prints the document and a line break to standard output, indented by 2, with text as UTF-8 (no
// \u escapes beyond those JSON needs). Text is meant to be UTF-8 already (KorString turns what is
// not into U+FFFD); a byte that still is no part of valid UTF-8, such as from a name on disk,
// comes out as U+FFFD rather than failing the command after its work was done.
void PrintJson(const Json& document);

// A double: a JSON number when finite, else the string "nan", "inf" or "-inf" as the text output
// writes them, since JSON has no such numbers and null means absent.
Json JsonNumber(double value);

inline Json JsonText(const kor::KorString& text) {
  return text.ToUtf8();
}

// The text, or null when it is empty: for a name that is there or not (a pack file, a path).
inline Json JsonTextOrNull(const kor::KorString& text) {
  return text.empty() ? Json() : Json(text.ToUtf8());
}

}  // namespace vfutil
