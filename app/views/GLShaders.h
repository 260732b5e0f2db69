// GLSL sources of the image view: one vertex shader and one fragment shader
// per pixel format, which turn the frame's unconverted bytes into colours
// on the graphics card. The sources are GLSL 3.30 with in/out declarations,
// so they compile in core and compatibility contexts alike.
#pragma once

#include "kyrTypes.h"

#include <map>
#include <string>
#include <vector>

namespace GLShaders {

// Picks one of the 16 sampler2D tiles of `textures` by the tile index.
extern const std::string s_makeTextureFromSamplerArray;
// Fetches one texel from one of the 16 usamplerBuffer entries of `textures`.
extern const std::string s_makeTexelFetchFromSamplerArray;

extern const std::string g_vert_glsl;

extern const std::string g_fragRGB8_glsl;
extern const std::string g_fragBGR8_glsl;
extern const std::string g_fragMono8_glsl;
extern const std::string g_fragMono12p_glsl;
extern const std::string g_fragRGBA_glsl;
extern const std::string g_fragMono12_glsl;
extern const std::string g_fragMono10p_glsl;
extern const std::string g_fragMono10_glsl;
extern const std::string g_fragRGB10p_glsl;
extern const std::string g_fragDEBUG_glsl;
extern const std::string g_fragBackground_glsl;
extern const std::string g_fragRGB10_glsl;
extern const std::string g_fragRGB12_glsl;
extern const std::string g_fragRGBA10_glsl;
extern const std::string g_fragRGBA12_glsl;

// The fragment shader of each pixel format that has one (a copy).
std::map<KYR::kyrPixelFormat, std::string> getFragmentShaders();
// The formats of getFragmentShaders(), in ascending code order.
std::vector<KYR::kyrPixelFormat> getShaderSupportedFormats();

} // namespace GLShaders
