import QtQuick 2.12

// One page of a guide book: the elements of one window or panel.
Item {
    property string name: "Page name"
    anchors.fill: parent
}
