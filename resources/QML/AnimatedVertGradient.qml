import QtQuick 2.12

// A slowly moving vertical gradient: the outer colour cycles between two
// colours and the middle stop wanders between 0.3 and 0.7, dithered.
Item {
    id: gradientItem
    property color outerColorA: "#20252F"
    property color outerColorB: "#303848"
    property color middleColor: "#101318"
    property color outerColor: outerColorA
    property real middle: 0.3

    layer.enabled: true
    layer.effect: DitherEffect { radius: gradientItem.height / 8 }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: gradientItem.outerColor }
            GradientStop { position: gradientItem.middle; color: gradientItem.middleColor }
            GradientStop { position: 1.0; color: gradientItem.outerColor }
        }
    }

    SequentialAnimation on outerColor {
        loops: Animation.Infinite
        ColorAnimation { to: gradientItem.outerColorB; duration: 4000; easing.type: Easing.InOutSine }
        ColorAnimation { to: gradientItem.outerColorA; duration: 3000; easing.type: Easing.InOutSine }
    }
    SequentialAnimation on middle {
        loops: Animation.Infinite
        NumberAnimation { from: 0.3; to: 0.7; duration: 20000; easing.type: Easing.OutInSine }
        NumberAnimation { from: 0.7; to: 0.3; duration: 20000; easing.type: Easing.OutInSine }
    }
}
