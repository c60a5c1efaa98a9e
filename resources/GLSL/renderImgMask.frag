#version 120
// Image mask levels: threshold, offset, then an S-curve whose steepness grows
// with the contrast. The value goes to red (the mask) and alpha.
uniform sampler2D inputTexture;
uniform float contrast;
uniform float threshold;
uniform float bright;
varying vec2 texCoord;

void main()
{
    float v = texture2D(inputTexture, texCoord).r;
    float result = 0.0;
    if (v >= threshold) {
        v = clamp(v + bright, 0.0, 1.0);
        float p = 1.0 + 8.0 * contrast;
        // One power for both halves of the S (see renderBlend.frag).
        bool upper = v > 0.5;
        float h = 0.5 * pow(upper ? 2.0 * (1.0 - v) : 2.0 * v, p);
        result = upper ? 1.0 - h : h;
    }
    gl_FragColor = vec4(result, 0.0, 0.0, result);
}
