#version 120
// Depth-sensor calculation pass: a raw depth sample packed as 16 bits in the
// red (low byte) and green (high byte) channels becomes a depth in 0..1 of
// the sensor's range (depthScale = 65535 / the range's far end in raw units);
// samples of 0 (no reading) stay 0.
uniform sampler2D inputTexture;
uniform float depthScale;
varying vec2 texCoord;

void main()
{
    vec4 raw = texture2D(inputTexture, texCoord);
    float depth = (raw.r * 255.0 + raw.g * 255.0 * 256.0) / 65535.0;
    float d = depth > 0.0 ? clamp(depth * depthScale, 0.0, 1.0) : 0.0;
    gl_FragColor = vec4(d, d, d, 1.0);
}
