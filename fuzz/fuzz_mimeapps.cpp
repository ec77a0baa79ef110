// The association reader on a desktop of any bytes: the input is cut at the first two NUL bytes
// into a mimeapps.list, a desktop entry that the list may name, and an Exec line split on its
// own. Whatever is read, the answer is an installed entry of the scratch desktop, its program an
// absolute executable, and an entry id never leaves its folder.
// Input: LIST \0 ENTRY \0 EXEC

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "platform/Shell.h"

namespace {

std::string gRoot;
kor::platform::XdgEnvironment gEnv;

void Require(bool condition) {
  if (!condition) std::abort();
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view Next(std::string_view& rest) {
  const auto at = rest.find('\0');
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRoot = fuzz::ScratchFolder("fuzz-mimeapps");
  for (const char* folder :
       {"/config", "/data", "/data/applications", "/data/applications/kde4", "/bin"}) {
    Require(::mkdir((gRoot + folder).c_str(), 0755) == 0);
  }
  Write(gRoot + "/bin/browser", "#!/bin/sh\n");
  Require(::chmod((gRoot + "/bin/browser").c_str(), 0755) == 0);
  gEnv.configHome = gRoot + "/config";
  gEnv.dataHome = gRoot + "/data";
  gEnv.desktops = {"gnome"};
  gEnv.path = {gRoot + "/bin"};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view list = Next(rest);
  const std::string_view entry = Next(rest);
  const std::string_view exec = rest;

  Write(gRoot + "/config/gnome-mimeapps.list", list);
  Write(gRoot + "/data/applications/kde4/browser.desktop", entry);
  Write(gRoot + "/data/applications/browser.desktop",
        "[Desktop Entry]\nType=Application\nExec=browser %u\n");

  for (std::string_view mime : {"x-scheme-handler/http", "text/html"}) {
    if (const auto found = kor::platform::DefaultAssociation(mime, gEnv)) {
      Require(found->desktopFile.starts_with(gRoot + "/data/applications/"));
      Require(found->desktopFile.find("/../") == std::string::npos);
      Require(found->program == gRoot + "/bin/browser");
      Require(!found->arguments.empty());
    }
  }
  if (const auto arguments = kor::platform::SplitExec(exec)) {
    Require(!arguments->empty() && !(*arguments)[0].empty());
    for (const auto& argument : *arguments)
      Require(argument.size() <= exec.size());
  }
  return 0;
}
