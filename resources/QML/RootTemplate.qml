import QtQuick 2.12

// The guide scene: a shaded background under the guide book, which is drawn
// into a layer and shown wherever it has any coverage.
Item {
    id: root
    anchors.fill: parent
    opacity: 0

    Behavior on opacity { NumberAnimation { duration: 1000 } }
    Component.onCompleted: opacity = 1
    onVisibleChanged: {
        console.log("visible:", visible)
        opacity = visible ? 1 : 0
    }

    Backgroud {
        id: background
        anchors.fill: parent
    }

    Item {
        id: guideBookRoot
        objectName: "GUIDEBOOKROOT"
        anchors.fill: parent
        opacity: 0
        layer.enabled: true
    }

    ShaderEffect {
        anchors.fill: parent
        property variant guide: guideBookRoot
        property variant back: background
        fragmentShader: "
            varying highp vec2 qt_TexCoord0;
            uniform sampler2D guide;
            uniform sampler2D back;
            uniform lowp float qt_Opacity;
            void main() {
                lowp vec4 g = texture2D(guide, qt_TexCoord0);
                lowp vec4 b = texture2D(back, qt_TexCoord0);
                gl_FragColor = (g.a != 0.0 ? g : b) * qt_Opacity;
            }"
    }
}
