// The EGL context record on a real window: creation order, teardown, error handling and rebuilding.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <string>

#include "opengles/es_context.h"
#include "opengles/render_state.h"
#include "support/display.h"
#include "support/settings_support.h"
#include "winapi/winuser.h"

namespace {

// Mesa's driver reports a false leak after eglTerminate unless it stays loaded.
void pinDriver() {
  // The static initialiser runs the search once per process. The first path that opens ends it,
  // and RTLD_NODELETE keeps that library mapped for the rest of the run. When neither path opens,
  // the result is false and the tests go on regardless.
  static const bool pinned = [] {
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so"})
      if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        return true;
    return false;
  }();
  (void)pinned;
}

LRESULT plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Gives each test a shown window and an ESContext that knows the window but has no EGL objects
// yet. A test builds these with initAll(), and calls makeCurrent() before it issues GL commands.
// Settings such as tryGles3 must be changed before initAll().
class EsContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip leaves SetUp here with the window still null, and googletest calls TearDown even so,
    // hence the null check there.
    if (!test_support::ensureDisplay())
      GTEST_SKIP() << "no X display";
    pinDriver();
    // A window class name can be registered once per process, so the static keeps the first result
    // for the later tests.
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = plainProc;
      wc.lpszClassName = "EsContextTestClass";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    window = CreateWindowExA(0, "EsContextTestClass", "EGL test", WS_CAPTION, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    context.window = window;
    context.tryGles3 = true;
  }
  void TearDown() override {
    // The EGL surface is bound to the window, so it has to go before the window does. The call
    // also runs when a test built nothing.
    context.killDisplay();
    if (window)
      DestroyWindow(window);
  }

  // The order is fixed: a surface needs the display, and the context comes last. The chain stops
  // at the first failure. An init step that finds its object present returns true, so the same
  // call builds from nothing and also fills in just the missing pieces.
  bool initAll() { return context.initDisplay() && context.initSurface() && context.initContext(); }
  bool makeCurrent() { return eglMakeCurrent(context.display, context.surface, context.surface, context.context); }

  HWND window = nullptr;
  ESContext context;
};

TEST_F(EsContextTest, MakesDisplaySurfaceAndContextOnTheWindow) {
  test_support::LogCollector log;
  ASSERT_TRUE(initAll());
  // The size given to CreateWindowExA is expected back whole, although the window has a caption.
  EXPECT_EQ(context.width, 320);
  EXPECT_EQ(context.height, 240);
  EXPECT_TRUE(context.gles3Context);
  EXPECT_TRUE(opengles::renderState().gles3Path);
  EXPECT_TRUE(log.contains("OpenGL ES 3.x usage available!"));
  ASSERT_TRUE(makeCurrent());
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(eglSwapBuffers(context.display, context.surface));
  // A second round makes nothing new.
  EXPECT_TRUE(context.initDisplay());
  EXPECT_TRUE(context.initSurface());
  EXPECT_TRUE(context.initContext());
  // The return values alone can't tell a kept object from a rebuilt one; these messages show that
  // the early way out was taken.
  EXPECT_TRUE(log.contains("ESContext: no need to init display (already had one)."));
  EXPECT_TRUE(log.contains("ESContext: no need to init surface (already had one)."));
  EXPECT_TRUE(log.contains("ESContext: no need to init context (already had one)."));
}

TEST_F(EsContextTest, OpenGlEs2WhenThirdVersionIsNotTried) {
  test_support::LogCollector log;
  // SetUp turned this on, and it must be cleared before initAll() picks the context version.
  context.tryGles3 = false;
  ASSERT_TRUE(initAll());
  EXPECT_FALSE(context.gles3Context);
  EXPECT_TRUE(log.contains("OpenGL ES 2.x fallback used!"));
  EXPECT_FALSE(log.contains("OpenGL ES 3.x usage available!"));
}

// Calls the steps without their prerequisites, and each must return false instead of going on.
TEST_F(EsContextTest, MissingPiecesFailInOrder) {
  test_support::LogCollector log;
  EXPECT_FALSE(context.initSurface());
  EXPECT_FALSE(context.initContext());
  // The count matters as well as the text: initSurface() without a display fails silently, so the
  // single line comes from initContext().
  EXPECT_TRUE(log.lines().size() == 1 && log.contains("ESContext: initializing context."));
  context.window = nullptr;
  EXPECT_FALSE(context.initDisplay());
  // The expected text stops at the opening quote, so what follows it is left open.
  EXPECT_TRUE(log.contains("ESContext: failed to init display, hWnd == 0  in '"));
}

TEST_F(EsContextTest, TeardownOfNothingOnlyLogs) {
  test_support::LogCollector log;
  context.killDisplay();
  for (const char *line : {"ESContext: killing display.", "ESContext: killing context.",
                           "ESContext: Context killed successfully.", "ESContext: killing surface.",
                           "ESContext: Surface killed successfully.", "ESContext: display killed successfully."})
    EXPECT_TRUE(log.contains(line)) << line;
  // With no display to end, the teardown still reports each stage but must skip the terminate step
  // itself.
  EXPECT_FALSE(log.contains("ESContext: terminating display now."));
}

// One EGL error code and the state expected right after handling it, before anything is rebuilt.
struct ErrorCase {
  const char *name;
  int error;
  // What handleEglError() returns: true for success and for errors it can recover from, false for
  // a code it doesn't know.
  bool result;
  const char *warning; // null: nothing logged
  bool displayKept, surfaceKept, contextKept;
};

class EglErrors : public EsContextTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(EglErrors, DropWhatTheErrorSpoilsAndRebuildIt) {
  const ErrorCase &c = GetParam();
  ASSERT_TRUE(initAll());
  ASSERT_TRUE(makeCurrent());
  // Started after the set-up calls, whose own messages would otherwise break the check that
  // success logs nothing.
  test_support::LogCollector log;
  EXPECT_EQ(context.handleEglError(c.error), c.result);
  if (c.warning)
    EXPECT_TRUE(log.contains(c.warning)) << c.warning;
  else
    EXPECT_TRUE(log.lines().empty());
  // Dropped objects must be reset to the EGL null handles, since the init steps decide by them
  // what to make again.
  EXPECT_EQ(context.display != EGL_NO_DISPLAY, c.displayKept);
  EXPECT_EQ(context.surface != EGL_NO_SURFACE, c.surfaceKept);
  EXPECT_EQ(context.context != EGL_NO_CONTEXT, c.contextKept);
  // The next frame start makes again what is missing; an ES 3 context stays ES 3.
  ASSERT_TRUE(initAll());
  EXPECT_TRUE(context.gles3Context);
  ASSERT_TRUE(makeCurrent());
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(eglSwapBuffers(context.display, context.surface));
}

// A bad display takes surface and context with it, because both belong to the display. A bad
// surface or a lost context costs that one object. EGL_BAD_ALLOC has no handling of its own: it is
// logged by number, 0x3003 being 12291, and drops nothing.
INSTANTIATE_TEST_SUITE_P(
    Errors, EglErrors,
    ::testing::Values(ErrorCase{"success", EGL_SUCCESS, true, nullptr, true, true, true},
                      ErrorCase{"context_lost", EGL_CONTEXT_LOST, true,
                                "ESContext: egl error: EGL_CONTEXT_LOST. Recreating context.", true, true, false},
                      ErrorCase{"bad_context", EGL_BAD_CONTEXT, true,
                                "ESContext: egl error: EGL_BAD_CONTEXT. Recreating context.", true, true, false},
                      ErrorCase{"bad_display", EGL_BAD_DISPLAY, true,
                                "ESContext: egl error: EGL_BAD_DISPLAY. Recreating display.", false, false, false},
                      ErrorCase{"bad_surface", EGL_BAD_SURFACE, true, "EGL_BAD_SURFACE", true, false, true},
                      ErrorCase{"bad_alloc", EGL_BAD_ALLOC, false, "ESContext: unknown egl error: 12291", true, true,
                                true}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

} // namespace
