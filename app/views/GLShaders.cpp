/*
 * Builds the GLSL source text for showing camera pixel formats: one vertex shader and a set of
 * fragment shaders, put together from shared string pieces. The 2D shaders sample a tile texture
 * and then reorder or scale its channels; the packed ones read single bytes from a texture buffer
 * and reassemble each pixel from its bits. A lookup table ties pixel formats to fragment shaders,
 * and the list of supported formats is derived from it. The strings are namespace-scope constants
 * initialised from top to bottom, so a piece must stay above the shaders that use it.
 */
#include "views/GLShaders.h"

#include "views/PixelFormats.h"

namespace GLShaders {

namespace {

using namespace QLV::PixelFormats;

// GLSL 3.30 accepts only constant expressions as an index into a sampler array, hence an if chain
// with one literal index per branch. The signature must name its index parameter texId, and
// fetchAfter may use the other parameters.
std::string makeSamplerChain(const std::string& signature, const std::string& fetchBefore,
                             const std::string& fetchAfter, bool floatIndex)
{
    std::string text = signature + "\n{\n";
    // Indices 0 to 14 get a condition and the final else takes 15, so this bound has to change
    // together with MAX_TEXTURES.
    for (int k = 0; k < 15; ++k) {
        const std::string idx = std::to_string(k);
        // The half-way limits absorb rounding in the interpolated tile number: 1.9999 and 2.0001
        // both fail "< 1.5", pass "< 2.5" and pick textures[2].
        const std::string cond = floatIndex ? "texId < " + std::to_string(k) + ".5" : "texId == " + idx;
        text += std::string(k == 0 ? "    if (" : "    else if (") + cond + ")\n";
        text += "        return " + fetchBefore + "textures[" + idx + "]" + fetchAfter + ";\n";
    }
    text += "    else\n        return " + fetchBefore + "textures[15]" + fetchAfter + ";\n}\n";
    return text;
}

// GLSL wants #version ahead of everything but comments and white space, so each shader starts with
// this piece.
const std::string kVersion = "#version 330\n";
const std::string kMaxTextures = "#define MAX_TEXTURES 16\n";
// The two inputs must keep the names and types of the vertex shader's outputs, or the program does
// not link.
const std::string kInputs = "in mediump vec2 texc;\n"
                            "in float v_texId;\n"
                            "out vec4 fragColor;\n";

// Header of the shaders on 2D tile textures.
std::string header2D(const std::string& arraySize)
{
    return kVersion + kMaxTextures + "uniform sampler2D textures[" + arraySize + "];\n" + kInputs;
}

// The body is GLSL that finds the sampled texel in s and has to write fragColor.
std::string shader2D(const std::string& arraySize, const std::string& body)
{
    return header2D(arraySize) + s_makeTextureFromSamplerArray + "void main()\n{\n"
           + "    vec4 s = makeTextureFromSamplerArray(v_texId, texc);\n" + body + "}\n";
}

// Header of the packed monochrome shaders on one texture buffer of bytes.
std::string headerPacked(const std::string& bytesPerPixel, const std::string& maxName, const std::string& maxValue)
{
    return kVersion + kMaxTextures + "uniform usamplerBuffer textures[MAX_TEXTURES];\n"
           + "uniform int twidth;\n"
             "uniform int iwidth;\n"
             "uniform int iheight;\n"
             "const float bypp = "
           + bytesPerPixel + ";\n" + "const float " + maxName + " = " + maxValue + ";\n" + kInputs;
}

// Pixel (x, y) of the image; the packed data are one bit stream over the
// whole image, so the pixel's place follows from its index in the image.
const std::string kPackedPixel = "    int id = int(v_texId);\n"
                                 "    int x = clamp(int(texc.x * float(iwidth)), 0, iwidth - 1);\n"
                                 "    int y = clamp(int(texc.y * float(iheight)), 0, iheight - 1);\n"
                                 "    uint p = uint(y) * uint(iwidth) + uint(x);\n";

} // namespace

// The float index suits v_texId, which reaches the fragment shader interpolated.
const std::string s_makeTextureFromSamplerArray =
    makeSamplerChain("vec4 makeTextureFromSamplerArray(float texId, vec2 texc)", "texture(", ", texc)", true);

// Texel fetches return the stored bytes as unsigned integers, unfiltered, which the bit operations
// of the packed shaders need.
const std::string s_makeTexelFetchFromSamplerArray =
    makeSamplerChain("uvec4 makeTexelFetchFromSamplerArray(int texId, int coord)", "texelFetch(", ", coord)", false);

// The attributes take 3 + 2 + 1 = 6 floats, matching the six per vertex of the view's vertex data.
const std::string g_vert_glsl = kVersion
                                + "uniform mediump mat4 MVP;\n"
                                  "in highp vec3 vertex;\n"
                                  "in mediump vec2 texCoord;\n"
                                  "in lowp float texId;\n"
                                  "out mediump vec2 texc;\n"
                                  "out float v_texId;\n"
                                  "void main()\n{\n"
                                  "    gl_Position = MVP * vec4(vertex, 1.0);\n"
                                  "    texc = texCoord;\n"
                                  "    v_texId = texId;\n"
                                  "}\n";

const std::string g_fragRGB8_glsl = shader2D("16", "    fragColor = s;\n");
// The swizzle swaps red and blue and leaves alpha in place, so three- and four-channel formats can
// share it.
const std::string g_fragBGR8_glsl = shader2D("MAX_TEXTURES", "    fragColor = s.bgra;\n");
const std::string g_fragMono8_glsl = shader2D("MAX_TEXTURES", "    fragColor = vec4(s.r, s.r, s.r, 1.0);\n");

// Two pixels share three bytes, so the pair number times three gives the first byte: pixel 5 is in
// pair 2 and reads bytes 6, 7 and 8.
const std::string g_fragMono12p_glsl =
    headerPacked("1.5", "max_12bit", "4095.0") + s_makeTexelFetchFromSamplerArray
    + "void main()\n{\n" + kPackedPixel
    + "    int o = int((p >> 1u) * 3u);\n"
      "    uint b0 = makeTexelFetchFromSamplerArray(id, o).r;\n"
      "    uint b1 = makeTexelFetchFromSamplerArray(id, o + 1).r;\n"
      "    uint b2 = makeTexelFetchFromSamplerArray(id, o + 2).r;\n"
      "    uint value;\n"
      "    if ((p & 1u) == 0u)\n"
      "        value = ((b0 & 0xFFu) << 4u) | (b1 & 0x0Fu);\n"
      "    else\n"
      "        value = ((b2 & 0xFFu) << 4u) | ((b1 & 0xF0u) >> 4u);\n"
      "    float v = float(value) / max_12bit;\n"
      "    fragColor = vec4(v, v, v, 1.0);\n"
      "}\n";

const std::string g_fragRGBA_glsl = shader2D("MAX_TEXTURES", "    fragColor = vec4(s.r, s.g, s.b, s.a);\n");
// In a 16-bit normalised texture the largest 12-bit value, 4095, samples as about 0.0625; times 16
// it becomes nearly 1.0.
const std::string g_fragMono12_glsl =
    shader2D("MAX_TEXTURES", "    float v = s.r * 16.0;\n    fragColor = vec4(v, v, v, 1.0);\n");

// Pixel 3 starts at bit 30, so byte 3, shift 6: two bits come from b0 and eight from b1. Start
// shifts are 0, 2, 4 or 6, so ten bits never reach past the second byte.
const std::string g_fragMono10p_glsl =
    headerPacked("1.25", "max_10bit", "1023.0") + s_makeTexelFetchFromSamplerArray
    + "void main()\n{\n" + kPackedPixel
    + "    uint bit = p * 10u;\n"
      "    int o = int(bit >> 3u);\n"
      "    uint b0 = makeTexelFetchFromSamplerArray(id, o).r;\n"
      "    uint b1 = makeTexelFetchFromSamplerArray(id, o + 1).r;\n"
      "    uint value = ((b0 | (b1 << 8u)) >> (bit & 7u)) & 0x3FFu;\n"
      "    float v = float(value) / max_10bit;\n"
      "    fragColor = vec4(v, v, v, 1.0);\n"
      "}\n";

// Same scaling for ten bits: 1023 / 65535 * 64 is about 0.999.
const std::string g_fragMono10_glsl =
    shader2D("MAX_TEXTURES", "    float v = s.r * 64.0;\n    fragColor = vec4(v, v, v, 1.0);\n");
const std::string g_fragRGB10p_glsl = shader2D("MAX_TEXTURES", "    fragColor = vec4(s.r, s.g, s.b, 1.0);\n");
const std::string g_fragDEBUG_glsl = shader2D("MAX_TEXTURES", "    fragColor = vec4(s.r, s.g, s.b, 1.0);\n");
// Needs no texture or input, so it can be drawn whatever the frame holds.
const std::string g_fragBackground_glsl = kVersion
                                          + "out vec4 fragColor;\n"
                                            "void main()\n{\n"
                                            "    fragColor = vec4(0.75, 0.75, 0.75, 1.0);\n"
                                            "}\n";
const std::string g_fragRGB10_glsl =
    shader2D("16", "    fragColor = vec4(s.r * 64.0, s.g * 64.0, s.b * 64.0, 1.0);\n");
const std::string g_fragRGB12_glsl =
    shader2D("16", "    fragColor = vec4(s.r * 16.0, s.g * 16.0, s.b * 16.0, 1.0);\n");
// Alpha is scaled along with the colours, since it is stored with the same bit depth.
const std::string g_fragRGBA10_glsl = shader2D("MAX_TEXTURES", "    fragColor = s * 64.0;\n");
const std::string g_fragRGBA12_glsl = shader2D("MAX_TEXTURES", "    fragColor = s * 16.0;\n");

std::map<KYR::kyrPixelFormat, std::string> getFragmentShaders()
{
    // Built on the first call from copies of the strings above, so a static initialiser in another
    // source file must not call this: the strings might still be unconstructed.
    static const std::map<KYR::kyrPixelFormat, std::string> table = {
        {Mono8, g_fragMono8_glsl},       {Mono10p, g_fragMono10p_glsl},   {Mono12p, g_fragMono12p_glsl},
        {Mono10, g_fragMono10_glsl},     {Mono12, g_fragMono12_glsl},     {RGB8, g_fragRGB8_glsl},
        {BGR8, g_fragBGR8_glsl},         {RGBa8, g_fragRGB8_glsl},        {BGRa8, g_fragBGR8_glsl},
        {RGB10p32, g_fragRGB10p_glsl},   {RGB10, g_fragRGB10_glsl},       {RGB12, g_fragRGB12_glsl},
        {RGBa10, g_fragRGBA10_glsl},     {RGBa12, g_fragRGBA12_glsl},
    };
    return table;
}

std::vector<KYR::kyrPixelFormat> getShaderSupportedFormats()
{
    // Taken from the table's keys, so a new table entry shows up here by itself; the order is that
    // of the map's keys, not of the entries as written.
    std::vector<KYR::kyrPixelFormat> formats;
    for (const auto& entry : getFragmentShaders()) {
        formats.push_back(entry.first);
    }
    return formats;
}

} // namespace GLShaders
