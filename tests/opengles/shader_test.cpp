// Shader compile and link, the placeholders of the vertex sources, and the program objects.
#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <string>

#include "gl_counter.h"
#include "gl_test.h"
#include "opengles/esshader.h"
#include "opengles/shader_program.h"

namespace {

using gltest::LogCapture;
using test_support::GlCallLog;
using test_support::HeadlessGl;

// Compiles, links and fills shader sources on a headless context, and follows the lifetime of the
// program objects and the buffers they share. The first tests give the loader small sources that
// succeed, fail to compile or fail to link, and count the GL objects created and deleted. The
// later ones build the renderer's full set of programs on two context versions and watch the
// holder counts of the shared buffers. Programs, buffers and render state are global, so tests
// that tear them down build them again before they end.
const char *const goodVertex = "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";
const char *const goodFragment = "precision lowp float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
// The undeclared identifier makes the compiler fail, and its name is looked for in the log record.
const char *const badFragment = "precision lowp float;\nvoid main() { gl_FragColor = undefinedThing; }\n";
const char *const varyingVertex = "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";
// Both shaders of this pair compile on their own. The fragment shader reads a varying that the
// vertex shader never declares, so the error appears at link time.
const char *const varyingFragment =
    "precision lowp float;\nvarying vec4 v_missing;\nvoid main() { gl_FragColor = v_missing; }\n";

class Shaders : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(HeadlessGl::shared().valid()) << HeadlessGl::shared().error(); }
};

TEST_F(Shaders, FragmentCompileFailureLogsOnceAndLeavesNoShader) {
  LogCapture log;
  GlCallLog calls;
  EXPECT_EQ(esLoadProgram(goodVertex, badFragment), 0u);
  EXPECT_EQ(log.count("Error compiling shader:\n"), 1);
  const std::string record = log.first("Error compiling shader:\n");
  // The compiler's message names the identifier, so finding it shows that the info log is part of
  // the record and not just the heading.
  EXPECT_NE(record.find("undefinedThing"), std::string::npos) << record;
  EXPECT_NE(record.find(" in '"), std::string::npos) << "error suffix: " << record;
  // Every shader created was deleted again.
  EXPECT_EQ(calls.count("glCreateShader"), 2);
  EXPECT_EQ(calls.count("glDeleteShader"), 2);
}

TEST_F(Shaders, LinkFailureLogsAndDeletesTheProgram) {
  LogCapture log;
  GlCallLog calls;
  EXPECT_EQ(esLoadProgram(varyingVertex, varyingFragment), 0u);
  EXPECT_EQ(log.count("Error linking program:\n"), 1);
  // No compile error may be logged, otherwise the test would have failed before reaching the link
  // step it is meant for.
  EXPECT_EQ(log.count("Error compiling shader:\n"), 0);
  EXPECT_EQ(calls.count("glDeleteProgram"), 1);
  EXPECT_EQ(calls.count("glDeleteShader"), 2);
}

// GL keeps a deleted shader alive while it is attached to a program and merely flags it. The
// loader can therefore delete both shaders right after linking, and deleting the program later
// frees them too.
TEST_F(Shaders, LinkedProgramHoldsShadersFlaggedForDeletion) {
  const GLuint program = esLoadProgram(goodVertex, goodFragment);
  ASSERT_NE(program, 0u);
  GLuint shaders[2] = {};
  GLsizei count = 0;
  glGetAttachedShaders(program, 2, &count, shaders);
  ASSERT_EQ(count, 2);
  for (GLuint shader : shaders) {
    GLint flagged = 0;
    glGetShaderiv(shader, GL_DELETE_STATUS, &flagged);
    EXPECT_EQ(flagged, GL_TRUE);
  }
  glDeleteProgram(program);
}

TEST_F(Shaders, LoadShaderGivesAShaderOfTheType) {
  const GLuint vertex = esLoadShader(GL_VERTEX_SHADER, goodVertex);
  ASSERT_NE(vertex, 0u);
  GLint type = 0;
  glGetShaderiv(vertex, GL_SHADER_TYPE, &type);
  EXPECT_EQ(type, GL_VERTEX_SHADER);
  // The caller owns a shader loaded on its own and has to delete it.
  glDeleteShader(vertex);
}

struct PlaceholderCase {
  const char *name;
  const char *source;
  bool mirrored;
  const char *format;
  // Fragments that must appear in the filled source; unused places are null and skipped.
  const char *expected[3];
};

class Placeholders : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(Placeholders, FilledFor960x540) {
  const PlaceholderCase &c = GetParam();
  const STRING text = opengles::prepareVertexSource(c.source, 960.0f, 540.0f, c.mirrored, c.format);
  const std::string source(text.c_str());
  for (const char *expected : c.expected) {
    if (expected) {
      EXPECT_NE(source.find(expected), std::string::npos) << expected << " in\n" << source;
    }
  }
  // The placeholders are marked with '#', so one left over means a value was not filled in.
  EXPECT_EQ(source.find('#'), std::string::npos) << source;
}

namespace src = opengles::shader_source;

// Pixels become clip coordinates with the scales 2 / 960 = 0.0020833 and 2 / 540 = 0.0037037 and
// an offset. Unmirrored, y = 0 gives 1 and y = 540 gives -540 × 0.0037037 + 1 = -1, so the top row
// is up. Mirrored sources flip the sign of both the y scale and the y offset, so y = 0 gives -1.
// The format sets the digits: "%.6f" rounds the same scales to 0.002083 and 0.003704.
INSTANTIATE_TEST_SUITE_P(
    Sources, Placeholders,
    ::testing::Values(PlaceholderCase{"Main",
                                      src::mainVertex,
                                      false,
                                      "%.7f",
                                      {"vec4(0.0020833, -0.0037037, 1.0, 1.0)", "vec4(-1.0, 1.0, 0.0, 0.0)", nullptr}},
                      PlaceholderCase{"MainOffscreen",
                                      src::mainVertex,
                                      true,
                                      "%.7f",
                                      {"vec4(0.0020833, 0.0037037, 1.0, 1.0)", "vec4(-1.0, -1.0, 0.0, 0.0)", nullptr}},
                      PlaceholderCase{"PositionOnly",
                                      src::positionOnlyVertex,
                                      false,
                                      "%.6f",
                                      {"vec4(0.002083, -0.003704, 1.0, 1.0)", nullptr, nullptr}},
                      PlaceholderCase{"UntexturedColour",
                                      src::untexturedColorVertex,
                                      false,
                                      "%.6f",
                                      {"vec4(0.002083, -0.003704, 1.0, 1.0)", nullptr, nullptr}},
                      PlaceholderCase{"BackDraw",
                                      src::backVertex,
                                      true,
                                      "%.7f",
                                      {"vec4(0.0020833, 0.0037037, 1.0, 1.0)", "vec4(-1.0, -1.0, 0.0, 0.0)", nullptr}}),
    [](const auto &info) { return std::string(info.param.name); });

// The renderer's programs on the OpenGL ES 3 and the OpenGL ES 2 context.
class RendererPrograms : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    HeadlessGl &gl = HeadlessGl::shared();
    ASSERT_TRUE(gl.valid()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent(GetParam()));
    // What the cache remembers was bound in the previous context, so it starts again for the new
    // one. Its first argument selects the OpenGL ES 3 path.
    opengles::renderState() = opengles::RenderState(GetParam() == 3, true);
    // The shared program objects belong to the default context.
    opengles::releaseRendererPrograms();
  }
  // GL deletes objects in the current context, so the programs built by the test are released
  // before the switch. Then the default context, a fresh cache and the renderer programs are set
  // up again, in this order, for the tests that follow.
  void TearDown() override {
    opengles::releaseRendererPrograms();
    opengles::releaseBackDrawPrograms();
    HeadlessGl::shared().makeCurrent(3);
    opengles::renderState() = opengles::RenderState(true, true);
    opengles::buildRendererPrograms(false);
  }
};

TEST_P(RendererPrograms, AllBuildWithTheirLocations) {
  LogCapture log;
  ASSERT_TRUE(opengles::buildRendererPrograms(false));
  EXPECT_EQ(log.count("Error"), 0);
  const opengles::ShaderProgram *textured[] = {&opengles::modulatedProgram(),
                                               &opengles::diffuseSpecularProgram(),
                                               &opengles::modulatedProgramB(),
                                               &opengles::alphaModulatedProgram(),
                                               &opengles::plainProgram(),
                                               &opengles::alphaTestedProgram(),
                                               &opengles::screenQuadProgram(),
                                               &opengles::screenQuadProgramB(),
                                               &opengles::screenModulatedProgram(),
                                               &opengles::screenLightProgram(),
                                               &opengles::lightProgram(),
                                               &opengles::vertexColoredProgram(),
                                               &opengles::diffuseExactProgram(),
                                               &opengles::diffuseThresholdProgram(),
                                               &opengles::diffuseSpecularThresholdProgram(),
                                               &opengles::diffuseSpecularExactProgram()};
  // A location of -1 means the linked program has no such attribute or uniform, so 0 or more
  // proves that each was found under the name the code asks for.
  for (const opengles::ShaderProgram *p : textured) {
    EXPECT_NE(p->program, 0);
    EXPECT_GE(p->positionLocation, 0);
    EXPECT_GE(p->texCoordLocation, 0);
    EXPECT_GE(p->textureLocation, 0);
  }
  EXPECT_GE(opengles::modulatedProgram().extra1, 0);
  EXPECT_GE(opengles::diffuseSpecularProgram().extra2, 0);
  EXPECT_EQ(opengles::plainProgram().extra1, -1) << "u_gammaColor is not in the plain source";
  EXPECT_EQ(opengles::alphaTestedProgram().extra1, -1);
  EXPECT_EQ(opengles::screenQuadProgram().extra1, 0);
  EXPECT_GE(opengles::screenLightProgram().extra2, 0) << "attribute a_texScreenCoord";
  EXPECT_GE(opengles::vertexColoredProgram().extra1, 0) << "attribute a_gammaColor";
  EXPECT_NE(opengles::solidColorProgram().program, 0);
  EXPECT_GE(opengles::solidColorProgram().colorLocation, 0);
  EXPECT_NE(opengles::untexturedColorProgram().program, 0);
  EXPECT_GE(opengles::untexturedColorProgram().colorLocation, 0);
  EXPECT_NE(opengles::quadIndexBuffer().name, 0u);
  // The counts are exact: a program that starts or stops sharing one of these buffers changes
  // them, and the numbers here have to follow.
  EXPECT_EQ(opengles::quadIndexBuffer().holders, 16);
  EXPECT_EQ(opengles::topDownQuadBuffer().holders, 3);

  ASSERT_TRUE(opengles::buildBackDrawPrograms(256, 128));
  EXPECT_NE(opengles::backBufferProgram().program, 0);
  EXPECT_EQ(opengles::backBufferProgram().extra1, -1);
  EXPECT_GE(opengles::backVertexColoredProgram().extra1, 0);
  EXPECT_GE(opengles::backDiffuseSpecularProgram().extra2, 0);
  // The back-draw programs use the same index buffer and add four holders, 16 + 4 = 20.
  EXPECT_EQ(opengles::quadIndexBuffer().holders, 20);
}

INSTANTIATE_TEST_SUITE_P(Contexts, RendererPrograms, ::testing::Values(3, 2),
                         [](const auto &info) { return "Es" + std::to_string(info.param); });

TEST(ProgramBuffers, SharedIndexBufferLivesWhileHeld) {
  gltest::prepareRenderer();
  opengles::SharedBuffer &indices = opengles::quadIndexBuffer();
  const int holders = indices.holders;
  // With a single holder the first release below would already delete the buffer, and the check
  // that it survives would mean nothing.
  ASSERT_GT(holders, 1);
  opengles::modulatedProgram().release();
  EXPECT_EQ(indices.holders, holders - 1);
  EXPECT_NE(indices.name, 0u);
  opengles::modulatedProgram().release();
  EXPECT_EQ(indices.holders, holders - 1) << "releasing an unbuilt program holds nothing";
  // Dropping the last holder deletes the GL buffer and sets its name to 0. The SharedBuffer object
  // itself remains, so the reference can still be read and shows the new buffer after the rebuild.
  opengles::releaseRendererPrograms();
  EXPECT_EQ(indices.holders, 0);
  EXPECT_EQ(indices.name, 0u);
  EXPECT_EQ(opengles::topDownQuadBuffer().name, 0u);
  ASSERT_TRUE(opengles::buildRendererPrograms(false));
  EXPECT_NE(indices.name, 0u);
  EXPECT_EQ(indices.holders, holders);
}

TEST(ProgramBuffers, FailedInitHoldsNothing) {
  gltest::prepareRenderer();
  const int holders = opengles::quadIndexBuffer().holders;
  opengles::ShaderProgram program;
  LogCapture log;
  EXPECT_FALSE(program.init(goodVertex, badFragment));
  EXPECT_EQ(program.program, 0);
  // A failed init must not count as a holder, or the shared buffer would never get down to zero
  // and be deleted.
  EXPECT_EQ(opengles::quadIndexBuffer().holders, holders);
}

TEST(ProgramBuffers, BuildWithoutWorkingContextFailsWithAnError) {
  gltest::prepareRenderer();
  HeadlessGl &gl = HeadlessGl::shared();
  ESContext &context = gl.context();
  // Released while the context is still current, so that the deletions reach GL and the build
  // below starts from nothing.
  opengles::releaseRendererPrograms();
  ASSERT_TRUE(eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  LogCapture log;
  const bool built = opengles::buildRendererPrograms(false);
  // The context comes back before the result is checked. A failing check in between could end the
  // test and leave later ones without a context.
  ASSERT_TRUE(eglMakeCurrent(context.display, context.surface, context.surface, context.context));
  EXPECT_FALSE(built);
  EXPECT_EQ(log.count("Shader program modulatedProgram could not be built"), 1);
  EXPECT_EQ(opengles::modulatedProgram().program, 0);
  EXPECT_EQ(opengles::quadIndexBuffer().holders, 0);
  // The failed build may have left requests in the cache that had no context to act on. A fresh
  // state makes the rebuild send them again.
  opengles::renderState() = opengles::RenderState(true, true);
  ASSERT_TRUE(opengles::buildRendererPrograms(false));
}

TEST(ProgramBuffers, BackDrawProgramsNeedAPositiveSize) {
  gltest::prepareRenderer();
  LogCapture log;
  // The vertex sources scale by 2 / size, as the placeholder cases show, and a width of 0 has no
  // such scale. The size is refused with one log record.
  EXPECT_FALSE(opengles::buildBackDrawPrograms(0, 128));
  EXPECT_EQ(log.count("Back-draw programs need a positive target size"), 1);
}

} // namespace
