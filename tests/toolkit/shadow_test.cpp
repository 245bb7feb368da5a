// The drop shadow: its picture as a pure function of the owner's shape, the setters' ranges, and
// the shadow window following its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>

#include <unistd.h>
#include <xcb/xcb.h>

#include <QWindow>
#include <algorithm>
#include <functional>

#include "tests/support/spawned_child.h"
#include "tests/support/temp_dir.h"
#include "toolkit/shadow_bitmap.h"
#include "toolkit/wnd_shadow.h"

namespace {

using skin::DisplayShowsTranslucentWindows;
using skin::MakeShadowBitmap;
using skin::ShadowBitmap;
using skin::ShadowColorAt;
using skin::ShadowParams;
using skin::ShadowSpan;

ShadowParams InstallerParams() {
  ShadowParams p;
  p.size = 6;
  p.sharpness = 10;
  p.darkness = 20;
  p.xOffset = 1;
  p.yOffset = 1;
  p.color = 0x26003B76;
  return p;
}

std::vector<ShadowSpan> FullSpans(int w, int h) { return std::vector<ShadowSpan>(std::size_t(h), ShadowSpan{0, w}); }

std::uint32_t At(const ShadowBitmap& b, int x, int y) {
  return b.pixels[std::size_t(y) * std::size_t(b.width) + std::size_t(x)];
}

TEST(ShadowBitmap, Geometry) {
  struct Case {
    int w, h, size, sharpness, x, y;
    int W, H, left, top, erosions, kernel, core;
  };
  const Case cases[] = {
      // clang-format off
      {600, 400, 6, 10, 1, 1, 612, 412, -5, -5, 4, 10, 0},
      {360, 170, 6, 10, 1, 1, 372, 182, -5, -5, 4, 10, 0},
      {100, 50, 0, 5, 5, 5, 100, 50, 5, 5, 5, 5, 0},  // the defaults
      {100, 50, 12, 4, 0, 0, 124, 74, -12, -12, 0, 12, 8},
      {100, 50, -4, 2, 3, -2, 92, 42, 7, 2, 6, 2, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    ShadowParams p = InstallerParams();
    p.size = std::int8_t(c.size);
    p.sharpness = std::uint8_t(c.sharpness);
    p.xOffset = std::int8_t(c.x);
    p.yOffset = std::int8_t(c.y);
    ShadowBitmap b = MakeShadowBitmap(p, c.w, c.h, FullSpans(c.w, c.h));
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " size " << c.size << " sharpness " << c.sharpness);
    EXPECT_EQ(b.width, c.W);
    EXPECT_EQ(b.height, c.H);
    EXPECT_EQ(b.x, c.left);
    EXPECT_EQ(b.y, c.top);
    EXPECT_EQ(b.erosions, c.erosions);
    EXPECT_EQ(b.kernelRadius, c.kernel);
    EXPECT_EQ(b.coreRadius, c.core);
    EXPECT_EQ(b.pixels.size(), std::size_t(c.W) * std::size_t(c.H));
  }
}

TEST(ShadowBitmap, InstallerShadowIsASoftRimAroundAHole) {
  const ShadowParams p = InstallerParams();
  ShadowBitmap b = MakeShadowBitmap(p, 600, 400, FullSpans(600, 400));
  // Red 0x76, green 0x3B, blue 0x00 at alpha 20, premultiplied (0x76 * 20 / 255 = 9, 0x3B * 20 / 255 = 4).
  EXPECT_EQ(ShadowColorAt(p.color, 20), 0x14090400u);
  // The colour is red in its low byte and blue in its third, the pixel alpha, red, green, blue.
  EXPECT_EQ(ShadowColorAt(0x00FFFFFF, 255), 0xFFFFFFFFu);
  EXPECT_EQ(ShadowColorAt(0x000000FF, 128), 0x80800000u);
  EXPECT_EQ(ShadowColorAt(0x00FF0000, 51), 0x33000033u);
  EXPECT_EQ(ShadowColorAt(0x00FFFFFF, 0), 0u);
  std::uint32_t maxAlpha = 0;
  for (std::uint32_t px : b.pixels) {
    maxAlpha = std::max(maxAlpha, px >> 24);
    // Premultiplied: no channel above alpha.
    ASSERT_LE((px >> 16) & 0xFF, px >> 24);
    ASSERT_LE((px >> 8) & 0xFF, px >> 24);
    ASSERT_LE(px & 0xFF, px >> 24);
  }
  // The owner hides the core; what shows of the soft edge stays below the core's alpha.
  EXPECT_GT(maxAlpha, 0u);
  EXPECT_LE(maxAlpha, 20u);
  // The owner sits at (5, 5) in the bitmap: every pixel it covers is clear.
  for (int y = 5; y < 405; y += 7) {
    for (int x = 5; x < 605; x += 7) ASSERT_EQ(At(b, x, y), 0u) << x << "," << y;
  }
  // Just outside the owner the shadow shows, fading outwards.
  EXPECT_GT(At(b, 3, 200) >> 24, 0u);
  EXPECT_GT(At(b, 300, 406) >> 24, 0u);
  EXPECT_GE(At(b, 3, 200) >> 24, At(b, 0, 200) >> 24);
  // The shadow falls towards the bottom right: more of it below than above.
  EXPECT_GT(At(b, 300, 410) >> 24, At(b, 300, 0) >> 24);
}

TEST(ShadowBitmap, AWideShadowHasASolidCoreBeyondTheOwner) {
  ShadowParams p = InstallerParams();
  p.size = 12;
  p.sharpness = 4;
  p.xOffset = p.yOffset = 0;
  ShadowBitmap b = MakeShadowBitmap(p, 100, 60, FullSpans(100, 60));
  const std::uint32_t core = ShadowColorAt(p.color, 20);
  EXPECT_EQ(At(b, 5, 42), core);       // within the core radius of the left edge
  EXPECT_EQ(At(b, 118, 42), core);     // and of the right edge
  EXPECT_EQ(At(b, 62, 5), core);       // and above
  EXPECT_LT(At(b, 0, 42) >> 24, 20u);  // fading at the rim
  EXPECT_EQ(At(b, 62, 42), 0u);        // the owner
}

TEST(ShadowBitmap, WindowWithoutShapeCastsNoShadow) {
  ShadowBitmap b = MakeShadowBitmap(InstallerParams(), 200, 100, {});
  for (std::uint32_t px : b.pixels) ASSERT_EQ(px, 0u);
}

TEST(ShadowBitmap, RoundedCornersStayClearOfTheShadow) {
  // A 40 × 20 owner with one pixel cut from each corner.
  std::vector<ShadowSpan> spans = FullSpans(40, 20);
  spans[0] = spans[19] = {1, 39};
  ShadowParams p = InstallerParams();
  p.xOffset = p.yOffset = 0;
  ShadowBitmap b = MakeShadowBitmap(p, 40, 20, spans);
  EXPECT_EQ(At(b, 6 + 1, 6), 0u);    // owner pixel in the first row
  EXPECT_GT(At(b, 6, 6) >> 24, 0u);  // the cut corner shows the shadow
}

TEST(WndShadow, SettersKeepTheirRanges) {
  CWndShadow shadow;
  struct Case {
    const char* what;
    std::function<bool()> set;
    bool accepted;
  };
  const Case cases[] = {
      {"size -20", [&] { return shadow.SetSize(-20); }, true},
      {"size 20", [&] { return shadow.SetSize(20); }, true},
      {"size 21", [&] { return shadow.SetSize(21); }, false},
      {"size -21", [&] { return shadow.SetSize(-21); }, false},
      {"sharpness 0", [&] { return shadow.SetSharpness(0); }, true},
      {"sharpness 20", [&] { return shadow.SetSharpness(20); }, true},
      {"sharpness 21", [&] { return shadow.SetSharpness(21); }, false},
      {"darkness 255", [&] { return shadow.SetDarkness(255); }, true},
      {"darkness 256", [&] { return shadow.SetDarkness(256); }, false},
      {"position 20,-20", [&] { return shadow.SetPosition(20, -20); }, true},
      {"position 21,0", [&] { return shadow.SetPosition(21, 0); }, false},
      {"position 0,-21", [&] { return shadow.SetPosition(0, -21); }, false},
      {"colour", [&] { return shadow.SetColor(0xFFFFFFFF); }, true},
  };
  for (const Case& c : cases) {
    const ShadowParams before = shadow.params();
    EXPECT_EQ(c.set(), c.accepted) << c.what;
    if (!c.accepted) {
      const ShadowParams after = shadow.params();
      EXPECT_EQ(after.size, before.size) << c.what;
      EXPECT_EQ(after.sharpness, before.sharpness) << c.what;
      EXPECT_EQ(after.darkness, before.darkness) << c.what;
      EXPECT_EQ(after.xOffset, before.xOffset) << c.what;
      EXPECT_EQ(after.yOffset, before.yOffset) << c.what;
    }
  }
  EXPECT_EQ(shadow.params().size, 20);
  EXPECT_EQ(shadow.params().sharpness, 20);
  EXPECT_EQ(shadow.params().darkness, 255);
  EXPECT_EQ(shadow.params().xOffset, 20);
  EXPECT_EQ(shadow.params().yOffset, -20);
}

// Processes events until `done` holds, for a bounded number of rounds (a window manager answers
// asynchronously); whether it came to hold.
bool Settle(const std::function<bool()>& done) {
  for (int round = 0; round < 400; ++round) {
    if (done()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    usleep(5000);
  }
  return done();
}

TEST(WndShadow, FollowsItsOwner) {
  QWidget owner(nullptr, Qt::Window | Qt::FramelessWindowHint);
  owner.setGeometry(100, 120, 600, 400);
  owner.setMask(QRegion(0, 0, 600, 400));
  owner.show();
  if (!skin::WindowsPlaceOtherWindows() || !DisplayShowsTranslucentWindows(&owner)) {
    GTEST_SKIP() << "no shadow window on this display: see NoShadowWindowWithoutACompositor and "
                    "OnWaylandTheFrameDrawsItsShadowAndOnlyTheBodyTakesInput";
  }
  CWndShadow shadow;
  ASSERT_TRUE(shadow.Create(&owner));
  shadow.SetSize(6);
  shadow.SetSharpness(10);
  shadow.SetDarkness(20);
  shadow.SetPosition(1, 1);
  QWidget* window = shadow.window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), QRect(owner.frameGeometry().topLeft() - QPoint(5, 5), QSize(612, 412)));
  // It takes no clicks, no focus and no activation.
  EXPECT_TRUE(window->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));

  owner.move(300, 200);
  EXPECT_TRUE(Settle([&] { return window->pos() == owner.frameGeometry().topLeft() - QPoint(5, 5); }))
      << window->pos().x() << "," << window->pos().y();

  owner.hide();
  QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  // A shown owner paints first; its shadow follows from the event queue.
  owner.show();
  EXPECT_TRUE(Settle([&] { return window->isVisible(); }));

  owner.setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(Settle([&] { return !window->isVisible(); }));
  owner.setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(Settle([&] { return window->isVisible(); }));
}

// The child of the root window holding `window` (a window manager's frame, or the window itself).
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t window) {
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return XCB_NONE;
    const xcb_window_t parent = tree->parent, root = tree->root;
    free(tree);
    if (parent == root) return window;
    window = parent;
  }
  return XCB_NONE;
}

// Under a window manager with a compositor (openbox with xcompmgr, xfwm4; scripts/test runs the window
// tests there): the shadow window is never managed (override-redirect, so never framed), sits right
// below its owner's frame, and what lies under a point of the owner's body is the owner, so a click
// there reaches it; an activated, raised owner keeps its shadow right below.
TEST(WndShadow, UnderAWindowManagerTheShadowIsUnmanagedAndRightBelowItsOwner) {
  if (!skin::IsX11()) GTEST_SKIP() << "an X11 test; scripts/test runs it under openbox and xfwm4";
  xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  QWidget owner(nullptr, Qt::Window | Qt::FramelessWindowHint);
  owner.setGeometry(200, 150, 400, 300);
  owner.setMask(QRegion(0, 0, 400, 300));
  owner.show();
  if (!DisplayShowsTranslucentWindows(&owner)) GTEST_SKIP() << "no compositor: no shadow window";
  CWndShadow shadow;
  ASSERT_TRUE(shadow.Create(&owner));
  shadow.SetSize(6);
  shadow.SetPosition(1, 1);
  ASSERT_TRUE(Settle([&] { return shadow.window()->isVisible(); }));
  const auto shadowId = xcb_window_t(shadow.window()->windowHandle()->winId());
  const auto ownerId = xcb_window_t(owner.windowHandle()->winId());

  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, shadowId), nullptr);
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->override_redirect) << "a window manager would frame the shadow";
  free(attributes);
  EXPECT_EQ(TopLevelOf(c, shadowId), shadowId) << "the shadow was reparented into a frame";

  auto stacking = [&] {
    // The root's children, bottom to top.
    std::vector<xcb_window_t> order;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root), nullptr);
    if (tree) {
      xcb_window_t* children = xcb_query_tree_children(tree);
      order.assign(children, children + xcb_query_tree_children_length(tree));
      free(tree);
    }
    return order;
  };
  auto rightBelow = [&] {
    const std::vector<xcb_window_t> order = stacking();
    const auto frame = std::find(order.begin(), order.end(), TopLevelOf(c, ownerId));
    return frame != order.begin() && frame != order.end() && *(frame - 1) == shadowId;
  };
  EXPECT_TRUE(Settle(rightBelow)) << "the shadow is not right below its owner";

  // What lies under the body's centre, as the X server finds it for a pointer there.
  auto topLevelAt = [&](QPoint global) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* hit = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, root, root, int16_t(global.x()), int16_t(global.y())), nullptr);
    const xcb_window_t child = hit ? hit->child : XCB_NONE;
    free(hit);
    return child;
  };
  // The window manager may still be placing the owner: wait until the body's centre is where it lies.
  EXPECT_TRUE(Settle([&] { return topLevelAt(owner.mapToGlobal(QPoint(200, 150))) == TopLevelOf(c, ownerId); }))
      << "a click on the body would not reach the owner";

  // Another window goes over the owner; the owner comes back on top, its shadow right below it.
  QWidget other(nullptr, Qt::Window | Qt::FramelessWindowHint);
  other.setGeometry(250, 200, 200, 100);
  other.show();
  Settle([&] { return topLevelAt(owner.mapToGlobal(QPoint(150, 100))) != TopLevelOf(c, ownerId); });
  owner.raise();
  owner.activateWindow();
  EXPECT_TRUE(Settle([&] { return topLevelAt(owner.mapToGlobal(QPoint(150, 100))) == TopLevelOf(c, ownerId); }));
  EXPECT_TRUE(Settle(rightBelow)) << "the raised owner left its shadow behind";
}

// An X server without a compositing manager cannot show per-pixel alpha: there is no shadow window
// rather than a black box. Runs this test program again under Xvfb, which has none.
TEST(WndShadow, NoShadowWindowWithoutACompositor) {
  if (qEnvironmentVariableIsSet("VOZIZUR_EXPECT_NO_COMPOSITOR")) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(DisplayShowsTranslucentWindows());
    QWidget owner(nullptr, Qt::Window | Qt::FramelessWindowHint);
    owner.resize(200, 100);
    owner.show();
    CWndShadow shadow;
    EXPECT_FALSE(shadow.Create(&owner));
    EXPECT_EQ(shadow.window(), nullptr);
    EXPECT_TRUE(shadow.SetSize(6));  // the setters still work
    return;
  }
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // A home of its own: the X session's services (a D-Bus session started on demand) keep their files there.
  testing_support::TempDir home;
  testing_support::SpawnedChild child({"xvfb-run", "-a", "env", "QT_QPA_PLATFORM=xcb", "VOZIZUR_EXPECT_NO_COMPOSITOR=1",
                                       "HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(),
                                       "XDG_CACHE_HOME=" + home / "cache", "XDG_CONFIG_HOME=" + home / "config", self,
                                       "--gtest_filter=WndShadow.NoShadowWindowWithoutACompositor"});
  child.CloseInput();
  std::string output;
  for (std::string line; child.ReadLine(line);) output += line + "\n";
  EXPECT_EQ(child.Wait(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
