#version 120
// Slice colour: mix of up to four layers, overlays and masks, then the colour
// correction (gamma per channel, saturation, contrast curve, levels) and the
// slice opacity.
uniform sampler2D inputTexture1;
uniform sampler2D inputTexture2;
uniform sampler2D inputTexture3;
uniform sampler2D inputTexture4;
uniform float inputOpacity1;
uniform float inputOpacity2;
uniform float inputOpacity3;
uniform float inputOpacity4;
uniform float inputMix12;
uniform float inputMix23;
uniform float inputMix34;
uniform vec4 fillColor;

uniform sampler2D outMaskTexture;
uniform sampler2D inMaskTexture;
// Where the input mask lies in its texture: read at the picture's place plus
// this. Zero, the value of a uniform nobody sets, reads it right there; a
// caller that packs the masks of many slices into one texture moves each.
uniform vec2 inMaskShift;
uniform sampler2D outOverlayTexture;
uniform sampler2D inOverlayTexture;

// The renderer builds one copy of the program per combination of layers,
// masks, overlays and unit gamma with these switches fixed, so that a software
// rasteriser, which runs every branch for every pixel, runs only the taken
// one. Without the definitions they are uniforms.
#ifdef FIXED_TEXTURE_USE
const int inTextureUse = FIXED_TEXTURE_USE;
const int hasOutMask = FIXED_OUT_MASK;
const int hasInMask = FIXED_IN_MASK;
const int hasOutOverlay = FIXED_OUT_OVERLAY;
const int hasInOverlay = FIXED_IN_OVERLAY;
#else
uniform int inTextureUse;
uniform int hasOutMask;
uniform int hasInMask;
uniform int hasOutOverlay;
uniform int hasInOverlay;
#endif

uniform float _widthInput;
uniform float _heightInput;
uniform float _gammaR;
uniform float _gammaG;
uniform float _gammaB;
uniform float _contrast;
uniform float _bright;
uniform float _blackL;
uniform float _whiteL;
uniform float _saturation;
uniform float _opacity;

varying vec2 posInframe;
varying vec2 texCoord1;
varying vec2 texCoord2;
varying vec2 texCoord3;
varying vec2 texCoord4;

float maskValue(sampler2D mask, vec2 at, int mode)
{
    if (mode == 1)
        return texture2D(mask, at).r;
    // Supersampled masks: average four reads half a target pixel apart.
    float tx = 0.5 / _widthInput;
    float ty = 0.5 / _heightInput;
    return (texture2D(mask, at).r + texture2D(mask, at + vec2(tx, 0.0)).r
            + texture2D(mask, at + vec2(tx, ty)).r + texture2D(mask, at + vec2(0.0, ty)).r) * 0.25;
}

vec4 overlay(vec4 colour, vec4 m)
{
    return colour * (1.0 - m.a) + m * m.a;
}

void main()
{
    vec4 colour;
    if (inTextureUse == 1) {
        colour = texture2D(inputTexture1, texCoord1) * inputOpacity1;
    } else if (inTextureUse == 2) {
        vec4 c1 = texture2D(inputTexture1, texCoord1) * inputOpacity1;
        vec4 c2 = texture2D(inputTexture2, texCoord2) * inputOpacity2;
        colour = mix(c1, c2, inputMix12);
    } else if (inTextureUse == 3 || inTextureUse == 7) {
        vec4 c1 = texture2D(inputTexture1, texCoord1) * inputOpacity1;
        vec4 c2 = texture2D(inputTexture2, texCoord2) * inputOpacity2;
        vec4 c3 = texture2D(inputTexture3, texCoord3) * inputOpacity3;
        if (inTextureUse == 3)
            colour = mix(c1, mix(c2, c3, inputMix23), inputMix12);
        else
            colour = mix(mix(c1, c2, inputMix12), c3, inputMix23);
    } else if (inTextureUse == 4) {
        vec4 c1 = texture2D(inputTexture1, texCoord1) * inputOpacity1;
        vec4 c2 = texture2D(inputTexture2, texCoord2) * inputOpacity2;
        vec4 c3 = texture2D(inputTexture3, texCoord3) * inputOpacity3;
        vec4 c4 = texture2D(inputTexture4, texCoord4) * inputOpacity4;
        colour = mix(mix(c1, c2, inputMix12), mix(c3, c4, inputMix34), inputMix23);
    } else {
        colour = fillColor;
    }

    if (hasInOverlay != 0)
        colour = overlay(colour, texture2D(inOverlayTexture, texCoord1));
    if (hasInMask != 0)
        colour *= maskValue(inMaskTexture, texCoord1 + inMaskShift, hasInMask);
    if (hasOutMask != 0)
        colour *= maskValue(outMaskTexture, posInframe, hasOutMask);
    if (hasOutOverlay != 0)
        colour = overlay(colour, texture2D(outOverlayTexture, posInframe));

#ifdef FIXED_UNIT_GAMMA
    // All three gammas are exactly 1: the power would return its argument.
    vec3 rgb = max(colour.rgb, vec3(0.0));
#else
    vec3 rgb = pow(max(colour.rgb, vec3(0.0)), vec3(_gammaR, _gammaG, _gammaB));
#endif
    float l = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = mix(vec3(l), rgb, _saturation);
    rgb = rgb - _contrast * (rgb - 1.0) * rgb * (rgb - 0.5) + _bright;
    float range = _whiteL - _blackL;
    if (range < 1.0)
        rgb = rgb * range + _blackL;
    gl_FragColor = vec4(rgb, colour.a) * _opacity;
}
