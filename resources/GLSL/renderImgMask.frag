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
        if (v > 0.5)
            result = 1.0 - 0.5 * pow(2.0 * (1.0 - v), p);
        else
            result = 0.5 * pow(2.0 * v, p);
    }
    gl_FragColor = vec4(result, 0.0, 0.0, result);
}
