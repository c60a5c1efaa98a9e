#version 120
// Slice mesh: output position from the fixed-function matrices, one texture
// coordinate per input layer (flipped per layer for frames stored bottom row
// first) and the fragment's place in the target for output-space masks.
uniform vec4 inTextureInvert;
uniform float _inputRealWidth;
uniform float _inputRealHeight;
// Where an output-space mask lies in the viewport: the mask is read at
// place * (1 + xy) + zw, with place the fragment's place in the viewport
// (0..1). Zero, the value of a uniform nobody sets, reads it right there, as
// a renderer that draws into its whole target does; a view that shows the
// target scaled and moved sets its own.
uniform vec4 outMaskShift;

varying vec2 posInframe;
varying vec2 texCoord1;
varying vec2 texCoord2;
varying vec2 texCoord3;
varying vec2 texCoord4;

vec2 layerCoord(vec2 st, float invert)
{
    float t = invert != 0.0 ? 1.0 - st.y : st.y;
    return vec2(st.x * _inputRealWidth, t * _inputRealHeight);
}

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    vec2 place = vec2(gl_Position.x / 2.0 + 0.5, gl_Position.y / 2.0 + 0.5);
    posInframe = place + place * outMaskShift.xy + outMaskShift.zw;
    vec2 st = gl_MultiTexCoord0.st;
    texCoord1 = layerCoord(st, inTextureInvert.x);
    texCoord2 = layerCoord(st, inTextureInvert.y);
    texCoord3 = layerCoord(st, inTextureInvert.z);
    texCoord4 = layerCoord(st, inTextureInvert.w);
}
