#version 120
// Smooth the interpolated edge value into coverage.
varying vec4 maskColour;

void main()
{
    float r = maskColour.r;
    r = r > 0.5 ? 1.0 - 2.0 * (1.0 - r) * (1.0 - r) : 2.0 * r * r;
    gl_FragColor = vec4(r, maskColour.gba);
}
