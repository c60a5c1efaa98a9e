import QtQuick 2.12

// Breaks up banding: the average of the texture at the coordinate and at the
// coordinate moved by (2h - 1) * radius pixels on both axes, h a hash of the
// coordinate.
ShaderEffect {
    property variant source
    property real radius: 1
    property size pixels: Qt.size(width, height)

    fragmentShader: "
        varying highp vec2 qt_TexCoord0;
        uniform sampler2D source;
        uniform lowp float qt_Opacity;
        uniform highp float radius;
        uniform highp vec2 pixels;
        highp float hash(highp vec2 n) {
            return 0.5 + 0.5 * fract(sin(dot(n, vec2(12.9898, 78.233))) * 43758.5453);
        }
        void main() {
            highp float d = (2.0 * hash(qt_TexCoord0) - 1.0) * radius;
            highp vec2 moved = qt_TexCoord0 + vec2(d / max(pixels.x, 1.0), d / max(pixels.y, 1.0));
            gl_FragColor = 0.5 * (texture2D(source, qt_TexCoord0) + texture2D(source, moved)) * qt_Opacity;
        }"
}
