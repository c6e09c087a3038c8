// Renderer initialisation under real configuration files and persisted settings: depth buffer, ES3 path, temp flags.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/configuration.h"
#include "settings/registry.h"
#include "graph/world_double.h"
#include "opengles/shader_program.h"
#include "support/config_home.h"
#include "support/log_capture.h"
#include "support/settings_support.h"
#include "support/temp_dir.h"
#include "winapi/commandline.h"
#include "winapi/winreg.h"

namespace graph_test {
namespace {

using test_support::HeadlessGl;

// The same delegate opens both the earlier and the current settings, so both use one program name.
struct Delegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

// In the rows below, hardware depth comes only with off-screen mode, the ES3 path and
// BackHardDraw=1 together; whenever one is lacking, the software buffer is expected.
enum class ZBuffer { Hardware, Software };

// One row is a complete start-up: the configuration text, the conditions of the run and the state
// the renderer must reach. Switches count as on only at the value 1, so rows with 2 expect them
// off, and a key with the prefix "win." overrides the plain one.
struct InitCase {
  const char *name;
  // The text is written directly after the [graph] heading, so a row can open another section such
  // as [debug] at its end.
  const char *graph; // body of [graph] (and any later sections)
  bool offscreen;
  bool es2Context;                                     // no OpenGL ES 3 context can be had
  std::vector<std::pair<const char *, int>> persisted; // stored by an earlier run
  // Compared with the configured list in part and without regard to case: the entry "model x2"
  // matches "Vendor Model X2".
  const char *hardware;                                // "temp.cpuinfo.hardware" of this run, or null
  bool commandLine;                                    // the file is named by "--config="
  // Expected.
  ZBuffer zbuffer;
  // Size of the software buffer, or 0 by 0 with hardware depth. It is normally the surface size; a
  // fixed size replaces that (1920 × 1080 unless configured), and a square back texture (side 256
  // unless configured) goes before both, provided off-screen mode and BackHardDraw are on.
  int zWidth, zHeight;
  bool gles3Path;
  // A value of 0 is not the same as the ES3 path being off: a forced ES2 run and a match in the
  // configured list turn the path off too, yet leave the flag unwritten.
  int gles3Flag; // "temp.hardware.support.gles3.render", -1 when never written
  bool backHardDraw, backTexDrawAll, performanceTesting;
};

// 960 × 540 is the headless surface.
const InitCase cases[] = {
    {"Defaults", "", false, false, {}, nullptr, false, ZBuffer::Software, 960, 540, false, 0, false, false, false},
    {"Es3Permitted",
     "OpenGLES3Support=1\n",
     false,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     true,
     -1,
     false,
     false,
     false},
    {"CommandLineFile",
     "OpenGLES3Support=1\n",
     false,
     false,
     {},
     nullptr,
     true,
     ZBuffer::Software,
     960,
     540,
     true,
     -1,
     false,
     false,
     false},
    {"HardwareDepth",
     "OpenGLES3Support=1\nBackHardDraw=1\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Hardware,
     0,
     0,
     true,
     -1,
     true,
     false,
     false},
    {"HardwareDepthBeatsBackTex",
     "OpenGLES3Support=1\nBackHardDraw=1\nBackTexDrawAll=1\nBackTexSize=128\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Hardware,
     0,
     0,
     true,
     -1,
     true,
     true,
     false},
    {"Es3SupportTwoIsOff",
     "OpenGLES3Support=2\nBackHardDraw=1\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     true,
     false,
     false},
    {"WinOverrideTurnsEs3Off",
     "OpenGLES3Support=1\nwin.OpenGLES3Support=0\nBackHardDraw=1\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     true,
     false,
     false},
    {"PersistedForceGles2",
     "OpenGLES3Support=1\nBackHardDraw=1\n",
     true,
     false,
     {{"force.gles2.render", 1}},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     -1,
     true,
     false,
     false},
    {"PersistedBlacklistFlag",
     "OpenGLES3Support=1\nBackHardDraw=1\n",
     true,
     false,
     {{"in.gles3.hadrdware.blacklist", 1}},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     true,
     false,
     false},
    {"ConfiguredBlacklist",
     "OpenGLES3Support=1\nBackHardDraw=1\nOpenGLES3HadrdwareBlacklist=gpu-9,model x2\n",
     true,
     false,
     {},
     "Vendor Model X2",
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     -1,
     true,
     false,
     false},
    {"Es2ContextOnly",
     "OpenGLES3Support=1\nBackHardDraw=1\n",
     true,
     true,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     true,
     false,
     false},
    {"BackTexDefaultSide",
     "BackHardDraw=1\nBackTexDrawAll=1\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     256,
     256,
     false,
     0,
     true,
     true,
     false},
    {"BackTexSide",
     "BackHardDraw=1\nBackTexDrawAll=1\nBackTexSize=512\nwin.BackTexSize=128\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     128,
     128,
     false,
     0,
     true,
     true,
     false},
    {"BackTexBeatsFixedSize",
     "BackHardDraw=1\nBackTexDrawAll=1\nFixedSoftwareZBufferSize=1\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     256,
     256,
     false,
     0,
     true,
     true,
     false},
    {"BackTexNeedsBackHardDraw",
     "BackTexDrawAll=1\nBackTexSize=128\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     false,
     true,
     false},
    {"BackTexNeedsOffscreen",
     "BackHardDraw=1\nBackTexDrawAll=1\nBackTexSize=128\n",
     false,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     true,
     true,
     false},
    {"FixedDefaultSize",
     "FixedSoftwareZBufferSize=1\n",
     false,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     1920,
     1080,
     false,
     0,
     false,
     false,
     false},
    {"FixedConfiguredSize",
     "FixedSoftwareZBufferSize=1\nSoftwareZBufferWidth=640\nSoftwareZBufferHeight=360\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     640,
     360,
     false,
     0,
     false,
     false,
     false},
    {"FixedTwoIsOff",
     "FixedSoftwareZBufferSize=2\nSoftwareZBufferWidth=640\n",
     false,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     false,
     false,
     false},
    {"SwitchesTwoAreOff",
     "OpenGLES3Support=1\nBackHardDraw=2\nBackTexDrawAll=2\n[debug]\nperfomanceTesting=2\n",
     true,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     true,
     -1,
     false,
     false,
     false},
    {"PerformanceTesting",
     "[debug]\nperfomanceTesting=1\n",
     false,
     false,
     {},
     nullptr,
     false,
     ZBuffer::Software,
     960,
     540,
     false,
     0,
     false,
     false,
     true},
};

// Gives each row its own files, settings and command line. Several things it touches belong to the
// whole process (the settings database, the command line, the GL context and the cached render
// state), so TearDown must put them back or the next row would start from the wrong state.
class RendererSettings : public ::testing::TestWithParam<InitCase> {
protected:
  void SetUp() override {
    if (!HeadlessGl::shared().valid())
      GTEST_SKIP() << "no headless GL context";
    test_support::useTestKeyMaterial();
    // The settings database follows XDG_CONFIG_HOME only once reopened.
    winapi::registryClose();
  }
  void TearDown() override {
    // The objects using the settings go before the database is closed, and closing it makes the
    // next row open its own.
    registry.reset();
    configuration.reset();
    winapi::registryClose();
    winapi::setCommandLine(0, nullptr);
    // Only the ES2 row gets here with the flag set. The cached state is replaced along with the
    // context, as it describes the context that was current before.
    if (switchedContext) {
      HeadlessGl::shared().makeCurrent(3);
      opengles::renderState() = opengles::RenderState(true, true);
    }
  }

  // The configuration file of the row, the settings an earlier run stored, then this run's stores.
  void start(const InitCase &c) {
    // The files and the command line must be in place before the configuration is constructed,
    // since it loads then.
    const std::string file = c.commandLine ? "other.cfg" : "game.cfg";
    folder.write(file, std::string("[graph]\n") + c.graph);
    if (c.commandLine) {
      // A decoy under the default name turns ES3 off. The row expects the ES3 path on, so it fails
      // if the command line is ignored.
      folder.write("game.cfg", "[graph]\nOpenGLES3Support=0\n");
      const std::string argument = "--config=" + file;
      const char *arguments[] = {"./korvane", argument.c_str()};
      winapi::setCommandLine(2, arguments);
    }
    configuration = std::make_unique<core::Configuration>();
    ASSERT_TRUE(configuration->isLoaded());
    if (!c.persisted.empty()) {
      // This registry lives only within the block. It is gone before the current one opens, so the
      // values reach the renderer through the stored settings, as they would from a previous run.
      core::Registry earlier;
      ASSERT_TRUE(earlier.initialize(delegate));
      for (const auto &[key, value] : c.persisted)
        earlier.setInt(key, value);
    }
    registry = std::make_unique<core::Registry>();
    ASSERT_TRUE(registry->initialize(delegate));
    // Stored after the current registry has opened, so it counts as found by this run and not as a
    // persisted value.
    if (c.hardware)
      registry->setString("temp.cpuinfo.hardware", c.hardware);
  }

  Delegate delegate;
  test::TempDir folder{true};
  test::ConfigHome home;
  std::unique_ptr<core::Configuration> configuration;
  std::unique_ptr<core::Registry> registry;
  bool switchedContext = false;
};

TEST_P(RendererSettings, DecideDepthBufferAndEs3Path) {
  const InitCase &c = GetParam();
  // A fatal failure inside start returns only from start; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(start(c));
  // The projection's mirroring is fixed by the process's first build: this program's is off-screen.
  opengles::buildRendererPrograms(true);
  if (c.es2Context) {
    // Set before the switch is attempted, so that TearDown restores the ES3 context even if the
    // assertion below fails.
    switchedContext = true;
    ASSERT_TRUE(HeadlessGl::shared().makeCurrent(2));
    // The programs were built in the other context, so they are dropped and have to be built again
    // under ES2.
    opengles::releaseRendererPrograms();
  }
  // Starts from a new state, so that no path chosen or binding cached by an earlier row is carried
  // into init.
  opengles::renderState() = opengles::RenderState(!c.es2Context, !c.es2Context);
  HeadlessGl::shared().context().rendererReady = false;

  // Capture has to begin before init, which writes the messages checked below.
  test::LogCapture log;
  OpenGLES renderer;
  renderer.offscreenMode = c.offscreen;
  ASSERT_TRUE(renderer.init());
  const auto &state = opengles::renderState();

  EXPECT_EQ(renderer.isBackHardDraw(), c.backHardDraw);
  EXPECT_EQ(renderer.isBackTexDrawAll(), c.backTexDrawAll);
  EXPECT_EQ(renderer.performanceTesting, c.performanceTesting);
  EXPECT_EQ(state.gles3Path, c.gles3Path);
  EXPECT_EQ(state.gles3Supported, !c.es2Context);
  // The default of -1 is what reveals a flag that was never written.
  EXPECT_EQ(registry->getInt("temp.hardware.support.gles3.render", -1), c.gles3Flag);

  const bool hardware = c.zbuffer == ZBuffer::Hardware;
  // One of the two messages must appear exactly once and the other not at all, so the choice is
  // made once per init.
  EXPECT_EQ(log.count("Hardware ZBuffer used!", core::LOG_DEBUG), hardware ? 1 : 0);
  EXPECT_EQ(log.count("Software ZBuffer used!", core::LOG_DEBUG), hardware ? 0 : 1);
  EXPECT_EQ(renderer.softwareZBuffer != nullptr, !hardware);
  EXPECT_EQ(renderer.softwareZBufferWidth, c.zWidth);
  EXPECT_EQ(renderer.softwareZBufferHeight, c.zHeight);
  if (renderer.softwareZBuffer) {
    // The whole buffer is addressable (ASan guards the ends).
    renderer.clearZBuffer();
    // For the default surface this is 960 * 540 - 1 = 518399; touching the last cell shows that
    // the allocation is as large as the reported size.
    const std::size_t last = std::size_t(c.zWidth) * std::size_t(c.zHeight) - 1;
    renderer.softwareZBuffer[last] = renderer.softwareZBuffer[0];
  }

  const unsigned int *targets = renderer.getScreenTargets();
  EXPECT_NE(targets[OpenGLES::ColorTexture1], 0u);
  EXPECT_EQ(renderer.alphaBuffer != nullptr, true);
  if (c.offscreen) {
    EXPECT_EQ(renderer.softwareScreen, nullptr);
    for (int i = 0; i < OpenGLES::ScreenTargetCount; ++i)
      EXPECT_NE(targets[i], 0u) << i;
    EXPECT_TRUE(log.has("Offscreen frame buffer object created successfully!"));
    EXPECT_TRUE(log.has("Offscreen double frame buffer object created successfully!"));
    // Where depth textures are supported the attachment is a texture, otherwise a renderbuffer,
    // and it must never pass as both.
    EXPECT_EQ(bool(glIsTexture(targets[OpenGLES::DepthAttachment])), state.depthTextureSupported);
    EXPECT_EQ(bool(glIsRenderbuffer(targets[OpenGLES::DepthAttachment])), !state.depthTextureSupported);
    EXPECT_EQ(state.stencilAvailable, state.packedDepthStencilSupported);
    // The shadow setting is written as 1 when packed depth-stencil is supported and is otherwise
    // left unwritten; it is not set to 0.
    EXPECT_EQ(registry->getInt("temp.hardware.support.shadows", -1), state.packedDepthStencilSupported ? 1 : -1);
  } else {
    EXPECT_NE(renderer.softwareScreen, nullptr);
    // Drawing straight to the window needs just the first colour texture, so the other targets
    // keep the name 0.
    for (int i : {OpenGLES::Framebuffer1, OpenGLES::ColorTexture2, OpenGLES::Framebuffer2, OpenGLES::DepthAttachment})
      EXPECT_EQ(targets[i], 0u) << i;
    EXPECT_FALSE(log.has("Offscreen frame buffer"));
    EXPECT_EQ(registry->getInt("temp.hardware.support.shadows", -1), -1);
  }
  // Released here while the row's own context is current, before TearDown may switch back to ES3.
  renderer.release();
}

// The row's name becomes part of the test's name, so it has to be unique and made up of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, RendererSettings, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace graph_test
