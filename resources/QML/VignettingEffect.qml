import QtQuick 2.12

// Darkens the borders: the colour is scaled by a factor that rises smoothly
// over radius pixels from each border, plus 0.5, at most 1.
ShaderEffect {
    property variant source
    property real radius: 10
    property size pixels: Qt.size(width, height)

    fragmentShader: "
        varying highp vec2 qt_TexCoord0;
        uniform sampler2D source;
        uniform lowp float qt_Opacity;
        uniform highp float radius;
        uniform highp vec2 pixels;
        void main() {
            highp vec2 p = qt_TexCoord0 * pixels;
            highp float f = smoothstep(0.0, radius, p.x) * smoothstep(0.0, radius, pixels.x - p.x)
                          * smoothstep(0.0, radius, p.y) * smoothstep(0.0, radius, pixels.y - p.y);
            gl_FragColor = texture2D(source, qt_TexCoord0) * min(f + 0.5, 1.0) * qt_Opacity;
        }"
}
