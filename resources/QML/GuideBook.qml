import QtQuick 2.12

// A guide book: pages of guide elements laid over a window.
Item {
    property string name: "book name"
    anchors.fill: parent
}
