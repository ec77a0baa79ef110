#pragma once

#include "vfutils/Export.h"
// The library's application object. The host never makes one: the library holds the single
// instance, constructed at load; InitInstance runs when the library is attached (after every
// load-time object exists) and ExitInstance when it is detached (before they are destroyed).

namespace kor {

// In place of the windowing framework's application class: the two overridable steps.
class VFUTILS_EXPORT WinAppBase {
 public:
  virtual ~WinAppBase() = default;
  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }
};

class VFUTILS_EXPORT CVfUtilsApp : public WinAppBase {
 public:
  // Traces "init vfutils.dll".
  bool InitInstance() override;
  // Traces "shutdown vfutils.dll", then shuts the base library's logging down (KorShutdown(0)).
  int ExitInstance() override;
};

}  // namespace kor
