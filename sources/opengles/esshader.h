// Compiling GLSL sources into shaders and linking them into programs.
#pragma once

// The GL shader name, or 0 on any failure (logged with the driver's info log).
unsigned int esLoadShader(unsigned int type, const char *source);
// The GL program name, or 0 on any failure (logged with the driver's info log).
unsigned int esLoadProgram(const char *vertexSource, const char *fragmentSource);
