#version 120
// Blend curve: an S-shaped ramp bent by the centre offset and curvature, then
// gamma-corrected. Only red and alpha matter: the target is a mask.
uniform float _gamma;
uniform float _corr;
uniform float _curvature;
varying vec4 rampColour;

void main()
{
    float v = rampColour.r;
    // Each half of the S is a power of the distance to its end; the base is
    // chosen first so that one power serves both halves (a software
    // rasteriser would otherwise evaluate both).
    bool upper = v > 0.5;
    float p = pow(upper ? 2.0 * (1.0 - v) : 2.0 * v, _curvature);
    float w = upper ? 1.0 - (1.0 - _corr) * p : _corr * p;
    float outV = pow(max(w, 0.0), 1.0 / _gamma);
    gl_FragColor = vec4(outV, 0.0, 0.0, outV);
}
