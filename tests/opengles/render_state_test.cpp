// The render-state cache: GL calls only on real changes, the value table and extension matching.
#include <gtest/gtest.h>

#include <functional>

#include "gl_counter.h"
#include "gl_test.h"
#include "opengles/render_state.h"

namespace {

using opengles::RenderState;
using opengles::renderState;
using test_support::GlCallLog;

// Checks that the render-state cache passes a request on to GL when it changes something and drops
// it when it repeats the cached value. The value table, which turns a group and a small number
// into a GL constant, is tested by lookup, and the extension matcher by strings of space-separated
// names. Tests that count GL calls replace the shared state with a fresh one first, because values
// cached by an earlier test would hide calls. They open the call log after that, so the log holds
// just the calls under test.
struct LookupCase {
  const char *name;
  int group;
  int value;
  int expected;
};

class RenderStateLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(RenderStateLookup, AnswersAsTheTableStates) {
  const LookupCase &c = GetParam();
  EXPECT_EQ(opengles::lookupRenderStateValue(c.group, c.value), c.expected);
}

// Values without an entry come back unchanged, which lets callers pass GL constants directly:
// 0x0302 is GL_SRC_ALPHA and stays so. Small numbers that have an entry are translated even where
// they equal a GL constant. GL_ONE is 1, for example, but value 1 in group 11 gives GL_SRC_COLOR,
// so GL_ONE has to be asked for as 2.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderStateLookup,
    ::testing::Values(LookupCase{"FrontFaceCcw", 3, 0, GL_CCW}, LookupCase{"FrontFaceCw", 3, 1, GL_CW},
                      LookupCase{"DepthAlways", 4, 0, GL_ALWAYS}, LookupCase{"DepthGequal", 4, 1, GL_GEQUAL},
                      LookupCase{"SrcDstColor", 11, 0, GL_DST_COLOR}, LookupCase{"SrcSrcColor", 11, 1, GL_SRC_COLOR},
                      LookupCase{"SrcOne", 11, 2, GL_ONE}, LookupCase{"SrcZero", 11, 3, GL_ZERO},
                      LookupCase{"SrcAlpha", 11, 4, GL_SRC_ALPHA},
                      LookupCase{"SrcOneMinusAlpha", 11, 5, GL_ONE_MINUS_SRC_ALPHA},
                      LookupCase{"DstOne", 12, 2, GL_ONE},
                      LookupCase{"DstOneMinusAlpha", 12, 5, GL_ONE_MINUS_SRC_ALPHA},
                      LookupCase{"RawConstantPassesThrough", 11, 0x0302, 0x0302},
                      LookupCase{"UnknownValuePassesThrough", 3, 7, 7}, LookupCase{"UnknownGroup", 7, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RenderStateTable, RegistrarsOverwriteAndGroupsRestartEmpty) {
  {
    // A RenderStateValue names no group and goes into the one opened last, so the group object has
    // to be constructed first. Number 90 is none of the groups in the lookup cases, which leaves
    // their entries alone.
    opengles::RenderStateGroup group(90);
    opengles::RenderStateValue a(1, 100);
    opengles::RenderStateValue b(1, 101);
  }
  // The entries outlive the objects that registered them, and the second registration of value 1
  // replaces 100 with 101.
  EXPECT_EQ(opengles::lookupRenderStateValue(90, 1), 101);
  { opengles::RenderStateGroup again(90); }
  // Opening group 90 again emptied it, so 1 has no entry and is returned as it is.
  EXPECT_EQ(opengles::lookupRenderStateValue(90, 1), 1);
}

TEST(RenderState, StartsUnsetWithLinearFilters) {
  const RenderState state(false, true);
  // The value -1 matches no texture name, blend switch or viewport size, so the first request
  // differs from the cache and reaches GL even when it asks for 0.
  EXPECT_EQ(state.boundTexture, -1);
  EXPECT_EQ(state.blend, -1);
  EXPECT_EQ(state.viewportWidth, -1);
  EXPECT_EQ(state.magFilter, GL_LINEAR);
  EXPECT_EQ(state.minFilter, GL_LINEAR);
  EXPECT_FALSE(state.gles3Path);
  EXPECT_TRUE(state.gles3Supported);
  // The mask starts as off rather than unset, so a first request to switch it off makes no call.
  EXPECT_FALSE(state.colorMask);
}

TEST(RenderState, NearestFiltersAndBack) {
  RenderState state(false, true);
  state.useNearestFilters();
  EXPECT_EQ(state.magFilter, GL_NEAREST);
  EXPECT_EQ(state.minFilter, GL_NEAREST);
  state.restoreFilters();
  EXPECT_EQ(state.magFilter, GL_LINEAR);
  EXPECT_EQ(state.minFilter, GL_LINEAR);
}

// One setter: the GL calls of a first request, of the same request again, and of a changed one.
struct SetterCase {
  const char *name;
  const char *glFunction;
  std::function<void(RenderState &)> first;
  std::function<void(RenderState &)> changed;
  // Calls of glFunction expected from the first request: 1 where the cached value starts unset, 0
  // where it already starts as off.
  int firstCalls;
  // Set where the change goes through another GL function, such as glDisable after glEnable; null
  // means glFunction again.
  const char *changedFunction = nullptr;
};

class RenderStateSetter : public ::testing::TestWithParam<SetterCase> {};

TEST_P(RenderStateSetter, CallsGlOnlyOnChange) {
  ASSERT_TRUE(test_support::HeadlessGl::shared().valid());
  const SetterCase &c = GetParam();
  // Assigning a new state forgets what earlier tests cached. The object itself stays, so the
  // reference taken next sees the fresh values.
  renderState() = RenderState(true, true);
  RenderState &state = renderState();
  GlCallLog log;
  c.first(state);
  // Just the named function is counted here, while the later steps look at the total over all
  // logged calls.
  EXPECT_EQ(log.count(c.glFunction), c.firstCalls) << "first request";
  log.reset();
  c.first(state);
  EXPECT_EQ(log.total(), 0) << "repeated request";
  c.changed(state);
  EXPECT_EQ(log.count(c.changedFunction ? c.changedFunction : c.glFunction), 1) << "changed request";
  // Together with the count above, this shows that the change made the expected call and no other.
  EXPECT_EQ(log.total(), 1) << "changed request";
  log.reset();
  c.changed(state);
  EXPECT_EQ(log.total(), 0) << "repeated change";
  // The cache now holds made-up names such as program 12345 or texture 7. Left in place, they
  // could make a later test skip a call it needs.
  renderState() = RenderState(true, true);
}

// Blending starts unset, so both enabling and disabling it reach GL at first, whereas the settings
// with "OffIsFree" in their name start as off. BlendFunc changes just the second factor and
// Viewport just the height, which shows that both arguments take part in the comparison.
// ActiveTexture changes to GL_TEXTURE0 last, so later binds go to unit 0 again.
INSTANTIATE_TEST_SUITE_P(
    Setters, RenderStateSetter,
    ::testing::Values(SetterCase{"BindTexture", "glBindTexture", [](RenderState &s) { s.bindTexture(0); },
                                 [](RenderState &s) { s.bindTexture(7); }, 1},
                      SetterCase{"UseProgram", "glUseProgram", [](RenderState &s) { s.useProgram(0); },
                                 [](RenderState &s) { s.useProgram(12345); }, 1},
                      SetterCase{"ArrayBuffer", "glBindBuffer", [](RenderState &s) { s.bindArrayBuffer(0); },
                                 [](RenderState &s) { s.bindArrayBuffer(3); }, 1},
                      SetterCase{"ElementBuffer", "glBindBuffer", [](RenderState &s) { s.bindElementArrayBuffer(0); },
                                 [](RenderState &s) { s.bindElementArrayBuffer(3); }, 1},
                      SetterCase{"ActiveTexture", "glActiveTexture",
                                 [](RenderState &s) { s.setActiveTexture(GL_TEXTURE1); },
                                 [](RenderState &s) { s.setActiveTexture(GL_TEXTURE0); }, 1},
                      SetterCase{"BlendFunc", "glBlendFunc", [](RenderState &s) { s.setBlendFunc(GL_ONE, GL_ONE); },
                                 [](RenderState &s) { s.setBlendFunc(GL_ONE, GL_ZERO); }, 1},
                      SetterCase{"EnableBlend", "glEnable", [](RenderState &s) { s.enableBlend(); },
                                 [](RenderState &s) { s.disableBlend(); }, 1, "glDisable"},
                      SetterCase{"DisableBlendReachesGlFirst", "glDisable", [](RenderState &s) { s.disableBlend(); },
                                 [](RenderState &s) { s.enableBlend(); }, 1, "glEnable"},
                      SetterCase{"Dither", "glEnable", [](RenderState &s) { s.setDither(true); },
                                 [](RenderState &s) { s.setDither(false); }, 1, "glDisable"},
                      SetterCase{"DepthTestOffIsFree", "glEnable", [](RenderState &s) { s.setDepthTest(false); },
                                 [](RenderState &s) { s.setDepthTest(true); }, 0},
                      SetterCase{"DepthMaskOffIsFree", "glDepthMask", [](RenderState &s) { s.setDepthMask(false); },
                                 [](RenderState &s) { s.setDepthMask(true); }, 0},
                      SetterCase{"StencilTestOffIsFree", "glEnable", [](RenderState &s) { s.setStencilTest(false); },
                                 [](RenderState &s) { s.setStencilTest(true); }, 0},
                      SetterCase{"StencilMaskOffIsFree", "glStencilMask",
                                 [](RenderState &s) { s.setStencilMask(false); },
                                 [](RenderState &s) { s.setStencilMask(true); }, 0},
                      SetterCase{"ColorMaskOffIsFree", "glColorMask", [](RenderState &s) { s.setColorMask(false); },
                                 [](RenderState &s) { s.setColorMask(true); }, 0},
                      SetterCase{"Viewport", "glViewport", [](RenderState &s) { s.setViewport(960, 540); },
                                 [](RenderState &s) { s.setViewport(960, 541); }, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RenderState, SamplerUnitZeroSetOncePerLocation) {
  ASSERT_TRUE(test_support::HeadlessGl::shared().valid());
  renderState() = RenderState(true, true);
  GlCallLog log;
  renderState().setSamplerUnitZero(3);
  renderState().setSamplerUnitZero(3);
  ASSERT_EQ(log.count("glUniform1i"), 1);
  // The arguments are location 3 and texture unit 0.
  EXPECT_EQ(log.of("glUniform1i")[0].args, (std::vector<long long>{3, 0}));
}

TEST(RenderState, ViewportCallCarriesBothDimensions) {
  ASSERT_TRUE(test_support::HeadlessGl::shared().valid());
  renderState() = RenderState(true, true);
  GlCallLog log;
  renderState().setViewport(960, 540);
  renderState().setViewport(480, 540);
  const auto calls = log.of("glViewport");
  ASSERT_EQ(calls.size(), 2u);
  // Only the width changed, yet glViewport takes the whole rectangle, so the unchanged height of
  // 540 has to be sent along with the origin.
  EXPECT_EQ(calls[1].args, (std::vector<long long>{0, 0, 480, 540}));
  // Both the cache and GL hold 480 × 540 at this point, so the full size is set again for tests
  // that draw later.
  renderState().setViewport(960, 540);
}

TEST(RenderState, SetBlendingTranslatesAndSkipsEqualFactors) {
  ASSERT_TRUE(test_support::HeadlessGl::shared().valid());
  renderState() = RenderState(true, true);
  GlCallLog log;
  EXPECT_TRUE(opengles::setBlending(4, 5));
  // 0x302 and 0x303 are GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA, the constants that 4 and 5
  // translate to. The comparison happens after translation, so this call sends nothing and still
  // returns true. Blending was switched on by the first call.
  EXPECT_TRUE(opengles::setBlending(0x302, 0x303));
  const auto calls = log.of("glBlendFunc");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<long long>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
  EXPECT_EQ(log.count("glEnable"), 1);
}

TEST(RenderState, DeletedObjectsAreBoundAgain) {
  ASSERT_TRUE(test_support::HeadlessGl::shared().valid());
  renderState() = RenderState(true, true);
  renderState().bindTexture(5);
  renderState().bindArrayBuffer(6);
  renderState().useProgram(0);
  // GL may hand out a deleted name again for a new object. If the cache kept the old name, binding
  // the new object would look like a repeat and be skipped.
  renderState().textureDeleted(5);
  renderState().bufferDeleted(6);
  renderState().programDeleted(0);
  // The log starts after the deletions, so the calls counted below come from binding the same
  // names again.
  GlCallLog log;
  renderState().bindTexture(5);
  renderState().bindArrayBuffer(6);
  renderState().useProgram(0);
  EXPECT_EQ(log.count("glBindTexture"), 1);
  EXPECT_EQ(log.count("glBindBuffer"), 1);
  EXPECT_EQ(log.count("glUseProgram"), 1);
  renderState() = RenderState(true, true);
}

struct ExtensionCase {
  const char *name;
  const char *extensions;
  bool found;
};

class ExtensionMatch : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionMatch, WholeNamesOnly) {
  const ExtensionCase &c = GetParam();
  gltest::LogCapture log;
  RenderState state(false, true);
  state.checkDepthTextureExtension(c.extensions, "gl_oes_depth_texture");
  EXPECT_EQ(state.depthTextureSupported, c.found);
  EXPECT_EQ(log.count("OpenGL ES depth texture support available with extension 'gl_oes_depth_texture'!"),
            c.found ? 1 : 0);
}

// A match has to be bounded by a space or an end of the string on both sides. In LongerThenExact
// the first hit at offset 0 is followed by an underscore and rejected, so the search must go on to
// find the whole name at offset 30.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionMatch,
    ::testing::Values(ExtensionCase{"Alone", "gl_oes_depth_texture", true},
                      ExtensionCase{"First", "gl_oes_depth_texture gl_oes_rgb8_rgba8", true},
                      ExtensionCase{"Middle", "gl_a gl_oes_depth_texture gl_b", true},
                      ExtensionCase{"Last", "gl_a gl_oes_depth_texture", true},
                      ExtensionCase{"LongerNameOnly", "gl_oes_depth_texture_cube_map", false},
                      ExtensionCase{"PrefixedNameOnly", "gl_x_gl_oes_depth_texture", false},
                      ExtensionCase{"LongerThenExact", "gl_oes_depth_texture_cube_map gl_oes_depth_texture", true},
                      ExtensionCase{"Absent", "gl_oes_packed_depth_stencil", false}, ExtensionCase{"Empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RenderState, ExtensionFlagsAreNeverCleared) {
  gltest::LogCapture log;
  RenderState state(false, true);
  state.checkDepthTextureExtension("gl_oes_depth_texture", "gl_oes_depth_texture");
  // The second name is absent from the list, and the flag set by the first stays. This allows
  // several alternative names to be tried one after the other in any order.
  state.checkDepthTextureExtension("gl_oes_depth_texture", "gl_angle_depth_texture");
  EXPECT_TRUE(state.depthTextureSupported);
  state.checkPackedDepthStencilExtension("gl_a gl_oes_packed_depth_stencil", "gl_oes_packed_depth_stencil");
  EXPECT_TRUE(state.packedDepthStencilSupported);
  EXPECT_EQ(log.count("OpenGL ES packed depth stencil support available with extension 'gl_oes_packed_depth_stencil'!"),
            1);
  // An empty name would be found at offset 0 by a plain substring search, so it needs an answer of
  // its own.
  EXPECT_FALSE(opengles::hasExtension("gl_a", ""));
}

} // namespace
