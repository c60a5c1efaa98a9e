#version 120
// Depth-sensor mask passes, chosen by "iteration":
//   0 or less: the level function: depths between levelNear and levelFar are
//              kept, with a ramp whose midpoint is levelCenter; mode 1 inverts;
//   1000:      the texture as it is;
//   888, 889:  nine-tap median, vertical then horizontal (a 640 x 480 grid);
//   others:    five-tap blur, vertical on odd and horizontal on even passes.
uniform sampler2D inputTexture;
uniform float levelNear;
uniform float levelFar;
uniform float levelCenter;
uniform int mode;
uniform int iteration;
varying vec2 texCoord;

float levels(float d)
{
    float lo = min(levelNear, levelFar);
    float hi = max(levelNear, levelFar);
    float v = 0.0;
    if (d >= lo && d <= hi && hi > lo) {
        float t = (d - lo) / (hi - lo);
        float c = clamp(levelCenter, 0.001, 0.999);
        v = t < c ? t / c : (1.0 - t) / (1.0 - c);
        v = clamp(v * 4.0, 0.0, 1.0);
    }
    return mode == 1 ? 1.0 - v : v;
}

void main()
{
    float r;
    if (iteration <= 0) {
        r = levels(texture2D(inputTexture, texCoord).r);
    } else if (iteration == 1000) {
        r = texture2D(inputTexture, texCoord).r;
    } else if (iteration == 888 || iteration == 889) {
        vec2 step = iteration == 888 ? vec2(0.0, 1.0 / 480.0) : vec2(1.0 / 640.0, 0.0);
        float v[9];
        for (int i = 0; i < 9; ++i)
            v[i] = texture2D(inputTexture, texCoord + step * float(i - 4)).r;
        for (int i = 0; i < 5; ++i) {
            for (int j = i + 1; j < 9; ++j) {
                float a = min(v[i], v[j]);
                v[j] = max(v[i], v[j]);
                v[i] = a;
            }
        }
        r = v[4];
    } else {
        bool vertical = (iteration - (iteration / 2) * 2) == 1;
        vec2 step = vertical ? vec2(0.0, 1.0 / 480.0) : vec2(1.0 / 640.0, 0.0);
        r = texture2D(inputTexture, texCoord).r * 0.375
            + (texture2D(inputTexture, texCoord + step).r
               + texture2D(inputTexture, texCoord - step).r) * 0.25
            + (texture2D(inputTexture, texCoord + 2.0 * step).r
               + texture2D(inputTexture, texCoord - 2.0 * step).r) * 0.0625;
    }
    gl_FragColor = vec4(r, 0.0, 0.0, r);
}
