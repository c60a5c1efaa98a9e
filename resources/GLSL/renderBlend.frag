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
    float w;
    if (v > 0.5)
        w = 1.0 - (1.0 - _corr) * pow(2.0 * (1.0 - v), _curvature);
    else
        w = _corr * pow(2.0 * v, _curvature);
    float outV = pow(max(w, 0.0), 1.0 / _gamma);
    gl_FragColor = vec4(outV, 0.0, 0.0, outV);
}
