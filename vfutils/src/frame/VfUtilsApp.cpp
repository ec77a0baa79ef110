#include "vfutils/frame/VfUtilsApp.h"

#include "korutils/Log.h"

namespace kor {

bool CVfUtilsApp::InitInstance() {
  KorTrace("init vfutils.dll");
  return WinAppBase::InitInstance();
}

int CVfUtilsApp::ExitInstance() {
  // Traced before the shutdown so the line still reaches the log.
  KorTrace("shutdown vfutils.dll");
  KorShutdown(0);
  return WinAppBase::ExitInstance();
}

}  // namespace kor
