import QtQuick 2.12

// The shade behind the guide: a dark translucent fill with a little noise,
// darker towards the borders. It is hidden by opacity, not by visibility, so
// that its layer is still drawn for the scene's shader, which shows it.
Item {
    id: background
    opacity: 0
    layer.enabled: true

    Item {
        anchors.fill: parent
        layer.enabled: true
        layer.effect: VignettingEffect { radius: background.height / 30 }

        Rectangle {
            anchors.fill: parent
            color: "#C020252F"
            layer.enabled: true
            layer.effect: NoiseEffect {}
        }
    }
}
