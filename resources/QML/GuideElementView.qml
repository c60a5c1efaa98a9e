import QtQuick 2.12

// The look of a guide element: a framed shade with the caption, lit while
// the pointer is over it.
Rectangle {
    id: view
    anchors.fill: parent
    radius: 5
    border.width: 2
    state: "Inactive"

    Text {
        anchors.centerIn: parent
        text: view.parent ? view.parent.caption : ""
        color: "white"
    }

    states: [
        State {
            name: "Inactive"
            PropertyChanges { target: view; color: "#80202020"; border.color: "#88B0B0B0" }
        },
        State {
            name: "Active"
            PropertyChanges { target: view; color: "#01000000"; border.color: "#DDB0B0B0" }
        }
    ]
    transitions: Transition {
        ColorAnimation { properties: "color"; duration: 500 }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        onContainsMouseChanged: view.state = containsMouse ? "Active" : "Inactive"
    }
}
