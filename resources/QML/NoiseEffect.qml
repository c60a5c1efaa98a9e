import QtQuick 2.12

// Film grain: a grey offset of up to +-radius from a hash of the texture
// coordinate, and a faint brightening of every other pair of rows.
ShaderEffect {
    property variant source
    property real radius: 0.02
    property real rows: height

    fragmentShader: "
        varying highp vec2 qt_TexCoord0;
        uniform sampler2D source;
        uniform lowp float qt_Opacity;
        uniform highp float radius;
        uniform highp float rows;
        highp float hash(highp vec2 n) {
            return 0.5 + 0.5 * fract(sin(dot(n, vec2(12.9898, 78.233))) * 43758.5453);
        }
        void main() {
            lowp vec4 c = texture2D(source, qt_TexCoord0);
            highp float r = hash(qt_TexCoord0) * 2.0 * radius - radius;
            if (mod(floor(qt_TexCoord0.y * rows), 4.0) < 2.0)
                r += 0.03;
            gl_FragColor = vec4(c.rgb + vec3(r) * c.a, c.a) * qt_Opacity;
        }"
}
