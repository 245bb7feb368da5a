#include "core/install_front_end.h"

const char* BoxLayoutFile(BoxLayout layout) {
  switch (layout) {
    case BoxLayout::kMessageBox1: return "MessageBox1Wnd.xml";
    case BoxLayout::kMessageBox2: return "MessageBox2Wnd.xml";
    case BoxLayout::kNetworkTip: return "NetworkTipWnd.xml";
    case BoxLayout::kInstalledPathTip: return "InstalledPathTipWnd.xml";
  }
  return "MessageBox1Wnd.xml";
}
